#include "cli/convertcommand.h"

#include "cli/commandline.h"
#include "engine/batchrun.h"
#include "engine/folderscan.h"
#include "engine/jobcontrol.h"
#include "engine/nativenames.h"
#include "engine/paths.h"
#include "engine/terminationsignals.h"
#include "engine/workfolder.h"
#include "session/session.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QTimer>
#include <csignal>
#include <memory>
#include <cstdio>
#include <cstdlib>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

void tell(const QString& text)
{
    std::fputs(text.toUtf8().constData(), stderr);
}

// A "done:", "FAILED:" or "WARNING:" record as one line, whatever the names and
// reasons in it hold, so that a script reads one record a line.
QString record(const QString& text)
{
    return OneLineText(text.toUtf8()) + u'\n';
}

// The terminal's width in columns, or 0 when standard error is not a terminal.
int terminalColumns()
{
    if (!::isatty(STDERR_FILENO))
        return 0;
    winsize size{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return 80;
}

// m:ss, or h:mm:ss from an hour on.
QString elapsedText(qint64 milliseconds)
{
    const qint64 seconds = milliseconds / 1000;
    const QString tail = QStringLiteral("%1:%2").arg(seconds / 60 % 60).arg(seconds % 60, 2, 10, QChar(u'0'));
    if (seconds < 3600)
        return tail;
    return QStringLiteral("%1:%2").arg(seconds / 3600).arg(tail.rightJustified(5, u'0'));
}

// What a run tells while it goes. On a terminal one status line updates in place
// (files done of all, the names running, the time so far); elsewhere each
// converted file gets a line of its own. Failures and lost tags are told always.
class Progress {
public:
    Progress(const BatchRun& run, bool quiet)
        : run_(run), columns_(terminalColumns()), quiet_(quiet), stoppedBefore_(StoppedMilliseconds())
    {
        clock_.start();
    }

    void fileFinished(const QString& input, const QString& output, const FileResult& result)
    {
        if (result.stopped)
            return;  // neither a result nor a failure
        ++done_;
        QString lines;
        if (!result.success)
            lines += record(QStringLiteral("FAILED: %1: %2").arg(input, result.reason));
        else if (!quiet_ && columns_ == 0)
            lines += record(QStringLiteral("done: %1 -> %2").arg(input, output));
        if (result.success && !result.tagsLost.isEmpty())
            lines += record(QStringLiteral("WARNING: %1: %2").arg(input, result.tagsLost));
        if (!lines.isEmpty()) {
            clear();
            tell(lines);
        }
        draw();
    }

    void draw()
    {
        if (columns_ == 0 || quiet_)
            return;
        QString line = QStringLiteral("%1 of %2 done, %3").arg(done_).arg(run_.outcome().total).arg(elapsedText(workingMilliseconds()));
        QStringList names;
        for (const QString& input : run_.running())
            names.append(GetFileName(input));
        if (!names.isEmpty())
            line += QStringLiteral(": ") + names.join(QStringLiteral(", "));
        // A line longer than the terminal would wrap, and the next update would not cover it.
        if (line.size() >= columns_)
            line = line.left(columns_ - 2) + QChar(u'…');
        tell(QStringLiteral("\r") + line + QStringLiteral("\x1b[K"));
        shown_ = true;
    }

    void clear()
    {
        if (shown_)
            tell(QStringLiteral("\r\x1b[K"));
        shown_ = false;
    }

private:
    // The time since the start, less the time Ctrl+Z held the program.
    qint64 workingMilliseconds() const { return clock_.elapsed() - (StoppedMilliseconds() - stoppedBefore_); }

    const BatchRun& run_;
    const int columns_;
    const bool quiet_;
    const qint64 stoppedBefore_;
    int done_ = 0;
    bool shown_ = false;
    QElapsedTimer clock_;
};

// The files a run converts, from the paths named: a folder scanned as "Add All
// MP3 File(s) In Folder" scans it, anything else taken as a file as given.
struct Inputs {
    QStringList files;
    QStringList undecodable;    // names that are not valid UTF-8, described
    int unreadableFolders = 0;  // told as failures
};

Inputs collectInputs(const QList<QByteArray>& paths)
{
    const FolderScanResult taken = TakeNamedPaths(paths, QStringLiteral("*.mp3"));
    for (const UnreadableFolder& folder : taken.unreadable)
        tell(record(QStringLiteral("FAILED: %1: cannot read folder: %2").arg(folder.path, folder.reason)));
    return {taken.entries, taken.undecodable, int(taken.unreadable.size())};
}

// Ends the program by `signalNumber` as if it had never been caught, so that the
// shell sees the signal and a script's loop stops too.
[[noreturn]] void endBySignal(int signalNumber)
{
    std::fflush(stderr);
    std::signal(signalNumber, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signalNumber);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    std::raise(signalNumber);
    std::_Exit(128 + signalNumber);  // not reached
}

} // namespace

