#include "engine/id3v2source.h"

#include <taglib/id3v2extendedheader.h>
#include <taglib/id3v2footer.h>
#include <taglib/id3v2frame.h>
#include <taglib/id3v2header.h>
#include <taglib/id3v2synchdata.h>
#include <algorithm>
#include <optional>
#include <vector>

using namespace TagLib;

namespace {

// The tag's bytes as TagLib parses them: its header, then a body whose frames
// run from `begin` (after any extended header) to `end` (before any footer).
struct RawTag {
    ByteVector header;
    ByteVector body;
    unsigned int version = 0;
    unsigned int begin = 0;
    unsigned int end = 0;
};

std::optional<RawTag> ReadRaw(MPEG::File& file)
{
    const long location = file.find(ID3v2::Header::fileIdentifier());
    if (location < 0)
        return std::nullopt;
    file.seek(location);
    RawTag raw;
    raw.header = file.readBlock(ID3v2::Header::size());
    const ID3v2::Header header(raw.header);
    raw.version = header.majorVersion();
    if (raw.version < 2 || raw.version > 4 || header.tagSize() == 0)
        return std::nullopt;
    raw.body = file.readBlock(header.tagSize());
    if (raw.body.size() != header.tagSize())
        return std::nullopt;
    if (header.unsynchronisation() && raw.version <= 3)
        raw.body = ID3v2::SynchData::decode(raw.body);
    if (header.extendedHeader()) {
        ID3v2::ExtendedHeader extended;
        extended.setData(raw.body);
        if (extended.size() <= raw.body.size())
            raw.begin = extended.size();
    }
    raw.end = raw.body.size();
    if (header.footerPresent() && ID3v2::Footer::size() <= raw.end - raw.begin)
        raw.end -= ID3v2::Footer::size();
    return raw;
}

enum class SizeNumbers { Synchsafe, Plain };

bool ValidFrameId(const ByteVector& id)
{
    return std::all_of(id.begin(), id.end(), [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); });
}

// Where each frame of an ID3v2.4 tag starts when its sizes are read as
// `numbers`; nothing when that walk is not clean: each frame ID valid, each
// size fitting, and the walk ending at a zero byte (the padding) or exactly at
// the tag's end.
std::optional<std::vector<unsigned int>> FrameStarts(const RawTag& raw, SizeNumbers numbers)
{
    constexpr unsigned int headerSize = 10;
    std::vector<unsigned int> starts;
    unsigned int at = raw.begin;
    while (at < raw.end && raw.body[at] != 0) {
        if (raw.end - at < headerSize || !ValidFrameId(raw.body.mid(at, 4)))
            return std::nullopt;
        const ByteVector size = raw.body.mid(at + 4, 4);
        if (numbers == SizeNumbers::Synchsafe && std::any_of(size.begin(), size.end(), [](char c) { return c & 0x80; }))
            return std::nullopt;
        const unsigned int length = numbers == SizeNumbers::Synchsafe ? ID3v2::SynchData::toUInt(size) : size.toUInt(true);
        if (length == 0 || length > raw.end - at - headerSize)
            return std::nullopt;
        starts.push_back(at);
        at += headerSize + length;
    }
    return starts;
}

// TagLib stops at the first frame it cannot read, keeps the frames before it
// and says nothing. It reached the padding or the tag's end when a zero byte
// follows the frames it kept, or too few bytes to hold a frame.
bool ReadToEnd(const ID3v2::Tag& tag, const RawTag& raw)
{
    const unsigned int headerSize = ID3v2::Frame::headerSize(raw.version);
    unsigned long read = raw.begin;
    for (const ID3v2::Frame* frame : tag.frameList())
        read += frame->size() + headerSize;
    return read <= raw.end && (raw.end - read <= headerSize || raw.body[read] == 0);
}

} // namespace

Id3v2Source::Id3v2Source(MPEG::File& file, ID3v2::FrameFactory* factory)
{
    if (!file.hasID3v2Tag())
        return;
    tag_ = file.ID3v2Tag();
    std::optional<RawTag> raw = ReadRaw(file);
    if (!raw) {
        damaged_ = true;
        return;
    }
    if (raw->version == 4 && !FrameStarts(*raw, SizeNumbers::Synchsafe)) {
        if (const auto starts = FrameStarts(*raw, SizeNumbers::Plain)) {
            for (const unsigned int at : *starts) {
                const ByteVector size = ID3v2::SynchData::fromUInt(raw->body.toUInt(at + 4, true));
                std::copy(size.begin(), size.end(), raw->body.begin() + at + 4);
            }
            mendedBytes_ = std::make_unique<ByteVectorStream>(raw->header + raw->body);
            mended_ = std::make_unique<MPEG::File>(mendedBytes_.get(), factory, false);
            tag_ = mended_->ID3v2Tag();
        }
    }
    damaged_ = !ReadToEnd(*tag_, *raw);
}

Id3v2Source::~Id3v2Source() = default;
