#pragma once
#include "engine/soundengine.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

class LiveStretch;
class PulseOutput;
class SoxStream;

// The preview's playback. SoX streams the song with the chosen speed and pitch
// as raw samples into the sound output, which pulls them as it plays, so the
// first sound comes as soon as SoX has made a moment of it, however long the
// song. Everything is driven by signals: nothing here waits.
//
//   Idle --play--> Starting --first samples to the output--> Playing
//   Starting/Playing --stop, end of the song, a failure--> Stopping --children gone--> Idle
//
// A change of speed or pitch, or a seek, restarts SoX and the output from the
// place in the song that was playing; the state stays as it is. With the finer
// sound, SoX only decodes and the program stretches (LiveStretch): a change of
// speed or pitch then changes the stretch in place, and only a seek restarts.
class PreviewSession : public QObject {
    Q_OBJECT
public:
    enum class State { Idle, Starting, Playing, Stopping };
    enum class Outcome {
        Ended,    // the last sample was played
        Stopped,  // stop() was called
        Failed,   // SoX could not make sound of the file
        NoOutput  // there is no sound output to play on
    };
    Q_ENUM(State)
    Q_ENUM(Outcome)

    explicit PreviewSession(QObject* parent = nullptr);
    ~PreviewSession() override;

    State state() const { return state_; }
    // The file being previewed (the last one once idle).
    QString input() const { return input_; }

    // From idle: plays `input` with SoX program `sox`, the speed and pitch
    // slider values and the sound `engine`, from its beginning.
    void play(const QString& sox, const QString& input, int speed, int pitch, SoundEngine engine);
    // While starting or playing: the same place in the song, heard with these values.
    void setEffects(int speed, int pitch);
    // While starting or playing: goes on from `fraction` (0 to 1) of the song.
    void seek(double fraction);
    // Ends playback and SoX at once; finished(Stopped) follows as soon as the child is gone.
    void stop();

    // The volume slider's value, 0 to 100, heard as loudness.
    int volume() const { return volume_; }
    void setVolume(int volume);

    // Where playback is, in seconds of the original; and the original's length
    // (0 until it has been measured, which takes a moment off the window's thread).
    double position() const;
    double length() const { return length_; }
    // Seconds of sound this playback has given the ear so far (from the last
    // restart): it stands still while the output waits for samples.
    double heardSeconds() const;

signals:
    void stateChanged(PreviewSession::State state);
    // While playing, a few times a second.
    void positionChanged(double seconds);
    // Back to idle, with no child left.
    void finished(PreviewSession::Outcome outcome);

private:
    void openOutput();
    void startStream(double seconds);
    void restartAt(double seconds);
    void retireStream();
    void streamEnded(SoxStream* stream);
    void checkLastSamplePlayed();
    void measureLength();
    void finish(Outcome outcome);
    void idleWhenChildrenGone();
    void setState(State state);
    void applyVolume();

    State state_ = State::Idle;
    Outcome outcome_ = Outcome::Stopped;
    QString sox_;
    QString input_;
    int speed_ = 0;
    int pitch_ = 0;
    SoundEngine engine_ = SoundEngine::Fast;
    int volume_ = 100;
    double startSeconds_ = 0;  // where the current SoX run began, in the original's time
    double length_ = 0;

    PulseOutput* output_ = nullptr;  // made at the first play, kept for the next
    SoxStream* stream_ = nullptr;   // the current SoX run
    LiveStretch* live_ = nullptr;   // the finer sound's stretch of that run; none for fast
    QList<SoxStream*> retired_;     // killed runs whose child is not gone yet
    int plays_ = 0;                 // tells a measurement of this play from one of an earlier play
    QTimer ticker_;                 // position updates while playing
    QTimer endWatch_;               // after SoX's end: has the output played it all?
    QElapsedTimer endClock_;
    qint64 endBudgetMs_ = 0;
};
