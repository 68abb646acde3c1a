#pragma once
#include <QCursor>
#include <QHash>
#include <QObject>
#include <optional>

class QWidget;

// The window's pointer values.
enum PointerValue { PointerDefault = 0, PointerHourglass = 11, PointerCustom = 99 };

namespace platform {

// The pointer over one window. While long work runs it is the hourglass, which
// nothing else replaces; long work can overlap, and the hourglass goes when the
// last of it ends.
class WindowPointer {
public:
    explicit WindowPointer(QWidget& window) : window_(window) {}

    int value() const { return value_; }
    void set(int value);
    void beginHourglass();
    void endHourglass();
    // The picture shown for PointerCustom; none shows the default pointer.
    void setCustomPicture(std::optional<QCursor> picture) { custom_ = std::move(picture); }

private:
    void apply();

    QWidget& window_;
    int value_ = PointerDefault;
    int hourglassDepth_ = 0;
    std::optional<QCursor> custom_;
};

// The pointer follows the mouse: each watched control sets its value (the hand
// over push buttons, the default pointer over frames and the window). An
// hourglass stays.
class HoverPointer : public QObject {
public:
    HoverPointer(WindowPointer& pointer, QObject* parent) : QObject(parent), pointer_(pointer) {}
    void watch(QWidget* control, int value);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    WindowPointer& pointer_;
    QHash<const QObject*, int> values_;
};

} // namespace platform
