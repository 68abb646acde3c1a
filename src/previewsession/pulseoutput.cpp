#include "previewsession/pulseoutput.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <pulse/context.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>

// Each time the stream ran dry, and why: for a bug report about a dropout.
Q_LOGGING_CATEGORY(soundLog, "keltrune.sound", QtWarningMsg)

namespace {

constexpr pa_sample_spec SampleSpec{PA_SAMPLE_S16NE, 44100, 2};
constexpr qsizetype FrameBytes = 4;
constexpr qint64 BytesPerSecond = 44100 * FrameBytes;

// What waits between us and the ear: small, so that a change of volume is heard at once.
constexpr uint32_t TargetLatencyBytes = BytesPerSecond * 150 / 1000;
// A busy machine may not let this program run for longer than that: after the
// stream ran dry while there was sound to give, it asks for more, up to this.
constexpr uint32_t LongestLatencyBytes = BytesPerSecond * 500 / 1000;

// The whole way to the ear is `latencyBytes`; the server chooses the rest.
pa_buffer_attr BufferOf(uint32_t latencyBytes)
{
    pa_buffer_attr buffer;
    buffer.maxlength = uint32_t(-1);
    buffer.tlength = latencyBytes;
    buffer.prebuf = uint32_t(-1);
    buffer.minreq = uint32_t(-1);
    buffer.fragsize = uint32_t(-1);
    return buffer;
}

// A local server answers within milliseconds; one that has not after this much
// (stopped, or stuck) will not.
constexpr int OpenTimeoutMs = 3000;
// A source may reach its end without a readyRead: look again this often while it is dry.
constexpr int DryCheckMs = 20;

qint64 MicrosecondsOf(qint64 bytes) { return bytes * 1000000 / BytesPerSecond; }

// From one source to the next: long enough not to click, too short to be heard as a fade.
constexpr qsizetype CrossfadeFrames = 44100 * 5 / 1000;
constexpr qsizetype CrossfadeBytes = CrossfadeFrames * FrameBytes;

qsizetype Whole(qsizetype bytes) { return bytes - bytes % FrameBytes; }

class MainloopLock {
public:
    explicit MainloopLock(pa_threaded_mainloop* mainloop) : mainloop_(mainloop) { pa_threaded_mainloop_lock(mainloop_); }
    ~MainloopLock() { pa_threaded_mainloop_unlock(mainloop_); }
    MainloopLock(const MainloopLock&) = delete;
    MainloopLock& operator=(const MainloopLock&) = delete;

private:
    pa_threaded_mainloop* mainloop_;
};

void Scale(char* samples, qsizetype bytes, double factor)
{
    if (factor >= 1)
        return;
    for (qsizetype at = 0; at + 1 < bytes; at += 2) {
        int16_t sample;
        std::memcpy(&sample, samples + at, sizeof sample);
        sample = int16_t(sample * factor);
        std::memcpy(samples + at, &sample, sizeof sample);
    }
}

// Fades `frames` frames of `from` out and as many of `to` in, into `from`.
void Crossfade(char* from, const char* to, qsizetype frames)
{
    for (qsizetype i = 0; i < frames * 2; ++i) {
        const double in = double(i / 2 + 1) / double(frames + 1);
        int16_t a;
        int16_t b;
        std::memcpy(&a, from + i * 2, sizeof a);
        std::memcpy(&b, to + i * 2, sizeof b);
        const auto mixed = int16_t(std::lround(a * (1 - in) + b * in));
        std::memcpy(from + i * 2, &mixed, sizeof mixed);
    }
}

} // namespace

PulseOutput::PulseOutput(QObject* parent) : QObject(parent), latencyBytes_(TargetLatencyBytes)
{
    mainloop_ = pa_threaded_mainloop_new();
    if (mainloop_ && pa_threaded_mainloop_start(mainloop_) < 0) {
        pa_threaded_mainloop_free(mainloop_);
        mainloop_ = nullptr;
    }
    openTimeout_.setSingleShot(true);
    openTimeout_.setInterval(OpenTimeoutMs);
    connect(&openTimeout_, &QTimer::timeout, this, [this] {
        if (source_ && !streamReady_)
            fail(Error::NoServer);
    });
    dryCheck_.setSingleShot(true);
    dryCheck_.setInterval(DryCheckMs);
    connect(&dryCheck_, &QTimer::timeout, this, &PulseOutput::feed);
}

