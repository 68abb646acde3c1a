/*
 * Runs folder scans on a private QThreadPool and posts each result back to this object's thread
 * with a queued call, which is where running_ decreases and `done` runs. Each scan captures the
 * stop flag current at its start; stopAll sets that flag and replaces it.
 */
#include "filelist/backgroundscans.h"

BackgroundScans::BackgroundScans(QObject* parent) : QObject(parent) {}

BackgroundScans::~BackgroundScans()
{
    stopAll();
    pool_.waitForDone();  // no worker may reach this object once it is gone
}

void BackgroundScans::run(std::function<FolderScanResult(const ScanHooks&)> scan,
                          std::function<void(const ScanIntake&)> done)
{
    ++running_;
    pool_.start([this, scan = std::move(scan), done = std::move(done), stop = stop_] {
        ScanIntake intake;
        ScanHooks hooks;
        hooks.keepGoing = [stop] { return !stop->load(); };
        intake.found = scan(hooks);
        // A stop that arrives after the scan returns still marks the result as stopped.
        intake.found.stopped = intake.found.stopped || stop->load();
        QMetaObject::invokeMethod(
            this,
            [this, done, intake] {
                --running_;
                done(intake);
            },
            Qt::QueuedConnection);
    });
}

void BackgroundScans::stopAll()
{
    stop_->store(true);
    stop_ = std::make_shared<std::atomic_bool>(false);  // later scans start afresh
}
