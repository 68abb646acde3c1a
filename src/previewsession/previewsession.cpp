#include "previewsession/previewsession.h"

#include "engine/audiobitrate.h"
#include "engine/offthread.h"
#include "engine/soxcommand.h"
#include "engine/soxstream.h"
#include "previewsession/livestretch.h"
#include "previewsession/pulseoutput.h"

#include <QAudio>
#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace {

// What SoX is asked to write: 16-bit stereo at 44.1 kHz.
constexpr int SampleRate = 44100;
constexpr int BytesPerSecond = SampleRate * 2 * 2;

// What waits between SoX and the output. With the pipe (64 KiB, a third of a
// second) and the output's buffer, SoX stays about a second ahead of the ear.
constexpr qint64 StreamAheadBytes = BytesPerSecond / 2;

constexpr int TickMs = 100;
constexpr int EndWatchMs = 20;

qint64 MicrosecondsOf(qint64 bytes) { return bytes * 1000000 / BytesPerSecond; }

// Measures a song's length off the window's thread: a long file on slow storage takes a while.
QThreadPool& MeasuringPool()
{
    static QThreadPool* pool = LastingPool(2);
    return *pool;
}

// The finer sound: SoX's decode waits as the fast sound does (in 32-bit float
// that is half the time, yet far ahead of the stretch); the stretch keeps only a
// tenth of a second ready, so that a change is heard soon.
constexpr qint64 StretchAheadBytes = BytesPerSecond / 10;

LiveStretch::Ratios RatiosFor(int speed, int pitch)
{
    return {1 / TempoFactor(speed), std::exp2(pitch * 10 / 1200.0)};
}

} // namespace

PreviewSession::PreviewSession(QObject* parent) : QObject(parent)
{
    ticker_.setInterval(TickMs);
    connect(&ticker_, &QTimer::timeout, this, [this] { emit positionChanged(position()); });
    endWatch_.setInterval(EndWatchMs);
    connect(&endWatch_, &QTimer::timeout, this, &PreviewSession::checkLastSamplePlayed);
}

PreviewSession::~PreviewSession()
{
    // Nothing of ours may be reached from here any more. The streams go after
    // the output, which reads from them until it is gone; their children are
    // reaped later.
    blockSignals(true);
    ticker_.stop();
    endWatch_.stop();
    QList<SoxStream*> streams = std::exchange(retired_, {});
    if (stream_)
        streams.append(std::exchange(stream_, nullptr));
    for (SoxStream* stream : std::as_const(streams))
        stream->disconnect(this);
    if (output_) {
        output_->disconnect(this);
        output_->stop();
        delete std::exchange(output_, nullptr);
    }
    delete std::exchange(live_, nullptr);  // it reads from the current stream
    qDeleteAll(streams);
}

void PreviewSession::play(const QString& sox, const QString& input, int speed, int pitch, SoundEngine engine)
{
    if (state_ != State::Idle)
        return;
    if (input != input_ && loop_) {
        loop_.reset();
        emit loopChanged();
    }
    sox_ = sox;
    input_ = input;
    speed_ = speed;
    pitch_ = pitch;
    engine_ = engine;
    length_ = 0;
    setState(State::Starting);
    openOutput();
    measureLength();
    startStream(loop_ ? loop_->start : 0);
}

void PreviewSession::setEffects(int speed, int pitch)
{
    if ((state_ != State::Starting && state_ != State::Playing) || (speed == speed_ && pitch == pitch_))
        return;
    const double at = position();  // in the original's time, so a new tempo does not jump
    speed_ = speed;
    pitch_ = pitch;
    if (live_) {
        live_->setRatios(RatiosFor(speed, pitch));
        return;
    }
    restartAt(at);
}

void PreviewSession::seek(double fraction)
{
    if ((state_ != State::Starting && state_ != State::Playing) || length_ <= 0)
        return;
    const double seconds = std::clamp(fraction, 0.0, 1.0) * length_;
    if (loop_ && (seconds < loop_->start || seconds >= loop_->end))
        clearLoop();
    restartAt(seconds);
}

bool PreviewSession::setLoop(double a, double b)
{
    if (state_ != State::Starting && state_ != State::Playing)
        return false;
    // Until the song is measured its end is not known: only the start is clamped then.
    const double end = length_ > 0 ? length_ : std::numeric_limits<double>::infinity();
    const PreviewLoop loop{std::clamp(std::min(a, b), 0.0, end), std::clamp(std::max(a, b), 0.0, end)};
    if (loop.end - loop.start < MinimumLoopSeconds)
        return false;
    const double at = position();
    loop_ = loop;
    emit loopChanged();
    if (at < loop.start || at >= loop.end)
        restartAt(loop.start);
    return true;
}

bool PreviewSession::setLoopStart(double seconds)
{
    if (loop_ && loop_->end - seconds >= MinimumLoopSeconds)
        return setLoop(seconds, loop_->end);
    return length_ > 0 && setLoop(seconds, length_);
}

bool PreviewSession::setLoopEnd(double seconds)
{
    if (loop_ && seconds - loop_->start >= MinimumLoopSeconds)
        return setLoop(loop_->start, seconds);
    return setLoop(0, seconds);
}

void PreviewSession::clearLoop()
{
    if (!loop_)
        return;
    loop_.reset();
    emit loopChanged();
}

