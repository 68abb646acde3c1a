#include "cli/commandline.h"
#include "engine/soundengine.h"
#include "engine/soxcommand.h"
#include "soundmeasure.h"
#include "toolrun.h"

#include <QtTest>
#include <optional>

// The finer sound: SoX's single stretch pass.
class TestFiner : public QObject {
    Q_OBJECT
private slots:
    void engineTexts_data();
    void engineTexts();
    void engineOnTheCommandLine_data();
    void engineOnTheCommandLine();
    void tempoPitchArguments_data();
    void tempoPitchArguments();
    void onePassSoundsAsTwoPasses_data();
    void onePassSoundsAsTwoPasses();

private:
    QTemporaryDir temp_;
};

void TestFiner::engineTexts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<SoundEngine>("engine");
    QTest::addColumn<QString>("written");
    QTest::newRow("fast") << "fast" << SoundEngine::Fast << "fast";
    QTest::newRow("finer") << "finer" << SoundEngine::Finer << "finer";
    QTest::newRow("voice") << "voice" << SoundEngine::Voice << "voice";
    QTest::newRow("missing") << "" << SoundEngine::Fast << "fast";
    QTest::newRow("capitals") << "Finer" << SoundEngine::Fast << "fast";
    QTest::newRow("blank after") << "voice " << SoundEngine::Fast << "fast";
    QTest::newRow("a number") << "1" << SoundEngine::Fast << "fast";
}

void TestFiner::engineTexts()
{
    QFETCH(QString, text);
    QFETCH(SoundEngine, engine);
    QFETCH(QString, written);
    QCOMPARE(SoundEngineFromText(text), engine);
    QCOMPARE(SoundEngineText(engine), written);
}

void TestFiner::engineOnTheCommandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<SoundEngine>("engine");
    QTest::newRow("default") << QStringList{"--convert", "-p", "3", "a.mp3"} << SoundEngine::Fast;
    QTest::newRow("short") << QStringList{"--convert", "-e", "finer", "a.mp3"} << SoundEngine::Finer;
    QTest::newRow("joined") << QStringList{"--convert", "-evoice", "a.mp3"} << SoundEngine::Voice;
    QTest::newRow("in a cluster") << QStringList{"--convert", "-qe", "voice", "a.mp3"} << SoundEngine::Voice;
    QTest::newRow("long with =") << QStringList{"--convert", "--engine=fast", "a.mp3"} << SoundEngine::Fast;
    QTest::newRow("the last one counts") << QStringList{"--convert", "-e", "voice", "--engine", "finer", "a.mp3"}
                                         << SoundEngine::Finer;
}

void TestFiner::engineOnTheCommandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(SoundEngine, engine);
    QList<QByteArray> raw;
    for (const QString& argument : arguments)
        raw.append(argument.toUtf8());
    const CommandLine line = ParseCommandLine(raw, 1);
    QCOMPARE(line.usageError, QString());
    QCOMPARE(line.action, CommandLine::Action::Convert);
    QCOMPARE(line.convert.engine, engine);
}

