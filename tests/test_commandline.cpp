#include "cli/commandline.h"
#include "engine/paths.h"
#include "window.h"
#include "nativefiles.h"
#include "testenv.h"
#include "toolrun.h"

#include <QtTest>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// What finish gathers from one run; when ended is false the two-minute wait ran out and the test
// killed the process, so status and code then describe that kill.
struct ProgramRun {
    bool ended = false;  // by itself, within the time-out
    QProcess::ExitStatus status = QProcess::NormalExit;
    int exitCode = -1;   // the signal's number after a crash exit
    QString out;
    QString err;
};

// The built program as a script would start it: without any display, with its
// home, settings and work folder under `root` when one is given.
void prepare(QProcess& process, const QString& root, const QProcessEnvironment& extra = {})
{
    // Starts from the test's own environment so PATH and locale carry over; dropping the display
    // variables makes the program start as a headless script would, which
    // helpAndVersionNeedNoDisplay relies on.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    // With an empty root the child keeps the test's home, config, TEMP and working folder, so only
    // runs that write no files leave it out.
    if (!root.isEmpty()) {
        environment.insert("HOME", root + "/home");
        environment.insert("XDG_CONFIG_HOME", root + "/home/.config");
        environment.insert("TEMP", root + "/tmp");
        // The folders exist before the start; TEMP under root lets tests check with
        // filesUnder(root + "/tmp") that the work folder was removed.
        QDir().mkpath(root + "/home/.config");
        QDir().mkpath(root + "/tmp");
        process.setWorkingDirectory(root);
    }
    // Entries in `extra` overwrite the same names set above, so a test can replace PATH or TEMP,
    // e.g. refusals passing TEMP=/proc.
    environment.insert(extra);
    process.setProcessEnvironment(environment);
    process.setProgram(QStringLiteral(KELTRUNE_PROGRAM));
}

ProgramRun finish(QProcess& process)
{
    ProgramRun run;
    // 120000 ms is two minutes; on time-out the process is killed and waited for again so that
    // exitStatus and exitCode describe an ended process.
    run.ended = process.waitForFinished(120000);
    if (!run.ended) {
        process.kill();
        process.waitForFinished();
    }
    // After a crash exit QProcess gives the signal number as exitCode, which the termination tests
    // compare with the signal they sent.
    run.status = process.exitStatus();
    run.exitCode = process.exitCode();
    // Both streams are read only after the end and decoded as UTF-8; a name that is not UTF-8 has
    // to be printed escaped to survive this.
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// One blocking run. Arguments go to the program as separate entries with no shell in between, so
// quotes, $() or backticks in a name reach it literally.
ProgramRun runProgram(const QStringList& arguments, const QString& root = QString(), const QProcessEnvironment& extra = {})
{
    QProcess process;
    prepare(process, root, extra);
    process.setArguments(arguments);
    process.start();
    return finish(process);
}

// Every file under `folder`, relative to it, hidden ones included.
QStringList filesUnder(const QString& folder)
{
    QStringList found;
    // Hidden and System include dot files such as the ".keltrune-*" partials; only files are
    // listed, not folders, so an empty folder leaves no entry. Sorting makes comparisons
    // independent of directory order.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        found.append(QDir(folder).relativeFilePath(it.next()));
    found.sort();
    return found;
}

// Processes whose command line mentions `text`: SoX children left behind.
QStringList processesMentioning(const QString& text)
{
    QStringList found;
    // Non-numeric entries of /proc such as "self" give 0 from toInt() and are skipped by the pid >
    // 0 test; a process that ends between listing and open simply fails to open.
    for (const QString& pid : QDir("/proc").entryList(QDir::Dirs)) {
        QFile cmdline("/proc/" + pid + "/cmdline");
        if (pid.toInt() > 0 && cmdline.open(QIODevice::ReadOnly)) {
            const QByteArray line = cmdline.readAll();
            // cmdline holds the arguments separated by NUL bytes, so matching the root or output
            // folder finds any process given a file in it; the NULs become spaces for a readable
            // failure report.
            if (line.contains(text.toUtf8()))
                found.append(pid + ": " + QString::fromUtf8(line).replace(QChar(0), u' '));
        }
    }
    return found;
}

// Of `found` (from processesMentioning), those the kernel has no SIGKILL pending
// for: still free to run. A process that is already ending counts as killed.
QStringList notKilled(const QStringList& found)
{
    QStringList running;
    for (const QString& process : found) {
        // The pid is the part of each "pid: cmdline" entry before the first colon.
        QFile status("/proc/" + process.section(u':', 0, 0) + "/status");
        if (!status.open(QIODevice::ReadOnly))
            continue;  // gone meanwhile
        bool killed = false;
        for (const QByteArray& line : status.readAll().split('\n')) {
            // SigPnd (thread) and ShdPnd (whole process) are hex masks of pending signals after a
            // seven-character label, which mid(7) skips; bit SIGKILL - 1 is bit 8 on Linux, mask
            // 0x100, set once a kill is sent but not yet taken. A zombie (Z) or dead (X) state
            // also counts as killed.
            const bool pending = line.startsWith("SigPnd:") || line.startsWith("ShdPnd:");
            killed = killed || (pending && (line.mid(7).trimmed().toULongLong(nullptr, 16) & (1ULL << (SIGKILL - 1))))
                     || line.startsWith("State:\tZ") || line.startsWith("State:\tX");
        }
        if (!killed)
            running.append(process);
    }
    return running;
}

// The state letter of a process (R, S, T for stopped, Z) and its parent, from /proc.
QPair<QByteArray, qint64> stateAndParent(qint64 pid)
{
    // The line reads "pid (comm) state ppid ...", and comm may hold spaces or parentheses, so
    // fields are cut after the last ')' and +2 skips ") "; field 0 is then the state letter and
    // field 1 the parent. A vanished process gives an empty pair: empty state, parent 0.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return {};
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return {fields.value(0), fields.value(1).toLongLong()};
}

// Scans all of /proc for processes whose parent is `parent`; only direct children count, and a
// process gone meanwhile reports parent 0 and is not counted.
QList<qint64> childrenOf(qint64 parent)
{
    QList<qint64> children;
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
        const qint64 pid = entry.toLongLong();
        if (pid > 0 && stateAndParent(pid).second == parent)
            children.append(pid);
    }
    return children;
}

