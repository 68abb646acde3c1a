/*
 * Holds the input list with its selection and moves a batch run through its stages. startRun
 * checks the request and copies it into pending_, SoX is checked without waiting, soxChecked turns
 * the pending request into a BatchRun or a refusal, and runEnded removes the finished run. busy_
 * covers that whole span and also a preview's. Every change to it passes through setBusy, so
 * busyChanged is emitted only when the value really changes.
 */
#include "session/session.h"

#include "engine/paths.h"
#include "engine/soxtool.h"
#include "engine/workfolder.h"
#include "session/refusals.h"

#include <utility>

Session::Session(QObject* parent) : QObject(parent), inputs_(this), selection_(&inputs_) {}

// A run still going is a child: it stops and removes its partial files as it goes.
Session::~Session() = default;

QString Session::selectedInput() const
{
    const QModelIndexList rows = selection_.selectedRows();
    // Only the first selected row counts; with none selected the result is empty.
    return rows.isEmpty() ? QString() : inputs_.path(rows.constFirst().row());
}

bool Session::beginPreview()
{
    if (busy_)
        return false;
    setBusy(true);
    return true;
}

void Session::endPreview()
{
    // Busy stays set while a run is pending or under way, since the run holds it.
    if (!run_ && !pending_)
        setBusy(false);
}

Session::StartResult Session::startRun(const RunSettings& settings, bool resultsBesideInputs, int jobLimit,
                                       QString* refusal)
{
    if (busy_)
        return StartResult::Busy;
    std::optional<QString> refused = BatchRefusal(inputs_.count(), FolderExists(settings.output.folder),
                                                  resultsBesideInputs, settings.conversion.speed, settings.conversion.pitch);
    // The work folder is prepared only when the other checks pass, and its message refuses the run
    // just as theirs do.
    if (!refused)
        refused = PrepareWorkFolder();
    if (refused) {
        *refusal = *refused;
        return StartResult::Refused;
    }
    // The run keeps its own copies of the list and the settings.
    pending_ = Pending{inputs_.paths(), settings, jobLimit, false};
    setBusy(true);
    CheckSox(this, [this](const SoxTool& sox) { soxChecked(sox.program, sox.problem); });
    return StartResult::Starting;
}

void Session::soxChecked(const QString& sox, const QString& problem)
{
    // pending_ is emptied first, so a stopRun from here on finds no pending stage until run_ is
    // set.
    const Pending pending = *std::exchange(pending_, std::nullopt);
    // A stop that came during the SoX check reports a stopped outcome over the whole list, with no
    // file converted.
    if (pending.stopped) {
        setBusy(false);
        BatchOutcome outcome;
        outcome.total = int(pending.inputs.size());
        outcome.stopped = true;
        emit runFinished(outcome);
        return;
    }
    // An empty program path means SoX cannot be used; `problem` carries the message for the user.
    if (sox.isEmpty()) {
        setBusy(false);
        emit runRefused(problem);
        return;
    }
    run_ = new BatchRun(sox, pending.inputs, pending.settings, pending.jobLimit, this);
    connect(run_, &BatchRun::finished, this, &Session::runEnded);
    run_->start();
    emit runStarted();
}

void Session::stopRun()
{
    if (run_)
        run_->stop();
    else if (pending_)
        pending_->stopped = true;
}

void Session::runEnded()
{
    const BatchOutcome outcome = run_->outcome();
    // deleteLater, because this slot runs from the run's own finished signal.
    run_->deleteLater();
    run_ = nullptr;
    setBusy(false);
    emit runFinished(outcome);
}

void Session::setBusy(bool busy)
{
    if (busy_ == busy)
        return;
    busy_ = busy;
    emit busyChanged(busy);
}
