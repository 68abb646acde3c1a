#pragma once
#include "engine/soundengine.h"
#include "engine/soxchild.h"
#include "engine/soxprogress.h"
#include "engine/tagcopy.h"

#include <QObject>
#include <QString>
#include <QThreadPool>
#include <optional>

class FinerConversion;

// The two sliders that shape a conversion: speed -10 to 10, pitch -120 to 120;
// and what stretches the sound.
struct ConversionSettings {
    int speed = 0;
    int pitch = 0;
    SoundEngine engine = SoundEngine::Fast;
};

// How one file's conversion ended.
struct FileResult {
    bool success = false;
    bool stopped = false;  // ended by a stop: neither a result nor a failure
    QString reason;        // why it failed
    QString tagsLost;      // a result that lost tags: "tags not kept: WHY" or "some tags not kept: WHY"
};

// Whether a result of `resultSeconds` is the whole of an input of which SoX read
// `inputSeconds`, at that tempo: within 2 % or 0.2 s, whichever is larger.
bool LengthAgrees(double inputSeconds, double tempoFactor, double resultSeconds);

// The pool that conversions measure and write tags on; a stop clears what has
// not started there yet.
QThreadPool& FileWorkPool();

// One file's conversion, driven by signals: measure the input's audio, let SoX
// write a new, exclusively created hidden file beside the result, give that
// file the input's tags, check that it is whole, then give it the final name,
// which replaces an earlier result of that name in one step. Until then an
// earlier result stays untouched, and on any failure or stop the hidden file
// goes. File work that may take long (measuring, tag writing) runs off the
// calling thread; nothing here ever waits for it.
class ConversionJob : public QObject {
    Q_OBJECT
public:
    ConversionJob(const QString& sox, const QString& input, const QString& output, const ConversionSettings& settings,
                  QObject* parent = nullptr);
    ~ConversionJob() override;

    // Starts the work; finished() follows, always after start() has returned.
    void start();
    // Ends the work without waiting: SoX is killed, the hidden file removed
    // once SoX is gone, and the job finishes as stopped; measuring or tag
    // writing under way ends off the thread and is thrown away. Nothing it
    // made counts as a result.
    void stop();

    const FileResult& result() const { return result_; }
    // How far the work has come, 0 to 1.
    double fraction() const;

signals:
    void progressed();
    void finished();

private:
    enum class Step { Waiting, Measuring, Converting, Tagging, Done };
    // What the pool's threads find.
    struct Measures {
        std::optional<int> bitRate;
        std::optional<qint64> lengthMs;
    };
    struct Tagged {
        TagCopyOutcome tags;
        std::optional<qint64> resultMs;
    };

    void measured(const Measures& measures);
    void converted(const SoxEnding& ending);
    // The finer engines' conversion in place of the one SoX child.
    void startFiner(const QString& bitRate);
    void finerEnded(const std::optional<QString>& failure);
    void startTagging();
    double secondsRead() const;
    void tagged(const Tagged& tagged);
    void fail(const QString& reason);
    void finish();
    void finishWithoutPartial();
    void discardPartial();

    QString sox_;
    QString input_;
    QString output_;
    ConversionSettings settings_;
    Step step_ = Step::Waiting;
    bool stopping_ = false;
    SoxChild* child_ = nullptr;
    FinerConversion* finer_ = nullptr;
    QString partial_;
    SoxProgress progress_{sox_};
    FileResult result_;
    std::optional<qint64> inputMs_;
};