PulseOutput::~PulseOutput()
{
    stop();
    dropConnection();
    if (mainloop_) {
        pa_threaded_mainloop_stop(mainloop_);
        pa_threaded_mainloop_free(mainloop_);
    }
}

void PulseOutput::start(QIODevice* source)
{
    stop();
    error_ = Error::None;
    source_ = source;
    sourceReady_ = connect(source, &QIODevice::readyRead, this, &PulseOutput::feed);
    openTimeout_.start();
    if (!context_)
        connectToServer();
    // Whatever the server says comes as a signal, never from inside this call.
    wake();
}

void PulseOutput::stop()
{
    openTimeout_.stop();
    dryCheck_.stop();
    disconnect(sourceReady_);
    source_ = nullptr;
    forgetNext();
    closeStream();
    pending_.clear();
    written_ = 0;
    sourceFirstFrame_ = 0;
}

void PulseOutput::switchTo(QIODevice* source, Skip skip)
{
    if (!source_) {
        start(source);
        return;
    }
    forgetNext();
    next_ = source;
    nextReady_ = connect(source, &QIODevice::readyRead, this, &PulseOutput::feed);
    skip_ = std::move(skip);
    writtenAtSwitch_ = written_;
    wake();
}

void PulseOutput::queue(QIODevice* source)
{
    forgetNext();
    if (!source)
        return;
    next_ = source;
    nextAtEnd_ = true;
    nextReady_ = connect(source, &QIODevice::readyRead, this, &PulseOutput::feed);
    wake();
}

void PulseOutput::forgetNext()
{
    disconnect(nextReady_);
    next_ = nullptr;
    nextAtEnd_ = false;
    skip_ = {};
    skipped_ = 0;
    nextHead_.clear();
}

qint64 PulseOutput::writtenUSecs() const { return MicrosecondsOf(written_); }

void PulseOutput::setVolume(double factor) { volume_ = std::clamp(factor, 0.0, 1.0); }

qint64 PulseOutput::processedUSecs() const
{
    if (!stream_)
        return 0;
    const qint64 written = MicrosecondsOf(written_);
    MainloopLock lock(mainloop_);
    if (drained_)
        return written;
    pa_usec_t played = 0;
    if (pa_stream_get_time(stream_, &played) < 0)
        return 0;  // no timing from the server yet: nothing was heard
    // Run dry, the server has played all it had, yet its clock stays a sink's
    // latency behind.
    const pa_timing_info* timing = pa_stream_get_timing_info(stream_);
    if (timing && !timing->playing && !timing->read_index_corrupt && timing->read_index > 0)
        played = std::max(played, pa_bytes_to_usec(uint64_t(timing->read_index), &SampleSpec));
    return std::min(qint64(played), written);
}

// Mostly on libpulse's thread, with its lock held: the work is done on ours,
// once for any number of wakes meanwhile.
void PulseOutput::wake()
{
    if (!wakePending_.exchange(true))
        QMetaObject::invokeMethod(this, &PulseOutput::update, Qt::QueuedConnection);
}

// Acts on what the server last said: the connection and the stream coming up or
// going away, and its wish for more samples.
void PulseOutput::update()
{
    wakePending_ = false;
    if (!context_) {
        if (source_)
            fail(Error::NoServer);
        return;
    }
    pa_context_state_t contextState;
    {
        MainloopLock lock(mainloop_);
        contextState = pa_context_get_state(context_);
    }
    if (!PA_CONTEXT_IS_GOOD(contextState)) {
        // Gone: the next start connects anew.
        if (source_)
            fail(streamReady_ ? Error::Lost : Error::NoServer);
        else
            dropConnection();
        return;
    }
    if (!source_)
        return;
    if (contextState == PA_CONTEXT_READY && !stream_ && !openStream()) {
        fail(Error::NoServer);
        return;
    }
    if (!stream_)
        return;
    pa_stream_state_t streamState;
    {
        MainloopLock lock(mainloop_);
        streamState = pa_stream_get_state(stream_);
    }
    if (!PA_STREAM_IS_GOOD(streamState)) {
        fail(streamReady_ ? Error::Lost : Error::NoServer);
        return;
    }
    if (streamState == PA_STREAM_READY) {
        streamReady_ = true;
        openTimeout_.stop();
        if (underflowed_.exchange(false) && !drain_)
            ranDry();
        feed();
    }
}

