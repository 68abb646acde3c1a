// The practice loop on the preview's session, without a window: a passage of
// the song played round and round through a private PulseAudio server of this
// program's own (a null sink, recorded from its monitor). The fixture is a
// sweep, so that each moment of the song has a pitch of its own and the
// recording tells which part of the song was heard.
#include "audioserver.h"
#include "engine/audiobitrate.h"
#include "previewrecord.h"
#include "previewsession/previewsession.h"
#include "toolrun.h"

#include <QtTest>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

using State = PreviewSession::State;
using Outcome = PreviewSession::Outcome;
using Loop = QList<double>;  // start and end; empty for none

namespace {

// The private server's address, as this program's sound reaches it.
QString Socket() { return QString::fromUtf8(qgetenv("PULSE_SERVER")); }

// The sweep's pitch at a moment of the song, and back: SoX sweeps a sine
// exponentially, here five times up over the song's eight seconds.
constexpr double SweepFrom = 200;
constexpr double SweepSeconds = 8;
double PitchAt(double seconds) { return SweepFrom * std::pow(5, seconds / SweepSeconds); }
double SecondsAt(double hertz) { return SweepSeconds * std::log(hertz / SweepFrom) / std::log(5); }

Loop LoopOf(const std::optional<PreviewSession::PreviewLoop>& loop)
{
    return loop ? Loop{loop->start, loop->end} : Loop{};
}

// What the sink plays, recorded with little latency of its own.
class Recording {
public:
    Recording()
    {
        parec_.start("parec", {"--server=" + Socket(), "--device=" + PrivateAudioServer::sinkName() + ".monitor", "--raw", "--format=s16le",
                               "--rate=44100", "--channels=2", "--latency-msec=10"});
    }
    // It lives beside the session's children: not one of them.
    bool started()
    {
        if (!parec_.waitForStarted())
            return false;
        SetHelperProcess(parec_.processId(), true);
        return QTest::qWaitFor([this] { return parec_.bytesAvailable() > 0; });
    }
    ~Recording()
    {
        const qint64 pid = parec_.processId();
        parec_.terminate();
        parec_.waitForFinished(5000);
        SetHelperProcess(pid, false);
    }
    // Starts afresh from now.
    void restart()
    {
        parec_.readAll();
        samples_.clear();
    }
    // The song's time heard in each 50 ms recorded since the last call (or
    // restart()), by the sweep's pitch (from the times of its upward zero
    // crossings); not a number where it was silent.
    QList<double> songTimes()
    {
        samples_ += parec_.readAll();
        const QByteArray& samples = samples_;
        auto left = [&samples](qsizetype frame) {
            int16_t sample;
            std::memcpy(&sample, samples.constData() + frame * 4, sizeof sample);
            return double(sample);
        };
        QList<double> times;
        const qsizetype window = 44100 / 20;
        for (qsizetype from = 1; (from + window) * 4 < samples.size(); from += window) {
            double first = -1;
            double last = -1;
            int crossings = 0;
            // Near silence for a millisecond anywhere in it, which the full-scale
            // sweep never is: a gap (the benchmark's business), not a pitch to
            // tell. A gap of a few milliseconds costs a window a crossing or two,
            // and so a tenth of its pitch.
            qsizetype quiet = 0;
            bool gap = false;
            for (qsizetype i = from; i < from + window; ++i) {
                quiet = std::fabs(left(i)) < 1000 ? quiet + 1 : 0;
                gap = gap || quiet >= 44100 / 1000;
                if (left(i - 1) < 0 && left(i) >= 0) {
                    last = double(i - 1) + left(i - 1) / (left(i - 1) - left(i));
                    first = first < 0 ? last : first;
                    ++crossings;
                }
            }
            times.append(gap || crossings < 2 ? qQNaN() : SecondsAt((crossings - 1) * 44100.0 / (last - first)));
        }
        samples_.remove(0, times.size() * window * 4);
        return times;
    }

private:
    QProcess parec_;
    QByteArray samples_;
};

// The one stream the session plays on, as the server lists it; empty when there is not exactly one.
// The server's own silent loop into the sink is a stream too, made by a module, not by a client.
QString PlaybackStream()
{
    const ToolRun run = RunTool("pactl", {"--server=" + Socket(), "list", "short", "sink-inputs"}, 10000);
    QStringList lines = run.output.split(u'\n', Qt::SkipEmptyParts);
    lines.removeIf([](const QString& line) { return line.section(u'\t', 3, 3) != u"protocol-native.c"; });
    return run.ok && lines.size() == 1 ? lines.first().section(u'\t', 0, 0) : QString();
}

} // namespace

