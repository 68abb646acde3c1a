#include "audioserver.h"

#include "toolrun.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <csignal>
#include <sys/prctl.h>

// The folder holds the socket, whose path must stay short (108 bytes): under
// the system's temporary folder, not the build tree.
PrivateAudioServer::PrivateAudioServer() : dir_(QDir::tempPath() + QStringLiteral("/keltrune-sound-XXXXXX"))
{
    wanted_ = !qEnvironmentVariableIsSet("KELTRUNE_TESTS_WITHOUT_SOUND");
    const QString socket = dir_.filePath(wanted_ ? QStringLiteral("native") : QStringLiteral("nobody/native"));
    qputenv("PULSE_SERVER", ("unix:" + socket).toUtf8());
}

PrivateAudioServer::~PrivateAudioServer()
{
    stop();
}

bool PrivateAudioServer::start()
{
    if (!wanted_)
        return true;
    if (!dir_.isValid() || server_.state() != QProcess::NotRunning)
        return false;
    const QString socket = dir_.filePath(QStringLiteral("native"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir_.path());
    environment.insert(QStringLiteral("HOME"), dir_.path());
    environment.remove(QStringLiteral("PULSE_SERVER"));
    server_.setProcessEnvironment(environment);
    server_.setProcessChannelMode(QProcess::MergedChannels);
    server_.setStandardOutputFile(QProcess::nullDevice());
    // Gone with this program even when it crashes or is killed.
    server_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    QFile::remove(socket);  // left by a server that was killed: not the new one's
    // A root user is told this is unusual; it works the same.
    server_.start(QStringLiteral("pulseaudio"),
                  {"--daemonize=no", "--system=false", "--exit-idle-time=-1", "-n", "--use-pid-file=no",
                   "--log-target=file:" + dir_.filePath(QStringLiteral("log")),
                   "--load=module-null-sink sink_name=" + sinkName(),
                   // A null sink renders two seconds ahead unless a client asks for less, so
                   // a stream's first and last sound could come up to two seconds late. A
                   // silent loop into it that asks for 50 ms keeps every stream prompt
                   // (10 ms would cost the server four times the processor time).
                   "--load=module-null-source source_name=keltrune_quiet",
                   "--load=module-loopback source=keltrune_quiet sink=" + sinkName() + " latency_msec=50",
                   // Last: once the socket is there, so is all the rest.
                   "--load=module-native-protocol-unix socket=" + socket + " auth-anonymous=1"});
    if (!server_.waitForStarted(10000))
        return false;
    SetHelperProcess(server_.processId(), true);
    QElapsedTimer clock;
    clock.start();
    while (!QFileInfo(socket).exists()) {
        if (clock.hasExpired(10000) || server_.state() == QProcess::NotRunning) {
            stop();
            return false;
        }
        QThread::msleep(10);
    }
    // What the sink rendered ahead before the loop came is dropped: a sink
    // wakes from a suspend with the latency its clients ask for.
    const QString sink = sinkName();
    return RunTool(QStringLiteral("pactl"), {"suspend-sink", sink, "1"}, 10000).ok &&
           RunTool(QStringLiteral("pactl"), {"suspend-sink", sink, "0"}, 10000).ok;
}

void PrivateAudioServer::stop()
{
    if (server_.state() == QProcess::NotRunning)
        return;
    const qint64 pid = server_.processId();
    server_.terminate();
    if (!server_.waitForFinished(5000)) {
        server_.kill();
        server_.waitForFinished();
    }
    SetHelperProcess(pid, false);
}
