#pragma once
#include <QtGlobal>
#include <memory>
#include <vector>

namespace RubberBand {
class RubberBandStretcher;
}

// Rubber Band's finer engine (R3) at its offline quality, fed and drained in
// pieces so that memory stays bounded whatever the length.
//
// The library's header calls study() required in offline mode; in 3.1.2 R3
// only counts the frames there, and setExpectedInputDuration() tells it as
// much, so the sound is read once. Without a known length the output runs long
// (+5820 frames on 10 s), hence the cap at round(frames fed x time ratio). The
// offline mode removes the start delay itself.
//
// Not thread-safe: one thread at a time, which need not be the one that made it.
class Stretcher {
public:
    struct Setup {
        int sampleRate = 44100;
        int channels = 2;
        double timeRatio = 1;   // output length / input length
        double pitchScale = 1;  // frequency factor
        bool keepFormants = false;
        qint64 expectedFrames = 0;  // the input's length when known, else 0
    };

    explicit Stretcher(const Setup& setup);
    ~Stretcher();

    // Stretches `frames` interleaved frames (`last`: no more follow) and returns
    // the interleaved output that is ready, up to the cap.
    std::vector<float> process(const float* interleaved, qint64 frames, bool last);

    qint64 framesIn() const { return framesIn_; }
    qint64 framesOut() const { return framesOut_; }

private:
    void drain(std::vector<float>& output);

    Setup setup_;
    std::unique_ptr<RubberBand::RubberBandStretcher> stretcher_;
    std::vector<std::vector<float>> planes_;  // one channel's samples each, for the library
    std::vector<float*> pointers_;
    qint64 framesIn_ = 0;
    qint64 framesOut_ = 0;
    bool last_ = false;
};