class TestPreviewLoop : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void settingTheLoop_data();
    void settingTheLoop();
    void playsRoundInSound_data();
    void playsRoundInSound();
    void seekingAndClearing();
    void newStartHoldsAtTheNextRound();
    void belongsToItsFile();
    void oneStreamThroughChanges();

private:
    // Plays the sweep until its length is known and it is heard.
    void startPlaying(PreviewSession& session, SoundEngine engine = SoundEngine::Fast, int speed = 0);
    void untilHeard(PreviewSession& session);

    PrivateAudioServer server_;
    // settingTheLoop's rows each check a rule on a playing session, which need
    // not be a fresh one: they share one, stopped after the last row.
    TableSession shared_{"settingTheLoop"};
    std::unique_ptr<Recording> recording_;
    QTemporaryDir temp_;
    QString sweep_;
    QString other_;
    double length_ = 0;
};

void TestPreviewLoop::initTestCase()
{
    QVERIFY(temp_.isValid());
    QVERIFY(server_.start());
    sweep_ = temp_.filePath("a sweep.mp3");
    QVERIFY(Sox({"-n", "-r", "44100", "-c", "1", "-C", "128", sweep_, "synth", "8", "sine",
                 QStringLiteral("%1-%2").arg(PitchAt(0)).arg(PitchAt(8))}).ok);
    const std::optional<qint64> milliseconds = AudioLengthMs(sweep_);
    QVERIFY(milliseconds);
    length_ = *milliseconds / 1000.0;
    other_ = temp_.filePath("another song.mp3");
    MakeMp3(other_, 5);
}

void TestPreviewLoop::cleanupTestCase()
{
    shared_.stop();
    recording_.reset();
    server_.stop();
}

void TestPreviewLoop::init()
{
    shared_.stopUnlessInTable();
}

void TestPreviewLoop::cleanup()
{
    shared_.dropIfFailed();
    if (!shared_.active())
        QTRY_COMPARE(ChildProcesses(), QList<qint64>());
}

void TestPreviewLoop::startPlaying(PreviewSession& session, SoundEngine engine, int speed)
{
    session.play("sox", sweep_, speed, 0, engine);
    untilHeard(session);
}

void TestPreviewLoop::untilHeard(PreviewSession& session)
{
    // A server's sink may take a while to take a new stream's first samples.
    QTRY_VERIFY(session.state() == State::Playing && session.length() > 0 && session.position() > 0.05);
}

