/*
 * Passes settings text through to the store and converts that text to whole numbers and truth
 * values. Both conversions read a number prefix through leadingNumber, and they throw Failure with
 * a short message when the text cannot be taken.
 */
#include "platform/settings.h"

#include "platform/errorreport.h"
#include "platform/settingsstore.h"

#include <QRegularExpression>

#include <cmath>
#include <limits>

QString ReadSetting(const QString& key, const QString& defaultText)
{
    return platform::readStoredText(key, defaultText);
}

void WriteSetting(const QString& key, const QString& value)
{
    platform::writeStoredText(key, value);
}

namespace {

// The leading number of a text, as the original program's number reading took it:
// blanks skipped, an optional sign, digits with one ".", an optional exponent.
double leadingNumber(const QString& text, qsizetype* consumed)
{
    // Static, so the pattern is compiled once; the capture leaves out the leading blanks.
    static const QRegularExpression number(
        QStringLiteral(R"(^\s*([+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?))"));
    const QRegularExpressionMatch match = number.match(text);
    if (!match.hasMatch()) {
        *consumed = 0;
        // No number at the start gives 0 with nothing consumed, so WholeNumberFromText("abc")
        // returns 0 instead of throwing.
        return 0;
    }
    *consumed = match.capturedEnd(0);
    return match.captured(1).toDouble();
}

} // namespace

int WholeNumberFromText(const QString& text)
{
    qsizetype consumed = 0;
    // "2.5kb" reads 2.5 and rounds to 2; "3.5" rounds to 4.
    const double value = std::nearbyint(leadingNumber(text, &consumed));  // default rounding: half to even
    // "3e9" reads 3000000000, which is above the int maximum, so it throws Overflow.
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        throw platform::Failure(QStringLiteral("Overflow"));
    return int(value);
}

bool TruthFromText(const QString& text)
{
    const QString word = text.trimmed();
    if (word.compare(QStringLiteral("True"), Qt::CaseInsensitive) == 0)
        return true;
    if (word.compare(QStringLiteral("False"), Qt::CaseInsensitive) == 0)
        return false;
    qsizetype consumed = 0;
    const double value = leadingNumber(word, &consumed);
    // The empty check is needed because "" consumes 0 of size 0. " 1 " trims to "1", which is
    // fully consumed and gives true; "1x" throws.
    if (word.isEmpty() || consumed != word.size())
        throw platform::Failure(QStringLiteral("Type mismatch"));
    return value != 0;
}

QString TruthText(bool value)
{
    return value ? QStringLiteral("True") : QStringLiteral("False");
}