double lengthOf(const QString& mp3)
{
    const ToolRun run = Sox({"--i", "-D", mp3});
    return run.ok ? run.output.trimmed().toDouble() : -1;
}

// The lines of a run's "done: INPUT -> RESULT" reports, as pairs.
QList<QPair<QString, QString>> doneLines(const QString& err)
{
    // For "done: in/a.mp3 -> in/a_recorded.mp3", mid(6, arrow - 6) gives "in/a.mp3" and mid(arrow
    // + 4) gives "in/a_recorded.mp3". Other lines, such as FAILED or WARNING, are ignored.
    QList<QPair<QString, QString>> done;
    for (const QString& line : err.split(u'\n')) {
        if (line.startsWith("done: ")) {
            const qsizetype arrow = line.indexOf(" -> ");
            done.append({line.mid(6, arrow - 6), line.mid(arrow + 4)});
        }
    }
    return done;
}

} // namespace

// The slots run in declaration order, after initTestCase; each test makes its own TestEnvironment
// root and shares only the files under shared_.
class TestCommandLine : public QObject {
    Q_OBJECT
private slots:
    void helpAndVersionNeedNoDisplay();
    void usageErrors_data();
    void usageErrors();
    void windowListsTheNamedPaths();

    // Runs before any other slot whatever its place here, so shortSong_, minuteSong_ and
    // endlessSox_ are set before every test.
    void initTestCase();
    void hostileNamesConvertAsTheWindowScans();
    void refusals_data();
    void refusals();
    void failuresAndLostTagsAreToldAlways();
    void namesThatAreNotUtf8AreNamed();
    void progressOnATerminal();
    void terminationStopsCleanlyAndEndsBySignal_data();
    void terminationStopsCleanlyAndEndsBySignal();
    void aHangupIgnoredByNohupStaysIgnored();
    void aSecondRunOverOneFolder();
    void deepAndUnreadableFolders();
    void recordsAreOneLineEach();
    void ctrlZStopsTheChildrenToo();
    void verboseLogsEachSoxRun();

private:
    // PATH with the stand-in SoX first.
    QProcessEnvironment endlessSoxFirst() const;

    QTemporaryDir shared_;
    QString shortSong_;  // 2 s
    QString endlessSox_; // a folder whose sox works on "endless-*" inputs until it is killed
    QString minuteSong_; // long enough to be caught converting, short enough to finish soon
};

void TestCommandLine::helpAndVersionNeedNoDisplay()
{
    // Because prepare removes the display variables, a zero exit with exactly the help text shows
    // that help is printed without any window.
    for (const char* option : {"--help", "-h"}) {
        const ProgramRun run = runProgram({QString::fromLatin1(option)});
        QVERIFY(run.ended);
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.err, QString());
        QCOMPARE(run.out, HelpText());
    }
    // Every option the help names is one the program takes.
    const QString help = HelpText();
    QVERIFY(help.startsWith("Usage: keltrune [FILE|FOLDER]...\n       keltrune --convert [OPTIONS] FILE|FOLDER...\n"));
    // Matches help lines such as "  -s, --speed N  " or "      --quiet  ": group 1 is the short
    // letter if any, group 2 the long name, group 3 the kind of value; the two spaces after the
    // option end the match, and MultilineOption lets ^ match at each line.
    static const QRegularExpression optionLine(QStringLiteral("^  (?:-(\\w), )?\\s*--([\\w-]+)( N| DIR| NAME)?  "),
                                               QRegularExpression::MultilineOption);
    int named = 0;
    for (const QRegularExpressionMatch& m : optionLine.globalMatch(help)) {
        ++named;
        // One valid value per kind: a folder that exists, a known engine name, and 2, which lies
        // within the speed, pitch and jobs ranges that usageErrors checks.
        const QByteArray value = m.captured(3) == " DIR" ? "/tmp" : m.captured(3) == " NAME" ? "finer" : "2";
        QList<QByteArray> spellings = {"--" + m.captured(2).toLatin1()};
        if (!m.captured(1).isEmpty())
            spellings.append("-" + m.captured(1).toLatin1());
        for (const QByteArray& spelled : spellings) {
            // Each spelling, with a value when the help names one, must parse after --convert
            // without a usage error; a failure names that spelling.
            QList<QByteArray> arguments = {"--convert", spelled};
            if (m.captured(3).size())
                arguments.append(value);
            QVERIFY2(ParseCommandLine(arguments, 1).usageError.isEmpty(), spelled.constData());
        }
    }
    // Ten option lines in the help; adding or removing one there means changing this count.
    QCOMPARE(named, 10);

    const ProgramRun version = runProgram({"--version"});
    QCOMPARE(version.exitCode, 0);
    QCOMPARE(version.err, QString());
    QVERIFY(QRegularExpression(QStringLiteral("^keltrune \\d+\\.\\d+\\.\\d+\\n$")).match(version.out).hasMatch());

    // The window itself does need one, and says how to do without.
    const ProgramRun window = runProgram({"song.mp3"});
    // Without a display the window cannot start: exit 1, nothing on stdout, and stderr points to
    // the --convert form.
    QCOMPARE(window.exitCode, 1);
    QCOMPARE(window.out, QString());
    QVERIFY2(window.err.contains("keltrune --convert"), qPrintable(window.err));
}

