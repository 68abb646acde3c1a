// Preview costs, through the window as a user drives it, on a three-minute MP3
// with the pitch a semitone up:
//  - from the click on "Preview" to the first samples handed to the sound output,
//    against SoX alone rendering the whole file with the same effect;
//  - the processor share while it plays, the program's own and with SoX;
//  - from the click on "Stop" until no child is left;
//  - the memory the program gains over a ten-minute song played to its end
//    (at Speed 10, so that it takes one minute);
//  - the finer sound (SoX decoding, the program stretching in real time): from
//    play() to the first samples handed to the output, the processor share while
//    it plays, and the longest silence at a live speed change, recorded from the
//    silent server's monitor at low latency while a steady tone plays (and the
//    same for the fast sound, which swaps SoX behind the same output at each change),
//    three times each, beside the same tone played with no change at all;
//  - the practice loop: the longest silence at a loop's wrap, recorded in the same
//    way, for both sounds; the time from "]" (the loop's end at the playing place)
//    until its start is heard; and whether "[" (its start at the playing place)
//    holds at the very next wrap: how far past the loop's end the sound got and
//    how far from the new start it went on.
#include "engine/soundengine.h"
#include "engine/soxcommand.h"
#include "previewsession/pulseoutput.h"
#include "audioserver.h"
#include "window.h"
#include "testenv.h"
#include "toolrun.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <sys/resource.h>

namespace {

double processorSeconds(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Resident memory of this process, in KiB.
qint64 residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

void requireSox(const QStringList& arguments)
{
    if (!Sox(arguments).ok)
        qFatal("sox %s failed", qPrintable(arguments.join(' ')));
}

// Lets the program run until `done` holds; stops the benchmark after `limitMs`.
void waitFor(const std::function<bool()>& done, int limitMs, const char* what)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.hasExpired(limitMs))
            qFatal("gave up waiting for %s", what);
        QTest::qWait(2);
    }
}

// SoX alone renders the whole file as the conversion would, the pitch a semitone up.
qint64 renderMs(const QString& input, const QString& output)
{
    QElapsedTimer clock;
    clock.start();
    requireSox(ConversionArguments(input, QStringLiteral("128"), output, 0, 10));
    return clock.elapsed();
}

// The list holds just `file`, selected.
void select(Form1& form, const QString& file)
{
    form.session.inputs()->clear();
    form.session.inputs()->append({file});
    SelectRow(form, 0);
}

bool playing(Form1& form) { return form.Effects->WMP1.state() == PreviewSession::State::Playing; }
bool idle(Form1& form) { return form.Effects->WMP1.state() == PreviewSession::State::Idle; }

bool playing(PreviewSession& session) { return session.state() == PreviewSession::State::Playing; }

void stopSession(PreviewSession& session)
{
    session.stop();
    // Idle comes once the session's children are gone (the recorder stays).
    waitFor([&] { return session.state() == PreviewSession::State::Idle; }, 5000, "the end of the preview");
}

struct FinerFigures {
    QList<qint64> firstSounds;  // ms, sorted
    double share = 0;           // of one core, the program alone
    double shareWithSox = 0;
    double playedSeconds = 0;
};

// The finer preview of `song`, a semitone up: first sound five times, then ten seconds of playing.
FinerFigures measureFiner(const QString& song)
{
    FinerFigures figures;
    PreviewSession session;
    QElapsedTimer clock;
    for (int run = 0; run < 5; ++run) {
        clock.start();
        session.play(QStringLiteral("sox"), song, 0, 10, SoundEngine::Finer);
        waitFor([&] { return playing(session); }, 30000, "the finer preview's first sound");
        figures.firstSounds.append(clock.elapsed());
        QTest::qWait(300);
        stopSession(session);
    }
    std::sort(figures.firstSounds.begin(), figures.firstSounds.end());

    const double childrenStart = processorSeconds(RUSAGE_CHILDREN);
    session.play(QStringLiteral("sox"), song, 0, 10, SoundEngine::Finer);
    waitFor([&] { return playing(session); }, 30000, "the finer preview's first sound");
    const double selfStart = processorSeconds(RUSAGE_SELF);
    QElapsedTimer played;
    played.start();
    QTest::qWait(10000);
    const double selfSeconds = processorSeconds(RUSAGE_SELF) - selfStart;
    figures.playedSeconds = played.elapsed() / 1000.0;
    stopSession(session);
    const double soxSeconds = processorSeconds(RUSAGE_CHILDREN) - childrenStart;
    figures.share = selfSeconds / figures.playedSeconds;
    figures.shareWithSox = (selfSeconds + soxSeconds) / figures.playedSeconds;
    return figures;
}

