// What an upload cut short by a kill leaves behind (a temporary file, a picture stored before its
// post) is swept when the service starts; pictures of posts stay. In the shared database a picture
// younger than the grace time stays too: another instance may be writing its post right now.
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "running_server.h"
#include "support/hostile_images.h"

namespace velkor::test {
namespace {

namespace fs = std::filesystem;

// Runs a service on `s` around `use`, given its base URL.
void with_service(const server::ServerSettings &s, const std::function<void(const std::string &)> &use) {
    server::VelkorServer service(s, {});
    service.bind();
    std::thread serving([&] { service.listen(); });
    while (!service.running()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    use(service.base_url());
    service.stop();
    serving.join();
}

long long image_rows(const std::string &database, const std::string &name) {
    auto c = server::open_postgresql(database);
    auto row = c->prepare("SELECT COUNT(*) FROM images WHERE name = ?1");
    row.bind(1, name);
    row.step();
    return row.int_at(0);
}

}  // namespace

TEST(UploadLeftovers, AreSweptAtStartAndPicturesOfPostsStay) {
    QTemporaryDir dir;
    server::ServerSettings s;
    s.port = 0;
    s.data_dir = dir.filePath(QStringLiteral("server")).toStdString();
    s.password_cost = server::PasswordCost::min;
    s.database = fresh_test_database();
    s.limits.registrations_per_address.limit = 0;
    std::string posted;
    with_service(s, [&](const std::string &url) {
        auto made = raw_request(url, "POST", "/api/v1/auth/register", R"({"username":"poster","password":"12345678"})");
        ASSERT_EQ(made.status, 200) << made.text;
        auto post = raw_request(
            url, "POST", "/api/v1/share/posts",
            Json{{"body", "有图"}, {"image_base64", png_of(2, 2).toBase64().toStdString()}, {"image_name", "a.png"}}
                .dump(),
            made.body["token"]);
        ASSERT_EQ(post.status, 200) << post.text;
        posted = post.body["post"]["image_url"];
    });
    ASSERT_FALSE(posted.empty());
    const std::string orphan = "0123456789abcdef0123456789abcdef.png", recent = "fedcba9876543210fedcba9876543210.png";
    const std::string images = s.data_dir + "/images/";
    if (s.database.empty()) {
        for (const std::string &name : {orphan, orphan + ".tmp", std::string("a1.png.tmp")})
            std::ofstream(images + name) << "\x89PNG";
    } else {
        auto c = server::open_postgresql(s.database);
        for (const auto &[name, age] : {std::pair(orphan, 7200), std::pair(recent, 0)})
            c->prepare("INSERT INTO images (name, bytes, created_at) VALUES (?1, ?2, ?3)")
                .bind(1, name)
                .bind_blob(2, "\x89PNG")
                .bind(3, (long long)std::time(nullptr) - age)
                .run();
    }

    with_service(s, [&](const std::string &url) {
        EXPECT_EQ(raw_request(url, "GET", posted).status, 200);
        EXPECT_EQ(raw_request(url, "GET", "/api/v1/share/images/" + orphan).status, 404);
    });
    if (s.database.empty()) {
        std::vector<std::string> left;
        for (const auto &entry : fs::directory_iterator(images)) left.push_back(entry.path().filename().string());
        EXPECT_EQ(left, std::vector<std::string>{posted.substr(posted.rfind('/') + 1)});
    } else {
        EXPECT_EQ(image_rows(s.database, orphan), 0);
        EXPECT_EQ(image_rows(s.database, recent), 1);
    }
}

}  // namespace velkor::test
