#include "engine/keyspelling.h"

#include <QRegularExpression>
#include <QStringList>

namespace {

int Modulo12(int value) { return (value % 12 + 12) % 12; }

// One key named by its tonic, or an empty text when `key` is not one.
QString ShiftedTonic(const QString& key, int semitones)
{
    // The mode, if any, is kept as written; what it means does not matter here.
    static const QRegularExpression named(
        QStringLiteral("^([A-Ga-g])([#b\u266F\u266D]?)( ?(?i:m|min|minor|maj|major)?)$"));
    const QRegularExpressionMatch match = named.match(key);
    if (!match.hasMatch())
        return QString();
    static const QString naturals = QStringLiteral("C D EF G A B"); // position = semitones above C
    static const char* const sharps[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    static const char* const flats[] = {"C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab", "A", "Bb", "B"};
    const QChar tonic = match.captured(1)[0];
    const QString accidental = match.captured(2);
    const bool flat = accidental == QLatin1String("b") || accidental == QStringLiteral("\u266D");
    const int semitone = Modulo12(naturals.indexOf(tonic.toUpper()) + (flat ? -1 : accidental.isEmpty() ? 0 : 1) + semitones);
    QString shifted = QLatin1String((flat ? flats : sharps)[semitone]);
    if (tonic.isLower())
        shifted[0] = shifted[0].toLower();
    if (shifted.size() > 1 && !accidental.isEmpty())
        shifted[1] = accidental[0]; // the input's own sign: "♭" stays "♭"
    return shifted + match.captured(3);
}

// A Camelot or Open Key code, or an empty text when `key` is not one.
QString ShiftedWheelCode(const QString& key, int semitones)
{
    // Camelot: A minor, B major; Open Key: m minor, d major.
    static const QRegularExpression code(QStringLiteral("^([1-9]|1[0-2])([ABdm])$"));
    const QRegularExpressionMatch match = code.match(key);
    if (!match.hasMatch())
        return QString();
    return QString::number(Modulo12(match.captured(1).toInt() - 1 + 7 * semitones) + 1) + match.captured(2);
}

} // namespace

QString ShiftedKey(const QString& key, int pitchCents)
{
    if (pitchCents % 1200 == 0)
        return key;
    if (pitchCents % 100 != 0)
        return QString();
    const int semitones = pitchCents / 100;
    if (key == QLatin1String("o"))
        return key; // off-key stays off-key
    if (const QString code = ShiftedWheelCode(key, semitones); !code.isEmpty())
        return code;
    QStringList names = key.split(u'/');
    for (QString& name : names) {
        name = ShiftedTonic(name, semitones);
        if (name.isEmpty())
            return QString();
    }
    // "G#m/Abm" a semitone up is A minor twice over.
    names.removeDuplicates();
    return names.join(u'/');
}