void TestCommandLine::usageErrors_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("error");
    // Every row must be refused while parsing, before any named file is looked at.
    QTest::newRow("unknown short") << QStringList{"-x", "a.mp3"} << "unknown option '-x'";
    QTest::newRow("unknown in a cluster") << QStringList{"--convert", "-qz"} << "unknown option '-z'";
    QTest::newRow("unknown long") << QStringList{"--convert", "--colour", "a.mp3"} << "unknown option '--colour'";
    QTest::newRow("speed above") << QStringList{"--convert", "-s", "11", "a.mp3"} << "-s: 11 is out of range (-10..10)";
    // A value joined to a short option is still read as the signed number -11.
    QTest::newRow("speed below, joined") << QStringList{"--convert", "-s-11", "a.mp3"} << "-s: -11 is out of range (-10..10)";
    QTest::newRow("pitch below") << QStringList{"--convert", "--pitch=-121", "a.mp3"}
                                 << "--pitch: -121 is out of range (-120..120)";
    // A number too big for any integer is told as out of range, not as malformed.
    QTest::newRow("pitch huge") << QStringList{"--convert", "--pitch", "99999999999999999999", "a.mp3"}
                                << "--pitch: 99999999999999999999 is out of range (-120..120)";
    QTest::newRow("no jobs") << QStringList{"--convert", "-j", "0", "a.mp3"} << "-j: 0 is out of range (1..64)";
    QTest::newRow("too many jobs") << QStringList{"--convert", "--jobs=65", "a.mp3"} << "--jobs: 65 is out of range (1..64)";
    QTest::newRow("a fraction") << QStringList{"--convert", "-s", "1.5", "a.mp3"} << "-s: '1.5' is not a whole number";
    QTest::newRow("a word") << QStringList{"--convert", "-p", "up", "a.mp3"} << "-p: 'up' is not a whole number";
    QTest::newRow("blanks") << QStringList{"--convert", "-p", " 3", "a.mp3"} << "-p: ' 3' is not a whole number";
    QTest::newRow("empty") << QStringList{"--convert", "--speed=", "a.mp3"} << "--speed: '' is not a whole number";
    QTest::newRow("unknown engine") << QStringList{"--convert", "-e", "slow", "a.mp3"} << "-e: 'slow' is not fast, finer or voice";
    QTest::newRow("engine in capitals") << QStringList{"--convert", "--engine=Finer", "a.mp3"}
                                        << "--engine: 'Finer' is not fast, finer or voice";
    QTest::newRow("engine without --convert") << QStringList{"-e", "finer", "a.mp3"}
                                              << "option '-e' is used only with --convert";
    // The missing value is told even though -o is the last argument and a file came before
    // --convert.
    QTest::newRow("value missing") << QStringList{"a.mp3", "--convert", "-o"} << "option '-o' needs a value";
    QTest::newRow("value to a switch") << QStringList{"--convert", "--quiet=yes", "a.mp3"}
                                       << "option '--quiet' takes no value";
    QTest::newRow("without --convert") << QStringList{"-s", "3", "a.mp3"} << "option '-s' is used only with --convert";
    QTest::newRow("value to --verbose") << QStringList{"--convert", "--verbose=2", "a.mp3"}
                                        << "option '--verbose' takes no value";
    QTest::newRow("--verbose without --convert") << QStringList{"--verbose", "a.mp3"}
                                                 << "option '--verbose' is used only with --convert";
}

// A usage error ends normally with code 2, prints nothing on stdout, and prints the message after
// the program's name, then a hint to --help.
void TestCommandLine::usageErrors()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, error);
    const ProgramRun run = runProgram(arguments);
    QVERIFY(run.ended);
    QCOMPARE(run.status, QProcess::NormalExit);
    QCOMPARE(run.exitCode, 2);
    QCOMPARE(run.out, QString());
    QCOMPARE(run.err, "keltrune: " + error + "\nTry 'keltrune --help' for more information.\n");
}

void TestCommandLine::windowListsTheNamedPaths()
{
    // Builds the window in this process and hands it start paths as its command line would,
    // checking which entries reach the list.
    TestEnvironment env;
    for (const char* path : {"with space.mp3", "hash#1.mp3", "per%20cent.mp3", "-dash.mp3", "grüße.mp3",
                             "d1/song.mp3", "d1/notes", "d1/sub/deep.wav", "d1/~lock.mp3"})
        env.makeFile(path);
    // The expected entries are built from the resolved root, so the list must hold absolute paths
    // with any links in the temporary path resolved.
    const QString root = QDir(env.root()).canonicalPath();
    NativeNames native(root);
    // A byte 0xFF makes the name invalid UTF-8, so it cannot be listed.
    QVERIFY(native.make("bad\xff.mp3"));
    const QString previous = QDir::currentPath();
    // Relative start paths belong to the current folder when AddStartPaths is called; it is
    // restored before the scan ends, so the paths must already be absolute by then.
    QVERIFY(QDir::setCurrent(root));
    Form1 form;
    // Relative names are the current folder's; a folder brings its whole tree, as a drop does.
    QSignalSpy scanned(form.FileList, &FileListPanel::scanFinished);
    // One relative name, one with "./", an absolute one with a literal "%20" kept as written, a
    // leading dash, ".." segments, an invalid name, a folder, and a missing file.
    form.AddStartPaths({"with space.mp3", "./hash#1.mp3", (root + "/per%20cent.mp3").toUtf8(), "-dash.mp3",
                        "d1/sub/../../grüße.mp3", "bad\xff.mp3", "d1", "missing.mp3"});
    QDir::setCurrent(previous);
    // The list keeps the given order, with d1 expanded in place in sorted order and its ~lock file
    // left out; the missing file stays listed and the invalid name is dropped.
    QTRY_VERIFY(!scanned.isEmpty());
    QCOMPARE(Listed(form), QStringList({root + "/with space.mp3", root + "/hash#1.mp3", root + "/per%20cent.mp3",
                                  root + "/-dash.mp3", root + "/grüße.mp3", root + "/d1/notes", root + "/d1/song.mp3",
                                  root + "/d1/sub/deep.wav", root + "/missing.mp3"}));
    // The invalid name is told once in a message box, its byte written as \xFF.
    QCOMPARE(env.dialogs().messageTexts(),
             QStringList{"These names are not valid UTF-8 and cannot be handled:\n" + root + "/bad\\xFF.mp3"});
}

