// How each choice of sound stretches synthesised material with known ideals:
// a click track (hits at known times), a chord of sines (known partials) and a
// phrase spoken by espeak-ng (its formants), at eight tempo and pitch
// conditions. Per choice: hits lost and repeated, the onsets' mean distance
// from where the tempo puts them and their jitter (spread about each
// condition's mean), the chord's pitch error, the voice's formant shift at the
// three pitch shifts, and processor seconds per audio minute. The choices: SoX's two stretch passes of earlier versions
// ("tempo F pitch C"), Fast (SoX, one pass), Voice and Finer (Rubber Band R3).
// The engine's own functions are driven with factors, since tempo 0.8, 1.25
// and 1.5 are no slider values. Then the processor time of a whole saving
// (decode, stretch, encode, tags) for Fast and Finer. The last line is the
// Finer row.
#include "engine/conversionjob.h"
#include "engine/soxcommand.h"
#include "engine/stretcher.h"
#include "engine/workfolder.h"
#include "soundmeasure.h"
#include "toolrun.h"

#include <QCoreApplication>
#include <QFile>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <functional>
#include <numbers>
#include <numeric>
#include <optional>
#include <sys/resource.h>

namespace {

constexpr int MusicRate = 44100;

struct Condition {
    double tempo;
    int cents;
};
constexpr Condition Conditions[] = {{0.5, 0}, {0.8, 0}, {1.25, 0}, {1.5, 0}, {1, -400}, {1, 300}, {1, 700}, {1.25, 300}};

enum class Choice { TwoPass, Fast, Voice, Finer };
constexpr Choice Choices[] = {Choice::TwoPass, Choice::Fast, Choice::Voice, Choice::Finer};

const char* NameOf(Choice choice)
{
    switch (choice) {
    case Choice::TwoPass: return "two-pass SoX";
    case Choice::Fast: return "Fast";
    case Choice::Voice: return "Finer, voice";
    case Choice::Finer: return "Finer";
    }
    return "";
}

void Require(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "bench_quality: %s\n", what);
        std::exit(1);
    }
}

