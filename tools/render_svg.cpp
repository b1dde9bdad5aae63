// render-svg SVG SIZE OUT.png: renders an SVG picture into a SIZE × SIZE PNG the way the program
// draws it (antialiased, premultiplied ARGB), for builds whose Qt has no SVG module.
#include <cstdio>
#include <cstdlib>

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

namespace {

constexpr qint64 MAX_SVG_BYTES = 1 << 20;
constexpr int MAX_SIZE = 1024;

int fail(const char *what, const char *name) {
    std::fprintf(stderr, "render-svg: %s: %s\n", what, name);
    return 1;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: render-svg SVG SIZE OUT.png\n");
        return 2;
    }
    const int size = std::atoi(argv[2]);
    if (size < 1 || size > MAX_SIZE) return fail("the size must be 1 to 1024 pixels", argv[2]);
    QFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::ReadOnly)) return fail("cannot open", argv[1]);
    if (file.size() > MAX_SVG_BYTES) return fail("larger than 1 MB", argv[1]);
    QSvgRenderer renderer(file.read(MAX_SVG_BYTES));
    if (!renderer.isValid()) return fail("not a valid SVG picture", argv[1]);
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter, QRectF(0, 0, size, size));
    }
    if (!image.save(QString::fromLocal8Bit(argv[3]), "PNG")) return fail("cannot write", argv[3]);
    return 0;
}
