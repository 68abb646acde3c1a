// The engine's own rules, without a window: what SoX's progress output means,
// when a result is whole, how children are started, and the start-up clean-up.
#include "engine/childprocess.h"
#include "engine/conversionjob.h"
#include "engine/soxcommand.h"
#include "engine/soxprogress.h"
#include "engine/workfolder.h"

#include <QtTest>
#include <QProcess>

class TestEngine : public QObject {
    Q_OBJECT
private slots:
    void soxProgress_data();
    void soxProgress();
    void lengthAgrees_data();
    void lengthAgrees();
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
    QProcess child;
    PrepareChild(child, lowerPriority);
    child.start("/bin/sh", {"-c", "echo \"${SOX_OPTS-unset}\"; exec sleep 30"});
    qunsetenv("SOX_OPTS");
    QVERIFY(child.waitForReadyRead(5000));
    QCOMPARE(child.readAllStandardOutput(), QByteArray("unset\n"));
    QFile stat(QString("/proc/%1/stat").arg(child.processId()));
    QVERIFY(stat.open(QIODevice::ReadOnly));
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    QCOMPARE(fields.value(2).toLongLong(), child.processId());  // its own process group: Ctrl+C reaches only us
    QCOMPARE(fields.value(16).toInt(), lowerPriority ? 10 : 0);  // niceness
    KillChild(child);
    QVERIFY(child.waitForFinished(2000));
}

void TestEngine::abandonedWorkFoldersGo()
{
    QTemporaryDir temp;
    qputenv("TEMP", QFile::encodeName(temp.path()));
    RemoveWorkFolder();
    const QString ours = QFileInfo(WorkFilePath("x")).path();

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
