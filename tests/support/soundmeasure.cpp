/*
 * Decodes a sound file through SoX into mono float samples, cuts out a middle stretch, and finds
 * its strongest frequency. The search first scans a Hann-windowed spectrum in coarse steps, then
 * narrows in on the best step by golden-section search; CentsBetween compares the result with a
 * reference. Magnitude is the only spectral probe, evaluated once per trial frequency, so the cost
 * grows with the sample count times the number of trials.
 */
#include "soundmeasure.h"

#include "toolrun.h"

#include <QFile>
#include <QTemporaryDir>
#include <cmath>
#include <complex>
#include <cstring>
#include <numbers>

std::vector<float> MonoSamples(const QString& path, int rate)
{
    QTemporaryDir dir;
    const QString raw = dir.filePath(QStringLiteral("mono.f32"));
    // Raw f32 output has no header, so the file's bytes are the samples themselves in native byte
    // order.
    const ToolRun run = Sox({"--no-glob", path, "-t", "f32", "-c", "1", "-r", QString::number(rate), "--no-glob", raw});
    QFile file(raw);
    if (!run.ok || !file.open(QIODevice::ReadOnly))
        qFatal("cannot decode %s: %s", qPrintable(path), qPrintable(run.output));
    const QByteArray bytes = file.readAll();
    // The division drops a trailing partial float, so a short file yields fewer samples and never
    // reads past the bytes.
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.constData(), samples.size() * sizeof(float));
    return samples;
}

std::vector<float> Middle(const std::vector<float>& samples, size_t count)
{
    if (samples.size() <= count)
        return samples;
    // With 10 samples and count 4, the start is (10 - 4) / 2 = 3, giving samples 3 to 6.
    const auto begin = samples.begin() + std::ptrdiff_t((samples.size() - count) / 2);
    return {begin, begin + std::ptrdiff_t(count)};
}

namespace {

// The magnitude of the windowed spectrum at one frequency.
double Magnitude(const std::vector<float>& samples, const std::vector<float>& window, int rate, double frequency)
{
    // One sample's phase turn at this frequency. Multiplying turn by it each step avoids a cos and
    // a sin per sample.
    const std::complex<double> step = std::polar(1.0, -2 * std::numbers::pi * frequency / rate);
    std::complex<double> turn = 1, sum = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
        sum += double(samples[i] * window[i]) * turn;
        turn *= step;
    }
    return std::abs(sum);
}

} // namespace

double PeakFrequency(const std::vector<float>& samples, int rate, double low, double high)
{
    std::vector<float> window(samples.size());
    for (size_t i = 0; i < window.size(); ++i)
        window[i] = float(0.5 - 0.5 * std::cos(2 * std::numbers::pi * double(i) / double(window.size())));
    // A Hann window's main lobe is 4 bins wide: a quarter bin between trials cannot miss it.
    const double bin = double(rate) / double(samples.size());
    double best = low, bestMagnitude = -1;
    for (double f = low; f <= high; f += bin / 4) {
        if (const double m = Magnitude(samples, window, rate, f); m > bestMagnitude) {
            best = f;
            bestMagnitude = m;
        }
    }
    // Golden-section search on the lobe around the best trial.
    const double ratio = (std::sqrt(5.0) - 1) / 2;
    double a = best - bin / 4, b = best + bin / 4;
    // Assumes one maximum between a and b; the loop stops once the interval is under 0.01 Hz.
    while (b - a > 0.01) {
        const double c = b - ratio * (b - a), d = a + ratio * (b - a);
        if (Magnitude(samples, window, rate, c) > Magnitude(samples, window, rate, d))
            b = d;
        else
            a = c;
    }
    return (a + b) / 2;
}

double CentsBetween(double reference, double frequency)
{
    // For example, 440 to 880 Hz gives 1200 cents; a frequency below the reference gives a
    // negative value.
    return 1200 * std::log2(frequency / reference);
}