int RunConvertCommand(char* programName, const CommandLine& line)
{
    // A closed pipe on standard error (keltrune ... 2>&1 | head) must not end the
    // program midway: it goes on, and its files are whole.
    std::signal(SIGPIPE, SIG_IGN);
    int argumentCount = 1;
    char* arguments[] = {programName, nullptr};
    QCoreApplication app(argumentCount, arguments);
    RemoveAbandonedWorkFolders();
    const ConvertOptions& options = line.convert;
    if (options.verbose)
        QLoggingCategory::setFilterRules(QStringLiteral("keltrune.*=true"));

    // Until the run starts nothing is written, so a termination signal may end the
    // program at once, as it does by default, even in the middle of a long scan.
    Inputs inputs = collectInputs(line.paths);
    const bool beside = !options.outputDir.has_value();
    const QByteArray folderName = options.outputDir.value_or(QByteArray());
    if (!QByteArrayView(folderName).isValidUtf8())
        inputs.undecodable.append(DescribeNativeName(folderName));
    if (!inputs.undecodable.isEmpty())
        tell(UndecodableNamesText(inputs.undecodable) + u'\n');
    const QString folder = QByteArrayView(folderName).isValidUtf8() ? QString::fromUtf8(folderName) : QString();
    Session session;
    session.inputs()->append(inputs.files);
    QString refusal;
    if (session.startRun(RunSettings{{options.speed, options.pitch, options.engine}, {!beside, folder}}, beside,
                         options.jobs, &refusal)
        != Session::StartResult::Starting) {
        tell(refusal + u'\n');
        return 2;
    }
    // The run begins once SoX has been found able; the progress display lives as long as the run.
    std::unique_ptr<Progress> progress;
    BatchOutcome outcome;
    int received = 0;
    int refused = 0;
    QObject::connect(&TerminationSignals::install(), &TerminationSignals::received, &session, [&](int signalNumber) {
        received = signalNumber;
        session.stopRun();  // before SoX's answer the run then never begins
    });
    QTimer clock;  // the status line's time moves on while no file starts or ends
    QObject::connect(&clock, &QTimer::timeout, [&] {
        if (progress)
            progress->draw();
    });
    QObject::connect(&session, &Session::runRefused, &app, [&](const QString& message) {
        tell(message + u'\n');
        refused = 2;
        QCoreApplication::quit();
    });
    QObject::connect(&session, &Session::runStarted, &app, [&] {
        const BatchRun* run = session.run();
        progress = std::make_unique<Progress>(*run, options.quiet);
        QObject::connect(run, &BatchRun::fileStarted, [&] { progress->draw(); });
        QObject::connect(run, &BatchRun::fileFinished,
                         [&](int, const QString& input, const QString& output, const FileResult& result) {
                             progress->fileFinished(input, output, result);
                         });
        clock.start(1000);
    });
    QObject::connect(&session, &Session::runFinished, &app, [&](const BatchOutcome& ended) {
        outcome = ended;
        QCoreApplication::quit();
    });
    app.exec();
    if (refused != 0 || !progress) {  // SoX cannot be used, or a signal came before the run began
        RemoveWorkFolder();
        if (refused != 0)
            return refused;
        endBySignal(received);
    }

    progress->clear();
    tell(BatchSummary(outcome) + u'\n');
    RemoveWorkFolder();
    if (received != 0)
        endBySignal(received);
    // Files named but not converted, also those never listed, are failures.
    return outcome.failures.isEmpty() && inputs.undecodable.isEmpty() && inputs.unreadableFolders == 0 ? 0 : 1;
}
