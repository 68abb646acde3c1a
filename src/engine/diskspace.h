#pragma once
#include <QString>

// The reason to give when the result `result` could not be written whole: SoX
// says only "File write failed: Unknown error -1" when the disk is full, and a
// tag write on a full disk cuts the file short without a word. So the file system
// that holds the result's folder is asked: nearly no space left there reads as
// "the disk holding FOLDER is full"; otherwise (a file-size limit, a quota, a
// failing device) `otherwise` stands. Called while the partial result still
// takes its space.
QString WriteFailureReason(const QString& result, const QString& otherwise);
