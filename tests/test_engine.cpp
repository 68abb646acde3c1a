// The engine's own rules, without a window: what SoX's progress output means,
// when a result is whole, how children are started and end, and the start-up clean-up.
#include "engine/conversionjob.h"
#include "engine/soxchild.h"
#include "engine/soxcommand.h"
#include "engine/soxprogress.h"
#include "engine/workfolder.h"

#include "toolrun.h"

#include <QtTest>
#include <QProcess>
#include <csignal>
#include <unistd.h>

namespace {

// Fields of /proc/PID/stat after the name: [0] state, [2] process group, [16] niceness.
QList<QByteArray> StatFields(qint64 pid)
{
    QFile stat(QString("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return {};
    const QByteArray line = stat.readAll();
    return line.mid(line.lastIndexOf(')') + 2).split(' ');
}

// Processes of the group that still run (a zombie whose parent died waits for
// the system to reap it: it runs no more).
int LivingMembers(qint64 group)
{
    int living = 0;
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        const QList<QByteArray> fields = isPid ? StatFields(pid) : QList<QByteArray>();
        if (fields.value(2).toLongLong() == group && fields.value(0) != "Z")
            ++living;
    }
    return living;
}

// Every ended() of a child, with whether it came while start() was still running.
struct Endings {
    explicit Endings(SoxChild& child)
    {
        QObject::connect(&child, &SoxChild::ended, &context, [this](const SoxEnding& ending) {
            all.append(ending);
            insideStart = insideStart || starting;
        });
    }
    QObject context;
    QList<SoxEnding> all;
    bool starting = false;
    bool insideStart = false;
};

} // namespace

Q_DECLARE_METATYPE(SoxEnding::How)

class TestEngine : public QObject {
    Q_OBJECT
private slots:
    void soxProgress_data();
    void soxProgress();
    void lengthAgrees_data();
    void lengthAgrees();
    void childEndsOnce_data();
    void childEndsOnce();
    void childStreams_data();
    void childStreams();
    void destroyedChildIsKilledSilently();
    void childrenAreLogged();
    void childrenRunApart_data();
    void childrenRunApart();
    void abandonedWorkFoldersGo();
};

void TestEngine::soxProgress_data()
{
    QTest::addColumn<QList<QByteArray>>("pieces");  // as they arrive
    QTest::addColumn<double>("fraction");
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("errorLine");
    // SoX names itself as it was started: here by a path, as Keltrune starts it.
    const QByteArray information = "\nInput File     : 'in.mp3'\nComments       : \nTitle=/usr/bin/sox FAIL anthem\n\n";
    QTest::newRow("done") << QList<QByteArray>{information + "\rIn:0.00% 00:00:00.00 [00:00:06.03] Out:0 [ | ] Clip:0 ",
                                               "\rIn:99.6% 00:00:06.01 [00:00:00.03] Out:132k [-=|=-] Clip:0 \nDone.\n"}
                          << 0.996 << 6.01 << QString() << "Done.";
    QTest::newRow("update split between pieces")
        << QList<QByteArray>{information + "\rIn:12", ".5% 00:01:02.50 [00:00:35.40] Out:130k"} << 0.125 << 62.5 << QString()
        << QString();
    // A full disk: SoX still exits 0; its message follows the progress on the same line.
    QTest::newRow("write failed")
        << QList<QByteArray>{information + "\rIn:11.6% 00:00:04.64 [00:00:35.40] Out:130k [-=|=-] Clip:0    /usr/bin/sox FAIL sox: `o.mp3' "
                                           "File write failed: Unknown error -1\nDone.\n"}
        << 0.116 << 4.64 << "sox FAIL sox: `o.mp3' File write failed: Unknown error -1"
        << "sox FAIL sox: `o.mp3' File write failed: Unknown error -1";
    QTest::newRow("cannot open") << QList<QByteArray>{"/usr/bin/sox WARN mp3-util: MAD lost sync\n/usr/bin/sox FAIL formats: can't open input file `x.mp3': No such file\n"} << 0.0
                                 << 0.0 << QString() << "sox FAIL formats: can't open input file `x.mp3': No such file";
}

void TestEngine::soxProgress()
{
    QFETCH(QList<QByteArray>, pieces);
    QFETCH(double, fraction);
    QFETCH(double, seconds);
    QFETCH(QString, failure);
    QFETCH(QString, errorLine);
    SoxProgress progress("/usr/bin/sox");
    for (const QByteArray& piece : pieces)
        progress.add(piece);
    progress.finish();
    QCOMPARE(progress.fraction(), fraction);
    QCOMPARE(progress.secondsRead(), seconds);
    QCOMPARE(progress.failure().value_or(QString()), failure);  // a tag that says FAIL is not a failure
    QCOMPARE(progress.errorLine().isEmpty() ? QString() : progress.errorLine(), errorLine.isEmpty() ? QString() : errorLine);
}

void TestEngine::lengthAgrees_data()
{
    QTest::addColumn<double>("input");
    QTest::addColumn<int>("speed");
    QTest::addColumn<double>("result");
    QTest::addColumn<bool>("agrees");
    QTest::newRow("40 s at speed 2") << 40.0 << 2 << 20.1 << true;
    QTest::newRow("a stump of it") << 40.0 << 2 << 5.0 << false;
    QTest::newRow("2 % of a long song") << 600.0 << -2 << 1223.0 << true;
    QTest::newRow("beyond 2 %") << 600.0 << -2 << 1226.0 << false;
    QTest::newRow("0.2 s of a short one") << 1.0 << 0 << 1.19 << true;
    QTest::newRow("beyond 0.2 s") << 1.0 << 0 << 1.21 << false;
}

void TestEngine::lengthAgrees()
{
    QFETCH(double, input);
    QFETCH(int, speed);
    QFETCH(double, result);
    QFETCH(bool, agrees);
    QCOMPARE(LengthAgrees(input, TempoFactor(speed), result), agrees);
}

void TestEngine::childEndsOnce_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("script");
    QTest::addColumn<bool>("killed");
    QTest::addColumn<SoxEnding::How>("how");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("lastLines");
    QTest::newRow("cannot start") << "/nonexistent/sox" << "" << false << SoxEnding::How::FailedToStart << 0 << QStringList();
    QTest::newRow("exit 0") << "/bin/sh" << "echo Done. >&2" << false << SoxEnding::How::Exited << 0 << QStringList{"Done."};
    QTest::newRow("exit 2, the last five lines kept")
        << "/bin/sh" << "printf '1\n2\n3\n4\r5\n6\nsox FAIL formats: no handler\n' >&2; exit 2" << false
        << SoxEnding::How::Exited << 2 << QStringList{"3", "4", "5", "6", "sox FAIL formats: no handler"};
    QTest::newRow("killed by a signal") << "/bin/sh" << "kill -SEGV $$" << false << SoxEnding::How::Crashed << 0 << QStringList();
    QTest::newRow("kill()") << "/bin/sh" << "echo started >&2; exec sleep 30" << true << SoxEnding::How::Crashed << 0
                            << QStringList();
}

