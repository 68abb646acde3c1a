#include "cli/commandline.h"
#include "engine/soundengine.h"
#include "engine/soxcommand.h"
#include "engine/stretcher.h"
#include "soundmeasure.h"
#include "toolrun.h"

#include <QtTest>
#include <cmath>
#include <numbers>
#include <optional>
#include <rubberband/RubberBandStretcher.h>

namespace {

constexpr int Rate = 44100;

// `seconds` of a sine at `hertz`, the same in each of `channels` interleaved channels.
std::vector<float> Sine(double seconds, double hertz, int channels)
{
    std::vector<float> samples;
    const qint64 frames = std::llround(seconds * Rate);
    for (qint64 i = 0; i < frames; ++i)
        samples.insert(samples.end(), size_t(channels), float(0.5 * std::sin(2 * std::numbers::pi * hertz * double(i) / Rate)));
    return samples;
}

// The first channel of interleaved samples.
std::vector<float> FirstChannel(const std::vector<float>& interleaved, int channels)
{
    std::vector<float> channel;
    for (size_t i = 0; i < interleaved.size(); i += size_t(channels))
        channel.push_back(interleaved[i]);
    return channel;
}

} // namespace

// The finer sound: SoX's single stretch pass.
class TestFiner : public QObject {
    Q_OBJECT
private slots:
    void engineTexts_data();
    void engineTexts();
    void engineOnTheCommandLine_data();
    void engineOnTheCommandLine();
    void offlineFinerEngineNeedsNoStudy();
    void stretcherKeepsLengthAndPitch_data();
    void stretcherKeepsLengthAndPitch();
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

// The library's header calls study() required in offline mode; in 3.1.2 the
// finer engine does not need it once it knows the input's length. Should a new
// version need it, this fails: the output would be empty or of another length.
void TestFiner::offlineFinerEngineNeedsNoStudy()
{
    using RubberBand::RubberBandStretcher;
    const std::vector<float> input = Sine(10, 440, 1);
    const double ratio = 1.5, scale = std::exp2(3 / 12.0);
    RubberBandStretcher stretcher(Rate, 1, RubberBandStretcher::OptionProcessOffline | RubberBandStretcher::OptionEngineFiner,
                                  ratio, scale);
    QCOMPARE(stretcher.getEngineVersion(), 3);
    stretcher.setMaxProcessSize(4096);
    stretcher.setExpectedInputDuration(input.size());
    std::vector<float> output, block(4096);
    auto drain = [&] {
        for (int available = stretcher.available(); available > 0; available = stretcher.available()) {
            float* out = block.data();
            const size_t got = stretcher.retrieve(&out, std::min<size_t>(size_t(available), block.size()));
            output.insert(output.end(), block.begin(), block.begin() + std::ptrdiff_t(got));
        }
    };
    for (size_t done = 0; done < input.size(); done += 4096) {
        const float* in = input.data() + done;
        const size_t count = std::min<size_t>(4096, input.size() - done);
        stretcher.process(&in, count, done + count == input.size());
        drain();
    }
    QCOMPARE(stretcher.available(), -1);  // all of it came out, in the calls above
    const double expected = double(input.size()) * ratio;
    QVERIFY2(std::abs(double(output.size()) - expected) <= 5, qPrintable(QString::number(output.size())));
    // No start delay: the sine is there from the first 10 ms on.
    const auto opening = std::max_element(output.begin(), output.begin() + Rate / 100,
                                          [](float a, float b) { return std::abs(a) < std::abs(b); });
    QVERIFY2(std::abs(*opening) > 0.2, qPrintable(QString::number(*opening)));
    const double hertz = PeakFrequency(Middle(output, Rate), Rate, 500, 560);
    QVERIFY2(std::abs(CentsBetween(440 * scale, hertz)) <= 0.5, qPrintable(QString::number(hertz)));
}

void TestFiner::stretcherKeepsLengthAndPitch_data()
{
    QTest::addColumn<double>("tempo");
    QTest::addColumn<int>("cents");
    QTest::addColumn<int>("channels");
    QTest::addColumn<bool>("lengthKnown");
    QTest::addColumn<bool>("keepFormants");
    QTest::newRow("slower and higher, stereo") << 0.8 << 300 << 2 << true << false;
    QTest::newRow("faster and lower, mono") << 1.5 << -400 << 1 << true << false;
    QTest::newRow("length not known") << 1.25 << 300 << 2 << false << false;
    QTest::newRow("slowest, an octave up") << 0.1 << 1200 << 1 << true << false;
    QTest::newRow("voice") << 0.5 << 700 << 2 << true << true;
}

void TestFiner::stretcherKeepsLengthAndPitch()
{
    QFETCH(double, tempo);
    QFETCH(int, cents);
    QFETCH(int, channels);
    QFETCH(bool, lengthKnown);
    QFETCH(bool, keepFormants);
    const std::vector<float> input = Sine(1, 440, channels);
    const qint64 frames = qint64(input.size()) / channels;
    Stretcher stretcher({Rate, channels, 1 / tempo, std::exp2(cents / 1200.0), keepFormants, lengthKnown ? frames : 0});
    std::vector<float> output;
    // In uneven pieces, as a pipe delivers them.
    for (qint64 done = 0; done < frames;) {
        const qint64 count = std::min<qint64>(frames - done, 3000 + done % 7);
        const std::vector<float> piece = stretcher.process(input.data() + done * channels, count, done + count == frames);
        output.insert(output.end(), piece.begin(), piece.end());
        done += count;
    }
    QCOMPARE(stretcher.framesIn(), frames);
    QCOMPARE(qint64(output.size()) / channels, std::llround(double(frames) / tempo));
    QCOMPARE(stretcher.framesOut(), qint64(output.size()) / channels);
    const double expected = 440 * std::exp2(cents / 1200.0);
    const double hertz = PeakFrequency(Middle(FirstChannel(output, channels), Rate), Rate, expected * 0.97, expected * 1.03);
    QVERIFY2(std::abs(CentsBetween(expected, hertz)) <= 0.5, qPrintable(QString::number(hertz)));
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
