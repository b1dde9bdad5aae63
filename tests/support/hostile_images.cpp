#include "support/hostile_images.h"

#include <vector>

#include <QBuffer>
#include <QImage>
#include <QtEndian>

#include <zlib.h>

namespace velkor::test {

namespace {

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

QByteArray png_bomb(int width, int height) {
    QByteArray png = SIGNATURE;
    append_chunk(png, "IHDR", header(width, height, 1, 0));
    z_stream stream{};
    deflateInit(&stream, Z_BEST_COMPRESSION);
    std::vector<unsigned char> row(1 + (width + 7) / 8, 0);  // filter byte "none", then black pixels
    QByteArray compressed;
    std::vector<unsigned char> out(1 << 16);
    for (int y = 0; y <= height; ++y) {
        const bool last = y == height;
        stream.next_in = last ? nullptr : row.data();
        stream.avail_in = last ? 0 : uInt(row.size());
        do {
            stream.next_out = out.data();
            stream.avail_out = uInt(out.size());
            deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
            compressed.append(reinterpret_cast<const char *>(out.data()), qsizetype(out.size() - stream.avail_out));
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
    append_chunk(png, "IDAT", compressed);
    append_chunk(png, "IEND", {});
    return png;
}

QByteArray png_claiming(int width, int height) {
    QByteArray png = SIGNATURE;
    append_chunk(png, "IHDR", header(width, height, 8, 6));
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
