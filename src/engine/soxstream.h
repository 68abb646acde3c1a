#pragma once
#include <QByteArray>
#include <QIODevice>
#include "engine/soxchild.h"
#include <QStringList>
#include <atomic>

class QSocketNotifier;

// A SoX child's standard output as a device that a sound output pulls from.
//
// SoX writes into a pipe of our own, and the pipe is read only while fewer than
// `capacity` bytes wait here: once that much is waiting, SoX blocks on the full
// pipe until the reader takes some. So SoX never runs further ahead of the
// listener than `capacity` plus the pipe, however long the song. (QProcess reads
// everything a child writes as soon as it comes, which for a long song at a
// slow speed would be gigabytes.) SoX's standard error stays apart.
class SoxStream : public QIODevice {
    Q_OBJECT
public:
    explicit SoxStream(qint64 capacity, QObject* parent = nullptr);
    ~SoxStream() override;

    // Starts SoX (see SoxChild) and opens the device for reading; the first
    // `passOver` bytes SoX writes never reach the reader. A start that fails
    // ends the stream, unsuccessfully.
    void start(const QString& program, const QStringList& arguments, qint64 passOver = 0);
    // Kills SoX at once; ended() follows when it is gone.
    void stop();

    // ended() has been emitted.
    bool hasEnded() const { return endedSent_; }
    // SoX ended by itself with exit code 0.
    bool succeeded() const { return succeeded_; }
    // Everything read from the device so far.
    qint64 bytesDelivered() const { return delivered_; }

    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override;
    // SoX's output has ended and all of it has been read. Safe from any thread:
    // an audio output may ask from its own.
    bool atEnd() const override { return drained_.load(); }

signals:
    // Emitted once: SoX is gone and, unless stopped, all it wrote is in here.
    void ended();
    // The first bytes went to the reader.
    void firstDelivery();

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    void fill();
    void closePipe();
    void childFinished(bool succeeded);
    void endIfDone();
    qint64 buffered() const { return buffer_.size() - head_; }
    void updateDrained() { drained_.store(pipeEnded_ && buffered() == 0); }

    SoxChild child_;
    const qint64 capacity_;
    QSocketNotifier* notifier_ = nullptr;
    QByteArray buffer_;
    qsizetype head_ = 0;  // where unread bytes in buffer_ begin
    qint64 delivered_ = 0;
    qint64 passLeft_ = 0;  // SoX's first bytes still to drop
    bool pipeEnded_ = false;
    bool stopped_ = false;
    bool succeeded_ = false;
    bool endedSent_ = false;
    std::atomic<bool> drained_{false};
};
