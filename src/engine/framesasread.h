#pragma once
#include <taglib/id3v2framefactory.h>

namespace framesasread_detail {
// TagLib 1.13 lets only its own classes name a frame's header type, which a
// factory's updateFrame() takes: the type is read off that function.
template <typename> struct FirstParameter;
template <typename Result, typename Class, typename Parameter>
struct FirstParameter<Result (Class::*)(Parameter) const> {
    using Type = Parameter;
};
struct Factory : TagLib::ID3v2::FrameFactory {
    using FrameHeader = FirstParameter<decltype(&Factory::updateFrame)>::Type;
};
} // namespace framesasread_detail

// Reads ID3v2 frames as the tag holds them, for a copy of the tag. TagLib's own
// factory turns ID3v2.3 frames into 2.4 ones while reading (TYER into TDRC;
// TDAT, TIME, TRDA, TSIZ, RVAD and EQUA are dropped), so a 2.3 tag written back
// as 2.3 would lose them. ID3v2.2 frames still take 4-letter names, as nothing
// writes 2.2: without them TagLib writes none of the frames.
// Frames flagged "discard when the file is altered" are read as frames to drop,
// and so are grouped frames (TagLib writes no frame flags, so their group byte
// would turn into content) and the 2.2 frames TagLib has no later name for. A
// frame to drop has an empty ID (and TagLib leaves it out when it writes): no
// correction takes it for a frame to keep, as one that renews a frame's content
// also clears TagLib's own mark.
class FramesAsRead : public TagLib::ID3v2::FrameFactory {
public:
    // TagLib takes factories as non-const pointers; this one holds no state.
    static FramesAsRead* instance();

protected:
    bool updateFrame(framesasread_detail::Factory::FrameHeader header) const override;
};
