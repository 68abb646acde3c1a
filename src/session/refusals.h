#pragma once
#include <QString>
#include <optional>

// Why a run or a preview may not start, as the message the user is shown;
// nothing when it may. Each text is written here and nowhere else.

std::optional<QString> BatchRefusal(int fileCount, bool folderExists, bool resultsBesideInputs, int speed, int pitch);

// `selected` is the path of the list's selected entry, empty when there is none.
std::optional<QString> PreviewRefusal(int fileCount, const QString& selected, int speed, int pitch);
