// The preview's sound output, playing into a private PulseAudio server of this
// program's own (a null sink: real time, no sound), which the tests stop, stall
// and start again as a desktop's sound restart would.
#include "previewsession/previewsession.h"
#include "previewsession/pulseoutput.h"
#include "audioserver.h"
#include "toolrun.h"

#include <QtTest>
#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstring>

using Error = PulseOutput::Error;
using State = PreviewSession::State;
using Outcome = PreviewSession::Outcome;

namespace {

constexpr qint64 BytesPerSecond = 44100 * 4;
// A start in these tests gives up on a silent server after this long.
constexpr int OpenTimeoutMs = 500;

qint64 BytesOf(double seconds) { return qint64(seconds * 44100) * 4; }
qint64 MicrosecondsOf(qint64 bytes) { return bytes * 1000000 / BytesPerSecond; }

// A source as SoX's stream is one: sequential, dry until the test adds more,
// and at its end once the test says so, without a readyRead (a pipe's end
// may come so).
class ToneSource : public QIODevice {
public:
    explicit ToneSource(int amplitude = 12000, qint64 piece = 1 << 30) : piece_(piece)
    {
        // 440 Hz at 44.1 kHz repeats every 2205 frames (22 of its periods): worked
        // out once, not for each of the many frames the tests add.
        for (int frame = 0; frame < 2205; ++frame) {
            const auto sample = int16_t(std::lround(amplitude * std::sin(2 * M_PI * 440 * frame / 44100)));
            const char bytes[4] = {char(sample & 0xff), char(sample >> 8), char(sample & 0xff), char(sample >> 8)};
            period_.append(bytes, 4);
        }
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    // Adds `seconds` of a 440 Hz tone, both channels alike.
    void add(double seconds)
    {
        for (qint64 bytes = BytesOf(seconds); bytes > 0;) {
            const qsizetype at = qsizetype(frame_ % 2205) * 4;
            const qsizetype count = std::min<qint64>(bytes, period_.size() - at);
            waiting_.append(period_.constData() + at, count);
            frame_ += count / 4;
            bytes -= count;
        }
        emit readyRead();
    }
    void end() { ended_ = true; }
    qint64 given() const { return given_; }

    bool isSequential() const override { return true; }
    bool atEnd() const override { return ended_ && waiting_.isEmpty(); }
    qint64 bytesAvailable() const override { return waiting_.size() + QIODevice::bytesAvailable(); }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        const qint64 count = std::min({maxSize, qint64(waiting_.size()), piece_});
        std::memcpy(data, waiting_.constData(), size_t(count));
        waiting_.remove(0, count);
        given_ += count;
        return count;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray period_;
    const qint64 piece_;  // the most one read gives
    QByteArray waiting_;
    qint64 frame_ = 0;
    qint64 given_ = 0;
    bool ended_ = false;
};

// Waits until the output has played `bytes`; the position never goes back on the way.
void VerifyPlaysUpTo(const PulseOutput& output, qint64 bytes)
{
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    while (output.processedUSecs() != MicrosecondsOf(bytes) && !clock.hasExpired(10000)) {
        const qint64 now = output.processedUSecs();
        QVERIFY2(now >= last, qPrintable(QStringLiteral("%1 after %2").arg(now).arg(last)));
        QVERIFY(now <= MicrosecondsOf(bytes));
        last = now;
        QTest::qWait(10);
    }
    QCOMPARE(output.processedUSecs(), MicrosecondsOf(bytes));
}

// The loudest sample of each 10 ms of a recording (16-bit stereo).
QList<int> PeaksPer10Ms(const QByteArray& recording)
{
    QList<int> peaks;
    const qsizetype window = BytesPerSecond / 100;
    for (qsizetype from = 0; from + window <= recording.size(); from += window) {
        int peak = 0;
        for (qsizetype at = from; at < from + window; at += 2) {
            int16_t sample;
            std::memcpy(&sample, recording.constData() + at, sizeof sample);
            peak = std::max(peak, std::abs(int(sample)));
        }
        peaks.append(peak);
    }
    return peaks;
}

} // namespace

class TestPulseOutput : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void playsWhatTheSourceGives_data();
    void playsWhatTheSourceGives();
    void volumeIsHeard();
    void queuedSourceFollows();
    void bufferGrowsWhenTheProgramWasLate();
    void comesBackAfterTheServerRestarts_data();
    void comesBackAfterTheServerRestarts();
    void serverThatDoesNotAnswer();
    void previewPlaysAgainAfterTheServerRestarts();

private:
    QTemporaryDir temp_;
    PrivateAudioServer server_;
};

void TestPulseOutput::initTestCase()
{
    QVERIFY(temp_.isValid());
    QVERIFY(server_.start());
}

void TestPulseOutput::cleanupTestCase() { server_.stop(); }