void PreviewSession::stop() { finish(Outcome::Stopped); }

void PreviewSession::setVolume(int volume)
{
    volume_ = std::clamp(volume, 0, 100);
    applyVolume();
}

void PreviewSession::applyVolume()
{
    // The slider is heard as loudness; the output scales each sample it writes
    // by a linear factor.
    if (output_)
        output_->setVolume(QAudio::convertVolume(volume_ / 100.0, QAudio::LogarithmicVolumeScale,
                                                 QAudio::LinearVolumeScale));
}

double PreviewSession::position() const
{
    double seconds = startSeconds_;
    if (state_ == State::Playing && output_ && live_)
        seconds += double(live_->sourceFrameAt(output_->processedUSecs() * SampleRate / 1000000)) / SampleRate;
    else if (state_ == State::Playing && output_)
        seconds += double(output_->processedUSecs()) / 1e6 * TempoFactor(speed_);
    return length_ > 0 ? std::min(seconds, length_) : seconds;
}

void PreviewSession::openOutput()
{
    if (!output_) {
        output_ = new PulseOutput(this);
        // No server to play on, or it went away while playing (it is reached
        // again at the next play).
        connect(output_, &PulseOutput::failed, this, [this] { finish(Outcome::NoOutput); });
    }
    applyVolume();
}

void PreviewSession::startStream(double seconds)
{
    // SoX fails on a start beyond the end.
    startSeconds_ = std::max(0.0, length_ > 0 ? std::min(seconds, length_) : seconds);
    const bool finer = engine_ != SoundEngine::Fast;
    SoxStream* stream = new SoxStream(StreamAheadBytes, this);
    stream_ = stream;
    QIODevice* sound = stream;
    if (finer) {
        live_ = new LiveStretch(stream, RatiosFor(speed_, pitch_), engine_ == SoundEngine::Voice, StretchAheadBytes, this);
        sound = live_;
    }
    auto playing = [this, stream] {
        if (stream != stream_ || state_ != State::Starting)
            return;
        setState(State::Playing);
        ticker_.start();
    };
    if (live_)
        connect(live_, &LiveStretch::firstDelivery, this, playing);
    else
        connect(stream, &SoxStream::firstDelivery, this, playing);
    connect(stream, &SoxStream::ended, this, [this, stream] { streamEnded(stream); });
    stream->start(sox_, finer ? FinerPreviewArguments(input_, startSeconds_)
                              : PreviewArguments(input_, startSeconds_, speed_, pitch_));
    // The output reads whatever has come whenever it has room; when the sound
    // runs dry it waits for its readyRead.
    output_->start(sound);
}

void PreviewSession::restartAt(double seconds)
{
    endWatch_.stop();
    output_->stop();
    retireStream();
    startStream(seconds);
}

void PreviewSession::retireStream()
{
    delete std::exchange(live_, nullptr);
    if (!stream_)
        return;
    SoxStream* stream = std::exchange(stream_, nullptr);
    if (stream->hasEnded()) {
        stream->deleteLater();
        return;
    }
    stream->stop();
    retired_.append(stream);
}

void PreviewSession::streamEnded(SoxStream* stream)
{
    if (stream != stream_) {
        retired_.removeOne(stream);
        stream->deleteLater();
        idleWhenChildrenGone();
        return;
    }
    if (!stream->succeeded()) {
        finish(Outcome::Failed);
        return;
    }
    // SoX is done; the song is over once the output has played what it took.
    endClock_.invalidate();
    endWatch_.start();
    checkLastSamplePlayed();
}

void PreviewSession::checkLastSamplePlayed()
{
    if (live_ ? !live_->atEnd() : !stream_->atEnd())
        return;  // the output has not taken all of SoX's samples yet
    const qint64 written = MicrosecondsOf(live_ ? live_->bytesDelivered() : stream_->bytesDelivered());
    const qint64 played = output_->processedUSecs();
    if (!endClock_.isValid()) {
        // A moment too short to start the output is never reported as played:
        // give up waiting once it would have been.
        endClock_.start();
        endBudgetMs_ = (written - played) / 1000 + 500;
    }
    if (played >= written - 2000 || endClock_.hasExpired(endBudgetMs_))
        finish(Outcome::Ended);
}

void PreviewSession::measureLength()
{
    // Counted over the audio's frames: a length tag may be wrong either way.
    const QString input = input_;
    const int play = ++plays_;
    RunOffThread<std::optional<qint64>>(MeasuringPool(), this, [input] { return AudioLengthMs(input); },
                                        [this, play](std::optional<qint64> milliseconds) {
                                            if (play == plays_ && milliseconds)
                                                length_ = *milliseconds / 1000.0;
                                        });
}

void PreviewSession::finish(Outcome outcome)
{
    if (state_ != State::Starting && state_ != State::Playing)
        return;
    outcome_ = outcome;
    ticker_.stop();
    endWatch_.stop();
    setState(State::Stopping);
    if (output_)
        output_->stop();
    retireStream();
    idleWhenChildrenGone();
}

void PreviewSession::idleWhenChildrenGone()
{
    if (state_ != State::Stopping || !retired_.isEmpty())
        return;
    setState(State::Idle);
    emit finished(outcome_);
}

void PreviewSession::setState(State state)
{
    if (state_ == state)
        return;
    state_ = state;
    emit stateChanged(state);
}
