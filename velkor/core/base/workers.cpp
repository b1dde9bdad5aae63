#include "velkor/core/base/workers.h"

#include <exception>

#include <QThreadPool>

#include "velkor/core/base/user_error.h"

namespace velkor {

namespace {

// The carrier belongs to the thread that created it; whoever lets go of it last (often the pool
// thread, when the task is deleted) must not delete it there.
void delete_on_own_thread(WorkerSignals *carrier) { carrier->deleteLater(); }

}  // namespace

Worker::Worker(Operation operation)
    : operation_(std::move(operation)), signals_(new WorkerSignals, &delete_on_own_thread) {
    setAutoDelete(true);
}

Worker::~Worker() = default;

void Worker::run() {
    // The carrier is held by this task until it is deleted, so every emission has a live sender;
    // receivers that went away meanwhile have lost their connections and get nothing.
    WorkerSignals *out = signals_.get();
    try {
        if (!operation_) throw UserError(QStringLiteral("没有可执行的操作。"));
        QVariant result = operation_();
        emit out->succeeded(result);
    } catch (const std::exception &error) {
        emit out->failed(error_text(error));
    } catch (...) {
        emit out->failed(QStringLiteral("操作失败：发生未知错误。"));
    }
    emit out->finished();
}

void start_worker(Worker *worker) {
    QThreadPool *pool = QThreadPool::globalInstance();
    // Qt paints large fills in parallel on this same pool and waits for them on the interface
    // thread. Were every thread held by a blocking task (a slow service, on a two-core machine
    // just two of them), painting would stall until one ended. So every running task keeps one
    // thread free beside it; idle threads expire on their own.
    const int needed = pool->activeThreadCount() + 2;
    if (pool->maxThreadCount() < needed) pool->setMaxThreadCount(needed);
    pool->start(worker);
}

WorkerSet::WorkerSet(QObject *owner) : owner_(owner) {}

void WorkerSet::start(Worker *worker) {
    std::shared_ptr<WorkerSignals> carrier = worker->shared_signals();
    running_.insert(carrier);
    // Queued to the owner's thread after the result, so the entry leaves once both have arrived.
    QObject::connect(carrier.get(), &WorkerSignals::finished, owner_, [this, raw = carrier.get()] {
        for (auto it = running_.begin(); it != running_.end(); ++it) {
            if (it->get() == raw) {
                running_.erase(it);
                break;
            }
        }
    });
    start_worker(worker);
}

}  // namespace velkor
