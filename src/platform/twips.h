#pragma once
#include <QRect>
#include <QWidget>
#include <utility>

namespace platform {

// The window was laid out in twips; 15 twips make a pixel at 96 dots per inch.
inline int twipsToPixels(int twips) { return qRound(twips / 15.0); }

inline QRect twips(int left, int top, int width, int height)
{
    return QRect(twipsToPixels(left), twipsToPixels(top), twipsToPixels(width), twipsToPixels(height));
}

// Makes a control inside `container` at `geometry`, with its design name.
template <typename Control, typename... Args>
Control* place(QWidget* container, const char* name, QRect geometry, Args&&... args)
{
    auto* control = new Control(std::forward<Args>(args)..., container);
    control->setObjectName(QString::fromLatin1(name));
    control->setGeometry(geometry);
    return control;
}

} // namespace platform