void TestPreviewLoop::settingTheLoop_data()
{
    QTest::addColumn<Loop>("before");
    QTest::addColumn<QString>("call");
    QTest::addColumn<double>("a");
    QTest::addColumn<double>("b");
    QTest::addColumn<Loop>("after");  // empty: refused
    const double end = length_;
    QTest::newRow("either order") << Loop{} << "setLoop" << 4.0 << 2.5 << Loop{2.5, 4.0};
    QTest::newRow("the shortest") << Loop{} << "setLoop" << 2.0 << 2.5 << Loop{2.0, 2.5};
    QTest::newRow("shorter: a click") << Loop{} << "setLoop" << 2.0 << 2.49 << Loop{};
    QTest::newRow("clamped at the beginning") << Loop{} << "setLoop" << -3.0 << 1.0 << Loop{0.0, 1.0};
    QTest::newRow("clamped at the end") << Loop{} << "setLoop" << 6.0 << 99.0 << Loop{6.0, end};
    QTest::newRow("too short once clamped") << Loop{} << "setLoop" << -1.0 << 0.3 << Loop{};
    QTest::newRow("from here: the end stays") << Loop{1.0, 5.0} << "setLoopStart" << 3.0 << 0.0 << Loop{3.0, 5.0};
    QTest::newRow("from here, too near the end: to the song's end") << Loop{1.0, 5.0} << "setLoopStart" << 4.8 << 0.0 << Loop{4.8, end};
    QTest::newRow("from here, past the end") << Loop{1.0, 5.0} << "setLoopStart" << 6.0 << 0.0 << Loop{6.0, end};
    QTest::newRow("from here, no loop yet") << Loop{} << "setLoopStart" << 2.0 << 0.0 << Loop{2.0, end};
    QTest::newRow("from here, at the song's end") << Loop{} << "setLoopStart" << end - 0.2 << 0.0 << Loop{};
    QTest::newRow("to here: the start stays") << Loop{1.0, 5.0} << "setLoopEnd" << 3.0 << 0.0 << Loop{1.0, 3.0};
    QTest::newRow("to here, too near the start: from the beginning") << Loop{2.0, 5.0} << "setLoopEnd" << 2.3 << 0.0 << Loop{0.0, 2.3};
    QTest::newRow("to here, before the start") << Loop{2.0, 5.0} << "setLoopEnd" << 1.0 << 0.0 << Loop{0.0, 1.0};
    QTest::newRow("to here, no loop yet") << Loop{} << "setLoopEnd" << 4.0 << 0.0 << Loop{0.0, 4.0};
    QTest::newRow("to here, at the beginning") << Loop{} << "setLoopEnd" << 0.3 << 0.0 << Loop{};
}

// The loop's bounds as each call sets them; a refusal changes nothing. When the
// playing place is outside the new loop, playback goes to its start.
void TestPreviewLoop::settingTheLoop()
{
    QFETCH(Loop, before);
    QFETCH(QString, call);
    QFETCH(double, a);
    QFETCH(double, b);
    QFETCH(Loop, after);
    const bool starting = !shared_.active();
    PreviewSession& session = shared_.play(sweep_, 0, 0, SoundEngine::Fast);
    if (starting) {
        QCOMPARE(PreviewSession().setLoop(1, 3), false);  // not while idle
        untilHeard(session);
    }
    // Each row from the same place: the song's beginning, without a loop. A jump
    // is where playback is from the moment it is asked for, heard or not yet.
    session.clearLoop();
    session.seek(0);
    QCOMPARE(session.position(), 0.0);
    if (!before.isEmpty())
        QVERIFY(session.setLoop(before[0], before[1]));
    QSignalSpy changed(&session, &PreviewSession::loopChanged);

    const double at = session.position();
    bool accepted = false;
    if (call == "setLoop")
        accepted = session.setLoop(a, b);
    else if (call == "setLoopStart")
        accepted = session.setLoopStart(a);
    else
        accepted = session.setLoopEnd(a);

    QCOMPARE(accepted, !after.isEmpty());
    QCOMPARE(changed.count(), accepted ? 1 : 0);
    const Loop expected = accepted ? after : before;
    const Loop loop = LoopOf(session.loop());
    QCOMPARE(loop.size(), expected.size());
    for (qsizetype i = 0; i < loop.size(); ++i)
        QVERIFY2(std::fabs(loop[i] - expected[i]) < 1e-9, qPrintable(QStringLiteral("%1 for %2").arg(loop[i]).arg(expected[i])));
    if (!loop.isEmpty()) {
        // Heard inside the loop from now on: at once when it was outside.
        if (at < loop[0] || at >= loop[1])
            QTRY_VERIFY(session.position() >= loop[0] && session.position() < loop[0] + 0.4);
        for (int look = 0; look < 5; ++look) {
            if (look > 0)
                QTest::qWait(50);
            QVERIFY2(session.position() >= loop[0] && session.position() <= loop[1],
                     qPrintable(QString::number(session.position())));
        }
    }
}

void TestPreviewLoop::playsRoundInSound_data()
{
    QTest::addColumn<SoundEngine>("engine");
    QTest::addColumn<int>("speed");
    QTest::newRow("fast") << SoundEngine::Fast << 0;
    QTest::newRow("fast, twice as fast") << SoundEngine::Fast << 2;
    QTest::newRow("finer") << SoundEngine::Finer << 0;
    QTest::newRow("finer, voice, twice as fast") << SoundEngine::Voice << 2;
}

