/*
 * Keeps frames that lack the discard-on-alteration and grouping flags, and leaves 2.3 and 2.4 ones
 * unchanged; 2.2 TDA and TIM take their 2.3 names, and other 2.2 frames go through TagLib's
 * renaming.
 */
#include "engine/framesasread.h"

FramesAsRead* FramesAsRead::instance()
{
    static FramesAsRead factory;
    return &factory;
}

bool FramesAsRead::updateFrame(framesasread_detail::Factory::FrameHeader header) const
{
    bool kept = !header->fileAlterPreservation() && !header->groupingIdentity();
    if (kept && header->version() < 3) {
        // TagLib's renaming of 2.2 frames drops the date and time, which 2.3 still has.
        if (header->frameID() == "TDA")
            header->setFrameID("TDAT");
        else if (header->frameID() == "TIM")
            header->setFrameID("TIME");
        else
            kept = FrameFactory::updateFrame(header);
    }
    // An empty ID, not only a false result, is what marks a frame to drop.
    if (!kept)
        header->setFrameID(TagLib::ByteVector());
    return kept;
}
