// Stand-in pictures of the sample data: served from their folder by path, nothing outside it.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <httplib.h>

#include "server/sample_pictures.h"

namespace velkor::test {
namespace {

// The refused list expects an empty result for a parent step, a non-.png or upper-case name, an
// absolute path, an empty segment, a percent sign, the empty path, and a segment that is exactly a
// device name (con, nul, lpt9, aux, or com1 even with another extension before .png), whether it
// is the file or a folder.
TEST(SamplePictures, OnlyPlainLowerCasePngPathsBelowTheFolderAreLookedUp) {
    const std::string dir = "/srv/pictures";
    EXPECT_EQ(server::sample_picture_file(dir, "latest/game/assets/characters/tft17_jhin/square.png"),
              dir + "/latest/game/assets/characters/tft17_jhin/square.png");
    // Names that only begin like a device are ordinary files.
    EXPECT_EQ(server::sample_picture_file(dir, "latest/game/console.png"), dir + "/latest/game/console.png");
    // com10 is accepted while com1.tex.png is refused, so only the exact device names are
    // rejected, not longer numbers built on them.
    EXPECT_EQ(server::sample_picture_file(dir, "latest/game/com10.png"), dir + "/latest/game/com10.png");
    for (const char *refused :
         {"latest/game/../../etc/passwd.png", "latest/game/a.txt", "/etc/x.png", "latest/game/A.png",
          "latest/game//x.png", "latest/game/x%2e.png", "", "latest/game/con.png", "latest/game/nul/x.png",
          "latest/game/com1.tex.png", "latest/game/lpt9.png", "aux/game/x.png"})
        EXPECT_EQ(server::sample_picture_file(dir, refused), "") << refused;
    // With an empty folder nothing is looked up, even a path that passes every other check.
    EXPECT_EQ(server::sample_picture_file("", "latest/game/a.png"), "");
}

TEST(SamplePictures, AFileIsServedAsPngAndAMissingOneIs404) {
    QTemporaryDir folder;
    const std::string dir = folder.path().toStdString();
    std::filesystem::create_directories(dir + "/latest/game/assets");
    // The file holds only a short header, not a whole picture; the test expects exactly these
    // bytes back with image/png.
    std::ofstream(dir + "/latest/game/assets/tile.png", std::ios::binary) << "\x89PNG\r\n\x1a\n";

    httplib::Server http;
    server::install_sample_picture_route(http, dir);
    // bind_to_any_port picks a free loopback port and returns it; listen_after_bind then serves on
    // it in the thread, and the loop below waits for is_running before any request is sent.
    const int port = http.bind_to_any_port("127.0.0.1");
    std::thread thread([&] { http.listen_after_bind(); });
    while (!http.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));

    httplib::Client client("127.0.0.1", port);
    auto found = client.Get("/sample-assets/latest/game/assets/tile.png");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->status, 200);
    EXPECT_EQ(found->get_header_value("Content-Type"), "image/png");
    EXPECT_EQ(found->body, "\x89PNG\r\n\x1a\n");
    for (const char *missing :
         {"/sample-assets/latest/game/assets/none.png", "/sample-assets/latest/game/assets/../assets/tile.png"}) {
        auto answer = client.Get(missing);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 404) << missing;
    }
    // stop makes listen_after_bind return, which lets the join finish.
    http.stop();
    thread.join();
}

}  // namespace
}  // namespace velkor::test
