/*
 * Tests the conversion engine and its main window against a real SoX. Pure functions that build
 * SoX argument lists, output paths, summaries and progress-bar texts are checked with data tables.
 * Whole runs are driven through the Window helper by clicking "Start Saving" and waiting until
 * session.busy() turns false. Every run uses one process-wide TEMP pointing at temp_. A
 * minute-long MP3 made once in initTestCase is copied into the tests that need SoX to stay busy.
 * Some tests change process-wide state (locale, PATH, TEMP, the file-size limit, signal handling,
 * the closing flag) and put it back afterwards.
 */
#include "engine/batchrun.h"
#include "engine/paths.h"
#include "engine/soxcommand.h"
#include "engine/workfolder.h"
#include "platform/eventpump.h"
#include "platform/textprogressbar.h"
#include "window.h"
#include "testenv.h"
#include "toolrun.h"

#include <QtTest>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QMessageBox>
#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Reads the bit rate from SoX's info mode as SoX prints it, such as "192k", with the trailing
// newline trimmed.
QString BitRateOf(const QString& path) { return Sox({"--i", "-B", path}).output.trimmed(); }
double SecondsOf(const QString& path) { return Sox({"--i", "-D", path}).output.toDouble(); }

// Decodes to SoX's null output "-n" and reads the stat effect's frequency estimate. "--no-glob"
// keeps names with wildcard characters literal. With no matching line the empty capture converts
// to 0.
double RoughFrequencyOf(const QString& path)
{
    static const QRegularExpression rough(QStringLiteral("Rough\\s+frequency:\\s+(\\d+)"));
    return rough.match(Sox({"--no-glob", path, "-n", "stat"}).output).captured(1).toDouble();
}

// Returns the whole file, or an empty array when it cannot be opened, so a missing file and an
// empty file compare alike.
QByteArray Content(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// This program's work folder under `temp`; empty when there is none.
QString WorkFolderIn(const QString& temp)
{
    // When several folders match, only the first in the listing is returned.
    const QStringList folders = QDir(temp).entryList({QStringLiteral("keltrune-*")}, QDir::Dirs);
    return folders.isEmpty() ? QString() : temp + u'/' + folders.constFirst();
}

// Files a run must never leave behind: partial results.
QStringList PartialFiles(const QString& folder)
{
    // QDir::Hidden is needed because the pattern's leading dot makes these hidden files.
    return QDir(folder).entryList({QStringLiteral(".keltrune-*")}, QDir::Files | QDir::Hidden);
}

// The main window after start-up, with "Start Saving" ready: results beside the
// inputs, Pitch 1 (which keeps the length, so that short results still show
// their bit rate).
struct Window {
    // Form_Load performs the window's start-up first, so the options set after it are not
    // overwritten by start-up defaults.
    Window()
    {
        form.Form_Load();
        form.Output->Option2->setChecked(true);
        form.Effects->Slider2->setValue(1);
    }
    void add(const QStringList& paths)
    {
        // Each path becomes its own entry, so a path added twice appears twice in the list.
        for (const QString& path : paths)
            form.session.inputs()->append({path});
    }
    void startSaving() { form.PushButton5->click(); }
    // Clicks "Start Saving" and waits, with the window's events running, until the run has ended.
    void save()
    {
        startSaving();
        // QTRY_VERIFY_WITH_TIMEOUT runs the event loop while it polls and fails the test after 120
        // seconds.
        QTRY_VERIFY_WITH_TIMEOUT(!form.session.busy(), 120000);
    }
    QStringList messages() { return env.dialogs().messageTexts(); }

    // env is declared before form, so it is constructed first and destroyed last: the window lives
    // entirely inside the test environment.
    TestEnvironment env;
    Form1 form;
};

} // namespace

// Qt Test runs the private slots in the order they are declared, so run tests that depend on an
// earlier check come after it.
class TestConversion : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();

    void tempoFactor_data();
    void tempoFactor();
    void commandLines_data();
    void commandLines();
    void previewCommandLines_data();
    void previewCommandLines();
    void outputPath_data();
    void outputPath();
    void soxTexts();
    void summary();

    void workFolderIsPrivate();

    void barText_data();
    void barText();

    // First of the runs: SoX is checked once per program run, once found able.
    void missingOrMp3LessSoxIsReported_data();
    void missingOrMp3LessSoxIsReported();
    void conversionFollowsTheSliders_data();
    void conversionFollowsTheSliders();
    void hostileNamesConvert();
    void failuresAreNamedAndLeaveNothing();
    void unwritableFolderIsReported();
    void unmakeableWorkFolderRefusesTheRun();
    void tagsThatCannotBeReadAreReported();
    void windowStaysUsableDuringRun();
    void stopOnRequest();
    void stopDoesNotWaitForFileWork();
    void runEndingClosesTheQuestion();
    void dialogsDoNotStallTheRun();
    void closingDuringRunStopsEverything();
    void terminationSignalClosesTheWindow();
    void endToEnd();

private:
    // A copy of a minute of sound, made once for the whole program: SoX works on it for a while.
    void copyLongSong(const QString& path) const;

    // Lives for the whole program and is removed with it, taking the long song and any work folder
    // made under TEMP.
    QTemporaryDir temp_;
    QString longSong_;
};

void TestConversion::initTestCase()
{
    QVERIFY(temp_.isValid());
    // From here on, work folders are made under temp_, where WorkFolderIn and the clean-up checks
    // look for them.
    qputenv("TEMP", QFile::encodeName(temp_.path()));
    RemoveWorkFolder();
    longSong_ = temp_.filePath("long.mp3");
    // A 60-second, 128 kbps, 440 Hz tone, encoded once so that tests can copy it instead of
    // encoding a minute each time.
    MakeMp3(longSong_, 60, 128, 440);
}

