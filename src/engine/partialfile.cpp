/*
 * Makes a hidden, empty file with a random eight-character name and tries up to 100 names; NewOnly
 * makes the open fail when the name is taken.
 */
#include "engine/partialfile.h"

#include "engine/paths.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

QString CreatePartialFile(const QString& folder, QString& error)
{
    static const QString letters = QStringLiteral("abcdefghijklmnopqrstuvwxyz0123456789");
    for (int attempt = 0; attempt < 100; ++attempt) {
        QString name = QStringLiteral(".keltrune-");
        for (int i = 0; i < 8; ++i)
            name += letters.at(QRandomGenerator::global()->bounded(int(letters.size())));
        const QString path = folder + NativeSeparator + name + QStringLiteral(".mp3");
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return path;
        // A failed open with no file at the path is not a name clash, so another name would not
        // help: the error is given at once.
        if (!QFileInfo::exists(path)) {
            error = QStringLiteral("cannot write in the folder %1: %2").arg(folder, file.errorString());
            return {};
        }
    }
    error = QStringLiteral("cannot find a free file name in the folder %1").arg(folder);
    return {};
}
