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

// SoX's seek into an MP3 starts with up to a frame of silence, then a few
// frames that differ from a decode from the beginning: each piece is decoded
// from this much earlier, and that much of it is passed over.
constexpr double PreRollSeconds = 0.25;

qint64 FramesOf(qint64 microseconds) { return microseconds * SampleRate / 1000000; }

} // namespace

// What the output plays for a while: one SoX run from `from` in the song (to
// `to`, else to the song's end), stretched by `live` for the finer sound.
struct PreviewSession::Piece {
    SoxStream* stream = nullptr;
    std::unique_ptr<LiveStretch> live;
    double from = 0;
    std::optional<double> to;
    double tempo = 1;          // the speed it plays at: seconds of the original a second
    bool jump = false;         // begins where it was asked to, not where the sound had got to
    bool queued = false;       // follows the piece before at its end (the next time round a loop)
    qint64 firstFrame = -1;    // the output's frame where it begins, once it has
    qint64 skipped = 0;        // its first frames passed over, the old piece having played them

    QIODevice* sound() const { return live ? static_cast<QIODevice*>(live.get()) : stream; }
    // The song's time at its frame `frame`, counted from its beginning.
    double songAt(qint64 frame) const
    {
        frame += skipped;
        return from + (live ? double(live->sourceFrameAt(frame)) : double(frame) * tempo) / SampleRate;
    }
};

PreviewSession::PreviewSession(QObject* parent) : QObject(parent)
{
    ticker_.setInterval(TickMs);
    connect(&ticker_, &QTimer::timeout, this, [this] {
        dropOldPieces();
        emit positionChanged(position());
    });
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
    if (output_) {
        output_->disconnect(this);
        output_->stop();
        delete std::exchange(output_, nullptr);
    }
    QList<SoxStream*> streams = std::exchange(retired_, {});
    if (next_)
        pieces_.push_back(std::move(next_));
    for (PiecePtr& piece : pieces_) {
        piece->live.reset();  // it reads from its stream
        if (piece->stream)
            streams.append(piece->stream);
    }
    pieces_.clear();
    for (SoxStream* stream : std::as_const(streams))
        stream->disconnect(this);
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
    startSeconds_ = loop_ ? loop_->start : 0;
    PiecePtr first = makePiece(startSeconds_, pieceEnd());
    first->firstFrame = 0;
    // The output reads whatever has come whenever it has room; when the sound
    // runs dry it waits for its readyRead.
    output_->start(first->sound());
    pieces_.push_back(std::move(first));
    planNextLap();
}

void PreviewSession::setEffects(int speed, int pitch)
{
    if ((state_ != State::Starting && state_ != State::Playing) || (speed == speed_ && pitch == pitch_))
        return;
    catchUp();
    speed_ = speed;
    pitch_ = pitch;
    if (engine_ == SoundEngine::Fast) {
        continueHere();
        return;
    }
    // The finer sound changes in place: in what is read now and in what follows it.
    for (Piece* piece : {pieces_.back().get(), next_.get()}) {
        if (piece) {
            piece->live->setRatios(RatiosFor(speed, pitch));
            piece->tempo = TempoFactor(speed);
        }
    }
}

void PreviewSession::seek(double fraction)
{
    if ((state_ != State::Starting && state_ != State::Playing) || length_ <= 0)
        return;
    const double seconds = std::clamp(fraction, 0.0, 1.0) * length_;
    if (loop_ && (seconds < loop_->start || seconds >= loop_->end))
        clearLoop();
    jumpTo(seconds);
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
        jumpTo(loop.start);
    else
        followLoop();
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
    if (state_ == State::Starting || state_ == State::Playing)
        followLoop();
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
    // A jump is where playback is from the moment it is asked for, not only once it is heard.
    double seconds = startSeconds_;
    if (state_ == State::Playing && output_ && !pieces_.empty() && !(next_ && next_->jump))
        seconds = songAtFrame(FramesOf(output_->processedUSecs()));
    return length_ > 0 ? std::min(seconds, length_) : seconds;
}

