/*
 * Tests the finer and voice sound engines at each level: engine names and the `-e`/`--engine`
 * option, the offline Rubber Band finer engine, the project's `Stretcher`, the SoX argument
 * builders, and whole conversions through `ConversionJob` and through the separately built
 * program. One temporary folder, exported as TEMP in `initTestCase`, holds the work folder and the
 * WAV files shared across rows, so that setup must come first and `cleanupTestCase` last. Audio
 * checks synthesize a 440 Hz sine, process it, then compare length in samples and pitch in cents
 * at the peak frequency. The stop and terminate tests wait until a hidden partial result exists
 * and is growing, then check that it and every SoX child are gone.
 */
#include "cli/commandline.h"
#include "engine/conversionjob.h"
#include "engine/soundengine.h"
#include "engine/soxcommand.h"
#include "engine/stretcher.h"
#include "engine/workfolder.h"
#include "soundmeasure.h"
#include "toolrun.h"

#include <QtTest>
#include <cmath>
#include <numbers>
#include <optional>
#include <csignal>
#include <rubberband/RubberBandStretcher.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>

namespace {

// Sample rate used by `Sine` and by the in-process stretcher tests; the file-based tests pass
// their own rates.
constexpr int Rate = 44100;

// `seconds` of a sine at `hertz`, the same in each of `channels` interleaved channels.
std::vector<float> Sine(double seconds, double hertz, int channels)
{
    // Each frame pushes `channels` copies of one value, so 1 s in stereo gives 44100 frames and
    // 88200 floats, at amplitude 0.5.
    std::vector<float> samples;
    // Rounded rather than truncated, so a fractional frame count such as 0.5 s at 44100 Hz (22050
    // frames) comes out exact.
    const qint64 frames = std::llround(seconds * Rate);
    for (qint64 i = 0; i < frames; ++i)
        samples.insert(samples.end(), size_t(channels), float(0.5 * std::sin(2 * std::numbers::pi * hertz * double(i) / Rate)));
    return samples;
}

// The first channel of interleaved samples.
std::vector<float> FirstChannel(const std::vector<float>& interleaved, int channels)
{
    std::vector<float> channel;
    // Steps one frame at a time; if the size is not a multiple of `channels`, the last partial
    // frame still contributes its first sample.
    for (size_t i = 0; i < interleaved.size(); i += size_t(channels))
        channel.push_back(interleaved[i]);
    return channel;
}

// Partial results that a conversion must never leave behind.
QStringList PartialFiles(const QString& folder)
{
    // QDir::Hidden is needed because the partial names start with a dot and would otherwise be
    // skipped.
    return QDir(folder).entryList({QStringLiteral(".keltrune-*")}, QDir::Files | QDir::Hidden);
}

// The SoX processes whose parent is `pid`, by id.
QStringList SoxChildrenOf(qint64 pid)
{
    QStringList found;
    // Scans every process on the system, not only children of this test, so the filter below does
    // the selection.
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
        QFile stat("/proc/" + entry + "/stat");
        // Non-numeric entries such as "self" parse to 0 and are skipped, as are processes that
        // exited before their stat file could be opened.
        if (entry.toLongLong() <= 0 || !stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state parent ...".
        const QByteArray text = stat.readAll();
        // Cuts after the last ')' plus the following space, so a command name containing ')' or
        // spaces cannot shift the fields; field 0 is then the state and field 1 the parent id.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        // The command name appears in parentheses in the stat text, so "(sox)" picks SoX processes
        // only.
        if (text.contains("(sox)") && fields.size() > 1 && fields.at(1).toLongLong() == pid)
            found.append(entry);
    }
    return found;
}

QString TitleOf(const QString& path)
{
    TagLib::MPEG::File file(QFile::encodeName(path).constData());
    // Returns an empty string when the file has no ID3v2 tag; to8Bit(true) yields UTF-8 for
    // QString::fromStdString.
    return file.hasID3v2Tag() ? QString::fromStdString(file.ID3v2Tag()->title().to8Bit(true)) : QString();
}

// A sine of `seconds` at `hertz` as an MP3 at `rate` with `channels`, titled "A tune".
void MakeTitledMp3(const QString& path, double seconds, int hertz, int rate, int channels)
{
    // Encodes at 128 kbit/s straight from SoX's synth, so the file has no title until the tag is
    // added below.
    QVERIFY(Sox({"-n", "-r", QString::number(rate), "-c", QString::number(channels), "-C", "128", path, "synth",
                 QString::number(seconds), "sine", QString::number(hertz)}).ok);
    TagLib::MPEG::File file(QFile::encodeName(path).constData());
    // Creates the ID3v2 tag if absent, so the conversion test can check that tags survive.
    file.ID3v2Tag(true)->setTitle(TagLib::String("A tune", TagLib::String::UTF8));
    QVERIFY(file.save());
}

} // namespace

