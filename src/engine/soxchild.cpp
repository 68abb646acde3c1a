#include "engine/soxchild.h"

#include "engine/jobcontrol.h"

#include <QLoggingCategory>
#include <QMetaObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <csignal>
#include <utility>
#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(soxLog, "keltrune.sox", QtWarningMsg)

namespace {

// Enough of standard error for its last few lines; SoX's progress updates
// (separated by CR) would otherwise grow it for as long as SoX runs.
constexpr qsizetype ErrorTailBytes = 4096;
constexpr int LastLines = 5;

QStringList LastLinesOf(const QByteArray& tail)
{
    static const QRegularExpression lineBreaks(QStringLiteral("[\r\n]"));
    QStringList lines;
    for (const QString& line : QString::fromUtf8(tail).split(lineBreaks)) {
        if (!line.trimmed().isEmpty())
            lines.append(line.trimmed());
    }
    return lines.mid(std::max<qsizetype>(0, lines.size() - LastLines));
}

// An argument list as a shell would need it, so that a log line can be read
// (and tried) as a command; it is never given to a shell here.
QString Shown(const QString& program, const QStringList& arguments)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_./:=+,@%-]+$"));
    QStringList words{program};
    for (const QString& argument : arguments)
        words.append(plain.match(argument).hasMatch() ? argument
                                                      : u'\'' + QString(argument).replace(u'\'', QStringLiteral("'\\''")) + u'\'');
    return words.join(u' ');
}

// Killed children not yet reaped. Held here so that they are reachable until
// their end is collected, which at the program's end may be never; each
// deletes itself then. Never destroyed, so that it outlives every child.
QSet<QProcess*>& Reaping()
{
    static auto* processes = new QSet<QProcess*>;
    return *processes;
}

void KillGroup(QProcess& process)
{
    const qint64 pid = process.processId();
    if (pid > 0)
        ::kill(-pid_t(pid), SIGKILL);
    process.kill();
}

// Kills `process` if it runs and lets the event loop collect it; no signal of
// it reaches anyone any more. `whenGone` runs once it is collected.
void Reap(QProcess* process, qint64 processId, const std::function<void()>& whenGone)
{
    process->disconnect();
    if (process->state() == QProcess::NotRunning) {
        ForgetChild(processId);
        process->deleteLater();  // this may run inside one of its own signals
        if (whenGone)
            whenGone();
        return;
    }
    Reaping().insert(process);
    QObject::connect(process, &QProcess::finished, process, [process, processId, whenGone] {
        ForgetChild(processId);
        Reaping().remove(process);
        process->deleteLater();
        if (whenGone)
            whenGone();
    });
    KillGroup(*process);
}

} // namespace

QString EndingReason(const SoxEnding& ending, const QString& errorLine)
{
    switch (ending.how) {
    case SoxEnding::How::FailedToStart:
        return QStringLiteral("SoX could not be started: ") + ending.error;
    case SoxEnding::How::Crashed:
        return QStringLiteral("SoX ended abnormally");
    case SoxEnding::How::Exited:
        break;
    }
    return errorLine.isEmpty() ? QStringLiteral("SoX ended with exit code %1").arg(ending.exitCode) : errorLine;
}

SoxChild::SoxChild(QObject* parent) : QObject(parent) {}

SoxChild::~SoxChild()
{
    closeOutputPipe();
    if (process_)
        Reap(process_, processId_, std::exchange(whenGone_, nullptr));
    else if (whenGone_)
        whenGone_();
}

qint64 SoxChild::processId() const { return running_ ? processId_ : 0; }