void PulseOutput::connectToServer()
{
    if (!mainloop_)
        return;
    MainloopLock lock(mainloop_);
    context_ = pa_context_new(pa_threaded_mainloop_get_api(mainloop_),
                              QCoreApplication::applicationName().toUtf8().constData());
    if (!context_)
        return;
    pa_context_set_state_callback(
        context_, [](pa_context*, void* self) { static_cast<PulseOutput*>(self)->wake(); }, this);
    // No autospawn: starting a server would block this thread. A refused
    // connection shows in the context's state.
    pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr);
}

bool PulseOutput::openStream()
{
    MainloopLock lock(mainloop_);
    stream_ = pa_stream_new(context_, "Preview", &SampleSpec, nullptr);
    if (!stream_)
        return false;
    drained_ = false;
    streamReady_ = false;
    underflowed_ = false;
    auto wake = [](pa_stream*, void* self) { static_cast<PulseOutput*>(self)->wake(); };
    pa_stream_set_state_callback(stream_, wake, this);
    pa_stream_set_write_callback(
        stream_, [](pa_stream*, size_t, void* self) { static_cast<PulseOutput*>(self)->wake(); }, this);
    pa_stream_set_underflow_callback(
        stream_,
        [](pa_stream* stream, void* self) {
            // Played out: the position is all that was written, once the server says where it is.
            if (pa_operation* operation = pa_stream_update_timing_info(stream, nullptr, nullptr))
                pa_operation_unref(operation);
            static_cast<PulseOutput*>(self)->underflowed_ = true;
            static_cast<PulseOutput*>(self)->wake();
        },
        this);
    const pa_buffer_attr buffer = BufferOf(latencyBytes_);
    // The latency asked for is the whole way to the ear; the position is the
    // server's count of what has played, between its reports as well.
    const auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_INTERPOLATE_TIMING |
                                         PA_STREAM_AUTO_TIMING_UPDATE);
    return pa_stream_connect_playback(stream_, nullptr, &buffer, flags, nullptr, nullptr) == 0;
}

// The stream ran dry. When the source had sound (it was not dry when last read),
// this program was not let run in time: half as much latency again is asked for
// from now on, for this and later playbacks. (The server keeps about half of it
// for this stream and gives its sink the rest.)
void PulseOutput::ranDry()
{
    if (dryCheck_.isActive()) {
        qCInfo(soundLog, "the sound ran dry: the source had none ready");
        return;
    }
    if (latencyBytes_ < LongestLatencyBytes)
        latencyBytes_ = std::min(LongestLatencyBytes, uint32_t(Whole(latencyBytes_ * 3 / 2)));
    qCInfo(soundLog, "the sound ran dry: this program was late; latency now %lld ms", MicrosecondsOf(latencyBytes_) / 1000);
    const pa_buffer_attr buffer = BufferOf(latencyBytes_);
    MainloopLock lock(mainloop_);
    if (pa_operation* operation = pa_stream_set_buffer_attr(stream_, &buffer, nullptr, nullptr))
        pa_operation_unref(operation);
}

qint64 PulseOutput::latencyUSecs() const { return MicrosecondsOf(latencyBytes_); }

// Hands the server as much as it has room for and the source has; with a
// source queued, the last moment read is held back for the crossfade into it.
void PulseOutput::feed()
{
    if (!stream_ || !source_ || !streamReady_ || drain_)
        return;
    size_t room;
    {
        MainloopLock lock(mainloop_);
        room = pa_stream_writable_size(stream_);
    }
    if (room == size_t(-1))
        return;  // the stream is failing: update() hears of it
    const qsizetype wanted = Whole(qsizetype(room));
    bool ended = false;
    for (;;) {
        // The playing source plays on until the next one has caught up with it.
        if (next_ && !nextAtEnd_ && switchToNext(false))
            continue;
        fill(pending_, source_, wanted + CrossfadeBytes - pending_.size(), &ended);
        if (!ended || !next_ || !switchToNext(true))
            break;
    }
    const bool last = ended && !next_;
    const qsizetype held = next_ && nextAtEnd_ ? CrossfadeBytes : 0;
    const qsizetype count = std::min(wanted, Whole(pending_.size()) - held);
    if (count > 0) {
        Scale(pending_.data(), count, volume_);
        MainloopLock lock(mainloop_);
        pa_stream_write(stream_, pending_.constData(), size_t(count), nullptr, 0, PA_SEEK_RELATIVE);
        written_ += count;
        pending_.remove(0, count);
    }
    if (last && pending_.size() < FrameBytes)
        drain();
    else if (count < wanted)
        dryCheck_.start();
}

