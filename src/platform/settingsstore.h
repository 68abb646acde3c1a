#pragma once
#include <QString>

// The per-user store of remembered values: application "Quelvar", section
// "Keltrune", every value text. On Linux it is the file Quelvar.conf in the
// user's configuration folder ($XDG_CONFIG_HOME, else ~/.config).
namespace platform {

QString readStoredText(const QString& key, const QString& defaultText);
void writeStoredText(const QString& key, const QString& value);  // throws Failure when it cannot be stored

// Points the store at another folder (tests); empty: the user's configuration folder.
void setSettingsFolder(const QString& folder);

} // namespace platform