// ended() comes once for every way a child can end, never from inside start().
void TestEngine::childEndsOnce()
{
    QFETCH(QString, program);
    QFETCH(QString, script);
    QFETCH(bool, killed);
    QFETCH(SoxEnding::How, how);
    QFETCH(int, exitCode);
    QFETCH(QStringList, lastLines);
    SoxChild child;
    Endings endings(child);
    endings.starting = true;
    child.start(program, {"-c", script}, {});
    endings.starting = false;
    QVERIFY(child.isRunning() || !endings.all.isEmpty());
    if (killed) {
        QTRY_VERIFY(child.processId() > 0 && StatFields(child.processId()).value(0) == "S");
        child.kill();
    }
    QTRY_COMPARE_WITH_TIMEOUT(endings.all.size(), 1, 10000);
    QVERIFY(!endings.insideStart);
    QVERIFY(!child.isRunning());
    const SoxEnding ending = endings.all[0];
    QCOMPARE(ending.how, how);
    QCOMPARE(ending.exitCode, exitCode);
    if (!killed)
        QCOMPARE(ending.lastErrorLines, lastLines);
    QCOMPARE(ending.succeeded(), how == SoxEnding::How::Exited && exitCode == 0);
    QTest::qWait(50);  // nothing more follows
    QCOMPARE(endings.all.size(), 1);
}

void TestEngine::childStreams_data()
{
    QTest::addColumn<int>("output");
    QTest::newRow("read") << int(SoxChild::Output::Read);
    QTest::newRow("pipe") << int(SoxChild::Output::Pipe);
}

// What is written to standard input comes back on standard output, through
// either way of reading it.
void TestEngine::childStreams()
{
    QFETCH(int, output);
    SoxChild child;
    Endings endings(child);
    SoxChild::Options options;
    options.output = SoxChild::Output(output);
    options.input = SoxChild::Input::Written;
    child.start("/bin/cat", {}, options);
    const QByteArray sent(200000, 'x');  // more than a pipe holds: cat must take some before the rest goes
    QCOMPARE(child.write(sent), qint64(sent.size()));
    QVERIFY(child.bytesToWrite() > 0);
    QByteArray received;
    QTimer reader;
    connect(&reader, &QTimer::timeout, [&] {
        if (child.outputPipe() >= 0) {
            char buffer[65536];
            ssize_t got;
            while ((got = ::read(child.outputPipe(), buffer, sizeof buffer)) > 0)
                received.append(buffer, got);
        } else {
            received += child.readAllStandardOutput();
        }
        if (received.size() == sent.size() && child.bytesToWrite() == 0)
            child.closeWriteChannel();
    });
    reader.start(5);
    QTRY_COMPARE_WITH_TIMEOUT(endings.all.size(), 1, 10000);
    QVERIFY(endings.all[0].succeeded());
    QCOMPARE(received.size(), sent.size());
}