void TestCommandLine::initTestCase()
{
    QVERIFY(shared_.isValid());
    shortSong_ = shared_.filePath("short.mp3");
    MakeMp3(shortSong_, 2);
    // Where a test needs SoX only at work when a signal comes, a stand-in works
    // until it is killed; the shell keeps the arguments in its own command line.
    endlessSox_ = shared_.filePath("endless");
    QDir().mkpath(endlessSox_);
    QFile sox(endlessSox_ + "/sox");
    QVERIFY(sox.open(QIODevice::WriteOnly));
    // The script scans every argument; if one contains "endless-" it sleeps in a loop forever,
    // otherwise it execs the real sox, found on the test's PATH now, with all arguments.
    // Owner-only permissions with execute make it runnable.
    sox.write("#!/bin/sh\n"
              "for a; do case \"$a\" in *endless-*) while :; do sleep 1; done;; esac; done\n"
              "exec " + QFile::encodeName(QStandardPaths::findExecutable("sox")) + " \"$@\"\n");
    sox.close();
    sox.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    minuteSong_ = shared_.filePath("minute.mp3");
    MakeMp3(minuteSong_, 60, 64);  // a second or two of SoX's work: caught running, yet soon done
}

// Names with quotes, $(), backticks, ";", "|" and "&" would run commands if any step passed them
// through a shell; a "pwned" file appearing would show that.
void TestCommandLine::hostileNamesConvertAsTheWindowScans()
{
    TestEnvironment env;
    const QString in = env.root() + "/in put";
    const QStringList names = {"it's \"quoted\".mp3", "$(touch pwned);x.mp3", "`touch pwned`.mp3", "-lead.mp3",
                               "grüße ♪.mp3", "UPPER.MP3", "sub dir/semi;colon|pipe.mp3", "sub dir/deeper/a&b.mp3",
                               "sub dir/.hidden.mp3", "sub dir/~lock.mp3", "sub dir/notes.txt", ".dot dir/x.mp3"};
    for (const QString& name : names) {
        QDir().mkpath(QFileInfo(in + "/" + name).path());
        QVERIFY(QFile::copy(shortSong_, in + "/" + name));
    }
    // The leading-dash file comes after "--" in the arguments, so it is read as a name, not an
    // option.
    QVERIFY(QFile::copy(shortSong_, env.root() + "/-given file.mp3"));
    QDir().mkpath(env.root() + "/out");
    // The home listing before the run is compared after it, so the run must neither create nor
    // change settings.
    const QStringList settingsBefore = filesUnder(env.root() + "/home");

    // One job at a time, so that the reports come in list order.
    const ProgramRun run = runProgram({"--convert", "-s", "2", "-j1", "-o", "out", "--", in, "-given file.mp3"}, env.root());
    QVERIFY(run.ended);
    QCOMPARE(run.status, QProcess::NormalExit);
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    QCOMPARE(run.out, QString());
    QVERIFY2(run.err.endsWith("\nDone.\n"), qPrintable(run.err));

    // The folder's files are the ones "Add All" lists, in its order; the file comes as given.
    Form1 form;
    // folderAnswers queues the folder the test dialog returns, so the Add All button scans `in` as
    // if a user had picked it.
    env.dialogs().folderAnswers.push_back(in);
    QSignalSpy scanned(form.FileList, &FileListPanel::scanFinished);
    form.FileList->PushButton2_Click();
    QTRY_VERIFY(!scanned.isEmpty());
    QStringList expected = Listed(form);
    // Eight of the twelve names are listed; the converter must pick the same eight in the same
    // order.
    QCOMPARE(expected.size(), 8);
    expected.append("-given file.mp3");
    QStringList converted;
    QStringList results;
    // Results are flat in out, named by file name alone: an input ".../in put/UPPER.MP3" must give
    // "out/UPPER_recorded.mp3", relative because -o was given relative to the working folder.
    for (const auto& [input, result] : doneLines(run.err)) {
        converted.append(input);
        results.append(result);
        QCOMPARE(result, "out/" + RemoveExtension(GetFileName(input)) + "_recorded.mp3");
        QVERIFY2(QFileInfo(env.root() + "/" + result).isFile(), qPrintable(result));
    }
    QCOMPARE(converted, expected);
    // As many files in out as inputs: no two results share a name and nothing extra is left.
    QCOMPARE(filesUnder(env.root() + "/out").size(), expected.size());
    // The 2-second song at speed 2 must last about one second, within 0.1 s.
    QVERIFY(qAbs(lengthOf(env.root() + "/" + results.first()) - 1.0) < 0.1);  // twice as fast
    // The commands in the names would have made "pwned" in the working folder or the input folder.
    QVERIFY(!QFileInfo::exists(env.root() + "/pwned") && !QFileInfo::exists(in + "/pwned"));
    QCOMPARE(filesUnder(env.root() + "/home"), settingsBefore);  // no settings read into being or written
    QCOMPARE(filesUnder(env.root() + "/tmp"), QStringList());      // the work folder went
}

// Each row must end with exit 2 before any conversion; `told` is only a prefix of stderr, since
// the SoX and work-folder rows go on with more text.
void TestCommandLine::refusals_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("path");  // PATH for the run; empty: as it is
    QTest::addColumn<QString>("temp");  // TEMP for the run; empty: under the test's root
    QTest::addColumn<QString>("told");
    const QString noFiles = "No files added.\n";
    QTest::newRow("nothing named") << QStringList{"--convert", "-s", "2"} << "" << "" << noFiles;
    QTest::newRow("an empty folder") << QStringList{"--convert", "-s", "2", "empty"} << "" << "" << noFiles;
    QTest::newRow("a folder without MP3s") << QStringList{"--convert", "-p", "5", "--", "-notes"} << "" << "" << noFiles;
    QTest::newRow("no output folder") << QStringList{"--convert", "-s", "2", "-o", "missing", "song.mp3"} << "" << ""
                                      << "Folder does not exist. Please select another folder.\n";
    // An output path that names a file is refused like a missing folder.
    QTest::newRow("output folder is a file") << QStringList{"--convert", "-s", "2", "-o", "song.mp3", "song.mp3"} << "" << ""
                                             << "Folder does not exist. Please select another folder.\n";
    QTest::newRow("no changes") << QStringList{"--convert", "song.mp3"} << "" << "" << "No changes applied.\n";
    // -s0 and pitch 0 are no change at all, even with a valid output folder.
    QTest::newRow("zeros") << QStringList{"--convert", "-s0", "--pitch=0", "-o", "empty", "song.mp3"} << "" << ""
                           << "No changes applied.\n";
    // PATH holding only a folder that does not exist hides SoX.
    QTest::newRow("no SoX") << QStringList{"--convert", "-s", "2", "song.mp3"} << "/nonexistent" << ""
                            << "SoX, which converts the files, is not installed.";
    // /proc cannot hold a new folder, so making the work folder fails there.
    QTest::newRow("no work folder") << QStringList{"--convert", "-s", "2", "song.mp3"} << "" << "/proc"
                                    << "Cannot make a work folder in /proc: ";
}

