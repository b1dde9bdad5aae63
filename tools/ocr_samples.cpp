/*
 * Generates pictures of shop-slot text for measuring and testing the recogniser: names on the dark
 * interface, names over painted card art, and card-art names under desktop conditions, each set
 * with slots that hold no hero. Each generator seeds an mt19937 from its options and draws one
 * seed from it per candidate picture. That picture is rendered with its own local generator, so
 * skipping candidates by stride leaves the kept ones unchanged. A clean picture from
 * render_text_slot or render_card_slot is then degraded by its variant or condition.
 * read_reference_heroes reads tab-separated tables, and read_reference_other_words collects trait
 * and item names from sibling tables that match no hero.
 */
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
#include <QPainterPath>
#include <QRadialGradient>

#include "velkor/core/shop/hero_matcher.h"

namespace velkor {
namespace {

using Rng = std::mt19937;

// Both bounds are inclusive: uniform(rng, 0, 3) has four outcomes.
int uniform(Rng &rng, int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
// Half-open range [lo, hi).
double real(Rng &rng, double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); }

// Channels stay at or below 70, so light text stands out against it.
QColor dark_colour(Rng &rng) { return QColor(uniform(rng, 8, 55), uniform(rng, 8, 55), uniform(rng, 12, 70)); }

// The dark card behind a shop name: flat, a gradient, or a dim splash of blobs, sometimes with a
// thin cost-coloured edge.
void paint_background(QPainter &p, const QSize &size, Rng &rng) {
    const QRect all(QPoint(0, 0), size);
    // 0 is flat and 1 a gradient; 2 and 3 both take the default, so half the backgrounds are
    // blobs.
    switch (uniform(rng, 0, 3)) {
        case 0: p.fillRect(all, dark_colour(rng)); break;
        case 1: {
            // The gradient runs down to the bottom-right or straight down.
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
                // Each blob is lightened a little from a dark colour and drawn at alpha 120.
                c.setRgb(std::min(255, c.red() + 25), std::min(255, c.green() + 20), std::min(255, c.blue() + 30), 120);
                p.setBrush(c);
                p.drawEllipse(QPointF(real(rng, 0, size.width()), real(rng, 0, size.height())),
                              real(rng, 6, size.width() / 2.0), real(rng, 4, size.height()));
            }
            break;
        }
    }
    // One background in four gets a 2-pixel bottom edge in one of five colours.
    if (uniform(rng, 0, 3) == 0) {
        static const QColor costs[] = {QColor(128, 128, 128), QColor(17, 178, 136), QColor(32, 122, 199),
                                       QColor(196, 64, 218), QColor(255, 185, 59)};
        p.fillRect(QRect(0, size.height() - 2, size.width(), 2), costs[uniform(rng, 0, 4)]);
    }
}

QColor light_colour(Rng &rng) {
    // One colour in five is a warm cream. The rest are near-grey, with blue within ±5 of the other
    // channels.
    if (uniform(rng, 0, 4) == 0) return QColor(uniform(rng, 225, 250), uniform(rng, 205, 225), uniform(rng, 150, 180));
    const int v = uniform(rng, 215, 255);
    return QColor(v, v, std::min(255, v + uniform(rng, -5, 5)));
}

QImage render_text_slot(const QString &text, const QString &family, int text_px, const QColor &colour, Rng &rng,
                        int *text_width = nullptr) {
    QFont font(family);
    font.setPixelSize(text_px);
    // Bold one time in three.
    font.setBold(uniform(rng, 0, 2) == 0);
    font.setStyleStrategy(QFont::PreferAntialias);
    const QFontMetrics metrics(font);
    // Height is 1.3 to 1.6 name heights: 20 px text gives 26 to 32 rows.
    const int height = int(std::lround(text_px * real(rng, 1.3, 1.6)));
    const int left = int(std::lround(text_px * real(rng, 0.2, 0.5)));
    // At least six name heights wide, or wide enough for margin, text and half a height: 20 px,
    // left 6, advance 150 gives max(120, 166) = 166.
    const int width = std::max(int(std::lround(text_px * 6.0)), left + metrics.horizontalAdvance(text) + text_px / 2);
    QImage image(width, height, QImage::Format_RGB32);
    QPainter p(&image);
    paint_background(p, image.size(), rng);
    p.setFont(font);
    p.setRenderHint(QPainter::TextAntialiasing);
    // Centres the ascent-to-descent band vertically, then jitters it by up to a pixel.
    const int baseline = (height + metrics.ascent() - metrics.descent()) / 2 + uniform(rng, -1, 1);
    if (uniform(rng, 0, 1)) {  // the game draws a soft shadow under names
        p.setPen(QColor(0, 0, 0, 200));
        p.drawText(left + 1, baseline + 1, text);
    }
    p.setPen(colour);
    p.drawText(left, baseline, text);
    p.end();
    // Reports the text's advance alone, without the left margin.
    if (text_width) *text_width = metrics.horizontalAdvance(text);
    return image;
}

QImage add_noise(const QImage &source, Rng &rng, double sigma) {
    // Converted so each scan line can be walked as an array of QRgb.
    QImage image = source.convertToFormat(QImage::Format_RGB32);
    std::normal_distribution<double> noise(0.0, sigma);
    for (int y = 0; y < image.height(); ++y) {
        auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = row[x];
            // Each channel gets its own draw and is clamped to 0–255.
            auto clamp = [](double v) { return std::clamp(int(std::lround(v)), 0, 255); };
            row[x] = qRgb(clamp(qRed(c) + noise(rng)), clamp(qGreen(c) + noise(rng)), clamp(qBlue(c) + noise(rng)));
        }
    }
    return image;
}