void TestPulseOutput::playsWhatTheSourceGives_data()
{
    QTest::addColumn<double>("first");
    QTest::addColumn<int>("dryMs");
    QTest::addColumn<double>("then");
    QTest::addColumn<qint64>("piece");
    QTest::newRow("all at once") << 0.25 << 0 << 0.0 << qint64(1 << 30);
    QTest::newRow("in pieces that split frames") << 0.25 << 0 << 0.0 << qint64(1001);
    QTest::newRow("dry for a while: not the end") << 0.25 << 400 << 0.25 << qint64(1 << 30);
    QTest::newRow("less than the buffer holds") << 0.02 << 0 << 0.0 << qint64(1 << 30);
}

// Every sample the source gives is played, to the last, however it comes.
void TestPulseOutput::playsWhatTheSourceGives()
{
    QFETCH(double, first);
    QFETCH(int, dryMs);
    QFETCH(double, then);
    QFETCH(qint64, piece);
    PulseOutput output;
    QSignalSpy failed(&output, &PulseOutput::failed);
    ToneSource source(12000, piece);
    source.add(first);
    output.start(&source);
    if (dryMs > 0) {
        // Once the first sound is heard, what was given plays out and the
        // stream runs dry. The position says all was played soon after, not at
        // the server's next report, a second or more later.
        QTRY_VERIFY(output.processedUSecs() > 0);
        QTest::qWait(int(first * 1000) + dryMs);
        QCOMPARE(output.processedUSecs(), MicrosecondsOf(BytesOf(first)));  // all played, waiting
        QCOMPARE(source.given(), BytesOf(first));
        source.add(then);
    }
    source.end();
    VerifyPlaysUpTo(output, BytesOf(first) + BytesOf(then));
    QCOMPARE(source.given(), BytesOf(first) + BytesOf(then));
    QCOMPARE(output.error(), Error::None);
    QVERIFY(failed.isEmpty());
}

// What the server's sink gets: the source's samples, scaled by the volume set
// while they were read.
void TestPulseOutput::volumeIsHeard()
{
    QProcess recorder;
    recorder.start("parec", {"--device=" + PrivateAudioServer::sinkName() + ".monitor", "--raw", "--format=s16le", "--rate=44100",
                             "--channels=2", "--latency-msec=20"});
    QVERIFY(recorder.waitForStarted());
    QTRY_VERIFY(recorder.bytesAvailable() > 0);
    constexpr int Loud = 16000;

    PulseOutput output;
    ToneSource source(Loud);
    source.add(0.5);
    output.start(&source);
    QTRY_COMPARE(source.given(), BytesOf(0.5));
    output.setVolume(0.25);
    source.add(0.5);
    source.end();
    VerifyPlaysUpTo(output, BytesOf(1.0));
    QTest::qWait(200);  // the recorder's own delay
    recorder.kill();
    recorder.waitForFinished();

    const QList<int> peaks = PeaksPer10Ms(recorder.readAllStandardOutput());
    auto windowsBetween = [&](int low, int high) {
        return std::count_if(peaks.begin(), peaks.end(), [=](int peak) { return peak >= low && peak <= high; });
    };
    QVERIFY(*std::max_element(peaks.begin(), peaks.end()) <= Loud);
    QVERIFY2(windowsBetween(Loud * 95 / 100, Loud) >= 30, qPrintable(QString::number(windowsBetween(Loud * 95 / 100, Loud))));
    QVERIFY2(windowsBetween(Loud / 4 * 95 / 100, Loud / 4) >= 30,
             qPrintable(QString::number(windowsBetween(Loud / 4 * 95 / 100, Loud / 4))));
}

// A source queued behind the playing one follows it at its end on the same
// stream, its first moment (5 ms) crossfaded over the last of the one before.
void TestPulseOutput::queuedSourceFollows()
{
    constexpr qint64 CrossfadeFrames = 220;
    PulseOutput output;
    QSignalSpy switched(&output, &PulseOutput::switched);
    ToneSource first;
    ToneSource second;
    first.add(0.3);
    second.add(0.2);
    output.start(&first);
    output.queue(&second);
    first.end();
    second.end();
    QTRY_COMPARE(switched.count(), 1);
    QCOMPARE(output.source(), &second);
    QCOMPARE(output.sourceFirstFrame(), BytesOf(0.3) / 4 - CrossfadeFrames);
    VerifyPlaysUpTo(output, BytesOf(0.3) + BytesOf(0.2) - CrossfadeFrames * 4);
    QCOMPARE(second.given(), BytesOf(0.2));
}

