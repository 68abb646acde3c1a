#pragma once
#include <QByteArray>
#include <QIODevice>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <atomic>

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

    // A linear factor (0 to 1) for the samples read from now on: a change is
    // heard once the small buffer ahead of the ear has played.
    void setVolume(double factor);
    double volume() const { return volume_; }

    // Microseconds of this playback heard so far: it stands still while the
    // source is dry, and reaches all the source gave once that has played.
    qint64 processedUSecs() const;
    Error error() const { return error_; }

    // How long a start waits for the server to open a stream (3 s); tests shorten it.
    void setOpenTimeout(int milliseconds) { openTimeout_.setInterval(milliseconds); }

signals:
    // Playback cannot start or go on; the output has stopped.
    void failed(PulseOutput::Error error);

private:
    void wake();
    void update();
    void connectToServer();
    bool openStream();
    void feed();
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
    QByteArray chunk_;      // samples on their way from the source to the server
    QByteArray carry_;      // a frame's first bytes, until the source gives its rest
    qint64 written_ = 0;    // bytes handed to the server in this playback
    bool streamReady_ = false;
    double volume_ = 1;
    Error error_ = Error::None;
    QTimer openTimeout_;
    QTimer dryCheck_;
    std::atomic<bool> wakePending_{false};
};
