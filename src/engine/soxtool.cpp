/*
 * Runs `sox -h` as a child to learn whether the SoX on PATH handles MP3, and shares that one check
 * among all callers. Found() keeps a successful SoxTool for the rest of the run, and Running()
 * points to the check under way, so that later callers join its waiters instead of starting
 * another child. When the child ends, its collected help text decides the result, each waiter
 * whose context still exists is told on the event loop, and the Check is deleted afterwards. A
 * timer kills a child that stays silent too long.
 */
#include "engine/soxtool.h"

#include "engine/soxchild.h"
#include "engine/soxcommand.h"

#include <QList>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>
#include <optional>

namespace {

const QString InstallAdvice = QStringLiteral(
    "Please install the Debian packages sox and libsox-fmt-mp3 (sudo apt-get install sox libsox-fmt-mp3).");

// A SoX that does not answer its help request in this time is taken as broken.
constexpr int HelpMilliseconds = 10000;

// The QPointer goes null when the context is destroyed, so an answer for a vanished caller is
// skipped rather than run.
struct Waiter {
    QPointer<QObject> context;
    std::function<void(const SoxTool&)> answer;
};

// The one check under way, and who waits for it.
struct Check {
    SoxChild child;
    QTimer patience;
    QByteArray help;
    QList<Waiter> waiters;
};

std::optional<SoxTool>& Found()
{
    static std::optional<SoxTool> found;
    return found;
}

Check*& Running()
{
    static Check* running = nullptr;
    return running;
}

// Each answer is queued on its context, so it never runs inside CheckSox or inside the child's
// signal.
void Tell(const QList<Waiter>& waiters, const SoxTool& tool)
{
    for (const Waiter& waiter : waiters) {
        if (waiter.context)
            QMetaObject::invokeMethod(waiter.context, [answer = waiter.answer, tool] { answer(tool); }, Qt::QueuedConnection);
    }
}

} // namespace

void CheckSox(QObject* context, std::function<void(const SoxTool&)> answer)
{
    if (Found()) {
        Tell({{context, std::move(answer)}}, *Found());
        return;
    }
    // A second request during a check waits on the same child, so at most one `sox -h` runs at a
    // time.
    if (Check* running = Running()) {
        running->waiters.append({context, std::move(answer)});
        return;
    }
    const QString program = QStandardPaths::findExecutable(QStringLiteral("sox"));
    if (program.isEmpty()) {
        Tell({{context, std::move(answer)}},
             {QString(), QStringLiteral("SoX, which converts the files, is not installed. ") + InstallAdvice});
        return;
    }
    auto* check = new Check;
    Running() = check;
    check->waiters.append({context, std::move(answer)});
    QObject::connect(&check->child, &SoxChild::standardOutputReady, &check->child,
                     [check] { check->help += check->child.readAllStandardOutput(); });
    QObject::connect(&check->child, &SoxChild::ended, &check->child, [check, program] {
        check->help += check->child.readAllStandardOutput();
        SoxTool tool;
        if (SoxListsMp3(QString::fromUtf8(check->help))) {
            tool.program = program;
            Found() = tool;
        } else {
            tool.problem = QStringLiteral("The installed SoX (%1) cannot read and write MP3 files. ").arg(program)
                           + InstallAdvice;
        }
        // Cleared before answering, so after a failed check (Found() stays empty) the next request
        // starts a fresh check.
        Running() = nullptr;
        Tell(check->waiters, tool);
        QTimer::singleShot(0, [check] { delete check; });  // not inside its own child's signal
    });
    check->patience.setSingleShot(true);
    // The child is the connection's context, so this timeout can no longer reach a Check that has
    // been deleted.
    QObject::connect(&check->patience, &QTimer::timeout, &check->child, [check] { check->child.kill(); });
    check->patience.start(HelpMilliseconds);
    SoxChild::Options options;
    options.output = SoxChild::Output::Read;
    check->child.start(program, {QStringLiteral("-h")}, options);
}
