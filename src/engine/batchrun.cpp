/*
 * Runs a list of SoX conversions with at most a set number at once, refusing any file whose result
 * would overwrite a listed input or another file's result. The constructor works out each result
 * path and the location keys and disk identities used for clash checks. start() queues
 * fillSlots(), which walks the list in order, checks clashes, claims the result name and starts a
 * ConversionJob. Each job's end goes to jobFinished(), which updates the claims and the outcome,
 * fills free slots again and calls endIfDone(), which sorts the lists and emits finished() once.
 * BatchSummary turns the outcome into the message shown.
 */
#include "engine/batchrun.h"

#include "engine/soxcommand.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QTimer>
#include <sys/stat.h>

namespace {

// A file as the disk knows it, whatever path reached it (links, letter case on
// a disk that ignores case).
std::optional<BatchRun::FileIdentity> IdentityOf(const QString& path)
{
    // stat() follows links, so a link and its target give one identity; a path with no file yet
    // gives nullopt.
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return std::nullopt;
    return BatchRun::FileIdentity{quint64(status.st_dev), quint64(status.st_ino)};
}

// Where a path leads: its folder as the disk knows it, and its name. Two paths
// that reach one place through a link give the same key, even before a file is there.
QString LocationKey(const QString& path)
{
    const QFileInfo info(path);
    // Only the folder is stat'ed, so the key exists before the file does: e.g. a folder at device
    // 2049, inode 77 gives "2049:77/song.mp3". If the folder cannot be read, the cleaned absolute
    // path is the key.
    struct stat folder {};
    if (::stat(QFile::encodeName(info.absolutePath()).constData(), &folder) != 0)
        return QDir::cleanPath(info.absoluteFilePath());
    return QStringLiteral("%1:%2/").arg(folder.st_dev).arg(folder.st_ino) + info.fileName();
}

constexpr int ReasonsShown = 10;

} // namespace

// The checks run in this order and the first that fails is the message, so an empty list with no
// changes reports "No files added.".
std::optional<QString> BatchRefusal(int fileCount, bool folderExists, bool resultsBesideInputs, int speed, int pitch)
{
    if (fileCount == 0)
        return QStringLiteral("No files added.");
    if (!folderExists && !resultsBesideInputs)
        return QStringLiteral("Folder does not exist. Please select another folder.");
    if (speed == 0 && pitch == 0)
        return QStringLiteral("No changes applied.");
    return std::nullopt;
}

// A jobLimit of 0 or less is raised to 1, so the run still goes one file at a time.
BatchRun::BatchRun(const QString& sox, const QStringList& inputs, const RunSettings& settings, int jobLimit,
                   QObject* parent)
    : QObject(parent), sox_(sox), settings_(settings), jobLimit_(std::max(1, jobLimit))
{
    entries_.reserve(inputs.size());
    for (const QString& input : inputs) {
        Entry entry;
        entry.input = input;
        entry.output = OutputPath(input, settings.output.toFolder, settings.output.folder);
        entry.inputKey = LocationKey(input);
        entry.outputKey = LocationKey(entry.output);
        // Every input's key and identity is gathered before anything runs, so a result that would
        // replace a listed input is refused even if that input has not been converted yet.
        inputKeys_.insert(entry.inputKey);
        if (const auto identity = IdentityOf(input))
            inputIdentities_.insert(*identity);
        entries_.append(entry);
    }
    outcome_.total = int(entries_.size());
}

BatchRun::~BatchRun() = default;  // the jobs are children: they stop and clean up as they go

void BatchRun::start()
{
    started_ = true;
    sinceFinished_.start();
    // Queued so that finished() always comes after start() returns; with no files, endIfDone()
    // ends the run at once.
    QTimer::singleShot(0, this, [this] {
        fillSlots();
        endIfDone();
    });
}

void BatchRun::stop()
{
    // A second stop, or a stop before start() or after the end, does nothing.
    if (!isRunning() || stopping_)
        return;
    stopping_ = true;
    outcome_.stopped = true;
    for (const Entry& entry : std::as_const(entries_)) {
        if (entry.state == Entry::Running)
            entry.job->stop();
    }
    // This ends the run when no job is running; otherwise the last jobFinished() ends it.
    QTimer::singleShot(0, this, &BatchRun::endIfDone);
}

double BatchRun::percentDone() const
{
    if (entries_.isEmpty())
        return 100;
    double done = 0;
    // Finished files count 1, running ones their own fraction, waiting ones 0: with 4 files, one
    // done and one half done, this gives 37.5.
    for (const Entry& entry : entries_) {
        if (entry.state == Entry::Running)
            done += entry.job->fraction();
        else if (entry.state != Entry::Waiting)
            done += 1;
    }
    return done * 100 / entries_.size();
}

QStringList BatchRun::running() const
{
    QStringList inputs;
    for (const Entry& entry : entries_) {
        if (entry.state == Entry::Running)
            inputs.append(entry.input);
    }
    return inputs;
}

QString BatchRun::clash(int index, bool& mustWait) const
{
    const Entry& entry = entries_[index];
    // The result's identity exists only if a file is already there, so only the name key can catch
    // a result that is not yet written.
    const std::optional<FileIdentity> output = IdentityOf(entry.output);
    if (inputKeys_.contains(entry.outputKey) || (output && inputIdentities_.contains(*output)))
        return QStringLiteral("name clash: its result %1 is a listed file of this run").arg(entry.output);
    QList<int> claimants = claimsByName_.values(entry.outputKey);
    if (output)
        claimants += claimsByIdentity_.values(*output);
    mustWait = false;
    // A running claimant only makes the entry wait, but a converted claimant from another input is
    // a clash at once. The same input listed twice may write the same result again.
    for (const int other : std::as_const(claimants)) {
        const Entry& claimant = entries_[other];
        if (claimant.state == Entry::Running)
            mustWait = true;  // its outcome decides
        else if (claimant.inputKey != entry.inputKey)  // a file listed twice is converted twice
            return QStringLiteral("name clash: its result %1 is also the result of %2").arg(entry.output, claimant.input);
    }
    return {};
}

