#include "engine/tagcopy.h"

#include "engine/audiobitrate.h"
#include "engine/framesasread.h"
#include "engine/id3v2source.h"
#include "engine/keyspelling.h"

#include <QFile>
#include <QStringList>
#include <taglib/apefooter.h>
#include <taglib/apetag.h>
#include <taglib/chapterframe.h>
#include <taglib/commentsframe.h>
#include <taglib/eventtimingcodesframe.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2synchdata.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/synchronizedlyricsframe.h>
#include <taglib/textidentificationframe.h>
#include <taglib/tfilestream.h>
#include <taglib/unknownframe.h>
#include <algorithm>
#include <cmath>
#include <vector>

using namespace TagLib;

namespace {

QString FromTagString(const String& text) { return QString::fromUtf8(text.toCString(true)); }
String ToTagString(const QString& text) { return String(text.toUtf8().constData(), String::UTF8); }

// A time of the input, in ms or MPEG frames, on the result's time line.
unsigned int Retimed(unsigned int time, double tempoFactor)
{
    return static_cast<unsigned int>(std::min(std::round(time / tempoFactor), 4294967295.0));
}

// SYLT and ETCO entries: each has a time.
template <typename Entries>
Entries Retimed(Entries entries, double tempoFactor)
{
    for (auto& entry : entries)
        entry.time = Retimed(entry.time, tempoFactor);
    return entries;
}

// SYTC, which TagLib does not parse: a time stamp format byte, then tempo codes
// of one byte (two when the first is 0xFF), each followed by a 4-byte time.
ByteVector RetimedTempoCodes(const ByteVector& fields, double tempoFactor)
{
    ByteVector retimed = fields;
    unsigned int position = 1;
    while (position < fields.size()) {
        position += static_cast<unsigned char>(fields[position]) == 0xFF ? 2 : 1;
        if (position + 4 > fields.size())
            break;
        const ByteVector time = ByteVector::fromUInt(Retimed(fields.toUInt(position, true), tempoFactor));
        std::copy(time.begin(), time.end(), retimed.begin() + position);
        position += 4;
    }
    return retimed;
}

// ReplayGain and MP3Gain data, as user texts or APE items.
bool LoudnessName(const QString& name)
{
    return name.startsWith(QLatin1String("REPLAYGAIN_"), Qt::CaseInsensitive)
        || name.startsWith(QLatin1String("MP3GAIN_"), Qt::CaseInsensitive);
}

// A tempo or key value after the change; nullopt when it must go.
std::optional<QString> CorrectedValue(const QString& value, bool tempo, const TagChange& change)
{
    if (tempo)
        return ScaledBpm(value, change.tempoFactor);
    const QString key = ShiftedKey(value, change.pitchCents);
    if (key.isEmpty())
        return std::nullopt;
    return key;
}

// Frames that no longer hold for new audio (loudness, encoder) or that are tied
// to the input's bytes.
bool NoLongerHolds(const ID3v2::Frame& frame)
{
    static const char* const ids[] = {"RVA2", "RVAD", "EQU2", "EQUA", "TSSE", "TENC",
                                      "MLLT", "SEEK", "ASPI", "POSS", "AENC", "TSIZ"};
    const ByteVector id = frame.frameID();
    if (std::any_of(std::begin(ids), std::end(ids), [&id](const char* removed) { return id == removed; }))
        return true;
    if (const auto* text = dynamic_cast<const ID3v2::UserTextIdentificationFrame*>(&frame))
        return LoudnessName(FromTagString(text->description()));
    if (const auto* comment = dynamic_cast<const ID3v2::CommentsFrame*>(&frame)) {
        const QString description = FromTagString(comment->description());
        return description.compare(QLatin1String("iTunNORM"), Qt::CaseInsensitive) == 0
            || description.compare(QLatin1String("iTunSMPB"), Qt::CaseInsensitive) == 0;
    }
    return false;
}

// Brings a frame up to date for the result. False when it must go instead:
// frames FramesAsRead marks to drop, and TLEN, as the result gets its own.
bool Corrected(ID3v2::Frame& frame, const TagChange& change)
{
    const ByteVector id = frame.frameID();
    if (id.isEmpty() || id == "TLEN" || NoLongerHolds(frame))
        return false;
    const double factor = change.tempoFactor;
    if (id == "TBPM" || id == "TKEY") {
        const QString text = FromTagString(frame.toString());
        const std::optional<QString> value = CorrectedValue(text, id == "TBPM", change);
        if (!value)
            return false;
        if (*value != text) // else the frame stays byte for byte
            frame.setText(ToTagString(*value));
    } else if (auto* lyrics = dynamic_cast<ID3v2::SynchronizedLyricsFrame*>(&frame)) {
        lyrics->setSynchedText(Retimed(lyrics->synchedText(), factor));
    } else if (auto* events = dynamic_cast<ID3v2::EventTimingCodesFrame*>(&frame)) {
        events->setSynchedEvents(Retimed(events->synchedEvents(), factor));
    } else if (auto* chapter = dynamic_cast<ID3v2::ChapterFrame*>(&frame)) {
        chapter->setStartTime(Retimed(chapter->startTime(), factor));
        chapter->setEndTime(Retimed(chapter->endTime(), factor));
        chapter->setStartOffset(0xFFFFFFFF);
        chapter->setEndOffset(0xFFFFFFFF);
    } else if (auto* unparsed = dynamic_cast<ID3v2::UnknownFrame*>(&frame); unparsed && id == "SYTC") {
        // An unparsed frame takes new content only as a whole frame, read as
        // ID3v2.4 (4-byte synchsafe size, no flags); saving renders it in the tag's version.
        const ByteVector fields = RetimedTempoCodes(unparsed->data(), factor);
        frame.setData(id + ID3v2::SynchData::fromUInt(fields.size()) + ByteVector(2, '\0') + fields);
    }
    return true;
}

// The frames apart from the tag, which may then give them up. (A copy of
// TagLib's list would share the list's ownership and delete them.)
std::vector<ID3v2::Frame*> FramesOf(const ID3v2::Tag& tag)
{
    return {tag.frameList().begin(), tag.frameList().end()};
}

// Gives `to` the frames of `from`, corrected for the change, and the result's length.
void MoveFrames(ID3v2::Tag& from, ID3v2::Tag& to, const TagChange& change, qint64 resultMs)
{
    for (ID3v2::Frame* frame : FramesOf(from)) {
        // The input's tag gives up the frame; the input file itself is never written.
        from.removeFrame(frame, false);
        if (Corrected(*frame, change))
            to.addFrame(frame);
        else
            delete frame;
    }
    auto* length = new ID3v2::TextIdentificationFrame("TLEN", String::Latin1);
    length->setText(ToTagString(QString::number(resultMs)));
    to.addFrame(length);
}

void CopyId3v1(const ID3v1::Tag& from, ID3v1::Tag& to)
{
    to.setTitle(from.title());
    to.setArtist(from.artist());
    to.setAlbum(from.album());
    to.setYear(from.year());
    to.setComment(from.comment());
    to.setTrack(from.track());
    to.setGenreNumber(from.genreNumber());
}

// Brings an APE item up to date for the result. False when it must go.
// TagLib keeps an item's name as written; taggers differ in letter case.
bool Corrected(APE::Item& item, const TagChange& change)
{
    const QString name = FromTagString(item.key());
    if (LoudnessName(name))
        return false;
    const bool tempo = name.compare(QLatin1String("BPM"), Qt::CaseInsensitive) == 0;
    const bool key = name.compare(QLatin1String("KEY"), Qt::CaseInsensitive) == 0
                  || name.compare(QLatin1String("INITIALKEY"), Qt::CaseInsensitive) == 0;
    if ((!tempo && !key) || item.type() != APE::Item::Text)
        return true;
    StringList values;
    for (const String& value : item.values()) {
        const std::optional<QString> corrected = CorrectedValue(FromTagString(value), tempo, change);
        if (!corrected)
            return false;
        values.append(ToTagString(*corrected));
    }
    item.setValues(values);
    return true;
}

// Copies the APE tag item by item: binary items (covers) byte for byte. False
// when the tag held items that TagLib could not read.
bool CopyApe(const APE::Tag& from, APE::Tag& to, const TagChange& change)
{
    for (const auto& named : from.itemListMap()) {
        APE::Item item = named.second;
        if (Corrected(item, change))
            to.setItem(item.key(), item);
    }
    return from.itemListMap().size() >= from.footer()->itemCount();
}

} // namespace

