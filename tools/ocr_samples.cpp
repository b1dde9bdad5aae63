#include "ocr_samples.h"

#include <algorithm>
#include <cmath>
#include <random>

#include <QBuffer>
#include <QFile>
#include <QFont>
#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainter>

#include "velkor/bot/hero_matcher.h"

namespace velkor {
namespace {

using Rng = std::mt19937;

int uniform(Rng &rng, int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
double real(Rng &rng, double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); }

QColor dark_colour(Rng &rng) { return QColor(uniform(rng, 8, 55), uniform(rng, 8, 55), uniform(rng, 12, 70)); }

// The dark card behind a shop name: flat, a gradient, or a dim splash of blobs, sometimes with a
// thin cost-coloured edge.
void paint_background(QPainter &p, const QSize &size, Rng &rng) {
    const QRect all(QPoint(0, 0), size);
    switch (uniform(rng, 0, 3)) {
    case 0:
        p.fillRect(all, dark_colour(rng));
        break;
    case 1: {
        QLinearGradient g(0, 0, uniform(rng, 0, 1) ? size.width() : 0, size.height());
        g.setColorAt(0, dark_colour(rng));
        g.setColorAt(1, dark_colour(rng));
        p.fillRect(all, g);
        break;
    }
    default: {
        p.fillRect(all, dark_colour(rng));
        p.setPen(Qt::NoPen);
        for (int i = 0, n = uniform(rng, 3, 8); i < n; ++i) {
            QColor c = dark_colour(rng);
            c.setRgb(std::min(255, c.red() + 25), std::min(255, c.green() + 20), std::min(255, c.blue() + 30), 120);
            p.setBrush(c);
            p.drawEllipse(QPointF(real(rng, 0, size.width()), real(rng, 0, size.height())), real(rng, 6, size.width() / 2.0),
                          real(rng, 4, size.height()));
        }
        break;
    }
    }
    if (uniform(rng, 0, 3) == 0) {
        static const QColor costs[] = {QColor(128, 128, 128), QColor(17, 178, 136), QColor(32, 122, 199),
                                       QColor(196, 64, 218), QColor(255, 185, 59)};
        p.fillRect(QRect(0, size.height() - 2, size.width(), 2), costs[uniform(rng, 0, 4)]);
    }
}

QColor light_colour(Rng &rng) {
    if (uniform(rng, 0, 4) == 0) return QColor(uniform(rng, 225, 250), uniform(rng, 205, 225), uniform(rng, 150, 180));
    const int v = uniform(rng, 215, 255);
    return QColor(v, v, std::min(255, v + uniform(rng, -5, 5)));
}

QImage render_text_slot(const QString &text, const QString &family, int text_px, const QColor &colour, Rng &rng,
                        int *text_width = nullptr) {
    QFont font(family);
    font.setPixelSize(text_px);
    font.setBold(uniform(rng, 0, 2) == 0);
    font.setStyleStrategy(QFont::PreferAntialias);
    const QFontMetrics metrics(font);
    const int height = int(std::lround(text_px * real(rng, 1.3, 1.6)));
    const int left = int(std::lround(text_px * real(rng, 0.2, 0.5)));
    const int width = std::max(int(std::lround(text_px * 6.0)), left + metrics.horizontalAdvance(text) + text_px / 2);
    QImage image(width, height, QImage::Format_RGB32);
    QPainter p(&image);
    paint_background(p, image.size(), rng);
    p.setFont(font);
    p.setRenderHint(QPainter::TextAntialiasing);
    const int baseline = (height + metrics.ascent() - metrics.descent()) / 2 + uniform(rng, -1, 1);
    if (uniform(rng, 0, 1)) {  // the game draws a soft shadow under names
        p.setPen(QColor(0, 0, 0, 200));
        p.drawText(left + 1, baseline + 1, text);
    }
    p.setPen(colour);
    p.drawText(left, baseline, text);
    p.end();
    if (text_width) *text_width = metrics.horizontalAdvance(text);
    return image;
}

QImage add_noise(const QImage &source, Rng &rng, double sigma) {
    QImage image = source.convertToFormat(QImage::Format_RGB32);
    std::normal_distribution<double> noise(0.0, sigma);
    for (int y = 0; y < image.height(); ++y) {
        auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = row[x];
            auto clamp = [](double v) { return std::clamp(int(std::lround(v)), 0, 255); };
            row[x] = qRgb(clamp(qRed(c) + noise(rng)), clamp(qGreen(c) + noise(rng)), clamp(qBlue(c) + noise(rng)));
        }
    }
    return image;
}

// Blur by shrinking and growing again, as scaling in the game and the desktop does.
QImage blur(const QImage &image, double factor) {
    const QSize small(std::max(1, int(image.width() / factor)), std::max(1, int(image.height() / factor)));
    return image.scaled(small, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .scaled(image.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QImage jpeg_round_trip(const QImage &image, int quality) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", quality);
    QImage back;
    back.loadFromData(bytes, "JPEG");
    return back.convertToFormat(QImage::Format_RGB32);
}

// A calibration rectangle a few pixels off: the picture moved and cut at the far edges.
QImage shifted(const QImage &image, Rng &rng, const QColor &fill) {
    const int dx = uniform(rng, -3, 3), dy = uniform(rng, -2, 2);
    QImage out(image.size(), QImage::Format_RGB32);
    out.fill(fill);
    QPainter p(&out);
    p.drawImage(dx, dy, image);
    p.end();
    return out;
}

QImage degrade(const QImage &clean, const QString &variant, Rng &rng) {
    if (variant == QLatin1String("noise")) return add_noise(clean, rng, real(rng, 6.0, 14.0));
    if (variant == QLatin1String("blur")) return blur(clean, real(rng, 1.4, 1.9));
    if (variant == QLatin1String("jpeg")) return jpeg_round_trip(clean, uniform(rng, 25, 55));
    if (variant == QLatin1String("shift")) return shifted(clean, rng, clean.pixelColor(0, 0));
    return clean;
}

QImage non_name_slot(const QString &kind, const QString &family, int text_px, Rng &rng) {
    if (kind == QLatin1String("gold")) {
        static const QStringList counts = {"1", "2", "3", "4", "5", "10", "23", "50"};
        QImage image = render_text_slot(counts[uniform(rng, 0, int(counts.size()) - 1)], family, text_px,
                                        QColor(232, 195, 116), rng);
        QPainter p(&image);  // the coin beside the count
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(240, 200, 90));
        p.drawEllipse(QPointF(image.width() - text_px, image.height() / 2.0), text_px * 0.35, text_px * 0.35);
        return image;
    }
    const int height = int(std::lround(text_px * 1.45)), width = text_px * 6;
    QImage image(width, height, QImage::Format_RGB32);
    QPainter p(&image);
    paint_background(p, image.size(), rng);
    if (kind == QLatin1String("ui")) {  // frame edges, a bar and an icon of the shop interface
        p.setPen(QPen(QColor(uniform(rng, 120, 200), uniform(rng, 100, 170), uniform(rng, 60, 120)), uniform(rng, 1, 2)));
        p.drawRect(image.rect().adjusted(uniform(rng, 0, 6), uniform(rng, 0, 3), -uniform(rng, 1, 20), -uniform(rng, 1, 3)));
        p.fillRect(QRect(uniform(rng, 0, width / 2), height - 5, uniform(rng, 10, width / 2), 3), QColor(60, 200, 110));
        p.setBrush(QColor(uniform(rng, 80, 200), uniform(rng, 80, 200), uniform(rng, 80, 200)));
        p.drawRoundedRect(QRectF(width - height, 2, height - 4, height - 4), 3, 3);
    }
    p.end();
    return kind == QLatin1String("blank") && uniform(rng, 0, 1) ? add_noise(image, rng, 8.0) : image;
}

}  // namespace

std::vector<ReferenceHero> read_reference_heroes(const QString &path) {
    std::vector<ReferenceHero> heroes;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return heroes;
    for (const QByteArray &raw : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
        const QStringList parts = line.split(QLatin1Char('\t'));
        if (parts.size() >= 2 && !parts[0].isEmpty() && !parts[1].isEmpty()) heroes.push_back({parts[0], parts[1]});
    }
    return heroes;
}

QStringList read_reference_other_words(const QString &heroes_path, const std::vector<ReferenceHero> &heroes) {
    HeroNameTable names;
    for (const ReferenceHero &h : heroes) names.emplace_back(h.key, h.name);
    QStringList words;
    for (const char *table : {"_traits.tsv", "_items.tsv"}) {
        QString path = heroes_path;
        path.replace(QStringLiteral("_heroes.tsv"), QString::fromLatin1(table));
        if (path == heroes_path) continue;
        for (const ReferenceHero &entry : read_reference_heroes(path))
            if (!match_hero_name(entry.name, names).hero_id && !words.contains(entry.name)) words.append(entry.name);
    }
    return words;
}

std::vector<OcrSample> generate_ocr_samples(const std::vector<ReferenceHero> &heroes, const OcrSampleOptions &options) {
    std::vector<OcrSample> samples;
    Rng rng(options.seed);
    long index = 0;
    for (const ReferenceHero &hero : heroes)
        for (const QString &font : options.fonts)
            for (int px : options.text_px)
                for (const QString &variant : options.variants) {
                    // Every picture draws from the generator, kept or not, so a subset holds the
                    // same pictures as the full set.
                    Rng local(rng());
                    if (index++ % std::max(1, options.stride) != 0) continue;
                    const QImage clean = render_text_slot(hero.name, font, px, light_colour(local), local);
                    OcrSample s;
                    s.name = QStringLiteral("%1_%2_%3_%4").arg(hero.key, QString(font).remove(QLatin1Char(' '))).arg(px).arg(variant);
                    s.hero_id = hero.key;
                    s.text = hero.name;
                    s.font = font;
                    s.text_px = px;
                    s.variant = variant;
                    s.image = degrade(clean, variant, local);
                    samples.push_back(std::move(s));
                }
    QStringList kinds = {QStringLiteral("blank"), QStringLiteral("gold"), QStringLiteral("ui")};
    if (!options.other_words.isEmpty()) kinds.append(QStringLiteral("word"));
    for (int i = 0; i < options.non_name_count; ++i) {
        Rng local(rng());
        const QString kind = kinds[i % kinds.size()];
        const QString font = options.fonts[(i / 3) % options.fonts.size()];
        const int px = options.text_px[std::size_t(i / 6) % options.text_px.size()];
        OcrSample s;
        s.name = QStringLiteral("none_%1_%2").arg(kind).arg(i, 4, 10, QLatin1Char('0'));
        s.font = font;
        s.text_px = px;
        s.variant = kind;
        QImage image;
        if (kind == QLatin1String("word")) {
            s.text = options.other_words[(i / int(kinds.size())) % options.other_words.size()];
            const QStringList &variants = options.variants;
            image = degrade(render_text_slot(s.text, font, px, light_colour(local), local),
                            variants[uniform(local, 0, int(variants.size()) - 1)], local);
        } else {
            image = non_name_slot(kind, font, px, local);
        }
        s.image = uniform(local, 0, 2) == 0 ? jpeg_round_trip(image, 40) : image;
        samples.push_back(std::move(s));
    }
    return samples;
}

}  // namespace velkor
