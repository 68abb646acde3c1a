#include "engine/finerconversion.h"

#include "engine/conversionjob.h"
#include "engine/diskspace.h"
#include "engine/offthread.h"
#include "engine/soxchild.h"
#include "engine/soxcommand.h"
#include "engine/stretcher.h"

#include <QFile>
#include <QSocketNotifier>
#include <QThread>
#include <cerrno>
#include <cmath>
#include <taglib/id3v2framefactory.h>
#include <taglib/mpegfile.h>
#include <taglib/mpegheader.h>
#include <taglib/tfilestream.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Frames read from the decoder and stretched at once: about a third of a second.
constexpr qint64 PieceFrames = 16384;
// The most bytes the encoder may have waiting before the decoder is read again.
constexpr qint64 EncoderBacklog = 1 << 20;

// The stretch's own threads, so that it never holds up the measuring and tag
// writing of other files.
QThreadPool& StretchPool()
{
    static QThreadPool* pool = LastingPool(std::max(2, QThread::idealThreadCount()));
    return *pool;
}

struct PcmFormat {
    int sampleRate = 44100;
    int channels = 2;
};

// The rate and channel count of the first MPEG frame; CD stereo when there is
// none to read (SoX then converts whatever it finds to that).
PcmFormat FormatOf(const QString& path)
{
    TagLib::FileStream stream(QFile::encodeName(path).constData(), true);
    if (!stream.isOpen())
        return {};
    TagLib::MPEG::File file(&stream, TagLib::ID3v2::FrameFactory::instance(), false);
    const long offset = file.firstFrameOffset();
    if (offset < 0)
        return {};
    const TagLib::MPEG::Header header(&file, offset, false);
    if (!header.isValid() || header.sampleRate() <= 0)
        return {};
    return {header.sampleRate(), header.channelMode() == TagLib::MPEG::Header::SingleChannel ? 1 : 2};
}

// Why a SoX child that did not succeed ended, in the last line it wrote.
QString EndingReason(const SoxEnding& ending)
{
    return EndingReason(ending, ending.lastErrorLines.isEmpty() ? QString() : ending.lastErrorLines.constLast());
}

} // namespace

FinerConversion::FinerConversion(const Request& request, QObject* parent) : QObject(parent), request_(request) {}

FinerConversion::~FinerConversion()
{
    stop();
}

void FinerConversion::start()
{
    // TagLib reads the file: off this thread, which may be the window's.
    RunOffThread<PcmFormat>(FileWorkPool(), this, [input = request_.input] { return FormatOf(input); },
                            [this](const PcmFormat& format) { formatKnown(format.sampleRate, format.channels); });
}

void FinerConversion::stop()
{
    done_ = true;
    // It may be the sender of the signal being handled: deleted later.
    if (readable_) {
        readable_->setEnabled(false);
        readable_->deleteLater();
        readable_ = nullptr;
    }
    for (SoxChild* child : {decoder_, encoder_}) {
        if (child) {
            child->disconnect(this);
            child->kill();
        }
    }
}

void FinerConversion::whenGone(std::function<void()> action)
{
    QList<SoxChild*> children;
    for (SoxChild* child : {decoder_, encoder_})
        if (child)
            children.append(child);
    if (children.isEmpty())
        return action();
    auto remaining = std::make_shared<qsizetype>(children.size());
    for (SoxChild* child : children)
        child->whenGone([remaining, action] {
            if (--*remaining == 0)
                action();
        });
}

double FinerConversion::secondsRead() const
{
    return frameBytes_ > 0 ? double(bytesDecoded_ / frameBytes_) / sampleRate_ : 0;
}

void FinerConversion::formatKnown(int sampleRate, int channels)
{
    if (done_)
        return;
    sampleRate_ = sampleRate;
    frameBytes_ = channels * int(sizeof(float));
    Stretcher::Setup setup;
    setup.sampleRate = sampleRate;
    setup.channels = channels;
    setup.timeRatio = 1 / request_.tempo;
    setup.pitchScale = std::exp2(request_.cents / 1200.0);
    setup.keepFormants = request_.keepFormants;
    if (request_.inputMs)
        setup.expectedFrames = *request_.inputMs * sampleRate / 1000;
    stretcher_ = std::make_shared<Stretcher>(setup);

    decoder_ = new SoxChild(this);
    encoder_ = new SoxChild(this);
    connect(decoder_, &SoxChild::ended, this, &FinerConversion::decoderEnded);
    connect(encoder_, &SoxChild::ended, this, &FinerConversion::encoderEnded);
    connect(encoder_, &SoxChild::bytesWritten, this, &FinerConversion::pump);
    connect(encoder_, &SoxChild::standardErrorRead, this, [this](const QByteArray& bytes) { encoderProgress_.add(bytes); });
    encoder_->start(request_.sox, FinerEncodeArguments(request_.bitRate, request_.output, sampleRate, channels),
                    {true, SoxChild::Output::Discarded, SoxChild::Input::Written});
    decoder_->start(request_.sox, FinerDecodeArguments(request_.input, sampleRate, channels),
                    {true, SoxChild::Output::Pipe, SoxChild::Input::None});
    if (decoder_->outputPipe() < 0)
        return;  // it could not start; ended() says why
    readable_ = new QSocketNotifier(decoder_->outputPipe(), QSocketNotifier::Read, this);
    connect(readable_, &QSocketNotifier::activated, this, &FinerConversion::readDecoder);
}

