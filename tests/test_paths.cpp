#include "engine/paths.h"
#include "testenv.h"

#include <QtTest>

class TestPaths : public QObject {
    Q_OBJECT
private slots:
    void pathHelpers_data();
    void pathHelpers();
    void fileTests();
    void readTextFile();
};

void TestPaths::pathHelpers_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QChar>("separator");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");
    const QChar back = u'\\';
    const QChar slash = u'/';

    // The rules with the backslash, as the program's paths were once written.
    QTest::newRow("name of path") << "GetFileName" << back << R"(C:\Music\a.mp3)" << "a.mp3";
    QTest::newRow("name of bare name") << "GetFileName" << back << "a.mp3" << "a.mp3";
    QTest::newRow("name of folder") << "GetFileName" << back << R"(C:\Music\)" << "";
    QTest::newRow("folder of path") << "GetFolderPath" << back << R"(C:\Music\a.mp3)" << R"(C:\Music\)";
    QTest::newRow("folder of bare name") << "GetFolderPath" << back << "a.mp3" << "";
    QTest::newRow("two dots") << "RemoveExtension" << back << "a.b.mp3" << "a.b";
    QTest::newRow("leading dot only") << "RemoveExtension" << back << ".mp3" << ".mp3";
    QTest::newRow("no dot") << "RemoveExtension" << back << "song" << "song";
    QTest::newRow("empty name") << "RemoveExtension" << back << "" << "";
    QTest::newRow("inner pair") << "CleanPath" << back << R"(C:\Music\\a.mp3)" << R"(C:\Music\a.mp3)";
    QTest::newRow("network prefix kept") << "CleanPath" << back << R"(\\server\share\\a.mp3)" << R"(\\server\share\a.mp3)";
    QTest::newRow("one leading becomes two") << "CleanPath" << back << R"(\Music\a.mp3)" << R"(\\Music\a.mp3)";
    QTest::newRow("run of three") << "CleanPath" << back << R"(C:\a\\\b)" << R"(C:\a\\b)";
    QTest::newRow("leading run of five") << "CleanPath" << back << R"(\\\\\server)" << R"(\\server)";
    QTest::newRow("empty") << "CleanPath" << back << "" << "";

    // The program's own separator: no network prefix, one leading separator.
    QTest::newRow("/ name") << "GetFileName" << slash << "/home/ann/a.mp3" << "a.mp3";
    QTest::newRow("/ folder") << "GetFolderPath" << slash << "/home/ann/a.mp3" << "/home/ann/";
    QTest::newRow("/ leading pair") << "CleanPath" << slash << "//home/ann/a.mp3" << "/home/ann/a.mp3";
    QTest::newRow("/ leading run") << "CleanPath" << slash << "////home" << "/home";
    QTest::newRow("/ inner pair") << "CleanPath" << slash << "/home/ann//a.mp3" << "/home/ann/a.mp3";
    QTest::newRow("/ run of four") << "CleanPath" << slash << "/a////b" << "/a//b";
    QTest::newRow("/ root") << "CleanPath" << slash << "/" << "/";
    QTest::newRow("/ relative") << "CleanPath" << slash << "a//b" << "a/b";
}

void TestPaths::pathHelpers()
{
    QFETCH(QString, operation);
    QFETCH(QChar, separator);
    QFETCH(QString, input);
    QFETCH(QString, expected);
    QString result;
    if (operation == "GetFileName")
        result = GetFileName(input, separator);
    else if (operation == "GetFolderPath")
        result = GetFolderPath(input, separator);
    else if (operation == "RemoveExtension")
        result = RemoveExtension(input);
    else
        result = CleanPath(input, separator);
    QCOMPARE(result, expected);
}

void TestPaths::fileTests()
{
    TestEnvironment env;
    const QString plain = env.makeFile("m/a.mp3", "x");
    const QString hidden = env.makeFile("m/.b.mp3", "x");
    const QString folder = env.root() + "/m";

    QVERIFY(FileExists(plain));
    QVERIFY(!FileExists(hidden));
    QVERIFY(!FileExists(folder));
    QVERIFY(!FileExists(folder + "/missing.mp3"));
    QVERIFY(!FileExists(""));

    QVERIFY(FolderExists(folder));
    QVERIFY(!FolderExists(plain));
    QVERIFY(!FolderExists(""));
    QVERIFY(!FolderExists(folder + "/nothing"));

    KillFile(folder + "/missing.mp3");  // quietly nothing
    KillFile("");
    KillFile(plain);
    QVERIFY(!QFile::exists(plain));
    KillFile(folder);  // a folder is not a file: it stays
    QVERIFY(FolderExists(folder));
}

void TestPaths::readTextFile()
{
    TestEnvironment env;
    QCOMPARE(ReadTextFile(env.root() + "/missing.txt"), QString());
    QCOMPARE(ReadTextFile(env.makeFile("zero.txt")), QStringLiteral("empty file"));
    QCOMPARE(ReadTextFile(env.makeFile("rate.txt", "128k\n")), QStringLiteral("128k\n"));
    QCOMPARE(ReadTextFile(env.makeFile("utf8.txt", "Музыка")), QStringLiteral("Музыка"));
    const QByteArray utf16("\xFF\xFE" "1\0" "2\0" "8\0" "k\0", 10);
    const QString text = ReadTextFile(env.makeFile("utf16.txt", utf16));
    QCOMPARE(text, QString(QChar(0xFEFF)) + "128k");
}

QTEST_MAIN(TestPaths)
#include "test_paths.moc"