// Deleting a running child kills its whole group at once; no signal reaches
// anyone, and the child is reaped without a wait.
void TestEngine::destroyedChildIsKilledSilently()
{
    auto* child = new SoxChild;
    Endings endings(*child);
    // A group of two: the shell and its own child.
    child->start("/bin/sh", {"-c", "sleep 30 & exec sleep 30"}, {});
    QTRY_COMPARE(ChildProcesses().size(), 1);
    const qint64 group = child->processId();
    QTRY_COMPARE(LivingMembers(group), 2);
    delete child;
    QTRY_COMPARE(ChildProcesses(), QList<qint64>());  // reaped, not a zombie
    QTRY_COMPARE(LivingMembers(group), 0);  // the grandchild went too
    QTest::qWait(20);
    QCOMPARE(endings.all.size(), 0);
}

void TestEngine::childrenAreLogged()
{
    static QStringList logged;
    logged.clear();
    QLoggingCategory::setFilterRules("keltrune.*=true");
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext& context, const QString& text) {
        if (QByteArray(context.category) == "keltrune.sox")
            logged.append(text);
    });
    SoxChild child;
    Endings endings(child);
    child.start("/bin/sh", {"-c", "echo 'sox FAIL formats: bad' >&2; exit 2"}, {});
    QTRY_COMPARE(endings.all.size(), 1);
    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules("keltrune.*=false");
    const QString all = logged.join('\n');
    QVERIFY2(all.contains("/bin/sh") && all.contains("-c") && all.contains("exit 2"), qPrintable(all));
    QVERIFY2(all.contains("exited with 2") && all.contains("sox FAIL formats: bad"), qPrintable(all));
}

void TestEngine::childrenRunApart_data()
{
    QTest::addColumn<bool>("lowerPriority");
    QTest::newRow("preview") << false;
    QTest::newRow("batch") << true;
}

void TestEngine::childrenRunApart()
{
    QFETCH(bool, lowerPriority);
    qputenv("SOX_OPTS", "--no-such-option");
    SoxChild child;
    SoxChild::Options options;
    options.lowerPriority = lowerPriority;
    options.output = SoxChild::Output::Read;
    child.start("/bin/sh", {"-c", "echo \"${SOX_OPTS-unset}\"; exec sleep 30"}, options);
    qunsetenv("SOX_OPTS");
    QByteArray said;
    QTRY_VERIFY((said += child.readAllStandardOutput()).endsWith('\n'));
    QCOMPARE(said, QByteArray("unset\n"));
    const QList<QByteArray> fields = StatFields(child.processId());
    QCOMPARE(fields.value(2).toLongLong(), child.processId());  // its own process group: Ctrl+C reaches only us
    QCOMPARE(fields.value(16).toInt(), lowerPriority ? 10 : 0);  // niceness
}

void TestEngine::abandonedWorkFoldersGo()
{
    QTemporaryDir temp;
    qputenv("TEMP", QFile::encodeName(temp.path()));
    RemoveWorkFolder();
    QCOMPARE(PrepareWorkFolder(), std::nullopt);
    const QString ours = temp.filePath(QDir(temp.path()).entryList({"keltrune-*"}, QDir::Dirs).value(0));

    // What a killed run left: its folder, a partial result and its record; and a
    // record that names a user's file, which is never removed as a partial.
    const QString abandoned = temp.path() + "/keltrune-abc123";
    QVERIFY(QDir().mkpath(abandoned));
    const QString partial = temp.path() + "/.keltrune-0a1b2c3d.mp3";
    const QString users = temp.path() + "/song_recorded.mp3";
    for (const QString& file : {partial, users}) {
        QFile made(file);
        QVERIFY(made.open(QIODevice::WriteOnly));
    }
    for (const auto& [record, named] : {std::pair{"/partial-1", partial}, std::pair{"/partial-2", users}}) {
        QFile made(abandoned + record);
        QVERIFY(made.open(QIODevice::WriteOnly));
        made.write(QFile::encodeName(named));
    }
    RecordPartial(temp.path() + "/.keltrune-ours0000.mp3");
    RemoveAbandonedWorkFolders();

    QVERIFY(!QFileInfo::exists(abandoned));
    QVERIFY(!QFileInfo::exists(partial));
    QVERIFY(QFileInfo::exists(users));
    QVERIFY(QFileInfo::exists(ours));  // in use: its lock is held
    QCOMPARE(QDir(ours).entryList({"partial-*"}, QDir::Files).size(), 1);
    ForgetPartial(temp.path() + "/.keltrune-ours0000.mp3");
    QCOMPARE(QDir(ours).entryList({"partial-*"}, QDir::Files).size(), 0);
    RemoveWorkFolder();
}

QTEST_GUILESS_MAIN(TestEngine)
#include "test_engine.moc"
