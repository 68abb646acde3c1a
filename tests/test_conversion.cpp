#include "shell/batchrun.h"
#include "engine/paths.h"
#include "shell/processrunner.h"
#include "engine/soxcommand.h"
#include "engine/workfolder.h"
#include "filelist/inputlist.h"
#include "platform/eventpump.h"
#include "platform/textprogressbar.h"
#include "shell/form1.h"
#include "testenv.h"
#include "toolrun.h"

#include <QtTest>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTreeWidget>
#include <algorithm>

namespace {

QString BitRateOf(const QString& path) { return Sox({"--i", "-B", path}).output.trimmed(); }
double SecondsOf(const QString& path) { return Sox({"--i", "-D", path}).output.toDouble(); }

double RoughFrequencyOf(const QString& path)
{
    static const QRegularExpression rough(QStringLiteral("Rough\\s+frequency:\\s+(\\d+)"));
    return rough.match(Sox({"--no-glob", path, "-n", "stat"}).output).captured(1).toDouble();
}

QByteArray Content(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Files a run must never leave behind: partial results.
QStringList PartialFiles(const QString& folder)
{
    return QDir(folder).entryList({QStringLiteral(".keltrune-*")}, QDir::Files | QDir::Hidden);
}

// Records what a wait shows.
class RecordingDisplay : public RunnerDisplay {
public:
    void setText(const QString& text) override { texts.append(text); }
    void setValue(double value) override { values.append(value); }
    QStringList texts;
    QList<double> values;
};

// The main window after start-up, with "Start Saving" ready: results beside the
// inputs, Pitch 1 (which keeps the length, so that short results still show
// their bit rate).
struct Window {
    Window()
    {
        form.Form_Load();
        form.Option2->setChecked(true);
        form.Slider2->setValue(1);
    }
    void add(const QStringList& paths)
    {
        for (const QString& path : paths)
            AppendItem(form.ListView1, path);
    }
    void startSaving() { form.PushButton5->click(); }
    QStringList messages() { return env.dialogs().messageTexts(); }

    TestEnvironment env;
    Form1 form;
};

} // namespace

class TestConversion : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();

    void tempoFactor_data();
    void tempoFactor();
    void bitRateFromProbe_data();
    void bitRateFromProbe();
    void commandLines_data();
    void commandLines();
    void previewCommandLines_data();
    void previewCommandLines();
    void outputPath_data();
    void outputPath();
    void soxTexts();
    void runnerProgress_data();
    void runnerProgress();
    void refusals_data();
    void refusals();
    void summary();

    void workFolderIsPrivate();
    void runnerReportsTheChild();
    void runnerCountsOncePerPoll();
    void runnerStopsWhenTheWindowCloses();

    void conversionFollowsTheSliders_data();
    void conversionFollowsTheSliders();
    void hostileNamesConvert();
    void failuresAreNamedAndLeaveNothing();
    void unwritableFolderIsReported();
    void missingOrMp3LessSoxIsReported_data();
    void missingOrMp3LessSoxIsReported();
    void windowStaysUsableDuringRun();
    void nameClashesLoseNothing();
    void closingDuringRunStopsEverything();
    void endToEnd();

private:
    QTemporaryDir temp_;
};

void TestConversion::initTestCase()
{
    QVERIFY(temp_.isValid());
    qputenv("TEMP", QFile::encodeName(temp_.path()));
    RemoveWorkFolder();
}

void TestConversion::tempoFactor_data()
{
    QTest::addColumn<int>("speed");
    QTest::addColumn<QString>("factor");
    for (int speed = 1; speed <= 10; ++speed)
        QTest::addRow("%d", speed) << speed << QString::number(speed);
    const char* slower[] = {"1", "0.5", "0.333333333333333", "0.25", "0.2", "0.166666666666667",
                            "0.142857142857143", "0.125", "0.111111111111111", "0.1"};
    for (int speed = -1; speed >= -10; --speed)
        QTest::addRow("%d", speed) << speed << QString::fromLatin1(slower[-speed - 1]);
}