// The finer sound: SoX's single stretch pass.
class TestFiner : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void engineTexts_data();
    void engineTexts();
    void engineOnTheCommandLine_data();
    void engineOnTheCommandLine();
    void offlineFinerEngineNeedsNoStudy();
    void stretcherKeepsLengthAndPitch_data();
    void stretcherKeepsLengthAndPitch();
    void finerConversionOfAFile_data();
    void finerConversionOfAFile();
    void finerStopLeavesNoSoxAndNoPartial();
    void terminatedFinerRunLeavesNoSoxAndNoPartial();
    void finerArguments_data();
    void finerArguments();
    void tempoPitchArguments_data();
    void tempoPitchArguments();
    void onePassSoundsAsTwoPasses_data();
    void onePassSoundsAsTwoPasses();

private:
    // Lives for the whole run: the work folder goes here through TEMP, and
    // `onePassSoundsAsTwoPasses` keeps tone.wav, one.wav and two.wav here between rows.
    QTemporaryDir temp_;
};

void TestFiner::initTestCase()
{
    QVERIFY(temp_.isValid());
    // Set before `PrepareWorkFolder` so the work folder is created inside `temp_` rather than in
    // the system temporary folder.
    qputenv("TEMP", QFile::encodeName(temp_.path()));
    // An empty optional is the expected outcome here; any value fails the whole suite before a
    // test runs.
    QCOMPARE(PrepareWorkFolder(), std::nullopt);  // where a run records its partial results
}

void TestFiner::cleanupTestCase()
{
    // Matches `PrepareWorkFolder` in `initTestCase`; runs after the last test, once no conversion
    // can still be using the folder.
    RemoveWorkFolder();
}

