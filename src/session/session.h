#pragma once
#include "engine/batchrun.h"
#include "session/inputlistmodel.h"

#include <QItemSelectionModel>
#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>

// What the window and the command line drive, without any widget: the input
// list, the batch run and whether a run or a preview is under way. Lives on
// the thread that runs the event loop.
class Session : public QObject {
    Q_OBJECT
public:
    explicit Session(QObject* parent = nullptr);
    ~Session() override;

    InputListModel* inputs() { return &inputs_; }
    const InputListModel* inputs() const { return &inputs_; }
    // The window's list shows this selection; the preview plays its first entry.
    QItemSelectionModel* selection() { return &selection_; }
    // The path of the selected entry, empty when none is selected.
    QString selectedInput() const;

    // A run or a preview is under way; neither starts while the other goes on.
    bool busy() const { return busy_; }
    // A preview holds the busy state from its start until its end; false when busy.
    bool beginPreview();
    void endPreview();

    enum class StartResult { Starting, Busy, Refused };
    // Starts converting every listed file with the settings as they are now:
    // a change to the list or the settings meanwhile does not reach this run.
    // Refused at once, with the message to show (`refusal`), when the list is
    // empty, the results' folder is missing, nothing would change or the work
    // folder cannot be made. Otherwise the session is busy from here on and
    // SoX is checked without waiting: runStarted() follows, or runRefused()
    // when SoX cannot be used.
    StartResult startRun(const RunSettings& settings, bool resultsBesideInputs, int jobLimit, QString* refusal);
    // Stops the run at once; runFinished follows (also for a run whose SoX
    // check is still under way: it then never begins).
    void stopRun();
    // The run under way, or none. Its signals tell each file's progress.
    BatchRun* run() const { return run_; }

signals:
    void busyChanged(bool busy);
    void runStarted();
    // SoX cannot be used; `message` tells the user what to install.
    void runRefused(const QString& message);
    void runFinished(const BatchOutcome& outcome);

private:
    void setBusy(bool busy);
    void soxChecked(const QString& sox, const QString& problem);
    void runEnded();

    InputListModel inputs_;
    QItemSelectionModel selection_;
    bool busy_ = false;
    BatchRun* run_ = nullptr;
    // Between startRun and SoX's answer: what the run will be.
    struct Pending {
        QStringList inputs;
        RunSettings settings;
        int jobLimit = 1;
        bool stopped = false;
    };
    std::optional<Pending> pending_;
};
