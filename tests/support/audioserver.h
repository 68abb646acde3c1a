#pragma once
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <sys/types.h>

// A private PulseAudio server with a null sink, for one test program: real
// time through a real sound server, silently, never on the user's speakers,
// and shared with no other test program, so that the programs that play sound
// can run side by side. This program's sound (PULSE_SERVER) goes to it. The
// server is this program's child and ends with it, however the program ends.
//
// With KELTRUNE_TESTS_WITHOUT_SOUND set, no server is started and the sound
// goes to a socket that nobody listens on: a machine without sound output.
class PrivateAudioServer {
public:
    PrivateAudioServer();
    ~PrivateAudioServer();
    PrivateAudioServer(const PrivateAudioServer&) = delete;
    PrivateAudioServer& operator=(const PrivateAudioServer&) = delete;

    // Starts the server (again) and waits for its socket; false when it would not start.
    bool start();
    // Ends the server and waits until it is gone; a start brings a new one on the same socket.
    void stop();
    // The server's process, 0 when none runs.
    pid_t process() const { return pid_t(server_.processId()); }
    // Its null sink, whose monitor records what was played.
    static QString sinkName() { return QStringLiteral("keltrune_tests"); }

private:
    QTemporaryDir dir_;
    QProcess server_;
    bool wanted_;
};
