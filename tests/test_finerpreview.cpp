// The finer sound in the preview: SoX decodes, Rubber Band stretches in real
// time into the sound output (a private, silent server of this program's own), and speed and
// pitch change in place while it plays.
#include "engine/soxcommand.h"
#include "engine/soxstream.h"
#include "previewrecord.h"
#include "previewsession/livestretch.h"
#include "previewsession/previewsession.h"
#include "previewsession/pulseoutput.h"
#include "soundmeasure.h"
#include "toolrun.h"

#include <QtTest>
#include <cmath>
#include <vector>

using State = PreviewSession::State;
using Outcome = PreviewSession::Outcome;

namespace {

// The SoX child that decodes for the preview (the length probe aside); 0 when there is none.
qint64 DecodingChild() { return ChildWithArgument(QStringLiteral("trim")); }

// Where the first sound is, in seconds: the first sample above a whisper.
double Onset(const std::vector<float>& samples, int rate)
{
    for (size_t i = 0; i < samples.size(); ++i) {
        if (std::fabs(samples[i]) > 0.05f)
            return double(i) / rate;
    }
    return -1;
}

// All that `device` gives until its end, the left channel of 16-bit stereo as float.
std::vector<float> ReadAllLeft(QIODevice& device)
{
    std::vector<float> left;
    QByteArray carry;
    char buffer[16384];
    QElapsedTimer clock;
    clock.start();
    while (!device.atEnd() && !clock.hasExpired(60000)) {
        const qint64 got = device.read(buffer, sizeof buffer);
        if (got <= 0) {
            QTest::qWait(1);
            continue;
        }
        carry.append(buffer, got);
        const qsizetype frames = carry.size() / 4;
        const auto* samples = reinterpret_cast<const qint16*>(carry.constData());
        for (qsizetype i = 0; i < frames; ++i)
            left.push_back(samples[2 * i] / 32768.0f);
        carry.remove(0, frames * 4);
    }
    return left;
}

} // namespace

class TestFinerPreview : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void stretchesTheWholeDecode_data();
    void stretchesTheWholeDecode();
    void changesInPlaceWhilePlaying_data();
    void changesInPlaceWhilePlaying();
    void seekStartsANewDecode();
    void playsToTheEnd();

private:
    PreviewFixtures fixtures_;
    // The session that the rows of one engine change in turn, playing the song, and its decoder.
    TableSession changing_{"changesInPlaceWhilePlaying"};
    SoundEngine changingEngine_ = SoundEngine::Fast;
    qint64 changingDecoder_ = 0;
};

void TestFinerPreview::initTestCase()
{
    QVERIFY(fixtures_.prepare(20));  // nothing here plays more than a few seconds of it
}

// The session that a table's rows shared ends with the table.
void TestFinerPreview::cleanupTestCase()
{
    changing_.stop();
}

void TestFinerPreview::init()
{
    changing_.stopUnlessInTable();
}

void TestFinerPreview::cleanup()
{
    changing_.dropIfFailed();
}

void TestFinerPreview::stretchesTheWholeDecode_data()
{
    QTest::addColumn<double>("time");
    QTest::addColumn<double>("pitch");
    QTest::newRow("as it is") << 1.0 << 1.0;
    QTest::newRow("half speed") << 2.0 << 1.0;
    QTest::newRow("faster") << 0.8 << 1.0;
    QTest::newRow("three semitones up") << 1.0 << std::exp2(3 / 12.0);
}

// Without a sound output: the first sound where the song's first sound is
// (the stretcher's start delay removed), the whole length, the pitch.
void TestFinerPreview::stretchesTheWholeDecode()
{
    QFETCH(double, time);
    QFETCH(double, pitch);
    const std::vector<float> original = MonoSamples(fixtures_.clip, 44100);
    SoxStream decode(44100 * 8);
    decode.start("sox", FinerPreviewArguments(fixtures_.clip, 0));
    LiveStretch stretch(&decode, {time, pitch}, false, 44100 * 4 / 10);
    const std::vector<float> heard = ReadAllLeft(stretch);
    QVERIFY(stretch.atEnd());
    QCOMPARE(stretch.bytesDelivered(), qint64(heard.size()) * 4);

    const double expectedLength = double(original.size()) / 44100 * time;
    QVERIFY2(std::fabs(double(heard.size()) / 44100 - expectedLength) < 0.1,
             qPrintable(QStringLiteral("%1 s for %2 s").arg(double(heard.size()) / 44100).arg(expectedLength)));
    const double onset = Onset(heard, 44100);
    const double expectedOnset = Onset(original, 44100) * time;
    // A kept start delay would put it some 45 ms late; the stretch's window smears a few ms.
    QVERIFY2(std::fabs(onset - expectedOnset) < 0.02,
             qPrintable(QStringLiteral("first sound at %1 s, the song's at %2 s").arg(onset).arg(expectedOnset)));
    const double frequency = PeakFrequency(Middle(heard, 32768), 44100, 200, 1000);
    QVERIFY2(std::fabs(CentsBetween(440 * pitch, frequency)) < 5, qPrintable(QString::number(frequency)));
    QTRY_VERIFY(decode.hasEnded());
    QVERIFY(decode.succeeded());
}

