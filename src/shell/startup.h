#pragma once
#include <QString>
#include <QUrl>
#include <optional>

// Start-up rules that do not need the window.

// The title of message boxes: the product name less its last blank and what
// follows, repeated while longer than 40 characters; a name without a blank is kept.
QString ApplicationTitle(const QString& productName);

// One start in a hundred opens the maker's home page: the draw is 1 to 100
// from a number in [0, 1), and 7 opens it, when the build names a page.
std::optional<QUrl> HomePageToOpen(double randomUnit, const QString& page);
