#include "filelist/filechoice.h"

#include "engine/paths.h"

namespace {

// The folder as the open-file dialog gives it: without a closing separator, except for the root.
QString chosenFolder(const QString& path)
{
    QString folder = GetFolderPath(path);
    if (folder.size() > 1)
        folder.chop(1);
    return folder;
}

} // namespace

bool ChoiceFitsDialog(const QStringList& chosen)
{
    if (chosen.size() < 2)
        return true;
    // The dialog's result: the folder, then each name, each closed by a NUL, and a final NUL.
    qsizetype length = chosenFolder(chosen.constFirst()).size() + 1 + 1;
    for (const QString& path : chosen)
        length += GetFileName(path).size() + 1;
    return length <= 260;
}

QStringList ChosenFileEntries(const QStringList& chosen)
{
    if (chosen.size() == 1)
        return chosen;
    QStringList entries;
    for (const QString& path : chosen)
        entries.append(CleanPath(chosenFolder(path) + NativeSeparator + GetFileName(path)));
    return entries;
}
