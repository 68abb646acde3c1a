#pragma once
#include "engine/soxprogress.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QSocketNotifier;
class SoxChild;
class Stretcher;
struct SoxEnding;

// The finer engines' conversion of one MP3 file into `output`: a SoX decodes
// it to raw 32-bit float at its own rate and channel count, the Stretcher
// stretches that on the thread pool, and a second SoX encodes the result to
// MP3. Memory stays bounded whatever the length: the decoder's output is read
// only while the encoder has taken what it was given (its backlog under a
// bound) and no piece is being stretched; SoX blocks on the full pipe meanwhile.
//
// Lives on the thread that made it (start children from the main thread); only
// the format probe and the stretch of one piece at a time run elsewhere.
class FinerConversion : public QObject {
    Q_OBJECT
public:
    struct Request {
        QString sox;
        QString input;
        QString bitRate;  // for "-C"; empty: SoX's default
        QString output;
        double tempo = 1;  // as the speed slider's factor
        int cents = 0;
        bool keepFormants = false;
        std::optional<qint64> inputMs;  // the input's length when known
    };

    explicit FinerConversion(const Request& request, QObject* parent = nullptr);
    // Kills both SoX children and abandons the stretch, as stop() does.
    ~FinerConversion() override;

    // Starts the work; ended() follows, always after start() has returned.
    void start();
    // Ends the work at once: both SoX children are killed and the piece being
    // stretched, if any, is dropped unseen. Nothing more is emitted.
    void stop();
    // Runs `action` once both SoX children are gone (at once when none runs),
    // even when this object is destroyed first.
    void whenGone(std::function<void()> action);

    // The input time decoded so far, in seconds.
    double secondsRead() const;

signals:
    void progressed();
    // Emitted once: nothing when the output is complete, else why it is not.
    void ended(const std::optional<QString>& failure);

private:
    void formatKnown(int sampleRate, int channels);
    void readDecoder();
    void pump();
    void stretched(const QByteArray& output, bool last);
    void decoderEnded(const SoxEnding& ending);
    void encoderEnded(const SoxEnding& ending);
    void finish(const std::optional<QString>& failure);

    Request request_;
    std::shared_ptr<Stretcher> stretcher_;
    SoxChild* decoder_ = nullptr;
    SoxChild* encoder_ = nullptr;
    QSocketNotifier* readable_ = nullptr;
    SoxProgress encoderProgress_{request_.sox};
    QByteArray pending_;  // decoded bytes not yet stretched
    int frameBytes_ = 0;
    int sampleRate_ = 0;
    qint64 bytesDecoded_ = 0;
    bool decoderDrained_ = false;
    bool stretching_ = false;
    bool encoderFed_ = false;
    bool done_ = false;
};