// Lays out an empty folder, a "-notes" folder holding only a text file, and song.mp3; PATH or TEMP
// are overridden only for rows that give them.
void TestCommandLine::refusals()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, path);
    QFETCH(QString, temp);
    QFETCH(QString, told);
    TestEnvironment env;
    QDir(env.root()).mkdir("empty");
    env.makeFile("-notes/readme.txt");
    QVERIFY(QFile::copy(shortSong_, env.root() + "/song.mp3"));
    QProcessEnvironment extra;
    if (!path.isEmpty())
        extra.insert("PATH", path);
    if (!temp.isEmpty())
        extra.insert("TEMP", temp);
    // The listing of all of root, home and tmp included, must be the same afterwards: a refusal
    // writes nothing.
    const QStringList before = filesUnder(env.root());

    const ProgramRun run = runProgram(arguments, env.root(), extra);
    QVERIFY(run.ended);
    QCOMPARE(run.status, QProcess::NormalExit);
    QCOMPARE(run.exitCode, 2);
    QCOMPARE(run.out, QString());
    QVERIFY2(run.err.startsWith(told), qPrintable(run.err));
    QCOMPARE(filesUnder(env.root()), before);
}

void TestCommandLine::failuresAndLostTagsAreToldAlways()
{
    TestEnvironment env;
    const QString broken = env.makeFile("broken.mp3", "not an MP3 at all\n");
    QVERIFY(QFile::copy(shortSong_, env.root() + "/good.mp3"));
    // An ID3v2.4 tag whose only frame claims more bytes than the tag holds: the audio converts, the tags cannot go along.
    QFile song(shortSong_);
    QVERIFY(song.open(QIODevice::ReadOnly));
    env.makeFile("damaged.mp3", QByteArray("ID3\x04\x00\x00\x00\x00\x00\x14", 10)
                                    + QByteArray("TIT2\x00\x00\x7f\x7f\x00\x00", 10) + QByteArray(10, 'x') + song.readAll());
    // Failures and tag warnings must show with and without -q; only the done lines go away with
    // -q.
    for (const bool quiet : {false, true}) {
        QStringList arguments = {"--convert", "-p", "-30", "broken.mp3", "good.mp3", "damaged.mp3"};
        if (quiet)
            arguments.append("-q");
        const ProgramRun run = runProgram(arguments, env.root());
        QVERIFY(run.ended);
        QCOMPARE(run.status, QProcess::NormalExit);
        // Code 1 when some files failed while others converted.
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.out, QString());
        const QStringList lines = run.err.split(u'\n');
        QCOMPARE(lines.filter(QRegularExpression("^FAILED: broken\\.mp3: .+")).size(), 1);
        QCOMPARE(lines.filter("WARNING: damaged.mp3: tags not kept: its ID3v2 tag is damaged").size(), 1);
        QCOMPARE(doneLines(run.err).size(), quiet ? 0 : 2);
        // The closing summary counts the failures and names each failed file after it.
        QVERIFY2(run.err.contains("\n1 of 3 files could not be converted:\nbroken.mp3: "), qPrintable(run.err));
        QVERIFY(QFileInfo(env.root() + "/good_recorded.mp3").isFile());
        QVERIFY(QFileInfo(env.root() + "/damaged_recorded.mp3").isFile());
        QVERIFY(!QFileInfo::exists(env.root() + "/broken_recorded.mp3"));
    }
    // The broken input is neither emptied nor removed by either run.
    QVERIFY(QFileInfo(broken).size() > 0);
}

void TestCommandLine::namesThatAreNotUtf8AreNamed()
{
    TestEnvironment env;
    QDir(env.root()).mkdir("in");
    QVERIFY(QFile::copy(shortSong_, env.root() + "/in/good.mp3"));
    NativeNames native(env.root());
    QVERIFY(native.make("in/bad\xff.mp3"));
    // Qt cannot pass such bytes as arguments; bash writes them from its own quoting.
    auto runWith = [&](const QString& arguments) {
        QProcess process;
        prepare(process, env.root());
        process.setProgram("bash");
        process.setArguments({"-c", "exec \"$0\" --convert -s 2 " + arguments, QStringLiteral(KELTRUNE_PROGRAM)});
        process.start();
        return finish(process);
    };
    const QString heading = "These names are not valid UTF-8 and cannot be handled:\n";

    // A folder holding an invalid name plus an invalid argument: both are named under one heading,
    // in that order, the good file still converts, and the run ends with 1.
    const ProgramRun mixed = runWith("in $'x\\xfe.mp3'");
    QCOMPARE(mixed.exitCode, 1);  // named, and not converted
    QVERIFY2(mixed.err.startsWith(heading + "in/bad\\xFF.mp3\nx\\xFE.mp3\ndone: in/good.mp3 -> in/good_recorded.mp3\n"),
             qPrintable(mixed.err));
    QVERIFY(QFileInfo(env.root() + "/in/good_recorded.mp3").isFile());

    // With only an invalid name nothing is left to convert, so it is a refusal with code 2.
    const ProgramRun alone = runWith("$'x\\xfe.mp3'");
    QCOMPARE(alone.exitCode, 2);
    QCOMPARE(alone.err, heading + "x\\xFE.mp3\nNo files added.\n");

    // An invalid output folder name is named, then refused as a missing folder before any
    // conversion.
    const ProgramRun folder = runWith("-o $'out\\xfe' in/good.mp3");
    QCOMPARE(folder.exitCode, 2);
    QCOMPARE(folder.err, heading + "out\\xFE\nFolder does not exist. Please select another folder.\n");
}

