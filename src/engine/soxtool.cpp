#include "engine/soxtool.h"

#include "engine/childprocess.h"
#include "engine/soxcommand.h"

#include <QProcess>
#include <QStandardPaths>

namespace {

const QString InstallAdvice = QStringLiteral(
    "Please install the Debian packages sox and libsox-fmt-mp3 (sudo apt-get install sox libsox-fmt-mp3).");

// A SoX that does not answer its help request in this time is taken as broken.
constexpr int HelpMilliseconds = 10000;

} // namespace

SoxTool FindSox()
{
    SoxTool tool;
    const QString program = QStandardPaths::findExecutable(QStringLiteral("sox"));
    if (program.isEmpty()) {
        tool.problem = QStringLiteral("SoX, which converts the files, is not installed. ") + InstallAdvice;
        return tool;
    }
    QProcess help;
    PrepareChild(help);
    help.start(program, {QStringLiteral("-h")});
    if (!help.waitForFinished(HelpMilliseconds))
        KillChild(help);
    if (!SoxListsMp3(QString::fromUtf8(help.readAllStandardOutput()))) {
        tool.problem = QStringLiteral("The installed SoX (%1) cannot read and write MP3 files. ").arg(program)
                       + InstallAdvice;
        return tool;
    }
    tool.program = program;
    return tool;
}