double PreviewSession::heardSeconds() const
{
    return state_ == State::Playing && output_ ? double(output_->processedUSecs()) / 1e6 : 0;
}

double PreviewSession::songAtFrame(qint64 frame) const
{
    // The output may have gone on to the next piece before its signal came:
    // the place is in that piece, not past the end of the one before.
    if (next_ && output_ && output_->source() == next_->sound() && output_->sourceFirstFrame() <= frame)
        return next_->songAt(frame - output_->sourceFirstFrame());
    for (auto piece = pieces_.rbegin(); piece != pieces_.rend(); ++piece) {
        if ((*piece)->firstFrame <= frame)
            return (*piece)->songAt(frame - (*piece)->firstFrame);
        if ((*piece)->jump)
            return (*piece)->from;
    }
    return pieces_.front()->from;
}

std::optional<double> PreviewSession::pieceEnd() const
{
    return loop_ ? std::optional<double>(loop_->end) : std::nullopt;
}

void PreviewSession::openOutput()
{
    if (!output_) {
        output_ = new PulseOutput(this);
        // No server to play on, or it went away while playing (it is reached
        // again at the next play).
        connect(output_, &PulseOutput::failed, this, [this] { finish(Outcome::NoOutput); });
        connect(output_, &PulseOutput::switched, this, &PreviewSession::catchUp);
    }
    applyVolume();
}

PreviewSession::PiecePtr PreviewSession::makePiece(double from, std::optional<double> to)
{
    auto piece = std::make_unique<Piece>();
    // SoX fails on a start beyond the end.
    piece->from = std::max(0.0, length_ > 0 ? std::min(from, length_) : from);
    piece->to = to;
    piece->tempo = TempoFactor(speed_);
    // Decoded from a little earlier, on a whole millisecond as SoX is told.
    const double decodeFrom = std::max(0.0, std::floor((piece->from - PreRollSeconds) * 1000) / 1000);
    const qint64 preRoll = std::llround((piece->from - decodeFrom) * SampleRate);
    const bool finer = engine_ != SoundEngine::Fast;
    auto* stream = new SoxStream(StreamAheadBytes, this);
    piece->stream = stream;
    if (finer) {
        stream->start(sox_, FinerPreviewArguments(input_, decodeFrom, to), preRoll * 2 * qint64(sizeof(float)));
        piece->live = std::make_unique<LiveStretch>(stream, RatiosFor(speed_, pitch_), engine_ == SoundEngine::Voice,
                                                    StretchAheadBytes);
    } else {
        stream->start(sox_, PreviewArguments(input_, decodeFrom, speed_, pitch_, to),
                      std::llround(double(preRoll) / piece->tempo) * 4);
    }
    auto playing = [this] {
        if (state_ != State::Starting)
            return;
        setState(State::Playing);
        ticker_.start();
    };
    if (finer)
        connect(piece->live.get(), &LiveStretch::firstDelivery, this, playing);
    else
        connect(stream, &SoxStream::firstDelivery, this, playing);
    connect(stream, &SoxStream::ended, this, [this, stream] { streamEnded(stream); });
    return piece;
}

// Goes to `seconds` as soon as the new piece has sound; what plays meanwhile goes on.
void PreviewSession::jumpTo(double seconds)
{
    catchUp();
    endWatch_.stop();
    startSeconds_ = seconds;
    dropNext();
    next_ = makePiece(seconds, pieceEnd());
    next_->jump = true;
    output_->switchTo(next_->sound());
}

