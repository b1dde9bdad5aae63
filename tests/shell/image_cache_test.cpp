/*
 * Tests ImageCache, which keeps downloaded images in a folder under a name made from a digest of
 * the URL plus an extension. get() returns the image from disk, or a null image while it starts a
 * download. Finished downloads queue up until drain() hands them over, at most thirty per call,
 * and emits image_ready for each success; in_flight() reports URLs that have not been drained yet.
 * The fixture pairs a temporary folder with a local TestServer. A drain interval of zero leaves
 * draining manual, so tests call wait_pending() and then drain().
 */
#include <memory>
#include <string>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSignalSpy>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "support/hostile_images.h"
#include "support/temp_dir.h"
#include "support/test_server.h"
#include "velkor/core/base/image_cache.h"

using namespace velkor;
using velkor::test::CannedResponse;
using velkor::test::read_test_file;
using velkor::test::TestServer;
using velkor::test::write_test_file;

namespace {

// A 200 response with a PNG content type. The last two fields are left empty.
CannedResponse image_response(const std::string &body) { return CannedResponse{200, body, "image/png", {}, {}}; }

class ImageCacheTest : public ::testing::Test {
protected:
    // A cache over the test folder; manual draining unless an interval is given.
    std::unique_ptr<ImageCache> make_cache(int drain_interval_ms = 0, int threads = ImageCache::DOWNLOAD_THREADS) {
        // A drain interval of 0 means completions sit in the queue until drain() is called.
        return std::make_unique<ImageCache>(ImageCacheOptions{folder.path(), threads, drain_interval_ms});
    }

    QString url(const std::string &path) const { return QString::fromStdString(server.base_url() + path); }

    // Waits up to ten seconds until at least count completions are queued. It does not drain them,
    // so in_flight() stays true meanwhile.
    static bool wait_pending(const ImageCache &cache, std::size_t count) {
        return QTest::qWaitFor([&] { return cache.pending_completions() >= count; }, 10000);
    }

    // Lists files only, so tests can check that no other file was left behind.
    QStringList files() const { return QDir(folder.path()).entryList(QDir::Files | QDir::NoDotAndDotDot); }

    QTemporaryDir folder;
    TestServer server;
};

}  // namespace

// The extension comes from the last path component. A component with no extension, or one that
// starts with a dot, gets ".png".
TEST(ImageCacheNaming, DigestOfUrlWithExtensionOfLastComponent) {
    const struct {
        const char *url;
        const char *name;
    } cases[] = {
        {"https://cdn.example/latest/game/icons/ahri.jpg?size=64&v=2", "b047aabcc0c6e8ddecea9093d26d3cfd.jpg"},
        {"https://cdn.example/latest/game/icons/ahri", "17c12d0f39f3d82dafefc1ee20fc0178.png"},
        {"https://cdn.example/a/b.png", "bff4e587e413d3ad02f6f4a6247aa2a2.png"},
        {"https://cdn.example/a/.hidden", "07fe87a49acce5b12997f99c9c13f298.png"},
        // Separators or other unusual characters never reach the file name.
        {"https://cdn.example/a/b.png\\..\\evil", "774aebab3d9bdf77dbf8af6f8d22672c.png"},
        {"https://cdn.example/a/阿狸.webp", "c4ae0176e575172e994b2972990b7eec.webp"},
    };
    for (const auto &c : cases) EXPECT_EQ(ImageCache::cache_file_name(QString::fromUtf8(c.url)), c.name) << c.url;
}

