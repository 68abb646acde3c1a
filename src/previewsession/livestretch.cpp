#include "previewsession/livestretch.h"

#include "engine/vectorstate.h"

#include <rubberband/RubberBandStretcher.h>

#include <QMetaObject>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

constexpr int Channels = 2;
constexpr qsizetype InputFrameBytes = Channels * qsizetype(sizeof(float));
constexpr qsizetype OutputFrameBytes = Channels * qsizetype(sizeof(qint16));
// The most source frames stretched in one piece: under ten milliseconds of
// work, so that the window's other events wait no longer than that. Smaller
// pieces cost more in all: paced at real time, 1024 frames took half as much
// processor time again as 2048 (the engine's tables go cold between pieces).
constexpr qint64 PieceFrames = 2048;
// Changes of ratio older than this much output cannot be asked about any more:
// the reader is never that far behind.
constexpr qint64 SegmentMemoryFrames = 44100 * 4;

RubberBand::RubberBandStretcher::Options OptionsFor(bool keepFormants)
{
    using S = RubberBand::RubberBandStretcher;
    return S::OptionProcessRealTime | S::OptionEngineFiner | S::OptionPitchHighConsistency
           | (keepFormants ? S::OptionFormantPreserved : S::OptionFormantShifted);
}

qint16 Sample16(float value)
{
    return qint16(std::lrint(std::clamp(value, -1.0f, 1.0f) * 32767.0f));
}

} // namespace

LiveStretch::LiveStretch(QIODevice* source, Ratios ratios, bool keepFormants, qint64 aheadBytes, QObject* parent)
    : QIODevice(parent),
      source_(source),
      stretcher_(std::make_unique<RubberBand::RubberBandStretcher>(44100, Channels, OptionsFor(keepFormants),
                                                                   ratios.time, ratios.pitch)),
      ahead_(std::max<qint64>(aheadBytes, OutputFrameBytes)),
      planes_(Channels, std::vector<float>(size_t(PieceFrames))),
      pointers_(Channels),
      ratios_(ratios)
{
    stretcher_->setMaxProcessSize(size_t(PieceFrames));
    // Real-time mode leaves the alignment to us: silence before the first
    // frame, and as many output frames dropped, puts the source's first frame first.
    padLeft_ = qint64(stretcher_->getPreferredStartPad());
    delayLeft_ = qint64(stretcher_->getStartDelay());
    segments_.push_back({0, 0, ratios.time});
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    connect(source, &QIODevice::readyRead, this, &LiveStretch::schedule);
    schedule();
}

LiveStretch::~LiveStretch() = default;

void LiveStretch::setRatios(Ratios ratios)
{
    if (ratios.time != ratios_.time) {
        const Segment& last = segments_.back();
        const qint64 source = last.sourceFrame + std::llround(double(framesOut_ - last.outputFrame) / last.timeRatio);
        segments_.push_back({framesOut_, source, ratios.time});
        while (segments_.size() > 1 && segments_[1].outputFrame < framesOut_ - SegmentMemoryFrames)
            segments_.erase(segments_.begin());
        stretcher_->setTimeRatio(ratios.time);
    }
    if (ratios.pitch != ratios_.pitch)
        stretcher_->setPitchScale(ratios.pitch);
    ratios_ = ratios;
}

qint64 LiveStretch::sourceFrameAt(qint64 outputFrames) const
{
    auto segment = std::upper_bound(segments_.begin(), segments_.end(), outputFrames,
                                    [](qint64 frame, const Segment& s) { return frame < s.outputFrame; });
    if (segment != segments_.begin())
        --segment;
    return segment->sourceFrame + std::llround(double(outputFrames - segment->outputFrame) / segment->timeRatio);
}

qint64 LiveStretch::outputFrameAt(qint64 sourceFrame) const
{
    const Segment& last = segments_.back();
    return last.outputFrame + std::llround(double(sourceFrame - last.sourceFrame) * last.timeRatio);
}

qint64 LiveStretch::bytesAvailable() const { return buffered() + QIODevice::bytesAvailable(); }

