#pragma once
// What the preview tests watch: the session's reports, and the SoX child that
// streams the sound.
#include "previewsession/previewsession.h"
#include "toolrun.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>

// The SoX child that streams the preview's sound; 0 when there is none.
inline qint64 StreamingChild() { return ChildWithArgument(QStringLiteral("trim")); }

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