// Besides returning null, an empty URL must send no request, which the short wait gives a chance
// to show.
TEST_F(ImageCacheTest, EmptyUrlGivesNothingAndStartsNothing) {
    auto cache = make_cache();
    EXPECT_TRUE(cache->get(QString()).isNull());
    EXPECT_FALSE(cache->in_flight(QString()));
    QTest::qWait(20);
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(ImageCacheTest, TwoRequestsForOneUrlDownloadOnceAndBothHearIt) {
    const std::string body = test::png_of(4, 4, Qt::red).toStdString();
    server.set("GET", "/icons/ahri.jpg", image_response(body));
    // Uses the real drain interval, so completions are delivered by the cache's timer instead of
    // explicit drain() calls.
    auto cache = make_cache(ImageCache::DRAIN_INTERVAL_MS);
    const QString ahri = url("/icons/ahri.jpg?size=64");

    QStringList first, second;
    QObject a, b;
    QObject::connect(cache.get(), &ImageCache::image_ready, &a,
                     [&](const QString &u, const QByteArray &) { first << u; });
    QObject::connect(cache.get(), &ImageCache::image_ready, &b, [&](const QString &u, const QByteArray &d) {
        second << u;
        EXPECT_EQ(d.toStdString(), body);
    });
    EXPECT_TRUE(cache->get(ahri).isNull());
    // The second call also returns null: nothing is on disk yet, so it joins the download already
    // pending.
    EXPECT_TRUE(cache->get(ahri).isNull());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !first.isEmpty() && !second.isEmpty(); }, 10000));
    EXPECT_EQ(first, QStringList{ahri});
    EXPECT_EQ(second, QStringList{ahri});
    // Two get() calls made one request, and both receivers heard the signal exactly once.
    EXPECT_EQ(server.count("/icons/ahri.jpg"), 1u);
    const auto request = server.requests_to("/icons/ahri.jpg").front();
    // The query reaches the server unchanged, even though it plays no part in the file extension.
    EXPECT_EQ(request.query, "size=64");
    EXPECT_EQ(request.header("User-Agent"), "Velkor/0.1");

    // Stored under the digest with the extension of the path, the query left out.
    EXPECT_TRUE(cache->cache_path(ahri).endsWith(".jpg"));
    EXPECT_EQ(files(), QStringList{ImageCache::cache_file_name(ahri)});
    EXPECT_EQ(read_test_file(cache->cache_path(ahri)).toStdString(), body);
    const QImage image = cache->get(ahri);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(4, 4));
    EXPECT_FALSE(cache->in_flight(ahri));
}

// The first cache downloads, drains and is destroyed. A fresh cache must then read the file from
// disk.
TEST_F(ImageCacheTest, FilesOnDiskAreServedWithoutNetwork) {
    server.set("GET", "/icons/shen", image_response(test::png_of(6, 6, Qt::blue).toStdString()));
    const QString shen = url("/icons/shen");
    {
        auto cache = make_cache();
        cache->get(shen);
        ASSERT_TRUE(wait_pending(*cache, 1));
        cache->drain();
        ASSERT_FALSE(cache->get(shen).isNull());
    }
    EXPECT_EQ(files(), QStringList{ImageCache::cache_file_name(shen)});  // no extension in the URL: ".png"
    EXPECT_TRUE(files().front().endsWith(".png"));
    // With the server stopped, any network attempt would fail, so a non-null image proves it was
    // read from disk.
    server.stop();

    auto cache = make_cache();
    const QImage image = cache->get(shen);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(6, 6));
    EXPECT_FALSE(cache->in_flight(shen));
}

TEST_F(ImageCacheTest, FailedDownloadsLeaveNoFileAndAreRetried) {
    // A 404 and a 200 response with an empty body both count as failures.
    server.set("GET", "/missing.png", CannedResponse{404, "not here", "text/plain", {}, {}});
    server.set("GET", "/empty.png", CannedResponse{200, "", "image/png", {}, {}});
    auto cache = make_cache();
    QSignalSpy ready(cache.get(), &ImageCache::image_ready);
    for (const char *path : {"/missing.png", "/empty.png"}) {
        const QString u = url(path);
        for (std::size_t attempt = 1; attempt <= 2; ++attempt) {
            EXPECT_TRUE(cache->get(u).isNull());
            EXPECT_TRUE(cache->in_flight(u));
            ASSERT_TRUE(wait_pending(*cache, 1)) << path;
            // A failed completion still counts in drain()'s return value and clears in_flight(),
            // but emits nothing.
            EXPECT_EQ(cache->drain(), 1);
            EXPECT_FALSE(cache->in_flight(u));
            // The request count rising with each attempt shows a failure is not cached: every
            // get() fetches again.
            EXPECT_EQ(server.count(path), attempt) << path;
        }
    }
    EXPECT_EQ(ready.count(), 0);
    EXPECT_TRUE(files().isEmpty()) << files().join(", ").toStdString();
}

