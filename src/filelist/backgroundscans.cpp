#include "filelist/backgroundscans.h"

BackgroundScans::BackgroundScans(QObject* parent) : QObject(parent) {}

BackgroundScans::~BackgroundScans()
{
    stopAll();
    pool_.waitForDone();  // no worker may reach this object once it is gone
}

void BackgroundScans::run(std::function<ScanIntake(const ScanHooks&)> scan, std::function<void(const ScanIntake&)> done)
{
    ++running_;
    pool_.start([this, scan = std::move(scan), done = std::move(done), stop = stop_] {
        ScanIntake intake;
        ScanHooks hooks;
        hooks.keepGoing = [stop] { return !stop->load(); };
        // Failures are told on the window's thread, once the scan is over.
        hooks.failed = [&intake](const ScanFailure& failure) { intake.failures.append(failure); };
        ScanIntake result = scan(hooks);
        result.failures = intake.failures;
        result.stopped = result.stopped || stop->load();
        QMetaObject::invokeMethod(
            this,
            [this, done, result] {
                --running_;
                done(result);
            },
            Qt::QueuedConnection);
    });
}

void BackgroundScans::stopAll()
{
    stop_->store(true);
    stop_ = std::make_shared<std::atomic_bool>(false);  // later scans start afresh
}
