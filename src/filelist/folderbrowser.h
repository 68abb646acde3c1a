#pragma once
#include <QString>

class QWidget;

// The folder browser; empty text when the user cancels.
QString BrowseForFolder(QWidget* owner, const QString& title, const QString& startFolder);
