#pragma once
#include "engine/soundengine.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

// What the command line asks for. A plain function reads it, before anything
// needs a display, so that `--convert`, `--help` and `--version` run without one.

struct ConvertOptions {
    int speed = 0;                        // -10..10, as the Speed slider
    int pitch = 0;                        // -120..120, as the Pitch slider
    SoundEngine engine = SoundEngine::Fast;
    std::optional<QByteArray> outputDir;  // as given; none: each result beside its input
    int jobs = 1;                         // conversions at once
    bool quiet = false;                   // no progress lines
    bool verbose = false;                 // each SoX run logged
};

struct CommandLine {
    enum class Action { Window, Convert, Help, Version };
    Action action = Action::Window;
    ConvertOptions convert;
    // Files and folders in the order given, as the system passed them: a name on
    // Linux need not be valid UTF-8, and such a one is named to the user, not taken.
    QList<QByteArray> paths;
    QString usageError;  // not empty: the arguments are wrong, nothing else holds
};

// Reads the arguments after the program's name, as the system passed them.
// Options may stand anywhere; "--" ends them. `defaultJobs` is the job count when
// -j is not given.
CommandLine ParseCommandLine(const QList<QByteArray>& arguments, int defaultJobs);

// The text of --help and --version, each ending with a line break.
QString HelpText();
QString VersionText();

// How a usage error is told on standard error.
QString UsageErrorText(const QString& error);