void TestFiner::engineTexts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<SoundEngine>("engine");
    QTest::addColumn<QString>("written");
    QTest::newRow("fast") << "fast" << SoundEngine::Fast << "fast";
    QTest::newRow("finer") << "finer" << SoundEngine::Finer << "finer";
    QTest::newRow("voice") << "voice" << SoundEngine::Voice << "voice";
    // Parsing is exact and case-sensitive: empty, capitalized, trailing-blank and numeric texts
    // all fall back to Fast, which is then written as "fast".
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
    // No engine option at all yields Fast; `-p 3` is included to show that other options do not
    // change the engine.
    QTest::newRow("default") << QStringList{"--convert", "-p", "3", "a.mp3"} << SoundEngine::Fast;
    QTest::newRow("short") << QStringList{"--convert", "-e", "finer", "a.mp3"} << SoundEngine::Finer;
    QTest::newRow("joined") << QStringList{"--convert", "-evoice", "a.mp3"} << SoundEngine::Voice;
    // `-qe` is a cluster whose last letter takes the next argument as its value, as `-e voice`
    // would.
    QTest::newRow("in a cluster") << QStringList{"--convert", "-qe", "voice", "a.mp3"} << SoundEngine::Voice;
    QTest::newRow("long with =") << QStringList{"--convert", "--engine=fast", "a.mp3"} << SoundEngine::Fast;
    // Repeated options do not conflict: the later `--engine finer` overrides the earlier `-e
    // voice`.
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
    // The raw arguments are UTF-8 bytes, as a program receives them, rather than QStrings.
    const CommandLine line = ParseCommandLine(raw, 1);
    // An empty usage error means every row parses cleanly; the engine is checked only after that.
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
    const std::vector<float> input = Sine(2, 440, 1);  // three seconds out: room for a second from the middle
    // A pitch scale of 2^(3/12) ≈ 1.189 moves 440 Hz to about 523.3 Hz, inside the 500–560 Hz
    // search window used below.
    const double ratio = 1.5, scale = std::exp2(3 / 12.0);
    RubberBandStretcher stretcher(Rate, 1, RubberBandStretcher::OptionProcessOffline | RubberBandStretcher::OptionEngineFiner,
                                  ratio, scale);
    // Version 3 confirms that the finer engine, not the faster one, was selected by the options.
    QCOMPARE(stretcher.getEngineVersion(), 3);
    // Matches the 4096-frame blocks fed below, since a block larger than the maximum process size
    // would not be accepted.
    stretcher.setMaxProcessSize(4096);
    // Gives the input length up front, which the test relies on in place of calling study().
    stretcher.setExpectedInputDuration(input.size());
    std::vector<float> output, block(4096);
    // Pulls out everything ready after each `process`, at most one 4096-frame block per retrieve,
    // so output never piles up inside the stretcher.
    auto drain = [&] {
        for (int available = stretcher.available(); available > 0; available = stretcher.available()) {
            float* out = block.data();
            const size_t got = stretcher.retrieve(&out, std::min<size_t>(size_t(available), block.size()));
            output.insert(output.end(), block.begin(), block.begin() + std::ptrdiff_t(got));
        }
    };
    // 88200 frames make 21 full blocks and a last one of 2184 frames.
    for (size_t done = 0; done < input.size(); done += 4096) {
        const float* in = input.data() + done;
        const size_t count = std::min<size_t>(4096, input.size() - done);
        // The final flag is set only on the last block, which lets the engine flush its tail.
        stretcher.process(&in, count, done + count == input.size());
        drain();
    }
    QCOMPARE(stretcher.available(), -1);  // all of it came out, in the calls above
    const double expected = double(input.size()) * ratio;
    // 88200 × 1.5 = 132300 frames expected, with at most 5 frames of slack.
    QVERIFY2(std::abs(double(output.size()) - expected) <= 5, qPrintable(QString::number(output.size())));
    // No start delay: the sine is there from the first 10 ms on.
    const auto opening = std::max_element(output.begin(), output.begin() + Rate / 100,
                                          [](float a, float b) { return std::abs(a) < std::abs(b); });
    // 10 ms is 441 samples; a peak above 0.2 against the input's 0.5 shows the sound starts at
    // once rather than after silence.
    QVERIFY2(std::abs(*opening) > 0.2, qPrintable(QString::number(*opening)));
    // Middle cuts out a second from the middle of the 3-second output, away from the edges where
    // the pitch settles.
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
    // Tempo 0.8 stretches 44100 frames to 55125; 300 cents moves 440 Hz to about 523.3 Hz.
    QTest::newRow("slower and higher, stereo") << 0.8 << 300 << 2 << true << false;
    QTest::newRow("faster and lower, mono") << 1.5 << -400 << 1 << true << false;
    // An expected length of 0 marks the input length as unknown, so `Stretcher` must work from the
    // final flag alone.
    QTest::newRow("length not known") << 1.25 << 300 << 2 << false << false;
    // Tempo 0.1 is the slowest case tested: 44100 frames become 441000.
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
    // The time ratio is the inverse of the tempo, so a tempo of 0.8 gives 1.25; cents become a
    // pitch scale of 2^(cents/1200).
    Stretcher stretcher({Rate, channels, 1 / tempo, std::exp2(cents / 1200.0), keepFormants, lengthKnown ? frames : 0});
    std::vector<float> output;
    // In uneven pieces, as a pipe delivers them.
    for (qint64 done = 0; done < frames;) {
        // Piece sizes vary with position: 3000 frames first, then 3004 at frame 3000 (3000 mod 7 =
        // 4), and so on, with the last piece taking the remainder.
        const qint64 count = std::min<qint64>(frames - done, 3000 + done % 7);
        // Only the last piece carries the final flag; each call returns whatever output is ready,
        // which may be empty.
        const std::vector<float> piece = stretcher.process(input.data() + done * channels, count, done + count == frames);
        output.insert(output.end(), piece.begin(), piece.end());
        done += count;
    }
    QCOMPARE(stretcher.framesIn(), frames);
    // The length must match the tempo exactly after rounding, e.g. 44100 / 1.5 = 29400 frames,
    // with no slack.
    QCOMPARE(qint64(output.size()) / channels, std::llround(double(frames) / tempo));
    QCOMPARE(stretcher.framesOut(), qint64(output.size()) / channels);
    const double expected = 440 * std::exp2(cents / 1200.0);
    // Only the first channel is measured, since every channel of the input carries the same sine.
    const double hertz = PeakFrequency(Middle(FirstChannel(output, channels), Rate), Rate, expected * 0.97, expected * 1.03);
    QVERIFY2(std::abs(CentsBetween(expected, hertz)) <= 0.5, qPrintable(QString::number(hertz)));
}

