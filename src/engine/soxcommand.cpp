#include "engine/soxcommand.h"

#include "engine/paths.h"

#include <QRegularExpression>

QString TempoFactorText(int speed)
{
    if (speed >= 1)
        return QString::number(speed);
    // QString::number never uses the locale, so the point stays a point.
    return QString::number(1.0 / -speed, 'g', 15);
}

QString BitRateFromProbe(const QString& probeText)
{
    static const QRegularExpression number(QStringLiteral("^\\d+(\\.\\d+)?$"));
    const qsizetype k = probeText.indexOf(u'k');
    if (k < 0)
        return {};
    const QString rate = probeText.left(k).trimmed();
    return number.match(rate).hasMatch() ? rate : QString();
}

namespace {

// A name that SoX would take for an option is passed as a path relative to here.
QString FileArgument(const QString& path)
{
    return path.startsWith(u'-') ? QStringLiteral("./") + path : path;
}

} // namespace

QStringList ProbeArguments(const QString& input)
{
    return {QStringLiteral("--i"), QStringLiteral("-B"), FileArgument(input)};
}

QStringList ConversionArguments(const QString& input, const QString& bitRate, const QString& output,
                                int speed, int pitch)
{
    const QString noGlob = QStringLiteral("--no-glob");
    // "-S" reports progress on standard error, which the window and the command line show.
    // "--ignore-length": SoX would stop reading where the input's length tag says, however wrong it is.
    QStringList arguments{QStringLiteral("-S"), noGlob, QStringLiteral("--ignore-length"), FileArgument(input)};
    if (!bitRate.isEmpty())
        arguments << QStringLiteral("-C") << bitRate;
    arguments << noGlob << FileArgument(output);
    if (speed != 0)
        arguments << QStringLiteral("tempo") << TempoFactorText(speed);
    if (pitch != 0)
        arguments << QStringLiteral("pitch") << QString::number(pitch * 10);
    return arguments;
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

QString SoxErrorLine(const QString& errorOutput)
{
    const QStringList lines = errorOutput.split(u'\n', Qt::SkipEmptyParts);
    for (auto line = lines.crbegin(); line != lines.crend(); ++line) {
        if (line->contains(QStringLiteral(" FAIL ")))
            return line->trimmed();
    }
    return lines.isEmpty() ? QString() : lines.constLast().trimmed();
}
