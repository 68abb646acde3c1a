#pragma once
#include <QString>

// A new, empty file that did not exist before, in `folder`, named
// ".keltrune-XXXXXXXX.mp3": hidden until the result is whole, and ending in
// ".mp3" because SoX picks the format from the name. Empty when none could be
// made; `error` then says why.
QString CreatePartialFile(const QString& folder, QString& error);
