#pragma once

#include <functional>
#include <memory>
#include <set>
#include <type_traits>
#include <utility>

#include <QObject>
#include <QRunnable>
#include <QString>
#include <QVariant>

namespace velkor {

// The three outcomes of a Worker. The carrier lives on the thread that created the Worker (the
// interface thread); the pool thread emits, so connections to objects of the interface thread are
// queued and arrive there in the order sent: succeeded or failed, then finished.
class WorkerSignals : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    void succeeded(const QVariant &result);  // the operation returned
    void failed(const QString &text);        // the operation threw; the display text
    void finished();                         // always last
};

// A one-shot blocking operation run on QThreadPool::globalInstance(). A UserError becomes
// failed(its text), any other exception failed(its message); finished() follows in every case.
//
// Typical use in a widget (here `this`), which keeps a WorkerSet member `workers_`:
//
//     auto *worker = Worker::from([api] { return api->load_cached(); });   // any copyable result
//     connect(worker->worker_signals(), &WorkerSignals::succeeded, this, [this](const QVariant &v) {
//         _data_loaded(v.value<CachedData>());
//     });
//     connect(worker->worker_signals(), &WorkerSignals::failed, this, &MainWindow::_data_failed);
//     workers_.start(worker);
//
// Connecting with the widget as receiver or context is what drops late results: Qt removes those
// connections, and any of their calls still queued, when the widget is destroyed. The operation
// itself must not capture the widget; capture the shared services or values it needs instead.
class Worker : public QRunnable {
public:
    using Operation = std::function<QVariant()>;

    // The carrier is created here, on the calling thread. The pool deletes the task after run().
    explicit Worker(Operation operation);
    ~Worker() override;

    // Wraps an operation with any result type (void gives an invalid QVariant).
    template <class F>
    static Worker *from(F operation);

    // The carrier (named so because `signals` is a Qt keyword).
    WorkerSignals *worker_signals() const { return signals_.get(); }
    // Shared ownership of the carrier: it stays alive while the task runs or anyone holds it, and
    // is deleted on its own thread (deleteLater) when the last holder lets go.
    const std::shared_ptr<WorkerSignals> &shared_signals() const { return signals_; }

    void run() override;

private:
    Operation operation_;
    std::shared_ptr<WorkerSignals> signals_;
};

// Starts `worker` on the global thread pool.
void start_worker(Worker *worker);

// The running tasks of one owner (a widget or controller). Each task stays in the set from start
// until its finished() has been delivered; the owner can ask whether any task is still running.
// Destroying the set (with its owner) drops the remaining entries; tasks still running finish
// quietly, and their results reach only connections whose receivers still exist.
class WorkerSet {
public:
    // `owner` is the context of the set's own finished() connections; the set must not outlive it
    // (make it a member of the owner).
    explicit WorkerSet(QObject *owner);
    WorkerSet(const WorkerSet &) = delete;
    WorkerSet &operator=(const WorkerSet &) = delete;

    // Keeps `worker` until it has finished and starts it. Connect to its signals before this call.
    void start(Worker *worker);

    std::size_t size() const { return running_.size(); }
    bool empty() const { return running_.empty(); }

private:
    QObject *owner_;
    std::set<std::shared_ptr<WorkerSignals>> running_;
};

template <class F>
Worker *Worker::from(F operation) {
    using Result = std::invoke_result_t<F &>;
    if constexpr (std::is_void_v<Result>) {
        return new Worker([op = std::move(operation)]() mutable {
            op();
            return QVariant();
        });
    } else if constexpr (std::is_same_v<std::decay_t<Result>, QVariant>) {
        return new Worker(std::move(operation));
    } else {
        return new Worker([op = std::move(operation)]() mutable { return QVariant::fromValue(op()); });
    }
}

}  // namespace velkor