void TestConversion::tempoFactor()
{
    QFETCH(int, speed);
    QFETCH(QString, factor);
    QLocale::setDefault(QLocale(QLocale::German));  // writes decimals with ","
    const QString text = TempoFactorText(speed);
    QLocale::setDefault(QLocale::c());
    QCOMPARE(text, factor);
    QCOMPARE(TempoFactor(speed), factor.toDouble());
}

void TestConversion::bitRateFromProbe_data()
{
    QTest::addColumn<QString>("probe");
    QTest::addColumn<QString>("bitRate");
    QTest::newRow("SoX's answer") << "128k\n" << "128";
    QTest::newRow("fraction") << "64.0k\n" << "64.0";
    QTest::newRow("WAV named .mp3") << "1.41M\n" << "";
    QTest::newRow("no number") << "k" << "";
    QTest::newRow("words before k") << "bad file: unknown\n" << "";
    QTest::newRow("empty file") << "empty file" << "";
    QTest::newRow("nothing") << "" << "";
}

void TestConversion::bitRateFromProbe()
{
    QFETCH(QString, probe);
    QFETCH(QString, bitRate);
    QCOMPARE(BitRateFromProbe(probe), bitRate);
}

void TestConversion::commandLines_data()
{
    QTest::addColumn<QString>("bitRate");
    QTest::addColumn<int>("speed");
    QTest::addColumn<int>("pitch");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QStringList>("arguments");
    const QString in = "/in/a b.mp3", out = "/out/a b_recorded.mp3";
    QTest::newRow("all parts") << "128" << -2 << 5 << in
                               << QStringList{"--no-glob", in, "-C", "128", "--no-glob", out, "tempo", "0.5", "pitch", "50"};
    QTest::newRow("re-encode only") << "" << 0 << 0 << in << QStringList{"--no-glob", in, "--no-glob", out};
    QTest::newRow("speed 1") << "" << 1 << 0 << in << QStringList{"--no-glob", in, "--no-glob", out, "tempo", "1"};
    QTest::newRow("speed -1") << "" << -1 << 0 << in << QStringList{"--no-glob", in, "--no-glob", out, "tempo", "1"};
    QTest::newRow("octave down") << "" << 0 << -120 << in << QStringList{"--no-glob", in, "--no-glob", out, "pitch", "-1200"};
    QTest::newRow("name like an option") << "" << 0 << 1 << "-x.mp3"
                                         << QStringList{"--no-glob", "./-x.mp3", "--no-glob", out, "pitch", "10"};
}

void TestConversion::commandLines()
{
    QFETCH(QString, bitRate);
    QFETCH(int, speed);
    QFETCH(int, pitch);
    QFETCH(QString, input);
    QFETCH(QStringList, arguments);
    QCOMPARE(ConversionArguments(input, bitRate, "/out/a b_recorded.mp3", speed, pitch), arguments);
    QCOMPARE(ProbeArguments(input), (QStringList{"--i", "-B", arguments.at(1)}));
}

void TestConversion::previewCommandLines_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<double>("start");
    QTest::addColumn<int>("speed");
    QTest::addColumn<int>("pitch");
    QTest::addColumn<QStringList>("arguments");
    const QString in = "/in/a b.mp3";
    const QStringList raw{"-t", "s16", "-r", "44100", "-c", "2", "-", "trim"};
    QTest::newRow("both effects") << in << 0.0 << -2 << 5
                                  << QStringList{"--no-glob", in} + raw + QStringList{"0.000", "tempo", "0.5", "pitch", "50"};
    QTest::newRow("far in, unchanged") << in << 3599.25 << 0 << 0 << QStringList{"--no-glob", in} + raw + QStringList{"3599.250"};
    QTest::newRow("speed -1") << in << 1.0 / 3 << -1 << 0
                              << QStringList{"--no-glob", in} + raw + QStringList{"0.333", "tempo", "1"};
    QTest::newRow("before the start") << in << -0.5 << 0 << -120
                                      << QStringList{"--no-glob", in} + raw + QStringList{"0.000", "pitch", "-1200"};
    QTest::newRow("name like an option") << "-x.mp3" << 2.0 << 3 << 0
                                         << QStringList{"--no-glob", "./-x.mp3"} + raw + QStringList{"2.000", "tempo", "3"};
}

