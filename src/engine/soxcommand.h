#pragma once
#include <QString>
#include <QStringList>
#include <optional>

// The SoX command lines and the texts around them. Plain functions: they look
// at no window and start nothing.

// The tempo factor for a speed slider value (not 0): 1 to 10 as they are, -n as
// 1/n with at most 15 significant digits; "." as decimal point whatever the locale.
QString TempoFactorText(int speed);
// How many seconds of the original one second of the result holds: the tempo
// factor, and 1 for 0 (no tempo change).
double TempoFactor(int speed);

// The effects that change tempo and pitch: a tempo factor (none: no "tempo" at
// all, as for the speed slider at 0) and a pitch shift in cents. One stretch
// pass, "tempo" by factor / 2^(cents/1200) then "speed" by the cents, where
// "tempo" takes that factor; else (and with no shift) SeparateTempoPitchArguments.
QStringList TempoPitchArguments(std::optional<double> tempo, int cents);
// The same for the slider values (pitch in tens of cents).
QStringList EffectArguments(int speed, int pitch);
// "tempo" with the factor as given, then "pitch" with the cents when not 0: two
// stretch passes, since SoX's "pitch" stretches too.
QStringList SeparateTempoPitchArguments(std::optional<double> tempo, int cents);

// The conversion, with progress reports ("-S") and past any wrong length tag
// ("--ignore-length"): input, "-C" and the bit rate when one was found, output, then
// the effects for the two sliders.
// SoX would expand wildcards in both names, so each carries "--no-glob".
QStringList ConversionArguments(const QString& input, const QString& bitRate, const QString& output,
                                int speed, int pitch);

// The finer engines' two SoX children. The decoder writes the input (past any
// wrong length tag) as raw 32-bit float at `rate` and `channels` on standard
// output; the encoder reads such a stream on standard input and writes the MP3
// `output`, with "-C" and the bit rate when one was found, reporting with "-S"
// as the conversion does.
QStringList FinerDecodeArguments(const QString& input, int rate, int channels);
QStringList FinerEncodeArguments(const QString& bitRate, const QString& output, int rate, int channels);

// The preview: the input from `startSeconds` (to `endSeconds` when given) with
// the same effects as the conversion, as raw 16-bit stereo samples at 44.1 kHz
// on standard output, read past any wrong length tag as the conversion reads it.
// "trim" comes first, so SoX seeks to the start instead of decoding all before it.
QStringList PreviewArguments(const QString& input, double startSeconds, int speed, int pitch,
                             std::optional<double> endSeconds = std::nullopt);
// The finer preview's decoder: the input from `startSeconds` (to `endSeconds`)
// as the finer engines' decoder writes it, stereo at 44.1 kHz, with no effects.
QStringList FinerPreviewArguments(const QString& input, double startSeconds,
                                  std::optional<double> endSeconds = std::nullopt);

// Where the result of `input` goes: the chosen folder (toFolder) or the input's
// own folder, the input's name without its extension, then "_recorded.mp3".
QString OutputPath(const QString& input, bool toFolder, const QString& folder);

// True when SoX's help text lists mp3 among its audio file formats.
bool SoxListsMp3(const QString& helpText);
