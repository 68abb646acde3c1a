#include "engine/conversionjob.h"

#include "engine/audiobitrate.h"
#include "engine/childprocess.h"
#include "engine/diskspace.h"
#include "engine/finerconversion.h"
#include "engine/partialfile.h"
#include "engine/soxcommand.h"
#include "engine/workfolder.h"

#include <QFile>
#include <QFileInfo>
#include <QThreadPool>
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

ConversionJob::ConversionJob(const QString& sox, const QString& input, const QString& output,
                             const ConversionSettings& settings, QObject* parent)
    : QObject(parent), sox_(sox), input_(input), output_(output), settings_(settings)
{
}

ConversionJob::~ConversionJob()
{
    endChild();
    waitOffThread();
    discardPartial();
}

void ConversionJob::start()
{
    step_ = Step::Measuring;
    runOffThread(
        [this] {
            bitRate_ = AudioBitRate(input_);
            inputMs_ = AudioLengthMs(input_);
        },
        &ConversionJob::measured);
}

void ConversionJob::stop()
{
    if (step_ == Step::Done)
        return;
    // Marked first: whatever the child still does, it no longer counts.
    result_ = {false, true, QString(), QString()};
    endChild();
    waitOffThread();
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

void ConversionJob::startChild(const QStringList& arguments, bool lowerPriority, void (ConversionJob::*ended)())
{
    child_ = new QProcess(this);
    PrepareChild(*child_, lowerPriority);
    connect(child_, &QProcess::finished, this, ended);
    // A child that cannot start at all ends through errorOccurred alone.
    connect(child_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            fail(QStringLiteral("SoX could not be started: ") + child_->errorString());
    });
    child_->start(sox_, arguments);
}

void ConversionJob::runOffThread(std::function<void()> work, void (ConversionJob::*done)())
{
    auto finished = std::make_shared<std::promise<void>>();
    offThread_ = finished->get_future();
    QThreadPool::globalInstance()->start([this, work = std::move(work), done, finished] {
        work();
        // Posted while this job still exists: its destructor waits for the promise below.
        QMetaObject::invokeMethod(this, done, Qt::QueuedConnection);
        finished->set_value();
    });
}

void ConversionJob::waitOffThread()
{
    if (offThread_.valid())
        offThread_.wait();
}

void ConversionJob::measured()
{
    if (step_ != Step::Measuring)
        return;
    QString error;
    partial_ = CreatePartialFile(QFileInfo(output_).absolutePath(), error);
    if (partial_.isEmpty())
        return fail(error);
    RecordPartial(partial_);
    step_ = Step::Converting;
    const QString bitRate = bitRate_ ? QString::number(*bitRate_) : QString();
    if (settings_.engine != SoundEngine::Fast)
        return startFiner(bitRate);
    startChild(ConversionArguments(input_, bitRate, partial_, settings_.speed, settings_.pitch), true,
               &ConversionJob::converted);
    if (child_) {
        connect(child_, &QProcess::readyReadStandardError, this, [this] {
            progress_.add(child_->readAllStandardError());
            emit progressed();
        });
    }
}

void ConversionJob::converted()
{
    progress_.add(child_->readAllStandardError());
    progress_.finish();
    const bool crashed = child_->exitStatus() != QProcess::NormalExit;
    const int exitCode = child_->exitCode();
    endChild();
    if (crashed)
        return fail(QStringLiteral("SoX ended abnormally"));
    // SoX reports a failed write (a full disk) but still exits 0.
    if (const std::optional<QString> failure = progress_.failure())
        return fail(WriteFailureReason(output_, QString(*failure).replace(partial_, output_)));
    if (exitCode != 0) {
        const QString line = progress_.errorLine();
        return fail(line.isEmpty() ? QStringLiteral("SoX ended with exit code %1").arg(exitCode)
                                   : QString(line).replace(partial_, output_));
    }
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
    if (step_ != Step::Converting)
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
    runOffThread(
        [this, change] {
            tags_ = CopyTags(input_, partial_, change);
            // Measured after the tags are written: a save on a nearly full disk can cut the audio.
            resultMs_ = AudioLengthMs(partial_);
        },
        &ConversionJob::tagged);
}

void ConversionJob::tagged()
{
    if (step_ != Step::Tagging)
        return;
    const double factor = TempoFactor(settings_.speed);
    const double seconds = resultMs_.value_or(0) / 1000.0;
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
    if (!tags_.kept)
        result_.tagsLost = tags_.reason;
    finish();
}

void ConversionJob::fail(const QString& reason)
{
    endChild();
    discardPartial();
    result_ = {false, false, reason, QString()};
    finish();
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
    QFile::remove(partial_);
    ForgetPartial(partial_);
    partial_.clear();
}

void ConversionJob::endChild()
{
    if (finer_)
        finer_->stop();
    if (!child_)
        return;
    QProcess* child = child_;
    child_ = nullptr;
    child->disconnect(this);
    if (child->state() != QProcess::NotRunning) {
        KillChild(*child);
        child->waitForFinished(1000);  // SIGKILL ends it at once; this only collects it
    }
    child->deleteLater();
}