// A pseudo-terminal becomes the program's stderr, so it sees a terminal 60 columns wide and
// redraws one status line instead of printing done lines.
void TestCommandLine::progressOnATerminal()
{
    TestEnvironment env;
    for (const char* name : {"one.mp3", "two.mp3", "three.mp3"})
        QVERIFY(QFile::copy(shortSong_, env.root() + "/" + name));
    // O_NOCTTY keeps the test from taking this terminal as its own; grantpt and unlockpt must
    // succeed before the side named by ptsname can be opened.
    const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
    QVERIFY(terminal >= 0 && ::grantpt(terminal) == 0 && ::unlockpt(terminal) == 0);
    const QByteArray side = ::ptsname(terminal);
    winsize size{};
    size.ws_col = 60;
    size.ws_row = 20;
    // The size set on this side is what the program reads from its side.
    QVERIFY(::ioctl(terminal, TIOCSWINSZ, &size) == 0);
    ::fcntl(terminal, F_SETFL, O_NONBLOCK);

    QProcess process;
    prepare(process, env.root());
    process.setArguments({"--convert", "-s", "-2", "-j2", "one.mp3", "two.mp3", "three.mp3"});
    // Runs in the child after fork and before exec: only stderr goes to the terminal, while stdout
    // stays with QProcess.
    process.setChildProcessModifier([side] {
        const int fd = ::open(side.constData(), O_RDWR | O_NOCTTY);
        ::dup2(fd, STDERR_FILENO);
        ::close(fd);
    });
    QByteArray shown;
    // The read side is non-blocking, so drain takes what is waiting and returns; reading during
    // the run keeps the terminal's buffer from filling.
    auto drain = [&] {
        char buffer[4096];
        for (ssize_t n; (n = ::read(terminal, buffer, sizeof buffer)) > 0;)
            shown.append(buffer, n);
    };
    process.start();
    while (!process.waitForFinished(50))
        drain();
    drain();
    ::close(terminal);
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);

    // The terminal turns "\n" into "\r\n"; what remains after a "\r" overwrites the line.
    const QString text = QString::fromUtf8(shown).replace("\r\n", "\n");
    QVERIFY2(!text.contains("done: "), qPrintable(text));
    QVERIFY2(text.endsWith("\x1b[KDone.\n"), qPrintable(text));  // the status line cleared for the summary
    // Everything before the last "\r", split at "\r", gives one piece per redraw; chopped(3)
    // removes the closing ESC [ K, and under 60 characters means a redraw never reaches the last
    // column.
    const QStringList updates = text.left(text.lastIndexOf("\r")).split(u'\r', Qt::SkipEmptyParts);
    QVERIFY2(updates.size() >= 3, qPrintable(text));
    for (const QString& update : updates) {
        QVERIFY2(!update.contains(u'\n'), qPrintable(update));
        QVERIFY2(update.chopped(3).size() < 60, qPrintable(update));  // without "\x1b[K"; it never wraps
    }
    // The first redraw names none done, seconds elapsed, and both files running under -j2.
    QVERIFY2(text.contains(QRegularExpression(R"(0 of 3 done, 0:0\d: one\.mp3, two\.mp3)")), qPrintable(text));
    // Which file ends first is up to SoX; the last to run is named alone.
    QVERIFY2(text.contains(QRegularExpression(R"(2 of 3 done, 0:0\d: (one|two|three)\.mp3\x1b)")), qPrintable(text));
}

// Each signal runs as its own row with a fresh root and program.
void TestCommandLine::terminationStopsCleanlyAndEndsBySignal_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGINT") << SIGINT;
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGHUP") << SIGHUP;
}

void TestCommandLine::terminationStopsCleanlyAndEndsBySignal()
{
    QFETCH(int, signalNumber);
    TestEnvironment env;
    const QString out = env.root() + "/out";
    QDir().mkpath(out);
    QVERIFY(QFile::copy(shortSong_, env.root() + "/a.mp3"));
    for (const char* name : {"endless-b.mp3", "endless-c.mp3", "endless-d.mp3"})
        QVERIFY(QFile::copy(shortSong_, env.root() + "/" + name));
    QProcess process;
    prepare(process, env.root(), endlessSoxFirst());
    process.setArguments({"--convert", "-p", "40", "-j2", "-o", out, "a.mp3", "endless-b.mp3", "endless-c.mp3", "endless-d.mp3"});
    process.start();
    QVERIFY(process.waitForStarted());

    // Stopped while long files are being written under their temporary names.
    QDeadlineTimer deadline(60000);
    // The hidden ".keltrune-*" files are results still being written in out; the loop checks every
    // 20 ms for up to 60 s.
    auto partials = [&] { return QDir(out).entryList({".keltrune-*"}, QDir::Files | QDir::Hidden); };
    while (!deadline.hasExpired() && (partials().size() < 2 || !QFileInfo::exists(out + "/a_recorded.mp3")))
        QTest::qWait(20);
    QVERIFY2(partials().size() == 2, "two long conversions never ran at once");
    // The signal goes to the program's pid alone, not to its children.
    QCOMPARE(::kill(pid_t(process.processId()), signalNumber), 0);

    const ProgramRun run = finish(process);
    QVERIFY(run.ended);
    // After printing "Stopped.", the program ends as if killed by that very signal: a crash exit
    // whose code is the signal number.
    QCOMPARE(run.status, QProcess::CrashExit);
    QCOMPARE(run.exitCode, signalNumber);
    QVERIFY2(run.err.contains("Stopped."), qPrintable(run.err));
    QCOMPARE(filesUnder(out), QStringList{"a_recorded.mp3"});  // the finished result stays, no partial
    // Every SoX child was killed before the program ended. The stand-in's shell
    // may have been forking its next sleep: that copy of it, still showing the
    // shell's arguments, dies with the child's process group, but it is not the
    // program's to wait for and may outlive the program by a moment.
    QCOMPARE(notKilled(processesMentioning(out)), QStringList());
    // QTRY waits for the shell copies forked just before the kill to vanish as well.
    QTRY_COMPARE(processesMentioning(out), QStringList());
    // The work folder under TEMP is removed even on a stop.
    QCOMPARE(filesUnder(env.root() + "/tmp"), QStringList());
}

