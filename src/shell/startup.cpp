/*
 * Trims a product name into a message-box title, and turns a random number in [0, 1) into whether
 * this start opens the home page.
 */
#include "shell/startup.h"

QString ApplicationTitle(const QString& productName)
{
    QString title = productName;
    do {
        const qsizetype blank = title.lastIndexOf(u' ');
        if (blank < 0)
            break;
        title.truncate(blank);
    } while (title.size() > 40);
    return title;
}

std::optional<QUrl> HomePageToOpen(double randomUnit, const QString& page)
{
    constexpr int LuckyDraw = 7;
    // 0.06 gives int(6) + 1 = 7, the only draw that opens the page.
    const int draw = int(randomUnit * 100) + 1;
    if (draw != LuckyDraw || page.isEmpty())
        return std::nullopt;
    return QUrl(page);
}
