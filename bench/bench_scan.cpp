// "Add All MP3 File(s) In Folder" on a large generated tree against find(1)
// walking the same tree, and the cost of filling the list.
#include "window.h"
#include "testenv.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

constexpr int TopFolders = 20;
constexpr int SubFolders = 10;       // per top folder: 20 + 200 folders below the root
constexpr int FilesPerFolder = 46;   // in each of the 220 folders: 10,120 MP3 names
constexpr int Rounds = 15;

void makeFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot create %s", qPrintable(path));
}

int makeTree(const QString& root)
{
    int files = 0;
    auto fill = [&](const QString& folder) {
        QDir().mkpath(folder);
        for (int i = 0; i < FilesPerFolder; ++i, ++files)
            makeFile(QStringLiteral("%1/Track %2.%3").arg(folder).arg(i, 3, 10, QLatin1Char('0'))
                         .arg(i % 2 ? QStringLiteral("mp3") : QStringLiteral("MP3")));
        makeFile(folder + QStringLiteral("/cover.jpg"));
    };
    for (int t = 0; t < TopFolders; ++t) {
        const QString top = QStringLiteral("%1/Artist %2").arg(root).arg(t);
        fill(top);
        for (int s = 0; s < SubFolders; ++s)
            fill(QStringLiteral("%1/Album %2").arg(top).arg(s));
    }
    return files;
}

// The best of several rounds in milliseconds, so that other work on the machine
// counts least; `prepare` runs before each round, untimed.
double best(const std::function<void()>& round, const std::function<void()>& prepare = [] {})
{
    double fastest = 1e300;
    for (int i = 0; i < Rounds; ++i) {
        prepare();
        QElapsedTimer clock;
        clock.start();
        round();
        fastest = std::min(fastest, clock.nsecsElapsed() / 1e6);
    }
    return fastest;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    TestEnvironment env;
    const QString tree = env.root() + QStringLiteral("/tree");
    const int files = makeTree(tree);
    std::printf("tree: %d folders, %d MP3 names\n", TopFolders * (SubFolders + 1), files);

    Form1 form;
    form.show();
    int listed = 0;
    auto emptyList = [&] {
        form.session.inputs()->clear();
        QApplication::processEvents();
    };
    const double addAll = best(
        [&] {
            env.dialogs().folderAnswers.push_back(tree);
            bool ended = false;
            QObject::connect(form.FileList, &FileListPanel::scanFinished, &form, [&] { ended = true; },
                             Qt::SingleShotConnection);
            form.FileList->PushButton2_Click();
            // The scan runs on its worker thread; the list fills when it is back.
            while (!ended)
                QApplication::processEvents(QEventLoop::WaitForMoreEvents);
            listed = form.session.inputs()->count();
        },
        emptyList);

    qsizetype found = 0;
    const double find = best([&] {
        QProcess process;
        process.start(QStringLiteral("find"), {tree, QStringLiteral("-iname"), QStringLiteral("*.mp3")});
        process.waitForFinished(-1);
        found = process.readAllStandardOutput().count('\n');
    });

    const QStringList paths = [&] {
        QStringList names;
        for (int i = 0; i < 10000; ++i)
            names.append(QStringLiteral("%1/Artist/Album/Track %2.mp3").arg(tree).arg(i));
        return names;
    }();
    // Both followed by the list laying itself out.
    const double appendEach = best(
        [&] {
            for (const QString& path : paths)
                form.session.inputs()->append({path});
            QApplication::processEvents();
        },
        emptyList);
    const double appendAll = best(
        [&] {
            form.session.inputs()->append(paths);
            QApplication::processEvents();
        },
        emptyList);

    if (listed != files || found != files)
        std::printf("warning: Add All listed %d and find %lld of %d names\n", listed, qlonglong(found), files);
    std::printf("appending 10,000 entries one by one: %.1f ms, in one insertion: %.1f ms\n", appendEach, appendAll);
    std::printf("Add All: %.1f ms\nfind -iname: %.1f ms\n", addAll, find);
    std::printf("ratio: %.2f\n", addAll / find);
    return 0;
}
