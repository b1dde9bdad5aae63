/*
 * Shared test scaffolding for main-window tests. when_modal polls for the next modal dialog of a
 * given type and runs an action on it, so tests can drive a blocking exec(). WindowFixture starts
 * an in-process server with the sample documents, points the app's data URL at it through the
 * environment, and signs a community client in. It then opens a MainWindow on demand. Accessors
 * read window state by widget object names. Teardown destroys the window before waiting on the
 * global thread pool.
 */
#pragma once

#include <functional>
#include <memory>

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QThreadPool>
#include <QTimer>

#include <gtest/gtest.h>

#include "sample_data.h"
#include "server/running_server.h"
#include "support/temp_dir.h"
#include "velkor/core/community/community_client.h"
#include "velkor/ui/main_window/main_window.h"
#include "velkor/ui/selector/comp_selector.h"

namespace velkor::test {

// This one bound, in milliseconds, is used for modal polling, loading waits and the thread-pool
// drain.
constexpr int WAIT_MS = 10000;

// Runs `action` on the next modal widget of type T as soon as it is shown (the caller's next
// blocking exec() call); the action must end the dialog. Gives up after WAIT_MS.
template <class T>
void when_modal(std::function<void(T *)> action) {
    // The timer is parented to qApp so it outlives this call and the caller's stack frame; it
    // deletes itself once it fires the action or gives up.
    auto *timer = new QTimer(qApp);
    auto waited = std::make_shared<int>(0);
    // waited is shared through a shared_ptr because the lambda is copied into the connection but
    // must keep one running total across ticks.
    QObject::connect(timer, &QTimer::timeout, timer, [timer, waited, action] {
        if (auto *dialog = qobject_cast<T *>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            action(dialog);
            return;
        }
        // Each tick adds the 10 ms interval, so after about WAIT_MS (1000 ticks) polling stops
        // without running the action.
        if ((*waited += 10) > WAIT_MS) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start(10);
}

// velkor-server in this process publishing the sample data and the community service; a signed-in
// community client; a main window that has loaded the data.
class WindowFixture : public ::testing::Test {
protected:
    // The environment is set before the client and any window exist, so they pick up this server's
    // URL. Registering may already sign in; login is tried only if it did not.
    explicit WindowFixture(server::DataDocuments documents = sample_documents()) : service(std::move(documents)) {
        qputenv("VELKOR_DATA_API_URL", QByteArray::fromStdString(service.base_url()));
        qunsetenv("VELKOR_LOCAL_ANALYSIS");
        dir = std::make_unique<TempDataDir>();
        client = std::make_unique<CommunityClient>(service.qbase_url(), dir->config().session_path);
        client->register_account(QStringLiteral("lineup_tester"), QStringLiteral("secret-123"));
        if (!client->signed_in()) client->login(QStringLiteral("lineup_tester"), QStringLiteral("secret-123"));
    }
    ~WindowFixture() override {
        // The window goes first so that no worker it started outlives it. Pool tasks are then
        // given up to WAIT_MS to finish before the environment is restored.
        window.reset();
        QThreadPool::globalInstance()->waitForDone(WAIT_MS);
        qunsetenv("VELKOR_DATA_API_URL");
    }

    static server::DataDocuments sample_documents() {
        const PublishedSample sample = publish_sample();
        return server::DataDocuments::from_json(sample.meta, sample.static_document, sample.comps);
    }

    MainWindow &open() {
        window = std::make_unique<MainWindow>(client.get());
        window->show();
        return *window;
    }
    MainWindow &open_loaded() {
        open();
        // Loaded means comps are present and no worker is still running.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !window->selection().comps().empty() && window->workers().empty(); },
                                    WAIT_MS));
        return *window;
    }
    // After the workers drain, a 20 ms wait lets queued events and signals be processed.
    void settle() {
        EXPECT_TRUE(QTest::qWaitFor([&] { return window->workers().empty(); }, WAIT_MS));
        QTest::qWait(20);
    }

    // Returns empty when the status label is hidden, so a stale hidden text is never read.
    QString status() const {
        auto *label = window->findChild<QLabel *>(QStringLiteral("ocrStatus"));
        return label && label->isVisible() ? label->text() : QString();
    }
    QString status_kind() const {
        auto *dot = window->findChild<QWidget *>(QStringLiteral("statusDot"));
        return dot ? dot->property("kind").toString() : QString();
    }
    QString like_text() const { return window->widgets().like_button->text(); }
    bool like_active() const { return window->widgets().like_button->property("active").toBool(); }
    QStringList target_keys() const {
        QStringList keys;
        // Empty target slots are skipped, so the result is shorter than the target list when some
        // are unset.
        for (const auto &hero : window->targets())
            if (hero) keys.append(hero->key);
        return keys;
    }
    const Comp &comp_at(size_t index) const { return window->selection().comps().at(index); }
    // Returns the filter combo's index for the entry built by CompSelector::entry, or -1 if there
    // is none.
    int selector_row(const QString &kind, const QVariant &value) const {
        return window->widgets().comp_filter->findData(CompSelector::entry(kind, value));
    }

    RunningServer service;
    std::unique_ptr<TempDataDir> dir;
    std::unique_ptr<CommunityClient> client;
    std::unique_ptr<MainWindow> window;
};

}  // namespace velkor::test
