#pragma once
#include "platform/textprogressbar.h"

#include <QObject>
#include <QString>
#include <optional>

class PreviewSession;
class QShortcut;
class QWidget;

// A loop as its tooltip and a screen reader give it: "Loop 0:12.5 - 0:20.0"
// (minutes, seconds to the tenth).
QString LoopText(double start, double end);

// The practice loop in the window while a preview plays. On the progress bar a
// click moves playback there, a drag loops the stretch of the song it crossed,
// and a right-click offers to loop from or to that place or to clear the loop;
// the loop shows as a band on the bar. Anywhere in the window "[" and "]" set
// its start and end at the playing place, and Escape clears it.
class LoopControls : public QObject {
public:
    LoopControls(QWidget* window, TextProgressBar* bar, PreviewSession& session);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool playing() const;
    // The place `x` on the bar, as a part of the song (0 to 1) and in seconds of it.
    double fractionAt(double x) const;
    double songSecondsAt(double x) const;
    std::optional<TextProgressBar::Band> draggedTo(double x) const;
    void dragEnded(double x);
    void offerMenu(QPoint at);
    void showLoop();

    TextProgressBar* bar_;
    PreviewSession& session_;
    QShortcut* startKey_;
    QShortcut* endKey_;
    QShortcut* clearKey_;
    std::optional<double> pressX_;                    // where the left button went down on the bar
    std::optional<TextProgressBar::Band> dragBand_;  // what the drag would loop, once it is long enough
};