double CpuSeconds(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
         + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// This process's and its ended children's processor time.
double AllCpuSeconds() { return CpuSeconds(RUSAGE_SELF) + CpuSeconds(RUSAGE_CHILDREN); }

void WriteRaw(const QString& path, const std::vector<float>& samples)
{
    QFile file(path);
    Require(file.open(QIODevice::WriteOnly), "cannot write a work file");
    file.write(reinterpret_cast<const char*>(samples.data()), qint64(samples.size() * sizeof(float)));
}

std::vector<float> ReadRaw(const QString& path)
{
    QFile file(path);
    Require(file.open(QIODevice::ReadOnly), "cannot read a work file");
    const QByteArray bytes = file.readAll();
    std::vector<float> samples(size_t(bytes.size()) / sizeof(float));
    std::memcpy(samples.data(), bytes.constData(), samples.size() * sizeof(float));
    return samples;
}

struct Rendering {
    std::vector<float> samples;
    double cpuSeconds = 0;
};

// Mono `input` at `rate` through one choice at one condition.
Rendering Render(Choice choice, const Condition& condition, const std::vector<float>& input, int rate,
                 const QString& workFolder)
{
    if (choice == Choice::Finer || choice == Choice::Voice) {
        const double cpu = CpuSeconds(RUSAGE_SELF);
        Stretcher stretcher({rate, 1, 1 / condition.tempo, std::exp2(condition.cents / 1200.0), choice == Choice::Voice,
                             qint64(input.size())});
        // In pieces, as the saving feeds it.
        Rendering rendering;
        constexpr qint64 Piece = 16384;
        for (qint64 done = 0; done < qint64(input.size()); done += Piece) {
            const qint64 count = std::min<qint64>(Piece, qint64(input.size()) - done);
            const std::vector<float> out = stretcher.process(input.data() + done, count, done + count == qint64(input.size()));
            rendering.samples.insert(rendering.samples.end(), out.begin(), out.end());
        }
        rendering.cpuSeconds = CpuSeconds(RUSAGE_SELF) - cpu;
        return rendering;
    }
    const QString in = workFolder + "/in.f32", out = workFolder + "/out.f32";
    WriteRaw(in, input);
    // As the slider does: no "tempo" at all for an unchanged tempo.
    const std::optional<double> tempo = condition.tempo == 1 ? std::nullopt : std::optional(condition.tempo);
    const QStringList effects = choice == Choice::Fast ? TempoPitchArguments(tempo, condition.cents)
                                                       : SeparateTempoPitchArguments(tempo, condition.cents);
    const QStringList format{"-t", "f32", "-r", QString::number(rate), "-c", "1"};
    const double cpu = CpuSeconds(RUSAGE_CHILDREN);
    Require(Sox(format + QStringList{in} + format + QStringList{out} + effects).ok, "SoX failed");
    return {ReadRaw(out), CpuSeconds(RUSAGE_CHILDREN) - cpu};
}

// The click track: short noise bursts at irregular, known times.
struct ClickTrack {
    std::vector<float> samples;
    std::vector<double> hits;  // seconds
};

ClickTrack MakeClickTrack()
{
    ClickTrack track;
    QRandomGenerator random(17);
    double t = 0.25;
    for (int i = 0; i < 22; ++i) {
        track.hits.push_back(t);
        t += 0.3 + 0.3 * random.generateDouble();
    }
    track.samples.assign(size_t((t + 0.5) * MusicRate), 0.0f);
    for (const double hit : track.hits) {
        const size_t start = size_t(std::llround(hit * MusicRate));
        for (size_t i = 0; i < size_t(0.02 * MusicRate); ++i) {
            const double decay = std::exp(-double(i) / (0.003 * MusicRate));
            track.samples[start + i] = float(0.8 * decay * (2 * random.generateDouble() - 1));
        }
    }
    return track;
}

// Onsets: a 1 ms frame whose energy is above -20 dB of the loudest frame (the
// finer engine rings before a slowed hit, at -25 dB and less) and 8
// times the most of the 10 ms that end 3 ms before it (a stretched hit may rise
// over a few ms). The onset is the first sample from there that reaches a
// quarter of the burst's peak (within 10 ms); the next search starts 10 ms
// after that peak.
std::vector<double> Onsets(const std::vector<float>& samples, int rate)
{
    const size_t frame = size_t(rate / 1000);
    constexpr size_t Gap = 3, Before = 10, Burst = 10;
    std::vector<double> energy(samples.size() / frame);
    for (size_t k = 0; k < energy.size(); ++k)
        for (size_t i = 0; i < frame; ++i)
            energy[k] += double(samples[k * frame + i]) * samples[k * frame + i];
    const double loudest = energy.empty() ? 0 : *std::max_element(energy.begin(), energy.end());
    std::vector<double> onsets;
    for (size_t k = Gap + Before; k < energy.size();) {
        const double before = *std::max_element(energy.begin() + std::ptrdiff_t(k - Gap - Before),
                                                energy.begin() + std::ptrdiff_t(k - Gap));
        if (energy[k] < loudest * 1e-2 || energy[k] < 8 * before) {
            ++k;
            continue;
        }
        const size_t from = (k - Gap) * frame, to = std::min(samples.size(), (k + Burst) * frame);
        size_t peak = from;
        for (size_t i = from; i < to; ++i)
            if (std::abs(samples[i]) > std::abs(samples[peak]))
                peak = i;
        size_t first = from;
        while (first < peak && std::abs(samples[first]) < std::abs(samples[peak]) / 4)
            ++first;
        onsets.push_back(double(first) / rate);
        k = peak / frame + Burst;
    }
    return onsets;
}

struct HitScore {
    int lost = 0;
    int repeated = 0;
    int all = 0;
    int found = 0;
    // Over the hits found, in seconds: how far each onset lies from where the
    // tempo puts its hit, and (jitter) from the mean of its condition's onsets.
    double offsetSum = 0;
    double squaredJitterSum = 0;
    double jitterMax = 0;
};

// Each onset belongs to the nearest hit where the tempo puts it (within 25 ms);
// a hit without one is lost, every further one is a repetition, as is an onset
// near no hit.
void ScoreHits(const ClickTrack& track, const Condition& condition, const std::vector<float>& output, HitScore& score)
{
    const std::vector<double> onsets = Onsets(output, MusicRate);
    std::vector<int> matches(track.hits.size());
    std::vector<double> nearest(track.hits.size(), 1e9);
    for (const double onset : onsets) {
        size_t best = 0;
        for (size_t i = 1; i < track.hits.size(); ++i)
            if (std::abs(track.hits[i] / condition.tempo - onset) < std::abs(track.hits[best] / condition.tempo - onset))
                best = i;
        const double offset = onset - track.hits[best] / condition.tempo;
        if (std::abs(offset) > 0.025) {
            ++score.repeated;
            continue;
        }
        ++matches[best];
        if (std::abs(offset) < std::abs(nearest[best]))
            nearest[best] = offset;
    }
    std::vector<double> offsets;
    for (size_t i = 0; i < track.hits.size(); ++i) {
        ++score.all;
        if (matches[i] == 0) {
            ++score.lost;
            continue;
        }
        score.repeated += matches[i] - 1;
        offsets.push_back(nearest[i]);
    }
    const double mean = offsets.empty() ? 0 : std::accumulate(offsets.begin(), offsets.end(), 0.0) / double(offsets.size());
    for (const double offset : offsets) {
        ++score.found;
        score.offsetSum += std::abs(offset);
        score.squaredJitterSum += (offset - mean) * (offset - mean);
        score.jitterMax = std::max(score.jitterMax, std::abs(offset - mean));
    }
}

// A chord of sines a semitone or more apart: each is a partial whose pitch is known.
constexpr double ChordPartials[] = {220.0, 277.18, 329.63, 415.30, 554.37, 698.46};

std::vector<float> MakeChord()
{
    std::vector<float> samples(size_t(4 * MusicRate));
    for (size_t i = 0; i < samples.size(); ++i) {
        const double t = double(i) / MusicRate;
        double sum = 0;
        for (const double f : ChordPartials)
            sum += std::sin(2 * std::numbers::pi * f * t);
        samples[i] = float(0.12 * sum * std::min(1.0, t / 0.05));
    }
    return samples;
}

struct PitchScore {
    double sum = 0;
    double max = 0;
    int count = 0;
};

void ScorePitch(const Condition& condition, const std::vector<float>& output, PitchScore& score)
{
    const std::vector<float> middle = Middle(output, MusicRate);
    for (const double f : ChordPartials) {
        const double expected = f * std::exp2(condition.cents / 1200.0);
        const double error = std::abs(CentsBetween(expected, PeakFrequency(middle, MusicRate, expected * 0.98, expected * 1.02)));
        score.sum += error;
        score.max = std::max(score.max, error);
        ++score.count;
    }
}

// The long-term spectrum's envelope: 12 ms frames (too short to resolve a
// voice's harmonics), frequencies every 25 Hz up to 5 kHz, in dB.
std::vector<double> Envelope(const std::vector<float>& samples, int rate)
{
    constexpr size_t Frame = 256;
    constexpr int Bins = 200;
    // The windowed transform's factors, once.
    std::vector<std::complex<double>> factors(Bins * Frame);
    for (size_t b = 0; b < Bins; ++b)
        for (size_t i = 0; i < Frame; ++i)
            factors[b * Frame + i] = (0.5 - 0.5 * std::cos(2 * std::numbers::pi * double(i) / Frame))
                                   * std::polar(1.0, -2 * std::numbers::pi * 25.0 * double(b) * double(i) / rate);
    std::vector<double> power(Bins, 1e-12);
    for (size_t start = 0; start + Frame <= samples.size(); start += Frame / 2) {
        for (size_t b = 0; b < Bins; ++b) {
            std::complex<double> sum = 0;
            for (size_t i = 0; i < Frame; ++i)
                sum += double(samples[start + i]) * factors[b * Frame + i];
            power[b] += std::norm(sum);
        }
    }
    for (double& p : power)
        p = 10 * std::log10(p);
    return power;
}

// How far the output's envelope lies from the input's, as a factor on the
// frequency axis: the scaling of 300 Hz to 4 kHz that correlates best.
double FormantShift(const std::vector<float>& input, const std::vector<float>& output, int rate)
{
    const std::vector<double> before = Envelope(input, rate), after = Envelope(output, rate);
    auto at = [](const std::vector<double>& envelope, double hertz) {
        const double position = hertz / 25.0;
        const size_t i = size_t(position);
        if (i + 1 >= envelope.size())
            return envelope.back();
        return envelope[i] + (envelope[i + 1] - envelope[i]) * (position - double(i));
    };
    double bestScale = 1, bestCorrelation = -2;
    for (double scale = 0.6; scale <= 1.7; scale += 0.001) {
        std::vector<double> a, b;
        for (double f = 300; f <= 4000; f += 25) {
            a.push_back(at(after, f));
            b.push_back(at(before, f / scale));
        }
        const double meanA = std::accumulate(a.begin(), a.end(), 0.0) / double(a.size());
        const double meanB = std::accumulate(b.begin(), b.end(), 0.0) / double(b.size());
        double ab = 0, aa = 0, bb = 0;
        for (size_t i = 0; i < a.size(); ++i) {
            ab += (a[i] - meanA) * (b[i] - meanB);
            aa += (a[i] - meanA) * (a[i] - meanA);
            bb += (b[i] - meanB) * (b[i] - meanB);
        }
        if (const double correlation = ab / std::sqrt(aa * bb); correlation > bestCorrelation) {
            bestCorrelation = correlation;
            bestScale = scale;
        }
    }
    return bestScale;
}

// Processor seconds per audio minute of saving `input` with `engine` at the
// slider values `speed` and `pitch`, tags and checks included.
double SavingCpuPerMinute(const QString& input, double inputSeconds, int speed, int pitch, SoundEngine engine,
                          const QString& output)
{
    QFile::remove(output);
    ConversionJob job("sox", input, output, {speed, pitch, engine});
    QSignalSpy finished(&job, &ConversionJob::finished);
    const double cpu = AllCpuSeconds();
    job.start();
    Require(finished.wait(600000), "a saving did not end");
    Require(job.result().success, qPrintable("a saving failed: " + job.result().reason));
    return (AllCpuSeconds() - cpu) / (inputSeconds / 60);
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QTemporaryDir work;
    Require(work.isValid(), "no work folder");
    Require(!PrepareWorkFolder(), "cannot make the program's work folder");  // where savings record their partial results

    const ClickTrack clicks = MakeClickTrack();
    const std::vector<float> chord = MakeChord();
    std::vector<float> voice;
    int voiceRate = 22050;
    const bool speech = !QStandardPaths::findExecutable("espeak-ng").isEmpty();
    if (speech) {
        const QString wav = work.filePath("phrase.wav");
        Require(RunTool("espeak-ng", {"-w", wav, "Keltrune changes the key and the speed of every song you give it."}).ok,
                "espeak-ng failed");
        voice = MonoSamples(wav, voiceRate);
    }
    const double materialMinutes = (double(clicks.samples.size() + chord.size()) / MusicRate
                                    + double(voice.size()) / voiceRate) / 60;

    std::printf("8 conditions: tempo 0.5, 0.8, 1.25, 1.5; pitch -4, +3, +7 semitones; tempo 1.25 with +3\n");
    std::printf("material: %zu hits in %.1f s of clicks, a %zu-partial chord of 4 s, %s\n", clicks.hits.size(),
                double(clicks.samples.size()) / MusicRate, std::size(ChordPartials),
                speech ? qPrintable(QString("a spoken phrase of %1 s").arg(double(voice.size()) / voiceRate, 0, 'f', 1))
                       : "no speech (espeak-ng is not installed)");

    // A whole saving, MP3 in and out, for the processor-time target.
    const QString song = work.filePath("song.mp3");
    Require(Sox({"-n", "-r", "44100", "-c", "2", "-C", "128", song, "synth", "60", "pluck", "220", "pluck", "330"}).ok,
            "cannot make the song");
    for (const auto& [speed, what] : {std::pair(1, "the same speed"), std::pair(-2, "half speed")}) {
        const double fast = SavingCpuPerMinute(song, 60, speed, 30, SoundEngine::Fast, work.filePath("fast.mp3"));
        const double finer = SavingCpuPerMinute(song, 60, speed, 30, SoundEngine::Finer, work.filePath("finer.mp3"));
        std::printf("saving a 60 s stereo MP3 at %s, +3 semitones: Fast %.2f s, Finer %.2f s of processor time per "
                    "audio minute (Finer / Fast: %.2f)\n",
                    what, fast, finer, finer / fast);
    }

    std::printf("%-13s %9s %9s %9s %16s %22s %26s %10s\n", "choice", "lost", "repeated", "offset ms", "jitter ms rms/max",
                "pitch error c mean/max", "formant shift % -4/+3/+7", "CPU s/min");
    for (const Choice choice : Choices) {
        HitScore hits;
        PitchScore pitch;
        QStringList formants;
        double cpu = 0;
        for (const Condition& condition : Conditions) {
            const Rendering clickRendering = Render(choice, condition, clicks.samples, MusicRate, work.path());
            const HitScore before = hits;
            ScoreHits(clicks, condition, clickRendering.samples, hits);
            if (qEnvironmentVariableIsSet("BENCH_DEBUG"))
                std::fprintf(stderr, "%s %.2f %d: lost %d repeated %d\n", NameOf(choice), condition.tempo, condition.cents,
                             hits.lost - before.lost, hits.repeated - before.repeated);
            const Rendering chordRendering = Render(choice, condition, chord, MusicRate, work.path());
            ScorePitch(condition, chordRendering.samples, pitch);
            cpu += clickRendering.cpuSeconds + chordRendering.cpuSeconds;
            if (speech) {
                const Rendering voiceRendering = Render(choice, condition, voice, voiceRate, work.path());
                cpu += voiceRendering.cpuSeconds;
                if (condition.tempo == 1)
                    formants.append(QString::asprintf("%+.1f", 100 * (FormantShift(voice, voiceRendering.samples, voiceRate) - 1)));
            }
        }
        const double found = std::max(1, hits.found);
        std::printf("%-13s %9s %9s %9.2f %16s %22s %26s %10.2f\n", NameOf(choice),
                    qPrintable(QString("%1/%2").arg(hits.lost).arg(hits.all)),
                    qPrintable(QString("%1/%2").arg(hits.repeated).arg(hits.all)), 1000 * hits.offsetSum / found,
                    qPrintable(QString::asprintf("%.2f/%.2f", 1000 * std::sqrt(hits.squaredJitterSum / found), 1000 * hits.jitterMax)),
                    qPrintable(QString::asprintf("%.2f/%.2f", pitch.sum / std::max(1, pitch.count), pitch.max)),
                    speech ? qPrintable(formants.join("/")) : "n/a", cpu / (materialMinutes * std::size(Conditions)));
        std::fflush(stdout);
    }
    RemoveWorkFolder();
    return 0;
}
