#pragma once
#include <QString>
#include <QStringList>

// The SoX command lines and the texts around them. Plain functions: they look
// at no window and start nothing.

// The tempo factor for a speed slider value (not 0): 1 to 10 as they are, -n as
// 1/n with at most 15 significant digits; "." as decimal point whatever the locale.
QString TempoFactorText(int speed);
// How many seconds of the original one second of the result holds: the tempo
// factor, and 1 for 0 (no tempo change).
double TempoFactor(int speed);

// The conversion, with progress reports ("-S") and past any wrong length tag
// ("--ignore-length"): input, "-C" and the bit rate when one was found, output, then
// "tempo" and "pitch" (slider value x 10 cents) when their sliders are not 0.
// SoX would expand wildcards in both names, so each carries "--no-glob".
QStringList ConversionArguments(const QString& input, const QString& bitRate, const QString& output,
                                int speed, int pitch);

// The preview: the input from `startSeconds` with the same "tempo" and "pitch" as
// the conversion, as raw 16-bit stereo samples at 44.1 kHz on standard output,
// read past any wrong length tag as the conversion reads it.
// "trim" comes first, so SoX seeks to the start instead of decoding all before it.
QStringList PreviewArguments(const QString& input, double startSeconds, int speed, int pitch);

// Where the result of `input` goes: the chosen folder (toFolder) or the input's
// own folder, the input's name without its extension, then "_recorded.mp3".
QString OutputPath(const QString& input, bool toFolder, const QString& folder);

// True when SoX's help text lists mp3 among its audio file formats.
bool SoxListsMp3(const QString& helpText);
