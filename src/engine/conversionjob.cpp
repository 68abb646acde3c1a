#include "engine/conversionjob.h"

#include "engine/audiobitrate.h"
#include "engine/diskspace.h"
#include "engine/finerconversion.h"
#include "engine/offthread.h"
#include "engine/partialfile.h"
#include "engine/soxcommand.h"
#include "engine/workfolder.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

bool LengthAgrees(double inputSeconds, double tempoFactor, double resultSeconds)
{
    const double expected = inputSeconds / tempoFactor;
    return std::abs(resultSeconds - expected) <= std::max(0.02 * expected, 0.2);
}

QThreadPool& FileWorkPool()
{
    static QThreadPool* pool = LastingPool(std::max(2, QThread::idealThreadCount()));
    return *pool;
}

ConversionJob::ConversionJob(const QString& sox, const QString& input, const QString& output,
                             const ConversionSettings& settings, QObject* parent)
    : QObject(parent), sox_(sox), input_(input), output_(output), settings_(settings)
{
}

ConversionJob::~ConversionJob()
{
    // Work still running off the thread is thrown away with its watcher.
    discardPartial();
}

void ConversionJob::start()
{
    step_ = Step::Measuring;
    RunOffThread<Measures>(FileWorkPool(), this, [input = input_] { return Measures{AudioBitRate(input), AudioLengthMs(input)}; },
                           [this](const Measures& measures) { measured(measures); });
}

void ConversionJob::stop()
{
    if (step_ == Step::Done || stopping_)
        return;
    // Marked first: whatever the child still does, it no longer counts.
    result_ = {false, true, QString(), QString()};
    stopping_ = true;
    if (finer_) {
        finer_->stop();
        // As for the one SoX child: the job finishes once its SoX children are gone.
        return finishWithoutPartial();
    }
    if (child_ && child_->isRunning()) {
        child_->kill();  // converted() finishes once it is gone
        return;
    }
    discardPartial();
    finish();
}

double ConversionJob::fraction() const
{
    switch (step_) {
    case Step::Waiting:
    case Step::Measuring:
        return 0;
    case Step::Converting:
        // SoX is told to ignore the length that tags claim, so it cannot say how far it is.
        return inputMs_ && *inputMs_ > 0 ? std::min(1.0, secondsRead() * 1000 / *inputMs_) : 0;
    case Step::Tagging:
    case Step::Done:
        return 1;
    }
    return 0;
}

void ConversionJob::measured(const Measures& measures)
{
    if (step_ != Step::Measuring || stopping_)
        return;
    inputMs_ = measures.lengthMs;
    QString error;
    partial_ = CreatePartialFile(QFileInfo(output_).absolutePath(), error);
    if (partial_.isEmpty())
        return fail(error);
    if (!RecordPartial(partial_))
        return fail(QStringLiteral("cannot record the partial file %1 in the work folder").arg(partial_));
    step_ = Step::Converting;
    const QString bitRate = measures.bitRate ? QString::number(*measures.bitRate) : QString();
    if (settings_.engine != SoundEngine::Fast)
        return startFiner(bitRate);
    child_ = new SoxChild(this);
    connect(child_, &SoxChild::standardErrorRead, this, [this](const QByteArray& bytes) {
        progress_.add(bytes);
        emit progressed();
    });
    connect(child_, &SoxChild::ended, this, &ConversionJob::converted);
    SoxChild::Options options;
    options.lowerPriority = true;
    child_->start(sox_, ConversionArguments(input_, bitRate, partial_, settings_.speed, settings_.pitch), options);
}

void ConversionJob::converted(const SoxEnding& ending)
{
    progress_.finish();
    child_->deleteLater();
    child_ = nullptr;
    if (stopping_) {
        discardPartial();  // only now: SoX cannot make the file anew any more
        return finish();
    }
    if (ending.how != SoxEnding::How::Exited)
        return fail(EndingReason(ending, QString()));
    // SoX reports a failed write (a full disk) but still exits 0.
    if (const std::optional<QString> failure = progress_.failure())
        return fail(WriteFailureReason(output_, QString(*failure).replace(partial_, output_)));
    if (ending.exitCode != 0)
        return fail(EndingReason(ending, progress_.errorLine()).replace(partial_, output_));
    startTagging();
}

