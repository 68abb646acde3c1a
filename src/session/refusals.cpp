/*
 * Turns the preconditions of a batch run or a preview into the first message that refuses it,
 * checked in a fixed order.
 */
#include "session/refusals.h"

namespace {

// Both sliders at their neutral value: nothing to hear or to write.
const QString NoChanges = QStringLiteral("No changes applied.");

} // namespace

std::optional<QString> BatchRefusal(int fileCount, bool folderExists, bool resultsBesideInputs, int speed, int pitch)
{
    // The order matters: an empty list is reported before a missing folder, and unchanged settings
    // are reported last.
    if (fileCount == 0)
        return QStringLiteral("No files added.");
    if (!folderExists && !resultsBesideInputs)
        return QStringLiteral("Folder does not exist. Please select another folder.");
    if (speed == 0 && pitch == 0)
        return NoChanges;
    return std::nullopt;
}

std::optional<QString> PreviewRefusal(int fileCount, const QString& selected, int speed, int pitch)
{
    // No listed file and no selection give the same message.
    if (fileCount == 0 || selected.isEmpty())
        return QStringLiteral("No files selected.");
    if (speed == 0 && pitch == 0)
        return NoChanges;
    return std::nullopt;
}
