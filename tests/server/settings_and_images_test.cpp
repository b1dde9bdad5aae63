// Service settings from the environment and the command line; image type detection.
#include <cstdlib>

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>

#include <gtest/gtest.h>

#include "running_server.h"
#include "support/hostile_images.h"
#include "server/server_settings.h"

namespace velkor::test {
namespace {

// The environment is set first: --port 9200 on the command line wins over VELKOR_SERVER_PORT,
// while the data folder and password cost, absent from the line, come from the environment.
TEST(ServerSettings, CommandLineOverridesEnvironment) {
    setenv("VELKOR_SERVER_PORT", "9100", 1);
    setenv("VELKOR_SERVER_DATA_DIR", "/tmp/from-env", 1);
    setenv("VELKOR_SERVER_PASSWORD_COST", "min", 1);
    auto s = server::parse_server_settings({"--port", "9200", "--threads", "8"});
    EXPECT_EQ(s.host, "127.0.0.1");  // loopback by default
    EXPECT_EQ(s.port, 9200);
    EXPECT_EQ(s.data_dir, "/tmp/from-env");
    EXPECT_EQ(s.threads, 8);
    EXPECT_EQ(s.password_cost, server::PasswordCost::min);
    // Unset so that the parses below, and later tests in this process, see the defaults: port 8790
    // and interactive cost.
    for (const char *name : {"VELKOR_SERVER_PORT", "VELKOR_SERVER_DATA_DIR", "VELKOR_SERVER_PASSWORD_COST"})
        unsetenv(name);
    EXPECT_EQ(server::parse_server_settings({}).port, 8790);
    EXPECT_EQ(server::parse_server_settings({}).password_cost, server::PasswordCost::interactive);

    // Each list must throw invalid_argument: a port above 65535, a port with trailing letters,
    // zero threads, an unknown cost, an option missing its value, an unknown option and an empty
    // host; bad[0] names the case in the failure message.
    for (const std::vector<std::string> &bad : std::vector<std::vector<std::string>>{{"--port", "70000"},
                                                                                     {"--port", "12x"},
                                                                                     {"--threads", "0"},
                                                                                     {"--password-cost", "none"},
                                                                                     {"--port"},
                                                                                     {"--bogus", "1"},
                                                                                     {"--host", ""}})
        EXPECT_THROW(server::parse_server_settings(bad), std::invalid_argument) << bad[0];
}

// Registers through the raw HTTP endpoint and keeps the returned token as the bearer for every
// upload below.
TEST(Images, EveryAcceptedTypeIsServedWithItsType) {
    RunningServer service;
    auto reg =
        raw_request(service.base_url(), "POST", "/api/v1/auth/register", R"({"username":"img","password":"12345678"})");
    std::string token = reg.body["token"];
    struct Case {
        QByteArray bytes;
        const char *type;
    };
    // Encodes a 6 x 4 image of one colour in the named Qt format into a byte array through a
    // QBuffer.
    auto encoded = [](const char *format) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImage image(6, 4, QImage::Format_RGB32);
        image.fill(QColor(200, 60, 30));
        image.save(&buffer, format);
        return bytes;
    };
    // The GIF's length, 43, is given explicitly because the literal contains zero bytes, which
    // would otherwise end the QByteArray at the first one.
    const Case cases[] = {
        {png_of(5, 3), "image/png"},
        {encoded("jpeg"), "image/jpeg"},
        {encoded("webp"), "image/webp"},
        {QByteArray("GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00!\xf9\x04\x01\x00\x00\x00\x00"
                    ",\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;",
                    43),
         "image/gif"},
    };
    for (const auto &k : cases) {
        // The client's file name says nothing: the bytes decide.
        Json body{{"body", ""}, {"image_base64", k.bytes.toBase64().toStdString()}, {"image_name", "photo.exe"}};
        // A stored post answers 200 and carries post.image_url, a path that is fetched from the
        // same base URL without a token.
        auto created = raw_request(service.base_url(), "POST", "/api/v1/share/posts", body.dump(), token);
        ASSERT_EQ(created.status, 200) << k.type << created.text;
        auto image = raw_request(service.base_url(), "GET", created.body["post"]["image_url"]);
        // The served type must follow the detected bytes, and the body must come back byte for
        // byte.
        EXPECT_EQ(image.content_type, k.type);
        EXPECT_EQ(image.text, k.bytes.toStdString());
    }
    // Each refusal looks like a known type at first: a RIFF of another kind, a GIF signature with
    // another version, a broken PNG signature and SVG text; the RIFF size is explicit because of
    // its zero bytes.
    for (const QByteArray &refused : {QByteArray("RIFF\x10\0\0\0WAVEfmt ", 16), QByteArray("GIF90a"),
                                      QByteArray("\x89PNX"), QByteArray("<svg xmlns='http://www.w3.org/2000/svg'/>")}) {
        Json body{{"body", ""}, {"image_base64", refused.toBase64().toStdString()}, {"image_name", "a.png"}};
        auto answer = raw_request(service.base_url(), "POST", "/api/v1/share/posts", body.dump(), token);
        EXPECT_EQ(answer.status, 400);
        // Every refusal is 400 with the same message, which names the four accepted types.
        EXPECT_EQ(error_of(answer), "只支持 PNG、JPEG、WebP 或 GIF 图片");
    }
}

}  // namespace
}  // namespace velkor::test
