// The folder scan on its own, as the engine gives it to every front end.
#include "engine/folderscan.h"
#include "engine/nativenames.h"
#include "engine/scanrules.h"
#include "nativefiles.h"

#include <QtTest>

#include <cstring>
#include <dirent.h>

namespace {

// A temporary folder to build trees in.
class Tree {
public:
    // Each Tree owns its own temporary folder, and QTemporaryDir removes it with everything inside
    // when the Tree is destroyed.
    QString root() const { return dir_.path(); }
    // Joins with a single slash and does no cleanup, so a trailing slash in the relative path is
    // kept.
    QString path(const QString& relativePath) const { return root() + u'/' + relativePath; }

    // An empty file, and the folders on its way.
    void makeFile(const QString& relativePath)
    {
        // mkpath makes every missing folder on the way to the file and succeeds if they already
        // exist.
        const QString full = path(relativePath);
        QVERIFY(QDir().mkpath(QFileInfo(full).path()));
        QFile file(full);
        // Opening for writing creates the file empty; it is closed when the QFile goes out of
        // scope. A failed QVERIFY marks the test failed and returns from this helper only.
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    // The name is given as bytes rather than a QString, so names that are not valid UTF-8 can be
    // made.
    void makeNative(const QByteArray& relativePath) { QVERIFY(native_.make(relativePath)); }
    // On Unix QFile::link makes a symbolic link; the target is made absolute through path(), and
    // it need not exist (the broken link in filesInFolder relies on this).
    void link(const QString& target, const QString& linkPath) { QVERIFY(QFile::link(path(target), path(linkPath))); }
    // Target as a QString path, link name as raw bytes, so a link can carry an undecodable name.
    void linkNative(const QString& target, const QByteArray& linkPath) { QVERIFY(native_.link(path(target), linkPath)); }

private:
    // dir_ must be declared before native_: members are built in declaration order, and native_ is
    // initialised from dir_'s path.
    QTemporaryDir dir_;
    NativeNames native_{dir_.path()};
};

// Prefixes each relative path with the folder and a slash, keeping order, to match the full paths
// the scan returns.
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
    void whatTheScanTakes();
    void oddCharacters_data();
    void oddCharacters();
    void earlierResults_data();
    void earlierResults();
    void earlierResultsInATree();
    void describeNativeName_data();
    void describeNativeName();
    void oneLineText_data();
    void oneLineText();
    void undecodableNamesAreDescribedNotListed();
    void lostInDecoding();
    void keepGoingEndsTheScan();
    void longFolderPaths();
    void folderBeyondTheSystemsLimitIsNamed();
    void unreadableFoldersAreNamed_data();
    void unreadableFoldersAreNamed();
};

// GetFilesInFolder is not recursive, matches the pattern ignoring case, includes hidden names and
// sorts ignoring case (".hidden", "linked", "TRACK", "x").
void TestFolderScan::filesInFolder()
{
    Tree tree;
    for (const char* name : {"TRACK.MP3", "x.Mp3", ".hidden.mp3", "README", "a.mp3.txt", "mp3", "sub/inner.mp3"})
        tree.makeFile(QStringLiteral("f/") + name);
    // The name with an undecodable byte appears in neither listing below.
    tree.makeNative("f/bad\xFF.mp3");
    const QString folder = tree.path("f");
    tree.link("f/x.Mp3", "f/linked.mp3");
    // "f/gone" is never made, so this link is broken; the next one leads to a folder.
    tree.link("f/gone", "f/broken.mp3");
    tree.link("f/sub", "f/folder.mp3");

    const QStringList mp3 = {".hidden.mp3", "linked.mp3", "TRACK.MP3", "x.Mp3"};
    QCOMPARE(GetFilesInFolder(folder, "*.mp3"), mp3);
    // A trailing slash on the folder gives the same list.
    QCOMPARE(GetFilesInFolder(folder + "/", "*.mp3"), mp3);
    // "*.*" also matches names with no dot, such as "mp3" and "README".
    QCOMPARE(GetFilesInFolder(folder, "*.*"),
             QStringList({".hidden.mp3", "a.mp3.txt", "linked.mp3", "mp3", "README", "TRACK.MP3", "x.Mp3"}));
    QVERIFY(GetFilesInFolder(tree.path("none"), "*.*").isEmpty());

    // IsExistingFile follows a link to a regular file, but is false for a broken link, a link to a
    // folder and a missing path.
    QVERIFY(IsExistingFile(folder + "/linked.mp3"));
    QVERIFY(!IsExistingFile(folder + "/broken.mp3"));
    QVERIFY(!IsExistingFile(folder + "/folder.mp3"));
    QVERIFY(!IsExistingFile(folder + "/none.mp3"));
}

// The scan recurses; it skips names starting with '.' or '~', and folders whose names have odd
// characters. A link is judged by its own name, never by what it leads to.
void TestFolderScan::whatTheScanTakes()
{
    Tree tree;
    for (const char* path : {"m/a.mp3", "m/.a.mp3", "m/~a.mp3", "m/notes.txt", "m/dir/b.mp3", "m/.dir/c.mp3",
                             "m/odd?name/d.mp3", "m/ctl\x01name/e.mp3"})
        tree.makeFile(QString::fromUtf8(path));
    tree.link("m/a.mp3", "m/.alias.mp3");  // a hidden name stays hidden through a link
    tree.link("m/.a.mp3", "m/plain.mp3");  // and a plain name is taken, whatever it leads to
    tree.link("m/dir", "m/.dirlink");
    tree.link("m/.dir", "m/dirlink");

    // Files of a folder come before its subfolders. dir/b.mp3 is found once, because the other way
    // to it, .dirlink, is hidden; dirlink enters the hidden .dir.
    QCOMPARE(ScanForMp3(tree.path("m")).entries,
             under(tree.path("m"), {"a.mp3", "plain.mp3", "dir/b.mp3", "dirlink/c.mp3"}));
}

// Odd means a question mark, a C0 control, DEL or a C1 control; the empty name and letters of any
// script are not odd.
void TestFolderScan::oddCharacters_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("odd");
    QTest::newRow("plain") << "Album 1 (2020)" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("question mark") << "Why?" << true;
    QTest::newRow("control character") << "a\x1F" << true;
    QTest::newRow("delete") << "a\x7F" << true;
    // 159 is the last C1 control and 160, the row below, the first character after that range, so
    // these two rows mark the boundary.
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

// Valid UTF-8 is described unchanged. In an invalid name, each byte that is not part of a
// well-formed sequence becomes a backslash, x and two uppercase hex digits, and the valid parts
// stay as they are.
void TestFolderScan::describeNativeName_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("described");
    QTest::addColumn<bool>("valid");
    QTest::newRow("plain") << QByteArray("/m/Song 1.mp3") << "/m/Song 1.mp3" << true;
    QTest::newRow("valid UTF-8") << QByteArray("Музыка €😀") << "Музыка €😀" << true;
    // U+FFFD and a leading byte order mark are valid encodings and kept, so their presence alone
    // does not mean a name was undecodable.
    QTest::newRow("a valid replacement character") << QByteArray("a\xEF\xBF\xBD") << QStringLiteral("a\uFFFD") << true;
    QTest::newRow("a leading byte order mark") << QByteArray("\xEF\xBB\xBFx") << QStringLiteral("\uFEFFx") << true;
    QTest::newRow("Latin-1 among UTF-8") << QByteArray("Caf\xE9 ä.mp3") << "Caf\\xE9 ä.mp3" << false;
    QTest::newRow("a lone continuation byte") << QByteArray("\x80") << "\\x80" << false;
    // Every byte of an incomplete sequence is escaped, and the valid 'z' after it is kept.
    QTest::newRow("a cut sequence") << QByteArray("\xE2\x82z") << "\\xE2\\x82z" << false;
    QTest::newRow("a cut sequence at the end") << QByteArray("z\xF0\x9F\x98") << "z\\xF0\\x9F\\x98" << false;
    // Overlong forms, surrogates and code points above U+10FFFF are not well-formed UTF-8 and are
    // escaped byte by byte.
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
    // The valid column is checked against Qt's own validator, so every row escaped here is also a
    // name the scan treats as undecodable.
    QCOMPARE(QByteArrayView(name).isValidUtf8(), valid);  // Qt decides what the scan takes: the two must agree
}

