/*
 * Checks how the list of sample files is recorded, scrambled, stored and later added back to an
 * input list. Scrambling works byte by byte on the UTF-8 form of the text, adding key bytes with a
 * wrap that keeps every result in 1 to 255, and the scrambled text is kept under the "Snapshot"
 * setting. Start-up records the files of the samples folder unless a record of that folder already
 * exists. Loading adds the recorded files that still exist and are not yet listed, then asks
 * whether to open the folder. Each test builds its own TestEnvironment, whose dialogs and desktop
 * record the questions asked and the folders opened.
 */
#include "samples/samplefiles.h"
#include "window.h"
#include "platform/settings.h"
#include "testenv.h"

#include <QtTest>
#include <QPushButton>

class TestSamples : public QObject {
    Q_OBJECT
private slots:
    void scrambleArithmetic_data();
    void scrambleArithmetic();
    void roundTrips_data();
    void roundTrips();
    void storedFormSurvivesTheStore_data();
    void storedFormSurvivesTheStore();
    void recordsThePlainList();
    void loading_data();
    void loading();
    void loadingTwiceAddsNothingButStillAsks();
    void yesOpensTheSamplesFolder();
    void staleRecord_data();
    void staleRecord();
    void recordOfAnotherFolderIsRenewedAtStart();
};

namespace {

// The one question loading asks, with Yes and No; the tests compare whole texts against it, so a
// change of wording must be made in both places.
const QString Question = QStringLiteral(
    "Would you like this software to open the folder where these sample files are stored "
    "(so that you can view them before working with them)?");

// Every UTF-16 code from 1 to 255 in rising order; code 0 is left out, so the text never holds a
// zero code.
QString everyCode()
{
    QString text;
    for (char16_t code = 1; code <= 255; ++code)
        text.append(QChar(code));
    return text;
}

QString recordedPlainList()
{
    return UnscrambleText(ReadSetting("Snapshot", "<none>"), SampleRecordKey);
}

} // namespace

// Each row gives one plain byte, one key byte and the expected scrambled byte. A sum up to 255 is
// kept as it is and a larger sum loses 255, so 0x8F plus 'q' (143 + 113 = 256) gives 1 and 255
// plus 255 (510) gives 255; zero never comes out.
void TestSamples::scrambleArithmetic_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("keyCode");
    QTest::addColumn<int>("scrambled");
    QTest::newRow("no wrap") << int('a') << int('q') << 210;
    QTest::newRow("sum 255 stays") << 0x8E << int('q') << 255;
    QTest::newRow("sum 256 gives 1") << 0x8F << int('q') << 1;
    QTest::newRow("sum 510 gives 255") << 255 << 255 << 255;
}

// Checks both directions on one byte, so unscrambling must undo the wrap exactly.
void TestSamples::scrambleArithmetic()
{
    QFETCH(int, code);
    QFETCH(int, keyCode);
    QFETCH(int, scrambled);
    const QByteArray plain(1, char(code));
    const QByteArray key(1, char(keyCode));
    QCOMPARE(ScrambleBytes(plain, key), QByteArray(1, char(scrambled)));
    QCOMPARE(UnscrambleBytes(QByteArray(1, char(scrambled)), key), plain);
}

void TestSamples::roundTrips_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("every code 1 to 255") << everyCode();
    QTest::newRow("Cyrillic path") << "/home/анна/Музыка/Песня №1.mp3|/home/анна/Музыка/b.mp3";
    QTest::newRow("empty") << "";
}

// The scrambled text has one character per UTF-8 byte of the input, so the Cyrillic row grows,
// each of its letters becoming two characters. Every character lies in 1 to 255, and the text must
// survive both unscrambling and a write and read of the settings store.
void TestSamples::roundTrips()
{
    QFETCH(QString, text);
    TestEnvironment env;
    const QString scrambled = ScrambleText(text, SampleRecordKey);
    QCOMPARE(scrambled.size(), text.toUtf8().size());
    for (QChar c : scrambled)
        QVERIFY(c.unicode() >= 1 && c.unicode() <= 255);
    QCOMPARE(UnscrambleText(scrambled, SampleRecordKey), text);
    WriteSetting("Snapshot", scrambled);
    QCOMPARE(UnscrambleText(ReadSetting("Snapshot", QString()), SampleRecordKey), text);

    // The bytes themselves, every code 1 to 255 against a key that repeats.
    QByteArray bytes;
    for (int code = 1; code <= 255; ++code)
        bytes.append(char(code));
    QCOMPARE(UnscrambleBytes(ScrambleBytes(bytes, SampleRecordKey.toUtf8()), SampleRecordKey.toUtf8()), bytes);
}

