#pragma once

#include <memory>

#include <QLabel>
#include <QLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include "community/modal_driver.h"
#include "support/temp_dir.h"
#include "support/test_server.h"
#include "velkor/core/community/community_client.h"
#include "velkor/core/base/json_io.h"

namespace velkor::test {

// A canned community service on 127.0.0.1 and a real client signed in to it.
class CommunityFixture : public ::testing::Test {
protected:
    TempDataDir dir;
    TestServer server;
    ModalDriver modals;
    std::shared_ptr<CommunityClient> client;

    void TearDown() override { TasksDone(); }

    void SetUp() override {
        write_test_file(dir.config().session_path, R"({"token": "tok", "user": {"username": "amy"}})");
        client =
            std::make_shared<CommunityClient>(QString::fromStdString(server.base_url()), dir.config().session_path);
    }

    // The JSON body of the last POST to `path` (null when there was none).
    Json last_body(const std::string &path) const {
        auto requests = server.requests_to(path);
        for (auto it = requests.rbegin(); it != requests.rend(); ++it)
            if (it->method == "POST") return Json::parse(it->body, nullptr, false);
        return nullptr;
    }
    bool wait_requests(const std::string &path, size_t count, int ms = 8000) {
        return wait_until([&] { return server.count(path) >= count; }, ms);
    }
};

// The widgets a vertical list holds, in order (stretches and spacers skipped).
inline std::vector<QWidget *> list_widgets(QLayout *layout) {
    std::vector<QWidget *> widgets;
    for (int i = 0; i < layout->count(); ++i)
        if (QWidget *widget = layout->itemAt(i)->widget()) widgets.push_back(widget);
    return widgets;
}

}  // namespace velkor::test
