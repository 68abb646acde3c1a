#pragma once
#include "engine/conversionjob.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QSet>
#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>

// The batch run over a list of input files, independent of any window: the
// window's "Start Saving" and the command line both drive it and listen to
// its signals.

// Where the results go: into `folder`, or (toFolder false) beside each input.
struct OutputRule {
    bool toFolder = true;
    QString folder;
};

// Everything a run needs to know, read once when it starts: moving a slider
// during a run does not change the files converted afterwards.
struct RunSettings {
    ConversionSettings conversion;
    OutputRule output;
};

// Why a run may not start, as the message to show; nothing when it may.
std::optional<QString> BatchRefusal(int fileCount, bool folderExists, bool resultsBesideInputs, int speed, int pitch);

struct BatchFailure {
    QString input;
    QString reason;
    int position = 0;  // in the list, from 1
};

struct BatchOutcome {
    int total = 0;
    int converted = 0;
    QList<BatchFailure> failures;  // in list order: files not converted, and why
    QList<BatchFailure> tagsLost;  // in list order: results that lost tags, and which and why
    bool stopped = false;          // stopped on request before every file had its turn
};

// Runs up to `jobLimit` conversions at once, starting files in list order. A
// file listed twice is converted twice. A file is not converted, and counts as
// a name clash, when its result would replace a listed input of this run or
// the result another input of this run has made; while another running file
// claims the same result, it waits for that one and converts only if it failed.
class BatchRun : public QObject {
    Q_OBJECT
public:
    // A file as the disk knows it, whatever path reached it (links, letter case
    // on a disk that ignores case).
    struct FileIdentity {
        quint64 device;
        quint64 inode;
        bool operator==(const FileIdentity&) const = default;
        friend size_t qHash(const FileIdentity& identity, size_t seed = 0)
        {
            return qHashMulti(seed, identity.device, identity.inode);
        }
    };

    BatchRun(const QString& sox, const QStringList& inputs, const RunSettings& settings, int jobLimit,
             QObject* parent = nullptr);
    ~BatchRun() override;

    // Starts the work and returns; finished() follows, always after start() has returned.
    void start();
    // Stops every running conversion at once, removes their partial files and
    // starts nothing more; finished() follows. Files ended by it are not failures.
    void stop();

    bool isRunning() const { return started_ && !done_; }
    const BatchOutcome& outcome() const { return outcome_; }
    // The share of the whole run done, 0 to 100, counting each running file's own progress.
    double percentDone() const;
    // Milliseconds since a file last finished (or since the start when none has).
    qint64 sinceLastFinished() const { return sinceFinished_.elapsed(); }
    // The input file started most recently.
    QString lastStarted() const { return lastStarted_; }
    // The inputs converting right now, in list order.
    QStringList running() const;

signals:
    void fileStarted(int position, const QString& input);  // position from 1
    void fileFinished(int position, const QString& input, const QString& output, const FileResult& result);
    void progressChanged();
    void finished();

private:
    struct Entry {
        QString input;
        QString output;
        QString inputKey;
        QString outputKey;
        enum State { Waiting, Running, Converted, NotConverted } state = Waiting;
        ConversionJob* job = nullptr;
        std::optional<FileIdentity> outputIdentity;  // of its result, while it claims that name
    };

    void fillSlots();
    // Why the entry at `index` may not write its result: a name clash; or, with
    // no text, whether it must wait for a running file that claims the same result.
    QString clash(int index, bool& mustWait) const;
    // A running or converted file claims its result's name (and the file it names, if any).
    void claim(int index);
    void release(int index);
    void jobFinished(int index);
    void endIfDone();

    QString sox_;
    RunSettings settings_;
    int jobLimit_;
    QList<Entry> entries_;
    QSet<QString> inputKeys_;
    QSet<FileIdentity> inputIdentities_;
    QMultiHash<QString, int> claimsByName_;
    QMultiHash<FileIdentity, int> claimsByIdentity_;
    int running_ = 0;
    bool started_ = false;
    bool stopping_ = false;
    bool done_ = false;
    BatchOutcome outcome_;
    QElapsedTimer sinceFinished_;
    QString lastStarted_;
};

// "Done." when every file was converted, "Stopped." and how many were when a
// stop ended the run; then how many could not be converted and why for each,
// and which results lost tags and why (each list: the first ten, then how
// many more).
QString BatchSummary(const BatchOutcome& outcome);
