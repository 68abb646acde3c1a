// The preview without a window: SoX's stream, playback into the sound output
// (a private, silent server of this program's own), live changes, seeks and
// every way a preview ends.
#include "engine/soxcommand.h"
#include "engine/soxstream.h"
#include "previewrecord.h"
#include "previewsession/previewsession.h"
#include "toolrun.h"

#include <QtTest>
#include <memory>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>

using State = PreviewSession::State;
using Outcome = PreviewSession::Outcome;

namespace {

// What SoX streams to the output: 16-bit stereo at 44.1 kHz.
constexpr qint64 BytesPerSecond = 44100 * 2 * 2;

// How much the child has written so far, by the system's count.
qint64 BytesWrittenBy(qint64 pid)
{
    QFile io(QStringLiteral("/proc/%1/io").arg(pid));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : io.readAll().split('\n')) {
        if (line.startsWith("wchar:"))
            return line.mid(6).trimmed().toLongLong();
    }
    return -1;
}

// A file named like an MP3 that holds words, not sound; its path.
QString NotSound(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write("these are words, not sound") < 0)
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

// Gives the file an ID3v2 length frame (TLEN) that says `seconds`, whatever its audio holds.
void ClaimLength(const QString& path, double seconds)
{
    TagLib::MPEG::File file(QFile::encodeName(path).constData());
    auto* frame = new TagLib::ID3v2::TextIdentificationFrame("TLEN", TagLib::String::Latin1);
    frame->setText(TagLib::String::number(int(seconds * 1000)));
    file.ID3v2Tag(true)->addFrame(frame);
    QVERIFY(file.save());
}

} // namespace

class TestPreviewSession : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void streamKeepsSoxBack();
    void streamEndings_data();
    void streamEndings();
    void playsToTheLastSample();
    void firstSoundBeforeTheRenderCouldFinish();
    void soxStaysAboutASecondAhead();
    void liveChangesGoOnFromThePlace_data();
    void liveChangesGoOnFromThePlace();
    void keepsPlayingThroughManyChanges();
    void stopEndsAtOnce();
    void destroyedWhileChildrenEnd();
    void lengthTagsAreNotBelieved_data();
    void lengthTagsAreNotBelieved();
    void unreadableFileFails();
    void noSoundOutput();

private:
    // Stops a playing session and waits until it is idle with no child left.
    void stopAndVerifyIdle(PreviewSession& session);
    void verifyEndsUnheard(const QString& input, Outcome outcome);

    PreviewFixtures fixtures_;
    // The session that the rows of liveChangesGoOnFromThePlace change in turn.
    TableSession changing_{"liveChangesGoOnFromThePlace"};
};

void TestPreviewSession::initTestCase()
{
    QVERIFY(fixtures_.prepare());
}

// The session that a table's rows shared ends with the table.
void TestPreviewSession::cleanupTestCase()
{
    changing_.stop();
}

void TestPreviewSession::init()
{
    changing_.stopUnlessInTable();
}

// Whatever a test did, it leaves no SoX behind for the next (but for the
// session its table's next row goes on with).
void TestPreviewSession::cleanup()
{
    changing_.dropIfFailed();
    if (!changing_.active())
        QTRY_COMPARE(ChildProcesses(), QList<qint64>());
}

void TestPreviewSession::stopAndVerifyIdle(PreviewSession& session)
{
    session.stop();
    QTRY_COMPARE(session.state(), State::Idle);
    QCOMPARE(ChildProcesses(), QList<qint64>());
}

