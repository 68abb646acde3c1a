#include "engine/scanrules.h"

#include "engine/paths.h"
#include "engine/soxcommand.h"

#include <QSet>

#include <algorithm>

namespace {

// As QString::compare without regard to case, but quicker over the plain ASCII
// that most names are made of.
int compareIgnoringCase(QStringView a, QStringView b)
{
    const qsizetype common = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < common; ++i) {
        const char16_t x = a[i].unicode();
        const char16_t y = b[i].unicode();
        if (x >= 128 || y >= 128)
            return a.mid(i).compare(b.mid(i), Qt::CaseInsensitive);
        const char16_t lowerX = x >= u'A' && x <= u'Z' ? x + 32 : x;
        const char16_t lowerY = y >= u'A' && y <= u'Z' ? y + 32 : y;
        if (lowerX != lowerY)
            return lowerX < lowerY ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool sameLetter(QChar a, QChar b)
{
    if (a.unicode() < 128 && b.unicode() < 128)  // most names: spare the full case folding
        return a == b || (a.isLetter() && (a.unicode() | 0x20) == (b.unicode() | 0x20));
    return a.toCaseFolded() == b.toCaseFolded();
}

bool matchesWildcard(QStringView name, QStringView pattern)
{
    qsizetype n = 0, p = 0, starAt = -1, resumeAt = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == u'*') {
            starAt = p++;
            resumeAt = n;
        } else if (p < pattern.size() && (pattern[p] == u'?' || sameLetter(pattern[p], name[n]))) {
            ++p;
            ++n;
        } else if (starAt >= 0) {
            p = starAt + 1;
            n = ++resumeAt;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == u'*')
        ++p;
    return p == pattern.size();
}

// The name of the result of a file so named, beside it, as the run names it.
QString resultName(const QString& name)
{
    return OutputPath(name, false, QString());
}

} // namespace

void SortInListingOrder(QStringList& names)
{
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        const int folded = compareIgnoringCase(a, b);
        return folded != 0 ? folded < 0 : a < b;
    });
}

bool MatchesPattern(const QString& name, const QString& pattern)
{
    return pattern == QStringLiteral("*.*") || matchesWildcard(name, pattern);
}

bool HasOddCharacters(const QString& name)
{
    return std::any_of(name.begin(), name.end(), [](QChar c) {
        const char16_t code = c.unicode();
        return code < 32 || (code >= 127 && code <= 159) || code == u'?';
    });
}

bool IsScannedFile(const QString& name)
{
    return !name.startsWith(u'~') && !name.startsWith(u'.');
}

bool IsScannedFolderName(const QString& name)
{
    return !name.startsWith(u'.') && !HasOddCharacters(name);
}

QStringList NamesTaken(const QStringList& files, const QString& pattern)
{
    static const QString resultEnding = resultName(QString());  // what every result's name ends with
    QStringList names;
    bool mayHoldResults = false;
    for (const QString& name : files) {
        if (MatchesPattern(name, pattern) && IsScannedFile(name)) {
            names.append(name);
            mayHoldResults = mayHoldResults || name.endsWith(resultEnding, Qt::CaseInsensitive);
        }
    }
    if (mayHoldResults) {
        // A result's stem is its input's stem and "_recorded", so taken by the
        // length of their stems, inputs are settled before their results:
        // song.mp3 stays, so song_recorded.mp3 goes, so song_recorded_recorded.mp3 stays.
        QStringList byStem = names;
        std::stable_sort(byStem.begin(), byStem.end(), [](const QString& a, const QString& b) {
            return RemoveExtension(a).size() < RemoveExtension(b).size();
        });
        QSet<QString> results;  // case-folded
        QSet<QString> earlier;
        for (const QString& name : std::as_const(byStem)) {
            if (results.contains(name.toCaseFolded()))
                earlier.insert(name);
            else
                results.insert(resultName(name).toCaseFolded());
        }
        names.removeIf([&](const QString& name) { return earlier.contains(name); });
    }
    SortInListingOrder(names);
    return names;
}
