#pragma once
#include "engine/batchrun.h"
#include "session/inputlistmodel.h"

#include <QItemSelectionModel>
#include <QObject>
#include <QString>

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

    enum class StartResult { Started, Busy, Refused };
    // Starts converting every listed file with the settings as they are now:
    // a change to the list or the settings meanwhile does not reach this run.
    // Refused with the message to show (`refusal`) when the list is empty, the
    // results' folder is missing, nothing would change or SoX cannot be used.
    StartResult startRun(const RunSettings& settings, bool resultsBesideInputs, int jobLimit, QString* refusal);
    // Stops the run at once; runFinished follows.
    void stopRun();
    // The run under way, or none. Its signals tell each file's progress.
    BatchRun* run() const { return run_; }

signals:
    void busyChanged(bool busy);
    void runFinished(const BatchOutcome& outcome);

private:
    void setBusy(bool busy);
    void runEnded();

    InputListModel inputs_;
    QItemSelectionModel selection_;
    bool busy_ = false;
    BatchRun* run_ = nullptr;
};