void TestConversion::copyLongSong(const QString& path) const
{
    // QFile::copy fails when the target exists. qFatal ends the whole program, because a test
    // without its long file would not keep SoX busy.
    if (!QFile::copy(longSong_, path))
        qFatal("cannot copy to %s", qPrintable(path));
}

void TestConversion::tempoFactor_data()
{
    QTest::addColumn<int>("speed");
    QTest::addColumn<QString>("factor");
    // Faster speeds map straight to their integer factor: speed 3 gives "3".
    for (int speed = 1; speed <= 10; ++speed)
        QTest::addRow("%d", speed) << speed << QString::number(speed);
    const char* slower[] = {"1", "0.5", "0.333333333333333", "0.25", "0.2", "0.166666666666667",
                            "0.142857142857143", "0.125", "0.111111111111111", "0.1"};
    // Slower speeds index slower by -speed - 1. Speed -3 picks slower[2], "0.333333333333333",
    // which is 1/3 to 15 significant digits. Speed -1 picks "1", the same as speed 1.
    for (int speed = -1; speed >= -10; --speed)
        QTest::addRow("%d", speed) << speed << QString::fromLatin1(slower[-speed - 1]);
}

void TestConversion::tempoFactor()
{
    QFETCH(int, speed);
    QFETCH(QString, factor);
    // Under this locale a locale-aware formatter would write "0,5", but the factor text must still
    // use ".".
    QLocale::setDefault(QLocale(QLocale::German));  // writes decimals with ","
    const QString text = TempoFactorText(speed);
    // The locale is restored before QCOMPARE, which returns early on failure and would otherwise
    // leave German in place for later tests.
    QLocale::setDefault(QLocale::c());
    QCOMPARE(text, factor);
    QCOMPARE(TempoFactor(speed), factor.toDouble());
}

void TestConversion::commandLines_data()
{
    QTest::addColumn<QString>("bitRate");
    QTest::addColumn<int>("speed");
    QTest::addColumn<int>("pitch");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QStringList>("arguments");
    // Every row passes the same output path; only the input and the settings change.
    const QString in = "/in/a b.mp3", out = "/out/a b_recorded.mp3";
    // "--no-glob" comes before each file name, and "-C" with the bit rate appears only when one is
    // given. Pitch 5 becomes "50c", so one pitch step is 10 cents. The tempo equals the speed
    // factor divided by 2^(cents/1200): 0.5 / 2^(50/1200) ≈ 0.4858, which offsets the length
    // change of the pitch shift.
    QTest::newRow("all parts") << "128" << -2 << 5 << in
                               << QStringList{"-S", "--no-glob", "--ignore-length", in, "-C", "128", "--no-glob", out, "tempo", "0.485765970576803", "speed", "50c"};
    // Speed 0 and pitch 0 add no effects at all, so SoX only re-encodes.
    QTest::newRow("re-encode only") << "" << 0 << 0 << in << QStringList{"-S", "--no-glob", "--ignore-length", in, "--no-glob", out};
    QTest::newRow("speed 1") << "" << 1 << 0 << in << QStringList{"-S", "--no-glob", "--ignore-length", in, "--no-glob", out, "tempo", "1"};
    QTest::newRow("speed -1") << "" << -1 << 0 << in << QStringList{"-S", "--no-glob", "--ignore-length", in, "--no-glob", out, "tempo", "1"};
    // Pitch -120 is -1200 cents, an octave down. Tempo 2 equals 1 / 2^(-1200/1200) and restores
    // the length the speed effect halves.
    QTest::newRow("octave down") << "" << 0 << -120 << in << QStringList{"-S", "--no-glob", "--ignore-length", in, "--no-glob", out, "tempo", "2", "speed", "-1200c"};
    // The "./" prefix keeps a name that starts with "-" from being read as an option. Pitch 1
    // gives "10c" and a tempo of 1 / 2^(10/1200) ≈ 0.99424.
    QTest::newRow("name like an option") << "" << 0 << 1 << "-x.mp3"
                                         << QStringList{"-S", "--no-glob", "--ignore-length", "./-x.mp3", "--no-glob", out, "tempo", "0.994240423817547", "speed", "10c"};
}

void TestConversion::commandLines()
{
    QFETCH(QString, bitRate);
    QFETCH(int, speed);
    QFETCH(int, pitch);
    QFETCH(QString, input);
    QFETCH(QStringList, arguments);
    QCOMPARE(ConversionArguments(input, bitRate, "/out/a b_recorded.mp3", speed, pitch), arguments);
}

