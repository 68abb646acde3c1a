// The folder scan on its own, as the engine gives it to every front end.
#include "engine/folderscan.h"
#include "nativefiles.h"

#include <QtTest>

#include <cstring>

namespace {

// A temporary folder to build trees in.
class Tree {
public:
    QString root() const { return dir_.path(); }
    QString path(const QString& relativePath) const { return root() + u'/' + relativePath; }

    // An empty file, and the folders on its way.
    void makeFile(const QString& relativePath)
    {
        const QString full = path(relativePath);
        QVERIFY(QDir().mkpath(QFileInfo(full).path()));
        QFile file(full);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    void makeNative(const QByteArray& relativePath) { QVERIFY(native_.make(relativePath)); }
    void link(const QString& target, const QString& linkPath) { QVERIFY(QFile::link(path(target), path(linkPath))); }
    void linkNative(const QString& target, const QByteArray& linkPath) { QVERIFY(native_.link(path(target), linkPath)); }

private:
    QTemporaryDir dir_;
    NativeNames native_{dir_.path()};
};

QStringList under(const QString& folder, const QStringList& relativePaths)
{
    QStringList paths;
    for (const QString& path : relativePaths)
        paths.append(folder + u'/' + path);
    return paths;
}

} // namespace

class TestFolderScan : public QObject {
    Q_OBJECT
private slots:
    void filesInFolder();
    void attributes_data();
    void attributes();
    void oddCharacters_data();
    void oddCharacters();
    void describeNativeName_data();
    void describeNativeName();
    void undecodableNamesAreDescribedNotListed();
    void lostInDecoding();
    void keepGoingEndsTheScan();
    void unreadableFolderGoesToTheHook();
};

void TestFolderScan::filesInFolder()
{
    Tree tree;
    for (const char* name : {"TRACK.MP3", "x.Mp3", ".hidden.mp3", "README", "a.mp3.txt", "mp3", "sub/inner.mp3"})
        tree.makeFile(QStringLiteral("f/") + name);
    tree.makeNative("f/bad\xFF.mp3");
    const QString folder = tree.path("f");
    tree.link("f/x.Mp3", "f/linked.mp3");
    tree.link("f/gone", "f/broken.mp3");
    tree.link("f/sub", "f/folder.mp3");

    const QStringList mp3 = {".hidden.mp3", "linked.mp3", "TRACK.MP3", "x.Mp3"};
    QCOMPARE(GetFilesInFolder(folder, "*.mp3"), mp3);
    QCOMPARE(GetFilesInFolder(folder + "/", "*.mp3"), mp3);
    QCOMPARE(GetFilesInFolder(folder, "*.*"),
             QStringList({".hidden.mp3", "a.mp3.txt", "linked.mp3", "mp3", "README", "TRACK.MP3", "x.Mp3"}));
    QVERIFY(GetFilesInFolder(tree.path("none"), "*.*").isEmpty());

    QVERIFY(IsExistingFile(folder + "/linked.mp3"));
    QVERIFY(!IsExistingFile(folder + "/broken.mp3"));
    QVERIFY(!IsExistingFile(folder + "/folder.mp3"));
    QVERIFY(!IsExistingFile(folder + "/none.mp3"));
}

void TestFolderScan::attributes_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("attributes");
    QTest::newRow("folder") << "dir" << 16;
    QTest::newRow("folder with a closing separator") << "dir/" << 16;
    QTest::newRow("dot-folder") << ".dir" << 22;
    QTest::newRow("link to a folder") << "dirlink" << 1040;
    QTest::newRow("link to a dot-folder") << ".dirlink" << 1046;
    QTest::newRow("file") << "dir/a.mp3" << 32;
    QTest::newRow("dot-file") << "dir/.a.mp3" << 34;
    QTest::newRow("dot-named link to a file") << ".filelink" << 34;
}