// Nobody reads: SoX fills what the stream holds and the pipe, then waits.
// Then everything it makes still arrives, to the last sample.
void TestPreviewSession::streamKeepsSoxBack()
{
    const qint64 capacity = BytesPerSecond / 2;
    SoxStream stream(capacity);
    QSignalSpy ended(&stream, &SoxStream::ended);
    stream.start("sox", PreviewArguments(fixtures_.song, 0, 0, 10));
    QTRY_COMPARE(stream.bytesAvailable(), capacity);
    const qint64 child = StreamingChild();
    QVERIFY(child != 0);
    QTest::qWait(300);  // SoX makes a minute of sound in far less
    QVERIFY2(BytesWrittenBy(child) <= capacity + 2 * 65536, qPrintable(QString::number(BytesWrittenBy(child))));
    QCOMPARE(ended.count(), 0);

    qint64 total = 0;
    char buffer[16384];
    QElapsedTimer clock;
    clock.start();
    while (!stream.atEnd() && !clock.hasExpired(60000)) {
        const qint64 got = stream.read(buffer, sizeof buffer);
        QVERIFY(got >= 0);
        total += got;
        if (got == 0)
            QTest::qWait(1);
    }
    QVERIFY(stream.atEnd());
    QTRY_COMPARE(ended.count(), 1);
    QVERIFY(stream.succeeded());
    QCOMPARE(stream.bytesDelivered(), total);
    QVERIFY2(qAbs(total - 60 * BytesPerSecond) < BytesPerSecond / 10, qPrintable(QString::number(total)));
    QCOMPARE(ChildProcesses(), QList<qint64>());
}

void TestPreviewSession::streamEndings_data()
{
    QTest::addColumn<bool>("sound");
    QTest::addColumn<bool>("stopped");
    QTest::newRow("not sound") << false << false;
    QTest::newRow("stopped while SoX waits") << true << true;
}

// However a stream ends, ended() comes once, the child is gone, and only a
// SoX that finished its work counts as a success.
void TestPreviewSession::streamEndings()
{
    QFETCH(bool, sound);
    QFETCH(bool, stopped);
    const QString input = sound ? fixtures_.song : NotSound(fixtures_.dir.filePath("words.mp3"));
    SoxStream stream(BytesPerSecond / 2);
    QSignalSpy ended(&stream, &SoxStream::ended);
    stream.start("sox", PreviewArguments(input, 0, 0, 0));
    if (stopped) {
        QTRY_VERIFY(stream.bytesAvailable() > 0);
        stream.stop();
        QVERIFY(stream.atEnd());
    }
    QTRY_COMPARE(ended.count(), 1);
    QVERIFY(!stream.succeeded());
    QVERIFY(stream.atEnd());
    QCOMPARE(ChildProcesses(), QList<qint64>());
    QTest::qWait(50);
    QCOMPARE(ended.count(), 1);
}

void TestPreviewSession::playsToTheLastSample()
{
    PreviewSession session;
    session.setVolume(40);
    PreviewRecord run(session);
    session.play("sox", fixtures_.clip, 2, 10, SoundEngine::Fast);  // twice as fast: the end comes in half the time
    QCOMPARE(session.state(), State::Starting);
    QTRY_COMPARE(session.state(), State::Playing);
    QCOMPARE(session.volume(), 40);
    session.setVolume(70);
    QCOMPARE(session.volume(), 70);

    QTRY_VERIFY_WITH_TIMEOUT(session.state() == State::Idle, 20000);
    QCOMPARE(run.outcomes, QList<Outcome>{Outcome::Ended});
    QCOMPARE(run.states, (QList<State>{State::Starting, State::Playing, State::Stopping, State::Idle}));
    // Over once the last sample was played: not when SoX ended, a second
    // before, nor when the output first ran dry, at the very start.
    QVERIFY2(run.positionAtIdle() >= 1.4, qPrintable(QString::number(run.positionAtIdle())));
    QCOMPARE(session.input(), fixtures_.clip);
    QCOMPARE(ChildProcesses(), QList<qint64>());
}

void TestPreviewSession::firstSoundBeforeTheRenderCouldFinish()
{
    QTemporaryDir dir;
    QElapsedTimer render;
    render.start();
    QVERIFY(Sox(ConversionArguments(fixtures_.song, "128", dir.filePath("rendered.mp3"), 0, 10)).ok);
    const qint64 renderMs = render.elapsed();

    PreviewSession session;
    PreviewRecord run(session);
    session.play("sox", fixtures_.song, 0, 10, SoundEngine::Fast);
    QTRY_COMPARE(session.state(), State::Playing);
    QVERIFY2(run.firstSoundMs < renderMs, qPrintable(QStringLiteral("first sound after %1 ms, the whole render takes %2 ms")
                                                         .arg(run.firstSoundMs)
                                                         .arg(renderMs)));
    stopAndVerifyIdle(session);
}