// OneLineText escapes C0 controls, DEL, C1 controls and invalid bytes as \xHH, leaving other valid
// text as it is.
void TestFolderScan::oneLineText_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("written");
    QTest::newRow("plain") << QByteArray("done: a b.mp3 -> a b_recorded.mp3") << "done: a b.mp3 -> a b_recorded.mp3";
    QTest::newRow("valid UTF-8") << QByteArray("grüße ♪ 😀") << "grüße ♪ 😀";
    QTest::newRow("a newline") << QByteArray("new\nline.mp3") << "new\\x0Aline.mp3";
    QTest::newRow("a carriage return") << QByteArray("a\rb") << "a\\x0Db";
    QTest::newRow("a tab") << QByteArray("a\tb") << "a\\x09b";
    QTest::newRow("an escape") << QByteArray("\x1B[2J") << "\\x1B[2J";
    QTest::newRow("delete") << QByteArray("a\x7F") << "a\\x7F";
    // The C1 control U+0085 is escaped as its two bytes, not as one code point.
    QTest::newRow("a C1 control, byte by byte") << QByteArray("a\xC2\x85z") << "a\\xC2\\x85z";
    QTest::newRow("no-break space") << QByteArray("a\xC2\xA0z") << QStringLiteral("a\u00A0z");
    // The backslash itself becomes \x5C. A literal "\xFF" in the text is therefore written
    // "b\x5CxFF.mp3", while the byte 0xFF gives "b\xFF.mp3" in the next row, so the two cannot be
    // confused.
    QTest::newRow("a backslash") << QByteArray("b\\xFF.mp3") << "b\\x5CxFF.mp3";
    QTest::newRow("a byte that is not UTF-8") << QByteArray("b\xFF.mp3") << "b\\xFF.mp3";
    QTest::newRow("a cut sequence") << QByteArray("\xE2\x82z") << "\\xE2\\x82z";
}

