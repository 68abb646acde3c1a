#include "engine/diskspace.h"
#include "toolrun.h"

#include <QtTest>

namespace {

// A small file system of its own (a tmpfs), mounted for the test's life; needs root.
class SmallDisk {
public:
    SmallDisk(const QString& folder, const QString& size) : folder_(folder)
    {
        QDir().mkpath(folder);
        const ToolRun run = RunTool(QStringLiteral("mount"), {"-t", "tmpfs", "-o", "size=" + size, "tmpfs", folder});
        mounted_ = run.ok;
        error_ = run.output;
    }
    ~SmallDisk()
    {
        if (mounted_)
            RunTool(QStringLiteral("umount"), {folder_});
    }
    bool mounted() const { return mounted_; }
    QString error() const { return error_; }

private:
    QString folder_;
    bool mounted_ = false;
    QString error_;
};

// Writes into `path` until the file system refuses.
void Fill(const QString& path)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    const QByteArray block(64 * 1024, 'x');
    while (file.write(block) == block.size() && file.flush()) {
    }
}

} // namespace

class TestDiskSpace : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void writeFailureReason_data();
    void writeFailureReason();
    void fullDiskIsNamed_data();
    void fullDiskIsNamed();

private:
    QTemporaryDir temp_;
};

void TestDiskSpace::initTestCase()
{
    QVERIFY(temp_.isValid());
    qputenv("TEMP", QFile::encodeName(temp_.path()));
}

void TestDiskSpace::writeFailureReason_data()
{
    QTest::addColumn<QString>("disk");   // a file system to fill, or none
    QTest::addColumn<QString>("result"); // under the test's folder
    QTest::addColumn<QString>("reason"); // FOLDER: the result's folder
    QTest::newRow("room left") << QString() << "out/a_recorded.mp3" << "SoX's own words";
    QTest::newRow("full") << "full" << "full/a_recorded.mp3" << "the disk holding FOLDER is full";
}

void TestDiskSpace::writeFailureReason()
{
    QFETCH(QString, disk);
    QFETCH(QString, result);
    QFETCH(QString, reason);
    const QString root = temp_.path() + '/' + QTest::currentDataTag();
    QVERIFY(QDir().mkpath(root + "/out"));
    std::optional<SmallDisk> small;
    if (!disk.isEmpty()) {
        small.emplace(root + '/' + disk, "256k");
        if (!small->mounted())
            QSKIP(qPrintable("cannot mount a small file system: " + small->error()));
        Fill(root + '/' + disk + "/filler");
    }
    const QString path = root + '/' + result;
    QCOMPARE(WriteFailureReason(path, "SoX's own words"),
             QString(reason).replace("FOLDER", QFileInfo(path).absolutePath()));
}

void TestDiskSpace::fullDiskIsNamed_data()
{
    QTest::addColumn<QString>("engine");
    QTest::newRow("fast") << "fast";
    // The encoder fails while the decoder still runs: the partial must be gone before the program ends.
    QTest::newRow("finer") << "finer";
}

// The program on a disk that fills while SoX writes: SoX itself says only
// "File write failed: Unknown error -1". Nothing is left on the disk.
void TestDiskSpace::fullDiskIsNamed()
{
    QFETCH(QString, engine);
    const QString input = temp_.path() + "/song.mp3", disk = temp_.path() + "/usb-" + engine;
    if (!QFile::exists(input))
        MakeMp3(input, 20);  // about 320 KB
    SmallDisk small(disk, "100k");
    if (!small.mounted())
        QSKIP(qPrintable("cannot mount a small file system: " + small.error()));
    const ToolRun run =
        RunTool(QStringLiteral(KELTRUNE_PROGRAM), {"--convert", "-q", "-e", engine, "-p", "10", "-o", disk, input});
    QVERIFY(!run.ok);
    QVERIFY2(run.output.contains("FAILED: " + input + ": the disk holding " + disk + " is full\n"), qPrintable(run.output));
    QCOMPARE(QDir(disk).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
}

QTEST_MAIN(TestDiskSpace)
#include "test_diskspace.moc"
