/*
 * Checks the path helpers on plain strings, and the two existence tests against a real folder.
 * pathHelpers is table driven: each row names the helper to call, and any name the dispatch does
 * not match falls through to CleanPath. fileTests makes a folder in the environment's root that
 * holds one plain file and one file whose name starts with a dot.
 */
#include "engine/paths.h"
#include "testenv.h"

#include <QtTest>

class TestPaths : public QObject {
    Q_OBJECT
private slots:
    void pathHelpers_data();
    void pathHelpers();
    void fileTests();
};

void TestPaths::pathHelpers_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");
    QTest::newRow("name of path") << "GetFileName" << "/home/ann/a.mp3" << "a.mp3";
    QTest::newRow("name of bare name") << "GetFileName" << "a.mp3" << "a.mp3";
    // A path that ends in a separator has an empty name.
    QTest::newRow("name of folder") << "GetFileName" << "/home/ann/" << "";
    QTest::newRow("folder of path") << "GetFolderPath" << "/home/ann/a.mp3" << "/home/ann/";
    // A bare name has no folder part. Otherwise the folder keeps its closing separator.
    QTest::newRow("folder of bare name") << "GetFolderPath" << "a.mp3" << "";
    QTest::newRow("two dots") << "RemoveExtension" << "a.b.mp3" << "a.b";
    // A dot only at the start belongs to the name and is not an extension.
    QTest::newRow("leading dot only") << "RemoveExtension" << ".mp3" << ".mp3";
    QTest::newRow("no dot") << "RemoveExtension" << "song" << "song";
    QTest::newRow("empty name") << "RemoveExtension" << "" << "";
    QTest::newRow("closing separators") << "WithoutClosingSeparator" << "/home/ann//" << "/home/ann";
    // Closing separators are dropped, but a path made only of separators keeps one.
    QTest::newRow("the root kept") << "WithoutClosingSeparator" << "//" << "/";
    QTest::newRow("leading pair") << "CleanPath" << "//home/ann/a.mp3" << "/home/ann/a.mp3";
    QTest::newRow("leading run") << "CleanPath" << "////home" << "/home";
    QTest::newRow("inner pair") << "CleanPath" << "/home/ann//a.mp3" << "/home/ann/a.mp3";
    // Inside a path a pair becomes one separator, while runs of three and of four both end as two.
    QTest::newRow("run of three") << "CleanPath" << "/a///b" << "/a//b";
    QTest::newRow("run of four") << "CleanPath" << "/a////b" << "/a//b";
    QTest::newRow("root") << "CleanPath" << "/" << "/";
    QTest::newRow("relative") << "CleanPath" << "a//b" << "a/b";
    QTest::newRow("empty") << "CleanPath" << "" << "";
}

void TestPaths::pathHelpers()
{
    QFETCH(QString, operation);
    QFETCH(QString, input);
    QFETCH(QString, expected);
    QString result;
    if (operation == "GetFileName")
        result = GetFileName(input);
    else if (operation == "GetFolderPath")
        result = GetFolderPath(input);
    else if (operation == "RemoveExtension")
        result = RemoveExtension(input);
    else if (operation == "WithoutClosingSeparator")
        result = WithoutClosingSeparator(input);
    else
        result = CleanPath(input);
    QCOMPARE(result, expected);
}

void TestPaths::fileTests()
{
    TestEnvironment env;
    const QString plain = env.makeFile("m/a.mp3", "x");
    const QString hidden = env.makeFile("m/.b.mp3", "x");
    const QString folder = env.root() + "/m";

    QVERIFY(FileExists(plain));
    // A file whose name starts with a dot is not reported as existing, although it was just
    // created.
    QVERIFY(!FileExists(hidden));
    // A folder does not count as a file, and a file does not count as a folder.
    QVERIFY(!FileExists(folder));
    QVERIFY(!FileExists(folder + "/missing.mp3"));
    QVERIFY(!FileExists(""));

    QVERIFY(FolderExists(folder));
    QVERIFY(!FolderExists(plain));
    QVERIFY(!FolderExists(""));
    QVERIFY(!FolderExists(folder + "/nothing"));
}

QTEST_MAIN(TestPaths)
#include "test_paths.moc"