// Values that look like the store's own syntax: a leading @, quotes with a comma, blanks at both
// ends, and comment and escape marks. Each must read back unchanged, since a scrambled record can
// hold any code from 1 to 255.
void TestSamples::storedFormSurvivesTheStore_data()
{
    QTest::addColumn<QString>("stored");
    QTest::newRow("every code 1 to 255") << everyCode();
    QTest::newRow("every code, reversed") << [] { QString t = everyCode(); std::reverse(t.begin(), t.end()); return t; }();
    QTest::newRow("leading at") << "@Variant(\\0\\0\\0\\x7f)";
    QTest::newRow("quoted with comma") << "\"a,b\"";
    QTest::newRow("blank ends") << " a = b ";
    QTest::newRow("comment marks") << ";#\\";
}

void TestSamples::storedFormSurvivesTheStore()
{
    QFETCH(QString, stored);
    TestEnvironment env;
    WriteSetting("Snapshot", stored);
    QCOMPARE(ReadSetting("Snapshot", QString()), stored);
}

void TestSamples::recordsThePlainList()
{
    TestEnvironment env;
    RecordSampleFiles();  // no samples folder
    QCOMPARE(ReadSetting("Snapshot", "<none>"), QString());

    const QString b = env.makeFile("program/Samples/b.mp3");
    const QString a = env.makeFile("program/Samples/a.mp3");
    // b.mp3 is made before a.mp3, yet the record lists a first: files are recorded in name order
    // and joined with "|".
    RecordSampleFiles();
    QCOMPARE(recordedPlainList(), a + "|" + b);
    QCOMPARE(a, SamplesFolder() + "/a.mp3");
}

void TestSamples::loading_data()
{
    QTest::addColumn<QStringList>("listedBefore");
    QTest::addColumn<QStringList>("deleted");
    QTest::addColumn<QStringList>("listedAfter");
    const QString s = "program/Samples/";
    QTest::newRow("empty list") << QStringList() << QStringList() << QStringList({s + "a.mp3", s + "b.mp3", s + "notes.txt"});
    QTest::newRow("one already listed") << QStringList({s + "b.mp3"}) << QStringList()
                                        << QStringList({s + "b.mp3", s + "a.mp3", s + "notes.txt"});
    QTest::newRow("listed in other letter case") << QStringList({"program/SAMPLES/a.mp3"}) << QStringList()
                                                 << QStringList({"program/SAMPLES/a.mp3", s + "a.mp3", s + "b.mp3", s + "notes.txt"});
    QTest::newRow("deleted after the record") << QStringList() << QStringList({s + "a.mp3"})
                                              << QStringList({s + "b.mp3", s + "notes.txt"});
}

// The folder holds two MP3 files, a text file and a hidden file, and the record is made before any
// row's deletions, so a deleted file stays in the record and must be skipped at loading time. Rows
// show that loading adds files of any extension, skips a path already listed only when its letter
// case matches, and keeps the existing entries ahead of the added ones.
void TestSamples::loading()
{
    QFETCH(QStringList, listedBefore);
    QFETCH(QStringList, deleted);
    QFETCH(QStringList, listedAfter);
    TestEnvironment env;
    for (const char* name : {"a.mp3", "b.mp3", "notes.txt", ".hidden.mp3"})
        env.makeFile(QStringLiteral("program/Samples/") + name);
    RecordSampleFiles();
    // The hidden file is recorded (the listing includes it) but never added.
    QVERIFY(recordedPlainList().startsWith(SamplesFolder() + "/.hidden.mp3|"));
    for (const QString& file : deleted)
        QVERIFY(QFile::remove(env.root() + "/" + file));

    InputListModel list;
    for (const QString& item : listedBefore)
        list.append({env.root() + "/" + item});
    AddSampleFiles(list, nullptr);
    QStringList expected;
    for (const QString& item : listedAfter)
        expected.append(env.root() + "/" + item);
    QCOMPARE(list.paths(), expected);
    // The question comes once per loading, with Yes and No buttons, no title and no icon.
    QCOMPARE(env.dialogs().messageTexts(), QStringList({Question}));
    QCOMPARE(env.dialogs().messages[0].buttons, platform::MessageButtons::YesNo);
    QCOMPARE(env.dialogs().messages[0].title, QString());
    QCOMPARE(env.dialogs().messages[0].icon, platform::MessageIcon::None);
    QVERIFY(env.desktop().opened.isEmpty());  // answered No
}