void TestConversion::previewCommandLines_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<double>("start");
    QTest::addColumn<int>("speed");
    QTest::addColumn<int>("pitch");
    QTest::addColumn<double>("end");  // not a number: to the song's end
    QTest::addColumn<QStringList>("arguments");
    const double toTheEnd = qQNaN();
    const QString in = "/in/a b.mp3";
    // Preview audio goes raw, as signed 16-bit 44100 Hz stereo, to standard output ("-"), and is
    // then trimmed.
    const QStringList raw{"-t", "s16", "-r", "44100", "-c", "2", "-", "trim"};
    QTest::newRow("both effects") << in << 0.0 << -2 << 5 << toTheEnd
                                  << QStringList{"--no-glob", "--ignore-length", in} + raw + QStringList{"0.000", "tempo", "0.485765970576803", "speed", "50c"};
    // Start times are written with three decimals and a "." even under the German locale set
    // below.
    QTest::newRow("far in, unchanged") << in << 3599.25 << 0 << 0 << toTheEnd << QStringList{"--no-glob", "--ignore-length", in} + raw + QStringList{"3599.250"};
    QTest::newRow("speed -1") << in << 1.0 / 3 << -1 << 0 << toTheEnd
                              << QStringList{"--no-glob", "--ignore-length", in} + raw + QStringList{"0.333", "tempo", "1"};
    // A negative start is clamped to "0.000".
    QTest::newRow("before the start") << in << -0.5 << 0 << -120 << toTheEnd
                                      << QStringList{"--no-glob", "--ignore-length", in} + raw + QStringList{"0.000", "tempo", "2", "speed", "-1200c"};
    // With an end, trim gets a length rather than an end time: 20 - 12.25 = 7.75.
    QTest::newRow("a passage, as a length") << in << 12.25 << 0 << 0 << 20.0
                                            << QStringList{"--no-glob", "--ignore-length", in} + raw + QStringList{"12.250", "7.750"};
    // The start -1 is clamped to 0 and the length counts from the clamped start: 0.5 - 0 = 0.5,
    // not 0.5 - (-1).
    QTest::newRow("a passage from before the start") << in << -1.0 << 2 << 0 << 0.5
                                                     << QStringList{"--no-glob", "--ignore-length", in} + raw + QStringList{"0.000", "0.500", "tempo", "2"};
    QTest::newRow("name like an option") << "-x.mp3" << 2.0 << 3 << 0 << toTheEnd
                                         << QStringList{"--no-glob", "--ignore-length", "./-x.mp3"} + raw + QStringList{"2.000", "tempo", "3"};
}

void TestConversion::previewCommandLines()
{
    QFETCH(QString, input);
    QFETCH(double, start);
    QFETCH(int, speed);
    QFETCH(int, pitch);
    QFETCH(double, end);
    QFETCH(QStringList, arguments);
    QLocale::setDefault(QLocale(QLocale::German));  // writes decimals with ","
    // A NaN end becomes std::nullopt, which plays to the song's end.
    const QStringList preview = PreviewArguments(input, start, speed, pitch,
                                                 qIsNaN(end) ? std::nullopt : std::optional<double>(end));
    QLocale::setDefault(QLocale::c());
    QCOMPARE(preview, arguments);
}

void TestConversion::outputPath_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<bool>("toFolder");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("output");
    // The last extension is replaced with "_recorded.mp3", and toFolder chooses between the
    // input's own folder and folder.
    QTest::newRow("beside the input") << "/music/song.mp3" << false << "/out" << "/music/song_recorded.mp3";
    QTest::newRow("into the folder") << "/music/song.mp3" << true << "/out" << "/out/song_recorded.mp3";
    QTest::newRow("folder with separator") << "/music/song.mp3" << true << "/out/" << "/out/song_recorded.mp3";
    QTest::newRow("root folder") << "/music/song.mp3" << true << "/" << "/song_recorded.mp3";
    // Only the last dot counts, so the inner dot of "song.final" stays.
    QTest::newRow("two dots") << "/music/song.final.mp3" << false << "" << "/music/song.final_recorded.mp3";
    // A name without an extension still gets ".mp3".
    QTest::newRow("no extension") << "/music/song" << false << "" << "/music/song_recorded.mp3";
    // ".mp3" alone counts as a name with no extension, so the whole name is kept and the suffix
    // follows it.
    QTest::newRow("hidden name") << "/music/.mp3" << false << "" << "/music/.mp3_recorded.mp3";
    // Repeated separators in the folder are collapsed in the result.
    QTest::newRow("doubled separators") << "/music/song.mp3" << true << "//out//x" << "/out/x/song_recorded.mp3";
    // Relative inputs and relative folders stay relative; nothing is resolved against the working
    // directory.
    QTest::newRow("a bare name") << "song.mp3" << false << "" << "song_recorded.mp3";
    QTest::newRow("a relative path") << "in/song.mp3" << false << "" << "in/song_recorded.mp3";
    QTest::newRow("a relative folder") << "song.mp3" << true << "out" << "out/song_recorded.mp3";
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
    // mp3 is listed in the "AUDIO FILE FORMATS" line itself, which is what counts.
    QVERIFY(SoxListsMp3("sox: SoX v14.4.2\n\nAUDIO FILE FORMATS: 8svx aif mp2 mp3 wav\nPLAYLIST FORMATS: m3u\n"));
    // Here mp3 appears only among the playlist formats, which does not count; empty text does not
    // count either.
    QVERIFY(!SoxListsMp3("AUDIO FILE FORMATS: 8svx aif mp2 wav\nPLAYLIST FORMATS: mp3\n"));
    QVERIFY(!SoxListsMp3(""));
}

void TestConversion::summary()
{
    BatchOutcome outcome;
    outcome.total = 14;
    // With no failures, the summary is just "Done.".
    QCOMPARE(BatchSummary(outcome), QString("Done."));
    // Twelve failures among 14 files; only the first ten are listed by name.
    for (int i = 1; i <= 12; ++i)
        outcome.failures.append(BatchFailure{QString("/in/%1.mp3").arg(i), QString("reason %1").arg(i), i});
    const QStringList lines = BatchSummary(outcome).split('\n');
    QCOMPARE(lines.mid(0, 4), (QStringList{"Done.", "", "12 of 14 files could not be converted:", "/in/1.mp3: reason 1"}));
    // Three heading lines ("Done.", a blank line, the count), ten failure lines and "and 2 more.":
    // 14 lines in all.
    QCOMPARE(lines.size(), 3 + 10 + 1);
    QCOMPARE(lines.constLast(), QString("and 2 more."));

    BatchOutcome stopped;
    stopped.total = 5;
    stopped.converted = 2;
    stopped.stopped = true;
    // A stopped run reports how many files were converted instead of saying "Done.".
    QCOMPARE(BatchSummary(stopped), QString("Stopped.\n\n2 of 5 files were converted."));
    stopped.failures.append(BatchFailure{"/in/x.mp3", "why", 1});
    stopped.tagsLost.append(BatchFailure{"/in/y.mp3", "tags not kept: its ID3v2 tag is damaged", 2});
    // Failures and lost tags each get their own block after a blank line. Lost tags are counted on
    // their own, without the total.
    QCOMPARE(BatchSummary(stopped), QString("Stopped.\n\n2 of 5 files were converted.\n\n1 of 5 files could not be converted:\n"
                                            "/in/x.mp3: why\n\n1 files lost tags:\n/in/y.mp3: tags not kept: its ID3v2 tag is damaged"));
}

