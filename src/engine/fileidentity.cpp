/*
 * Looks a path up with stat, following links, and gives its device and inode; any failure of stat
 * gives nothing.
 */
#include "engine/fileidentity.h"

#include <QFile>
#include <sys/stat.h>

std::optional<FileIdentity> IdentityOf(const QString& path)
{
    // The path becomes the file system's bytes first, as QFile encodes names.
    return IdentityOfNative(QFile::encodeName(path));
}

std::optional<FileIdentity> IdentityOfNative(const QByteArray& path)
{
    struct stat status {};
    if (::stat(path.constData(), &status) != 0)
        return std::nullopt;
    return FileIdentity{quint64(status.st_dev), quint64(status.st_ino)};
}