qint64 LiveStretch::readData(char* data, qint64 maxSize)
{
    // A reader that finds this dry reads again later: that is also when the
    // source's end is noticed, which comes without a readyRead.
    schedule();
    const qint64 count = std::min(maxSize, buffered());
    if (count <= 0)
        return 0;
    std::memcpy(data, output_.constData() + head_, size_t(count));
    head_ += count;
    if (delivered_ == 0) {
        // The reader is inside its own feeding code now; tell the world afterwards.
        QMetaObject::invokeMethod(this, &LiveStretch::firstDelivery, Qt::QueuedConnection);
    }
    delivered_ += count;
    updateDrained();
    return count;
}

// The next piece of work runs from the event loop, never inside a caller.
void LiveStretch::schedule()
{
    if (scheduled_ || finished_)
        return;
    scheduled_ = true;
    QMetaObject::invokeMethod(this, &LiveStretch::stretchPiece, Qt::QueuedConnection);
}

void LiveStretch::stretchPiece()
{
    scheduled_ = false;
    if (finished_ || buffered() >= ahead_)
        return;
    if (head_ > 0) {
        output_.remove(0, head_);
        head_ = 0;
    }
    const qint64 before = buffered();
    if (padLeft_ > 0) {
        const qint64 frames = std::min(padLeft_, PieceFrames);
        const std::vector<float> silence(size_t(frames * Channels), 0.0f);
        padLeft_ -= frames;
        feed(silence.data(), frames, false);
    } else if (source_) {
        const qsizetype had = input_.size();
        input_.resize(PieceFrames * InputFrameBytes);
        const qint64 got = source_->read(input_.data() + had, input_.size() - had);
        input_.resize(had + std::max<qint64>(got, 0));
        const qint64 frames = input_.size() / InputFrameBytes;
        const bool last = (got < 0 || source_->atEnd()) && source_->bytesAvailable() == 0;
        if (frames > 0 || last) {
            sourceFrames_ += frames;
            feed(reinterpret_cast<const float*>(input_.constData()), frames, last);
            input_.remove(0, frames * InputFrameBytes);
        }
    }
    updateDrained();
    if (buffered() > before)
        emit readyRead();
    // More to do while the source has more and the reader wants it: in another piece.
    if (!finished_ && buffered() < ahead_ && (padLeft_ > 0 || (source_ && source_->bytesAvailable() > 0)))
        schedule();
}

void LiveStretch::feed(const float* interleaved, qint64 frames, bool last)
{
    for (int c = 0; c < Channels; ++c) {
        for (qint64 i = 0; i < frames; ++i)
            planes_[size_t(c)][size_t(i)] = interleaved[i * Channels + c];
        pointers_[size_t(c)] = planes_[size_t(c)].data();
    }
    // This runs on the window's thread, between the event loop's other work.
    ClearUpperVectorState();
    stretcher_->process(pointers_.data(), size_t(frames), last);
    // After the last input the library works out the rest at once, and gives
    // more than the ratios promise (a tail of its window): that is cut.
    retrieve(last ? outputFrameAt(sourceFrames_) : std::numeric_limits<qint64>::max());
    finished_ = last;
}

void LiveStretch::retrieve(qint64 cap)
{
    for (int available = stretcher_->available(); available > 0; available = stretcher_->available()) {
        const qint64 count = std::min<qint64>(available, PieceFrames);
        for (int c = 0; c < Channels; ++c)
            pointers_[size_t(c)] = planes_[size_t(c)].data();
        stretcher_->retrieve(pointers_.data(), size_t(count));
        const qint64 dropped = std::min(delayLeft_, count);
        delayLeft_ -= dropped;
        const qint64 kept = std::clamp(cap - framesOut_, qint64(0), count - dropped);
        const qsizetype at = output_.size();
        output_.resize(at + kept * OutputFrameBytes);
        auto* samples = reinterpret_cast<qint16*>(output_.data() + at);
        for (qint64 i = 0; i < kept; ++i)
            for (int c = 0; c < Channels; ++c)
                samples[i * Channels + c] = Sample16(planes_[size_t(c)][size_t(dropped + i)]);
        framesOut_ += kept;
    }}