void TestConversion::previewCommandLines()
{
    QFETCH(QString, input);
    QFETCH(double, start);
    QFETCH(int, speed);
    QFETCH(int, pitch);
    QFETCH(QStringList, arguments);
    QLocale::setDefault(QLocale(QLocale::German));  // writes decimals with ","
    const QStringList preview = PreviewArguments(input, start, speed, pitch);
    QLocale::setDefault(QLocale::c());
    QCOMPARE(preview, arguments);
    QCOMPARE(LengthArguments(input), (QStringList{"--i", "-D", arguments.at(1)}));
}

void TestConversion::outputPath_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<bool>("toFolder");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("output");
    QTest::newRow("beside the input") << "/music/song.mp3" << false << "/out" << "/music/song_recorded.mp3";
    QTest::newRow("into the folder") << "/music/song.mp3" << true << "/out" << "/out/song_recorded.mp3";
    QTest::newRow("folder with separator") << "/music/song.mp3" << true << "/out/" << "/out/song_recorded.mp3";
    QTest::newRow("root folder") << "/music/song.mp3" << true << "/" << "/song_recorded.mp3";
    QTest::newRow("two dots") << "/music/song.final.mp3" << false << "" << "/music/song.final_recorded.mp3";
    QTest::newRow("no extension") << "/music/song" << false << "" << "/music/song_recorded.mp3";
    QTest::newRow("hidden name") << "/music/.mp3" << false << "" << "/music/.mp3_recorded.mp3";
    QTest::newRow("doubled separators") << "/music/song.mp3" << true << "//out//x" << "/out/x/song_recorded.mp3";
}

void TestConversion::outputPath()
{
    QFETCH(QString, input);
    QFETCH(bool, toFolder);
    QFETCH(QString, folder);
    QFETCH(QString, output);
    QCOMPARE(OutputPath(input, toFolder, folder), output);
}

void TestConversion::soxTexts()
{
    QVERIFY(SoxListsMp3("sox: SoX v14.4.2\n\nAUDIO FILE FORMATS: 8svx aif mp2 mp3 wav\nPLAYLIST FORMATS: m3u\n"));
    QVERIFY(!SoxListsMp3("AUDIO FILE FORMATS: 8svx aif mp2 wav\nPLAYLIST FORMATS: mp3\n"));
    QVERIFY(!SoxListsMp3(""));
    QCOMPARE(SoxErrorLine("sox WARN mp3-util: MAD lost sync\nsox FAIL formats: can't open input file `a.mp3': \n"
                          "sox WARN x: later\n"),
             QString("sox FAIL formats: can't open input file `a.mp3':"));
    QCOMPARE(SoxErrorLine("first\nlast line\n\n"), QString("last line"));
    QCOMPARE(LengthFromProbe("180.035011\n"), 180.035011);
    for (const char* notALength : {"", "sox FAIL formats: can't open input file", "inf", "nan", "0", "-3"})
        QCOMPARE(LengthFromProbe(notALength), 0.0);
}

void TestConversion::runnerProgress_data()
{
    QTest::addColumn<int>("poll");
    QTest::addColumn<int>("fileCount");
    QTest::addColumn<int>("start");
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("text");   // empty: nothing shown yet
    QTest::addColumn<double>("value");   // -1: the value is left alone
    QTest::newRow("before five seconds") << 49 << 4 << 25 << "B" << "" << -1.0;
    QTest::newRow("first count") << 50 << 4 << 25 << "B" << "B, Please wait.. 0" << 25.0;
    QTest::newRow("count only") << 51 << 4 << 25 << "B" << "B, Please wait.. 1" << -1.0;
    QTest::newRow("empty base") << 53 << 4 << 25 << "" << "Please wait.. 3" << -1.0;
    QTest::newRow("4 files, step 2") << 200 << 4 << 25 << "B" << "B, Please wait.. 150" << 27.0;
    QTest::newRow("4 files, below limit") << 1700 << 4 << 25 << "B" << "B, Please wait.. 1650" << 47.0;
    QTest::newRow("4 files, limit +23") << 1850 << 4 << 25 << "B" << "B, Please wait.. 1800" << 48.0;
    QTest::newRow("1 file, step 10") << 200 << 1 << 100 << "B" << "B, Please wait.. 150" << 110.0;
    QTest::newRow("1 file, limit +90") << 1550 << 1 << 100 << "B" << "B, Please wait.. 1500" << 190.0;
    QTest::newRow("20 files, step 0") << 350 << 20 << 5 << "B" << "B, Please wait.. 300" << 5.0;
    QTest::newRow("3 files") << 350 << 3 << 33 << "B" << "B, Please wait.. 300" << 39.0;
}

