/*
 * Helpers over slash-separated paths held as plain strings; only FileExists and FolderExists look
 * at the file system.
 */
#include "engine/paths.h"

#include <QFileInfo>

bool FileExists(const QString& path)
{
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    return info.isFile() && !info.fileName().startsWith(u'.');
}

bool FolderExists(const QString& path)
{
    return !path.isEmpty() && QFileInfo(path).isDir();
}

QString GetFileName(const QString& path)
{
    // lastIndexOf gives -1 when there is no slash, so the whole path is kept: "a.mp3" gives
    // "a.mp3".
    return path.mid(path.lastIndexOf(NativeSeparator) + 1);
}

QString GetFolderPath(const QString& path)
{
    return path.left(path.lastIndexOf(NativeSeparator) + 1);
}

QString RemoveExtension(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    // A dot at 0, as in ".hidden", or no dot (-1) keeps the whole name.
    return dot > 0 ? name.left(dot) : name;
}

QString WithoutClosingSeparator(QString path)
{
    while (path.size() > 1 && path.endsWith(NativeSeparator))
        path.chop(1);
    return path;
}

QString CleanPath(const QString& path)
{
    // Most paths have nothing to collapse: they are given back without a copy.
    if (!path.contains(u"//"))
        return path;
    if (!path.startsWith(NativeSeparator))
        return QString(path).replace(QStringLiteral("//"), QStringLiteral("/"));
    // Skips the whole leading run: "///a//b" becomes "/" plus "a/b".
    qsizetype rest = 1;
    while (rest < path.size() && path.at(rest) == NativeSeparator)
        ++rest;
    return NativeSeparator + path.mid(rest).replace(QStringLiteral("//"), QStringLiteral("/"));
}
