#pragma once
#include "engine/soxprogress.h"

#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QString>

// The two sliders that shape a conversion: speed -10 to 10, pitch -120 to 120.
struct ConversionSettings {
    int speed = 0;
    int pitch = 0;
};

// How one file's conversion ended.
struct FileResult {
    bool success = false;
    bool stopped = false;  // ended by a stop: neither a result nor a failure
    QString reason;        // why it failed
};

// The factor by which a speed slider value changes the tempo (1 for 0).
double TempoFactor(int speed);

// Whether a result of `resultSeconds` is the whole of an input of which SoX read
// `inputSeconds`, at that tempo: within 2 % or 0.2 s, whichever is larger.
bool LengthAgrees(double inputSeconds, double tempoFactor, double resultSeconds);

// One file's conversion, driven by its child processes' signals: probe the
// bit rate, let SoX write a new, exclusively created hidden file beside the
// result, check that the result is whole, then give it the final name, which
// replaces an earlier result of that name in one step. Until then an earlier
// result stays untouched, and on any failure or stop the hidden file goes.
class ConversionJob : public QObject {
    Q_OBJECT
public:
    ConversionJob(const QString& sox, const QString& input, const QString& output, const ConversionSettings& settings,
                  QObject* parent = nullptr);
    ~ConversionJob() override;

    const QString& input() const { return input_; }
    const QString& output() const { return output_; }

    // Starts the work; finished() follows, always after start() has returned.
    void start();
    // Ends the work at once: SoX is killed, the hidden file removed, and the
    // job finishes as stopped. Nothing it made counts as a result.
    void stop();

    bool isFinished() const { return step_ == Step::Done; }
    const FileResult& result() const { return result_; }
    // How far the work has come, 0 to 1.
    double fraction() const;

signals:
    void progressed();
    void finished();

private:
    enum class Step { Waiting, Probing, Converting, Measuring, Done };

    // Starts the next child; `ended` runs when it has ended.
    void startChild(const QStringList& arguments, bool lowerPriority, void (ConversionJob::*ended)());
    void probed();
    void converted();
    void measured();
    void fail(const QString& reason);
    void finish();
    void discardPartial();
    void endChild();

    QString sox_;
    QString input_;
    QString output_;
    ConversionSettings settings_;
    Step step_ = Step::Waiting;
    QPointer<QProcess> child_;
    QString partial_;
    SoxProgress progress_{sox_};
    FileResult result_;
};