void TestConversion::runnerProgress()
{
    QFETCH(int, poll);
    QFETCH(int, fileCount);
    QFETCH(int, start);
    QFETCH(QString, base);
    QFETCH(QString, text);
    QFETCH(double, value);
    const std::optional<RunnerTick> tick = RunnerProgress(poll, base, start, fileCount);
    QCOMPARE(tick ? tick->text : QString(), text);
    QCOMPARE(tick && tick->value ? *tick->value : -1.0, value);
}

void TestConversion::refusals_data()
{
    QTest::addColumn<int>("files");
    QTest::addColumn<bool>("folderExists");
    QTest::addColumn<bool>("besideInputs");
    QTest::addColumn<int>("speed");
    QTest::addColumn<int>("pitch");
    QTest::addColumn<QString>("message");
    QTest::newRow("empty list comes first") << 0 << false << false << 0 << 0 << "No files added.";
    QTest::newRow("missing folder") << 2 << false << false << 0 << 0 << "Folder does not exist. Please select another folder.";
    QTest::newRow("folder not needed") << 2 << false << true << 0 << 0 << "No changes applied.";
    QTest::newRow("speed only") << 2 << true << false << -3 << 0 << "";
    QTest::newRow("pitch only") << 2 << false << true << 0 << 7 << "";
}

void TestConversion::refusals()
{
    QFETCH(int, files);
    QFETCH(bool, folderExists);
    QFETCH(bool, besideInputs);
    QFETCH(int, speed);
    QFETCH(int, pitch);
    QFETCH(QString, message);
    QCOMPARE(BatchRefusal(files, folderExists, besideInputs, speed, pitch).value_or(QString()), message);
}

void TestConversion::summary()
{
    BatchOutcome outcome;
    outcome.total = 14;
    QCOMPARE(BatchSummary(outcome), QString("Done."));
    for (int i = 1; i <= 12; ++i)
        outcome.failures.append({QString("/in/%1.mp3").arg(i), QString("reason %1").arg(i)});
    const QStringList lines = BatchSummary(outcome).split('\n');
    QCOMPARE(lines.mid(0, 4), (QStringList{"Done.", "", "12 of 14 files could not be converted:", "/in/1.mp3: reason 1"}));
    QCOMPARE(lines.size(), 3 + 10 + 1);
    QCOMPARE(lines.constLast(), QString("and 2 more."));
}

void TestConversion::workFolderIsPrivate()
{
    const QString rate = WorkFilePath("rate.txt");
    const QFileInfo folder(QFileInfo(rate).path());
    QCOMPARE(folder.dir().path(), temp_.path());
    const QFile::Permissions ownerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    QCOMPARE(folder.permissions() & (ownerOnly | QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup
                                     | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther),
             ownerOnly);
    QCOMPARE(WorkFilePath("tempmp3.mp3"), folder.filePath() + "/tempmp3.mp3");
    RemoveWorkFolder();
    QVERIFY(!QFileInfo::exists(folder.filePath()));
}

void TestConversion::runnerReportsTheChild()
{
    qputenv("SOX_OPTS", "--no-such-option");
    const QString out = WorkFilePath("out.txt");
    RecordingDisplay display;
    const ChildResult run = RunAndWait("/bin/sh", {"-c", "echo \"${SOX_OPTS-unset}\"; echo oops >&2; exit 7"},
                                       &display, "Processing: a%p.mp3", 40, 2, out);
    qunsetenv("SOX_OPTS");
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 7);
    QCOMPARE(run.errorOutput, QString("oops\n"));
    QCOMPARE(Content(out), QByteArray("unset\n"));
    QCOMPARE(display.texts, QStringList{"Processing: a%p.mp3"});  // put back, and nothing else shown
    QVERIFY(display.values.isEmpty());

    RecordingDisplay idle;
    RunAndWait("/bin/true", {}, &idle, "", 0, 1);
    QCOMPARE(idle.texts, QStringList{"Progress Bar"});

    const ChildResult missing = RunAndWait("/no/such/program", {}, &idle, "x", 0, 1);
    QVERIFY(!missing.finished);
    QVERIFY(missing.exitCode < 0);
}