// However long the song, SoX makes only about a second more than was heard.
void TestPreviewSession::soxStaysAboutASecondAhead()
{
    PreviewSession session;
    session.play("sox", fixtures_.song, 0, 10, SoundEngine::Fast);
    QTRY_COMPARE(session.state(), State::Playing);
    const qint64 child = StreamingChild();
    QVERIFY(child != 0);
    qint64 mostAhead = 0;
    QElapsedTimer clock;
    clock.start();
    while (!clock.hasExpired(1000)) {
        QTest::qWait(100);
        const qint64 heard = qint64(session.position() * BytesPerSecond);
        mostAhead = std::max(mostAhead, BytesWrittenBy(child) - heard);
    }
    QVERIFY2(mostAhead < 3 * BytesPerSecond / 2, qPrintable(QString::number(mostAhead)));
    QCOMPARE(StreamingChild(), child);  // still the same SoX, held back
    stopAndVerifyIdle(session);
}

enum class Change { Speed, Pitch, Seek };

void TestPreviewSession::liveChangesGoOnFromThePlace_data()
{
    QTest::addColumn<Change>("change");
    QTest::addColumn<QString>("effect");
    QTest::addColumn<QString>("value");
    // In turn on one session, which starts at speed 1 and pitch 10; each row
    // holds alone as well.
    QTest::newRow("speed") << Change::Speed << "tempo" << "1.88774862536339";  // 2 / 2^(100/1200)
    QTest::newRow("seek") << Change::Seek << "speed" << "100c";
    QTest::newRow("pitch") << Change::Pitch << "speed" << "400c";
}

// A change while playing restarts SoX at the place that was playing (or the
// place sought), with the new settings, and playback goes on from there. The
// rows change one playing session one after the other, each from where the row
// before left it.
void TestPreviewSession::liveChangesGoOnFromThePlace()
{
    QFETCH(Change, change);
    QFETCH(QString, effect);
    QFETCH(QString, value);
    PreviewSession& session = changing_.play(fixtures_.song, 1, 10, SoundEngine::Fast);
    const PreviewRecord& run = changing_.run();
    // A second or more into the song, so that a restart from its beginning would show.
    QTRY_VERIFY(session.state() == State::Playing && session.position() > 1.0 && session.length() > 0);
    QTRY_COMPARE(ChildProcesses().size(), 1);  // the run that a row before replaced is gone
    const qint64 before = StreamingChild();
    QVERIFY(before != 0);

    double expectedStart = session.position();
    switch (change) {
    case Change::Speed:
        session.setEffects(2, 10);
        break;
    case Change::Pitch:
        session.setEffects(1, 40);
        break;
    case Change::Seek:
        expectedStart = 0.75 * session.length();
        session.seek(0.75);
        break;
    }
    QVERIFY(VerifyRestartedAt(before, effect, value, expectedStart) != 0);
    QTest::qWait(300);
    QVERIFY(session.position() >= expectedStart - 0.3);  // goes on from there, not from the beginning
    QCOMPARE(session.state(), State::Playing);
    QCOMPARE(run.states, QList<State>({State::Starting, State::Playing}));
}

// Each change restarts the sound; the tenth must play as the first did.
void TestPreviewSession::keepsPlayingThroughManyChanges()
{
    PreviewSession session;
    session.play("sox", fixtures_.song, 0, 10, SoundEngine::Fast);
    QTRY_COMPARE(session.state(), State::Playing);
    for (int change = 0; change < 10; ++change) {
        session.setEffects(0, change % 2 ? 10 : 0);
        QTest::qWait(50);
    }
    const double from = session.position();
    QTRY_VERIFY(session.position() > from + 0.5);
    QCOMPARE(session.state(), State::Playing);
    stopAndVerifyIdle(session);
}

