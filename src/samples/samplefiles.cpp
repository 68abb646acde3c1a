/*
 * Keeps a scrambled record of the samples folder's file paths in the "Snapshot" setting and loads
 * the listed files back into the input list. RecordSampleFiles lists the folder, joins the full
 * paths with the separator and stores them scrambled. SampleRecordIsStale and AddSampleFiles both
 * read that text back through recordedPaths, which unscrambles and splits it. Both byte transforms
 * share one loop that differs only in its arithmetic step.
 */
#include "samples/samplefiles.h"

#include "engine/folderscan.h"
#include "engine/paths.h"
#include "platform/desktop.h"
#include "platform/dialogs.h"
#include "platform/errorreport.h"
#include "platform/eventpump.h"
#include "platform/settings.h"
#include "session/inputlistmodel.h"

#include <QUrl>

#include <algorithm>

namespace {

const QString SnapshotKey = QStringLiteral("Snapshot");
const QChar PathSeparator = u'|';

// One pass of the scrambling arithmetic; `step` adds or subtracts the key byte.
template <typename Step>
QByteArray transform(const QByteArray& bytes, const QByteArray& key, Step step)
{
    // Non-empty input with an empty key throws, since the key position below would be taken modulo
    // zero; empty input gives empty output with any key.
    if (!bytes.isEmpty() && key.isEmpty())
        throw platform::Failure(QStringLiteral("Invalid procedure call or argument"));
    QByteArray result;
    result.reserve(bytes.size());
    qsizetype position = 0;
    for (const char byte : bytes) {
        // Window events run once per byte, so other handlers may run in the middle of a transform.
        platform::DoEvents();
        const int k = static_cast<unsigned char>(key.at(position));
        // The key repeats: with a 3-byte key, bytes 0, 3 and 6 all use key byte 0.
        position = (position + 1) % key.size();
        result.append(static_cast<char>(step(static_cast<unsigned char>(byte), k)));
    }
    return result;
}

QStringList recordedPaths(const QString& stored)
{
    // Empty pieces are dropped, so an empty record yields no paths at all.
    return UnscrambleText(stored, SampleRecordKey).split(PathSeparator, Qt::SkipEmptyParts);
}

} // namespace

QByteArray ScrambleBytes(const QByteArray& bytes, const QByteArray& key)
{
    return transform(bytes, key, [](int c, int k) {
        const int v = c + k;
        // Wraps by 255, not 256: byte 200 with key byte 100 gives 300, stored as 45.
        return v > 255 ? v - 255 : v;
    });
}

QByteArray UnscrambleBytes(const QByteArray& bytes, const QByteArray& key)
{
    return transform(bytes, key, [](int c, int k) {
        const int v = c - k;
        // Undoes the scramble step: 45 - 100 = -55 is below 1, so 255 is added and 200 comes back.
        return v < 1 ? v + 255 : v;
    });
}

QString ScrambleText(const QString& text, const QString& key)
{
    // The scrambled bytes become Latin-1 characters one to one, so UnscrambleText's toLatin1
    // recovers exactly those bytes before UTF-8 decoding.
    return QString::fromLatin1(ScrambleBytes(text.toUtf8(), key.toUtf8()));
}

QString UnscrambleText(const QString& text, const QString& key)
{
    return QString::fromUtf8(UnscrambleBytes(text.toLatin1(), key.toUtf8()));
}

QString SamplesFolder()
{
    return platform::programFolder() + QStringLiteral("/Samples");
}

void RecordSampleFiles()
{
    const QString folder = SamplesFolder();
    QStringList paths;
    // Each path is the folder, the native separator and the name, the same prefix that
    // SampleRecordIsStale compares against.
    for (const QString& name : GetFilesInFolder(folder, QStringLiteral("*.*")))
        paths.append(folder + NativeSeparator + name);
    WriteSetting(SnapshotKey, ScrambleText(paths.join(PathSeparator), SampleRecordKey));
}

bool SampleRecordIsStale(const QString& stored)
{
    const QString folder = SamplesFolder() + NativeSeparator;
    const QStringList paths = recordedPaths(stored);
    // An empty record has no paths, so none_of is true and it counts as stale.
    return std::none_of(paths.begin(), paths.end(),
                        [&](const QString& path) { return GetFolderPath(path) == folder; });
}

void AddSampleFiles(InputListModel& list, QWidget* owner)
{
    // A missing record reads as the text of the truth value false, which names no file.
    for (const QString& path : recordedPaths(ReadSetting(SnapshotKey, TruthText(false)))) {
        // Files deleted since recording are skipped, and a path already listed with exactly this
        // text is not added twice.
        if (FileExists(path) && !list.contains(path))
            list.append({path});
    }
    // The question is asked even when no file was added.
    const platform::MessageAnswer answer = platform::dialogs().message(
        owner,
        QStringLiteral("Would you like this software to open the folder where these sample files are stored "
                       "(so that you can view them before working with them)?"),
        QString(), platform::MessageIcon::None, platform::MessageButtons::YesNo);
    if (answer == platform::MessageAnswer::Yes)
        platform::desktop().openUrl(QUrl::fromLocalFile(SamplesFolder()));
}