void TestConversion::runnerCountsOncePerPoll()
{
    RecordingDisplay display;
    const ChildResult run = RunAndWait("sleep", {"7"}, &display, "Processing: x.mp3", 50, 1);
    QVERIFY(run.finished);
    QCOMPARE(display.texts.constLast(), QString("Processing: x.mp3"));
    const QStringList counts = display.texts.mid(0, display.texts.size() - 1);
    QVERIFY2(counts.size() >= 2, qPrintable(display.texts.join('|')));
    for (int i = 0; i < counts.size(); ++i)
        QCOMPARE(counts[i], QString("Processing: x.mp3, Please wait.. %1").arg(i));
    QCOMPARE(display.values, QList<double>{50});
}

void TestConversion::runnerStopsWhenTheWindowCloses()
{
    QTimer::singleShot(200, [] { platform::setClosing(true); });
    const ChildResult run = RunAndWait("sleep", {"60"}, nullptr, "", 0, 1);  // ctest's time-out catches a runner that waits on
    platform::setClosing(false);
    QVERIFY(!run.finished);
}

void TestConversion::conversionFollowsTheSliders_data()
{
    QTest::addColumn<int>("speed");
    QTest::addColumn<int>("pitch");
    QTest::addColumn<double>("lengthFactor");
    QTest::addColumn<double>("frequencyFactor");
    QTest::newRow("half speed") << -2 << 0 << 2.0 << 1.0;
    QTest::newRow("octave up") << 0 << 120 << 1.0 << 2.0;
}

void TestConversion::conversionFollowsTheSliders()
{
    QFETCH(int, speed);
    QFETCH(int, pitch);
    QFETCH(double, lengthFactor);
    QFETCH(double, frequencyFactor);
    Window window;
    const QString input = window.env.root() + "/tone.mp3";
    MakeMp3(input, 2, 192, 440);
    window.form.Slider1->setValue(speed);
    window.form.Slider2->setValue(pitch);
    window.add({input});
    window.startSaving();
    QCOMPARE(window.messages(), QStringList{"Done."});
    const QString output = window.env.root() + "/tone_recorded.mp3";
    QCOMPARE(BitRateOf(output), QString("192k"));  // SoX alone would write 128k
    const double length = SecondsOf(output) / SecondsOf(input);
    QVERIFY2(qAbs(length - lengthFactor) <= 0.02 * lengthFactor, qPrintable(QString::number(length)));
    const double frequency = RoughFrequencyOf(output) / RoughFrequencyOf(input);
    QVERIFY2(qAbs(frequency - frequencyFactor) <= 0.03 * frequencyFactor, qPrintable(QString::number(frequency)));
}

