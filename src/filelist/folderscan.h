#pragma once
#include <QString>
#include <QStringList>

class QWidget;

// The folder browser; empty text when the user cancels.
QString BrowseForFolder(QWidget* owner, const QString& title, const QString& startFolder);

// The bare names of the files of `folder` (with or without a closing "/") that
// match `pattern` ("*.mp3", "*.*"), hidden files included, in listing order:
// case-insensitive name order, ties by exact text. Letter case does not matter
// in the pattern, and "*.*" matches every name, also one without a dot.
QStringList GetFilesInFolder(const QString& folder, const QString& pattern);

// An existing regular file, after following links; false for folders and broken links.
bool IsExistingFile(const QString& path);

// Sorts names as the listing order above.
void SortInListingOrder(QStringList& names);