void TestConversion::workFolderIsPrivate()
{
    // No value means success; any returned value would be an error.
    QCOMPARE(PrepareWorkFolder(), std::nullopt);
    const QFileInfo folder(WorkFolderIn(temp_.path()));
    QVERIFY(folder.isDir());
    const QFile::Permissions ownerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    // Masking with every owner, group and other bit and comparing to the owner bits proves the
    // owner has full access and group and others have none.
    QCOMPARE(folder.permissions() & (ownerOnly | QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup
                                     | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther),
             ownerOnly);

    // Our own folder is in use, so a start-up clean-up keeps it.
    RemoveAbandonedWorkFolders();
    QVERIFY(folder.exists());
    RemoveWorkFolder();
    QVERIFY(!QFileInfo::exists(folder.filePath()));
}

void TestConversion::barText_data()
{
    QTest::addColumn<qint64>("quiet");
    QTest::addColumn<QString>("text");
    // quiet is the number of milliseconds without news. Below 5000 only the file's name shows,
    // without its folder, and "%p" stays literal.
    QTest::newRow("a file finished lately") << qint64(4999) << "Processing: a%p.mp3";
    // At exactly 5000 ms the wait text appears, with a count of 0.
    QTest::newRow("five quiet seconds") << qint64(5000) << "Processing: a%p.mp3, Please wait.. 0";
    // 1270 ms past five seconds gives 12, one step per full 100 ms (12.7 is rounded down).
    QTest::newRow("and 1.27 more") << qint64(6270) << "Processing: a%p.mp3, Please wait.. 12";
}

void TestConversion::barText()
{
    QFETCH(qint64, quiet);
    QFETCH(QString, text);
    QCOMPARE(BatchBarText("/music/a%p.mp3", quiet), text);
}

void TestConversion::conversionFollowsTheSliders_data()
{
    QTest::addColumn<int>("speed");
    QTest::addColumn<int>("pitch");
    QTest::addColumn<double>("lengthFactor");
    QTest::addColumn<double>("frequencyFactor");
    // Speed -2 halves the speed: the length doubles and the frequency stays the same.
    QTest::newRow("half speed") << -2 << 0 << 2.0 << 1.0;
    // Pitch 120 is an octave up: the frequency doubles and the length stays the same.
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
    // A 2-second, 192 kbps, 440 Hz tone.
    MakeMp3(input, 2, 192, 440);
    window.form.Effects->Slider1->setValue(speed);
    window.form.Effects->Slider2->setValue(pitch);
    window.add({input});
    window.save();
    QCOMPARE(window.messages(), QStringList{"Done."});
    const QString output = window.env.root() + "/tone_recorded.mp3";
    QCOMPARE(BitRateOf(output), QString("192k"));  // SoX alone would write 128k
    const double length = SecondsOf(output) / SecondsOf(input);
    // The length must be within 2% of the expected factor and the frequency within 3%; a failure
    // prints the measured ratio.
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
        // Each name gets a one-second, 192 kbps, 440 Hz tone.
        MakeMp3(folder + '/' + name, 1, 192, 440);
        window.add({folder + '/' + name});
    }
    // What SoX's wildcards would reach instead: other files, at another bit rate.
    for (const char* decoy : {"Song L.mp3", "x1.mp3", "x1_recorded.mp3"})
        MakeMp3(folder + "/" + decoy, 1, 64, 330);
    // The decoys' bytes are saved to prove afterwards that neither file was written over.
    const QByteArray x1 = Content(folder + "/x1.mp3"), x1Result = Content(folder + "/x1_recorded.mp3");

    QSet<QString> barTexts;
    QTimer watch;
    // Every 5 ms the bar's text is sampled, collecting each distinct text seen during the run.
    connect(&watch, &QTimer::timeout, [&] { barTexts.insert(window.form.ProgressBar1->text()); });
    watch.start(5);
    window.save();
    watch.stop();

    QCOMPARE(window.messages(), QStringList{"Done."});
    for (const QString& name : names) {
        const QString output = folder + '/' + RemoveExtension(name) + "_recorded.mp3";
        QVERIFY2(QFileInfo::exists(output), qPrintable(name));
        QCOMPARE(BitRateOf(output), QString("192k"));
        QVERIFY2(qAbs(RoughFrequencyOf(output) - 440) < 15, qPrintable(name));  // not a decoy's 330 Hz
    }
    // Both decoys are unchanged, and no result was written for "Song L.mp3".
    QCOMPARE(Content(folder + "/x1.mp3"), x1);
    QCOMPARE(Content(folder + "/x1_recorded.mp3"), x1Result);
    QVERIFY(!QFileInfo::exists(folder + "/Song L_recorded.mp3"));
    // A "pwned" file would exist in the folder or the working directory if any name had been run
    // through a shell.
    QVERIFY(!QFileInfo::exists(folder + "/pwned") && !QFileInfo::exists("pwned"));
    // Files start faster than the bar can be watched; each text seen names a file exactly.
    barTexts.remove("Progress Bar");
    QVERIFY(!barTexts.isEmpty());
    for (const QString& text : std::as_const(barTexts))
        QVERIFY2(names.contains(text.mid(QString("Processing: ").size()).section(", Please wait.. ", 0, 0)), qPrintable(text));
    // Once the run ends, the bar is back to its idle text and a value of 0.
    QCOMPARE(window.form.ProgressBar1->text(), QString("Progress Bar"));
    QCOMPARE(window.form.ProgressBar1->barValue(), 0.0);
}

