/*
 * Wraps a RubberBandStretcher in offline, finer-engine mode and feeds it interleaved audio in
 * pieces of at most Block frames. process() cuts each call into such pieces, copies each into one
 * plane per channel, and passes the final flag only with the last piece of a `last` call. drain()
 * then takes whatever the library has ready and interleaves it again. framesIn_ and framesOut_ add
 * up across calls, so that once the last piece is in, the output is trimmed to round(framesIn_ ×
 * timeRatio).
 */
#include "engine/stretcher.h"

#include "engine/vectorstate.h"

#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <cmath>

namespace {

// The most frames handed to the library at once.
constexpr size_t Block = 4096;

// Formants are either preserved or shifted along with the pitch.
RubberBand::RubberBandStretcher::Options OptionsFor(bool keepFormants)
{
    using S = RubberBand::RubberBandStretcher;
    return S::OptionProcessOffline | S::OptionEngineFiner
           | (keepFormants ? S::OptionFormantPreserved : S::OptionFormantShifted);
}

} // namespace

Stretcher::Stretcher(const Setup& setup)
    : setup_(setup),
      stretcher_(std::make_unique<RubberBand::RubberBandStretcher>(size_t(setup.sampleRate), size_t(setup.channels),
                                                                   OptionsFor(setup.keepFormants), setup.timeRatio,
                                                                   setup.pitchScale)),
      planes_(size_t(setup.channels), std::vector<float>(Block)),
      pointers_(size_t(setup.channels))
{
    // Equal to Block, so no process() or retrieve() call exceeds the planes' size.
    stretcher_->setMaxProcessSize(Block);
    if (setup.expectedFrames > 0)
        stretcher_->setExpectedInputDuration(size_t(setup.expectedFrames));
}

Stretcher::~Stretcher() = default;

std::vector<float> Stretcher::process(const float* interleaved, qint64 frames, bool last)
{
    const size_t channels = planes_.size();
    std::vector<float> output;
    // With `last` and zero frames the loop still runs once, so the library receives the final
    // flag. For example, frames=0 and last=true give count=0, last_=true, one empty process()
    // call, and then the loop stops.
    for (qint64 done = 0; done < frames || (last && !last_);) {
        const size_t count = size_t(std::min<qint64>(frames - done, qint64(Block)));
        for (size_t c = 0; c < channels; ++c) {
            for (size_t i = 0; i < count; ++i)
                planes_[c][i] = interleaved[(size_t(done) + i) * channels + c];
            pointers_[c] = planes_[c].data();
        }
        done += qint64(count);
        framesIn_ += qint64(count);
        // Only the final piece carries the flag: 10000 frames become pieces of 4096, 4096 and
        // 1808, and only the 1808 piece is marked last.
        last_ = last && done == frames;
        ClearUpperVectorState();
        stretcher_->process(pointers_.data(), count, last_);
        drain(output);
    }
    return output;
}

void Stretcher::drain(std::vector<float>& output)
{
    const size_t channels = planes_.size();
    // The output's length as the ratio promises it; what the engine gives beyond that is dropped.
    const qint64 cap = std::llround(double(framesIn_) * setup_.timeRatio);
    // The loop stops once available() gives zero or less.
    for (int available = stretcher_->available(); available > 0; available = stretcher_->available()) {
        const size_t count = std::min(size_t(available), Block);
        for (size_t c = 0; c < channels; ++c)
            pointers_[c] = planes_[c].data();
        stretcher_->retrieve(pointers_.data(), count);
        // Before the end everything is kept. After it, for example, framesIn_ 1000 at ratio 1.5
        // gives a cap of 1500, and with framesOut_ at 1400 and 200 frames retrieved, 100 are kept.
        // A negative remainder clamps to 0.
        const qint64 kept = last_ ? std::clamp<qint64>(cap - framesOut_, 0, qint64(count)) : qint64(count);
        for (qint64 i = 0; i < kept; ++i)
            for (size_t c = 0; c < channels; ++c)
                output.push_back(planes_[c][size_t(i)]);
        framesOut_ += kept;
    }
}
