#pragma once
#include <QByteArray>
#include <QHashFunctions>
#include <QString>

#include <optional>

// A file or folder as the disk knows it (device and inode): the same whatever
// path reached it, through links or in another letter case on a disk that
// ignores case. The folder scan meets each folder once by it; the batch run
// finds results that are inputs by it.
struct FileIdentity {
    quint64 device;
    quint64 inode;
    bool operator==(const FileIdentity&) const = default;
    friend size_t qHash(const FileIdentity& identity, size_t seed = 0)
    {
        return qHashMulti(seed, identity.device, identity.inode);
    }
};

// Links followed; nothing when the path leads nowhere.
std::optional<FileIdentity> IdentityOf(const QString& path);
// The same for a path as the file system's bytes, which need not be UTF-8.
std::optional<FileIdentity> IdentityOfNative(const QByteArray& path);
