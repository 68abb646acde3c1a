/*
 * Declares the panel that owns the sample-load button and the window and list it works on.
 */
#pragma once
#include <QObject>

#include "platform/windowpointer.h"

class InputListModel;
class QPushButton;
class QWidget;

// The "Load Sample/Example Files" button.
class SamplesPanel : public QObject {
    Q_OBJECT
public:
    SamplesPanel(QWidget* window, InputListModel& list, platform::HoverPointer& hover);

    void PushButton9_Click();

    QPushButton* PushButton9;

private:
    QWidget* window_;
    // Held by reference, so the list must outlive this panel.
    InputListModel& list_;
};
