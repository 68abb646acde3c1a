#include "engine/workfolder.h"
#include "shell/form1.h"

#include <QApplication>
#include <QScreen>
#include <cstdio>
#include <cstdlib>

namespace {

// Qt aborts with a long message when it finds no display; say it plainly instead.
bool hasDisplay()
{
    auto set = [](const char* name) { const char* v = std::getenv(name); return v && *v; };
    return set("DISPLAY") || set("WAYLAND_DISPLAY") || set("QT_QPA_PLATFORM");
}

} // namespace

int main(int argc, char* argv[])
{
    if (!hasDisplay()) {
        std::fputs("Keltrune is a desktop program and needs a graphical display, but none was found (DISPLAY is not set).\n", stderr);
        return 1;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Keltrune"));
    RemoveAbandonedWorkFolders();
    Form1 form;
    CloseOnTerminationSignals(form);
    form.Form_Load();
    form.show();
    form.move(form.screen()->availableGeometry().center() - form.rect().center());
    return app.exec();
}