void TestConversion::failuresAreNamedAndLeaveNothing()
{
    Window window;
    const QString folder = window.env.root();
    const QString good = folder + "/good.mp3", corrupt = folder + "/corrupt.mp3", empty = folder + "/empty.mp3",
                  missing = folder + "/missing.mp3", wav = folder + "/wave.mp3", full = folder + "/full.mp3";
    // At 128 kbps, 0.5 s is about 8 KB, well under the 100 KB limit set below; full's 20 s is
    // about 320 KB and passes it.
    MakeMp3(good, 0.5, 128, 440);
    MakeMp3(full, 20, 128, 440);
    // Text, not random bytes: the MP3 decoder finds frames in noise now and then.
    window.env.makeFile("corrupt.mp3", QByteArray("This is not an MP3 file, only text. ").repeated(600));
    // An empty file; missing.mp3 is never created at all.
    window.env.makeFile("empty.mp3");
    // Half a second of 440 Hz mono WAV, renamed below to .mp3; its conversion is still expected to
    // succeed.
    QVERIFY(Sox({"-n", "-r", "44100", "-c", "1", folder + "/w.wav", "synth", "0.5", "sine", "440"}).ok);
    QVERIFY(QFile::rename(folder + "/w.wav", wav));  // SoX's probe answers "1.41M"
    // Earlier results: a failed conversion keeps them.
    window.env.makeFile("corrupt_recorded.mp3", "last run's result");
    window.env.makeFile("full_recorded.mp3", "last run's result too");
    window.add({corrupt, good, empty, missing, wav, full});

    // A full disk, as SoX meets it: its writes fail beyond 100 KB, yet it exits 0.
    struct rlimit previous {};
    getrlimit(RLIMIT_FSIZE, &previous);
    const struct rlimit small = {100 * 1024, previous.rlim_max};
    // With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of killing the writer,
    // so SoX sees a failed write. The test process is held to the same limit until it is restored.
    signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &small);
    window.save();  // the children inherit the limit when they start
    // The limit is restored right after the run and before any check, so a failing check cannot
    // leave it in place.
    setrlimit(RLIMIT_FSIZE, &previous);
    signal(SIGXFSZ, SIG_DFL);

    // value(0) is an empty string when no message was shown, so the split still works and the size
    // check reports the problem.
    const QStringList lines = window.messages().value(0).split('\n');
    QCOMPARE(window.messages().size(), 1);
    // Four of the six fail: corrupt, empty, missing and full. good and wave convert.
    QCOMPARE(lines.mid(0, 3), (QStringList{"Done.", "", "4 of 6 files could not be converted:"}));
    // Three heading lines plus four failure lines.
    QCOMPARE(lines.size(), 7);
    const QStringList failed = {corrupt, empty, missing};
    // Failures are listed in input order with good skipped, so corrupt, empty and missing fill
    // entries 3 to 5.
    for (int i = 0; i < failed.size(); ++i) {
        QVERIFY2(lines[3 + i].startsWith(failed[i] + ": ")
                     && lines[3 + i].contains(" FAIL formats: can't open input file `" + failed[i] + "':"),
                 qPrintable(lines[3 + i]));
        // A failed input gets no result. corrupt is excused because its earlier result stays, as
        // checked below.
        QVERIFY(!QFileInfo::exists(folder + '/' + RemoveExtension(GetFileName(failed[i])) + "_recorded.mp3")
                || failed[i] == corrupt);
    }
    // full is listed last. Its reason is SoX's own write failure on the result's name, even though
    // SoX exits with 0.
    QVERIFY2(lines[6].startsWith(full + ": sox FAIL sox: `" + folder + "/full_recorded.mp3' File write failed"),
             qPrintable(lines[6]));
    // Failed conversions leave earlier results byte for byte.
    QCOMPARE(Content(folder + "/corrupt_recorded.mp3"), QByteArray("last run's result"));
    QCOMPARE(Content(folder + "/full_recorded.mp3"), QByteArray("last run's result too"));
    QVERIFY(QFileInfo::exists(folder + "/good_recorded.mp3"));
    QVERIFY(QFileInfo::exists(folder + "/wave_recorded.mp3"));
    // Not even a failed write leaves a hidden partial file behind.
    QCOMPARE(PartialFiles(folder), QStringList());
}

void TestConversion::unwritableFolderIsReported()
{
    Window window;
    const QString input = window.env.root() + "/song.mp3";
    MakeMp3(input, 0.5, 128, 440);
    // Option1 sends results to the folder typed in Text1.
    window.form.Output->Option1->setChecked(true);
    window.form.Output->Text1->setText("/proc");  // a folder nobody, root included, may create files in
    window.add({input});
    window.save();
    QCOMPARE(window.messages().size(), 1);
    // The failure counts against the file, not the run: the run still ends with "Done." and names
    // the folder it could not write in.
    QVERIFY2(window.messages()[0].startsWith("Done.\n\n1 of 1 files could not be converted:\n" + input
                                             + ": cannot write in the folder /proc"),
             qPrintable(window.messages()[0]));
}

