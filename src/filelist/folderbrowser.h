#pragma once
#include <QString>

class QWidget;

// The title of both folder browsers (adding a folder, choosing the output folder).
inline const QString PleaseSelectFolder = QStringLiteral("Please select folder:");

// The folder browser; empty text when the user cancels.
QString BrowseForFolder(QWidget* owner, const QString& title, const QString& startFolder);
