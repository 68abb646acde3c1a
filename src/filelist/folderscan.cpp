#include "filelist/folderscan.h"

#include "platform/dialogs.h"

#include <QDir>
#include <QRegularExpression>

#include <algorithm>
#include <sys/stat.h>

QString BrowseForFolder(QWidget* owner, const QString& title, const QString& startFolder)
{
    return platform::dialogs().browseForFolder(owner, title, startFolder);
}

bool IsExistingFile(const QString& path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 && S_ISREG(info.st_mode);
}

void SortInListingOrder(QStringList& names)
{
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        const int folded = a.compare(b, Qt::CaseInsensitive);
        return folded != 0 ? folded < 0 : a < b;
    });
}

QStringList GetFilesInFolder(const QString& folder, const QString& pattern)
{
    QString base = folder;
    if (!base.endsWith(u'/'))
        base += u'/';
    const bool everyName = pattern == QStringLiteral("*.*");
    const QRegularExpression match(QRegularExpression::wildcardToRegularExpression(pattern),
                                   QRegularExpression::CaseInsensitiveOption);

    QStringList listed = QDir(base).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted);
    SortInListingOrder(listed);

    // The result grows in steps of 50 after its first 100 places.
    QStringList names;
    qsizetype capacity = 100;
    names.reserve(capacity);
    for (const QString& name : std::as_const(listed)) {
        if (!everyName && !match.match(name).hasMatch())
            continue;
        if (!IsExistingFile(base + name))
            continue;
        if (names.size() == capacity) {
            capacity += 50;
            names.reserve(capacity);
        }
        names.append(name);
    }
    return names;
}