// What the sink plays is the loop's passage, again and again, and the position
// says so; a change of speed keeps the loop.
void TestPreviewLoop::playsRoundInSound()
{
    QFETCH(SoundEngine, engine);
    QFETCH(int, speed);
    // One recording for the rows: it is started once, and each row hears from its restart() on.
    if (!recording_) {
        recording_ = std::make_unique<Recording>();
        QVERIFY(recording_->started());
    }
    Recording& recording = *recording_;
    PreviewSession session;
    startPlaying(session, engine, speed);
    const PreviewSession::PreviewLoop loop{3.0, 3.6};
    QVERIFY(session.setLoop(loop.start, loop.end));
    QTRY_VERIFY(session.position() > loop.start + 0.02 && session.position() < loop.end);
    recording.restart();

    // Until the position and the sound have gone round three times each (a
    // loaded machine may take its time).
    double lowest = loop.end;
    double highest = loop.start;
    int rounds = 0;
    int heardRounds = 0;
    double last = session.position();
    double heardHighest = qQNaN();  // since the last time round
    QElapsedTimer clock;
    clock.start();
    while ((rounds < 3 || heardRounds < 3) && !clock.hasExpired(20000)) {
        QTest::qWait(20);
        const double now = session.position();
        QVERIFY2(now >= loop.start && now <= loop.end + 0.01, qPrintable(QString::number(now)));
        rounds += now < last - 0.3 ? 1 : 0;
        last = now;
        lowest = std::min(lowest, now);
        highest = std::max(highest, now);
        // 50 ms of the sweep spans some 20 Hz; a window with the wrap in it is
        // between the two ends, so a time round is a fall from the highest time
        // heard since the last one, not from the window before. Before the jump
        // is heard the song plays on (the sink may hold a while of it).
        for (double time : recording.songTimes()) {
            if (std::isnan(time) || (std::isnan(heardHighest) && time < loop.start - 0.15))
                continue;
            QVERIFY2(time > loop.start - 0.15 && time < loop.end + 0.15, qPrintable(QString::number(time)));
            if (time < heardHighest - 0.3) {
                ++heardRounds;
                heardHighest = time;
            } else {
                heardHighest = std::isnan(heardHighest) ? time : std::max(heardHighest, time);
            }
        }
    }
    QVERIFY2(rounds >= 3 && heardRounds >= 3, qPrintable(QStringLiteral("%1 and %2 times round").arg(rounds).arg(heardRounds)));
    QVERIFY2(lowest < loop.start + 0.1 && highest > loop.end - 0.1, qPrintable(QStringLiteral("%1 to %2").arg(lowest).arg(highest)));

    session.setEffects(speed - 1, 3);
    QCOMPARE(LoopOf(session.loop()), (Loop{loop.start, loop.end}));
    QTest::qWait(400);
    QVERIFY2(session.position() >= loop.start && session.position() <= loop.end, qPrintable(QString::number(session.position())));
    session.stop();
    QTRY_COMPARE(session.state(), State::Idle);
    QCOMPARE(LoopOf(session.loop()), (Loop{loop.start, loop.end}));
}

// A seek inside the loop keeps it, one outside clears it; a clear goes on from
// where it is, on past the loop's end.
void TestPreviewLoop::seekingAndClearing()
{
    PreviewSession session;
    startPlaying(session);
    QSignalSpy changed(&session, &PreviewSession::loopChanged);
    QVERIFY(session.setLoop(2.0, 4.0));
    QTRY_VERIFY(session.position() >= 2.0);

    session.seek(3.0 / session.length());
    QCOMPARE(changed.count(), 1);
    QTRY_VERIFY(session.position() >= 3.0 && session.position() < 3.5);
    session.seek(5.0 / session.length());
    QCOMPARE(changed.count(), 2);
    QVERIFY(!session.loop());
    QTRY_VERIFY(session.position() >= 5.0);

    QVERIFY(session.setLoop(0.5, 1.0));
    QTRY_VERIFY(session.position() >= 0.5 && session.position() < 1.0);
    QTest::qWait(200);
    const double at = session.position();
    session.clearLoop();
    QCOMPARE(changed.count(), 4);
    QVERIFY(!session.loop());
    session.clearLoop();  // nothing to clear: nothing said
    QCOMPARE(changed.count(), 4);
    QVERIFY2(std::fabs(session.position() - at) < 0.2, qPrintable(QString::number(session.position())));
    QTRY_VERIFY(session.position() > 1.3);
    session.stop();
    QTRY_COMPARE(session.state(), State::Idle);
}

