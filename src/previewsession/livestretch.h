#pragma once
#include <QByteArray>
#include <QIODevice>
#include <QPointer>
#include <atomic>
#include <memory>
#include <vector>

namespace RubberBand {
class RubberBandStretcher;
}

// The finer sound for the preview: Rubber Band's finer engine (R3) in its
// real-time mode between a source of raw 32-bit float stereo at 44.1 kHz (a
// SoX decode) and a sound output, which reads 16-bit stereo from this device.
//
// The speed and the pitch change in place while it plays (setRatios): no new
// decode, no new sound stream, no gap. Built for live pitch changes (R3 takes
// that option only at construction): without it they click.
//
// The stretch runs on this object's thread, the one that reads it, in short
// pieces between the event loop's other work; it keeps only a moment of sound
// ahead of the reader, so a change is heard soon. The library has no lock of
// its own: the ratios are set on the same thread, between two pieces.
//
// The start delay is removed: the first frame read is the source's first.
class LiveStretch : public QIODevice {
    Q_OBJECT
public:
    struct Ratios {
        double time = 1;   // output length / input length
        double pitch = 1;  // frequency factor
    };

    // Reads `source` (not owned) as it gives; keeps `aheadBytes` of output ready.
    LiveStretch(QIODevice* source, Ratios ratios, bool keepFormants, qint64 aheadBytes, QObject* parent = nullptr);
    ~LiveStretch() override;

    // Heard from the sound that is stretched next; what is ready already stays as it is.
    void setRatios(Ratios ratios);

    // Where in the source the output frame `outputFrames` came from, in source frames:
    // it follows the ratios as they were when each stretch of output was made.
    qint64 sourceFrameAt(qint64 outputFrames) const;

    // Everything read from the device so far.
    qint64 bytesDelivered() const { return delivered_; }

    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override;
    // The source has ended and its stretched sound has all been read. Safe from
    // any thread.
    bool atEnd() const override { return drained_.load(); }

signals:
    // The first bytes went to the reader.
    void firstDelivery();

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    // A stretch of output made with one time ratio, from its first frame on.
    struct Segment {
        qint64 outputFrame;
        qint64 sourceFrame;
        double timeRatio;
    };

    void schedule();
    void stretchPiece();
    void feed(const float* interleaved, qint64 frames, bool last);
    void retrieve(qint64 cap);
    // The inverse of sourceFrameAt() for the source's newest frames.
    qint64 outputFrameAt(qint64 sourceFrame) const;
    qint64 buffered() const { return output_.size() - head_; }
    void updateDrained() { drained_.store(finished_ && buffered() == 0); }

    QPointer<QIODevice> source_;
    std::unique_ptr<RubberBand::RubberBandStretcher> stretcher_;
    const qint64 ahead_;
    std::vector<std::vector<float>> planes_;  // one channel's samples each, for the library
    std::vector<float*> pointers_;
    QByteArray input_;       // float frames read from the source, a frame's first bytes among them
    QByteArray output_;      // 16-bit frames ready for the reader
    qsizetype head_ = 0;     // where unread bytes in output_ begin
    qint64 padLeft_ = 0;     // silent frames still to feed before the source's first
    qint64 delayLeft_ = 0;   // output frames still to drop at the start
    qint64 framesOut_ = 0;   // output frames kept, in the source's time order
    qint64 sourceFrames_ = 0;  // source frames fed, the silence before them aside
    std::vector<Segment> segments_;
    Ratios ratios_;
    qint64 delivered_ = 0;
    bool scheduled_ = false;
    bool finished_ = false;
    std::atomic<bool> drained_{false};
};