void TestFolderScan::attributes()
{
    QFETCH(QString, path);
    QFETCH(int, attributes);
    Tree tree;
    tree.makeFile("dir/a.mp3");
    tree.makeFile("dir/.a.mp3");
    tree.makeFile(".dir/b.mp3");
    tree.link("dir", "dirlink");
    tree.link(".dir", ".dirlink");
    tree.link("dir/a.mp3", ".filelink");

    QCOMPARE(FileAttributes(tree.path(path)), attributes);
}

void TestFolderScan::oddCharacters_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("odd");
    QTest::newRow("plain") << "Album 1 (2020)" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("question mark") << "Why?" << true;
    QTest::newRow("control character") << "a\x1F" << true;
    QTest::newRow("delete") << "a\x7F" << true;
    QTest::newRow("C1 control 159") << QString(QChar(159)) << true;
    QTest::newRow("no-break space 160") << QString(QChar(160)) << false;
    QTest::newRow("Cyrillic") << "Музыка" << false;
    QTest::newRow("Polish") << "ąę" << false;
}

void TestFolderScan::oddCharacters()
{
    QFETCH(QString, name);
    QFETCH(bool, odd);
    QCOMPARE(HasOddCharacters(name), odd);
}

void TestFolderScan::describeNativeName_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("described");
    QTest::addColumn<bool>("valid");
    QTest::newRow("plain") << QByteArray("/m/Song 1.mp3") << "/m/Song 1.mp3" << true;
    QTest::newRow("valid UTF-8") << QByteArray("Музыка €😀") << "Музыка €😀" << true;
    QTest::newRow("a valid replacement character") << QByteArray("a\xEF\xBF\xBD") << QStringLiteral("a\uFFFD") << true;
    QTest::newRow("a leading byte order mark") << QByteArray("\xEF\xBB\xBFx") << QStringLiteral("\uFEFFx") << true;
    QTest::newRow("Latin-1 among UTF-8") << QByteArray("Caf\xE9 ä.mp3") << "Caf\\xE9 ä.mp3" << false;
    QTest::newRow("a lone continuation byte") << QByteArray("\x80") << "\\x80" << false;
    QTest::newRow("a cut sequence") << QByteArray("\xE2\x82z") << "\\xE2\\x82z" << false;
    QTest::newRow("a cut sequence at the end") << QByteArray("z\xF0\x9F\x98") << "z\\xF0\\x9F\\x98" << false;
    QTest::newRow("an overlong slash") << QByteArray("\xC0\xAF") << "\\xC0\\xAF" << false;
    QTest::newRow("a surrogate") << QByteArray("\xED\xA0\x80") << "\\xED\\xA0\\x80" << false;
    QTest::newRow("beyond U+10FFFF") << QByteArray("\xF4\x90\x80\x80") << "\\xF4\\x90\\x80\\x80" << false;
    QTest::newRow("a byte that never leads") << QByteArray("\xFFok") << "\\xFFok" << false;
}

void TestFolderScan::describeNativeName()
{
    QFETCH(QByteArray, name);
    QFETCH(QString, described);
    QFETCH(bool, valid);
    QCOMPARE(DescribeNativeName(name), described);
    QCOMPARE(IsValidUtf8(name), valid);
}

void TestFolderScan::undecodableNamesAreDescribedNotListed()
{
    Tree tree;
    tree.makeFile("music/a.mp3");
    tree.makeNative("music/Caf\xE9.mp3");            // named
    tree.makeNative("music/cover\xFF.jpg");          // no match: not named
    tree.makeNative("music/.hid\xFF.mp3");           // hidden: not named
    tree.makeNative("music/~\xFF.mp3");              // a draft: not named
    tree.makeNative("music/ok\xEF\xBF\xBD.mp3");     // valid, U+FFFD and all: listed
    tree.makeNative("music/\xEF\xBB\xBF" "bom.mp3");  // valid, byte order mark and all: listed
    tree.makeNative("music/Disc\xA0" "1/");          // named, and not entered
    tree.makeNative("music/Disc\xA0" "1/in.mp3");
    tree.makeNative("music/.Trash\xFF/");            // hidden: not named
    tree.makeNative("music/odd?\xFF/");              // an odd name: not named
    tree.makeFile("music/sub/b.mp3");
    tree.makeNative("music/sub/deep\xFE/");          // named, one level down
    tree.linkNative("music/sub", "music/\xFDtwin");  // the folder met before: not named
    const QString music = tree.path("music");

    const FolderScanResult found = ScanForMp3(music);

    QCOMPARE(found.entries, under(music, {"a.mp3", "ok\uFFFD.mp3", QStringLiteral("\uFEFFbom.mp3"), "sub/b.mp3"}));
    for (const QString& entry : found.entries)
        QVERIFY2(IsExistingFile(entry), qPrintable(entry));
    QCOMPARE(found.undecodable, under(music, {"Caf\\xE9.mp3", "Disc\\xA01", "sub/deep\\xFE"}));
    QVERIFY(!found.stopped);
    QCOMPARE(UndecodableNamesText({"/a\\xFF", "/b"}), "These names are not valid UTF-8 and cannot be handled:\n/a\\xFF\n/b");
}