// The work folder is made when a run starts; where it cannot be, the run does not start.
void TestConversion::unmakeableWorkFolderRefusesTheRun()
{
    Window window;
    const QString input = window.env.root() + "/song.mp3";
    MakeMp3(input, 0.5, 128, 440);
    window.add({input});
    // The existing work folder is removed, so this start must make a new one.
    RemoveWorkFolder();
    // TEMP holds /proc only around the click, and the messages are checked with no wait, so the
    // refusal has to happen inside startSaving itself.
    qputenv("TEMP", "/proc");  // a folder nobody, root included, may create folders in
    window.startSaving();
    qputenv("TEMP", QFile::encodeName(temp_.path()));
    QCOMPARE(window.messages().size(), 1);
    QVERIFY2(window.messages()[0].startsWith("Cannot make a work folder in /proc: "), qPrintable(window.messages()[0]));
    QVERIFY(!window.form.session.busy());
    // The input folder holds only the input: no result and no hidden partial file.
    QCOMPARE(QDir(window.env.root()).entryList(QDir::Files | QDir::Hidden), QStringList{"song.mp3"});
    // No SoX child was started.
    QCOMPARE(ChildProcesses(), QList<qint64>());
}

void TestConversion::tagsThatCannotBeReadAreReported()
{
    Window window;
    const QString plain = window.env.root() + "/plain.mp3", damaged = window.env.root() + "/damaged.mp3";
    MakeMp3(plain, 1, 128, 440);
    // An ID3v2.4 tag whose only frame claims more bytes than the tag holds.
    QByteArray tag("ID3\x04\x00\x00\x00\x00\x00\x14", 10);
    tag += QByteArray("TIT2\x00\x00\x7f\x7f\x00\x00", 10) + QByteArray(10, 'x');
    // The tag is put in front of a working MP3, so the audio itself still converts.
    window.env.makeFile("damaged.mp3", tag + Content(plain));
    window.add({damaged});
    window.save();
    // The run still says "Done." and counts no file as failed; the tag loss has its own heading.
    QCOMPARE(window.messages(), QStringList{"Done.\n\n1 files lost tags:\n" + damaged + ": tags not kept: its ID3v2 tag is damaged"});
    QVERIFY(QFileInfo::exists(window.env.root() + "/damaged_recorded.mp3"));
}

