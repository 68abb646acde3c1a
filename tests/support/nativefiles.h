#pragma once
// Files whose names Qt cannot make, a process that cannot open files, and one
// that obeys permission bits: the helpers of the folder scan's tests. Header only, so that the engine's own
// tests need no more than the engine.
#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

// Files and folders whose names are raw bytes (which need not be UTF-8) under
// `root`. Qt cannot remove what it cannot name, so they go with this object:
// declare it after whatever removes the root.
class NativeNames {
public:
    explicit NativeNames(const QString& root) : root_(QFile::encodeName(root)) {}
    ~NativeNames()
    {
        for (auto made = made_.crbegin(); made != made_.crend(); ++made) {
            if (made->endsWith('/'))
                ::rmdir(made->constData());
            else
                ::unlink(made->constData());
        }
    }
    NativeNames(const NativeNames&) = delete;
    NativeNames& operator=(const NativeNames&) = delete;

    // An empty file, or a folder when the path ends with "/"; the folders on the way must exist.
    bool make(const QByteArray& relativePath)
    {
        const QByteArray path = root_ + '/' + relativePath;
        if (path.endsWith('/'))
            return remember(path, ::mkdir(path.constData(), 0700) == 0);
        const int handle = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        return remember(path, handle >= 0 && ::close(handle) == 0);
    }

    // A symbolic link to `target`.
    bool link(const QString& target, const QByteArray& relativePath)
    {
        const QByteArray path = root_ + '/' + relativePath;
        return remember(path, ::symlink(QFile::encodeName(target).constData(), path.constData()) == 0);
    }

private:
    bool remember(const QByteArray& path, bool made)
    {
        if (made)
            made_.append(path);
        return made;
    }

    QByteArray root_;
    QList<QByteArray> made_;
};

// While it lives no file or folder can be opened: the limit of open files
// stands at the lowest free handle, the one a new file would get.
class NoFreeFileHandles {
public:
    NoFreeFileHandles()
    {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        const int lowestFree = ::open("/dev/null", O_RDONLY);
        ::close(lowestFree);
        rlimit lowered = saved_;
        lowered.rlim_cur = rlim_t(lowestFree);
        ::setrlimit(RLIMIT_NOFILE, &lowered);
    }
    ~NoFreeFileHandles() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
    NoFreeFileHandles(const NoFreeFileHandles&) = delete;
    NoFreeFileHandles& operator=(const NoFreeFileHandles&) = delete;

private:
    rlimit saved_{};
};

// Root reads every folder whatever its permission bits. A program started as
// "setpriv" with these arguments stays root but obeys them, as a user does:
// without the two capabilities that override them, which no later program regains.
inline QStringList ObeyingPermissions(const QString& program, const QStringList& arguments)
{
    return QStringList{QStringLiteral("--bounding-set=-dac_override,-dac_read_search"), QStringLiteral("--"), program}
           + arguments;
}