void TestFiner::finerConversionOfAFile_data()
{
    QTest::addColumn<SoundEngine>("engine");
    QTest::addColumn<int>("speed");
    QTest::addColumn<int>("pitch");
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("channels");
    QTest::newRow("finer, slower and higher, mono") << SoundEngine::Finer << -2 << 30 << 44100 << 1;
    QTest::newRow("voice, faster and lower, stereo 48 kHz") << SoundEngine::Voice << 2 << -40 << 48000 << 2;
    QTest::newRow("finer, pitch alone") << SoundEngine::Finer << 0 << 70 << 22050 << 2;
}

// The whole job: tags kept, the length the tempo asks for, the pitch the cents
// ask for, the input's own rate and channels, nothing left beside the result.
void TestFiner::finerConversionOfAFile()
{
    QFETCH(SoundEngine, engine);
    QFETCH(int, speed);
    QFETCH(int, pitch);
    QFETCH(int, rate);
    QFETCH(int, channels);
    QTemporaryDir dir;
    const QString input = dir.filePath("in.mp3"), output = dir.filePath("in_recorded.mp3");
    // Three seconds leave at least a second and a half even at the fastest row.
    MakeTitledMp3(input, 3, 440, rate, channels);  // twice as fast, still a second and a half to measure
    // `speed` and `pitch` are in the job's own units; pitch counts tenths of a semitone, as the
    // expected frequency below shows.
    ConversionJob job("sox", input, output, {speed, pitch, engine});
    QSignalSpy finished(&job, &ConversionJob::finished);
    job.start();
    QVERIFY(finished.wait(120000));
    QVERIFY2(job.result().success, qPrintable(job.result().reason));
    // An empty string means no tag was lost, which the title check below confirms for the title.
    QCOMPARE(job.result().tagsLost, QString());
    // Checked after `finished`, so the job must have removed or renamed its hidden partial file by
    // then.
    QCOMPARE(PartialFiles(dir.path()), QStringList());
    QCOMPARE(TitleOf(output), QStringLiteral("A tune"));
    // As long as the decoded input (with the encoder's delay and padding) at that tempo, give or take
    // the result's own padding.
    const double decoded = double(MonoSamples(input, rate).size()) / rate;
    // Both files are decoded at `rate`, so the lengths compare in seconds despite the different
    // rows' rates.
    const double seconds = double(MonoSamples(output, rate).size()) / rate;
    // The decoded input includes the MP3 encoder's delay and padding, so the comparison is against
    // that length rather than the nominal 3 s.
    QVERIFY2(std::abs(seconds - decoded / TempoFactor(speed)) < 0.1,
             qPrintable(QString("%1 s from %2 s").arg(seconds).arg(decoded)));
    // `sox --i` reports the output's own rate and channels, which must equal the input's rather
    // than a fixed format.
    QCOMPARE(Sox({"--i", "-r", output}).output.trimmed(), QString::number(rate));
    QCOMPARE(Sox({"--i", "-c", output}).output.trimmed(), QString::number(channels));
    // Pitch 30 means 300 cents: 440 × 2^(30/120) ≈ 523.3 Hz; −40 means 400 cents down, about 349.2
    // Hz.
    const double expected = 440 * std::exp2(pitch / 120.0);
    // Decoded at 44100 Hz whatever the file's rate, so the frequency search uses one rate for
    // every row.
    const double hertz = PeakFrequency(Middle(MonoSamples(output, 44100), 44100), 44100, expected * 0.97, expected * 1.03);
    QVERIFY2(std::abs(CentsBetween(expected, hertz)) <= 2, qPrintable(QString::number(hertz)));
}

void TestFiner::finerStopLeavesNoSoxAndNoPartial()
{
    QTemporaryDir dir;
    const QString input = dir.filePath("long.mp3");
    // A long input, so the run is still going when the partial file appears and the stop lands
    // mid-encode.
    MakeMp3(input, 60, 64);
    ConversionJob job("sox", input, dir.filePath("long_recorded.mp3"), {-2, 30, SoundEngine::Finer});
    QSignalSpy finished(&job, &ConversionJob::finished);
    job.start();
    // Stopped while the encoder writes the hidden partial result.
    QTRY_VERIFY_WITH_TIMEOUT(PartialFiles(dir.path()).size() == 1
                                 && QFileInfo(dir.filePath(PartialFiles(dir.path()).constFirst())).size() > 0,
                             60000);
    // Exactly two children while encoding: a third would be a process this check does not account
    // for.
    QCOMPARE(ChildProcesses().size(), 2);  // the decoder and the encoder
    job.stop();
    // `stop` only asks; the result is read after `finished`, when the job has cleaned up.
    QVERIFY(finished.wait());
    QVERIFY(job.result().stopped);
    QCOMPARE(PartialFiles(dir.path()), QStringList());
    // Retried, because the children may take a moment to be reaped after `finished`.
    QTRY_COMPARE(ChildProcesses(), QList<qint64>());
    // The hidden files are listed too, so any leftover partial or output file fails the check.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"long.mp3"});
}

