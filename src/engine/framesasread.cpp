#include "engine/framesasread.h"

FramesAsRead* FramesAsRead::instance()
{
    static FramesAsRead factory;
    return &factory;
}

bool FramesAsRead::updateFrame(framesasread_detail::Factory::FrameHeader header) const
{
    if (header->fileAlterPreservation() || header->groupingIdentity())
        return false;
    if (header->version() >= 3)
        return true;
    // TagLib's renaming of 2.2 frames drops the date and time, which 2.3 still has.
    if (header->frameID() == "TDA")
        header->setFrameID("TDAT");
    else if (header->frameID() == "TIM")
        header->setFrameID("TIME");
    else
        return FrameFactory::updateFrame(header);
    return true;
}
