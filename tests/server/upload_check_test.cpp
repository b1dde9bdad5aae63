// The check of uploaded pictures beside the program's own picture reader: the service stores only
// what the program can show, and refuses with the reason what it cannot.
#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>
#include <QtEndian>

#include <gtest/gtest.h>

#include "server/api_error.h"
#include "server/image_check.h"
#include "support/hostile_images.h"
#include "velkor/core/base/image_cache.h"

namespace velkor::test {
namespace {

QImage gradient(int width, int height, QImage::Format format = QImage::Format_RGB32) {
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) image.setPixel(x, y, qRgba(x * 7, y * 5, (x * y) & 255, 255 - x));
    return image.convertToFormat(format);
}

QByteArray written(const QImage &image, const char *format, int quality = -1, bool progressive = false) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    writer.setProgressiveScanWrite(progressive);
    EXPECT_TRUE(writer.write(image)) << format;
    return bytes;
}

// A JPEG whose frame header claims another size.
QByteArray claiming_size(QByteArray jpeg, int width, int height) {
    const qsizetype frame = jpeg.indexOf("\xFF\xC0");
    EXPECT_GT(frame, 0);
    qToBigEndian<quint16>(quint16(height), jpeg.data() + frame + 5);
    qToBigEndian<quint16>(quint16(width), jpeg.data() + frame + 7);
    return jpeg;
}

void append_riff_chunk(QByteArray &file, const char *type, const QByteArray &data) {
    char size[4];
    qToLittleEndian<quint32>(quint32(data.size()), size);
    file += QByteArray(type, 4) + QByteArray(size, 4) + data;
    if (data.size() % 2) file += '\0';
}

QByteArray little_24(int value) {
    return QByteArray(1, char(value & 255)) + char((value >> 8) & 255) + char((value >> 16) & 255);
}

// An animation of two frames, each the bitstream of `still` (a simple-format WebP).
QByteArray webp_animation(const QByteArray &still, int width, int height) {
    const QByteArray bitstream = still.mid(12);  // the one VP8 or VP8L chunk, padded
    EXPECT_TRUE(bitstream.startsWith("VP8 ") || bitstream.startsWith("VP8L"));
    QByteArray chunks("WEBP", 4);
    append_riff_chunk(chunks, "VP8X",
                      QByteArray(1, '\x12') + QByteArray(3, '\0') + little_24(width - 1) +
                          little_24(height - 1));            // animation and alpha
    append_riff_chunk(chunks, "ANIM", QByteArray(6, '\0'));  // background, loop forever
    const QByteArray frame = QByteArray(6, '\0') + little_24(width - 1) + little_24(height - 1) + little_24(100) +
                             QByteArray(1, '\0') + bitstream;  // at 0,0 for 100 ms
    append_riff_chunk(chunks, "ANMF", frame);
    append_riff_chunk(chunks, "ANMF", frame);
    QByteArray file("RIFF", 4);
    char size[4];
    qToLittleEndian<quint32>(quint32(chunks.size()), size);
    return file + QByteArray(size, 4) + chunks;
}

// A 4 x 4 GIF whose image data (after its code size) is `data`, in one sub-block.
QByteArray gif_4x4(const QByteArray &data, int screen_width = 4, int screen_height = 4, int frame_side = 4) {
    QByteArray gif("GIF89a", 6);
    char size[4];
    qToLittleEndian<quint16>(quint16(screen_width), size);
    qToLittleEndian<quint16>(quint16(screen_height), size + 2);
    gif += QByteArray(size, 4) + QByteArray("\x80\x00\x00\xff\xff\xff\x00\x00\x00", 9);  // two colours
    qToLittleEndian<quint16>(quint16(frame_side), size);
    qToLittleEndian<quint16>(quint16(frame_side), size + 2);
    gif += QByteArray(",\0\0\0\0", 5) + QByteArray(size, 4) + QByteArray("\x00\x02", 2);
    return gif + char(data.size()) + data + QByteArray("\x00;", 2);
}

std::string refusal(const QByteArray &bytes, const char *type) {
    try {
        server::check_image(bytes.toStdString(), type);
        return "";
    } catch (const server::ApiError &error) {
        EXPECT_EQ(error.status(), 400);
        return error.what();
    }
}