void TestFiner::terminatedFinerRunLeavesNoSoxAndNoPartial()
{
    QTemporaryDir dir;
    // A separate TEMP for the launched program, so its work folder stays apart from the one this
    // suite uses.
    QVERIFY(QDir().mkpath(dir.filePath("tmp")));
    MakeMp3(dir.filePath("long.mp3"), 60, 64);
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("TEMP", dir.filePath("tmp"));
    program.setProcessEnvironment(environment);
    program.setWorkingDirectory(dir.path());
    // Runs the real program, so cleanup on SIGTERM is exercised in a separate process rather than
    // inside this test.
    program.start(KELTRUNE_PROGRAM, {"--convert", "-e", "finer", "-p", "40", "long.mp3"});
    // Stopped while the decoder and the encoder run and the partial result grows.
    QTRY_VERIFY_WITH_TIMEOUT(SoxChildrenOf(program.processId()).size() == 2 && PartialFiles(dir.path()).size() == 1
                                 && QFileInfo(dir.filePath(PartialFiles(dir.path()).constFirst())).size() > 0,
                             60000);
    // Recorded before the kill: once the program dies, its children get a new parent and
    // `SoxChildrenOf` could no longer find them.
    const QStringList sox = SoxChildrenOf(program.processId());
    QCOMPARE(::kill(pid_t(program.processId()), SIGTERM), 0);
    QVERIFY(program.waitForFinished(60000));
    // The program must end by the signal itself, not by returning normally after catching it.
    QCOMPARE(program.exitStatus(), QProcess::CrashExit);
    QCOMPARE(program.exitCode(), SIGTERM);
    // QDir::Files leaves out the "tmp" folder, so only the input may remain as a file in the
    // working directory.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"long.mp3"});
    // Retried until each recorded SoX process has left /proc.
    QTRY_VERIFY(std::none_of(sox.begin(), sox.end(), [](const QString& pid) { return QFile::exists("/proc/" + pid); }));
}

void TestFiner::finerArguments_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("bitRate");
    QTest::addColumn<QStringList>("decode");
    QTest::addColumn<QStringList>("encode");
    // Both builders write raw 32-bit float at the given rate and channels through "-" (standard
    // output and standard input).
    const QString out = "/out/.keltrune-1.mp3";
    QTest::newRow("stereo at 128k") << "/in/a b.mp3" << "128"
                                    << QStringList{"--no-glob", "--ignore-length", "/in/a b.mp3", "-t", "f32", "-r", "44100", "-c", "2", "-"}
                                    << QStringList{"-S", "-t", "f32", "-r", "44100", "-c", "2", "-", "-C", "128", "--no-glob", out};
    // A name starting with "-" is given a "./" prefix so SoX cannot read it as an option, and an
    // empty bit rate drops "-C".
    QTest::newRow("no bit rate, a name like an option")
        << "-x.mp3" << ""
        << QStringList{"--no-glob", "--ignore-length", "./-x.mp3", "-t", "f32", "-r", "44100", "-c", "2", "-"}
        << QStringList{"-S", "-t", "f32", "-r", "44100", "-c", "2", "-", "--no-glob", out};
}

void TestFiner::finerArguments()
{
    QFETCH(QString, input);
    QFETCH(QString, bitRate);
    QFETCH(QStringList, decode);
    QFETCH(QStringList, encode);
    QCOMPARE(FinerDecodeArguments(input, 44100, 2), decode);
    QCOMPARE(FinerEncodeArguments(bitRate, "/out/.keltrune-1.mp3", 44100, 2), encode);
}