void TestFiner::tempoPitchArguments_data()
{
    QTest::addColumn<std::optional<double>>("tempo");
    QTest::addColumn<int>("cents");
    QTest::addColumn<QStringList>("arguments");
    const std::optional<double> none;
    QTest::newRow("nothing") << none << 0 << QStringList{};
    QTest::newRow("no shift: tempo alone") << std::optional(0.5) << 0 << QStringList{"tempo", "0.5"};
    QTest::newRow("no shift, tempo 1") << std::optional(1.0) << 0 << QStringList{"tempo", "1"};
    QTest::newRow("shift alone") << none << 10 << QStringList{"tempo", "0.994240423817547", "speed", "10c"};
    QTest::newRow("both") << std::optional(1.25) << 300 << QStringList{"tempo", "1.05112051906714", "speed", "300c"};
    QTest::newRow("tempo 1/3") << std::optional(1.0 / 3) << 300 << QStringList{"tempo", "0.280298805084572", "speed", "300c"};
    QTest::newRow("G = 1, faster") << std::optional(2.0) << 1200 << QStringList{"speed", "1200c"};
    QTest::newRow("G = 1, slower") << std::optional(0.5) << -1200 << QStringList{"speed", "-1200c"};
    QTest::newRow("G = 0.1 exactly") << std::optional(0.2) << 1200 << QStringList{"tempo", "0.1", "speed", "1200c"};
    QTest::newRow("G just under 0.1") << std::optional(0.19999) << 1200 << QStringList{"tempo", "0.19999", "pitch", "1200"};
    QTest::newRow("slowest, shift down") << std::optional(0.1) << -10 << QStringList{"tempo", "0.100579294106785", "speed", "-10c"};
    QTest::newRow("slowest, shift up") << std::optional(0.1) << 10 << QStringList{"tempo", "0.1", "pitch", "10"};
    QTest::newRow("1/6 at 880 cents") << std::optional(1.0 / 6) << 880
                                      << QStringList{"tempo", "0.100252086340176", "speed", "880c"};
    QTest::newRow("1/6 at 890 cents") << std::optional(1.0 / 6) << 890
                                      << QStringList{"tempo", "0.166666666666667", "pitch", "890"};
    QTest::newRow("G = 100 exactly") << std::optional(50.0) << -1200 << QStringList{"tempo", "100", "speed", "-1200c"};
    QTest::newRow("G just over 100") << std::optional(50.001) << -1200 << QStringList{"tempo", "50.001", "pitch", "-1200"};
}

void TestFiner::tempoPitchArguments()
{
    QFETCH(std::optional<double>, tempo);
    QFETCH(int, cents);
    QFETCH(QStringList, arguments);
    QLocale::setDefault(QLocale(QLocale::German));  // writes decimals with ","
    const QStringList made = TempoPitchArguments(tempo, cents);
    QLocale::setDefault(QLocale::c());
    QCOMPARE(made, arguments);
}

// The single pass must give what the two passes gave: the same length (within 5
// samples) and the same pitch (within 1.5 cents); SoX itself judges the edges.
void TestFiner::onePassSoundsAsTwoPasses_data()
{
    QTest::addColumn<int>("speed");
    QTest::addColumn<int>("pitch");
    QTest::newRow("half speed, 3 semitones up") << -2 << 30;
    QTest::newRow("twice as fast, 5 semitones down") << 2 << -50;
    QTest::newRow("speed 0, 7 semitones up") << 0 << 70;
    QTest::newRow("G = 1") << 2 << 120;
    QTest::newRow("slowest, shift down") << -10 << -1;
    QTest::newRow("1/6 at 880 cents") << -6 << 88;
    QTest::newRow("fastest, octave down") << 10 << -120;
}

void TestFiner::onePassSoundsAsTwoPasses()
{
    QFETCH(int, speed);
    QFETCH(int, pitch);
    const QString input = temp_.filePath("tone.wav");
    if (!QFile::exists(input))
        QVERIFY(Sox({"-n", "-r", "44100", "-c", "1", input, "synth", "3", "sine", "440"}).ok);
    const std::optional<double> tempo = speed == 0 ? std::nullopt : std::optional(TempoFactor(speed));
    const QString one = temp_.filePath("one.wav"), two = temp_.filePath("two.wav");
    QVERIFY(Sox(QStringList{input, one} + EffectArguments(speed, pitch)).ok);
    QVERIFY(Sox(QStringList{input, two} + SeparateTempoPitchArguments(tempo, pitch * 10)).ok);
    const std::vector<float> single = MonoSamples(one, 44100), separate = MonoSamples(two, 44100);
    QVERIFY2(std::abs(qint64(single.size()) - qint64(separate.size())) <= 5,
             qPrintable(QString("%1 samples against %2").arg(single.size()).arg(separate.size())));
    const double expected = 440 * std::exp2(pitch / 120.0);
    const double singleHz = PeakFrequency(Middle(single, 44100), 44100, expected * 0.97, expected * 1.03);
    const double separateHz = PeakFrequency(Middle(separate, 44100), 44100, expected * 0.97, expected * 1.03);
    QVERIFY2(std::abs(CentsBetween(separateHz, singleHz)) <= 1.5,
             qPrintable(QString("%1 Hz against %2 Hz").arg(singleHz).arg(separateHz)));
}

QTEST_GUILESS_MAIN(TestFiner)
#include "test_finer.moc"