TEST(UploadCheck, StoresWhatTheProgramShows) {
    const QImage small = gradient(24, 16);
    const QImage photo = gradient(320, 240);
    const QByteArray jpeg = written(photo, "jpeg", 90);
    const std::string too_large = "图片尺寸太大，最多 3200 万像素";
    const std::string unreadable = "图片无法读取，可能已损坏";
    struct Case {
        const char *what;
        QByteArray bytes;
        const char *type;
        std::string refusal;  // empty: stored
        bool shown;           // whether the program's reader shows it
    };
    const Case cases[] = {
        {"8-bit RGB PNG", written(small, "png"), "png", "", true},
        {"palette PNG", written(small.convertToFormat(QImage::Format_Indexed8), "png"), "png", "", true},
        {"16-bit RGBA PNG", written(small.convertToFormat(QImage::Format_RGBA64), "png"), "png", "", true},
        {"interlaced PNG", png_blank(33, 17, 8, 2, true), "png", "", true},
        // Held at 8 bytes a pixel, 16.8 million pixels pass the decoders' memory; grey at 2 do not.
        {"16-bit colour PNG beyond the decoders' memory", png_blank(4200, 4000, 16, 2), "png", unreadable, false},
        {"16-bit grey PNG of that size", png_blank(4200, 4000, 16, 0), "png", "", true},
        {"PNG with a side of zero", png_blank(0, 1, 8, 2), "png", unreadable, false},
        {"PNG whose data stops early", png_claiming(20, 20), "png", unreadable, false},
        {"baseline JPEG", jpeg, "jpg", "", true},
        {"progressive JPEG", written(photo, "jpeg", 90, true), "jpg", "", true},
        {"grey JPEG", written(photo.convertToFormat(QImage::Format_Grayscale8), "jpeg"), "jpg", "", true},
        // Like any reader, the rest of a cut-off photo is shown grey.
        {"JPEG cut off", jpeg.left(jpeg.size() * 6 / 10), "jpg", "", true},
        {"JPEG claiming 60000 x 60000", claiming_size(jpeg, 60000, 60000), "jpg", too_large, false},
        {"GIF", gif_4x4(QByteArray("\x44\x62\x60\xa7\x19\x05", 6)), "gif", "", true},
        {"GIF without a screen size", gif_4x4(QByteArray("\x44\x62\x60\xa7\x19\x05", 6), 0, 0), "gif", "", true},
        {"GIF whose end code comes after its first pixel", gif_4x4(QByteArray("\x44\x01", 2)), "gif", "", true},
        // The program fills the rest of such a frame; its data is damaged all the same.
        {"GIF whose image data stops without an end code", gif_4x4(QByteArray("\x44", 1)), "gif", unreadable, true},
        {"GIF with a code out of range", gif_4x4(QByteArray("\xff\xff\xff\xff", 4)), "gif", unreadable, false},
        {"GIF with a screen of 100 million pixels", gif_4x4(QByteArray("\x44", 1), 10000, 10000), "gif", too_large,
         false},
        // The program clips such a frame to its screen; the check refuses to work through it.
        {"GIF frame of 100 million pixels", gif_4x4(QByteArray("\x44", 1), 4, 4, 10000), "gif", too_large, true},
        {"lossy WebP", written(photo, "webp", 80), "webp", "", true},
        {"lossless WebP with alpha", written(small.convertToFormat(QImage::Format_ARGB32), "webp", 100), "webp", "",
         true},
        {"animated WebP", webp_animation(written(small, "webp", 100), 24, 16), "webp", "", true},
        {"WebP cut off", written(photo, "webp", 80).left(200), "webp", unreadable, false},
    };
    for (const Case &k : cases) {
        EXPECT_EQ(refusal(k.bytes, k.type), k.refusal) << k.what;
        EXPECT_EQ(!ImageCache::decode(k.bytes).isNull(), k.shown) << k.what;
        if (k.refusal.empty()) {
            EXPECT_TRUE(k.shown) << k.what;
        }
    }
}

}  // namespace
}  // namespace velkor::test
