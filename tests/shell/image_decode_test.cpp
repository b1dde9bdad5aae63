// Decoding pictures from outside within bounds, and the bounded memory of decoded pictures.
#include <memory>

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "support/hostile_images.h"
#include "support/temp_dir.h"
#include "support/test_server.h"
#include "velkor/core/base/image_cache.h"

using namespace velkor;
using namespace velkor::test;

namespace {

QByteArray encoded(const QImage &image, const char *format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

TEST(ImageDecode, PicturesFromOutsideDecodeWithinBounds) {
    QImage wide(5000, 1000, QImage::Format_RGB32);
    wide.fill(Qt::green);
    QImage tall(100, 3000, QImage::Format_RGB32);
    tall.fill(Qt::yellow);
    struct Case {
        const char *name;
        QByteArray bytes;
        QSize size;  // empty: refused
    };
    const Case cases[] = {
        {"small PNG", png_of(120, 80), {120, 80}},
        {"JPEG", encoded(QImage(64, 48, QImage::Format_RGB32), "JPEG"), {64, 48}},
        {"wide PNG, scaled while decoding", encoded(wide, "PNG"), {2048, 409}},
        {"tall BMP, scaled after decoding", encoded(tall, "BMP"), {68, 2048}},
        {"decompression bomb 30000 x 30000", png_bomb(), {}},
        {"header claiming 30000 x 30000", png_claiming(30000, 30000), {}},
        {"header claiming 1 x 40000000", png_claiming(1, 40000000), {}},
        {"valid PNG of exactly 32 million pixels", png_bomb(8000, 4000), {2048, 1024}},
        {"valid PNG of one pixel more (561 x 57041)", png_bomb(561, 57041), {}},
        {"truncated PNG", truncated(png_of(300, 300), 60), {}},
        {"not a picture", QByteArray("<html>not found</html>"), {}},
        {"empty", QByteArray(), {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QImage image = ImageCache::decode(c.bytes);
        if (c.size.isEmpty()) {
            EXPECT_TRUE(image.isNull()) << image.width() << "x" << image.height();
        } else {
            EXPECT_EQ(image.size(), c.size);
        }
    }
}

class ImageMemoryTest : public ::testing::Test {
protected:
    QTemporaryDir folder;
    TestServer server;
    std::unique_ptr<ImageCache> cache = std::make_unique<ImageCache>(ImageCacheOptions{folder.path(), 2, 0});

    QString serve(const std::string &path, const QByteArray &bytes) {
        server.set("GET", path, reply(200, bytes.toStdString(), "image/png"));
        return QString::fromStdString(server.base_url() + path);
    }
    void drain_all(std::size_t expected) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return cache->pending_completions() >= expected; }, 20000))
            << cache->pending_completions() << " of " << expected;
        while (cache->drain() > 0) {}
    }
};