void TestFolderScan::oneLineText()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, written);
    QCOMPARE(OneLineText(text), written);
}

// Undecodable names the scan would have taken are reported in undecodable, escaped, and never
// listed in entries; those it would skip anyway stay silent.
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
    // Its own name is undecodable, yet nothing is reported, because the folder it leads to has
    // already been scanned.
    tree.linkNative("music/sub", "music/\xFDtwin");  // the folder met before: not named
    const QString music = tree.path("music");

    const FolderScanResult found = ScanForMp3(music);

    QCOMPARE(found.entries, under(music, {"a.mp3", "ok\uFFFD.mp3", QStringLiteral("\uFEFFbom.mp3"), "sub/b.mp3"}));
    // Each listed path, valid names with U+FFFD or a byte order mark included, must open as an
    // existing file.
    for (const QString& entry : found.entries)
        QVERIFY2(IsExistingFile(entry), qPrintable(entry));
    // Undecodable folders are named without a trailing slash and are not entered, so Disc's in.mp3
    // appears nowhere.
    QCOMPARE(found.undecodable, under(music, {"Caf\\xE9.mp3", "Disc\\xA01", "sub/deep\\xFE"}));
    QVERIFY(!found.stopped);
    // A heading line, then one path per line, with no newline after the last.
    QCOMPARE(UndecodableNamesText({"/a\\xFF", "/b"}), "These names are not valid UTF-8 and cannot be handled:\n/a\\xFF\n/b");
}

// TakeLostInDecoding removes, in place, paths that contain U+FFFD and do not exist as written.
// Those that match a real name on disk are reported under that name, escaped; the rest are
// reported as given. Paths without U+FFFD stay even if missing, such as plain.mp3, which is never
// made.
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
    // Results keep input order. The folder is reported without its trailing slash.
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
    // Answers yes on the first two asks and no on the third.
    hooks.keepGoing = [&] { return ++asked < 3; };

    const FolderScanResult stopped = ScanForMp3(tree.path("music"), hooks);

    // Once the hook says no, the result is marked stopped and holds neither entries nor
    // undecodable names.
    QVERIFY(stopped.stopped);
    QVERIFY(stopped.entries.isEmpty());
    QVERIFY(stopped.undecodable.isEmpty());
    QCOMPARE(asked, 3);  // never asked again once it said no
    // The same tree with a hook that always says yes gives everything, so the findings do not
    // depend on the hook.
    hooks.keepGoing = [] { return true; };
    QCOMPARE(ScanForMp3(tree.path("music"), hooks).entries, under(tree.path("music"), {"a.mp3", "sub/b.mp3"}));
}