// Blur by shrinking and growing again, as scaling in the game and the desktop does.
QImage blur(const QImage &image, double factor) {
    // Factor 1.5 on 300×30 shrinks to 200×20 and back. Each side keeps at least one pixel.
    const QSize small(std::max(1, int(image.width() / factor)), std::max(1, int(image.height() / factor)));
    return image.scaled(small, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .scaled(image.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QImage jpeg_round_trip(const QImage &image, int quality) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // Encoding and decoding in memory keeps the compression's artefacts in the returned picture.
    image.save(&buffer, "JPEG", quality);
    QImage back;
    back.loadFromData(bytes, "JPEG");
    return back.convertToFormat(QImage::Format_RGB32);
}

// A calibration rectangle a few pixels off: the picture moved and cut at the far edges.
QImage shifted(const QImage &image, Rng &rng, const QColor &fill) {
    // Moves the picture up to 3 pixels sideways and 2 up or down; the uncovered strip takes
    // `fill`.
    const int dx = uniform(rng, -3, 3), dy = uniform(rng, -2, 2);
    QImage out(image.size(), QImage::Format_RGB32);
    out.fill(fill);
    QPainter p(&out);
    p.drawImage(dx, dy, image);
    p.end();
    return out;
}

// A variant other than noise, blur, jpeg or shift returns the clean picture as is.
QImage degrade(const QImage &clean, const QString &variant, Rng &rng) {
    if (variant == QLatin1String("noise")) return add_noise(clean, rng, real(rng, 6.0, 14.0));
    if (variant == QLatin1String("blur")) return blur(clean, real(rng, 1.4, 1.9));
    if (variant == QLatin1String("jpeg")) return jpeg_round_trip(clean, uniform(rng, 25, 55));
    if (variant == QLatin1String("shift")) return shifted(clean, rng, clean.pixelColor(0, 0));
    return clean;
}

QImage non_name_slot(const QString &kind, const QString &family, int text_px, Rng &rng) {
    if (kind == QLatin1String("gold")) {
        // A gold count drawn in gold, with the coin added after.
        static const QStringList counts = {"1", "2", "3", "4", "5", "10", "23", "50"};
        QImage image = render_text_slot(counts[uniform(rng, 0, int(counts.size()) - 1)], family, text_px,
                                        QColor(232, 195, 116), rng);
        QPainter p(&image);  // the coin beside the count
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(240, 200, 90));
        // The coin sits one name height from the right edge, radius 0.35 of the height.
        p.drawEllipse(QPointF(image.width() - text_px, image.height() / 2.0), text_px * 0.35, text_px * 0.35);
        return image;
    }
    // The other kinds use a fixed 1.45-height, six-height-wide slot.
    const int height = int(std::lround(text_px * 1.45)), width = text_px * 6;
    QImage image(width, height, QImage::Format_RGB32);
    QPainter p(&image);
    paint_background(p, image.size(), rng);
    if (kind == QLatin1String("ui")) {  // frame edges, a bar and an icon of the shop interface
        p.setPen(
            QPen(QColor(uniform(rng, 120, 200), uniform(rng, 100, 170), uniform(rng, 60, 120)), uniform(rng, 1, 2)));
        p.drawRect(
            image.rect().adjusted(uniform(rng, 0, 6), uniform(rng, 0, 3), -uniform(rng, 1, 20), -uniform(rng, 1, 3)));
        p.fillRect(QRect(uniform(rng, 0, width / 2), height - 5, uniform(rng, 10, width / 2), 3), QColor(60, 200, 110));
        p.setBrush(QColor(uniform(rng, 80, 200), uniform(rng, 80, 200), uniform(rng, 80, 200)));
        p.drawRoundedRect(QRectF(width - height, 2, height - 4, height - 4), 3, 3);
    }
    p.end();
    // A kind other than gold and ui gets the background alone. Only "blank" gets noise, and then
    // one time in two.
    return kind == QLatin1String("blank") && uniform(rng, 0, 1) ? add_noise(image, rng, 8.0) : image;
}

// A colour of any hue, fairly saturated: card art is painted, unlike the dark interface.
QColor vivid_colour(Rng &rng, int min_value = 90) {
    // Saturation 110–255 and value from min_value up, in any hue.
    return QColor::fromHsv(uniform(rng, 0, 359), uniform(rng, 110, 255), uniform(rng, min_value, 255));
}

// A band of card art: a gradient ground, soft blobs and a few strokes in vivid colours, darkened
// towards the bottom as the game shades the art behind a card's name.
QImage card_art(const QSize &size, Rng &rng) {
    const double w = size.width(), h = size.height();
    QImage image(size, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The ground gradient runs between random columns at the top and the bottom.
    QLinearGradient ground(real(rng, 0, w), 0, real(rng, 0, w), h);
    ground.setColorAt(0, vivid_colour(rng));
    ground.setColorAt(1, vivid_colour(rng));
    p.fillRect(image.rect(), ground);
    p.setPen(Qt::NoPen);
    for (int i = 0, n = uniform(rng, 4, 10); i < n; ++i) {
        const QPointF centre(real(rng, 0, w), real(rng, 0, h));
        // Radii from 0.3 of the height up to 0.4 of the width sideways, and up to 1.2 heights
        // vertically.
        const double rx = real(rng, h * 0.3, w * 0.4), ry = real(rng, h * 0.3, h * 1.2);
        QColor colour = vivid_colour(rng);
        colour.setAlpha(uniform(rng, 120, 230));
        QColor faded = colour;
        faded.setAlpha(0);
        // Fades to transparent at the larger radius, so blobs have soft edges.
        QRadialGradient blob(centre, std::max(rx, ry));
        blob.setColorAt(0, colour);
        blob.setColorAt(1, faded);
        p.setBrush(blob);
        p.drawEllipse(centre, rx, ry);
    }
    p.setBrush(Qt::NoBrush);
    for (int i = 0, n = uniform(rng, 0, 4); i < n; ++i) {
        QColor colour = vivid_colour(rng, 120);
        colour.setAlpha(uniform(rng, 90, 200));
        // Stroke width ranges from 1 up to a sixth of the height, with an upper bound no lower
        // than 1.5.
        p.setPen(QPen(colour, real(rng, 1.0, std::max(1.5, h / 6.0)), Qt::SolidLine, Qt::RoundCap));
        QPainterPath stroke(QPointF(real(rng, 0, w), real(rng, 0, h)));
        stroke.quadTo(QPointF(real(rng, 0, w), real(rng, 0, h)), QPointF(real(rng, 0, w), real(rng, 0, h)));
        p.drawPath(stroke);
    }
    QLinearGradient shade(0, 0, 0, h);
    // Shading darkens from alpha 30–120 at the top to 170–235 at the bottom.
    shade.setColorAt(0, QColor(0, 0, 0, uniform(rng, 30, 120)));
    shade.setColorAt(1, QColor(0, 0, 0, uniform(rng, 170, 235)));
    p.setPen(Qt::NoPen);
    p.fillRect(image.rect(), shade);
    p.end();
    return image;
}

// How a card's texts are drawn: near-white with a dark outline, or with a drop shadow (sharp or
// soft).
struct TextLook {
    QColor colour;
    bool outline = false;
    QColor edge;
    double edge_width = 1.0;
    QPointF shadow_offset;
    bool soft_shadow = false;
};

TextLook random_look(int text_px, Rng &rng) {
    TextLook look;
    const int v = uniform(rng, 232, 255);
    // Near-white, with blue nudged between -8 and +4 of the grey.
    look.colour = QColor(v, v, std::min(255, v + uniform(rng, -8, 4)));
    // Half the looks are outlined; the rest use the shadow fields.
    look.outline = uniform(rng, 0, 1) == 0;
    look.edge = QColor(uniform(rng, 0, 35), uniform(rng, 0, 30), uniform(rng, 0, 40), uniform(rng, 190, 255));
    // Outline width is 10–18 % of the name height, at least 1.5 px.
    look.edge_width = std::max(1.5, text_px * real(rng, 0.10, 0.18));
    // Shadow drop d is 4–9 % of the height rounded, at least 1. The sideways offset is half to all
    // of d: 20 px gives d = 1 or 2.
    const double d = std::max(1.0, std::round(text_px * real(rng, 0.04, 0.09)));
    look.shadow_offset = QPointF(d * real(rng, 0.5, 1.0), d);
    look.soft_shadow = uniform(rng, 0, 1) == 0;
    return look;
}

// `clip_right`: nothing is drawn from this column on (a name still drawing in).
void draw_card_text(QImage &image, const QString &text, const QFont &font, const QPointF &at, const TextLook &look,
                    double clip_right = 1e9) {
    QPainterPath path;
    path.addText(at, font, text);
    // Clips from column 0 to clip_right: the default 1e9 covers any picture, and a negative value
    // clips everything.
    const QRectF clip(0, 0, std::max(0.0, clip_right), image.height());
    // The shadow is painted on its own transparent layer and blurred there, so only the shadow
    // softens and the text over it stays sharp.
    if (!look.outline) {
        QImage layer(image.size(), QImage::Format_ARGB32_Premultiplied);
        layer.fill(Qt::transparent);
        QPainter l(&layer);
        l.setRenderHint(QPainter::Antialiasing);
        l.setClipRect(clip);
        l.fillPath(path.translated(look.shadow_offset), QColor(0, 0, 0, 220));
        l.end();
        if (look.soft_shadow) layer = blur(layer, 1.8);
        QPainter p(&image);
        p.drawImage(0, 0, layer);
    }
    // The outline is stroked before the fill, so the fill covers the stroke's inner half.
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setClipRect(clip);
    if (look.outline) p.strokePath(path, QPen(look.edge, look.edge_width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.fillPath(path, look.colour);
}

// The gold coin the shop shows before a card's cost.
void draw_coin(QImage &image, const QPointF &centre, double radius) {
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The highlight sits up-left of the centre.
    QRadialGradient gold(centre - QPointF(radius * 0.3, radius * 0.3), radius * 1.3);
    gold.setColorAt(0, QColor(255, 236, 150));
    gold.setColorAt(0.6, QColor(236, 180, 60));
    gold.setColorAt(1, QColor(170, 110, 25));
    p.setPen(QPen(QColor(110, 70, 15), std::max(1.0, radius * 0.15)));
    p.setBrush(gold);
    p.drawEllipse(centre, radius, radius);
    p.setPen(QPen(QColor(200, 140, 40), std::max(1.0, radius * 0.1)));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(centre, radius * 0.6, radius * 0.6);
}

// What a desktop adds to a card: the share of the name drawn so far, the hover glow behind it;
// and, out, where the name's glyphs are.
struct CardExtras {
    // reveal 1.0 draws the whole name. A non-null text_box receives the bounding box of the
    // glyphs.
    double reveal = 1.0;
    bool glow = false;
    QRectF *text_box = nullptr;
};

// The bright glow the game puts behind a card under the pointer.
void draw_glow(QImage &image, const QRectF &around, Rng &rng) {
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Plus composition adds light, so the glow only brightens the art.
    p.setCompositionMode(QPainter::CompositionMode_Plus);
    // Radius 0.7 to 1.0 times the larger side of the text's box.
    QRadialGradient glow(around.center(), std::max(around.width(), around.height()) * real(rng, 0.7, 1.0));
    const int a = uniform(rng, 110, 170);
    glow.setColorAt(0, QColor(255, 235, 180, a));
    glow.setColorAt(0.6, QColor(255, 210, 140, a / 2));
    glow.setColorAt(1, QColor(255, 200, 120, 0));
    p.fillRect(image.rect(), glow);
}

// One name area of a shop card: `text` (may be empty: art alone) at the left over card art and,
// with `cost`, the coin and a cost digit at the right end. `style` receives how it was drawn.
QImage render_card_slot(const QString &text, const QString &family, int text_px, bool cost, Rng &rng, QString *style,
                        const CardExtras &extras = {}) {
    QFont font(family);
    font.setPixelSize(text_px);
    // Bold half the time.
    const bool bold = uniform(rng, 0, 1) == 0;
    font.setBold(bold);
    font.setStyleStrategy(QFont::PreferAntialias);
    const QFontMetrics metrics(font);
    QFont digit_font = font;
    digit_font.setBold(true);
    // The cost digit is random, 1 to 5, whatever the hero.
    const QString digit = QString::number(uniform(rng, 1, 5));
    const int digit_width = QFontMetrics(digit_font).horizontalAdvance(digit);
    const double coin_radius = text_px * real(rng, 0.36, 0.46);
    const double right_pad = text_px * real(rng, 0.2, 0.5);
    // Coin diameter, a quarter-height gap, digit and right pad: 20 px, radius 8, digit 11, pad 6
    // gives 38.
    const int cost_width = int(std::ceil(2 * coin_radius + text_px * 0.25 + digit_width + right_pad));
    const int height = int(std::lround(text_px * real(rng, 1.35, 1.7)));
    const int left = int(std::lround(text_px * real(rng, 0.15, 0.5)));
    const int advance = text.isEmpty() ? 0 : metrics.horizontalAdvance(text);
    // With a cost: 8.5–11.5 heights wide, or name plus a one-height gap plus the cost area.
    // Without one: as wide as a plain slot.
    const int width =
        cost ? std::max(int(std::lround(text_px * real(rng, 8.5, 11.5))), left + advance + text_px + cost_width)
             : std::max(int(std::lround(text_px * 6.0)), left + advance + text_px / 2);
    QImage image = card_art(QSize(width, height), rng);
    const TextLook look = random_look(text_px, rng);
    const double baseline = (height + metrics.ascent() - metrics.descent()) / 2.0 + uniform(rng, -1, 1);
    // An empty text measures a placeholder glyph instead, so callers still get a box of text
    // height.
    if (extras.text_box) {
        QPainterPath path;
        path.addText(QPointF(left, baseline), font, text.isEmpty() ? QStringLiteral("口") : text);
        *extras.text_box = path.boundingRect();
    }
    if (extras.glow) {
        QPainterPath path;
        // An empty text gives the glow a placeholder three glyphs wide.
        path.addText(QPointF(left, baseline), font, text.isEmpty() ? QStringLiteral("口口口") : text);
        draw_glow(image, path.boundingRect(), rng);
    }
    if (!text.isEmpty())
        draw_card_text(image, text, font, QPointF(left, baseline), look, left + extras.reveal * advance);
    if (cost) {
        // The digit is right-aligned before right_pad; the coin sits a quarter-height to its left.
        const double digit_x = width - right_pad - digit_width;
        draw_coin(image, QPointF(digit_x - text_px * 0.25 - coin_radius, height / 2.0 + real(rng, -1, 1)), coin_radius);
        // The cost digit uses the same look and is never clipped by reveal.
        draw_card_text(image, digit, digit_font, QPointF(digit_x, baseline), look);
    }
    // Style text such as "bold outline cost" or "regular shadow".
    if (style)
        *style = QStringLiteral("%1 %2%3").arg(bold ? QStringLiteral("bold") : QStringLiteral("regular"),
                                               look.outline ? QStringLiteral("outline") : QStringLiteral("shadow"),
                                               cost ? QStringLiteral(" cost") : QString());
    return image;
}

// One name picture per hero, font, height and variant, keeping every `stride`-th. Every picture
// draws its own generator from `rng`, kept or not, so a subset holds the same pictures as the
// full set. `render(sample, generator)` draws the clean picture of a sample whose hero, text,
// font, height and variant are set; it is degraded by its variant after.
template <class Options, class Render>
void add_name_samples(std::vector<OcrSample> &samples, const std::vector<ReferenceHero> &heroes, const Options &options,
                      const QString &prefix, Rng &rng, Render render) {
    long index = 0;
    for (const ReferenceHero &hero : heroes)
        for (const QString &font : options.fonts)
            for (int px : options.text_px)
                for (const QString &variant : options.variants) {
                    // The local seed is drawn before the stride check, so rng advances once for
                    // every candidate, kept or not.
                    Rng local(rng());
                    // Stride 3 keeps candidates 0, 3, 6 and so on.
                    if (index++ % std::max(1, options.stride) != 0) continue;
                    OcrSample s;
                    // Name is prefix + key_font_px_variant, with spaces removed from the font
                    // name.
                    s.name = prefix + QStringLiteral("%1_%2_%3_%4")
                                          .arg(hero.key, QString(font).remove(QLatin1Char(' ')))
                                          .arg(px)
                                          .arg(variant);
                    s.hero_id = hero.key;
                    s.text = hero.name;
                    s.font = font;
                    s.text_px = px;
                    s.variant = variant;
                    const QImage clean = render(s, local);
                    // Degrading continues with the same local generator the render used.
                    s.image = degrade(clean, variant, local);
                    samples.push_back(std::move(s));
                }
}

// Every pixel's channels scaled: a night-light tint or a dimmed screen.
QImage scaled_channels(const QImage &source, double r, double g, double b) {
    // Each channel is multiplied and rounded: dimming by 0.5 turns 200 into 100.
    QImage image = source.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            row[x] = qRgb(int(std::lround(qRed(row[x]) * r)), int(std::lround(qGreen(row[x]) * g)),
                          int(std::lround(qBlue(row[x]) * b)));
    }
    return image;
}

// The area a calibration a few pixels off takes out of a card: the glyphs' top or bottom cut,
// or the whole area a third of a character to the right.
QImage miscalibrated(const QImage &image, const QString &condition, const QRectF &glyphs, int text_px) {
    // The cut is 15 % of the name height, at least 1: 20 px gives 3.
    const int cut = std::max(1, int(std::lround(text_px * 0.15)));
    const int w = image.width(), h = image.height();
    if (condition == QLatin1String("clip_top")) {
        // clip_top drops every row above the glyphs' top plus the cut, always leaving at least one
        // row.
        const int top = std::clamp(int(std::floor(glyphs.top())) + cut, 0, h - 1);
        return image.copy(0, top, w, h - top);
    }
    if (condition == QLatin1String("clip_bottom")) {
        // clip_bottom keeps rows down to the glyphs' bottom minus the cut, at least one row.
        const int bottom = std::clamp(int(std::ceil(glyphs.bottom())) - cut, 1, h);
        return image.copy(0, 0, w, bottom);
    }
    // Any other condition reaching here (shift_right) drops a third of a name height on the left:
    // 20 px gives 7 columns.
    const int left = std::clamp(int(std::lround(text_px / 3.0)), 0, w - 1);
    return image.copy(left, 0, w - left, h);
}

// A card under one desktop condition; "drawin" draws `reveal` of the name.
QImage desktop_card(const QString &text, const QString &font, int px, const QString &condition, double reveal,
                    bool cost, Rng &rng, QString *style) {
    QRectF glyphs;
    CardExtras extras;
    extras.text_box = &glyphs;
    extras.glow = condition == QLatin1String("glow");
    // Only drawin uses `reveal`; every other condition draws the whole name.
    if (condition == QLatin1String("drawin")) extras.reveal = reveal;
    QImage image = render_card_slot(text, font, px, cost, rng, style, extras);
    // Clipped and shifted cards get no tint, dimming or JPEG.
    if (condition.startsWith(QLatin1String("clip_")) || condition == QLatin1String("shift_right"))
        return miscalibrated(image, condition, glyphs, px);
    if (condition == QLatin1String("tint"))
        return scaled_channels(image, 1.0, real(rng, 0.78, 0.88), real(rng, 0.5, 0.65));
    if (condition == QLatin1String("dim")) {
        const double f = real(rng, 0.42, 0.6);
        return scaled_channels(image, f, f, f);
    }
    if (condition == QLatin1String("jpeg")) return jpeg_round_trip(image, uniform(rng, 20, 45));
    // Conditions not handled above, such as glow and drawin, return the rendered card unchanged.
    return image;
}

}  // namespace

std::vector<ReferenceHero> read_reference_heroes(const QString &path) {
    std::vector<ReferenceHero> heroes;
    QFile file(path);
    // A file that can't be opened gives an empty list.
    if (!file.open(QIODevice::ReadOnly)) return heroes;
    for (const QByteArray &raw : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        // Blank lines and lines starting with '#' are skipped.
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
        const QStringList parts = line.split(QLatin1Char('\t'));
        // Entries come from the first two tab fields; further fields are ignored, and lines with
        // fewer or empty fields are dropped.
        if (parts.size() >= 2 && !parts[0].isEmpty() && !parts[1].isEmpty()) heroes.push_back({parts[0], parts[1]});
    }
    return heroes;
}

QStringList read_reference_other_words(const QString &heroes_path, const std::vector<ReferenceHero> &heroes) {
    HeroNameTable names;
    for (const ReferenceHero &h : heroes) names.emplace_back(h.key, h.name);
    QStringList words;
    // Sibling tables are found by replacing "_heroes.tsv" in the path. A path without it stays
    // unchanged and is skipped, so the hero table is not read again as traits or items.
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
    add_name_samples(samples, heroes, options, QString(), rng, [](const OcrSample &s, Rng &local) {
        return render_text_slot(s.text, s.font, s.text_px, light_colour(local), local);
    });
    // The kinds cycle; a fourth, "word", joins only when other words exist.
    QStringList kinds = {QStringLiteral("blank"), QStringLiteral("gold"), QStringLiteral("ui")};
    if (!options.other_words.isEmpty()) kinds.append(QStringLiteral("word"));
    for (int i = 0; i < options.non_name_count; ++i) {
        Rng local(rng());
        // With four kinds, i = 5 gives "gold".
        const QString kind = kinds[i % kinds.size()];
        // The font advances every 3 slots and the height every 6.
        const QString font = options.fonts[(i / 3) % options.fonts.size()];
        const int px = options.text_px[std::size_t(i / 6) % options.text_px.size()];
        OcrSample s;
        s.name = QStringLiteral("none_%1_%2").arg(kind).arg(i, 4, 10, QLatin1Char('0'));
        s.font = font;
        s.text_px = px;
        s.variant = kind;
        QImage image;
        if (kind == QLatin1String("word")) {
            // Words take i / 4 with four kinds: i = 3, 7, 11 use words 0, 1, 2.
            s.text = options.other_words[(i / int(kinds.size())) % options.other_words.size()];
            const QStringList &variants = options.variants;
            image = degrade(render_text_slot(s.text, font, px, light_colour(local), local),
                            variants[uniform(local, 0, int(variants.size()) - 1)], local);
        } else {
            image = non_name_slot(kind, font, px, local);
        }
        // One slot in three is passed through JPEG at quality 40, after any degrading.
        s.image = uniform(local, 0, 2) == 0 ? jpeg_round_trip(image, 40) : image;
        samples.push_back(std::move(s));
    }
    return samples;
}

std::vector<OcrSample> generate_game_ocr_samples(const std::vector<ReferenceHero> &heroes,
                                                 const GameSampleOptions &options) {
    std::vector<OcrSample> samples;
    Rng rng(options.seed);
    add_name_samples(samples, heroes, options, QStringLiteral("game_"), rng, [&](OcrSample &s, Rng &local) {
        // Whether the card shows a cost is drawn first from the local generator and recorded on
        // the sample.
        s.cost = real(local, 0, 1) < options.cost_share;
        return render_card_slot(s.text, s.font, s.text_px, s.cost, local, &s.style);
    });
    // Art alone and other words over art come most often: they look most like a name area.
    QStringList kinds = {QStringLiteral("art"),  QStringLiteral("word"),  QStringLiteral("art"),
                         QStringLiteral("word"), QStringLiteral("blank"), QStringLiteral("gold"),
                         QStringLiteral("ui"),   QStringLiteral("word")};
    // Without other words the cycle has five entries.
    if (options.other_words.isEmpty()) kinds.removeAll(QStringLiteral("word"));
    int words_used = 0;
    for (int i = 0; i < options.non_name_count; ++i) {
        Rng local(rng());
        const QString kind = kinds[i % kinds.size()];
        // The font advances once per full cycle of kinds, and the height once per cycle of kinds ×
        // fonts.
        const QString font = options.fonts[(i / int(kinds.size())) % options.fonts.size()];
        const int px =
            options.text_px[std::size_t(i / int(kinds.size() * options.fonts.size())) % options.text_px.size()];
        OcrSample s;
        s.name = QStringLiteral("game_none_%1_%2").arg(kind).arg(i, 4, 10, QLatin1Char('0'));
        s.font = font;
        s.text_px = px;
        s.variant = kind;
        QImage image;
        if (kind == QLatin1String("art") || kind == QLatin1String("word")) {
            // words_used cycles through the other words on its own, independent of i.
            if (kind == QLatin1String("word")) s.text = options.other_words[words_used++ % options.other_words.size()];
            s.cost = real(local, 0, 1) < options.cost_share;
            image = degrade(render_card_slot(s.text, font, px, s.cost, local, &s.style),
                            options.variants[uniform(local, 0, int(options.variants.size()) - 1)], local);
        } else {
            image = non_name_slot(kind, font, px, local);
        }
        s.image = uniform(local, 0, 2) == 0 ? jpeg_round_trip(image, 40) : image;
        samples.push_back(std::move(s));
    }
    return samples;
}

}  // namespace velkor

namespace velkor {

std::vector<OcrSample> generate_desktop_ocr_samples(const std::vector<ReferenceHero> &heroes,
                                                    const DesktopSampleOptions &options) {
    std::vector<OcrSample> samples;
    Rng rng(options.seed);
    long index = 0;
    for (const ReferenceHero &hero : heroes)
        for (int px : options.text_px) {
            // Per hero and height: each condition once with the whole name, then a drawin shot for
            // each reveal.
            std::vector<std::pair<QString, double>> shots;
            for (const QString &condition : options.conditions) shots.emplace_back(condition, 1.0);
            for (double reveal : options.reveals) shots.emplace_back(QStringLiteral("drawin"), reveal);
            for (const auto &[condition, reveal] : shots) {
                Rng local(rng());
                // n counts every shot, kept or not, and the local seed is drawn first, so a stride
                // keeps the same pictures.
                const long n = index++;
                if (n % std::max(1, options.stride) != 0) continue;
                OcrSample s;
                // The font cycles with the shot index, so each kept shot uses one font rather than
                // all of them.
                s.font = options.fonts[std::size_t(n) % options.fonts.size()];
                s.name = QStringLiteral("desk_%1_%2_%3").arg(hero.key).arg(px).arg(condition);
                if (condition == QLatin1String("drawin"))
                    s.name += QStringLiteral("_%1").arg(int(std::lround(reveal * 100)));
                s.hero_id = hero.key;
                s.text = hero.name;
                s.text_px = px;
                s.variant = condition;
                s.cost = real(local, 0, 1) < options.cost_share;
                s.image = desktop_card(s.text, s.font, px, condition, reveal, s.cost, local, &s.style);
                // drawin shots add " drawn 0.35" to the style.
                if (condition == QLatin1String("drawin")) s.style += QStringLiteral(" drawn %1").arg(reveal, 0, 'f', 2);
                samples.push_back(std::move(s));
            }
        }
    // Slots without a hero under the same conditions: art alone, other words, blank and the rest.
    QStringList kinds = {QStringLiteral("art"),   QStringLiteral("word"), QStringLiteral("art"), QStringLiteral("word"),
                         QStringLiteral("blank"), QStringLiteral("gold"), QStringLiteral("ui")};
    if (options.other_words.isEmpty()) kinds.removeAll(QStringLiteral("word"));
    for (int i = 0; i < options.non_name_count; ++i) {
        Rng local(rng());
        const QString kind = kinds[i % kinds.size()];
        // The condition advances once per full cycle of kinds: with seven kinds, slots 0–6 share
        // the first condition.
        const QString condition = options.conditions[std::size_t(i / kinds.size()) % options.conditions.size()];
        // Height and font cycle with i directly.
        const int px = options.text_px[std::size_t(i) % options.text_px.size()];
        OcrSample s;
        s.name = QStringLiteral("desk_none_%1_%2_%3").arg(kind, condition).arg(i, 4, 10, QLatin1Char('0'));
        s.font = options.fonts[std::size_t(i) % options.fonts.size()];
        s.text_px = px;
        s.variant = kind;
        if (kind == QLatin1String("art") || kind == QLatin1String("word")) {
            if (kind == QLatin1String("word"))
                s.text = options.other_words[std::size_t(i) % options.other_words.size()];
            s.cost = real(local, 0, 1) < options.cost_share;
            s.image = desktop_card(s.text, s.font, px, condition, 1.0, s.cost, local, &s.style);
            // Card-art slots append the condition to their style; the others take the condition
            // alone, and their pictures are not put under it.
            s.style += QLatin1Char(' ') + condition;
        } else {
            s.image = non_name_slot(kind, s.font, px, local);
            s.style = condition;
        }
        samples.push_back(std::move(s));
    }
    return samples;
}

}  // namespace velkor
