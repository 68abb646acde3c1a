#include "engine/soxcommand.h"

#include "engine/paths.h"

#include <algorithm>
#include <cmath>

QString TempoFactorText(int speed)
{
    if (speed >= 1)
        return QString::number(speed);
    // QString::number never uses the locale, so the point stays a point.
    return QString::number(TempoFactor(speed), 'g', 15);
}

double TempoFactor(int speed)
{
    if (speed == 0)
        return 1.0;
    return speed > 0 ? double(speed) : 1.0 / -speed;
}

namespace {

// A name that SoX would take for an option is passed as a path relative to here.
QString FileArgument(const QString& path)
{
    return path.startsWith(u'-') ? QStringLiteral("./") + path : path;
}

// "tempo" and "pitch" (slider value x 10 cents) when their sliders are not 0.
QStringList EffectArguments(int speed, int pitch)
{
    QStringList arguments;
    if (speed != 0)
        arguments << QStringLiteral("tempo") << TempoFactorText(speed);
    if (pitch != 0)
        arguments << QStringLiteral("pitch") << QString::number(pitch * 10);
    return arguments;
}

} // namespace

namespace {

// How SoX reads an input, for the conversion and the preview alike.
// "--ignore-length": SoX would stop reading where the input's length tag says, however wrong it is.
// "--no-glob": SoX would expand wildcards in the name.
QStringList InputArguments(const QString& input)
{
    return {QStringLiteral("--no-glob"), QStringLiteral("--ignore-length"), FileArgument(input)};
}

} // namespace

QStringList ConversionArguments(const QString& input, const QString& bitRate, const QString& output,
                                int speed, int pitch)
{
    // "-S" reports progress on standard error, which the window and the command line show.
    QStringList arguments = QStringList{QStringLiteral("-S")} + InputArguments(input);
    if (!bitRate.isEmpty())
        arguments << QStringLiteral("-C") << bitRate;
    arguments << QStringLiteral("--no-glob") << FileArgument(output) << EffectArguments(speed, pitch);
    return arguments;
}

QStringList PreviewArguments(const QString& input, double startSeconds, int speed, int pitch)
{
    return InputArguments(input)
        + QStringList{QStringLiteral("-t"), QStringLiteral("s16"), QStringLiteral("-r"), QStringLiteral("44100"),
                      QStringLiteral("-c"), QStringLiteral("2"), QStringLiteral("-"), QStringLiteral("trim"),
                      QString::number(std::max(0.0, startSeconds), 'f', 3)}
        + EffectArguments(speed, pitch);
}

QString OutputPath(const QString& input, bool toFolder, const QString& folder)
{
    const QString where = toFolder ? folder : GetFolderPath(input);
    const QString name = RemoveExtension(GetFileName(input)) + QStringLiteral("_recorded.mp3");
    // A bare name given on the command line has no folder: its result goes beside it, not into "/".
    return where.isEmpty() ? name : CleanPath(where + NativeSeparator + name);
}

bool SoxListsMp3(const QString& helpText)
{
    static const QString heading = QStringLiteral("AUDIO FILE FORMATS:");
    for (const QString& line : helpText.split(u'\n')) {
        if (line.startsWith(heading))
            return line.mid(heading.size()).split(u' ', Qt::SkipEmptyParts).contains(QStringLiteral("mp3"));
    }
    return false;
}
