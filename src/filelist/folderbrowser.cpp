/*
 * Passes owner, title and start folder straight to the platform's folder dialog.
 */
#include "filelist/folderbrowser.h"

#include "platform/dialogs.h"

QString BrowseForFolder(QWidget* owner, const QString& title, const QString& startFolder)
{
    return platform::dialogs().browseForFolder(owner, title, startFolder);
}