void TestConversion::missingOrMp3LessSoxIsReported_data()
{
    QTest::addColumn<QByteArray>("script");  // empty: no sox on PATH
    QTest::addColumn<QString>("problem");
    QTest::newRow("missing") << QByteArray() << "SoX, which converts the files, is not installed.";
    // The script appends "run" to a log beside itself each time it is started, and prints a
    // formats line without mp3.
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
        // Owner read, write and execute, so the script can be started as sox.
        QFile::setPermissions(sox, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    window.add({input});
    const QByteArray path = qgetenv("PATH");
    // PATH holds only the tools folder while the click starts the run, and is restored right
    // after.
    qputenv("PATH", QFile::encodeName(tools));
    window.startSaving();
    qputenv("PATH", path);

    // QTRY_COMPARE waits, because the report may come after the click returns.
    QTRY_COMPARE(window.messages().size(), 1);
    const QString message = window.messages()[0];
    QVERIFY2(message.contains(problem) && message.contains("sox and libsox-fmt-mp3"), qPrintable(message));
    if (!script.isEmpty())
        QCOMPARE(Content(tools + "/sox.log"), QByteArray("run\n"));  // asked for its help text, nothing more
    QVERIFY(!QFileInfo::exists(window.env.root() + "/song_recorded.mp3"));
    QVERIFY(!window.form.session.busy());
}

void TestConversion::windowStaysUsableDuringRun()
{
    Window window;
    QStringList inputs;
    // A third of the long song, at half speed: SoX works long enough on each
    // file to report its progress, and no longer.
    const double seconds = 20;
    for (int i = 1; i <= 3; ++i) {
        inputs.append(window.env.root() + QString("/song%1.mp3").arg(i));
        // Uses MakeMp3's default bit rate and frequency.
        MakeMp3(inputs.constLast(), seconds);
    }
    window.form.Effects->Slider1->setValue(-2);
    window.form.Effects->Slider2->setValue(0);
    window.add(inputs);
    window.add({inputs[0]});  // listed twice: converted twice, no clash
    QList<int> pointers;
    QList<int> values;
    // Records every value the bar takes, in order.
    connect(window.form.ProgressBar1, &QProgressBar::valueChanged, [&](int value) { values.append(value); });
    bool overlapped = false;
    QTimer watch;
    // Acts only while a file is being processed. Each tick records the pointer, notes whether two
    // or more SoX children run at once, then changes the sliders and replaces the input list, none
    // of which the running batch may follow.
    connect(&watch, &QTimer::timeout, [&] {
        if (!window.form.ProgressBar1->text().startsWith("Processing: "))
            return;
        pointers.append(window.form.Pointer.value());
        overlapped = overlapped || ChildProcesses().size() >= 2;
        // Settings are the run's own from its start; the list too.
        window.form.Effects->Slider1->setValue(0);
        window.form.Effects->Slider2->setValue(0);
        window.form.session.inputs()->clear();
        window.form.session.inputs()->append({"/nowhere.mp3"});
    });
    watch.start(20);
    window.save();
    watch.stop();

    QCOMPARE(window.messages(), QStringList{"Done."});
    for (const QString& input : inputs) {
        const double length = SecondsOf(RemoveExtension(input) + "_recorded.mp3");
        QVERIFY2(qAbs(length - 2 * seconds) < 0.2, qPrintable(QString::number(length)));  // Speed -2 throughout
    }
    QVERIFY(!pointers.isEmpty());
    QVERIFY(std::all_of(pointers.begin(), pointers.end(), [](int p) { return p == PointerHourglass; }));
    // The bar moves with the files' own progress, not only from file to file, and back to 0 at the end.
    QCOMPARE(values.takeLast(), 0);
    QVERIFY(std::is_sorted(values.begin(), values.end()));
    // With four entries, each file is a quarter of the bar. A value between 0 and 100 that is not
    // a multiple of 25 can only come from progress within a file.
    QVERIFY2(std::any_of(values.begin(), values.end(), [](int v) { return v > 0 && v < 100 && v % 25 != 0; }),
             qPrintable(QString::number(values.size())));
    // Two files at once is required only on machines with at least two threads.
    if (QThread::idealThreadCount() >= 2)
        QVERIFY(overlapped);
    // Once the run ends, the pointer is back to the default.
    QCOMPARE(window.form.Pointer.value(), int(PointerDefault));
    QCOMPARE(ChildProcesses(), QList<qint64>());
}

void TestConversion::stopOnRequest()
{
    Window window;
    QStringList inputs;
    for (int i = 1; i <= 4; ++i) {
        inputs.append(window.env.root() + QString("/long%1.mp3").arg(i));
        // Only the first file is short, so it finishes while the long ones are still being
        // written.
        if (i == 1)
            MakeMp3(inputs.constLast(), 1, 128, 440);
        else
            copyLongSong(inputs.constLast());
        // Each input has an earlier result, to prove that stopping keeps them.
        window.env.makeFile(QString("long%1_recorded.mp3").arg(i), "earlier result");
    }
    window.add(inputs);
    window.startSaving();
    // Once the short first file is done and SoX writes the long ones, a person asks to stop.
    QTRY_VERIFY_WITH_TIMEOUT(SecondsOf(window.env.root() + "/long1_recorded.mp3") > 0
                                 && !PartialFiles(window.env.root()).isEmpty(),
                             30000);
    // A click during a run asks before stopping.
    window.startSaving();
    QCOMPARE(window.env.dialogs().questions.size(), size_t(1));
    QCOMPARE(window.env.dialogs().questions[0].text, QString("Stop saving? Files finished so far are kept."));
    window.startSaving();  // the question is open: no second one
    QCOMPARE(window.env.dialogs().questions.size(), size_t(1));
    QVERIFY(window.env.dialogs().answerQuestion(platform::MessageAnswer::No));
    QVERIFY(window.form.session.busy());  // "No" changes nothing

    // Asked again, and this time "Yes" stops the run.
    window.startSaving();
    QVERIFY(window.env.dialogs().answerQuestion(platform::MessageAnswer::Yes));
    // The stop has to finish within 10 s even though SoX is in the middle of a file.
    QTRY_VERIFY_WITH_TIMEOUT(!window.form.session.busy(), 10000);
    QCOMPARE(ChildProcesses(), QList<qint64>());
    QCOMPARE(PartialFiles(window.env.root()), QStringList());
    QCOMPARE(window.messages(), QStringList{"Stopped.\n\n1 of 4 files were converted."});
    // The three unfinished files keep their earlier results.
    for (int i = 2; i <= 4; ++i)
        QCOMPARE(Content(window.env.root() + QString("/long%1_recorded.mp3").arg(i)), QByteArray("earlier result"));
    QCOMPARE(window.form.Pointer.value(), int(PointerDefault));
    QCOMPARE(window.form.ProgressBar1->text(), QString("Progress Bar"));
}

// A measurement that hangs (a file on storage that does not answer, here a
// FIFO nobody writes) does not hold a stop, nor the run's end.
void TestConversion::stopDoesNotWaitForFileWork()
{
    TestEnvironment env;
    QStringList hanging;
    for (int i = 1; i <= 3; ++i) {
        hanging.append(env.root() + QString("/hanging%1.mp3").arg(i));
        // Each FIFO has no writer, so opening it to read blocks, which keeps a measurement thread
        // waiting.
        QCOMPARE(::mkfifo(QFile::encodeName(hanging.constLast()).constData(), 0600), 0);
    }
    BatchRun run("sox", hanging, RunSettings{{0, 10}, {false, QString()}}, 2);
    QSignalSpy finished(&run, &BatchRun::finished);
    run.start();
    // Two files are under way at once.
    QTRY_COMPARE(run.running().size(), 2);
    // A short wait lets both measurement threads reach the open that blocks.
    QTest::qWait(50);
    QCOMPARE(FileWorkPool().activeThreadCount(), 2);  // both measurements hang
    run.stop();
    // finished is emitted even though both threads are still stuck.
    QTRY_COMPARE(finished.count(), 1);
    QVERIFY(run.outcome().stopped);
    QCOMPARE(run.outcome().converted, 0);
    // A stop counts the hanging files as neither converted nor failed.
    QCOMPARE(run.outcome().failures.size(), 0);
    // Let the hanging measurements end: what they find is thrown away.
    QElapsedTimer patience;
    patience.start();
    while (FileWorkPool().activeThreadCount() > 0 && !patience.hasExpired(10000)) {
        for (const QString& fifo : std::as_const(hanging)) {
            // A non-blocking open for writing succeeds only once a reader holds the FIFO open.
            // Closing it at once gives that reader end of file and frees its thread; otherwise the
            // loop tries again after 10 ms, for at most 10 s.
            const int writer = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0)
                ::close(writer);
        }
        QTest::qWait(10);
    }
    QCOMPARE(FileWorkPool().activeThreadCount(), 0);
    // The late results do not emit finished a second time.
    QCOMPARE(finished.count(), 1);
}

void TestConversion::runEndingClosesTheQuestion()
{
    Window window;
    const QString input = window.env.root() + "/song.mp3";
    copyLongSong(input);
    window.add({input});
    window.startSaving();
    QTRY_VERIFY(window.form.ProgressBar1->text().startsWith("Processing: "));  // SoX found, the run under way
    // The second click opens the stop question, and nobody answers it.
    window.startSaving();
    QCOMPARE(window.env.dialogs().questions.size(), size_t(1));
    QTRY_VERIFY_WITH_TIMEOUT(!window.form.session.busy(), 30000);
    // When the run ends by itself, the question's handle is null: the dialog was closed, not left
    // standing.
    QVERIFY(window.env.dialogs().questions[0].handle.isNull());
    // The run counts as finished, not stopped.
    QCOMPARE(window.messages(), QStringList{"Done."});
}