TEST_F(ImageCacheTest, UndecodableFileIsFetchedAgainAndReplaced) {
    const std::string body = test::png_of(4, 4, Qt::green).toStdString();
    server.set("GET", "/icons/broken.png", image_response(body));
    auto cache = make_cache();
    const QString u = url("/icons/broken.png");
    // A file at the cache path that does not decode is treated as absent. get() returns null and
    // downloads again, overwriting it.
    write_test_file(cache->cache_path(u), "not an image");
    EXPECT_TRUE(cache->get(u).isNull());
    ASSERT_TRUE(wait_pending(*cache, 1));
    cache->drain();
    EXPECT_EQ(read_test_file(cache->cache_path(u)).toStdString(), body);
    EXPECT_FALSE(cache->get(u).isNull());
}

TEST_F(ImageCacheTest, DrainHandsOverAtMostThirtyPerTick) {
    const std::string body = test::png_of(4, 4, Qt::red).toStdString();
    QStringList urls;
    for (int i = 0; i < 100; ++i) {
        const std::string path = "/icons/" + std::to_string(i) + ".png";
        server.set("GET", path, image_response(body));
        urls << url(path);
    }
    auto cache = make_cache();
    QSignalSpy ready(cache.get(), &ImageCache::image_ready);
    for (const QString &u : urls) cache->get(u);
    ASSERT_TRUE(wait_pending(*cache, 100));

    // A hundred queued completions drain as 30 + 30 + 30 + 10 = 100. The final call finds the
    // queue empty and returns 0.
    const int expected[] = {30, 30, 30, 10, 0};
    int delivered = 0;
    for (int batch : expected) {
        EXPECT_EQ(cache->drain(), batch);
        delivered += batch;
        EXPECT_EQ(ready.count(), delivered);
    }
    for (const QString &u : urls) {
        EXPECT_FALSE(cache->in_flight(u));
        EXPECT_FALSE(cache->get(u).isNull());
    }
    EXPECT_EQ(server.requests().size(), 100u);
}

TEST_F(ImageCacheTest, DownloadThreadsAreNamed) {
    auto cache = make_cache();
    QStringList names;
    auto all_named = [&] {
        names.clear();
        // Reads each thread's name from Linux's /proc/self/task/<id>/comm.
        for (const QString &task : QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            names << QString::fromUtf8(read_test_file("/proc/self/task/" + task + "/comm")).trimmed();
        for (int i = 0; i < ImageCache::DOWNLOAD_THREADS; ++i)
            if (!names.contains(QStringLiteral("velkor-image-%1").arg(i))) return false;
        return true;
    };
    // Polls, since the download threads may not be running or named yet when the cache has just
    // been built.
    EXPECT_TRUE(QTest::qWaitFor(all_named, 5000)) << names.join(", ").toStdString();
}

TEST(ImageCacheInstance, OneCacheInTheConfiguredImageFolder) {
    ImageCache *cache = ImageCache::instance();
    // instance() returns the same object each time, using the configured image folder, which must
    // exist.
    EXPECT_EQ(cache, ImageCache::instance());
    EXPECT_EQ(cache->cache_dir(), velkor::config().image_dir);
    EXPECT_TRUE(QFileInfo(cache->cache_dir()).isDir());
}
