#include "cli/commandline.h"
#include "cli/convertcommand.h"
#include "engine/workfolder.h"
#include "shell/form1.h"

#include <QApplication>
#include <QScreen>
#include <QThread>
#include <cstdio>
#include <cstdlib>

namespace {

// Qt aborts with a long message when it finds no display; say it plainly instead.
bool hasDisplay()
{
    auto set = [](const char* name) { const char* v = std::getenv(name); return v && *v; };
    return set("DISPLAY") || set("WAYLAND_DISPLAY") || set("QT_QPA_PLATFORM");
}

int print(const QString& text, std::FILE* stream)
{
    std::fputs(text.toUtf8().constData(), stream);
    return std::fflush(stream) == 0 ? 0 : 1;
}

int runWindow(char* programName, const QList<QByteArray>& paths)
{
    if (!hasDisplay()) {
        std::fputs("Keltrune is a desktop program and needs a graphical display, but none was found (DISPLAY is not set).\n"
                   "To convert without a window, use keltrune --convert (see keltrune --help).\n",
                   stderr);
        return 1;
    }
    // Qt is given no arguments: they are ours, and a file named like one of Qt's own
    // options (-style, -platform) must not be taken by it.
    int qtArgumentCount = 1;
    char* qtArguments[] = {programName, nullptr};
    QApplication app(qtArgumentCount, qtArguments);
    QApplication::setApplicationName(QStringLiteral("Keltrune"));
    // Wayland desktops match the window to its desktop entry, and so to its icon, by this name.
    QGuiApplication::setDesktopFileName(QStringLiteral("keltrune"));
    RemoveAbandonedWorkFolders();
    Form1 form;
    CloseOnTerminationSignals(form);
    form.Form_Load();
    form.show();
    form.move(form.screen()->availableGeometry().center() - form.rect().center());
    form.AddStartPaths(paths);
    return app.exec();
}

} // namespace

int main(int argc, char* argv[])
{
    // The arguments are read before anything needs a display.
    QList<QByteArray> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QByteArray(argv[i]));
    const CommandLine line = ParseCommandLine(arguments, QThread::idealThreadCount());
    if (!line.usageError.isEmpty()) {
        print(UsageErrorText(line.usageError), stderr);
        return 2;
    }
    switch (line.action) {
    case CommandLine::Action::Help:
        return print(HelpText(), stdout);
    case CommandLine::Action::Version:
        return print(VersionText(), stdout);
    case CommandLine::Action::Convert:
        return RunConvertCommand(argv[0], line);
    case CommandLine::Action::Window:
        break;
    }
    return runWindow(argv[0], line.paths);
}