void FinerConversion::readDecoder()
{
    const qint64 wanted = PieceFrames * frameBytes_;
    while (pending_.size() < wanted) {
        const qsizetype had = pending_.size();
        pending_.resize(wanted);
        const ssize_t got = ::read(decoder_->outputPipe(), pending_.data() + had, size_t(wanted - had));
        pending_.resize(had + std::max<qsizetype>(got, 0));
        if (got > 0) {
            bytesDecoded_ += got;
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        if (got == 0 || errno != EAGAIN) {
            // The decoder's output has ended (SoX holds the only writing end).
            decoderDrained_ = true;
            readable_->setEnabled(false);
            readable_->deleteLater();
            readable_ = nullptr;
            decoder_->closeOutputPipe();
        }
        break;
    }
    emit progressed();
    pump();
}

// Hands the next piece to the stretch when the encoder has taken enough and
// none is being stretched; reads the decoder only when a piece is wanted.
void FinerConversion::pump()
{
    if (done_ || !stretcher_)
        return;
    const bool encoderBusy = encoder_->bytesToWrite() > EncoderBacklog;
    const qint64 wanted = PieceFrames * frameBytes_;
    // One piece is read ahead while another is stretched.
    if (readable_)
        readable_->setEnabled(!encoderBusy && pending_.size() < wanted);
    if (stretching_ || encoderFed_ || encoderBusy || (!decoderDrained_ && pending_.size() < wanted))
        return;
    const qsizetype whole = std::min<qsizetype>(pending_.size(), wanted) / frameBytes_ * frameBytes_;
    const QByteArray piece = pending_.left(whole);
    pending_.remove(0, whole);
    // A torn last frame, if any, is dropped.
    const bool last = decoderDrained_ && pending_.size() < frameBytes_;
    stretching_ = true;
    // A piece still being stretched when this conversion goes ends unseen; it holds the stretcher.
    RunOffThread<QByteArray>(
        StretchPool(), this,
        [stretcher = stretcher_, piece, last, frameBytes = frameBytes_] {
            // Batch work, at the SoX children's nice 10, so that the desktop stays smooth.
            ::setpriority(PRIO_PROCESS, ::gettid(), 10);
            const std::vector<float> output =
                stretcher->process(reinterpret_cast<const float*>(piece.constData()), piece.size() / frameBytes, last);
            return QByteArray(reinterpret_cast<const char*>(output.data()), qsizetype(output.size() * sizeof(float)));
        },
        [this, last](const QByteArray& output) { stretched(output, last); });
}

void FinerConversion::stretched(const QByteArray& output, bool last)
{
    if (done_)
        return;
    stretching_ = false;
    if (!output.isEmpty())
        encoder_->write(output);
    if (last) {
        encoderFed_ = true;
        encoder_->closeWriteChannel();
        return;
    }
    pump();
}

void FinerConversion::decoderEnded(const SoxEnding& ending)
{
    if (!ending.succeeded())
        finish(EndingReason(ending));
}

void FinerConversion::encoderEnded(const SoxEnding& ending)
{
    encoderProgress_.finish();
    // SoX reports a failed write (a full disk) but still exits 0, also before it has taken all the sound.
    if (const std::optional<QString> failure = encoderProgress_.failure())
        return finish(WriteFailureReason(request_.output, *failure));
    if (!encoderFed_)
        return finish(ending.succeeded() ? QStringLiteral("SoX stopped taking the sound") : EndingReason(ending));
    if (!ending.succeeded())
        return finish(EndingReason(ending));
    finish(std::nullopt);
}

void FinerConversion::finish(const std::optional<QString>& failure)
{
    if (done_)
        return;
    stop();
    emit ended(failure);
}