void TestConversion::dialogsDoNotStallTheRun()
{
    Window window;
    const QString input = window.env.root() + "/song.mp3";
    MakeMp3(input, 3, 128, 440);
    window.add({input});
    bool endedBehindTheDialog = false;
    // A real modal dialog, opened as Help or a file dialog would be while the run goes on.
    QTimer::singleShot(0, [&] {
        QMessageBox box(QMessageBox::NoIcon, "Help", "text", QMessageBox::Ok, &window.form);
        QTimer poll;
        // The poll runs in the dialog's own event loop. Seeing the run end there shows the run
        // kept going while the dialog was open.
        connect(&poll, &QTimer::timeout, [&] {
            if (!window.form.session.busy()) {
                endedBehindTheDialog = true;
                box.accept();
            }
        });
        poll.start(20);
        // After 60 s the dialog closes anyway, so a stalled run fails the check below instead of
        // hanging the test.
        QTimer::singleShot(60000, &box, &QMessageBox::accept);
        box.exec();
    });
    window.save();
    QVERIFY(endedBehindTheDialog);
    QCOMPARE(window.messages(), QStringList{"Done."});
}

void TestConversion::closingDuringRunStopsEverything()
{
    Window window;
    // The window is shown so that close() goes through a real window close.
    window.form.show();
    QStringList inputs;
    for (int i = 1; i <= 3; ++i) {
        inputs.append(window.env.root() + QString("/long%1.mp3").arg(i));
        copyLongSong(inputs.constLast());
    }
    window.env.makeFile("long1_recorded.mp3", "earlier result");
    window.add(inputs);
    window.startSaving();
    // The work folder already exists when startSaving returns; its path is kept so its removal can
    // be checked.
    const QString workFolder = WorkFolderIn(temp_.path());
    QVERIFY(!workFolder.isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(!PartialFiles(window.env.root()).isEmpty(), 30000);  // SoX is writing
    window.form.close();
    QTRY_VERIFY_WITH_TIMEOUT(!window.form.session.busy(), 10000);
    QCOMPARE(ChildProcesses(), QList<qint64>());
    QCOMPARE(PartialFiles(window.env.root()), QStringList());
    // Closing removes the work folder, along with the children and the partial files.
    QVERIFY(!QFileInfo::exists(workFolder));
    QTRY_VERIFY_WITH_TIMEOUT(!window.form.session.busy(), 10000);

    // Closing shows no summary.
    QCOMPARE(window.messages(), QStringList());
    // chopped(4) drops ".mp3". The first input's earlier result is intact, and the other inputs
    // never got a result.
    QCOMPARE(Content(inputs[0].chopped(4) + "_recorded.mp3"), QByteArray("earlier result"));
    for (const QString& input : inputs.mid(1))
        QVERIFY(!QFileInfo::exists(RemoveExtension(input) + "_recorded.mp3"));
    // The closing flag is shared by the whole program, so it is cleared here.
    platform::setClosing(false);
}

void TestConversion::terminationSignalClosesTheWindow()
{
    Window window;
    window.form.show();
    // Installs the handling that turns a termination signal into closing the window.
    CloseOnTerminationSignals(window.form);
    const QString input = window.env.root() + "/long.mp3";
    copyLongSong(input);
    window.add({input});
    window.startSaving();
    QTRY_VERIFY_WITH_TIMEOUT(!PartialFiles(window.env.root()).isEmpty(), 30000);
    ::kill(::getpid(), SIGTERM);  // as a session ending would send it
    QTRY_VERIFY_WITH_TIMEOUT(!window.form.session.busy(), 10000);
    // The signal takes the same path as closing: closing() is set, SoX is gone, no partial file
    // remains and no summary is shown.
    QVERIFY(platform::closing());
    QCOMPARE(ChildProcesses(), QList<qint64>());
    QCOMPARE(PartialFiles(window.env.root()), QStringList());
    QCOMPARE(window.messages(), QStringList());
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
    // Real clicks and key presses, as a person would use the window.
    QTest::mouseClick(window.form.Output->Option1, Qt::LeftButton);
    window.form.Output->Text1->setText(out);
    window.form.Effects->Slider1->setValue(0);
    window.form.Effects->Slider1->setFocus();
    QTest::keyClick(window.form.Effects->Slider1, Qt::Key_Right);  // Speed 1
    // -12 is -120 cents.
    window.form.Effects->Slider2->setValue(-12);
    QTest::mouseClick(window.form.PushButton5, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!window.form.session.busy(), 60000);
    QCOMPARE(window.messages(), QStringList{"Done."});
    // The results folder holds exactly the two results, hidden files included: no partial files.
    QCOMPARE(QDir(out).entryList(QDir::Files | QDir::Hidden), (QStringList{"one_recorded.mp3", "two_recorded.mp3"}));
    // two.mp3 keeps its 160 kbps bit rate.
    QCOMPARE(BitRateOf(out + "/two_recorded.mp3"), QString("160k"));
    const double length = SecondsOf(out + "/one_recorded.mp3");
    // Speed 1 together with a pitch change leaves the length at about one second.
    QVERIFY2(qAbs(length - 1.0) < 0.05, qPrintable(QString::number(length)));
}

// QTEST_MAIN creates the application object and runs every slot in declaration order.
QTEST_MAIN(TestConversion)
#include "test_conversion.moc"