void TestFiner::tempoPitchArguments_data()
{
    QTest::addColumn<std::optional<double>>("tempo");
    QTest::addColumn<int>("cents");
    QTest::addColumn<QStringList>("arguments");
    const std::optional<double> none;
    // No tempo and no shift yield no effect at all; tempo 1 alone is still written.
    QTest::newRow("nothing") << none << 0 << QStringList{};
    QTest::newRow("no shift: tempo alone") << std::optional(0.5) << 0 << QStringList{"tempo", "0.5"};
    QTest::newRow("no shift, tempo 1") << std::optional(1.0) << 0 << QStringList{"tempo", "1"};
    // With "speed Nc", tempo is divided by 2^(N/1200) to compensate, e.g. 1.25 / 2^(300/1200) ≈
    // 1.0511; G is that quotient.
    QTest::newRow("shift alone") << none << 10 << QStringList{"tempo", "0.994240423817547", "speed", "10c"};
    QTest::newRow("both") << std::optional(1.25) << 300 << QStringList{"tempo", "1.05112051906714", "speed", "300c"};
    QTest::newRow("tempo 1/3") << std::optional(1.0 / 3) << 300 << QStringList{"tempo", "0.280298805084572", "speed", "300c"};
    // When G is exactly 1, the "tempo" effect is left out and "speed" does all the work.
    QTest::newRow("G = 1, faster") << std::optional(2.0) << 1200 << QStringList{"speed", "1200c"};
    QTest::newRow("G = 1, slower") << std::optional(0.5) << -1200 << QStringList{"speed", "-1200c"};
    QTest::newRow("G = 0.1 exactly") << std::optional(0.2) << 1200 << QStringList{"tempo", "0.1", "speed", "1200c"};
    // Rows here encode the bound: G from 0.1 to 100 keeps "speed"; outside it, e.g. 0.19999 / 2 <
    // 0.1, the arguments switch to "tempo" plus "pitch" in cents.
    QTest::newRow("G just under 0.1") << std::optional(0.19999) << 1200 << QStringList{"tempo", "0.19999", "pitch", "1200"};
    QTest::newRow("slowest, shift down") << std::optional(0.1) << -10 << QStringList{"tempo", "0.100579294106785", "speed", "-10c"};
    QTest::newRow("slowest, shift up") << std::optional(0.1) << 10 << QStringList{"tempo", "0.1", "pitch", "10"};
    // 2^(880/1200) ≈ 1.6626, giving G ≈ 0.10025, which is in range; at 890 cents G ≈ 0.0997 falls
    // below it.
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
    // A locale with a decimal comma shows whether the numbers are written independently of the
    // default locale, as the expected "." forms require.
    QLocale::setDefault(QLocale(QLocale::German));  // writes decimals with ","
    const QStringList made = TempoPitchArguments(tempo, cents);
    // Restored before the comparison, so a failing row cannot leave German formatting for later
    // tests.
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
    // Made once and reused by every later row of this test.
    if (!QFile::exists(input))
        QVERIFY(Sox({"-n", "-r", "44100", "-c", "1", input, "synth", "3", "sine", "440"}).ok);
    // Speed 0 means no tempo change, which `SeparateTempoPitchArguments` receives as an empty
    // optional.
    const std::optional<double> tempo = speed == 0 ? std::nullopt : std::optional(TempoFactor(speed));
    const QString one = temp_.filePath("one.wav"), two = temp_.filePath("two.wav");
    QVERIFY(Sox(QStringList{input, one} + EffectArguments(speed, pitch)).ok);
    // The separate form takes cents, so pitch in tenths of a semitone is multiplied by 10.
    QVERIFY(Sox(QStringList{input, two} + SeparateTempoPitchArguments(tempo, pitch * 10)).ok);
    const std::vector<float> single = MonoSamples(one, 44100), separate = MonoSamples(two, 44100);
    QVERIFY2(std::abs(qint64(single.size()) - qint64(separate.size())) <= 5,
             qPrintable(QString("%1 samples against %2").arg(single.size()).arg(separate.size())));
    const double expected = 440 * std::exp2(pitch / 120.0);
    const double singleHz = PeakFrequency(Middle(single, 44100), 44100, expected * 0.97, expected * 1.03);
    const double separateHz = PeakFrequency(Middle(separate, 44100), 44100, expected * 0.97, expected * 1.03);
    // The two passes are compared with each other, not with the ideal frequency, which only sets
    // the ±3% search window.
    QVERIFY2(std::abs(CentsBetween(separateHz, singleHz)) <= 1.5,
             qPrintable(QString("%1 Hz against %2 Hz").arg(singleHz).arg(separateHz)));
}

QTEST_GUILESS_MAIN(TestFiner)
#include "test_finer.moc"
