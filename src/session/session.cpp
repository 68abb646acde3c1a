#include "session/session.h"

#include "engine/paths.h"
#include "engine/soxtool.h"
#include "session/refusals.h"

Session::Session(QObject* parent) : QObject(parent), inputs_(this), selection_(&inputs_) {}

// A run still going is a child: it stops and removes its partial files as it goes.
Session::~Session() = default;

QString Session::selectedInput() const
{
    const QModelIndexList rows = selection_.selectedRows();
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
    if (!run_)
        setBusy(false);
}

Session::StartResult Session::startRun(const RunSettings& settings, bool resultsBesideInputs, int jobLimit,
                                       QString* refusal)
{
    if (busy_)
        return StartResult::Busy;
    if (const std::optional<QString> refused =
            BatchRefusal(inputs_.count(), FolderExists(settings.output.folder), resultsBesideInputs,
                         settings.conversion.speed, settings.conversion.pitch)) {
        *refusal = *refused;
        return StartResult::Refused;
    }
    const SoxTool sox = FindSox();
    if (sox.program.isEmpty()) {
        *refusal = sox.problem;
        return StartResult::Refused;
    }
    // The run keeps its own copies of the list and the settings.
    run_ = new BatchRun(sox.program, inputs_.paths(), settings, jobLimit, this);
    connect(run_, &BatchRun::finished, this, &Session::runEnded);
    setBusy(true);
    run_->start();
    return StartResult::Started;
}

void Session::stopRun()
{
    if (run_)
        run_->stop();
}

void Session::runEnded()
{
    const BatchOutcome outcome = run_->outcome();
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