struct Silence {
    double ms = 0;
    double afterFirstSound = 0;  // where it began, in seconds
};

// The longest run of silence (below -40 dB) in 16-bit mono `samples` between
// the first sound and `untilSecond`.
Silence longestSilence(const QByteArray& samples, double untilSecond)
{
    const auto* values = reinterpret_cast<const qint16*>(samples.constData());
    const qsizetype count = std::min<qsizetype>(samples.size() / 2, qsizetype(untilSecond * 44100));
    qsizetype first = 0;
    while (first < count && std::abs(values[first]) < 328)
        ++first;
    qsizetype longest = 0;
    qsizetype longestEnd = first;
    qsizetype run = 0;
    for (qsizetype at = first; at < count; ++at) {
        run = std::abs(values[at]) < 328 ? run + 1 : 0;
        if (run > longest) {
            longest = run;
            longestEnd = at + 1;
        }
    }
    return {longest * 1000.0 / 44100, double(longestEnd - longest - first) / 44100};
}

// Plays the steady tone `tone` with `engine` on `session` while recording the
// silent server's monitor at low latency, does `changes` to it, and returns the
// longest silence heard from the first sound until they were done.
Silence longestGapWhile(PreviewSession& session, const QString& tone, SoundEngine engine, const QString& recording,
                        const std::function<void(PreviewSession&)>& changes)
{
    QProcess recorder;
    recorder.setStandardOutputFile(recording);
    recorder.start(QStringLiteral("parec"), {QStringLiteral("--latency-msec=10"), QStringLiteral("--raw"),
                                             QStringLiteral("--format=s16le"), QStringLiteral("--rate=44100"),
                                             QStringLiteral("--channels=1"), QStringLiteral("-d"),
                                             PrivateAudioServer::sinkName() + QStringLiteral(".monitor")});
    if (!recorder.waitForStarted(5000))
        qFatal("parec did not start");
    QTest::qWait(500);
    QElapsedTimer clock;
    clock.start();
    session.play(QStringLiteral("sox"), tone, 1, 0, engine);
    waitFor([&] { return playing(session) && session.length() > 0; }, 30000, "the tone");
    QTest::qWait(1500);
    changes(session);
    // The tone plays on for a second: the last change is heard well before the
    // stop, whose silence is not judged.
    QTest::qWait(1000);
    const double done = clock.elapsed() / 1000.0 - 0.8;
    stopSession(session);
    recorder.terminate();
    recorder.waitForFinished(5000);
    QFile file(recording);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("no recording");
    // The recording began half a second before play(); it is judged up to the changes' sound.
    return longestSilence(file.readAll(), 0.5 + done);
}

// `runs` times: the longest silence, and where it was.
QString silences(const QList<Silence>& runs)
{
    QStringList figures;
    for (const Silence& run : runs)
        figures.append(QStringLiteral("%1 ms (%2 s)").arg(run.ms, 0, 'f', 1).arg(run.afterFirstSound, 0, 'f', 2));
    return figures.join(QStringLiteral(", "));
}

double worst(const QList<Silence>& runs)
{
    double most = 0;
    for (const Silence& run : runs)
        most = std::max(most, run.ms);
    return most;
}