void TestConversion::hostileNamesConvert()
{
    Window window;
    const QString folder = window.env.root() + "/in";
    QDir().mkpath(folder);
    // ".mp3" gives a result whose name begins with ".", which is still a result.
    const QStringList names = {"a b.mp3", "say \"hi\" 'x'.mp3", "100%.mp3", "a&b;c|d.mp3", "$(touch pwned).mp3",
                               "`touch pwned`.mp3", "Song [Live].mp3", "x[1].mp3", "star*.mp3", "what?.mp3",
                               "-lead.mp3", "Ünïcødé ♪.mp3", "%p %v %m.mp3", ".mp3"};
    for (const QString& name : names) {
        MakeMp3(folder + '/' + name, 1, 192, 440);
        window.add({folder + '/' + name});
    }
    // What SoX's wildcards would reach instead: other files, at another bit rate.
    for (const char* decoy : {"Song L.mp3", "x1.mp3", "x1_recorded.mp3"})
        MakeMp3(folder + "/" + decoy, 1, 64, 330);
    const QByteArray x1 = Content(folder + "/x1.mp3"), x1Result = Content(folder + "/x1_recorded.mp3");

    QSet<QString> barTexts;
    QTimer watch;
    connect(&watch, &QTimer::timeout, [&] { barTexts.insert(window.form.ProgressBar1->text()); });
    watch.start(5);
    window.startSaving();
    watch.stop();

    QCOMPARE(window.messages(), QStringList{"Done."});
    for (const QString& name : names) {
        const QString output = folder + '/' + RemoveExtension(name) + "_recorded.mp3";
        QVERIFY2(QFileInfo::exists(output), qPrintable(name));
        QCOMPARE(BitRateOf(output), QString("192k"));
        QVERIFY2(qAbs(RoughFrequencyOf(output) - 440) < 15, qPrintable(name));  // not a decoy's 330 Hz
    }
    QCOMPARE(Content(folder + "/x1.mp3"), x1);
    QCOMPARE(Content(folder + "/x1_recorded.mp3"), x1Result);
    QVERIFY(!QFileInfo::exists(folder + "/Song L_recorded.mp3"));
    QVERIFY(!QFileInfo::exists(folder + "/pwned") && !QFileInfo::exists("pwned"));
    QVERIFY2(barTexts.contains("Processing: %p %v %m.mp3"), qPrintable(QStringList(barTexts.values()).join('|')));
    QCOMPARE(window.form.ProgressBar1->text(), QString("Progress Bar"));
    QCOMPARE(window.form.ProgressBar1->barValue(), 0.0);
}

void TestConversion::failuresAreNamedAndLeaveNothing()
{
    Window window;
    const QString folder = window.env.root();
    const QString good = folder + "/good.mp3", corrupt = folder + "/corrupt.mp3", empty = folder + "/empty.mp3",
                  missing = folder + "/missing.mp3", wav = folder + "/wave.mp3";
    MakeMp3(good, 0.5, 128, 440);
    // Text, not random bytes: the MP3 decoder finds frames in noise now and then.
    window.env.makeFile("corrupt.mp3", QByteArray("This is not an MP3 file, only text. ").repeated(600));
    window.env.makeFile("empty.mp3");
    QVERIFY(Sox({"-n", "-r", "44100", "-c", "1", folder + "/w.wav", "synth", "0.5", "sine", "440"}).ok);
    QVERIFY(QFile::rename(folder + "/w.wav", wav));  // SoX's probe answers "1.41M"
    window.env.makeFile("corrupt_recorded.mp3", "last run's result");
    window.add({corrupt, good, empty, missing, wav});
    window.startSaving();

    const QStringList lines = window.messages().value(0).split('\n');
    QCOMPARE(window.messages().size(), 1);
    QCOMPARE(lines.mid(0, 3), (QStringList{"Done.", "", "3 of 5 files could not be converted:"}));
    QCOMPARE(lines.size(), 6);
    const QStringList failed = {corrupt, empty, missing};
    for (int i = 0; i < failed.size(); ++i) {
        QVERIFY2(lines[3 + i].startsWith(failed[i] + ": ")
                     && lines[3 + i].contains(" FAIL formats: can't open input file `" + failed[i] + "':"),
                 qPrintable(lines[3 + i]));
        QVERIFY(!QFileInfo::exists(folder + '/' + RemoveExtension(GetFileName(failed[i])) + "_recorded.mp3"));
    }
    QVERIFY(QFileInfo::exists(folder + "/good_recorded.mp3"));
    QVERIFY(QFileInfo::exists(folder + "/wave_recorded.mp3"));
    QCOMPARE(PartialFiles(folder), QStringList());
    QVERIFY(!QFileInfo::exists(WorkFilePath("rate.txt")));
}

void TestConversion::unwritableFolderIsReported()
{
    Window window;
    const QString input = window.env.root() + "/song.mp3";
    MakeMp3(input, 0.5, 128, 440);
    window.form.Option1->setChecked(true);
    window.form.Text1->setText("/proc");  // a folder nobody, root included, may create files in
    window.add({input});
    window.startSaving();
    QCOMPARE(window.messages().size(), 1);
    QVERIFY2(window.messages()[0].startsWith("Done.\n\n1 of 1 files could not be converted:\n" + input
                                             + ": cannot write in the folder /proc"),
             qPrintable(window.messages()[0]));
}

