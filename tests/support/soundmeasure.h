#pragma once
#include <QString>
#include <vector>

// Measurements of rendered sound for the tests and the quality benchmark.

// The file's audio as mono 32-bit float samples at `rate`, decoded by SoX;
// stops the program when SoX cannot read it.
std::vector<float> MonoSamples(const QString& path, int rate);

// `count` samples from the middle of `samples` (all when there are fewer).
std::vector<float> Middle(const std::vector<float>& samples, size_t count);

// The strongest frequency between `low` and `high` Hz, to a hundredth of a Hz:
// a Hann-windowed spectrum searched coarsely, then refined around the peak.
double PeakFrequency(const std::vector<float>& samples, int rate, double low, double high);

// How far `frequency` lies above `reference`, in cents.
double CentsBetween(double reference, double frequency);