TEST_F(ImageMemoryTest, DecodedPicturesStayWithinTheBudgetLeastRecentlyUsedLeaveFirst) {
    // Each 2048 x 2048 picture decodes to 16 MiB; eight exceed the 96 MiB budget.
    const QByteArray big = png_of(2048, 2048);
    std::vector<QString> urls;
    for (int i = 0; i < 8; ++i) urls.push_back(serve("/big" + std::to_string(i) + ".png", big));
    for (const QString &url : urls) EXPECT_TRUE(cache->get(url).isNull());
    drain_all(urls.size());
    EXPECT_LE(cache->memory_bytes(), ImageCache::MEMORY_BUDGET_BYTES);
    EXPECT_FALSE(cache->cached(urls.back()).isNull());
    int kept = 0;
    for (const QString &url : urls) kept += cache->cached(url).isNull() ? 0 : 1;
    EXPECT_LT(kept, 8);
    EXPECT_GE(kept, 5);
    // A picture that left memory comes back from its (small) file at once, without the network.
    server.clear_requests();
    QString gone;
    for (const QString &url : urls)
        if (cache->cached(url).isNull()) gone = url;
    ASSERT_FALSE(gone.isEmpty());
    EXPECT_EQ(cache->get(gone).size(), QSize(2048, 2048));
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(ImageMemoryTest, DownloadsOfUpToEightMegabytesAreKept) {
    // A small picture with bytes after its end, which decoders pass over.
    const QByteArray picture = png_of(30, 20);
    const QString at_limit = serve("/limit.png", picture + QByteArray((8 << 20) - picture.size(), '\0'));
    const QString past_limit = serve("/past.png", picture + QByteArray((8 << 20) - picture.size() + 1, '\0'));
    EXPECT_TRUE(cache->get(at_limit).isNull());
    EXPECT_TRUE(cache->get(past_limit).isNull());
    drain_all(2);
    EXPECT_EQ(cache->cached(at_limit).size(), QSize(30, 20));
    EXPECT_TRUE(cache->cached(past_limit).isNull());
    EXPECT_FALSE(QFileInfo::exists(cache->cache_path(past_limit)));
}

TEST_F(ImageMemoryTest, LargeCacheFileIsDecodedOffTheCallingThread) {
    // Noise does not compress: a file well above the inline bound.
    QImage noise(400, 400, QImage::Format_RGB32);
    quint32 state = 17;
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x) noise.setPixel(x, y, (state = state * 1664525u + 1013904223u) >> 8);
    const QByteArray bytes = encoded(noise, "PNG");
    ASSERT_GT(bytes.size(), ImageCache::INLINE_DECODE_MAX_BYTES);
    const QString url = QString::fromStdString(server.base_url() + "/noise.png");
    write_test_file(cache->cache_path(url), bytes);

    QSignalSpy ready(cache.get(), &ImageCache::image_ready);
    EXPECT_TRUE(cache->get(url).isNull());
    EXPECT_TRUE(cache->in_flight(url));
    drain_all(1);
    ASSERT_EQ(ready.count(), 1);
    EXPECT_EQ(cache->cached(url).size(), QSize(400, 400));
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(ImageMemoryTest, HostileDownloadsAreNeitherKeptNorAnnounced) {
    QSignalSpy ready(cache.get(), &ImageCache::image_ready);
    const QString bomb = serve("/bomb.png", png_bomb());
    const QString junk = serve("/junk.png", "not a picture at all");
    const QString good = serve("/good.png", png_of(10, 10));
    for (const QString &url : {bomb, junk, good}) cache->get(url);
    drain_all(3);
    ASSERT_EQ(ready.count(), 1);
    EXPECT_EQ(ready[0][0].toString(), good);
    EXPECT_TRUE(cache->cached(bomb).isNull());
    EXPECT_TRUE(cache->cached(junk).isNull());
    EXPECT_FALSE(cache->in_flight(bomb));
}

}  // namespace

// What widgets take from an announcement: the picture in memory, else the bytes decoded within
// the limits, never the raw bytes at full size.
TEST_F(ImageMemoryTest, AnnouncedPicturesComeFromMemoryElseWithinTheLimits) {
    const QString icon = serve("/icon.png", png_of(8, 8, Qt::red));
    EXPECT_TRUE(cache->get(icon).isNull());
    drain_all(1);
    const QImage held = cache->cached(icon);
    ASSERT_FALSE(held.isNull());
    EXPECT_EQ(cache->announced(icon, QByteArray("not a picture")).cacheKey(), held.cacheKey());

    QImage wide(5000, 100, QImage::Format_RGB32);
    wide.fill(Qt::green);
    const QString gone = QStringLiteral("http://127.0.0.1:1/gone.png");
    EXPECT_EQ(cache->announced(gone, encoded(wide, "PNG")).width(), 2048);
    EXPECT_TRUE(cache->announced(gone, png_bomb()).isNull());
}