// "[" inside the loop: what plays goes on to the loop's end, and the next time
// round begins at the new start.
void TestPreviewLoop::newStartHoldsAtTheNextRound()
{
    PreviewSession session;
    startPlaying(session);
    QVERIFY(session.setLoop(1.0, 2.0));
    // Far enough into it that the new start is not the old one.
    QTRY_VERIFY(session.position() >= 1.2 && session.position() < 1.5);
    const double start = session.position();
    QVERIFY(session.setLoopStart(start));
    QCOMPARE(LoopOf(session.loop()), (Loop{start, 2.0}));
    double last = start;
    QElapsedTimer clock;
    clock.start();
    while (session.position() >= last - 0.3 && !clock.hasExpired(10000)) {
        last = session.position();
        QVERIFY2(last >= start && last <= 2.01, qPrintable(QString::number(last)));
        QTest::qWait(10);
    }
    QVERIFY2(session.position() >= start && session.position() < start + 0.2, qPrintable(QString::number(session.position())));
    session.stop();
    QTRY_COMPARE(session.state(), State::Idle);
}

// Stop and play again on the same file: the loop stays and playback begins at
// its start. Another file starts without one.
void TestPreviewLoop::belongsToItsFile()
{
    PreviewSession session;
    QSignalSpy changed(&session, &PreviewSession::loopChanged);
    startPlaying(session);
    QVERIFY(session.setLoop(5.0, 5.5));
    session.stop();
    QTRY_COMPARE(session.state(), State::Idle);
    QCOMPARE(LoopOf(session.loop()), (Loop{5.0, 5.5}));

    session.play("sox", sweep_, 0, 0, SoundEngine::Finer);
    QCOMPARE(session.position(), 5.0);
    QTRY_VERIFY(session.state() == State::Playing);
    // Looked at over more than one time round.
    for (int look = 0; look < 7; ++look) {
        if (look > 0)
            QTest::qWait(100);
        QVERIFY2(session.position() >= 5.0 && session.position() <= 5.5, qPrintable(QString::number(session.position())));
    }
    QCOMPARE(changed.count(), 1);
    session.stop();
    QTRY_COMPARE(session.state(), State::Idle);

    session.play("sox", other_, 0, 0, SoundEngine::Fast);
    QCOMPARE(changed.count(), 2);
    QVERIFY(!session.loop());
    QCOMPARE(session.position(), 0.0);
    session.stop();
    QTRY_COMPARE(session.state(), State::Idle);
}

// A change of speed, a seek and a loop all go on behind the one stream the
// server plays; each starts a SoX of its own.
void TestPreviewLoop::oneStreamThroughChanges()
{
    PreviewSession session;
    startPlaying(session);
    const QString stream = PlaybackStream();
    QVERIFY(!stream.isEmpty());
    const qint64 first = ChildWithArgument("trim");

    session.setEffects(-2, 5);
    QTRY_VERIFY(ChildWithArgument("tempo") != 0 && ChildWithArgument("tempo") != first);
    QTest::qWait(200);
    QCOMPARE(PlaybackStream(), stream);
    const double before = session.position();
    QTest::qWait(500);
    const double moved = session.position() - before;
    QVERIFY2(moved > 0.1 && moved < 0.4, qPrintable(QString::number(moved)));  // half the speed

    session.seek(0.75);
    QTRY_VERIFY(session.position() >= 0.75 * session.length() - 0.01);
    QCOMPARE(PlaybackStream(), stream);
    QVERIFY(session.setLoop(1.0, 2.0));
    QTRY_VERIFY(session.position() < 2.0);
    QCOMPARE(PlaybackStream(), stream);
    session.stop();
    QTRY_COMPARE(session.state(), State::Idle);
    QTRY_VERIFY(PlaybackStream().isEmpty());
}

QTEST_MAIN(TestPreviewLoop)
#include "test_previewloop.moc"