void TestFolderScan::lostInDecoding()
{
    Tree tree;
    tree.makeNative("Caf\xE9/");
    tree.makeNative("Caf\xE9/b\xFF.mp3");
    tree.makeNative("ok\xEF\xBF\xBD.mp3");
    // As Qt's file dialog decodes them: every undecodable byte a U+FFFD.
    const QString lostFile = tree.path("Caf\uFFFD/b\uFFFD.mp3");
    const QString realName = tree.path("ok\uFFFD.mp3");
    const QString missing = tree.path("gone\uFFFD.mp3");
    QStringList paths = {tree.path("plain.mp3"), lostFile, realName, tree.path("Caf\uFFFD/"), missing};

    const QStringList lost = TakeLostInDecoding(paths);

    QCOMPARE(paths, QStringList({tree.path("plain.mp3"), realName}));
    QCOMPARE(lost, QStringList({tree.path("Caf\\xE9/b\\xFF.mp3"), tree.path("Caf\\xE9"), missing}));
    // A folder chosen that way is named by the scan.
    const FolderScanResult found = ScanForMp3(tree.path("Caf\uFFFD"));
    QVERIFY(found.entries.isEmpty());
    QCOMPARE(found.undecodable, QStringList{tree.path("Caf\\xE9")});
}

void TestFolderScan::keepGoingEndsTheScan()
{
    Tree tree;
    tree.makeFile("music/a.mp3");
    tree.makeFile("music/sub/b.mp3");
    tree.makeNative("music/\xFF.mp3");
    int asked = 0;
    ScanHooks hooks;
    hooks.keepGoing = [&] { return ++asked < 3; };

    const FolderScanResult stopped = ScanForMp3(tree.path("music"), hooks);

    QVERIFY(stopped.stopped);
    QVERIFY(stopped.entries.isEmpty());
    QVERIFY(stopped.undecodable.isEmpty());
    QCOMPARE(asked, 3);  // never asked again once it said no
    hooks.keepGoing = [] { return true; };
    QCOMPARE(ScanForMp3(tree.path("music"), hooks).entries, under(tree.path("music"), {"a.mp3", "sub/b.mp3"}));
}

void TestFolderScan::unreadableFolderGoesToTheHook()
{
    Tree tree;
    tree.makeFile("music/a.mp3");
    std::vector<ScanFailure> failures;
    ScanHooks hooks;
    hooks.failed = [&](const ScanFailure& failure) { failures.push_back(failure); };
    FolderScanResult found;
    {
        NoFreeFileHandles exhausted;
        found = ScanForMp3(tree.path("music"), hooks);
    }
    QCOMPARE(failures.size(), 1u);
    QCOMPARE(failures[0].stage, ScanFailure::Listing);
    QCOMPARE(failures[0].folder, tree.path("music/"));
    QCOMPARE(failures[0].description, QString::fromLocal8Bit(std::strerror(EMFILE)));
    QVERIFY(found.entries.isEmpty());
    QVERIFY(!found.stopped);
}

QTEST_GUILESS_MAIN(TestFolderScan)
#include "test_folderscan.moc"
