/*
 * Builds PNG files in memory for tests of image decoding: ordinary pictures encoded through
 * QImage, byte-level cuts of them, and hand-assembled files whose chunks are written directly.
 * png_blank writes the signature, an IHDR, an optional palette, one IDAT holding zero-filled rows
 * streamed through a single zlib deflate stream, and IEND, so its output is small however large
 * the picture it declares. png_claiming declares a large RGBA picture but supplies almost no data
 * and no IEND chunk.
 */
#include "support/hostile_images.h"

#include <span>
#include <vector>

#include <QBuffer>
#include <QImage>
#include <QtEndian>

#include <zlib.h>

namespace velkor::test {

namespace {

// Lays out one chunk as a big-endian length of the data alone, then the type and data, then a
// CRC-32 taken over the type and data together but not the length.
void append_chunk(QByteArray &png, const char *type, const QByteArray &data) {
    char length[4];
    qToBigEndian<quint32>(quint32(data.size()), length);
    png.append(length, 4);
    QByteArray body = QByteArray(type, 4) + data;
    png.append(body);
    char crc[4];
    qToBigEndian<quint32>(quint32(crc32(0, reinterpret_cast<const Bytef *>(body.constData()), uInt(body.size()))), crc);
    png.append(crc, 4);
}

// The 13 IHDR bytes: width and height big-endian, then depth and colour type; the compression,
// filter and interlace bytes stay zero unless the caller sets them.
QByteArray header(int width, int height, char bit_depth, char colour_type) {
    QByteArray ihdr(13, '\0');
    qToBigEndian<quint32>(quint32(width), ihdr.data());
    qToBigEndian<quint32>(quint32(height), ihdr.data() + 4);
    ihdr[8] = bit_depth;
    ihdr[9] = colour_type;
    return ihdr;
}

const QByteArray SIGNATURE("\x89PNG\r\n\x1a\n", 8);

}  // namespace

QByteArray png_bomb(int width, int height) { return png_blank(width, height, 1, 0); }

QByteArray png_blank(int width, int height, int bit_depth, int colour_type, bool interlaced) {
    QByteArray png = SIGNATURE;
    QByteArray ihdr = header(width, height, char(bit_depth), char(colour_type));
    ihdr[12] = interlaced ? 1 : 0;
    append_chunk(png, "IHDR", ihdr);
    if (colour_type == 3) append_chunk(png, "PLTE", QByteArray(3, '\0'));  // one black entry
    // Indexed by colour type, so colour type 2 at depth 8 gives 3 * 8 = 24 bits per pixel; types 1
    // and 5 map to zero.
    const int channels[] = {1, 0, 3, 1, 2, 0, 4};
    const qint64 bits_per_pixel = qint64(channels[colour_type]) * bit_depth;
    z_stream stream{};
    deflateInit(&stream, Z_BEST_COMPRESSION);
    QByteArray compressed;
    std::vector<unsigned char> out(1 << 16);
    // Feeds bytes to the shared stream and keeps draining while deflate fills the whole 64 KiB
    // buffer, since a full buffer can mean more output is still pending.
    auto deflate_bytes = [&](const unsigned char *bytes, size_t size, int flush) {
        stream.next_in = const_cast<unsigned char *>(bytes);
        stream.avail_in = uInt(size);
        do {
            stream.next_out = out.data();
            stream.avail_out = uInt(out.size());
            deflate(&stream, flush);
            compressed.append(reinterpret_cast<const char *>(out.data()), qsizetype(out.size() - stream.avail_out));
        } while (stream.avail_out == 0);
    };
    // Each pass is a smaller picture of its own: every dx-th pixel from x0 on every dy-th row from y0.
    struct Pass {
        int x0, y0, dx, dy;
    };
    const Pass whole[] = {{0, 0, 1, 1}};
    const Pass adam7[] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                          {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    for (const Pass &pass : interlaced ? std::span<const Pass>(adam7) : std::span<const Pass>(whole)) {
        // Ceiling division from the pass's start: a width of 10 in the pass {4, 0, 8, 8} gives (10
        // - 4 + 7) / 8 = 1 column, and a width of 3 gives 0, which skips the pass.
        const qint64 columns = (width - pass.x0 + pass.dx - 1) / pass.dx;
        const qint64 rows = (height - pass.y0 + pass.dy - 1) / pass.dy;
        if (columns <= 0 || rows <= 0) continue;
        // Filter byte "none", then the zero pixels.
        const std::vector<unsigned char> row(size_t(1 + (columns * bits_per_pixel + 7) / 8), 0);
        for (qint64 y = 0; y < rows; ++y) deflate_bytes(row.data(), row.size(), Z_NO_FLUSH);
    }
    // Z_FINISH flushes everything that is still buffered; without it the IDAT would not hold a
    // complete zlib stream.
    deflate_bytes(nullptr, 0, Z_FINISH);
    deflateEnd(&stream);
    append_chunk(png, "IDAT", compressed);
    append_chunk(png, "IEND", {});
    return png;
}

QByteArray png_claiming(int width, int height) {
    QByteArray png = SIGNATURE;
    append_chunk(png, "IHDR", header(width, height, 8, 6));
    // These four bytes are followed by neither more data nor an IEND chunk.
    append_chunk(png, "IDAT", QByteArray("\x78\x9c\x01\x00", 4));
    return png;
}

QByteArray png_of(int width, int height, QColor colour) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QByteArray truncated(const QByteArray &bytes, int keep) { return bytes.left(keep); }

}  // namespace velkor::test
