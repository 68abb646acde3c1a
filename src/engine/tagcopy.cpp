#include "engine/tagcopy.h"

#include "engine/audiobitrate.h"
#include "engine/framesasread.h"

#include <QFile>
#include <QRegularExpression>
#include <taglib/chapterframe.h>
#include <taglib/commentsframe.h>
#include <taglib/eventtimingcodesframe.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2extendedheader.h>
#include <taglib/id3v2footer.h>
#include <taglib/id3v2header.h>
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

// Frames that no longer hold for new audio (loudness, encoder) or that are tied
// to the input's bytes.
bool NoLongerHolds(const ID3v2::Frame& frame)
{
    static const char* const ids[] = {"RVA2", "RVAD", "EQU2", "EQUA", "TSSE", "TENC",
                                      "MLLT", "SEEK", "ASPI", "POSS", "AENC", "TSIZ"};
    const ByteVector id = frame.frameID();
    if (std::any_of(std::begin(ids), std::end(ids), [&id](const char* removed) { return id == removed; }))
        return true;
    if (const auto* text = dynamic_cast<const ID3v2::UserTextIdentificationFrame*>(&frame)) {
        const QString description = FromTagString(text->description());
        return description.startsWith(QLatin1String("REPLAYGAIN_"), Qt::CaseInsensitive)
            || description.startsWith(QLatin1String("MP3GAIN_"), Qt::CaseInsensitive);
    }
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
    if (id == "TBPM") {
        const std::optional<QString> bpm = ScaledBpm(FromTagString(frame.toString()), factor);
        if (!bpm)
            return false;
        frame.setText(ToTagString(*bpm));
    } else if (id == "TKEY" && change.pitchCents != 0) {
        const QString key = ShiftedKey(FromTagString(frame.toString()), change.pitchCents);
        if (key.isEmpty())
            return false;
        frame.setText(ToTagString(key));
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

// TagLib stops at the first frame it cannot read, keeps the frames before it
// and says nothing. The tag was read whole when only padding (zero bytes)
// follows the frames it kept.
bool ReadWhole(MPEG::File& file, const ID3v2::Tag& tag)
{
    const long location = file.find(ID3v2::Header::fileIdentifier());
    if (location < 0)
        return false;
    file.seek(location);
    // TagLib's header of the tag also counts any copies of the tag that follow.
    const ID3v2::Header header(file.readBlock(ID3v2::Header::size()));
    const unsigned int version = header.majorVersion();
    if (version < 2 || version > 4 || header.tagSize() == 0)
        return false;
    ByteVector data = file.readBlock(header.tagSize());
    if (data.size() != header.tagSize())
        return false;
    if (header.unsynchronisation() && version <= 3)
        data = ID3v2::SynchData::decode(data);

    unsigned long read = 0;
    if (header.extendedHeader() && tag.extendedHeader() && tag.extendedHeader()->size() <= data.size())
        read += tag.extendedHeader()->size();
    for (const ID3v2::Frame* frame : tag.frameList())
        read += frame->size() + ID3v2::Frame::headerSize(version);
    unsigned long end = data.size();
    if (header.footerPresent() && end >= ID3v2::Footer::size())
        end -= ID3v2::Footer::size();
    return read <= end && std::all_of(data.begin() + read, data.begin() + end, [](char c) { return c == 0; });
}

// The frames apart from the tag, which may then give them up. (A copy of
// TagLib's list would share the list's ownership and delete them.)
std::vector<ID3v2::Frame*> FramesOf(const ID3v2::Tag& tag)
{
    return {tag.frameList().begin(), tag.frameList().end()};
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

} // namespace

QString ShiftedKey(const QString& key, int pitchCents)
{
    if (pitchCents == 0)
        return key;
    static const QRegularExpression notation(QStringLiteral("^([A-G])([b#]?)(m?)$"));
    const QRegularExpressionMatch match = notation.match(key);
    if (pitchCents % 100 != 0 || (!match.hasMatch() && key != QLatin1String("o")))
        return QString();
    if (!match.hasMatch())
        return key; // off-key stays off-key
    static const QString naturals = QStringLiteral("C D EF G A B"); // position = semitones above C
    static const char* const sharps[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    static const char* const flats[] = {"C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab", "A", "Bb", "B"};
    const QString accidental = match.captured(2);
    const bool flat = accidental == QLatin1String("b");
    const int semitone = naturals.indexOf(match.captured(1)) + (flat ? -1 : accidental.isEmpty() ? 0 : 1)
                       + pitchCents / 100;
    return QLatin1String((flat ? flats : sharps)[(semitone % 12 + 12) % 12]) + match.captured(3);
}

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
    if (!target.isValid() || target.readOnly())
        return {false, QStringLiteral("the result cannot be written")};

    TagCopyOutcome outcome;
    if (!resultMs)
        outcome = {false, QStringLiteral("the result holds no MPEG audio")};
    else if (!inputStream.isOpen() || !source.isValid())
        outcome = {false, QStringLiteral("the input cannot be read")};
    else if (source.hasID3v2Tag() && !ReadWhole(source, *source.ID3v2Tag()))
        outcome = {false, QStringLiteral("its ID3v2 tag is damaged")};

    ID3v2::Tag& resultTag = *target.ID3v2Tag(true);
    for (ID3v2::Frame* frame : FramesOf(resultTag))
        resultTag.removeFrame(frame);

    int tags = MPEG::File::NoTags;
    ID3v2::Version version = ID3v2::v4;
    if (outcome.kept && source.hasID3v2Tag()) {
        tags |= MPEG::File::ID3v2;
        ID3v2::Tag& inputTag = *source.ID3v2Tag();
        if (inputTag.header()->majorVersion() < 4)
            version = ID3v2::v3;
        for (ID3v2::Frame* frame : FramesOf(inputTag)) {
            // The input's tag gives up the frame; the input file itself is never written.
            inputTag.removeFrame(frame, false);
            if (Corrected(*frame, change))
                resultTag.addFrame(frame);
            else
                delete frame;
        }
        auto* length = new ID3v2::TextIdentificationFrame("TLEN", String::Latin1);
        length->setText(ToTagString(QString::number(*resultMs)));
        resultTag.addFrame(length);
    }
    if (outcome.kept && source.hasID3v1Tag()) {
        tags |= MPEG::File::ID3v1;
        CopyId3v1(*source.ID3v1Tag(), *target.ID3v1Tag(true));
    }
    if (!target.save(tags, File::StripOthers, version, File::DoNotDuplicate))
        return {false, QStringLiteral("the result cannot be written")};
    return outcome;
}
