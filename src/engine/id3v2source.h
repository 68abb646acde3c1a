#pragma once
#include <taglib/tbytevectorstream.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <memory>

// The ID3v2 tag of an input MP3 as other readers take it, to copy its frames.
// A well-known writer bug stores ID3v2.4 frame sizes as plain numbers instead
// of synchsafe ones. TagLib guesses such sizes frame by frame and cuts the last
// frame short when its plain size has no byte of 0x80 or more, so a tag whose
// frames lead cleanly to the padding only with plain sizes is read from a copy
// in memory with the sizes made synchsafe.
class Id3v2Source {
public:
    // Reads the tag of `file`, which was opened with `factory` and must outlive this.
    Id3v2Source(TagLib::MPEG::File& file, TagLib::ID3v2::FrameFactory* factory);
    ~Id3v2Source();
    Id3v2Source(const Id3v2Source&) = delete;
    Id3v2Source& operator=(const Id3v2Source&) = delete;

    // Null when the file has no ID3v2 tag. The frames read before any damage;
    // a caller may take them.
    TagLib::ID3v2::Tag* tag() const { return tag_; }
    // Reading stopped at a frame that could not be read, where no padding or
    // tag end was: frames after it are lost. (Bytes left in the padding are no
    // frames: a writer that shrank the tag may leave them.)
    bool damaged() const { return damaged_; }

private:
    std::unique_ptr<TagLib::ByteVectorStream> mendedBytes_;
    std::unique_ptr<TagLib::MPEG::File> mended_;
    TagLib::ID3v2::Tag* tag_ = nullptr;
    bool damaged_ = false;
};
