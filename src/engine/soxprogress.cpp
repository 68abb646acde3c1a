/*
 * Splits SoX's standard error into CR- or LF-ended segments and reads from each a failure message,
 * a last line of text, and the percentage and input time of "In:" updates. add() keeps an
 * unfinished segment in pending_ until its line end comes; finish() takes the rest.
 */
#include "engine/soxprogress.h"

#include <QFile>
#include <QList>

namespace {

constexpr QByteArrayView ProgressStart = "In:";

// "00:01:02.50" as seconds; nullopt when it is not such a time.
std::optional<double> SoxTimeSeconds(QByteArrayView text)
{
    const QList<QByteArray> parts = text.toByteArray().split(':');
    if (parts.size() != 3)
        return std::nullopt;
    double seconds = 0;
    for (const QByteArray& part : parts) {
        bool ok = false;
        const double value = part.toDouble(&ok);
        if (!ok || value < 0)
            return std::nullopt;
        // Example: "00:01:02.50" gives (0*60+1)*60+2.5 = 62.5 seconds.
        seconds = seconds * 60 + value;
    }
    return seconds;
}

} // namespace

SoxProgress::SoxProgress(const QString& program) : failurePrefix_(QFile::encodeName(program) + " FAIL ") {}

QString SoxProgress::message(const QByteArray& segment, qsizetype at) const
{
    // Skips the prefix but keeps its last five bytes, "FAIL ", so a prefix built from a full path
    // still yields "sox FAIL ...".
    return QStringLiteral("sox ") + QString::fromUtf8(segment.mid(at + failurePrefix_.size() - 5)).trimmed();
}

void SoxProgress::add(const QByteArray& bytes)
{
    pending_ += bytes;
    qsizetype start = 0;
    for (qsizetype i = 0; i < pending_.size(); ++i) {
        if (pending_[i] == '\r' || pending_[i] == '\n') {
            takeSegment(pending_.mid(start, i - start));
            start = i + 1;
        }
    }
    // Keeps only the bytes after the last line end, a segment still arriving.
    pending_.remove(0, start);
}

void SoxProgress::finish()
{
    takeSegment(pending_);
    pending_.clear();
}

void SoxProgress::takeSegment(const QByteArray& segment)
{
    // The information block ends where the first progress update begins; in it,
    // only SoX's own messages count, never a quoted tag.
    if (segment.startsWith(ProgressStart))
        pastInformation_ = true;
    const qsizetype fail = segment.indexOf(failurePrefix_);
    // A FAIL at a segment's start counts anywhere; one further in counts only after the
    // information block, where tags are quoted.
    if (fail == 0 || (fail > 0 && pastInformation_)) {
        lastFail_ = message(segment, fail);
        if (pastInformation_ && !failure_)
            failure_ = lastFail_;
    }
    const QString text = QString::fromUtf8(segment).trimmed();
    if (!text.isEmpty() && !segment.startsWith(ProgressStart) && (pastInformation_ || segment.startsWith(failurePrefix_.chopped(5))))
        lastText_ = text;
    if (!segment.startsWith(ProgressStart))
        return;
    // "In:12.5% 00:00:04.64 [00:00:35.40] Out:130k ..."
    const QList<QByteArray> fields = segment.simplified().split(' ');
    if (fields.size() < 2)
        return;
    bool ok = false;
    // "In:12.5%" loses "In:" and "%", giving 12.5, stored as 0.125.
    const double percent = fields[0].mid(ProgressStart.size()).chopped(1).toDouble(&ok);
    if (ok)
        fraction_ = qBound(0.0, percent / 100.0, 1.0);
    if (const std::optional<double> seconds = SoxTimeSeconds(fields[1]))
        secondsRead_ = *seconds;
}
