#include "engine/paths.h"

#include "engine/failure.h"

#include <QFile>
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

void KillFile(const QString& path)
{
    if (!path.isEmpty())
        QFile::remove(path);
}

QString GetFileName(const QString& path, QChar separator)
{
    return path.mid(path.lastIndexOf(separator) + 1);
}

QString GetFolderPath(const QString& path, QChar separator)
{
    return path.left(path.lastIndexOf(separator) + 1);
}

QString RemoveExtension(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot > 0 ? name.left(dot) : name;
}

QString CleanPath(const QString& path, QChar separator)
{
    // Most paths have nothing to collapse: they are given back without a copy.
    const QChar doubled[2] = {separator, separator};
    if (!path.contains(QStringView(doubled, 2)) && (separator == u'/' || !path.startsWith(separator)))
        return path;
    const QString pair(2, separator);
    if (!path.startsWith(separator))
        return QString(path).replace(pair, QString(separator));
    qsizetype rest = 1;
    while (rest < path.size() && path.at(rest) == separator)
        ++rest;
    const QString prefix = separator == u'\\' ? pair : QString(separator);
    return prefix + path.mid(rest).replace(pair, QString(separator));
}

QString ReadTextFile(const QString& path)
{
    if (!FileExists(path))
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Failure(QStringLiteral("Cannot read %1").arg(path));
    const QByteArray bytes = file.readAll();
    if (bytes.isEmpty())
        return QStringLiteral("empty file");
    const auto first = static_cast<uchar>(bytes.at(0));
    if (first == 0xFF || first == 0xFE) {
        QString text;
        text.reserve(bytes.size() / 2);
        for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
            text.append(QChar(char16_t(uchar(bytes[i]) | (uchar(bytes[i + 1]) << 8))));
        return text;
    }
    return QString::fromUtf8(bytes);
}
