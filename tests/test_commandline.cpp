#include "cli/commandline.h"
#include "filelist/inputlist.h"
#include "shell/form1.h"
#include "testenv.h"

#include <QtTest>
#include <QTreeWidget>

namespace {

struct ProgramRun {
    bool ended = false;  // by itself, within the time-out
    QProcess::ExitStatus status = QProcess::NormalExit;
    int exitCode = -1;
    QString out;
    QString err;
};

// The built program as a child, as a script would run it: without any display.
ProgramRun runProgram(const QStringList& arguments, const QString& folder = QString())
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    process.setProcessEnvironment(environment);
    if (!folder.isEmpty())
        process.setWorkingDirectory(folder);
    process.start(QStringLiteral(KELTRUNE_PROGRAM), arguments);
    ProgramRun run;
    run.ended = process.waitForFinished(120000);
    if (!run.ended) {
        process.kill();
        process.waitForFinished();
    }
    run.status = process.exitStatus();
    run.exitCode = process.exitCode();
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

} // namespace

class TestCommandLine : public QObject {
    Q_OBJECT
private slots:
    void helpAndVersionNeedNoDisplay();
    void usageErrors_data();
    void usageErrors();
    void windowListsTheNamedPaths();
};

void TestCommandLine::helpAndVersionNeedNoDisplay()
{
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
    static const QRegularExpression optionLine(QStringLiteral("^  (?:-(\\w), )?\\s*--([\\w-]+)( N| DIR)?  "),
                                               QRegularExpression::MultilineOption);
    int named = 0;
    for (const QRegularExpressionMatch& m : optionLine.globalMatch(help)) {
        ++named;
        const QByteArray value = m.captured(3) == " DIR" ? "/tmp" : "2";
        QList<QByteArray> spellings = {"--" + m.captured(2).toLatin1()};
        if (!m.captured(1).isEmpty())
            spellings.append("-" + m.captured(1).toLatin1());
        for (const QByteArray& spelled : spellings) {
            QList<QByteArray> arguments = {"--convert", spelled};
            if (m.captured(3).size())
                arguments.append(value);
            QVERIFY2(ParseCommandLine(arguments, 1).usageError.isEmpty(), spelled.constData());
        }
    }
    QCOMPARE(named, 8);

    const ProgramRun version = runProgram({"--version"});
    QCOMPARE(version.exitCode, 0);
    QCOMPARE(version.err, QString());
    QVERIFY(QRegularExpression(QStringLiteral("^keltrune \\d+\\.\\d+\\.\\d+\\n$")).match(version.out).hasMatch());

    // The window itself does need one, and says how to do without.
    const ProgramRun window = runProgram({"song.mp3"});
    QCOMPARE(window.exitCode, 1);
    QCOMPARE(window.out, QString());
    QVERIFY2(window.err.contains("keltrune --convert"), qPrintable(window.err));
}

void TestCommandLine::usageErrors_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("error");
    QTest::newRow("unknown short") << QStringList{"-x", "a.mp3"} << "unknown option '-x'";
    QTest::newRow("unknown in a cluster") << QStringList{"--convert", "-qz"} << "unknown option '-z'";
    QTest::newRow("unknown long") << QStringList{"--convert", "--colour", "a.mp3"} << "unknown option '--colour'";
    QTest::newRow("speed above") << QStringList{"--convert", "-s", "11", "a.mp3"} << "-s: 11 is out of range (-10..10)";
    QTest::newRow("speed below, joined") << QStringList{"--convert", "-s-11", "a.mp3"} << "-s: -11 is out of range (-10..10)";
    QTest::newRow("pitch below") << QStringList{"--convert", "--pitch=-121", "a.mp3"}
                                 << "--pitch: -121 is out of range (-120..120)";
    QTest::newRow("pitch huge") << QStringList{"--convert", "--pitch", "99999999999999999999", "a.mp3"}
                                << "--pitch: 99999999999999999999 is out of range (-120..120)";
    QTest::newRow("no jobs") << QStringList{"--convert", "-j", "0", "a.mp3"} << "-j: 0 is out of range (1..64)";
    QTest::newRow("too many jobs") << QStringList{"--convert", "--jobs=65", "a.mp3"} << "--jobs: 65 is out of range (1..64)";
    QTest::newRow("a fraction") << QStringList{"--convert", "-s", "1.5", "a.mp3"} << "-s: '1.5' is not a whole number";
    QTest::newRow("a word") << QStringList{"--convert", "-p", "up", "a.mp3"} << "-p: 'up' is not a whole number";
    QTest::newRow("blanks") << QStringList{"--convert", "-p", " 3", "a.mp3"} << "-p: ' 3' is not a whole number";
    QTest::newRow("empty") << QStringList{"--convert", "--speed=", "a.mp3"} << "--speed: '' is not a whole number";
    QTest::newRow("value missing") << QStringList{"a.mp3", "--convert", "-o"} << "option '-o' needs a value";
    QTest::newRow("value to a switch") << QStringList{"--convert", "--quiet=yes", "a.mp3"}
                                       << "option '--quiet' takes no value";
    QTest::newRow("without --convert") << QStringList{"-s", "3", "a.mp3"} << "option '-s' is used only with --convert";
}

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
    TestEnvironment env;
    for (const char* path : {"with space.mp3", "hash#1.mp3", "per%20cent.mp3", "-dash.mp3", "grüße.mp3",
                             "d1/song.mp3", "d1/notes", "d1/sub/deep.wav", "d1/~lock.mp3"})
        env.makeFile(path);
    const QString root = QDir(env.root()).canonicalPath();
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(root));
    Form1 form;
    // Relative names are the current folder's; a folder brings its whole tree, as a drop does.
    form.AddStartPaths({"with space.mp3", "./hash#1.mp3", root + "/per%20cent.mp3", "-dash.mp3", "d1/sub/../../grüße.mp3",
                        "d1", "missing.mp3"});
    QDir::setCurrent(previous);
    QStringList listed;
    for (int position = 1; position <= ItemCount(form.ListView1); ++position)
        listed.append(ItemText(form.ListView1, position));
    QCOMPARE(listed, QStringList({root + "/with space.mp3", root + "/hash#1.mp3", root + "/per%20cent.mp3",
                                  root + "/-dash.mp3", root + "/grüße.mp3", root + "/d1/notes", root + "/d1/song.mp3",
                                  root + "/d1/sub/deep.wav", root + "/missing.mp3"}));
    QVERIFY(env.dialogs().messages.empty());
}

QTEST_MAIN(TestCommandLine)
#include "test_commandline.moc"
