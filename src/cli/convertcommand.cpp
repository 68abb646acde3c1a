#include "cli/convertcommand.h"

#include "cli/commandline.h"
#include "engine/batchrun.h"
#include "engine/folderscan.h"
#include "engine/paths.h"
#include "engine/soxtool.h"
#include "engine/terminationsignals.h"
#include "engine/workfolder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

void tell(const QString& text)
{
    std::fputs(text.toUtf8().constData(), stderr);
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
    Progress(const BatchRun& run, bool quiet) : run_(run), columns_(terminalColumns()), quiet_(quiet)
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
            lines += QStringLiteral("FAILED: %1: %2\n").arg(input, result.reason);
        else if (!quiet_ && columns_ == 0)
            lines += QStringLiteral("done: %1 -> %2\n").arg(input, output);
        if (result.success && !result.tagsLost.isEmpty())
            lines += QStringLiteral("WARNING: %1: %2\n").arg(input, result.tagsLost);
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
        QString line = QStringLiteral("%1 of %2 done, %3").arg(done_).arg(run_.outcome().total).arg(elapsedText(clock_.elapsed()));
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
    const BatchRun& run_;
    const int columns_;
    const bool quiet_;
    int done_ = 0;
    bool shown_ = false;
    QElapsedTimer clock_;
};

// The files a run converts, from the paths named: a folder scanned as "Add All
// MP3 File(s) In Folder" scans it, anything else taken as a file as given.
struct Inputs {
    QStringList files;
    QStringList undecodable;    // names that are not valid UTF-8, described
    int unreadableFolders = 0;  // told as failures as they are met
};

Inputs collectInputs(const QList<QByteArray>& paths)
{
    Inputs inputs;
    ScanHooks hooks;
    hooks.failed = [&](const ScanFailure& failure) {
        tell(QStringLiteral("FAILED: %1: %2\n").arg(failure.folder, failure.description));
        ++inputs.unreadableFolders;
    };
    const FolderScanResult taken = TakeNamedPaths(paths, QStringLiteral("*.mp3"), hooks);
    inputs.files = taken.entries;
    inputs.undecodable = taken.undecodable;
    return inputs;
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

    // Until the run starts nothing is written, so a termination signal may end the
    // program at once, as it does by default, even in the middle of a long scan.
    Inputs inputs = collectInputs(line.paths);
    const bool beside = !options.outputDir.has_value();
    const QByteArray folderName = options.outputDir.value_or(QByteArray());
    if (!IsValidUtf8(folderName))
        inputs.undecodable.append(DescribeNativeName(folderName));
    if (!inputs.undecodable.isEmpty())
        tell(UndecodableNamesText(inputs.undecodable) + u'\n');
    const QString folder = IsValidUtf8(folderName) ? QString::fromUtf8(folderName) : QString();
    if (const std::optional<QString> refusal =
            BatchRefusal(int(inputs.files.size()), FolderExists(folder), beside, options.speed, options.pitch)) {
        tell(*refusal + u'\n');
        return 2;
    }
    const SoxTool sox = FindSox();
    if (sox.program.isEmpty()) {
        tell(sox.problem + u'\n');
        return 2;
    }

    BatchRun run(sox.program, inputs.files, RunSettings{{options.speed, options.pitch, options.engine}, {!beside, folder}}, options.jobs);
    Progress progress(run, options.quiet);
    int received = 0;
    QObject::connect(&TerminationSignals::install(), &TerminationSignals::received, &run, [&](int signalNumber) {
        received = signalNumber;
        run.stop();
    });
    QTimer clock;  // the status line's time moves on while no file starts or ends
    QObject::connect(&clock, &QTimer::timeout, [&] { progress.draw(); });
    clock.start(1000);
    QObject::connect(&run, &BatchRun::fileStarted, [&] { progress.draw(); });
    QObject::connect(&run, &BatchRun::fileFinished,
                     [&](int, const QString& input, const QString& output, const FileResult& result) {
                         progress.fileFinished(input, output, result);
                     });
    QObject::connect(&run, &BatchRun::finished, &app, &QCoreApplication::quit);
    run.start();
    app.exec();

    progress.clear();
    tell(BatchSummary(run.outcome()) + u'\n');
    RemoveWorkFolder();
    if (received != 0)
        endBySignal(received);
    // Files named but not converted, also those never listed, are failures.
    return run.outcome().failures.isEmpty() && inputs.undecodable.isEmpty() && inputs.unreadableFolders == 0 ? 0 : 1;
}
