#pragma once
#include <QDir>
#include <QString>

// The folder that the folder box's text names, as a file dialog reads a typed
// folder: spaces around it are ignored, and "~" alone or before a separator
// means the home folder ("~name" is taken as written). The box itself keeps the
// text as typed.
QString TypedFolder(const QString& text, const QString& home = QDir::homePath());