// The same place in the song, heard with the sound and the loop as they are now.
void PreviewSession::continueHere()
{
    catchUp();
    endWatch_.stop();
    if (next_ && next_->jump) {
        // Not heard yet: the jump goes on as the sound is now.
        jumpTo(next_->from);
        return;
    }
    const Piece& reading = *pieces_.back();
    const double here = songAtFrame(FramesOf(output_->writtenUSecs()));
    const std::optional<double> to = pieceEnd();
    dropNext();
    if (to && here >= *to - 0.01) {
        // The loop's end has been played out already: round it goes.
        jumpTo(loop_->start);
        return;
    }
    next_ = makePiece(here, to);
    // What the reading piece gives until the new one has sound is not heard twice.
    Piece* piece = next_.get();
    const double factor = reading.tempo / piece->tempo;
    output_->switchTo(piece->sound(), [piece, factor](qint64 framesSince) {
        piece->skipped = std::llround(double(framesSince) * factor);
        return piece->skipped;
    });
}

// After a change of the loop: the piece read now ends where the loop does, and
// the next time round begins where it does.
void PreviewSession::followLoop()
{
    catchUp();
    if ((next_ && !next_->queued) || pieces_.back()->to != pieceEnd()) {
        continueHere();
        return;
    }
    dropNext();
    planNextLap();
}

// While a loop plays, the next time round is ready before this one ends.
void PreviewSession::planNextLap()
{
    if (!loop_ || next_ || pieces_.empty() || pieces_.back()->to != loop_->end)
        return;
    next_ = makePiece(loop_->start, loop_->end);
    next_->queued = true;
    output_->queue(next_->sound());
}

// The output went on to the next piece (perhaps before its signal came).
void PreviewSession::catchUp()
{
    if (!next_ || !output_ || output_->source() != next_->sound())
        return;
    next_->firstFrame = output_->sourceFirstFrame();
    // The piece before is not read any more; what it says of the song's time still counts.
    retireStream(*pieces_.back());
    pieces_.push_back(std::move(next_));
    dropOldPieces();
    planNextLap();
}

void PreviewSession::dropPiece(PiecePtr piece)
{
    if (!piece)
        return;
    piece->live.reset();
    retireStream(*piece);
}

void PreviewSession::retireStream(Piece& piece)
{
    SoxStream* stream = std::exchange(piece.stream, nullptr);
    if (!stream)
        return;
    if (stream->hasEnded()) {
        stream->deleteLater();
        return;
    }
    stream->stop();
    retired_.append(stream);
}

void PreviewSession::dropNext()
{
    if (!next_)
        return;
    // The output forgets it first: it may hold on to it.
    output_->queue(nullptr);
    dropPiece(std::move(next_));
}

// Pieces played out are kept only while the ear may still be in them.
void PreviewSession::dropOldPieces()
{
    const qint64 heard = output_ ? FramesOf(output_->processedUSecs()) : 0;
    while (pieces_.size() > 1 && pieces_[1]->firstFrame <= heard) {
        dropPiece(std::move(pieces_.front()));
        pieces_.erase(pieces_.begin());
    }
}

void PreviewSession::streamEnded(SoxStream* stream)
{
    if (retired_.removeOne(stream)) {
        stream->deleteLater();
        idleWhenChildrenGone();
        return;
    }
    if (!stream->succeeded()) {
        finish(Outcome::Failed);
        return;
    }
    catchUp();
    const Piece& reading = *pieces_.back();
    if (reading.stream != stream || reading.to || next_)
        return;  // a time round a loop, or a piece that follows: not the song's end
    // SoX is done; the song is over once the output has played what it took.
    endClock_.invalidate();
    endWatch_.start();
    checkLastSamplePlayed();
}

void PreviewSession::checkLastSamplePlayed()
{
    catchUp();
    if (next_ || pieces_.back()->to || !pieces_.back()->sound()->atEnd())
        return;  // the output has not taken all of SoX's samples yet
    const qint64 written = output_->writtenUSecs();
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
    dropPiece(std::move(next_));
    for (PiecePtr& piece : pieces_)
        dropPiece(std::move(piece));
    pieces_.clear();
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
