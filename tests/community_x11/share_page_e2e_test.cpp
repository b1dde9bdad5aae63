// The real program on the test display against the real local service, driven with xdotool as a
// person would: the title bar's community button opens the feed with the service's posts, a
// thumbnail is downloaded, "返回阵容" brings the comps back.
#include <QBuffer>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include "server/running_server.h"

using namespace velkor;
using namespace velkor::test;

namespace {

QString run(const QString &program, const QStringList &args) {
    QProcess process;
    process.start(program, args);
    process.waitForFinished(5000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

QString wait_for_window(const QString &pattern, int ms = 20000) {
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        const QString ids = run("xdotool", {"search", "--onlyvisible", "--name", pattern});
        if (!ids.isEmpty()) return ids.split('\n').first();
        QThread::msleep(50);
    }
    return {};
}

QSize window_size(const QString &id) {
    const QString geometry = run("xdotool", {"getwindowgeometry", id});
    const QString size = geometry.section("Geometry: ", 1).trimmed();
    return QSize(size.section('x', 0, 0).toInt(), size.section('x', 1, 1).toInt());
}

// A press and a release with a pause between them, at (x, y) of the window.
void click(const QString &id, int x, int y) {
    run("xdotool", {"mousemove", "--window", id, QString::number(x), QString::number(y)});
    QThread::msleep(80);
    run("xdotool", {"mousedown", "1"});
    QThread::msleep(90);
    run("xdotool", {"mouseup", "1"});
}

bool wait_until(const std::function<bool()> &done, int ms = 15000) {
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QThread::msleep(50);
    }
    return true;
}

std::string base64_png(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(28, 40, 66));
    QPainter painter(&image);
    painter.setBrush(QColor(232, 195, 116));
    painter.drawEllipse(QRect(width / 3, height / 6, height * 2 / 3, height * 2 / 3));
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toBase64().toStdString();
}

std::string token_of(const RawAnswer &answer) { return answer.body.value("token", std::string()); }

TEST(SharePageE2E, CommunityButtonOpensTheFeedAndBackReturnsToTheComps) {
    ASSERT_EQ(qgetenv("QT_QPA_PLATFORM"), "xcb") << "runs on the Xvfb display";
    RunningServer service;
    const std::string base = service.base_url();
    // Posts, a comment and a reply, made through the service's own interface.
    const std::string author = token_of(
        raw_request(base, "POST", "/api/v1/auth/register", R"({"username": "xiaoming", "password": "xiaoming-pass"})"));
    const std::string friend_token = token_of(
        raw_request(base, "POST", "/api/v1/auth/register", R"({"username": "laowang", "password": "laowang-pass"})"));
    ASSERT_FALSE(author.empty());
    RawAnswer first = raw_request(base, "POST", "/api/v1/share/posts",
                                  Json({{"body", "九五至尊 站位：后排双C，前排三坦。"},
                                        {"image_base64", base64_png(480, 240)},
                                        {"image_name", "board.png"}})
                                      .dump(),
                                  author);
    ASSERT_EQ(first.status, 200) << first.text;
    const long long post_id = first.body["post"]["id"].get<long long>();
    const std::string image_url = first.body["post"]["image_url"].get<std::string>();
    ASSERT_EQ(
        raw_request(base, "POST", "/api/v1/share/posts",
                    R"({"body": "今天连吃三把鸡，阵容见图。", "image_base64": "", "image_name": ""})", friend_token)
            .status,
        200);
    RawAnswer comment = raw_request(
        base, "POST", "/api/v1/comments",
        Json({{"target_type", "share_post"}, {"target_id", std::to_string(post_id)}, {"body", "前排用谁？"}}).dump(),
        friend_token);
    ASSERT_EQ(comment.status, 200) << comment.text;
    ASSERT_EQ(raw_request(base, "POST", "/api/v1/comments",
                          Json({{"target_type", "share_post"},
                                {"target_id", std::to_string(post_id)},
                                {"body", "三个坦克就行"},
                                {"parent_id", comment.body["comment"]["id"]}})
                              .dump(),
                          author)
                  .status,
              200);

    // The program signs in as a third user.
    RawAnswer viewer =
        raw_request(base, "POST", "/api/v1/auth/register", R"({"username": "viewer", "password": "viewer-pass"})");
    QTemporaryDir data;
    {
        QFile session(data.filePath("session.json"));
        ASSERT_TRUE(session.open(QIODevice::WriteOnly));
        session.write(Json({{"token", token_of(viewer)}, {"user", viewer.body["user"]}}).dump().c_str());
    }
    QProcess app;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VELKOR_APP_DATA_DIR", data.path());
    env.insert("VELKOR_APP_API_URL", QString::fromStdString(base));
    env.insert("VELKOR_DATA_API_URL", QString::fromStdString(base));
    app.setProcessEnvironment(env);
    app.start(QStringLiteral(VELKOR_APP_PATH), {});
    ASSERT_TRUE(app.waitForStarted(5000));
    const QString id = wait_for_window("^Velkor$");
    ASSERT_FALSE(id.isEmpty()) << "no main window";
    QThread::msleep(600);
    const QSize main_face = window_size(id);
    ASSERT_GT(main_face.width(), 0);

    // The community button: fourth from the right in the title bar (68 wide, after three 28-pixel
    // buttons with 8 pixels between them and a 10-pixel margin).
    click(id, main_face.width() - 1 - 10 - 3 * (28 + 8) - 34, 24);
    ASSERT_TRUE(wait_until([&] { return window_size(id).height() >= 420 + 40; }))
        << "the share page did not open: " << window_size(id).height();
    // The feed's first card loads its thumbnail: the picture lands in the image cache.
    const QString absolute = QString::fromStdString(base + image_url);
    const QString digest = QCryptographicHash::hash(absolute.toUtf8(), QCryptographicHash::Md5).toHex();
    const QString cached = data.filePath("data/cache/images/" + digest + ".png");
    EXPECT_TRUE(wait_until([&] { return QFile::exists(cached); })) << cached.toStdString();
    QThread::msleep(500);
    // VELKOR_SCREENSHOT_DIR keeps a picture of the feed for a person to look at.
    if (const QString shots = qEnvironmentVariable("VELKOR_SCREENSHOT_DIR"); !shots.isEmpty())
        run("import", {"-window", "root", shots + "/share-feed-e2e.png"});

    // "返回阵容", the right-most button of the page's header row.
    click(id, main_face.width() - 1 - 14 - 36, 1 + 46 + 12 + 23);
    // The comps face again: its height (the footer's text may have changed meanwhile), not the page's.
    EXPECT_TRUE(wait_until([&] { return window_size(id).height() < 420; }))
        << "still " << window_size(id).height() << ", comps face was " << main_face.height();

    app.kill();
    app.waitForFinished(3000);
}

}  // namespace