void BatchRun::claim(int index)
{
    Entry& entry = entries_[index];
    claimsByName_.insert(entry.outputKey, index);
    // Read when the job starts, so it is empty if no file is there yet; jobFinished() claims again
    // to pick up the new file's identity.
    entry.outputIdentity = IdentityOf(entry.output);
    if (entry.outputIdentity)
        claimsByIdentity_.insert(*entry.outputIdentity, index);
}

void BatchRun::release(int index)
{
    Entry& entry = entries_[index];
    claimsByName_.remove(entry.outputKey, index);
    if (entry.outputIdentity)
        claimsByIdentity_.remove(*entry.outputIdentity, index);
    // Cleared so a later release does not remove the identity claim a second time.
    entry.outputIdentity.reset();
}

void BatchRun::fillSlots()
{
    // Entries that must wait stay Waiting and are tried again when a job finishes and fillSlots()
    // runs again.
    for (int index = 0; index < entries_.size() && running_ < jobLimit_ && !stopping_; ++index) {
        Entry& entry = entries_[index];
        if (entry.state != Entry::Waiting)
            continue;
        bool mustWait = false;
        if (const QString reason = clash(index, mustWait); !reason.isEmpty()) {
            // A clash is a failure with no job: it is reported and finished at once, and the next
            // entry is tried.
            entry.state = Entry::NotConverted;
            outcome_.failures.append({entry.input, reason, index + 1});
            emit fileFinished(index + 1, entry.input, entry.output, FileResult{false, false, reason, QString()});
            continue;
        }
        if (mustWait)
            continue;
        entry.state = Entry::Running;
        claim(index);
        entry.job = new ConversionJob(sox_, entry.input, entry.output, settings_.conversion, this);
        connect(entry.job, &ConversionJob::progressed, this, &BatchRun::progressChanged);
        // The index stays valid because entries_ never grows or shrinks after the constructor.
        connect(entry.job, &ConversionJob::finished, this, [this, index] { jobFinished(index); });
        ++running_;
        lastStarted_ = entry.input;
        entry.job->start();
        emit fileStarted(index + 1, entry.input);
    }
}

void BatchRun::jobFinished(int index)
{
    Entry& entry = entries_[index];
    ConversionJob* job = entry.job;
    const FileResult result = job->result();
    entry.job = nullptr;
    job->deleteLater();
    --running_;
    sinceFinished_.restart();
    // The claim is renewed for the new file, or (a failed file claims no name) given up.
    release(index);
    if (result.success) {
        entry.state = Entry::Converted;
        claim(index);
        ++outcome_.converted;
        if (!result.tagsLost.isEmpty())
            outcome_.tagsLost.append({entry.input, result.tagsLost, index + 1});
    } else {
        entry.state = Entry::NotConverted;
        // Files ended by a stop are not failures.
        if (!result.stopped)
            outcome_.failures.append({entry.input, result.reason, index + 1});
    }
    emit fileFinished(index + 1, entry.input, entry.output, result);
    emit progressChanged();
    if (!stopping_)
        fillSlots();
    endIfDone();
}

void BatchRun::endIfDone()
{
    // done_ makes finished() come only once, though both stop() and jobFinished() may call this.
    if (done_ || running_ > 0)
        return;
    // While stopping, waiting files are left as they are and the run ends.
    if (!stopping_) {
        for (const Entry& entry : std::as_const(entries_)) {
            if (entry.state == Entry::Waiting)
                return;
        }
    }
    done_ = true;
    // Failures are told in list order, whichever file finished first.
    for (QList<BatchFailure>* list : {&outcome_.failures, &outcome_.tagsLost})
        std::sort(list->begin(), list->end(), [](const BatchFailure& a, const BatchFailure& b) { return a.position < b.position; });
    emit finished();
}

namespace {

// A heading, then "PATH: REASON" for each file (the first ten, then how many more).
QString FileList(const QString& heading, const QList<BatchFailure>& files)
{
    QString text = QStringLiteral("\n\n") + heading;
    // With 13 failures, ten lines are shown, then "and 3 more.".
    for (qsizetype i = 0; i < files.size() && i < ReasonsShown; ++i)
        text += QStringLiteral("\n%1: %2").arg(files[i].input, files[i].reason);
    if (files.size() > ReasonsShown)
        text += QStringLiteral("\nand %1 more.").arg(files.size() - ReasonsShown);
    return text;
}

} // namespace

QString BatchSummary(const BatchOutcome& outcome)
{
    QString text = outcome.stopped
                       ? QStringLiteral("Stopped.\n\n%1 of %2 files were converted.").arg(outcome.converted).arg(outcome.total)
                       : QStringLiteral("Done.");
    if (!outcome.failures.isEmpty()) {
        text += FileList(QStringLiteral("%1 of %2 files could not be converted:").arg(outcome.failures.size()).arg(outcome.total),
                         outcome.failures);
    }
    if (!outcome.tagsLost.isEmpty())
        text += FileList(QStringLiteral("%1 files lost tags:").arg(outcome.tagsLost.size()), outcome.tagsLost);
    return text;
}
