#include "engine/soxstream.h"

#include "engine/childprocess.h"

#include <QSocketNotifier>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <unistd.h>

SoxStream::SoxStream(qint64 capacity, QObject* parent) : QIODevice(parent), capacity_(std::max<qint64>(capacity, 1))
{
    connect(&process_, &QProcess::finished, this,
            [this](int exitCode, QProcess::ExitStatus status) { childFinished(status == QProcess::NormalExit && exitCode == 0); });
    connect(&process_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            childFinished(false);
    });
}

SoxStream::~SoxStream()
{
    closePipe();
    if (childRunning_) {
        KillChild(process_);
        process_.waitForFinished(1000);
    }
}

void SoxStream::start(const QString& program, const QStringList& arguments)
{
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        pipeEnded_ = true;
        updateDrained();
        QMetaObject::invokeMethod(this, &SoxStream::endIfDone, Qt::QueuedConnection);
        return;
    }
    pipe_ = ends[0];
    ::fcntl(pipe_, F_SETFL, ::fcntl(pipe_, F_GETFL) | O_NONBLOCK);
    const int writeEnd = ends[1];

    PrepareChild(process_);
    // SoX's standard output becomes our pipe, after what PrepareChild does in the child.
    const std::function<void()> prepared = process_.childProcessModifier();
    process_.setChildProcessModifier([prepared, writeEnd] {
        if (prepared)
            prepared();
        ::dup2(writeEnd, STDOUT_FILENO);
    });
    process_.setStandardOutputFile(QProcess::nullDevice());
    process_.setStandardErrorFile(QProcess::nullDevice());
    childRunning_ = true;
    process_.start(program, arguments);
    ::close(writeEnd);  // SoX holds the only writing end: its exit is the pipe's end

    notifier_ = new QSocketNotifier(pipe_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &SoxStream::fill);
}

void SoxStream::stop()
{
    stopped_ = true;
    closePipe();
    pipeEnded_ = true;
    buffer_.clear();
    head_ = 0;
    updateDrained();
    if (childRunning_)
        KillChild(process_);
    // When SoX had already gone, ended() still comes, but never from inside this call.
    QMetaObject::invokeMethod(this, &SoxStream::endIfDone, Qt::QueuedConnection);
}

qint64 SoxStream::bytesAvailable() const { return buffered() + QIODevice::bytesAvailable(); }

qint64 SoxStream::readData(char* data, qint64 maxSize)
{
    const qint64 count = std::min(maxSize, buffered());
    if (count <= 0)
        return 0;
    std::memcpy(data, buffer_.constData() + head_, size_t(count));
    head_ += count;
    if (head_ == buffer_.size()) {
        buffer_.resize(0);
        head_ = 0;
    }
    if (delivered_ == 0) {
        // The reader is inside its own feeding code now; tell the world afterwards.
        QMetaObject::invokeMethod(this, &SoxStream::firstDelivery, Qt::QueuedConnection);
    }
    delivered_ += count;
    if (notifier_)
        notifier_->setEnabled(true);  // there is room again
    updateDrained();
    return count;
}

void SoxStream::fill()
{
    if (head_ > 0) {
        buffer_.remove(0, head_);
        head_ = 0;
    }
    bool added = false;
    while (pipe_ >= 0 && buffered() < capacity_) {
        const qsizetype had = buffer_.size();
        buffer_.resize(had + (capacity_ - buffered()));
        const ssize_t got = ::read(pipe_, buffer_.data() + had, size_t(buffer_.size() - had));
        buffer_.resize(had + std::max<ssize_t>(got, 0));
        if (got > 0) {
            added = true;
        } else if (got < 0 && errno == EINTR) {
            continue;
        } else if (got < 0 && errno == EAGAIN) {
            break;
        } else {  // the end of SoX's output (or a pipe that cannot be read: the same to us)
            closePipe();
            pipeEnded_ = true;
        }
    }
    // A full buffer stops reading: SoX then blocks on the full pipe.
    if (notifier_)
        notifier_->setEnabled(buffered() < capacity_);
    updateDrained();
    if (added)
        emit readyRead();
    endIfDone();
}

void SoxStream::closePipe()
{
    if (notifier_) {  // this may run inside the notifier's own signal
        notifier_->setEnabled(false);
        notifier_->deleteLater();
    }
    notifier_ = nullptr;
    if (pipe_ >= 0)
        ::close(pipe_);
    pipe_ = -1;
}

void SoxStream::childFinished(bool succeeded)
{
    if (!childRunning_)
        return;
    childRunning_ = false;
    succeeded_ = succeeded && !stopped_;
    endIfDone();
}

void SoxStream::endIfDone()
{
    if (endedSent_ || childRunning_ || !(pipeEnded_ || stopped_))
        return;
    endedSent_ = true;
    emit ended();
}
