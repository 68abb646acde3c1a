#include "engine/soxstream.h"


#include <QSocketNotifier>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

SoxStream::SoxStream(qint64 capacity, QObject* parent) : QIODevice(parent), capacity_(std::max<qint64>(capacity, 1))
{
    connect(&child_, &SoxChild::ended, this, [this](const SoxEnding& ending) { childFinished(ending.succeeded()); });
}

SoxStream::~SoxStream()
{
    closePipe();
}

void SoxStream::start(const QString& program, const QStringList& arguments, qint64 passOver)
{
    passLeft_ = passOver;
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    SoxChild::Options options;
    options.output = SoxChild::Output::Pipe;
    child_.start(program, arguments, options);
    if (child_.outputPipe() < 0) {
        pipeEnded_ = true;  // ended() follows from the child's failed start
        updateDrained();
        return;
    }
    notifier_ = new QSocketNotifier(child_.outputPipe(), QSocketNotifier::Read, this);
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
    child_.kill();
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
    while (child_.outputPipe() >= 0 && buffered() < capacity_) {
        const qsizetype had = buffer_.size();
        buffer_.resize(had + (capacity_ - buffered()));
        const ssize_t got = ::read(child_.outputPipe(), buffer_.data() + had, size_t(buffer_.size() - had));
        buffer_.resize(had + std::max<ssize_t>(got, 0));
        if (got > 0) {
            const auto dropped = qsizetype(std::min<qint64>(passLeft_, got));
            buffer_.remove(had, dropped);
            passLeft_ -= dropped;
            added = added || got > dropped;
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
    child_.closeOutputPipe();
}

void SoxStream::childFinished(bool succeeded)
{
    succeeded_ = succeeded && !stopped_;
    endIfDone();
}

void SoxStream::endIfDone()
{
    if (endedSent_ || child_.isRunning() || !(pipeEnded_ || stopped_))
        return;
    endedSent_ = true;
    emit ended();
}