void SoxChild::start(const QString& program, const QStringList& arguments, const Options& options)
{
    Q_ASSERT(!process_);
    program_ = program;
    running_ = true;
    process_ = new QProcess;  // no parent: it may outlive this object while it is reaped
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("SOX_OPTS"));
    process_->setProcessEnvironment(environment);
    if (options.input == Input::None)
        process_->setStandardInputFile(QProcess::nullDevice());
    if (options.output != Output::Read)
        process_->setStandardOutputFile(QProcess::nullDevice());

    int writeEnd = -1;
    if (options.output == Output::Pipe) {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) {
            endLater({SoxEnding::How::FailedToStart, 0, QStringLiteral("cannot make a pipe"), {}});
            return;
        }
        pipe_ = ends[0];
        writeEnd = ends[1];
        ::fcntl(pipe_, F_SETFL, ::fcntl(pipe_, F_GETFL) | O_NONBLOCK);
    }

    const pid_t parent = ::getpid();
    const bool lowerPriority = options.lowerPriority;
    // Runs in the child between fork and exec: only async-signal-safe calls.
    process_->setChildProcessModifier([parent, lowerPriority, writeEnd] {
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)  // the parent died before the death signal was armed
            ::_exit(127);
        if (lowerPriority) {
            [[maybe_unused]] const int niceness = ::nice(10);  // an unchanged priority is no reason to fail
        }
        // The mask is inherited: signals this program handles on a thread of its own must reach SoX.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        if (writeEnd >= 0)
            ::dup2(writeEnd, STDOUT_FILENO);
    });

    connect(process_, &QProcess::readyReadStandardOutput, this, &SoxChild::standardOutputReady);
    connect(process_, &QProcess::readyReadStandardError, this, &SoxChild::takeStandardError);
    connect(process_, &QProcess::bytesWritten, this, &SoxChild::bytesWritten);
    connect(process_, &QProcess::finished, this, [this](int exitCode, QProcess::ExitStatus status) {
        takeStandardError();
        if (status == QProcess::NormalExit)
            end({SoxEnding::How::Exited, exitCode, QString(), LastLinesOf(errorTail_)});
        else
            end({SoxEnding::How::Crashed, 0, process_->errorString(), LastLinesOf(errorTail_)});
    });
    // A child that cannot start at all ends through errorOccurred alone, maybe inside start().
    connect(process_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        endLater({SoxEnding::How::FailedToStart, 0, process_->errorString(), {}});
    });
    StartRecordedChild([&] {
        process_->start(program, arguments);
        processId_ = process_->processId();
        return processId_;
    });
    // The process id tells apart the lines of children that run at once.
    qCInfo(soxLog).noquote() << QStringLiteral("[%1] start: %2").arg(processId_).arg(Shown(program, arguments));
    if (writeEnd >= 0)
        ::close(writeEnd);  // SoX holds the only writing end: its exit is the pipe's end
}

void SoxChild::whenGone(std::function<void()> action)
{
    if (running_)
        whenGone_ = std::move(action);
    else
        action();
}

void SoxChild::kill()
{
    if (running_ && process_ && process_->state() != QProcess::NotRunning)
        KillGroup(*process_);
}

QByteArray SoxChild::readAllStandardOutput() { return process_ ? process_->readAllStandardOutput() : QByteArray(); }

void SoxChild::closeOutputPipe()
{
    if (pipe_ >= 0)
        ::close(pipe_);
    pipe_ = -1;
}

qint64 SoxChild::write(const QByteArray& bytes) { return process_ ? process_->write(bytes) : -1; }

qint64 SoxChild::bytesToWrite() const { return process_ ? process_->bytesToWrite() : 0; }

void SoxChild::closeWriteChannel()
{
    if (process_)
        process_->closeWriteChannel();
}

void SoxChild::takeStandardError()
{
    const QByteArray bytes = process_->readAllStandardError();
    if (bytes.isEmpty())
        return;
    errorTail_ += bytes;
    if (errorTail_.size() > ErrorTailBytes)
        errorTail_.remove(0, errorTail_.size() - ErrorTailBytes);
    emit standardErrorRead(bytes);
}

void SoxChild::end(SoxEnding ending)
{
    if (!running_)
        return;
    running_ = false;
    ForgetChild(processId_);
    const QString last = ending.lastErrorLines.isEmpty()
                             ? QString()
                             : QStringLiteral("; its last messages: ") + ending.lastErrorLines.join(QStringLiteral(" | "));
    switch (ending.how) {
    case SoxEnding::How::FailedToStart:
        qCInfo(soxLog).noquote() << QStringLiteral("%1 could not start: %2").arg(program_, ending.error);
        break;
    case SoxEnding::How::Crashed:
        qCInfo(soxLog).noquote() << QStringLiteral("[%1] crashed or was killed (%2)%3").arg(processId_).arg(ending.error, last);
        break;
    case SoxEnding::How::Exited:
        qCInfo(soxLog).noquote() << QStringLiteral("[%1] exited with %2%3").arg(processId_).arg(ending.exitCode).arg(last);
        break;
    }
    if (whenGone_)
        std::exchange(whenGone_, nullptr)();
    emit ended(ending);
}

void SoxChild::endLater(const SoxEnding& ending)
{
    QMetaObject::invokeMethod(this, [this, ending] { end(ending); }, Qt::QueuedConnection);
}

void CollectKilledChildren()
{
    const QSet<QProcess*> killed = Reaping();
    for (QProcess* process : killed)
        process->waitForFinished(1000);  // its finished() runs what waits for it
}
