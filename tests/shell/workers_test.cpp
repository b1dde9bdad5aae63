#include <memory>
#include <stdexcept>
#include <thread>

#include <QCoreApplication>
#include <QObject>
#include <QStringList>
#include <QTest>
#include <QThread>
#include <QThreadPool>

#include <gtest/gtest.h>

#include "velkor/core/base/user_error.h"
#include "velkor/core/base/workers.h"

using namespace velkor;

namespace {

struct Loaded {
    QString name;
    int count = 0;
};

// Records, in arrival order, what a worker delivered to a receiver on the interface thread.
struct Recorder {
    QStringList events;
    QVariant result;
    Qt::HANDLE delivery_thread = nullptr;

    void watch(Worker *worker, QObject *context) {
        WorkerSignals *s = worker->worker_signals();
        QObject::connect(s, &WorkerSignals::succeeded, context, [this](const QVariant &v) {
            events << "succeeded";
            result = v;
            delivery_thread = QThread::currentThreadId();
        });
        QObject::connect(s, &WorkerSignals::failed, context, [this](const QString &text) {
            events << "failed:" + text;
            delivery_thread = QThread::currentThreadId();
        });
        QObject::connect(s, &WorkerSignals::finished, context, [this] { events << "finished"; });
    }

    bool wait_finished() {
        return QTest::qWaitFor([this] { return events.contains("finished"); }, 5000);
    }
};

}  // namespace

TEST(Worker, SuccessDeliversResultThenFinishedOnTheInterfaceThread) {
    QObject owner;
    WorkerSet workers(&owner);
    Recorder recorder;
    Qt::HANDLE operation_thread = nullptr;
    Worker *worker = Worker::from([&operation_thread] {
        operation_thread = QThread::currentThreadId();
        return Loaded{QStringLiteral("阵容"), 3};
    });
    recorder.watch(worker, &owner);
    workers.start(worker);
    EXPECT_EQ(workers.size(), 1u);
    ASSERT_TRUE(recorder.wait_finished());
    EXPECT_EQ(recorder.events, QStringList({"succeeded", "finished"}));
    const Loaded loaded = recorder.result.value<Loaded>();
    EXPECT_EQ(loaded.name, QStringLiteral("阵容"));
    EXPECT_EQ(loaded.count, 3);
    EXPECT_NE(operation_thread, QThread::currentThreadId());
    EXPECT_EQ(recorder.delivery_thread, QThread::currentThreadId());
    EXPECT_TRUE(workers.empty());
}

TEST(Worker, FailuresBecomeTheirTextThenFinished) {
    struct Case {
        std::function<QVariant()> operation;
        QString text;
    };
    const Case cases[] = {
        {[]() -> QVariant { throw UserError(QStringLiteral("没有可用本地缓存")); }, QStringLiteral("没有可用本地缓存")},
        {[]() -> QVariant { throw std::runtime_error("disk on fire"); }, QStringLiteral("disk on fire")},
        {[]() -> QVariant { throw 42; }, QStringLiteral("操作失败：发生未知错误。")},
    };
    QObject owner;
    WorkerSet workers(&owner);
    for (const Case &c : cases) {
        Recorder recorder;
        Worker *worker = new Worker(c.operation);
        recorder.watch(worker, &owner);
        workers.start(worker);
        ASSERT_TRUE(recorder.wait_finished()) << c.text.toStdString();
        EXPECT_EQ(recorder.events, QStringList({"failed:" + c.text, "finished"}));
    }
    EXPECT_TRUE(workers.empty());
}

TEST(Worker, ResultsForADestroyedReceiverAreDropped) {
    std::atomic<bool> release{false};
    std::atomic<bool> ran{false};
    int delivered = 0;
    auto owner = std::make_unique<QObject>();
    auto workers = std::make_unique<WorkerSet>(owner.get());
    Worker *worker = Worker::from([&] {
        while (!release) std::this_thread::yield();
        ran = true;
        return 1;
    });
    QObject::connect(worker->worker_signals(), &WorkerSignals::succeeded, owner.get(), [&] { ++delivered; });
    QObject::connect(worker->worker_signals(), &WorkerSignals::finished, owner.get(), [&] { ++delivered; });
    // Something outliving the owner still hears the end, which tells the test when to look.
    QObject watcher;
    bool finished = false;
    QObject::connect(worker->worker_signals(), &WorkerSignals::finished, &watcher, [&] { finished = true; });
    workers->start(worker);
    workers.reset();
    owner.reset();
    release = true;
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished; }, 5000));
    EXPECT_TRUE(ran);
    EXPECT_EQ(delivered, 0);
    QThreadPool::globalInstance()->waitForDone(5000);
}

TEST(WorkerTest, BlockingTasksAlwaysLeaveAPoolThreadForPainting) {
    // Qt's parallel fills run on the global pool while the interface thread waits for them.
    QThreadPool *pool = QThreadPool::globalInstance();
    const int previous = pool->maxThreadCount();
    pool->setMaxThreadCount(2);
    std::atomic<bool> release{false};
    std::atomic<int> running{0};
    WorkerSet workers(qApp);
    for (int i = 0; i < 4; ++i) {
        workers.start(Worker::from([&] {
            ++running;
            while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }));
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return running == 4; }, 5000));  // none waits in the queue
    EXPECT_LT(pool->activeThreadCount(), pool->maxThreadCount());
    release = true;
    ASSERT_TRUE(pool->waitForDone(5000));
    pool->setMaxThreadCount(previous);
}