void TestSamples::loadingTwiceAddsNothingButStillAsks()
{
    TestEnvironment env;
    env.makeFile("program/Samples/a.mp3");
    env.makeFile("program/Samples/b.mp3");
    Form1 form;
    form.Form_Load();  // records the samples
    form.Samples->PushButton9_Click();
    const QStringList first = Listed(form);
    QCOMPARE(first.size(), 2);
    // The second click finds every recorded file already listed and adds none, yet the question is
    // asked again.
    form.Samples->PushButton9_Click();
    QCOMPARE(Listed(form), first);
    QCOMPARE(env.dialogs().messageTexts(), QStringList({Question, Question}));

    // Without any record (the key never written) nothing is added, and the question still comes.
    TestEnvironment bare;
    InputListModel list;
    AddSampleFiles(list, nullptr);
    QCOMPARE(list.count(), 0);
    QCOMPARE(bare.dialogs().messageTexts(), QStringList({Question}));
}

// Queuing Yes before the click makes the answer open the samples folder as a local-file URL; the
// blank in the file name shows that paths are added as they stand.
void TestSamples::yesOpensTheSamplesFolder()
{
    TestEnvironment env;
    env.makeFile("program/Samples/a b.mp3");
    Form1 form;
    form.Form_Load();
    env.dialogs().yesNoAnswers.push_back(platform::MessageAnswer::Yes);
    QTest::mouseClick(form.Samples->PushButton9, Qt::LeftButton);
    QCOMPARE(Listed(form), QStringList({env.programFolder() + "/Samples/a b.mp3"}));
    QCOMPARE(env.desktop().opened, QList<QUrl>({QUrl::fromLocalFile(env.programFolder() + "/Samples")}));
}

// Rows use "<samples>" for the samples folder, replaced when the test runs. A record is fresh when
// at least one entry lies directly in that folder; an empty record, entries only elsewhere,
// entries in a subfolder, and a folder whose path merely begins with the same text all count as
// stale.
void TestSamples::staleRecord_data()
{
    QTest::addColumn<QString>("plainList");
    QTest::addColumn<bool>("stale");
    QTest::newRow("empty") << "" << true;
    QTest::newRow("another program's samples") << "/opt/old/Samples/a.mp3|/opt/old/Samples/b.mp3" << true;
    QTest::newRow("this program's samples") << "<samples>/a.mp3|<samples>/b.mp3" << false;
    QTest::newRow("one of them here") << "/opt/old/Samples/a.mp3|<samples>/b.mp3" << false;
    QTest::newRow("a folder below the samples") << "<samples>/old/a.mp3" << true;
    QTest::newRow("a folder whose name starts alike") << "<samples>2/a.mp3" << true;
}

void TestSamples::staleRecord()
{
    QFETCH(QString, plainList);
    QFETCH(bool, stale);
    TestEnvironment env;
    plainList.replace("<samples>", SamplesFolder());
    // SampleRecordIsStale takes the scrambled form, as it is stored, and must unscramble it with
    // SampleRecordKey itself.
    QCOMPARE(SampleRecordIsStale(ScrambleText(plainList, SampleRecordKey)), stale);
}

// A stale seeded record is replaced at start-up without any message, and the new record lists only
// a.mp3.
void TestSamples::recordOfAnotherFolderIsRenewedAtStart()
{
    TestEnvironment env;
    const QString a = env.makeFile("program/Samples/a.mp3");
    env.seedSetting("Snapshot", ScrambleText("/opt/old/Samples/a.mp3", SampleRecordKey));
    {
        // This form lives in its own scope, so it is gone before the second start-up.
        Form1 form;
        form.Form_Load();
        QVERIFY(env.dialogs().messages.empty());
    }
    QCOMPARE(recordedPlainList(), a);

    // A record of this program's folder stays: a file added later is not recorded.
    env.makeFile("program/Samples/b.mp3");
    Form1 form;
    form.Form_Load();
    QCOMPARE(recordedPlainList(), a);
}

QTEST_MAIN(TestSamples)
#include "test_samples.moc"
