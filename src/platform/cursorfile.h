#pragma once
#include <QCursor>
#include <QString>

namespace platform {

// Loads a Windows cursor (.cur) or icon (.ico) file as a pointer. Qt's image
// reader ignores a cursor's hotspot, so it is read from the file's directory
// entry here; an icon points at its centre. Throws Failure when the file is no
// picture.
QCursor loadPointerFile(const QString& path);

} // namespace platform
