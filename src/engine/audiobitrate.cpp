#include "engine/audiobitrate.h"

#include <QFile>
#include <taglib/apefooter.h>
#include <taglib/apetag.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/mpegfile.h>
#include <taglib/mpegheader.h>
#include <taglib/tfilestream.h>
#include <taglib/xingheader.h>
#include <cmath>

namespace {

struct Audio {
    double bytes = 0;
    double seconds = 0;
};

// The file's audio: with `believeVbrHeader`, as its Xing or VBRI header gives
// it when it has one; else frame by frame.
std::optional<Audio> Measure(const QString& path, bool believeVbrHeader)
{
    TagLib::FileStream stream(QFile::encodeName(path).constData(), true);
    if (!stream.isOpen())
        return std::nullopt;
    TagLib::MPEG::File file(&stream, TagLib::ID3v2::FrameFactory::instance(), false);
    long offset = file.firstFrameOffset();
    if (offset < 0)
        return std::nullopt;

    const TagLib::MPEG::Header first(&file, offset, false);
    file.seek(offset);
    const TagLib::MPEG::XingHeader vbrHeader(file.readBlock(first.frameLength()));
    if (vbrHeader.isValid()) {
        if (believeVbrHeader)
            return Audio{double(vbrHeader.totalSize()),
                         double(vbrHeader.totalFrames()) * first.samplesPerFrame() / first.sampleRate()};
        // The header's own frame holds no audio.
        offset += first.frameLength();
    }

    // The audio ends where an APE or ID3v1 tag at the end begins (TagLib's
    // lastFrameOffset() misses the last frame: it wants another frame after it).
    long end = file.length();
    if (file.hasID3v1Tag())
        end -= 128;
    if (file.hasAPETag())
        end -= file.APETag()->footer()->completeTagSize();
    Audio audio;
    while (offset >= 0 && offset < end) {
        const TagLib::MPEG::Header header(&file, offset, false);
        const bool sameStream = header.isValid() && header.version() == first.version()
                             && header.layer() == first.layer() && header.sampleRate() == first.sampleRate();
        if (!sameStream) {
            // Damage or junk: go on from the next frame, as a decoder does.
            offset = file.nextFrameOffset(offset + 1);
            continue;
        }
        if (offset + header.frameLength() > end)
            break; // cut short
        audio.bytes += header.frameLength();
        audio.seconds += double(header.samplesPerFrame()) / header.sampleRate();
        offset += header.frameLength();
    }
    if (audio.seconds <= 0)
        return std::nullopt;
    return audio;
}

} // namespace

std::optional<int> AudioBitRate(const QString& path)
{
    const std::optional<Audio> audio = Measure(path, true);
    if (!audio)
        return std::nullopt;
    return static_cast<int>(std::lround(audio->bytes * 8 / audio->seconds / 1000));
}

std::optional<qint64> AudioLengthMs(const QString& path)
{
    const std::optional<Audio> audio = Measure(path, false);
    if (!audio)
        return std::nullopt;
    return std::llround(audio->seconds * 1000);
}
