#pragma once
// What the preview tests play and watch: their sound server and songs, the
// session's reports, and the SoX child that streams the sound.
#include "audioserver.h"
#include "previewsession/previewsession.h"
#include "toolrun.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

// What a preview test program plays: a sound server of its own, a clip of a
// second and a half and a song (of a minute unless a test needs less), made
// once for the program.
struct PreviewFixtures {
    // Starts the server and makes the songs; false when the server would not start.
    bool prepare(double songSeconds = 60)
    {
        if (!server.start() || !dir.isValid())
            return false;
        clip = dir.filePath(QStringLiteral("a clip.mp3"));
        MakeMp3(clip, 1.5);
        song = dir.filePath(QStringLiteral("a song.mp3"));
        MakeMp3(song, songSeconds);
        return true;
    }

    PrivateAudioServer server;
    QTemporaryDir dir;
    QString clip;
    QString song;
};

// The SoX child that streams the preview's sound; 0 when there is none.
inline qint64 StreamingChild() { return ChildWithArgument(QStringLiteral("trim")); }

// After a change while playing, the SoX run that takes over from `before`:
// its `effect` has `value`, and it starts within 0.3 s of `start` in the song.
// 0 when there is none.
inline qint64 VerifyRestartedAt(qint64 before, const QString& effect, const QString& value, double start)
{
    qint64 after = 0;
    [&] { QTRY_VERIFY((after = StreamingChild()) != 0 && after != before); }();
    if (QTest::currentTestFailed())
        return 0;
    const QString from = ArgumentAfter(after, QStringLiteral("trim"));
    [&] {
        QCOMPARE(ArgumentAfter(after, effect), value);
        QVERIFY2(qAbs(from.toDouble() - start) < 0.3, qPrintable(from + " for " + QString::number(start)));
    }();
    return QTest::currentTestFailed() ? 0 : after;
}

// What one preview went through, as the session reported it.
struct PreviewRecord {
    using State = PreviewSession::State;
    using Outcome = PreviewSession::Outcome;

    explicit PreviewRecord(PreviewSession& session)
    {
        clock.start();
        QObject::connect(&session, &PreviewSession::stateChanged, &context, [this](State state) {
            states.append(state);
            if (state == State::Playing)
                firstSoundMs = clock.elapsed();
            if (state == State::Idle)
                idleMs = clock.elapsed();
        });
        QObject::connect(&session, &PreviewSession::positionChanged, &context, [this](double seconds) {
            lastPosition = seconds;
            lastPositionMs = clock.elapsed();
        });
        QObject::connect(&session, &PreviewSession::finished, &context, [this](Outcome how) { outcomes.append(how); });
    }
    // Where the song was when the session went idle, by the last position it told.
    double positionAtIdle() const { return lastPosition + (idleMs - lastPositionMs) / 1000.0; }

    QObject context;
    QElapsedTimer clock;
    QList<State> states;
    QList<Outcome> outcomes;
    qint64 firstSoundMs = -1;
    qint64 idleMs = -1;
    double lastPosition = -1;
    qint64 lastPositionMs = -1;
};

// A preview session that the rows of a table play on in turn, where each would
// otherwise wait for a session of its own to start. The first row that asks
// starts it; a row that fails gives it up, so that the next row starts afresh;
// it is stopped when the table is over.
class TableSession {
public:
    // For the rows of the test function `table`.
    explicit TableSession(const char* table) : table_(table) {}
    // Before each test: a test of another function finds it stopped.
    void stopUnlessInTable()
    {
        if (QTest::currentTestFunction() != QByteArrayView(table_))
            stop();
    }
    // The session, playing: started with these values when none plays.
    PreviewSession& play(const QString& input, int speed, int pitch, SoundEngine engine)
    {
        if (!session_) {
            session_ = std::make_unique<PreviewSession>();
            run_ = std::make_unique<PreviewRecord>(*session_);
            session_->play(QStringLiteral("sox"), input, speed, pitch, engine);
        }
        return *session_;
    }
    bool active() const { return session_ != nullptr; }
    // What it went through since it started.
    const PreviewRecord& run() const { return *run_; }
    // At the end of a row: one that failed leaves the session to no other.
    void dropIfFailed()
    {
        if (QTest::currentTestFailed()) {
            run_.reset();
            session_.reset();
        }
    }
    // Stops it: it ends as stopped, with no child left.
    void stop()
    {
        if (!session_)
            return;
        // Gone however this ends: the next row starts a session of its own.
        const std::unique_ptr<PreviewSession> session = std::move(session_);
        const std::unique_ptr<PreviewRecord> run = std::move(run_);
        session->stop();
        QTRY_COMPARE(session->state(), PreviewSession::State::Idle);
        QCOMPARE(run->outcomes, QList<PreviewSession::Outcome>{PreviewSession::Outcome::Stopped});
        QCOMPARE(ChildProcesses(), QList<qint64>());
    }

private:
    const char* const table_;
    std::unique_ptr<PreviewSession> session_;
    std::unique_ptr<PreviewRecord> run_;
};
