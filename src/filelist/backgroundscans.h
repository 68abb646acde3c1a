#pragma once
#include "engine/folderscan.h"

#include <QList>
#include <QObject>
#include <QThreadPool>
#include <atomic>
#include <functional>
#include <memory>

// What a scan brings back to the window.
struct ScanIntake {
    FolderScanResult found;
};

// Folder scans run on a worker thread of their own, so that the window goes
// on (repaints, clicks) while a large tree is read, and no click's slot waits.
class BackgroundScans : public QObject {
public:
    explicit BackgroundScans(QObject* parent);
    ~BackgroundScans() override;  // stops the scans and waits for them

    // Runs `scan` off the window's thread with hooks that end it on stopAll();
    // `done` runs here afterwards, unless this object is gone by then.
    void run(std::function<FolderScanResult(const ScanHooks&)> scan, std::function<void(const ScanIntake&)> done);
    // Ends every running scan early; their results are marked stopped.
    void stopAll();
    bool running() const { return running_ > 0; }

private:
    QThreadPool pool_;
    std::shared_ptr<std::atomic_bool> stop_ = std::make_shared<std::atomic_bool>(false);
    int running_ = 0;
};
