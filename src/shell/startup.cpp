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

int HomePageDraw(double randomUnit)
{
    return int(randomUnit * 100) + 1;
}
