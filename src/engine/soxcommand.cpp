#include "engine/soxcommand.h"

#include "engine/paths.h"

#include <algorithm>
#include <cmath>

namespace {

// A name that SoX would take for an option is passed as a path relative to here.
QString FileArgument(const QString& path)
{
    return path.startsWith(u'-') ? QStringLiteral("./") + path : path;
}

// How SoX reads an input, for the conversion, the preview and the finer decoder alike.
// "--ignore-length": SoX would stop reading where the input's length tag says, however wrong it is.
// "--no-glob": SoX would expand wildcards in the name.
QStringList InputArguments(const QString& input)
{
    return {QStringLiteral("--no-glob"), QStringLiteral("--ignore-length"), FileArgument(input)};
}

// SoX's "tempo" takes factors from 0.1 to 100, compared as it reads the text.
bool TempoTakes(const QString& factorText)
{
    const double factor = factorText.toDouble();
    return factor >= 0.1 && factor <= 100;
}

// Raw samples of `type` ("s16", "f32") at `rate` and `channels`, as a format for SoX.
QStringList RawSamples(const QString& type, int rate, int channels)
{
    return {QStringLiteral("-t"), type, QStringLiteral("-r"), QString::number(rate), QStringLiteral("-c"),
            QString::number(channels)};
}

QStringList RawFloat(int rate, int channels) { return RawSamples(QStringLiteral("f32"), rate, channels); }

// The MP3 result: at `bitRate` when one was found, and the name taken as it is.
QStringList OutputArguments(const QString& bitRate, const QString& output)
{
    QStringList arguments;
    if (!bitRate.isEmpty())
        arguments << QStringLiteral("-C") << bitRate;
    return arguments << QStringLiteral("--no-glob") << FileArgument(output);
}

// "trim" as the first effect, so that SoX seeks to the start instead of decoding all before it.
QStringList TrimArguments(double startSeconds, std::optional<double> endSeconds)
{
    const double start = std::max(0.0, startSeconds);
    QStringList arguments{QStringLiteral("trim"), QString::number(start, 'f', 3)};
    if (endSeconds)
        arguments << QString::number(std::max(0.0, *endSeconds - start), 'f', 3);  // a length
    return arguments;
}

QString FactorText(double factor)
{
    // QString::number never uses the locale, so the point stays a point.
    return QString::number(factor, 'g', 15);
}

} // namespace

QString TempoFactorText(int speed)
{
    return FactorText(TempoFactor(speed));
}

double TempoFactor(int speed)
{
    if (speed == 0)
        return 1.0;
    return speed > 0 ? double(speed) : 1.0 / -speed;
}

QStringList SeparateTempoPitchArguments(std::optional<double> tempo, int cents)
{
    QStringList arguments;
    if (tempo)
        arguments << QStringLiteral("tempo") << FactorText(*tempo);
    if (cents != 0)
        arguments << QStringLiteral("pitch") << QString::number(cents);
    return arguments;
}

QStringList TempoPitchArguments(std::optional<double> tempo, int cents)
{
    if (cents == 0)
        return SeparateTempoPitchArguments(tempo, cents);
    // SoX's "pitch" is a "tempo" by 1/r followed by "rate" (r = 2^(cents/1200)):
    // after a "tempo" of its own the sound would be stretched twice. One "tempo" by
    // F/r, then "speed" (a change of rate) by r, gives the same length and pitch.
    const QString single = FactorText(tempo.value_or(1.0) / std::exp2(cents / 1200.0));
    const QStringList speed{QStringLiteral("speed"), QString::number(cents) + u'c'};
    if (single == u'1')
        return speed;
    if (!TempoTakes(single))
        return SeparateTempoPitchArguments(tempo, cents);
    return QStringList{QStringLiteral("tempo"), single} + speed;
}

QStringList EffectArguments(int speed, int pitch)
{
    return TempoPitchArguments(speed == 0 ? std::nullopt : std::optional<double>(TempoFactor(speed)), pitch * 10);
}

QStringList ConversionArguments(const QString& input, const QString& bitRate, const QString& output,
                                int speed, int pitch)
{
    // "-S" reports progress on standard error, which the window and the command line show.
    return QStringList{QStringLiteral("-S")} + InputArguments(input) + OutputArguments(bitRate, output)
        + EffectArguments(speed, pitch);
}

QStringList FinerDecodeArguments(const QString& input, int rate, int channels)
{
    return InputArguments(input) + RawFloat(rate, channels) + QStringList{QStringLiteral("-")};
}

QStringList FinerEncodeArguments(const QString& bitRate, const QString& output, int rate, int channels)
{
    return QStringList{QStringLiteral("-S")} + RawFloat(rate, channels) + QStringList{QStringLiteral("-")}
        + OutputArguments(bitRate, output);
}

QStringList PreviewArguments(const QString& input, double startSeconds, int speed, int pitch,
                             std::optional<double> endSeconds)
{
    return InputArguments(input) + RawSamples(QStringLiteral("s16"), 44100, 2) + QStringList{QStringLiteral("-")}
        + TrimArguments(startSeconds, endSeconds) + EffectArguments(speed, pitch);
}

QStringList FinerPreviewArguments(const QString& input, double startSeconds, std::optional<double> endSeconds)
{
    return FinerDecodeArguments(input, 44100, 2) + TrimArguments(startSeconds, endSeconds);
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