void ConversionJob::startFiner(const QString& bitRate)
{
    FinerConversion::Request request;
    request.sox = sox_;
    request.input = input_;
    request.bitRate = bitRate;
    request.output = partial_;
    request.tempo = TempoFactor(settings_.speed);
    request.cents = settings_.pitch * 10;
    request.keepFormants = settings_.engine == SoundEngine::Voice;
    request.inputMs = inputMs_;
    finer_ = new FinerConversion(request, this);
    connect(finer_, &FinerConversion::progressed, this, &ConversionJob::progressed);
    connect(finer_, &FinerConversion::ended, this, &ConversionJob::finerEnded);
    finer_->start();
}

void ConversionJob::finerEnded(const std::optional<QString>& failure)
{
    if (step_ != Step::Converting || stopping_)
        return;
    if (failure)
        return fail(QString(*failure).replace(partial_, output_));
    startTagging();
}

double ConversionJob::secondsRead() const
{
    return finer_ ? finer_->secondsRead() : progress_.secondsRead();
}

void ConversionJob::startTagging()
{
    if (QFileInfo(partial_).size() == 0)
        return fail(QStringLiteral("SoX wrote no output"));
    step_ = Step::Tagging;
    emit progressed();
    const TagChange change{TempoFactor(settings_.speed), settings_.pitch * 10};
    RunOffThread<Tagged>(FileWorkPool(), this,
                         [input = input_, partial = partial_, change] {
                             Tagged tagged;
                             tagged.tags = CopyTags(input, partial, change);
                             // Measured after the tags are written: a save on a nearly full disk can cut the audio.
                             tagged.resultMs = AudioLengthMs(partial);
                             return tagged;
                         },
                         [this](const Tagged& tagged) { this->tagged(tagged); });
}

void ConversionJob::tagged(const Tagged& tagged)
{
    if (step_ != Step::Tagging || stopping_)
        return;
    const double factor = TempoFactor(settings_.speed);
    const double seconds = tagged.resultMs.value_or(0) / 1000.0;
    if (!LengthAgrees(secondsRead(), factor, seconds)) {
        return fail(WriteFailureReason(output_, QStringLiteral("the result is incomplete (%1 s of %2 s); is the disk full?")
                                                    .arg(seconds, 0, 'f', 1)
                                                    .arg(secondsRead() / factor, 0, 'f', 1)));
    }
    // rename() replaces an earlier result of the same name in one step; Qt's rename never replaces.
    if (std::rename(QFile::encodeName(partial_).constData(), QFile::encodeName(output_).constData()) != 0)
        return fail(QStringLiteral("cannot name the result %1: %2").arg(output_, QString::fromLocal8Bit(std::strerror(errno))));
    ForgetPartial(partial_);
    partial_.clear();
    result_.success = true;
    if (!tagged.tags.kept)
        result_.tagsLost = tagged.tags.reason;
    finish();
}

void ConversionJob::fail(const QString& reason)
{
    result_ = {false, false, reason, QString()};
    // Marked at once: nothing more counts, not even a stop.
    step_ = Step::Done;
    finishWithoutPartial();
}

// The partial goes once no SoX child can make it anew, and only then is the job
// finished: a program that ends with its run must not leave it behind. (A finer
// conversion that failed in one child has only just killed the other.)
void ConversionJob::finishWithoutPartial()
{
    auto end = [job = QPointer(this)] {
        if (job) {
            job->discardPartial();
            job->finish();
        }
    };
    if (finer_)
        finer_->whenGone(end);
    else
        end();
}

void ConversionJob::finish()
{
    step_ = Step::Done;
    // Queued, so that no listener runs inside start() or stop(), or inside a child's signal.
    QTimer::singleShot(0, this, &ConversionJob::finished);
}

void ConversionJob::discardPartial()
{
    if (partial_.isEmpty())
        return;
    const QString partial = std::exchange(partial_, QString());
    auto discard = [partial] {
        QFile::remove(partial);
        ForgetPartial(partial);
    };
    // While SoX may still run it could make the file anew: the file goes once SoX has.
    if (child_)
        child_->whenGone(discard);
    else if (finer_)
        finer_->whenGone(discard);
    else
        discard();
}