std::optional<QString> ScaledBpm(const QString& bpm, double tempoFactor)
{
    if (tempoFactor == 1.0)
        return bpm;
    bool number = false;
    const double value = bpm.toDouble(&number);
    if (!number || !std::isfinite(value) || value < 0)
        return std::nullopt;
    return QString::number(std::llround(value * tempoFactor));
}

TagCopyOutcome CopyTags(const QString& input, const QString& result, const TagChange& change)
{
    FileStream inputStream(QFile::encodeName(input).constData(), true);
    MPEG::File source(&inputStream, FramesAsRead::instance(), false);
    const std::optional<qint64> resultMs = AudioLengthMs(result);
    MPEG::File target(QFile::encodeName(result).constData(), false);
    const QString notKept = QStringLiteral("tags not kept: ");
    if (!target.isValid() || target.readOnly())
        return {false, notKept + QStringLiteral("the result cannot be written")};

    QString failure;
    if (!resultMs)
        failure = QStringLiteral("the result holds no MPEG audio");
    else if (!inputStream.isOpen() || !source.isValid())
        failure = QStringLiteral("the input cannot be read");

    ID3v2::Tag& resultTag = *target.ID3v2Tag(true);
    for (ID3v2::Frame* frame : FramesOf(resultTag))
        resultTag.removeFrame(frame);

    int tags = MPEG::File::NoTags;
    ID3v2::Version version = ID3v2::v4;
    QStringList damaged;
    bool keptAny = false;
    if (failure.isEmpty()) {
        const Id3v2Source id3v2(source, FramesAsRead::instance());
        if (id3v2.damaged())
            damaged.append(QStringLiteral("its ID3v2 tag is damaged"));
        if (id3v2.tag() && !id3v2.tag()->frameList().isEmpty()) {
            keptAny = true;
            tags |= MPEG::File::ID3v2;
            if (id3v2.tag()->header()->majorVersion() < 4)
                version = ID3v2::v3;
            MoveFrames(*id3v2.tag(), resultTag, change, *resultMs);
        }
        if (source.hasID3v1Tag()) {
            keptAny = true;
            tags |= MPEG::File::ID3v1;
            CopyId3v1(*source.ID3v1Tag(), *target.ID3v1Tag(true));
        }
        if (source.hasAPETag()) {
            keptAny = keptAny || !source.APETag()->itemListMap().isEmpty();
            tags |= MPEG::File::APE;
            if (!CopyApe(*source.APETag(), *target.APETag(true), change))
                damaged.append(QStringLiteral("its APE tag is damaged"));
        }
    }
    if (!target.save(tags, File::StripOthers, version, File::DoNotDuplicate))
        return {false, notKept + QStringLiteral("the result cannot be written")};
    if (!failure.isEmpty())
        return {false, notKept + failure};
    if (damaged.isEmpty())
        return {};
    // Whatever could be read was kept.
    return {false, (keptAny ? QStringLiteral("some tags not kept: ") : notKept) + damaged.join(QStringLiteral("; "))};
}
