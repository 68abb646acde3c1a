#pragma once
#include <QObject>
#include <QString>

#include "engine/soundengine.h"
#include "platform/windowpointer.h"
#include "previewsession/previewsession.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QSlider;
class QWidget;
class Session;
class TextProgressBar;
namespace platform {
class TrappedRoutine;
}

// Captions that show the effect sliders' values.
QString SpeedCaption(int value);   // "Speed: -3"
QString PitchCaption(int value);   // "Pitch: 40"
QString VolumeCaption(int value);  // "Volume Level = 100"

// The speed, pitch and volume sliders, the choice of sound and the preview: every change and every
// click on a slider stores its value and updates its caption; the preview
// button plays the list's selected entry with the sliders' speed and pitch
// and stops it. The progress bar is the window's; the preview shows on it
// while it plays, a click on it moves playback there, and a drag on it loops
// a stretch of the song.
class EffectsPanel : public QObject {
    Q_OBJECT
public:
    EffectsPanel(QWidget* window, Session& session, TextProgressBar* bar, platform::WindowPointer& pointer,
                 platform::HoverPointer& hover);

    // Start-up's steps for the sliders: their remembered values and captions.
    void Form_Load(platform::TrappedRoutine& step);

    int speed() const;
    int pitch() const;
    // What stretches the sound, in the preview and when saving ("Sound").
    SoundEngine sound() const;

    // The preview button's caption while nothing plays ("Stop" while it does).
    static inline const QString PreviewCaption = QStringLiteral("Preview Selected MP3 File");

    // Starts playing the selected file, or stops it.
    void PushButton3_Click();

    // How long "Cannot play: NAME" stays on the bar before it rests again.
    int cannotPlayMilliseconds = 3000;

    PreviewSession WMP1;
    QGroupBox* Frame1;
    QGroupBox* Frame2;
    QGroupBox* Frame4;
    QGroupBox* Frame6;
    QSlider* Slider1;
    QSlider* Slider2;
    QSlider* Slider3;
    QLabel* lblVolume;
    QLabel* Label3;
    QLabel* Label4;
    QLabel* Label5;
    QComboBox* Combo1;
    QPushButton* PushButton3;

public slots:
    // The window is closing: playback ends.
    void stop();

private:
    void connectSliders();
    void connectPlayback();
    void showPreviewEnded(PreviewSession::Outcome outcome);
    void Slider1_Change();
    void Slider2_Change();
    void Slider3_Click();
    void Slider3_Change();
    void Combo1_Change();

    QWidget* window_;
    Session& session_;
    TextProgressBar* bar_;
    platform::WindowPointer& pointer_;
};
