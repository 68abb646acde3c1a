// Preview costs: the processor time the whole program takes while a preview
// plays (its waits sleep between events), and how long a click takes to reach
// "Playing: " for a three-minute file compared with SoX converting it alone.
#include "engine/soxcommand.h"
#include "filelist/inputlist.h"
#include "platform/textprogressbar.h"
#include "shell/form1.h"
#include "testenv.h"
#include "toolrun.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <cstdio>
#include <sys/resource.h>

namespace {

double processSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void requireSox(const QStringList& arguments)
{
    if (!Sox(arguments).ok)
        qFatal("sox %s failed", qPrintable(arguments.join(' ')));
}

// SoX alone with the program's command lines: the bit-rate probe, then the
// conversion at that bit rate with the pitch a semitone up.
qint64 plainSoxMs(const QString& input, const QString& output)
{
    QElapsedTimer plain;
    plain.start();
    requireSox(ProbeArguments(input));
    requireSox(ConversionArguments(input, QStringLiteral("128"), output, 0, 10));
    return plain.elapsed();
}

// The list holds just `file`, selected, with the pitch a semitone up.
void select(Form1& form, const QString& file)
{
    form.ListView1->clear();
    AppendItem(form.ListView1, file);
    form.ListView1->topLevelItem(0)->setSelected(true);
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QTemporaryDir dir;
    qputenv("TEMP", dir.path().toUtf8());
    const QString clip = dir.filePath("twenty.mp3");
    const QString song = dir.filePath("song.mp3");
    std::puts("making the test files...");
    requireSox({"-n", "-r", "44100", "-c", "2", "-C", "128", clip, "synth", "20", "sine", "220", "sine", "330"});
    requireSox({"-n", "-r", "44100", "-c", "2", "-C", "128", song, "synth", "180", "sine", "220", "sine", "330"});

    TestEnvironment env;
    Form1 form;
    form.Form_Load();
    form.Slider2->setValue(10);

    // 1. Processor time over a 20-second playback, from the process's own account
    //    (every thread, the player's included), measured from the first moment of
    //    playing to the end of the media.
    select(form, clip);
    double cpuStart = 0;
    double cpuEnd = 0;
    QElapsedTimer wall;
    qint64 playedMs = 0;
    QObject::connect(&form.WMP1, &PreviewPlayer::playStateChanged, &form, [&](int state) {
        if (state == PreviewPlayer::Playing && !wall.isValid()) {
            cpuStart = processSeconds();
            wall.start();
        } else if (state == PreviewPlayer::MediaEnded && wall.isValid() && playedMs == 0) {
            cpuEnd = processSeconds();
            playedMs = wall.elapsed();
        }
    });
    QTest::mouseClick(form.PushButton3, Qt::LeftButton);
    if (playedMs == 0)
        qFatal("the preview did not play to its end");
    const double cpuPercent = (cpuEnd - cpuStart) / (playedMs / 1000.0) * 100.0;
    std::printf("playback of 20 s clip: %.2f s wall, %.3f s processor time\n", playedMs / 1000.0, cpuEnd - cpuStart);

    // 2. From the click to "Playing: " for three minutes of sound, against SoX
    //    alone doing the same conversion (bit rate as probed, pitch a semitone up).
    // SoX alone runs before and after the preview; their mean evens out a
    // machine whose load drifts.
    const qint64 plainBefore = plainSoxMs(song, dir.filePath("plain.mp3"));
    select(form, song);
    QElapsedTimer click;
    qint64 toPlayingMs = 0;
    QTimer watch;  // looks every 5 ms for the caption; stops the preview once it shows
    QObject::connect(&watch, &QTimer::timeout, &form, [&] {
        if (toPlayingMs == 0 && form.ProgressBar1->text().startsWith(QStringLiteral("Playing: "))) {
            toPlayingMs = click.elapsed();
            watch.stop();
            QTest::mouseClick(form.PushButton3, Qt::LeftButton);
        }
    });
    watch.start(5);
    click.start();
    QTest::mouseClick(form.PushButton3, Qt::LeftButton);
    if (toPlayingMs == 0)
        qFatal("the preview never showed \"Playing: \"");

    const qint64 plainMs = (plainBefore + plainSoxMs(song, dir.filePath("plain.mp3"))) / 2;

    std::printf("3-minute file, click to \"Playing: \": %.2f s\n", toPlayingMs / 1000.0);
    std::printf("3-minute file, plain sox (probe + conversion, mean of two runs): %.2f s\n", plainMs / 1000.0);
    std::printf("ratio preview / plain sox: %.3f (the preview adds its fixed 0.7 s of pauses)\n",
                double(toPlayingMs) / double(plainMs));
    std::printf("cpu: %.2f%%\n", cpuPercent);
    return 0;
}
