#include "platform/textprogressbar.h"

#include <algorithm>
#include <cmath>

TextProgressBar::TextProgressBar(QWidget* parent) : QProgressBar(parent)
{
    setRange(0, 100);
    setValue(0);
    setTextVisible(true);
    setAlignment(Qt::AlignCenter);
}

void TextProgressBar::setText(const QString& text)
{
    text_ = text;
    update();
}

void TextProgressBar::setBarValue(double value)
{
    value_ = value;
    setValue(int(std::clamp(std::round(value), 0.0, 100.0)));
}
