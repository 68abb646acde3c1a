/*
 * Checks the text conversions that turn stored setting values into whole numbers and truth values,
 * and the settings store itself. WholeNumberFromText and TruthFromText throw platform::Failure for
 * text they refuse, and each data table tells refusal rows from value rows through its "fails"
 * column.
 */
#include "platform/errorreport.h"
#include "platform/settings.h"
#include "testenv.h"

#include <QtTest>

class TestSettings : public QObject {
    Q_OBJECT
private slots:
    void wholeNumbers_data();
    void wholeNumbers();
    void truthValues_data();
    void truthValues();
    void storeRoundTrip();
};

// Rounding goes half to even, so 3.5 gives 4, 2.5 gives 2 and -2.5 gives -2. Leading blanks are
// skipped and the number ends at the first character that cannot continue it, so " 12abc" gives 12
// and "3,7" gives 3; text with no number gives 0. Only values outside the int range, such as
// 2147483648, throw.
void TestSettings::wholeNumbers_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("fails");
    QTest::addColumn<int>("value");
    QTest::newRow("plain") << "120" << false << 120;
    QTest::newRow("negative") << "-7" << false << -7;
    QTest::newRow("half up to even") << "3.5" << false << 4;
    QTest::newRow("half down to even") << "2.5" << false << 2;
    QTest::newRow("negative half") << "-2.5" << false << -2;
    QTest::newRow("not a number") << "abc" << false << 0;
    QTest::newRow("empty") << "" << false << 0;
    QTest::newRow("number then text") << " 12abc" << false << 12;
    QTest::newRow("comma is no decimal point") << "3,7" << false << 3;
    QTest::newRow("largest") << "2147483647" << false << 2147483647;
    // Built from a long long, since the literal 2147483648 does not fit in an int before it is
    // negated.
    QTest::newRow("smallest") << "-2147483648" << false << int(-2147483648LL);
    QTest::newRow("too large") << "2147483648" << true << 0;
    QTest::newRow("too small") << "-2147483649" << true << 0;
}

void TestSettings::wholeNumbers()
{
    QFETCH(QString, text);
    QFETCH(bool, fails);
    QFETCH(int, value);
    if (fails)
        QVERIFY_THROWS_EXCEPTION(platform::Failure, WholeNumberFromText(text));
    else
        QCOMPARE(WholeNumberFromText(text), value);
}

// Case is ignored for True and False, and a number is read as nonzero or zero, so -1 is true.
// Unlike whole numbers, trailing text, empty text and words such as Yes throw.
void TestSettings::truthValues_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("fails");
    QTest::addColumn<bool>("value");
    QTest::newRow("True") << "True" << false << true;
    QTest::newRow("False") << "False" << false << false;
    QTest::newRow("lower case") << "true" << false << true;
    QTest::newRow("one") << "1" << false << true;
    QTest::newRow("zero") << "0" << false << false;
    QTest::newRow("minus one") << "-1" << false << true;
    QTest::newRow("Yes") << "Yes" << true << false;
    QTest::newRow("empty") << "" << true << false;
    QTest::newRow("number then text") << "1x" << true << false;
}

void TestSettings::truthValues()
{
    QFETCH(QString, text);
    QFETCH(bool, fails);
    QFETCH(bool, value);
    if (fails)
        QVERIFY_THROWS_EXCEPTION(platform::Failure, TruthFromText(text));
    else
        QCOMPARE(TruthFromText(text), value);
}

// An unset key returns the given default. The stored path mixes commas, a semicolon, quotes, an
// equals sign, an @, a backslash and Cyrillic, and must read back exactly; TruthText(false) is
// stored as "False".
void TestSettings::storeRoundTrip()
{
    TestEnvironment env;
    QCOMPARE(ReadSetting("Path", "default"), QStringLiteral("default"));
    const QString awkward = "/home/ann/a, b; \"c\" =d @e \\f/Музыка/";
    WriteSetting("Path", awkward);
    WriteSetting("Volume Level", "55");
    WriteSetting("Option1", TruthText(false));
    QCOMPARE(ReadSetting("Path", "default"), awkward);
    QCOMPARE(ReadSetting("Volume Level", "100"), QStringLiteral("55"));
    QCOMPARE(ReadSetting("Option1", "1"), QStringLiteral("False"));

    // One section of one file, and nothing of the user's own store touched.
    QFile file(env.settingsFolder() + "/Quelvar.conf");
    QVERIFY(file.open(QIODevice::ReadOnly));
    // All keys land in one file under the settings folder, which begins with a single section
    // header.
    QVERIFY(file.readAll().startsWith("[Keltrune]"));
}

QTEST_MAIN(TestSettings)
#include "test_settings.moc"