// A steady tone alone, for as long as the changes take.
void changeNothing(PreviewSession&) { QTest::qWait(5600); }

// Eight live speed changes, 0.7 s apart.
void changeSpeeds(PreviewSession& session)
{
    for (const int speed : {2, -2, 3, 1, -3, 2, 1, -2}) {
        session.setEffects(speed, 0);
        QTest::qWait(700);
    }
}

// A loop of 0.8 s of the song, played round some ten times (at Speed 1, as the tone plays).
void playALoop(PreviewSession& session)
{
    const double at = session.position();
    session.setLoop(at + 0.2, at + 1.0);
    QTest::qWait(8000);
}

struct LoopKeys {
    QList<qint64> endToStartHeardMs;  // "]": until the loop's start is heard, sorted
    double overshootMs = 0;           // "[": the furthest the sound got past the loop's end, of the song
    double landingMs = 0;             // "[": where the wrap went on, from the new start, of the song
};

// "]" five times, then "[" five times, on `song` with the fast sound.
LoopKeys measureLoopKeys(const QString& song)
{
    LoopKeys keys;
    PreviewSession session;
    session.play(QStringLiteral("sox"), song, 0, 0, SoundEngine::Fast);
    waitFor([&] { return playing(session) && session.length() > 0; }, 30000, "the song");
    QElapsedTimer clock;
    for (int press = 0; press < 5; ++press) {
        session.clearLoop();
        QTest::qWait(1500);
        clock.start();
        // At the playing place: back to the song's beginning.
        if (!session.setLoopEnd(session.position()))
            qFatal("\"]\" was refused");
        const double start = session.loop()->start;
        waitFor([&] { return session.position() > start + 0.01; }, 10000, "the loop's start");
        keys.endToStartHeardMs.append(clock.elapsed());
    }
    std::sort(keys.endToStartHeardMs.begin(), keys.endToStartHeardMs.end());
    for (int press = 0; press < 5; ++press) {
        const double at = session.position();
        session.setLoop(at - 0.5, at + 1.5);
        QTest::qWait(700);
        const double from = session.position();
        if (!session.setLoopStart(from))
            qFatal("\"[\" was refused");
        const PreviewSession::PreviewLoop loop = *session.loop();
        double furthest = from;
        waitFor([&] {
            const double now = session.position();
            furthest = std::max(furthest, now);
            return now < furthest - 0.3;
        }, 10000, "the wrap");
        keys.overshootMs = std::max(keys.overshootMs, (furthest - loop.end) * 1000);
        keys.landingMs = std::max(keys.landingMs, std::abs(session.position() - loop.start) * 1000);
        session.clearLoop();
        QTest::qWait(500);
    }
    stopSession(session);
    return keys;
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    // The tests' private, silent server: its null sink answers promptly, as a sound card does.
    PrivateAudioServer server;
    if (!server.start())
        qFatal("the private sound server did not start");
    QTemporaryDir dir;
    qputenv("TEMP", dir.path().toUtf8());
    const QString song = dir.filePath("song.mp3");
    const QString longSong = dir.filePath("long.mp3");
    std::puts("making the test files...");
    requireSox({"-n", "-r", "44100", "-c", "2", "-C", "128", song, "synth", "180", "sine", "220", "sine", "330"});
    requireSox({"-n", "-r", "8000", "-c", "1", "-C", "8", longSong, "synth", "600", "sine", "300"});

    TestEnvironment env;
    Form1 form;
    form.Form_Load();
    form.Effects->Slider1->setValue(0);
    form.Effects->Slider2->setValue(10);
    select(form, song);

    QElapsedTimer clock;
    qint64 firstSoundAt = -1;
    QObject::connect(&form.Effects->WMP1, &PreviewSession::stateChanged, &form, [&](PreviewSession::State state) {
        if (state == PreviewSession::State::Playing)
            firstSoundAt = clock.elapsed();
    });

    // 1. From the click to the first samples, five times; SoX alone before and after.
    const qint64 renderBefore = renderMs(song, dir.filePath("rendered.mp3"));
    QList<qint64> firstSounds;
    for (int run = 0; run < 5; ++run) {
        clock.start();
        QTest::mouseClick(form.Effects->PushButton3, Qt::LeftButton);
        waitFor([&] { return playing(form); }, 30000, "the first sound");
        firstSounds.append(firstSoundAt);
        QTest::qWait(300);
        QTest::mouseClick(form.Effects->PushButton3, Qt::LeftButton);
        waitFor([&] { return idle(form); }, 5000, "the end of the preview");
    }
    const qint64 render = (renderBefore + renderMs(song, dir.filePath("rendered.mp3"))) / 2;
    std::sort(firstSounds.begin(), firstSounds.end());
    const qint64 firstSound = firstSounds.at(firstSounds.size() / 2);

    // 2. Processor time over ten seconds of playing, from the first sound to the
    //    Stop click, and the time from that click until no child is left. SoX is
    //    counted once reaped.
    double selfStart = 0;
    double childrenStart = processorSeconds(RUSAGE_CHILDREN);
    clock.start();
    QTest::mouseClick(form.Effects->PushButton3, Qt::LeftButton);
    waitFor([&] { return playing(form); }, 30000, "the first sound");
    selfStart = processorSeconds(RUSAGE_SELF);
    QElapsedTimer played;
    played.start();
    QTest::qWait(10000);
    const double selfSeconds = processorSeconds(RUSAGE_SELF) - selfStart;
    const double playedSeconds = played.elapsed() / 1000.0;
    QElapsedTimer stopping;
    stopping.start();
    QTest::mouseClick(form.Effects->PushButton3, Qt::LeftButton);
    waitFor([&] { return idle(form) && ChildProcesses().isEmpty(); }, 5000, "the end of the preview");
    const qint64 stopMs = stopping.elapsed();
    const double soxSeconds = processorSeconds(RUSAGE_CHILDREN) - childrenStart;

    // 3. Memory over a ten-minute song played to its end, ten times as fast.
    select(form, longSong);
    form.Effects->Slider1->setValue(10);
    form.Effects->Slider2->setValue(0);
    QTest::mouseClick(form.Effects->PushButton3, Qt::LeftButton);
    waitFor([&] { return playing(form); }, 30000, "the first sound of the long song");
    const qint64 residentAtStart = residentKiB();
    qint64 residentMost = residentAtStart;
    QElapsedTimer longClock;
    longClock.start();
    while (!idle(form)) {
        if (longClock.hasExpired(180000))
            qFatal("the long song did not end");
        QTest::qWait(200);
        residentMost = std::max(residentMost, residentKiB());
    }
    const double longSeconds = longClock.elapsed() / 1000.0;

    // 4. The finer sound.
    const FinerFigures finer = measureFiner(song);
    const QString tone = dir.filePath("tone.mp3");
    requireSox({"-n", "-r", "44100", "-c", "2", "-C", "128", tone, "synth", "60", "sine", "440", "vol", "0.5"});
    // One session for all, as the window keeps one for the program's run: its
    // output learns how late this machine may let the program run.
    PreviewSession gapSession;
    auto gaps = [&](SoundEngine engine, const std::function<void(PreviewSession&)>& changes) {
        QList<Silence> runs;
        for (int run = 0; run < 3; ++run)
            runs.append(longestGapWhile(gapSession, tone, engine, dir.filePath("recording.raw"), changes));
        return runs;
    };
    const QList<Silence> steady = gaps(SoundEngine::Fast, changeNothing);
    const QList<Silence> finerGaps = gaps(SoundEngine::Finer, changeSpeeds);
    const QList<Silence> fastGaps = gaps(SoundEngine::Fast, changeSpeeds);

    // 5. The practice loop.
    const Silence finerWrap = longestGapWhile(gapSession, tone, SoundEngine::Finer, dir.filePath("recording.raw"), playALoop);
    const Silence fastWrap = longestGapWhile(gapSession, tone, SoundEngine::Fast, dir.filePath("recording.raw"), playALoop);
    const auto* output = gapSession.findChild<PulseOutput*>();
    const qint64 latencyMs = output ? output->latencyUSecs() / 1000 : -1;
    const LoopKeys keys = measureLoopKeys(song);

    std::printf("3-minute MP3, pitch +1 semitone\n");
    std::printf("click to first samples written to the output (median of 5): %lld ms (fastest %lld, slowest %lld)\n",
                (long long)firstSound, (long long)firstSounds.first(), (long long)firstSounds.last());
    std::printf("plain SoX rendering the whole file, same effect (mean of 2): %lld ms\n", (long long)render);
    std::printf("processor share while playing: %.2f %% for the program, %.2f %% with SoX (%.1f s played)\n",
                selfSeconds / playedSeconds * 100.0, (selfSeconds + soxSeconds) / playedSeconds * 100.0, playedSeconds);
    std::printf("click on Stop to no child left: %lld ms\n", (long long)stopMs);
    std::printf("10-minute MP3 at Speed 10, played to its end in %.1f s: resident memory grew by %lld KiB (%lld -> %lld KiB peak)\n",
                longSeconds, (long long)(residentMost - residentAtStart), (long long)residentAtStart,
                (long long)residentMost);
    std::printf("finer preview, pitch +1 semitone: play() to first samples written to the output (median of 5): %lld ms"
                " (fastest %lld, slowest %lld)\n",
                (long long)finer.firstSounds.at(finer.firstSounds.size() / 2), (long long)finer.firstSounds.first(),
                (long long)finer.firstSounds.last());
    std::printf("finer preview: processor share while playing: %.2f %% for the program, %.2f %% with SoX (%.1f s played)\n",
                finer.share * 100.0, finer.shareWithSox * 100.0, finer.playedSeconds);
    // The changes come 1.5 s after the first sound, then every 0.7 s. A silence with no
    // change at all is this machine's: the server ran dry while the program was not let run.
    std::printf("longest silence in 7.3 s of a steady tone, no change, recorded at 10 ms latency (3 runs): %s\n",
                qPrintable(silences(steady)));
    std::printf("longest silence at eight live speed changes, steady tone, recorded at 10 ms latency (3 runs; time after"
                " the first sound): finer %s; fast %s\n",
                qPrintable(silences(finerGaps)), qPrintable(silences(fastGaps)));
    std::printf("output latency after these: %lld ms (150 at first; more after the stream ran dry while the program"
                " was late)\n",
                (long long)latencyMs);
    // The loop is set 1.5 s after the first sound, 0.2 s ahead, and goes round every 0.8 s.
    std::printf("longest silence while a 0.8 s loop goes round some ten times, steady tone, recorded at 10 ms latency:"
                " finer %.1f ms (%.2f s after the first sound), fast %.1f ms (%.2f s after)\n",
                finerWrap.ms, finerWrap.afterFirstSound, fastWrap.ms, fastWrap.afterFirstSound);
    std::printf("\"]\" (the loop's end at the playing place) until the loop's start is heard (median of 5): %lld ms"
                " (fastest %lld, slowest %lld)\n",
                (long long)keys.endToStartHeardMs.at(2), (long long)keys.endToStartHeardMs.first(),
                (long long)keys.endToStartHeardMs.last());
    std::printf("\"[\" (the loop's start at the playing place), at the next wrap (worst of 5): the sound went %.0f ms"
                " of the song past the loop's end, and on %.0f ms from the new start\n",
                keys.overshootMs, keys.landingMs);
    std::printf("worst silence at a live speed change: finer %.1f ms, fast %.1f ms; with no change %.1f ms\n",
                worst(finerGaps), worst(fastGaps), worst(steady));
    std::printf("ratio: %.3f\n", double(firstSound) / double(render));
    return 0;
}