void TestCommandLine::aHangupIgnoredByNohupStaysIgnored()
{
    TestEnvironment env;
    QVERIFY(QFile::copy(shortSong_, env.root() + "/endless-a.mp3"));
    QProcess process;
    prepare(process, env.root(), endlessSoxFirst());
    process.setArguments({"--convert", "-p", "40", "endless-a.mp3"});
    // Runs in the child before exec; an ignored signal stays ignored across exec, as with nohup.
    process.setChildProcessModifier([] { std::signal(SIGHUP, SIG_IGN); });  // as nohup starts it
    process.start();
    QDeadlineTimer deadline(60000);
    // The partial beside the input shows that the conversion has started before the hangup is
    // sent.
    while (!deadline.hasExpired() && QDir(env.root()).entryList({".keltrune-*"}, QDir::Files | QDir::Hidden).isEmpty())
        QTest::qWait(20);
    QCOMPARE(::kill(pid_t(process.processId()), SIGHUP), 0);
    // Still running 300 ms after the hangup; SIGTERM then ends it by signal.
    QVERIFY(!process.waitForFinished(300));  // the run goes on
    QCOMPARE(::kill(pid_t(process.processId()), SIGTERM), 0);
    const ProgramRun run = finish(process);
    QCOMPARE(run.status, QProcess::CrashExit);
    QCOMPARE(run.exitCode, SIGTERM);
}

// Two runs over one folder: results go beside their inputs, and the second must neither take the
// first's results as inputs nor keep them.
void TestCommandLine::aSecondRunOverOneFolder()
{
    TestEnvironment env;
    const QStringList inputs = {"in/B.MP3", "in/a.mp3", "in/sub/c.mp3"};
    for (const QString& input : inputs) {
        QDir().mkpath(QFileInfo(env.root() + "/" + input).path());
        QVERIFY(QFile::copy(shortSong_, env.root() + "/" + input));
    }
    // filesUnder sorts by character value, so "B.MP3" comes before "a.mp3".
    const QStringList afterARun = {"B.MP3", "B_recorded.mp3", "a.mp3", "a_recorded.mp3", "sub/c.mp3", "sub/c_recorded.mp3"};
    const ProgramRun first = runProgram({"--convert", "-p", "10", "-j1", "in"}, env.root());
    QVERIFY2(first.exitCode == 0, qPrintable(first.err));
    QCOMPARE(filesUnder(env.root() + "/in"), afterARun);
    QFile firstResult(env.root() + "/in/a_recorded.mp3");
    QVERIFY(firstResult.open(QIODevice::ReadOnly));
    const QByteArray firstBytes = firstResult.readAll();
    firstResult.close();

    const ProgramRun second = runProgram({"--convert", "-p", "20", "-j1", "in"}, env.root());

    QVERIFY2(second.exitCode == 0, qPrintable(second.err));
    QStringList converted;
    for (const auto& [input, result] : doneLines(second.err))
        converted.append(input);
    // The program's own order puts a.mp3 before B.MP3, unlike the sort above, and files before the
    // subfolder.
    QCOMPARE(converted, QStringList({"in/a.mp3", "in/B.MP3", "in/sub/c.mp3"}));
    QCOMPARE(filesUnder(env.root() + "/in"), afterARun);  // no result of a result
    QVERIFY(firstResult.open(QIODevice::ReadOnly));
    // Same name, new bytes: pitch 20 replaced the pitch 10 result.
    QVERIFY(firstResult.readAll() != firstBytes);  // replaced by the second run's
}

