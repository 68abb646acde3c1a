#include "engine/diskspace.h"

#include <QFile>
#include <QFileInfo>
#include <sys/statvfs.h>

QString WriteFailureReason(const QString& result, const QString& otherwise)
{
    // Some file systems keep a few blocks back even once writes fail for lack of space.
    constexpr unsigned long long fullBelow = 1024 * 1024;
    const QString folder = QFileInfo(result).absolutePath();
    struct statvfs space {};
    if (::statvfs(QFile::encodeName(folder).constData(), &space) == 0
        && static_cast<unsigned long long>(space.f_bavail) * space.f_frsize < fullBelow)
        return QStringLiteral("the disk holding %1 is full").arg(folder);
    return otherwise;
}