void TestPreviewSession::stopEndsAtOnce()
{
    PreviewSession session;
    PreviewRecord run(session);
    session.play("sox", fixtures_.song, 0, 10, SoundEngine::Fast);
    QTRY_COMPARE(session.state(), State::Playing);
    session.stop();
    QVERIFY(session.state() == State::Stopping || session.state() == State::Idle);
    QTRY_COMPARE(session.state(), State::Idle);
    QCOMPARE(run.outcomes, QList<Outcome>{Outcome::Stopped});
    QCOMPARE(run.states.last(), State::Idle);
    QCOMPARE(ChildProcesses(), QList<qint64>());
}

// A session that goes while killed SoX runs are still ending (the window
// closing right after a few seeks) tells nothing and leaves no child.
void TestPreviewSession::destroyedWhileChildrenEnd()
{
    auto* session = new PreviewSession;
    QList<State> states;
    connect(session, &PreviewSession::stateChanged, this, [&states](State state) { states.append(state); });
    session->play("sox", fixtures_.song, 0, 10, SoundEngine::Fast);
    QTRY_VERIFY(session->state() == State::Playing && session->length() > 0);
    for (double at : {0.2, 0.4, 0.6, 0.8})
        session->seek(at);
    const qsizetype told = states.size();
    delete session;
    QCOMPARE(states.size(), told);
    QTRY_COMPARE(ChildProcesses(), QList<qint64>());
}

void TestPreviewSession::lengthTagsAreNotBelieved_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<double>("claimed");
    QTest::newRow("a length tag that says less") << 6.0 << 1.0;
    QTest::newRow("a length tag that says more") << 2.0 << 12.0;
}

// The length and a seek follow the audio the file holds, and SoX plays all of
// it from any place, whatever a length tag claims.
void TestPreviewSession::lengthTagsAreNotBelieved()
{
    QFETCH(double, seconds);
    QFETCH(double, claimed);
    const QString file = fixtures_.dir.filePath(QString("claims %1.mp3").arg(claimed));
    MakeMp3(file, seconds);
    ClaimLength(file, claimed);
    PreviewSession session;
    PreviewRecord run(session);
    session.play("sox", file, 0, 10, SoundEngine::Fast);
    QTRY_VERIFY(session.state() == State::Playing && session.length() > 0);
    QVERIFY2(qAbs(session.length() - seconds) < 0.1, qPrintable(QString::number(session.length())));
    session.seek(0.9);
    QVERIFY2(qAbs(session.position() - 0.9 * seconds) < 0.1, qPrintable(QString::number(session.position())));
    QTRY_VERIFY_WITH_TIMEOUT(session.state() == State::Idle, 20000);
    QCOMPARE(run.outcomes, QList<Outcome>{Outcome::Ended});  // it played on to the end from there
    QVERIFY2(run.positionAtIdle() >= 0.95 * seconds, qPrintable(QString::number(run.positionAtIdle())));
}

// Plays `input` and waits for the end, which must come with `outcome` and
// without a sound.
void TestPreviewSession::verifyEndsUnheard(const QString& input, Outcome outcome)
{
    PreviewSession session;
    PreviewRecord run(session);
    session.play("sox", input, 0, 10, SoundEngine::Fast);
    QTRY_VERIFY_WITH_TIMEOUT(session.state() == State::Idle, 20000);
    QCOMPARE(run.outcomes, QList<Outcome>{outcome});
    QVERIFY(!run.states.contains(State::Playing));
    QCOMPARE(session.input(), input);
    QCOMPARE(ChildProcesses(), QList<qint64>());
}

// Nothing to hear: back to idle, failed, without ever playing.
void TestPreviewSession::unreadableFileFails()
{
    verifyEndsUnheard(NotSound(fixtures_.dir.filePath("not sound.mp3")), Outcome::Failed);
}

// No sound server to play on: the preview ends at once and says why.
void TestPreviewSession::noSoundOutput()
{
    const QByteArray server = qgetenv("PULSE_SERVER");
    auto restore = qScopeGuard([server] { qputenv("PULSE_SERVER", server); });
    qputenv("PULSE_SERVER", QFile::encodeName("unix:" + fixtures_.dir.filePath("nobody/native")));
    verifyEndsUnheard(fixtures_.clip, Outcome::NoOutput);
}

QTEST_MAIN(TestPreviewSession)
#include "test_previewsession.moc"
