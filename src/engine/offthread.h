#pragma once
#include <QFutureWatcher>
#include <QObject>
#include <QPromise>
#include <QThreadPool>
#include <memory>

// File work that may take long (a whole file read on slow storage) runs on a
// pool thread; its result comes back on `context`'s thread to `done`. When
// `context` goes first, or the task is cleared from the pool before it ran,
// `done` is never called and the result is thrown away: nobody waits for it.
template <typename Result, typename Work, typename Done>
void RunOffThread(QThreadPool& pool, QObject* context, Work work, Done done)
{
    auto promise = std::make_shared<QPromise<Result>>();
    auto* watcher = new QFutureWatcher<Result>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, context, [watcher, done] {
        watcher->deleteLater();
        if (watcher->future().resultCount() > 0)
            done(watcher->future().result());
    });
    watcher->setFuture(promise->future());
    promise->start();
    // A task the pool drops unrun takes its promise with it, which ends the future without a result.
    pool.start([promise, work] {
        promise->addResult(work());
        promise->finish();
    });
}

// A pool of `threads` that is never destroyed: destroying a pool (and
// ~QCoreApplication, for the global one) waits for every task still running.
inline QThreadPool* LastingPool(int threads)
{
    auto* pool = new QThreadPool;
    pool->setMaxThreadCount(threads);
    return pool;
}