// A name ending in _recorded, in any letter case, is dropped when the name without that suffix,
// with any extension, is itself taken: it matches the pattern, is not hidden and is in the list.
// Taken names come out sorted.
void TestFolderScan::earlierResults_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QStringList>("taken");
    QTest::newRow("a result beside its input") << QStringList{"song_recorded.mp3", "song.mp3"} << "*.mp3"
                                                << QStringList{"song.mp3"};
    QTest::newRow("any letter case") << QStringList{"Song.MP3", "SONG_RECORDED.MP3", "song_Recorded.mp3"} << "*.mp3"
                                     << QStringList{"Song.MP3"};
    QTest::newRow("a result without its input") << QStringList{"other_recorded.mp3", "song.mp3"} << "*.mp3"
                                                 << QStringList{"other_recorded.mp3", "song.mp3"};
    QTest::newRow("an input the pattern leaves out") << QStringList{"song.wav", "song_recorded.mp3"} << "*.mp3"
                                                      << QStringList{"song_recorded.mp3"};
    QTest::newRow("an input of any kind") << QStringList{"song.wav", "song_recorded.mp3"} << "*.*"
                                           << QStringList{"song.wav"};
    QTest::newRow("an input without extension") << QStringList{"song", "song_recorded.mp3"} << "*.*"
                                                 << QStringList{"song"};
    QTest::newRow("a hidden input") << QStringList{"~song.mp3", "~song_recorded.mp3", ".x.mp3", "x_recorded.mp3"}
                                    << "*.mp3" << QStringList{"x_recorded.mp3"};
    // Only what the run replaces goes: song_recorded_recorded.mp3 is no result of this run.
    QTest::newRow("results of results") << QStringList{"a_recorded_recorded.mp3", "a_recorded.mp3", "a.mp3",
                                                       "a_recorded_recorded_recorded.mp3"}
                                        << "*.mp3" << QStringList{"a.mp3", "a_recorded_recorded.mp3"};
}

void TestFolderScan::earlierResults()
{
    QFETCH(QStringList, files);
    QFETCH(QString, pattern);
    QFETCH(QStringList, taken);
    QCOMPARE(NamesTaken(files, pattern), taken);
}

// The rule applies within one folder: sub/B.mp3 drops sub/b_RECORDED.mp3, but m/song.mp3 does not
// drop sub/song_recorded.mp3.
void TestFolderScan::earlierResultsInATree()
{
    Tree tree;
    for (const char* path : {"m/song.mp3", "m/song_recorded.mp3", "m/sub/B.mp3", "m/sub/b_RECORDED.mp3",
                             "m/sub/song_recorded.mp3"})
        tree.makeFile(path);
    // The input of sub/song_recorded.mp3 is in another folder: it stays.
    QCOMPARE(ScanForMp3(tree.path("m")).entries,
             under(tree.path("m"), {"song.mp3", "sub/B.mp3", "sub/song_recorded.mp3"}));
}

void TestFolderScan::longFolderPaths()
{
    Tree tree;
    // The folder paths pass 260 characters from the second folder down, given from the root.
    const QString album = "album " + QString(250 - tree.root().size(), u'a');
    const QString disc = "disc1 " + QString(14, u'd');
    for (const QString& path : {album + "/song.mp3", album + "/" + disc + "/song.mp3", album + "/" + disc + "/extra/song.mp3"})
        tree.makeFile(path);
    QVERIFY(tree.path(album + "/" + disc).size() > 260);

    const FolderScanResult found = ScanForMp3(tree.path(album));

    QCOMPARE(found.entries, under(tree.path(album), {"song.mp3", disc + "/song.mp3", disc + "/extra/song.mp3"}));
    // Past 260 characters nothing is reported unreadable.
    QVERIFY(found.unreadable.isEmpty());
}

// Nesting is built with mkdirat and openat relative to an open folder, because the full path soon
// passes the system's limit.
void TestFolderScan::folderBeyondTheSystemsLimitIsNamed()
{
    QTemporaryDir top;
    // No path can make folders this deep: each is made inside the one before.
    const QString name(200, u'f');
    QStringList folders{top.path()};
    // Only one folder descriptor is open at a time: the outer one is closed as soon as the inner
    // one is open.
    int folder = ::open(QFile::encodeName(top.path()).constData(), O_DIRECTORY | O_RDONLY);
    // Each level adds 201 bytes. The loop stops at the first path of 4096 bytes or more, so only
    // the last folder is beyond what the scan can open by path.
    while (folders.constLast().toUtf8().size() < 4096) {
        QCOMPARE(::mkdirat(folder, name.toLatin1().constData(), 0700), 0);
        const int inner = ::openat(folder, name.toLatin1().constData(), O_DIRECTORY | O_RDONLY);
        ::close(folder);
        QVERIFY(inner >= 0);
        folder = inner;
        ::close(::openat(folder, "in.mp3", O_CREAT | O_WRONLY, 0600));
        folders.append(folders.constLast() + u'/' + name);
    }
    ::close(folder);

    const FolderScanResult found = ScanForMp3(top.path());

    // Every folder but the last can be opened by its path; the last is named, with the system's reason.
    QStringList expected;
    // Skips the top folder, which holds no file, and the last, which cannot be opened.
    for (const QString& path : folders.mid(1, folders.size() - 2))
        expected.append(path + "/in.mp3");
    QCOMPARE(found.entries, expected);
    const QList<UnreadableFolder> unreadable{{folders.constLast(), QString::fromLocal8Bit(std::strerror(ENAMETOOLONG))}};
    QCOMPARE(found.unreadable, unreadable);
    // Only the nesting is removed here; QTemporaryDir then removes the emptied top folder.
    QCOMPARE(QProcess::execute("rm", {"-rf", "--", folders.at(1)}), 0);  // Qt's removal goes by whole paths
}

