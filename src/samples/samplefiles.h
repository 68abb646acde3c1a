#pragma once
#include <QByteArray>
#include <QString>

class InputListModel;
class QWidget;

// The example files of the program folder, their record in the setting
// "Snapshot", and their loading into the input list.

// The key of the record's stored format; a fixed part of that format, not a secret.
inline const QString SampleRecordKey = QStringLiteral("quillrod");

// The program folder's "Samples" folder, without a closing separator.
QString SamplesFolder();

// Records the full paths of every file of the samples folder, in listing
// order, joined by "|" and scrambled, as "Snapshot".
void RecordSampleFiles();

// Whether start-up must record again: the stored record is empty, or none of
// its paths lies in this program's samples folder (it was made by the same
// user's program in another folder, for example a build tree).
bool SampleRecordIsStale(const QString& stored);

// Adds the recorded files that still exist and are not yet listed, then
// offers to open the samples folder (the question's window is `owner`).
void AddSampleFiles(InputListModel& list, QWidget* owner);

// The record's scrambling: each byte plus the next key byte (the key repeats),
// wrapped into 1..255 by subtracting 255; unscrambling undoes it for bytes 1..255.
// Both let the window's events run once per byte.
QByteArray ScrambleBytes(const QByteArray& bytes, const QByteArray& key);
QByteArray UnscrambleBytes(const QByteArray& bytes, const QByteArray& key);

// Text is scrambled as the bytes of its UTF-8 form, so a path in any script
// survives; the scrambled text holds those bytes as characters 1 to 255.
QString ScrambleText(const QString& text, const QString& key);
QString UnscrambleText(const QString& text, const QString& key);
