/*
 * Converts a list of files one by one, refusing any file whose result would overwrite an input
 * still to come or another input's result. ClashGuard is built from the whole list before the
 * loop, then asked before each conversion and told after it. It matches files both by cleaned
 * absolute path and by device and inode, so a link or a differently cased name reaching the same
 * file is caught. BatchSummary turns the outcome into the text shown at the end.
 */
#include "shell/batchrun.h"

#include "engine/soxcommand.h"
#include "platform/eventpump.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <sys/stat.h>

namespace {

// A file as the disk knows it, whatever path reached it (links, letter case on
// a disk that ignores case).
struct FileIdentity {
    dev_t device;
    ino_t inode;
    bool operator==(const FileIdentity&) const = default;
};

std::optional<FileIdentity> IdentityOf(const QString& path)
{
    // stat follows links, so a link and its target share an identity; a path that does not exist
    // yet has none.
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return std::nullopt;
    return FileIdentity{status.st_dev, status.st_ino};
}

QString NameKey(const QString& path)
{
    // A purely textual key: absolute and cleaned, so "a/./b" and "a/b" match, but links are not
    // resolved here.
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// Remembers which inputs are still to come and which results this run has
// claimed, so that no result replaces a file the run still needs or made.
class ClashGuard {
public:
    explicit ClashGuard(const QStringList& inputs)
    {
        for (int position = 0; position < inputs.size(); ++position) {
            // insert overwrites, so a path listed twice keeps its last position, which is what the
            // waiting check needs.
            lastByName_.insert(NameKey(inputs[position]), position);
            if (const auto identity = IdentityOf(inputs[position]))
                lastByIdentity_.append({*identity, position});
        }
    }

    // Why `input` at `position` may not write `output`; empty when it may.
    QString clash(int position, const QString& input, const QString& output) const
    {
        const QString outputKey = NameKey(output);
        const std::optional<FileIdentity> outputIdentity = IdentityOf(output);
        const QString inputKey = NameKey(input);
        // Blocked only when the same file comes at a later position; a file listed only here,
        // being its own result, is not waiting.
        bool waiting = lastByName_.value(outputKey, -1) > position;
        for (const auto& [identity, last] : lastByIdentity_)
            waiting = waiting || (outputIdentity == identity && last > position);
        if (waiting)
            return QStringLiteral("name clash: its result %1 is a listed file still waiting to be converted").arg(output);
        // With no claim by name, the default is this input's own key, so an unclaimed result
        // passes.
        QString other = claimedBy_.value(outputKey, inputKey);
        // A match by identity from an earlier claim overrides the name lookup, catching a result
        // reached through another path.
        for (const auto& [identity, claimant] : made_) {
            if (outputIdentity == identity && claimant != inputKey)
                other = claimant;
        }
        // A claim made by this same input does not clash, so an input listed twice may write its
        // result again.
        if (other != inputKey)
            return QStringLiteral("name clash: its result %1 is also the result of %2").arg(output, other);
        return {};
    }

    void claim(const QString& input, const QString& output)
    {
        claimedBy_.insert(NameKey(output), NameKey(input));
        // The identity can only be recorded once the result exists on disk; a result that was
        // never made leaves just the name claim.
        if (const auto identity = IdentityOf(output))
            made_.append({*identity, NameKey(input)});
    }

private:
    QHash<QString, int> lastByName_;
    QList<std::pair<FileIdentity, int>> lastByIdentity_;
    QHash<QString, QString> claimedBy_;
    QList<std::pair<FileIdentity, QString>> made_;
};

// At most this many failure reasons are written into the summary.
constexpr int ReasonsShown = 10;

} // namespace

std::optional<QString> BatchRefusal(int fileCount, bool folderExists, bool resultsBesideInputs, int speed, int pitch)
{
    // An empty list is refused before the folder is looked at, and unchanged settings are checked
    // last.
    if (fileCount == 0)
        return QStringLiteral("No files added.");
    if (!folderExists && !resultsBesideInputs)
        return QStringLiteral("Folder does not exist. Please select another folder.");
    if (speed == 0 && pitch == 0)
        return QStringLiteral("No changes applied.");
    return std::nullopt;
}

BatchOutcome RunBatch(const QStringList& inputs, const OutputRule& rule, const FileConverter& convert,
                      const FileStarting& starting)
{
    BatchOutcome outcome;
    outcome.total = int(inputs.size());
    ClashGuard guard(inputs);
    for (int position = 0; position < inputs.size(); ++position) {
        // Window events run before each file; a closing window ends the loop with stopped set, and
        // the files not reached count in total but not in failures.
        platform::DoEvents();
        if (platform::closing()) {
            outcome.stopped = true;
            break;
        }
        const QString& input = inputs[position];
        // starting receives the 1-based number and the total, for example 3 of 10.
        starting(position + 1, outcome.total, input);
        const QString output = OutputPath(input, rule.toFolder, rule.folder);
        if (const QString clash = guard.clash(position, input, output); !clash.isEmpty()) {
            // A clashing file is neither converted nor claimed; the clash text becomes its failure
            // reason.
            outcome.failures.append({input, clash});
            continue;
        }
        const ConversionResult result = convert(input, output, outcome.total);
        // Claimed whether or not the conversion succeeded, so a later input with the same result
        // is refused either way.
        guard.claim(input, output);
        if (!result.success)
            outcome.failures.append({input, result.errorLine});
    }
    return outcome;
}

QString BatchSummary(const BatchOutcome& outcome)
{
    QString text = QStringLiteral("Done.");
    if (outcome.failures.isEmpty())
        return text;
    // For example, 12 failures out of 40 files give this line, then the first 10 reasons, then
    // "and 2 more."
    text += QStringLiteral("\n\n%1 of %2 files could not be converted:").arg(outcome.failures.size()).arg(outcome.total);
    for (qsizetype i = 0; i < outcome.failures.size() && i < ReasonsShown; ++i)
        text += QStringLiteral("\n%1: %2").arg(outcome.failures[i].input, outcome.failures[i].reason);
    if (outcome.failures.size() > ReasonsShown)
        text += QStringLiteral("\nand %1 more.").arg(outcome.failures.size() - ReasonsShown);
    return text;
}