void TestFinerPreview::changesInPlaceWhilePlaying_data()
{
    QTest::addColumn<SoundEngine>("engine");
    QTest::addColumn<int>("speed");
    QTest::addColumn<int>("pitch");
    QTest::addColumn<double>("pace");  // seconds of the song per second heard, after the change
    QTest::newRow("finer, twice the speed") << SoundEngine::Finer << 2 << 10 << 2.0;
    QTest::newRow("finer, half the speed") << SoundEngine::Finer << -2 << 10 << 0.5;
    QTest::newRow("finer, pitch down") << SoundEngine::Finer << 0 << -30 << 1.0;
    QTest::newRow("voice, pitch up") << SoundEngine::Voice << 0 << 40 << 1.0;
}

// The same SoX goes on decoding; the position goes on from where it was, at the
// new pace. The rows of one engine change the same playing session one after the
// other, each from where the row before left it.
void TestFinerPreview::changesInPlaceWhilePlaying()
{
    QFETCH(SoundEngine, engine);
    QFETCH(int, speed);
    QFETCH(int, pitch);
    QFETCH(double, pace);
    // The rows of another engine play on a session of their own.
    if (engine != changingEngine_)
        changing_.stop();
    changingEngine_ = engine;
    const bool starting = !changing_.active();
    PreviewSession& session = changing_.play(fixtures_.song, 0, 10, engine);
    if (starting) {
        QTRY_VERIFY(session.state() == State::Playing && session.position() > 0.5);
        changingDecoder_ = DecodingChild();
        QVERIFY(changingDecoder_ != 0);
        QVERIFY(!ArgumentsOf(changingDecoder_).contains(QStringLiteral("tempo")));
        QVERIFY(!ArgumentsOf(changingDecoder_).contains(QStringLiteral("pitch")));
    }

    const double before = session.position();
    session.setEffects(speed, pitch);
    QVERIFY2(std::fabs(session.position() - before) < 0.05, qPrintable(QString::number(session.position())));
    // Once what was ready before the change has played (what the output holds
    // ahead of the ear, and the stretch's tenth of a second), the song moves at
    // the new pace: seconds of the song per second heard (a starved processor
    // holds up both alike).
    const double changed = session.heardSeconds();
    const double ready = session.findChild<PulseOutput*>()->latencyUSecs() / 1e6 + 0.1;
    QTRY_VERIFY_WITH_TIMEOUT(session.heardSeconds() >= changed + ready + 0.1, 10000);
    const double from = session.position();
    const double heardFrom = session.heardSeconds();
    QTRY_VERIFY_WITH_TIMEOUT(session.heardSeconds() >= heardFrom + 0.8, 10000);
    const double moved = session.position() - from;
    const double expected = pace * (session.heardSeconds() - heardFrom);
    QVERIFY2(from >= before && std::fabs(moved - expected) < 0.25 * expected + 0.1,
             qPrintable(QStringLiteral("from %1 to %2, %3 s on, expected %4").arg(before).arg(from).arg(moved).arg(expected)));
    QCOMPARE(DecodingChild(), changingDecoder_);
    QCOMPARE(session.state(), State::Playing);
    QCOMPARE(changing_.run().states.size(), 2);  // starting, playing: nothing restarted
}

void TestFinerPreview::seekStartsANewDecode()
{
    PreviewSession session;
    session.play("sox", fixtures_.song, 1, 10, SoundEngine::Finer);
    QTRY_VERIFY(session.state() == State::Playing && session.position() > 0.5 && session.length() > 0);
    const qint64 first = DecodingChild();
    QVERIFY(first != 0);

    session.seek(0.5);
    qint64 second = 0;
    QTRY_VERIFY((second = DecodingChild()) != 0 && second != first);
    const QStringList arguments = ArgumentsOf(second);
    const double middle = session.length() / 2;
    // From a little before: SoX's first frames after a seek are passed over.
    const double decodeFrom = arguments.value(arguments.indexOf("trim") + 1).toDouble();
    QVERIFY2(decodeFrom < middle && decodeFrom > middle - 0.5, qPrintable(QString::number(decodeFrom)));
    QTRY_VERIFY(session.position() > middle + 0.2);
    QVERIFY2(session.position() < middle + 2, qPrintable(QString::number(session.position())));
    session.setEffects(2, 10);  // the new decode is stretched in place as the first was
    QTest::qWait(300);
    QCOMPARE(DecodingChild(), second);

    QSignalSpy finished(&session, &PreviewSession::finished);
    session.stop();
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(ChildProcesses(), QList<qint64>());
}

void TestFinerPreview::playsToTheEnd()
{
    const QString moment = fixtures_.dir.filePath(QStringLiteral("a moment.mp3"));
    MakeMp3(moment, 0.5);
    PreviewSession session;
    QSignalSpy finished(&session, &PreviewSession::finished);
    double last = 0;
    connect(&session, &PreviewSession::positionChanged, this, [&last](double seconds) { last = seconds; });
    session.play("sox", moment, -2, 0, SoundEngine::Voice);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 20000);
    QCOMPARE(finished.at(0).at(0).value<Outcome>(), Outcome::Ended);
    // A second heard, all half a second of the song.
    QVERIFY2(last > 0.35, qPrintable(QString::number(last)));
    QCOMPARE(ChildProcesses(), QList<qint64>());
}

QTEST_MAIN(TestFinerPreview)
#include "test_finerpreview.moc"
