#pragma once
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

class QProcess;

// How a child ended.
struct SoxEnding {
    enum class How { FailedToStart, Crashed, Exited };
    How how = How::FailedToStart;
    int exitCode = 0;          // when it exited
    QString error;             // why it could not start, or how it crashed
    QStringList lastErrorLines;  // the last lines it wrote on standard error
    bool succeeded() const { return how == How::Exited && exitCode == 0; }
};

// Why a child that did not succeed ended: it could not start, it crashed, or
// `errorLine` (what it said of its failure), else its exit code.
QString EndingReason(const SoxEnding& ending, const QString& errorLine);

// One SoX run as a child process: the only way this program starts SoX.
//
// It is started with an argument list, never through a shell; without SOX_OPTS
// from the environment (options from there would change what SoX does); in a
// process group of its own (a terminal's Ctrl+C reaches only Keltrune, which
// then ends its children itself); and killed by the system when Keltrune dies.
// That death signal follows the thread that forked, so start children from the
// main thread only. Every child's argument list, exit and last lines of
// standard error go to the logging category "keltrune.sox".
//
// ended() comes exactly once per start, always after start() has returned.
// Destroying a running child kills it with its process group and lets it be
// reaped later, without a signal and without waiting.
class SoxChild : public QObject {
    Q_OBJECT
public:
    enum class Output {
        Discarded,
        Read,  // through readAllStandardOutput(), as it comes
        Pipe   // into a pipe of our own (outputPipe()): SoX blocks while nobody reads it
    };
    enum class Input {
        None,    // nothing: SoX reads no terminal
        Written  // what write() gives it
    };
    struct Options {
        bool lowerPriority = false;  // nice 10, for batch work that must not slow the desktop
        Output output = Output::Discarded;
        Input input = Input::None;
    };

    explicit SoxChild(QObject* parent = nullptr);
    ~SoxChild() override;

    // Starts `program` once; ended() follows in every case, also when it cannot start.
    void start(const QString& program, const QStringList& arguments, const Options& options);
    // Ends it at once with its whole process group; ended() (crashed) follows
    // once it is gone. SoX takes SIGINT and SIGTERM as "finish early" and
    // writes a shortened but valid file, so only SIGKILL is a real stop.
    void kill();

    // Runs `action` once the child is gone (at once when none runs), even when
    // this object is destroyed first: for what must not happen while SoX might
    // still write, such as removing its output.
    void whenGone(std::function<void()> action);

    // Started and ended() not yet emitted.
    bool isRunning() const { return running_; }
    qint64 processId() const;

    // Output::Read: what came on standard output since the last call.
    QByteArray readAllStandardOutput();
    // Output::Pipe: the non-blocking reading end, owned here; -1 once closed.
    int outputPipe() const { return pipe_; }
    void closeOutputPipe();

    // Input::Written: as QProcess's; bytesToWrite() is what SoX has not taken yet.
    qint64 write(const QByteArray& bytes);
    qint64 bytesToWrite() const;
    void closeWriteChannel();

signals:
    void standardOutputReady();
    void standardErrorRead(const QByteArray& bytes);
    void bytesWritten(qint64 bytes);
    void ended(const SoxEnding& ending);

private:
    void takeStandardError();
    void end(SoxEnding ending);
    // From the event loop, so that no listener runs inside start().
    void endLater(const SoxEnding& ending);

    QProcess* process_ = nullptr;
    int pipe_ = -1;
    bool running_ = false;
    qint64 processId_ = 0;
    QString program_;
    QByteArray errorTail_;  // the last bytes of standard error
    std::function<void()> whenGone_;
};

// For the end of the program, once its event loop has ended: waits for the
// killed children not collected yet (SIGKILL ends them at once) and runs what
// waits for them, such as removing a partial file. Never call it from a slot.
void CollectKilledChildren();
