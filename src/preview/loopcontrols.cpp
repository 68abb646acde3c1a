#include "preview/loopcontrols.h"

#include "previewsession/previewsession.h"

#include <QContextMenuEvent>
#include <QCursor>
#include <QMenu>
#include <QMouseEvent>
#include <QShortcut>
#include <QToolTip>
#include <algorithm>
#include <cmath>
#include <functional>

QString LoopText(double start, double end)
{
    auto time = [](double seconds) {
        // Rounded once, to the tenths shown, so that 59.96 reads 1:00.0 and not 0:60.0.
        const qint64 tenths = std::llround(std::max(0.0, seconds) * 10);
        return QStringLiteral("%1:%2.%3")
            .arg(tenths / 600)
            .arg(tenths % 600 / 10, 2, 10, QLatin1Char('0'))
            .arg(tenths % 10);
    };
    return QStringLiteral("Loop ") + time(start) + QStringLiteral(" - ") + time(end);
}

LoopControls::LoopControls(QWidget* window, TextProgressBar* bar, PreviewSession& session)
    : QObject(bar), bar_(bar), session_(session)
{
    // Shortcuts of the window's own, so that they come before any control's
    // keys (the list's type-ahead would take "[" and "]"); a dialog is a window
    // of its own and keeps its Escape.
    auto key = [this, window](QKeySequence keys, std::function<void()> action) {
        auto* shortcut = new QShortcut(keys, window);
        shortcut->setContext(Qt::WindowShortcut);
        shortcut->setEnabled(false);
        connect(shortcut, &QShortcut::activated, this, action);
        return shortcut;
    };
    startKey_ = key(QKeySequence(Qt::Key_BracketLeft), [this] { session_.setLoopStart(session_.position()); });
    endKey_ = key(QKeySequence(Qt::Key_BracketRight), [this] { session_.setLoopEnd(session_.position()); });
    clearKey_ = key(QKeySequence(Qt::Key_Escape), [this] { session_.clearLoop(); });

    bar->installEventFilter(this);
    connect(&session, &PreviewSession::loopChanged, this, &LoopControls::showLoop);
    connect(&session, &PreviewSession::stateChanged, this, &LoopControls::showLoop);
    // The length is measured while the song plays; until then the band has no place.
    connect(&session, &PreviewSession::positionChanged, this, &LoopControls::showLoop);
}

bool LoopControls::playing() const
{
    return session_.state() == PreviewSession::State::Starting || session_.state() == PreviewSession::State::Playing;
}

double LoopControls::fractionAt(double x) const { return std::clamp(x / std::max(1, bar_->width()), 0.0, 1.0); }

double LoopControls::songSecondsAt(double x) const { return fractionAt(x) * session_.length(); }

// The stretch from where the drag began to `x`, or none while it is shorter
// than a loop can be (a click).
std::optional<TextProgressBar::Band> LoopControls::draggedTo(double x) const
{
    if (!pressX_ || session_.length() <= 0
        || std::abs(songSecondsAt(x) - songSecondsAt(*pressX_)) < PreviewSession::MinimumLoopSeconds)
        return std::nullopt;
    return TextProgressBar::Band{fractionAt(*pressX_), fractionAt(x)};
}

// A drag long enough loops what it crossed; anything shorter is a click, which
// moves playback to where it began.
void LoopControls::dragEnded(double x)
{
    const double from = *pressX_;
    const bool dragged = draggedTo(x).has_value();
    pressX_.reset();
    dragBand_.reset();
    if (playing() && !(dragged && session_.setLoop(songSecondsAt(from), songSecondsAt(x))))
        session_.seek(fractionAt(from));
    showLoop();
}

bool LoopControls::eventFilter(QObject*, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* press = static_cast<QMouseEvent*>(event);
        if (press->button() == Qt::LeftButton && playing())
            pressX_ = press->position().x();
        break;
    }
    case QEvent::MouseMove:
        if (pressX_) {
            dragBand_ = draggedTo(static_cast<QMouseEvent*>(event)->position().x());
            showLoop();
        }
        break;
    case QEvent::MouseButtonRelease: {
        auto* release = static_cast<QMouseEvent*>(event);
        if (release->button() == Qt::LeftButton && pressX_)
            dragEnded(release->position().x());
        break;
    }
    case QEvent::ContextMenu:
        if (playing() && !pressX_) {
            offerMenu(static_cast<QContextMenuEvent*>(event)->pos());
            return true;
        }
        break;
    default:
        break;
    }
    return false;
}

// The menu acts at the place that was right-clicked. It pops up and returns;
// by the time a choice is made the preview may have ended, and then it does nothing.
void LoopControls::offerMenu(QPoint at)
{
    const double seconds = songSecondsAt(at.x());
    const bool placeKnown = session_.length() > 0;
    auto* menu = new QMenu(bar_);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    auto item = [this, menu](const QString& text, bool enabled, std::function<void()> action) {
        QAction* choice = menu->addAction(text);
        choice->setEnabled(enabled);
        connect(choice, &QAction::triggered, this, [this, action] {
            if (playing())
                action();
        });
    };
    item(QStringLiteral("Loop from here"), placeKnown, [this, seconds] { session_.setLoopStart(seconds); });
    item(QStringLiteral("Loop to here"), placeKnown, [this, seconds] { session_.setLoopEnd(seconds); });
    item(QStringLiteral("Clear loop"), session_.loop().has_value(), [this] { session_.clearLoop(); });
    menu->popup(bar_->mapToGlobal(at));
}

// The band, the tooltip and the keys follow the loop while the preview plays;
// once it ends they go, and the loop the session keeps for the file shows
// again when the file plays again.
void LoopControls::showLoop()
{
    const bool live = playing();
    const std::optional<PreviewSession::PreviewLoop> loop = live ? session_.loop() : std::nullopt;
    startKey_->setEnabled(live);
    endKey_->setEnabled(live);
    clearKey_->setEnabled(loop.has_value());

    const double length = session_.length();
    if (live && dragBand_)
        bar_->setBand(dragBand_);
    else if (loop && length > 0)
        bar_->setBand(TextProgressBar::Band{loop->start / length, loop->end / length});
    else
        bar_->setBand(std::nullopt);

    const QString text = loop ? LoopText(loop->start, loop->end) : QString();
    if (bar_->toolTip() == text)
        return;
    bar_->setToolTip(text);
    bar_->setAccessibleDescription(text);
    // A tooltip on show would otherwise go on naming the loop as it was.
    if (QToolTip::isVisible() && bar_->underMouse()) {
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(QCursor::pos(), text, bar_);
    }
}
