/*
 * Keeps settings as text in an INI file. Each read or write opens a fresh QSettings, so every call
 * sees the file as it stands then. The folder is the user's generic configuration location unless
 * setSettingsFolder has named another, and every key goes under one section prefix.
 */
#include "platform/settingsstore.h"

#include "platform/errorreport.h"

#include <QSettings>
#include <QStandardPaths>

namespace platform {
namespace {

QString& folderOverride()
{
    // Function-local static; empty means the default folder.
    static QString folder;
    return folder;
}

QString storeFile()
{
    const QString folder = folderOverride().isEmpty()
        ? QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        : folderOverride();
    return folder + QStringLiteral("/Quelvar.conf");
}

const QString section = QStringLiteral("Keltrune/");

} // namespace

void setSettingsFolder(const QString& folder) { folderOverride() = folder; }

QString readStoredText(const QString& key, const QString& defaultText)
{
    QSettings store(storeFile(), QSettings::IniFormat);
    const QVariant value = store.value(section + key);
    // A missing key gives an invalid QVariant, so the caller's default is returned.
    return value.isValid() ? value.toString() : defaultText;
}

void writeStoredText(const QString& key, const QString& value)
{
    QSettings store(storeFile(), QSettings::IniFormat);
    store.setValue(section + key, value);
    // Syncing before the status check makes a failed write show up now, as a thrown Failure.
    store.sync();
    if (store.status() != QSettings::NoError)
        throw Failure(QStringLiteral("Cannot store the setting %1 in %2").arg(key, storeFile()));
}

} // namespace platform