void TestCommandLine::deepAndUnreadableFolders()
{
    TestEnvironment env;
    // Given by its absolute path, the folder below the album passes 260 characters.
    const QString album = env.root() + "/album " + QString(250 - env.root().size(), u'a');
    const QString disc = album + "/disc 1 " + QString(12, u'd');
    QVERIFY(QDir().mkpath(disc) && QDir().mkpath(album + "/locked"));
    for (const QString& song : {album + "/song.mp3", disc + "/song.mp3", album + "/locked/song.mp3"})
        QVERIFY(QFile::copy(shortSong_, song));
    // With no permissions the folder cannot be read; root ignores permissions, so as root the
    // program is started through setpriv with ObeyingPermissions to meet the refusal too.
    QVERIFY(QFile::setPermissions(album + "/locked", {}));
    const QStringList arguments = {"--convert", "-p", "10", "-j1", album};
    QProcess process;
    prepare(process, env.root());
    if (::geteuid() == 0) {
        process.setProgram("setpriv");
        process.setArguments(ObeyingPermissions(QStringLiteral(KELTRUNE_PROGRAM), arguments));
    } else {
        process.setArguments(arguments);
    }
    process.start();
    const ProgramRun run = finish(process);
    // Permissions are restored right after the run so the temporary root can be removed.
    QFile::setPermissions(album + "/locked", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    QVERIFY(run.ended);
    QCOMPARE(run.exitCode, 1);
    // The locked folder's failure comes first with the system's text for EACCES; the other two
    // songs still convert, so the code is 1.
    QVERIFY2(run.err.startsWith("FAILED: " + album + "/locked: cannot read folder: "
                                + QString::fromLocal8Bit(std::strerror(EACCES)) + "\n"),
             qPrintable(run.err));
    QStringList converted;
    for (const auto& [input, result] : doneLines(run.err))
        converted.append(input);
    QCOMPARE(converted, QStringList({album + "/song.mp3", disc + "/song.mp3"}));
    QVERIFY(QFileInfo(disc + "/song_recorded.mp3").isFile());
}

void TestCommandLine::recordsAreOneLineEach()
{
    TestEnvironment env;
    QDir(env.root()).mkdir("in");
    // "b\\xFF.mp3" is a literal backslash followed by "xFF", not a byte.
    for (const char* name : {"new\nline.mp3", "tab\there.mp3", "b\\xFF.mp3"})
        QVERIFY(QFile::copy(shortSong_, env.root() + "/in/" + name));
    env.makeFile("in/bad\nname.mp3", "not an MP3 at all\n");

    const ProgramRun run = runProgram({"--convert", "-p", "10", "-j1", "in"}, env.root());

    QCOMPARE(run.exitCode, 1);
    const QStringList lines = run.err.split(u'\n');
    // In reports a backslash becomes \x5C, a newline \x0A and a tab \x09, so each record stays on
    // one line and an escaped name can't be mistaken for a literal one.
    for (const char* done : {"done: in/b\\x5CxFF.mp3 -> in/b\\x5CxFF_recorded.mp3",
                             "done: in/new\\x0Aline.mp3 -> in/new\\x0Aline_recorded.mp3",
                             "done: in/tab\\x09here.mp3 -> in/tab\\x09here_recorded.mp3"})
        QVERIFY2(lines.contains(QString::fromUtf8(done)), qPrintable(run.err));
    // Four backslashes in the C++ string make the pattern match one literal backslash before
    // "x0A".
    QCOMPARE(lines.filter(QRegularExpression("^FAILED: in/bad\\\\x0Aname\\.mp3: .+")).size(), 1);
    // On disk the result keeps the real newline; only the report escapes it.
    QVERIFY(QFileInfo(env.root() + "/in/new\nline_recorded.mp3").isFile());
}

QProcessEnvironment TestCommandLine::endlessSoxFirst() const
{
    QProcessEnvironment environment;
    environment.insert("PATH", endlessSox_ + ":" + qEnvironmentVariable("PATH"));
    return environment;
}

// Ctrl+Z in a terminal: the program and its SoX children stop together (each
// child runs in a process group of its own, which the terminal does not
// reach), and go on together.
void TestCommandLine::ctrlZStopsTheChildrenToo()
{
    // Two one-minute songs with -j2, so both SoX children run together long enough to be caught.
    TestEnvironment env;
    for (const char* name : {"a.mp3", "b.mp3"})
        QVERIFY(QFile::copy(minuteSong_, env.root() + "/" + name));
    QProcess process;
    prepare(process, env.root());
    process.setArguments({"--convert", "-p", "40", "-j2", "a.mp3", "b.mp3"});
    process.start();
    QVERIFY(process.waitForStarted());
    const qint64 program = process.processId();
    auto partials = [&] { return QDir(env.root()).entryList({".keltrune-*"}, QDir::Files | QDir::Hidden); };
    // Waits up to 60 s until both partials exist and the program has two children.
    QTRY_VERIFY_WITH_TIMEOUT(partials().size() == 2 && childrenOf(program).size() == 2, 60000);
    const QList<qint64> children = childrenOf(program);

    // SIGTSTP goes to the program's pid only; state "T" in /proc/PID/stat shows it stopped.
    QCOMPARE(::kill(pid_t(program), SIGTSTP), 0);
    QTRY_COMPARE(stateAndParent(program).first, QByteArray("T"));
    // Stopped too: by the program before it stopped itself (a signal to another
    // process takes a moment to land).
    for (const qint64 child : children)
        QTRY_COMPARE_WITH_TIMEOUT(stateAndParent(child).first, QByteArray("T"), 2000);
    // Stopped, it does not finish within 300 ms.
    QVERIFY(!process.waitForFinished(300));

    // SIGCONT also reaches only the program, so it must resume its children itself; both
    // conversions must then finish, with code 0, and no process may still name the root.
    QCOMPARE(::kill(pid_t(program), SIGCONT), 0);
    const ProgramRun run = finish(process);
    QVERIFY(run.ended);
    QCOMPARE(run.status, QProcess::NormalExit);
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    QVERIFY(QFileInfo::exists(env.root() + "/a_recorded.mp3") && QFileInfo::exists(env.root() + "/b_recorded.mp3"));
    QCOMPARE(processesMentioning(env.root()), QStringList());
}

// What a user attaches to a bug report: each SoX run's arguments and end.
void TestCommandLine::verboseLogsEachSoxRun()
{
    // -q takes away the done lines; without --verbose no "start:" line may appear.
    TestEnvironment env;
    QVERIFY(QFile::copy(shortSong_, env.root() + "/song.mp3"));
    const ProgramRun quiet = runProgram({"--convert", "-q", "-p", "10", "song.mp3"}, env.root());
    QCOMPARE(quiet.exitCode, 0);
    QVERIFY2(!quiet.err.contains("start:"), qPrintable(quiet.err));  // off unless asked for
    const ProgramRun run = runProgram({"--convert", "-q", "--verbose", "-p", "10", "song.mp3"}, env.root());
    QCOMPARE(run.exitCode, 0);
    // \S* allows a path before "sox"; two SoX runs are logged, "sox -h" first and then the
    // conversion with its arguments, the input name and "speed 100c" for -p 10.
    QVERIFY2(run.err.contains(QRegularExpression(R"(start: \S*sox -h)")), qPrintable(run.err));
    QVERIFY2(run.err.contains(QRegularExpression(R"(start: \S*sox -S --no-glob --ignore-length song\.mp3 .*speed 100c)")),
             qPrintable(run.err));
    // Each of the two runs is logged again when it ends with code 0.
    QVERIFY2(run.err.count("exited with 0") == 2, qPrintable(run.err));
}

QTEST_MAIN(TestCommandLine)
#include "test_commandline.moc"
