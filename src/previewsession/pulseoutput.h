#pragma once
#include <QByteArray>
#include <QIODevice>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <atomic>
#include <functional>

struct pa_context;
struct pa_operation;
struct pa_stream;
struct pa_threaded_mainloop;

// Plays 16-bit stereo samples at 44.1 kHz, pulled from a device, through the
// PulseAudio server (PipeWire's Pulse server speaks the same protocol).
//
// The connection to the server is made by start() whenever none is up, so a
// server that went away (a desktop's sound restart, a suspend) is reached again
// by the next start as soon as it is back; a server that does not answer fails
// the start after a few seconds instead of hanging it.
//
// Lives on the thread that calls it, and reads the source there only (a source
// need not be thread-safe). libpulse runs its own thread, whose callbacks do no
// more than wake this object.
class PulseOutput : public QObject {
    Q_OBJECT
public:
    enum class Error {
        None,
        NoServer,  // no server answered and opened a stream in time
        Lost       // the server went away, or ended the stream, while playing
    };
    Q_ENUM(Error)

    explicit PulseOutput(QObject* parent = nullptr);
    ~PulseOutput() override;

    // Plays what `source` gives, as it comes, after stopping what played. A
    // source that runs dry is waited for (its readyRead); once it is atEnd(),
    // what it gave is played out. failed() follows when the start cannot play.
    void start(QIODevice* source);
    // Ends playback at once; what was not heard yet is dropped.
    void stop();

    // The source being read, and the playback's frame (44100 a second, as
    // processedUSecs() counts) where its first frame is.
    QIODevice* source() const { return source_; }
    qint64 sourceFirstFrame() const { return sourceFirstFrame_; }

    // How many of a source's first frames to pass over at a switch, given how
    // many frames the source before it gave meanwhile.
    using Skip = std::function<qint64(qint64 framesSince)>;
    // Goes on with `source` behind the same stream, so that the ear hears no
    // gap: the playing source is read on until `source` has a moment of sound,
    // then the two are crossfaded. `skip` (when given) is asked at that moment,
    // so that the new sound can go on where the old one got to. Replaces a
    // source queued or switched to before that has not begun.
    void switchTo(QIODevice* source, Skip skip = {});
    // Goes on with `source` once the playing source has ended, crossfaded over
    // its last moment. Replaces a source queued before; null queues none.
    void queue(QIODevice* source);

    // A linear factor (0 to 1) for the samples read from now on: a change is
    // heard once the small buffer ahead of the ear has played.
    void setVolume(double factor);
    double volume() const { return volume_; }

    // Microseconds of this playback heard so far, over all its sources: it
    // stands still while the source is dry, and reaches all the sources gave
    // once that has played.
    qint64 processedUSecs() const;
    // Microseconds of this playback handed to the server so far.
    qint64 writtenUSecs() const;
    Error error() const { return error_; }

    // The latency asked of the server, the whole way to the ear: 150 ms at
    // first, more once the stream ran dry while the source had sound (this
    // program did not run in time), up to half a second.
    qint64 latencyUSecs() const;

    // How long a start waits for the server to open a stream (3 s); tests shorten it.
    void setOpenTimeout(int milliseconds) { openTimeout_.setInterval(milliseconds); }

signals:
    // Playback cannot start or go on; the output has stopped.
    void failed(PulseOutput::Error error);
    // A switch or a queue took effect: source() is another one, and the one
    // before it is not read any more.
    void switched();

private:
    void wake();
    void update();
    void connectToServer();
    bool openStream();
    void feed();
    void ranDry();
    void fill(QByteArray& into, QIODevice* from, qsizetype bytes, bool* ended);
    bool switchToNext(bool currentEnded);
    void forgetNext();
    void drain();
    void fail(Error error);
    void closeStream();
    void dropConnection();

    pa_threaded_mainloop* mainloop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    pa_operation* drain_ = nullptr;
    bool drained_ = false;  // under the main loop's lock: the server played the last sample

    QPointer<QIODevice> source_;
    QMetaObject::Connection sourceReady_;
    QByteArray pending_;    // read from the source, not written yet; with a source queued, its last moment
                            // is held back for the crossfade
    QPointer<QIODevice> next_;
    QMetaObject::Connection nextReady_;
    QByteArray nextHead_;     // next_'s first frames, gathered for the crossfade
    bool nextAtEnd_ = false;  // next_ waits for the playing source's end (a queue, not a switch)
    Skip skip_;
    qint64 skipped_ = 0;      // bytes of next_ passed over so far
    qint64 writtenAtSwitch_ = 0;
    qint64 sourceFirstFrame_ = 0;
    qint64 written_ = 0;    // bytes handed to the server in this playback
    bool streamReady_ = false;
    double volume_ = 1;
    uint32_t latencyBytes_;   // asked of the server for each stream
    Error error_ = Error::None;
    QTimer openTimeout_;
    QTimer dryCheck_;
    std::atomic<bool> wakePending_{false};
    std::atomic<bool> underflowed_{false};  // set on libpulse's thread
};
