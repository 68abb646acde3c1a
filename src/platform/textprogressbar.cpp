#include "platform/textprogressbar.h"

#include <QPainter>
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

void TextProgressBar::setBand(std::optional<Band> band)
{
    if (band) {
        band->from = std::clamp(band->from, 0.0, 1.0);
        band->to = std::clamp(band->to, 0.0, 1.0);
        if (band->to < band->from)
            std::swap(band->from, band->to);
    }
    if (band == band_)
        return;
    band_ = band;
    update();
}

QRect TextProgressBar::bandRect() const
{
    if (!band_)
        return {};
    // The same x that a click on the bar reads as a place in the song; at least a
    // pixel wide, so that a short stretch of a long song still shows.
    const int left = int(std::round(band_->from * width()));
    const int right = std::max(left + 1, int(std::round(band_->to * width())));
    return QRect(QPoint(left, 1), QPoint(std::min(right, width()) - 1, height() - 2));
}

void TextProgressBar::paintEvent(QPaintEvent* event)
{
    QProgressBar::paintEvent(event);
    if (!band_)
        return;
    // Multiplying darkens the background and the filled part alike and leaves
    // black text black, so the text stays as readable inside the band.
    QPainter painter(this);
    const QRect band = bandRect();
    painter.setCompositionMode(QPainter::CompositionMode_Multiply);
    painter.fillRect(band, QColor(200, 208, 224));
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.fillRect(QRect(band.left(), band.top(), 1, band.height()), QColor(90, 100, 130));
    painter.fillRect(QRect(band.right(), band.top(), 1, band.height()), QColor(90, 100, 130));
}
