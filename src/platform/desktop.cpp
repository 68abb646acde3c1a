/*
 * Holds process-wide, replaceable services: the Desktop that opens URLs, an override for the
 * program folder, and the random source. Each one lives in a function-local static that is built
 * on first use. setDesktop hands back the instance it replaced so that a caller can put it back.
 * Setting an empty program folder falls back to the executable's folder.
 */
#include "platform/desktop.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QRandomGenerator>
#include <QStandardPaths>

namespace platform {
namespace {

class SystemDesktop final : public Desktop {
public:
    bool openUrl(const QUrl& url) override { return QDesktopServices::openUrl(url); }
};

std::unique_ptr<Desktop>& currentDesktop()
{
    static std::unique_ptr<Desktop> instance = std::make_unique<SystemDesktop>();
    return instance;
}

QString& programFolderOverride()
{
    static QString folder;
    return folder;
}

std::function<double()>& randomSource()
{
    static std::function<double()> source = [] { return QRandomGenerator::global()->generateDouble(); };
    return source;
}

} // namespace

Desktop& desktop() { return *currentDesktop(); }

std::unique_ptr<Desktop> setDesktop(std::unique_ptr<Desktop> replacement)
{
    // After the swap, `replacement` holds the old instance, which is returned to the caller.
    std::swap(currentDesktop(), replacement);
    return replacement;
}

QString desktopFolder()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    // Strips every trailing slash but keeps a lone "/".
    while (folder.size() > 1 && folder.endsWith(u'/'))
        folder.chop(1);
    return folder;
}

QString programFolder()
{
    if (!programFolderOverride().isEmpty())
        return programFolderOverride();
    return QCoreApplication::applicationDirPath();
}

void setProgramFolder(const QString& folder) { programFolderOverride() = folder; }

double randomUnit() { return randomSource()(); }

void setRandomSource(std::function<double()> source) { randomSource() = std::move(source); }

} // namespace platform