void TestConversion::missingOrMp3LessSoxIsReported_data()
{
    QTest::addColumn<QByteArray>("script");  // empty: no sox on PATH
    QTest::addColumn<QString>("problem");
    QTest::newRow("missing") << QByteArray() << "SoX, which converts the files, is not installed.";
    QTest::newRow("without MP3") << QByteArray("#!/bin/sh\necho run >> \"$0.log\"\necho 'AUDIO FILE FORMATS: wav flac'\n")
                                 << "cannot read and write MP3 files.";
}

void TestConversion::missingOrMp3LessSoxIsReported()
{
    QFETCH(QByteArray, script);
    QFETCH(QString, problem);
    Window window;
    const QString input = window.env.root() + "/song.mp3";
    MakeMp3(input, 0.5, 128, 440);
    const QString tools = window.env.root() + "/tools";
    QDir().mkpath(tools);
    if (!script.isEmpty()) {
        const QString sox = window.env.makeFile("tools/sox", script);
        QFile::setPermissions(sox, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    window.add({input});
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(tools));
    window.startSaving();
    qputenv("PATH", path);

    QCOMPARE(window.messages().size(), 1);
    const QString message = window.messages()[0];
    QVERIFY2(message.contains(problem) && message.contains("sox and libsox-fmt-mp3"), qPrintable(message));
    if (!script.isEmpty())
        QCOMPARE(Content(tools + "/sox.log"), QByteArray("run\n"));  // asked for its help text, nothing more
    QVERIFY(!QFileInfo::exists(window.env.root() + "/song_recorded.mp3"));
    QVERIFY(!window.form.Busy);
}

void TestConversion::windowStaysUsableDuringRun()
{
    Window window;
    QStringList inputs;
    for (int i = 1; i <= 3; ++i) {
        inputs.append(window.env.root() + QString("/song%1.mp3").arg(i));
        MakeMp3(inputs.constLast(), 20, 128, 440);
    }
    window.add(inputs);
    window.add({inputs[0]});  // listed twice: converted twice, no clash
    QList<int> pointers;
    QList<double> values;
    QTimer nested;
    connect(&nested, &QTimer::timeout, [&] {
        if (!window.form.ProgressBar1->text().startsWith("Processing: "))
            return;
        pointers.append(window.form.MousePointer());
        values.append(window.form.ProgressBar1->barValue());
        window.form.PushButton5->click();      // a second run does not start
        window.form.ListView1->clear();        // the run keeps its own list
        AppendItem(window.form.ListView1, "/nowhere.mp3");
    });
    nested.start(20);
    window.startSaving();
    nested.stop();

    QCOMPARE(window.messages(), QStringList{"Done."});
    for (const QString& input : inputs)
        QVERIFY(QFileInfo::exists(RemoveExtension(input) + "_recorded.mp3"));
    QVERIFY(!pointers.isEmpty());
    QVERIFY(std::all_of(pointers.begin(), pointers.end(), [](int p) { return p == PointerHourglass; }));
    QVERIFY(values.contains(25.0) && values.contains(100.0));  // the run's own count of 4
    QCOMPARE(window.form.MousePointer(), int(PointerDefault));
    QVERIFY(!window.form.Busy);
}

void TestConversion::nameClashesLoseNothing()
{
    Window window;
    const QString root = window.env.root();
    QDir().mkpath(root + "/A");
    QDir().mkpath(root + "/B");
    QDir().mkpath(root + "/out");
    QVERIFY(QFile::link(root + "/A", root + "/LinkToA"));
    MakeMp3(root + "/A/song.mp3", 1, 192, 440);
    MakeMp3(root + "/B/song.mp3", 1, 64, 440);
    MakeMp3(root + "/A/tune.mp3", 0.5, 192, 440);
    MakeMp3(root + "/A/tune_recorded.mp3", 0.5, 96, 440);  // last run's result, listed again
    const QByteArray lastResult = Content(root + "/A/tune_recorded.mp3");

    // Two inputs, one result name in the chosen folder.
    window.form.Option1->setChecked(true);
    window.form.Text1->setText(root + "/out");
    window.add({root + "/A/song.mp3", root + "/B/song.mp3"});
    window.startSaving();
    QCOMPARE(window.messages().value(0),
             "Done.\n\n1 of 2 files could not be converted:\n" + root + "/B/song.mp3: name clash: its result " + root
                 + "/out/song_recorded.mp3 is also the result of " + root + "/A/song.mp3");
    QCOMPARE(BitRateOf(root + "/out/song_recorded.mp3"), QString("192k"));

    // Beside the inputs: the same file reached through a link, and a result that is still to be converted.
    window.env.dialogs().messages.clear();
    window.form.ListView1->clear();
    window.form.Option2->setChecked(true);
    window.add({root + "/A/song.mp3", root + "/LinkToA/song.mp3", root + "/A/tune.mp3", root + "/A/tune_recorded.mp3"});
    window.startSaving();
    const QStringList lines = window.messages().value(0).split('\n');
    QCOMPARE(lines.mid(0, 3), (QStringList{"Done.", "", "2 of 4 files could not be converted:"}));
    QCOMPARE(lines.value(3), root + "/LinkToA/song.mp3: name clash: its result " + root
                                 + "/LinkToA/song_recorded.mp3 is also the result of " + root + "/A/song.mp3");
    QCOMPARE(lines.value(4), root + "/A/tune.mp3: name clash: its result " + root
                                 + "/A/tune_recorded.mp3 is a listed file still waiting to be converted");
    QCOMPARE(Content(root + "/A/tune_recorded.mp3"), lastResult);
    QVERIFY(QFileInfo::exists(root + "/A/tune_recorded_recorded.mp3"));
    QVERIFY(QFileInfo::exists(root + "/A/song_recorded.mp3"));
}

void TestConversion::closingDuringRunStopsEverything()
{
    Window window;
    window.form.show();
    QStringList inputs;
    for (int i = 1; i <= 3; ++i) {
        inputs.append(window.env.root() + QString("/long%1.mp3").arg(i));
        MakeMp3(inputs.constLast(), 60, 128, 440);
    }
    window.add(inputs);
    const QString workFolder = QFileInfo(WorkFilePath("rate.txt")).path();
    QTimer watch;
    connect(&watch, &QTimer::timeout, [&] {
        if (!PartialFiles(window.env.root()).isEmpty())  // SoX is writing the first result
            window.form.close();
    });
    watch.start(2);
    window.startSaving();
    watch.stop();

    QVERIFY(platform::closing());
    QCOMPARE(window.messages(), QStringList());
    QCOMPARE(PartialFiles(window.env.root()), QStringList());
    for (const QString& input : inputs)
        QVERIFY(!QFileInfo::exists(RemoveExtension(input) + "_recorded.mp3"));
    QVERIFY(!QFileInfo::exists(workFolder));
    QVERIFY(!window.form.Busy);
    platform::setClosing(false);
}

void TestConversion::endToEnd()
{
    Window window;
    window.form.show();
    const QString out = window.env.root() + "/results";
    QDir().mkpath(out);
    MakeMp3(window.env.root() + "/one.mp3", 1, 128, 440);
    MakeMp3(window.env.root() + "/two.mp3", 1, 160, 440);
    window.add({window.env.root() + "/one.mp3", window.env.root() + "/two.mp3"});
    QTest::mouseClick(window.form.Option1, Qt::LeftButton);
    window.form.Text1->setText(out);
    window.form.Slider1->setValue(0);
    window.form.Slider1->setFocus();
    QTest::keyClick(window.form.Slider1, Qt::Key_Right);  // Speed 1
    window.form.Slider2->setValue(-12);
    QTest::mouseClick(window.form.PushButton5, Qt::LeftButton);
    QCOMPARE(window.messages(), QStringList{"Done."});
    QCOMPARE(QDir(out).entryList(QDir::Files | QDir::Hidden), (QStringList{"one_recorded.mp3", "two_recorded.mp3"}));
    QCOMPARE(BitRateOf(out + "/two_recorded.mp3"), QString("160k"));
    const double length = SecondsOf(out + "/one_recorded.mp3");
    QVERIFY2(qAbs(length - 1.0) < 0.05, qPrintable(QString::number(length)));
}

QTEST_MAIN(TestConversion)
#include "test_conversion.moc"