// Appends up to `bytes` of `from` to `into`; `ended` tells whether `from` is over.
void PulseOutput::fill(QByteArray& into, QIODevice* from, qsizetype bytes, bool* ended)
{
    const qsizetype had = into.size();
    into.resize(had + std::max<qsizetype>(bytes, 0));
    qsizetype filled = had;
    *ended = false;
    while (filled < into.size()) {
        const qint64 got = from->read(into.data() + filled, into.size() - filled);
        if (got <= 0) {
            *ended = got < 0 || from->atEnd();
            break;
        }
        filled += got;
    }
    into.resize(filled);
}

// Goes on with next_ once it has a moment of sound (or has ended), crossfading
// the playing source's next frames (at its end: its last ones) into it.
bool PulseOutput::switchToNext(bool currentEnded)
{
    if (next_->bytesAvailable() == 0 && !next_->atEnd() && !currentEnded)
        return false;  // nothing yet: the playing source goes on
    // What the playing source gave since the switch is passed over in the next
    // one, however much more it gives while the next one catches up; the
    // frames gathered for the crossfade come after those passed over.
    qint64 skipLeft = skip_ ? std::max<qint64>(0, skip_((written_ - writtenAtSwitch_) / FrameBytes)) * FrameBytes : 0;
    skipLeft -= skipped_;
    const qsizetype fromHead = qsizetype(std::clamp<qint64>(skipLeft, 0, nextHead_.size()));
    nextHead_.remove(0, fromHead);
    skipped_ += fromHead;
    skipLeft -= fromHead;
    bool nextEnded = false;
    if (skipLeft > 0) {
        // Only what has come is passed over; the rest at a later feed.
        const qint64 got = next_->skip(skipLeft);
        skipLeft -= std::max<qint64>(got, 0);
        skipped_ += std::max<qint64>(got, 0);
        nextEnded = skipLeft > 0 && (got < 0 || next_->atEnd());
    }
    if (skipLeft > 0 && !nextEnded)
        return false;
    if (!nextEnded)
        fill(nextHead_, next_, CrossfadeBytes - nextHead_.size(), &nextEnded);
    if (nextHead_.size() < CrossfadeBytes && !nextEnded)
        return false;
    if (!currentEnded) {
        bool over = false;  // no matter: the playing source is not read after this
        fill(pending_, source_, CrossfadeBytes - pending_.size(), &over);
    }
    // The playing source's frames: at a switch, those after the crossfade are
    // not heard; at its end, those before it are.
    const qsizetype oldBytes = Whole(pending_.size());
    const qsizetype mixed = std::min(Whole(nextHead_.size()), std::min(oldBytes, CrossfadeBytes));
    const qsizetype before = currentEnded ? oldBytes - mixed : 0;
    pending_.resize(before + mixed);
    Crossfade(pending_.data() + before, nextHead_.constData(), mixed / FrameBytes);
    pending_.append(nextHead_.constData() + mixed, nextHead_.size() - mixed);
    disconnect(sourceReady_);
    sourceReady_ = std::exchange(nextReady_, {});
    source_ = next_;
    sourceFirstFrame_ = (written_ + before) / FrameBytes;
    forgetNext();
    // Whoever listens may well change the sources again: not from inside this feed.
    QMetaObject::invokeMethod(this, &PulseOutput::switched, Qt::QueuedConnection);
    return true;
}

// The source is over: the server plays out what it holds, however little.
void PulseOutput::drain()
{
    dryCheck_.stop();
    pending_.clear();  // less than a frame: not a sound
    MainloopLock lock(mainloop_);
    drain_ = pa_stream_drain(
        stream_,
        [](pa_stream*, int success, void* self) {
            if (success)
                static_cast<PulseOutput*>(self)->drained_ = true;
        },
        this);
}

void PulseOutput::fail(Error error)
{
    stop();
    dropConnection();
    error_ = error;
    emit failed(error);
}

void PulseOutput::closeStream()
{
    streamReady_ = false;
    if (!stream_)
        return;
    MainloopLock lock(mainloop_);
    if (drain_) {
        pa_operation_cancel(drain_);
        pa_operation_unref(drain_);
        drain_ = nullptr;
    }
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_set_write_callback(stream_, nullptr, nullptr);
    pa_stream_set_underflow_callback(stream_, nullptr, nullptr);
    if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream_)))
        pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
    stream_ = nullptr;
}

void PulseOutput::dropConnection()
{
    closeStream();
    if (!context_)
        return;
    MainloopLock lock(mainloop_);
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    context_ = nullptr;
}
