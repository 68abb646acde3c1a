#pragma once
#include "engine/soundengine.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <memory>
#include <optional>
#include <vector>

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
// The sound comes in pieces, each a SoX run from a place in the song, played
// one after the other behind one sound stream (PulseOutput crossfades from one
// to the next, so no gap is heard). A change of speed or pitch, a seek, or a
// change of the loop starts a new piece, read as soon as it has sound; the
// state stays as it is. With the finer sound, SoX only decodes and the program
// stretches (LiveStretch): a change of speed or pitch then changes the stretch
// in place. A loop plays as one piece for each time round, each made while the
// one before plays and following it at its end.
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

    // A passage of the song that plays round and round, in seconds of the original.
    struct PreviewLoop {
        double start = 0;
        double end = 0;
    };
    // The shortest passage a loop may be, in seconds of the original: a drag on the bar shorter than
    // this is a click.
    static constexpr double MinimumLoopSeconds = 0.5;
    // The loop of input(). It belongs to that file: kept while idle, and a play
    // of the same file begins at its start; a play of another file has none.
    // Neither stored nor written anywhere.
    std::optional<PreviewLoop> loop() const { return loop_; }
    // While starting or playing: loops the passage between `a` and `b` (either order; clamped to the
    // song). Refused (nothing changes, returns false) when shorter than MinimumLoopSeconds. When the
    // playing position is outside it, playback goes to its start at once.
    bool setLoop(double a, double b);
    // "[" / "Loop from here": the loop starts at `seconds`; its end stays if the passage is still long
    // enough, else it runs to the song's end. "]" / "Loop to here": the loop ends at `seconds`; its start
    // stays if the passage is still long enough, else it starts at the song's beginning. Same refusal
    // and jump rules as setLoop.
    bool setLoopStart(double seconds);
    bool setLoopEnd(double seconds);
    // Escape / "Clear loop": playback goes on from where it is.
    void clearLoop();

signals:
    void stateChanged(PreviewSession::State state);
    // While playing, a few times a second.
    void positionChanged(double seconds);
    // Back to idle, with no child left.
    void finished(PreviewSession::Outcome outcome);
    // After every change of loop(), including a clear by a seek or a new file.
    void loopChanged();

private:
    struct Piece;
    using PiecePtr = std::unique_ptr<Piece>;

    void openOutput();
    PiecePtr makePiece(double from, std::optional<double> to);
    void jumpTo(double seconds);
    void continueHere();
    void followLoop();
    void planNextLap();
    void catchUp();
    void dropPiece(PiecePtr piece);
    void retireStream(Piece& piece);
    void dropNext();
    void dropOldPieces();
    double songAtFrame(qint64 frame) const;
    std::optional<double> pieceEnd() const;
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
    double startSeconds_ = 0;  // where the last play or jump began, in the original's time
    double length_ = 0;
    std::optional<PreviewLoop> loop_;

    PulseOutput* output_ = nullptr;  // made at the first play, kept for the next
    std::vector<PiecePtr> pieces_;  // begun, in the order heard; the last one is being read
    PiecePtr next_;                 // switched or queued to, not begun yet
    QList<SoxStream*> retired_;     // killed runs whose child is not gone yet
    int plays_ = 0;                 // tells a measurement of this play from one of an earlier play
    QTimer ticker_;                 // position updates while playing
    QTimer endWatch_;               // after SoX's end: has the output played it all?
    QElapsedTimer endClock_;
    qint64 endBudgetMs_ = 0;
};