// The program is kept from running (here: its thread sleeps) for longer than
// the server's buffer lasts, while the source has sound: the stream runs dry,
// and from then on the server keeps more ahead, also for the next playback. A
// source that runs dry itself, the program being in time, changes nothing.
void TestPulseOutput::bufferGrowsWhenTheProgramWasLate()
{
    PulseOutput output;
    ToneSource source;
    source.add(0.3);
    output.start(&source);
    QCOMPARE(output.latencyUSecs(), 150000);
    // From the moment the source has given all it has, it is dry: the stream
    // runs dry when that has played, and nothing changes.
    QTRY_COMPARE(source.given(), BytesOf(0.3));
    const qint64 beforeDry = output.latencyUSecs();
    QTRY_COMPARE(output.processedUSecs(), MicrosecondsOf(BytesOf(0.3)));
    QTest::qWait(200);
    QCOMPARE(output.latencyUSecs(), beforeDry);

    source.add(10);
    QTRY_VERIFY(output.processedUSecs() > MicrosecondsOf(BytesOf(0.6)));
    const qint64 beforeStall = output.latencyUSecs();
    QThread::msleep(600);
    QTRY_VERIFY(output.latencyUSecs() > beforeStall);
    const qint64 grown = output.latencyUSecs();
    output.stop();
    ToneSource next;
    next.add(0.2);
    output.start(&next);
    next.end();
    VerifyPlaysUpTo(output, BytesOf(0.2));
    QVERIFY(output.latencyUSecs() >= grown);  // never back
}

void TestPulseOutput::comesBackAfterTheServerRestarts_data()
{
    QTest::addColumn<bool>("whilePlaying");
    QTest::newRow("gone while playing") << true;
    QTest::newRow("gone between two playbacks") << false;
}

// The server goes away for longer than a start would wait, and comes back:
// a start while it is away says so, the first start after it plays.
void TestPulseOutput::comesBackAfterTheServerRestarts()
{
    QFETCH(bool, whilePlaying);
    PulseOutput output;
    output.setOpenTimeout(OpenTimeoutMs);
    QSignalSpy failed(&output, &PulseOutput::failed);
    ToneSource playing;
    playing.add(30);
    QElapsedTimer sinceStart;
    sinceStart.start();
    output.start(&playing);
    QTRY_VERIFY(output.processedUSecs() > 100000);
    if (!whilePlaying)
        output.stop();

    server_.stop();
    QList<QVariantList> expected;
    if (whilePlaying) {
        expected.append({QVariant::fromValue(Error::Lost)});
        QTRY_COMPARE(failed, expected);
        QCOMPARE(output.error(), Error::Lost);
    }
    // Nothing more comes once the start's wait would have been over, with room to spare.
    QTest::qWait(int(std::max<qint64>(0, OpenTimeoutMs + 500 - sinceStart.elapsed())));
    QCOMPARE(failed, expected);

    ToneSource whileAway;
    whileAway.add(30);
    output.start(&whileAway);
    expected.append({QVariant::fromValue(Error::NoServer)});
    QTRY_COMPARE(failed, expected);
    QCOMPARE(output.processedUSecs(), 0);

    QVERIFY(server_.start());
    ToneSource back;
    back.add(30);
    output.start(&back);
    QTRY_VERIFY(output.processedUSecs() > 100000);
    QCOMPARE(output.error(), Error::None);
    QCOMPARE(failed, expected);
}

// A server that takes the connection but never answers (here: stopped) does
// not hold a start: it fails when the start's wait is over, and the output plays once the
// server answers again.
void TestPulseOutput::serverThatDoesNotAnswer()
{
    const pid_t server = server_.process();
    QVERIFY(server > 0);
    QVERIFY(::kill(server, SIGSTOP) == 0);
    auto resume = qScopeGuard([server] { ::kill(server, SIGCONT); });
    PulseOutput output;
    output.setOpenTimeout(OpenTimeoutMs);
    QSignalSpy failed(&output, &PulseOutput::failed);
    ToneSource first;
    first.add(30);
    output.start(&first);
    QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 10000);
    QCOMPARE(failed.first().first().value<Error>(), Error::NoServer);

    resume.dismiss();
    QVERIFY(::kill(server, SIGCONT) == 0);
    ToneSource second;
    second.add(30);
    output.start(&second);
    QTRY_VERIFY(output.processedUSecs() > 100000);
    QCOMPARE(failed.count(), 1);
}

// The preview as the window drives it: the server restarts during a preview,
// which ends saying there is no sound output; the next preview plays.
void TestPulseOutput::previewPlaysAgainAfterTheServerRestarts()
{
    const QString song = temp_.filePath("song.mp3");
    MakeMp3(song, 5);  // long enough for two starts that each play a moment
    PreviewSession session;
    QSignalSpy finished(&session, &PreviewSession::finished);
    session.play("sox", song, 0, 10, SoundEngine::Fast);
    QTRY_VERIFY(session.state() == State::Playing && session.position() > 0.1);

    server_.stop();
    QTRY_COMPARE(session.state(), State::Idle);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.first().first().value<Outcome>(), Outcome::NoOutput);
    QVERIFY(server_.start());

    session.play("sox", song, 0, 10, SoundEngine::Fast);
    QTRY_VERIFY(session.state() == State::Playing && session.position() > 0.1);
    session.stop();
    QTRY_COMPARE(session.state(), State::Idle);
    QCOMPARE(finished.count(), 2);
    QCOMPARE(finished.last().first().value<Outcome>(), Outcome::Stopped);
}

QTEST_MAIN(TestPulseOutput)
#include "test_pulseoutput.moc"
