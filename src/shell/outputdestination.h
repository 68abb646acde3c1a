#pragma once
#include <QDir>
#include <QObject>
#include <QString>

#include "engine/batchrun.h"
#include "platform/windowpointer.h"

class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QWidget;
namespace platform {
class TrappedRoutine;
}

// The folder that the folder box's text names, as a file dialog reads a typed
// folder: spaces around it are ignored, and "~" alone or before a separator
// means the home folder ("~name" is taken as written). The box itself keeps the
// text as typed.
QString TypedFolder(const QString& text, const QString& home = QDir::homePath());

// Where results go ("Save Option"): one chosen folder, or beside each original
// file. Every change is remembered at once.
class OutputDestinationPanel : public QObject {
    Q_OBJECT
public:
    OutputDestinationPanel(QWidget* window, platform::HoverPointer& hover);

    // Start-up's steps: the folder box, the options and the folder box's frame.
    void Form_Load(platform::TrappedRoutine& step);

    // The rule a run starts with, as the controls stand now.
    OutputRule rule() const;
    bool resultsBesideInputs() const;

    void Option1_Click();
    void Option2_Click();
    void Text1_Change();
    void PushButton6_Click();

    QGroupBox* Frame5;
    QGroupBox* Frame3;
    QRadioButton* Option1;
    QRadioButton* Option2;
    QLineEdit* Text1;
    QPushButton* PushButton6;

private:
    QWidget* window_;
};