// Three ways a folder fails to open, each with the errno whose system text the result must carry.
void TestFolderScan::unreadableFoldersAreNamed_data()
{
    QTest::addColumn<QString>("way");
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QString>("unreadable");  // relative to the tree's root
    QTest::addColumn<int>("error");
    const QStringList readable = {"music/a.mp3", "music/after/b.mp3"};
    QTest::newRow("permission denied") << "locked" << readable << "music/sub" << EACCES;
    QTest::newRow("gone meanwhile") << "removed" << readable << "music/sub" << ENOENT;
    // Without free handles even the starting folder fails, so nothing is found at all.
    QTest::newRow("no free file handles") << "no handles" << QStringList() << "music" << EMFILE;
}

void TestFolderScan::unreadableFoldersAreNamed()
{
    QFETCH(QString, way);
    QFETCH(QStringList, entries);
    QFETCH(QString, unreadable);
    QFETCH(int, error);
    Tree tree;
    for (const char* path : {"music/a.mp3", "music/sub/in.mp3", "music/sub/deeper/in.mp3", "music/after/b.mp3"})
        tree.makeFile(path);
    const QString sub = tree.path("music/sub");
    ScanHooks hooks;
    int asked = 0;
    if (way == "locked") {
        // An empty permission set takes away even the owner's read and search rights.
        QVERIFY(QFile::setPermissions(sub, {}));
        DIR* opened = ::opendir(QFile::encodeName(sub).constData());
        if (opened) {
            // Root with its full powers reads it all the same: the row runs again in a process that obeys permissions.
            ::closedir(opened);
            // The child builds a tree of its own; this one gets its rights back before the row
            // returns.
            QFile::setPermissions(sub, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            QProcess child;
            child.setProcessChannelMode(QProcess::MergedChannels);
            // QtTest runs only the named row when given "function:tag"; the child's exit code and
            // merged output decide this row.
            child.start("setpriv", ObeyingPermissions(QCoreApplication::applicationFilePath(),
                                                      {QStringLiteral("unreadableFoldersAreNamed:") + QTest::currentDataTag()}));
            QVERIFY(child.waitForFinished(60000));
            QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, child.readAll().constData());
            return;
        }
    } else if (way == "removed") {
        // Asked before reading music, taking after and sub, reading after: sub goes before it is read.
        hooks.keepGoing = [&] {
            // The hook always returns true, so the scan is never stopped; only the count decides
            // when sub is removed.
            if (++asked == 4)
                QDir(sub).removeRecursively();
            return true;
        };
    }
    FolderScanResult found;
    if (way == "no handles") {
        // Scoped to this branch, so it ends before the checks below.
        NoFreeFileHandles exhausted;
        found = ScanForMp3(tree.path("music"), hooks);
    } else {
        found = ScanForMp3(tree.path("music"), hooks);
    }
    // Restored for every row, so the temporary tree can be removed afterwards.
    QFile::setPermissions(sub, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    // Expected paths are given from the tree's root; music/after is still scanned after sub fails,
    // so an unreadable folder does not end the scan.
    QCOMPARE(found.entries, under(tree.root(), entries));
    const QList<UnreadableFolder> named{{tree.path(unreadable), QString::fromLocal8Bit(std::strerror(error))}};
    QCOMPARE(found.unreadable, named);
    QVERIFY(!found.stopped);
    // A heading line, then "path: reason" for each folder.
    QCOMPARE(UnreadableFoldersText(found.unreadable),
             "These folders could not be read:\n" + tree.path(unreadable) + ": " + QString::fromLocal8Bit(std::strerror(error)));
}

// Runs the tests with a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(TestFolderScan)
#include "test_folderscan.moc"
