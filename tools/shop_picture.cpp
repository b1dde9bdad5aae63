/*
 * Draws synthetic pictures of the shop and records where each of the five slots' name rectangle
 * and buy point lies. render_shop_picture places fixed-size cards with card_rect, the same helper
 * behind shop_name_rect and shop_buy_point, so the drawn text and the reported calibration agree.
 * render_game_screen instead takes slot positions from shop_layout, scaled by height / 1080, and
 * paints a fuller screen around them with seeded random art. Both fill a ShopPicture whose
 * name_rects and buy_points, in slot order, region_config passes to
 * RegionConfig::from_calibration.
 */
#include "shop_picture.h"

#include <algorithm>
#include <cmath>
#include <random>

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include "velkor/core/shop/shop_finder.h"

namespace velkor {

namespace {

// Card geometry of the simple picture, in pixels. It does not scale with the picture size; only
// the horizontal centring depends on the size.
constexpr int CARD_W = 190, CARD_H = 140, CARD_GAP = 12, CARD_BOTTOM_MARGIN = 28;
constexpr int STRIP_H = 34;

// Border colours indexed by cost minus one, so a cost must be clamped to 1–5 before it is used as
// an index.
const QColor COST_BORDERS[] = {QColor(0x8a, 0x93, 0xa6), QColor(0x3c, 0xcf, 0x6e), QColor(0x4a, 0x9c, 0xf0),
                               QColor(0xb0, 0x62, 0xf0), QColor(0xe8, 0xc3, 0x74)};

// Maps slot index 0 to 4 to its card. The row of five cards and four gaps is centred horizontally
// and sits CARD_BOTTOM_MARGIN above the bottom edge. At 1920 × 1080 the row is 998 px wide, so
// slot 0 sits at x 461, y 912, and each following slot is 202 px further right.
QRect card_rect(int index, QSize size) {
    const int total = 5 * CARD_W + 4 * CARD_GAP;
    const int left = (size.width() - total) / 2 + index * (CARD_W + CARD_GAP);
    return QRect(left, size.height() - CARD_BOTTOM_MARGIN - CARD_H, CARD_W, CARD_H);
}

}  // namespace

// Starts 6 px inside the card and stops 46 px short of its right edge, leaving room for the cost
// digit. It spans the strip less one pixel at the top and bottom. Slot 0 at 1920 × 1080 gives
// (467, 1018, 144, 32).
QRect shop_name_rect(int index, QSize size) {
    const QRect card = card_rect(index, size);
    // The name strip less the cost at its right end.
    return QRect(card.left() + 6, card.bottom() - STRIP_H + 1, CARD_W - 46, STRIP_H - 2);
}

// Centre of the art area above the name strip; slot 0 at 1920 × 1080 gives (556, 965).
QPoint shop_buy_point(int index, QSize size) {
    const QRect card = card_rect(index, size);
    return QPoint(card.left() + CARD_W / 2, card.top() + (CARD_H - STRIP_H) / 2);
}

// Only the stored rectangles and points are passed on; the image plays no part in the calibration.
RegionConfig ShopPicture::region_config(const QString &screen_name, const QRect &geometry) const {
    return RegionConfig::from_calibration(name_rects, buy_points, screen_name, geometry);
}

// Each card is layered in a fixed order (art, strip, border, name, cost), so later layers cover
// earlier ones. The name rectangle and buy point recorded for a slot are exactly what
// shop_name_rect and shop_buy_point return for the same size.
ShopPicture render_shop_picture(const QStringList &names, QSize size, const std::vector<int> &costs, int name_pixels) {
    ShopPicture picture;
    picture.image = QImage(size, QImage::Format_RGB32);
    picture.image.fill(SHOP_PICTURE_BACKGROUND);
    QPainter p(&picture.image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    // The shop bar behind the cards.
    const QRect first = card_rect(0, size), last = card_rect(4, size);
    // Frames all five cards with 16 px on each side and 14 px above and below. At 1920 × 1080 it
    // runs from x 445 to 1474 and from y 898 to 1065.
    const QRect bar(first.left() - 16, first.top() - 14, last.right() - first.left() + 33, CARD_H + 28);
    p.setPen(QPen(QColor(232, 195, 116, 90), 2));
    p.setBrush(QColor(10, 13, 20));
    p.drawRoundedRect(bar, 8, 8);

    QFont name_font(QStringLiteral("Noto Sans CJK SC"));
    // A requested size outside 6 to 30 px is clamped into that range.
    name_font.setPixelSize(std::clamp(name_pixels, 6, 30));
    name_font.setWeight(QFont::Medium);
    QFont cost_font(QStringLiteral("DejaVu Sans"));
    cost_font.setPixelSize(18);
    cost_font.setBold(true);

    for (int i = 0; i < 5; ++i) {
        const QRect card = card_rect(i, size);
        // Given costs are clamped to 1–5. A missing cost defaults to the slot number plus one, so
        // an empty costs vector yields 1, 2, 3, 4, 5 across the row.
        const int cost = i < int(costs.size()) ? std::clamp(costs[size_t(i)], 1, 5) : 1 + i % 5;
        const QColor border = COST_BORDERS[cost - 1];

        // Card art: a dark gradient tinted by the cost colour.
        QLinearGradient art(card.topLeft(), card.bottomRight());
        art.setColorAt(0, border.darker(260));
        art.setColorAt(1, QColor(20, 24, 36));
        p.setPen(Qt::NoPen);
        p.setBrush(art);
        p.drawRect(card);

        // The name strip, a flat dark band as in the game, with the cost at its right end.
        const QRect strip(card.left(), card.bottom() - STRIP_H + 1, CARD_W, STRIP_H);
        p.setBrush(QColor(12, 14, 22));
        p.drawRect(strip);
        p.setPen(QPen(border, 3));
        p.setBrush(Qt::NoBrush);
        // The border is drawn after the strip so it shows over the strip's edges. Insetting the 3
        // px pen by one pixel keeps it inside the card.
        p.drawRect(card.adjusted(1, 1, -1, -1));

        // A missing or empty name leaves the strip blank, but the slot's rectangle and point are
        // still recorded below, so the result always has five slots.
        const QString name = i < names.size() ? names[i] : QString();
        if (!name.isEmpty()) {
            p.setFont(name_font);
            p.setPen(QColor(240, 240, 240));
            // The text starts a further 6 px in, which puts it 12 px from the card edge, and is
            // vertically centred in the name rectangle.
            p.drawText(shop_name_rect(i, size).adjusted(6, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, name);
        }
        p.setFont(cost_font);
        p.setPen(QColor(0xe8, 0xc3, 0x74));
        // The cost box ends 6 px before the strip's right edge and begins 3 px past the end of the
        // name rectangle.
        p.drawText(QRect(strip.right() - 36, strip.top(), 30, STRIP_H), Qt::AlignRight | Qt::AlignVCenter,
                   QString::number(cost));

        picture.name_rects.push_back(shop_name_rect(i, size));
        picture.buy_points.push_back(shop_buy_point(i, size));
    }
    return picture;
}

namespace {

// Gold disc whose gradient centre is shifted up and left by 0.3 of the radius, which puts the
// highlight at the top left. The outline pen never falls below 1 px.
void draw_game_coin(QPainter &p, const QPointF &centre, double radius) {
    QRadialGradient gold(centre - QPointF(radius * 0.3, radius * 0.3), radius * 1.3);
    gold.setColorAt(0, QColor(255, 236, 150));
    gold.setColorAt(0.6, QColor(236, 180, 60));
    gold.setColorAt(1, QColor(170, 110, 25));
    p.setPen(QPen(QColor(110, 70, 15), std::max(1.0, radius * 0.15)));
    p.setBrush(gold);
    p.drawEllipse(centre, radius, radius);
}

// Text drawn white over a soft dark shadow, as the game draws its names.
void draw_shadowed(QPainter &p, const QRectF &box, int flags, const QString &text, const QColor &colour, double s) {
    // The shadow is drawn first, offset down and right by the scale s (at least 1 px), so the
    // coloured text lands on top of it.
    p.setPen(QColor(0, 0, 0, 210));
    p.drawText(box.translated(std::max(1.0, s), std::max(1.0, s)), flags, text);
    p.setPen(colour);
    p.drawText(box, flags, text);
}

}  // namespace

// The generator is consumed in a fixed order, so a given seed reproduces the same picture with the
// same standard library. Every position is multiplied by s = height / 1080, for example about
// 0.711 at 768 rows.
ShopPicture render_game_screen(QSize size, const QStringList &names, const std::vector<int> &costs, unsigned seed,
                               const GameNamesFont &names_font) {
    std::mt19937 rng(seed);
    auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const double s = size.height() / 1080.0;
    const QRect game(QPoint(0, 0), size);
    // Slot strips and buy points come from shop_layout and are copied unchanged into the result.
    const FoundShop layout = shop_layout(game, s);

    ShopPicture picture;
    picture.image = QImage(size, QImage::Format_RGB32);
    QPainter p(&picture.image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    // The board: a dark gradient with soft patches, a hexagon-ish grid of lighter tiles, a bench.
    QLinearGradient board(0, 0, 0, size.height());
    board.setColorAt(0, QColor(28, 40, 52));
    board.setColorAt(0.7, QColor(44, 58, 46));
    board.setColorAt(1, QColor(20, 24, 30));
    p.fillRect(game, board);
    p.setPen(Qt::NoPen);
    // Forty translucent patches scattered over the upper 80 % of the board; their colours,
    // positions and radii all come from rng.
    for (int i = 0; i < 40; ++i) {
        p.setBrush(QColor(uniform(40, 110), uniform(50, 120), uniform(40, 100), 60));
        p.drawEllipse(QPointF(uniform(0, size.width()), uniform(0, int(size.height() * 0.8))), uniform(20, 160) * s,
                      uniform(10, 80) * s);
    }
    // Four rows of seven tiles, 110 s apart and centred on column 3. Odd rows shift right by half
    // a step, 55 s.
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 7; ++col) {
            const QPointF c(size.width() / 2.0 + (col - 3) * 110 * s + (row % 2) * 55 * s, (330 + row * 95) * s);
            p.setBrush(QColor(90, 110, 100, 70));
            p.drawEllipse(c, 48 * s, 38 * s);
        }
    // The interface around the shop: the bar behind the cards, level, gold and a round counter.
    const QRect first_card(layout.name_rects[0].x() - int(8 * s), int(930 * s), int(194 * s), int(140 * s));
    // Starts 150 s left of the first card and is wide enough for five cards at a 201.75 s pitch.
    // At s = 1 it is 1318 px wide and 180 px high, starting at row 900.
    const QRect bar(first_card.left() - int(150 * s), int(900 * s), int((5 * 201.75 + 160) * s) + int(150 * s),
                    int(180 * s));
    p.setBrush(QColor(14, 18, 26));
    p.setPen(QPen(QColor(190, 160, 100), std::max(1.0, 2 * s)));
    p.drawRect(bar);
    QFont ui_font(QStringLiteral("Noto Sans CJK SC"));
    // Interface labels never go below 8 px.
    ui_font.setPixelSize(std::max(8, int(16 * s)));
    p.setFont(ui_font);
    // Four fixed labels and numbers placed in units of s: two at the bar's left, one centred above
    // the bar and one at the top centre.
    draw_shadowed(p, QRectF(bar.left() + 12 * s, bar.top() + 10 * s, 130 * s, 30 * s), Qt::AlignLeft, "等级 7",
                  QColor(230, 220, 190), s);
    draw_shadowed(p, QRectF(bar.left() + 12 * s, bar.top() + 60 * s, 130 * s, 30 * s), Qt::AlignLeft, "刷新 2",
                  QColor(230, 220, 190), s);
    draw_shadowed(p, QRectF(size.width() / 2.0 - 60 * s, 870 * s, 120 * s, 28 * s), Qt::AlignCenter, "54",
                  QColor(250, 220, 120), s);
    draw_shadowed(p, QRectF(size.width() / 2.0 - 100 * s, 10 * s, 200 * s, 28 * s), Qt::AlignCenter, "4-2",
                  QColor(240, 240, 240), s);

    QFont name_font(names_font.family);
    // The name size scales with the height, is rounded, and has a 6 px floor; the default 17 at
    // 768 rows gives 12 px.
    name_font.setPixelSize(std::max(6, int(std::lround(names_font.pixels_at_1080 * s))));
    name_font.setWeight(QFont::Medium);
    QFont cost_font(QStringLiteral("DejaVu Sans"));
    cost_font.setPixelSize(std::max(6, int(std::lround(16 * s))));
    cost_font.setBold(true);
    for (int i = 0; i < 5; ++i) {
        // This layout strip is both where the name is drawn and what is recorded as the slot's
        // name rectangle.
        const QRect strip = layout.name_rects[size_t(i)];
        const QRect card(strip.x() - int(std::lround(8 * s)), int(std::lround(930 * s)), int(std::lround(194 * s)),
                         int(std::lround(140 * s)));
        // Same cost rule as the simple picture: clamp given costs, and default to the slot number
        // plus one.
        const int cost = i < int(costs.size()) ? std::clamp(costs[size_t(i)], 1, 5) : 1 + i % 5;
        const QColor frame = COST_BORDERS[cost - 1];
        // Art: a vivid gradient and blobs, darkened towards the strip.
        QLinearGradient art(card.topLeft(), card.bottomLeft());
        // Each card draws the same number of values from rng (two gradient colours, then five
        // blobs), so the sequence seen by later cards depends only on the seed.
        art.setColorAt(0, QColor::fromHsv(uniform(0, 359), uniform(120, 230), uniform(120, 220)));
        art.setColorAt(1, QColor::fromHsv(uniform(0, 359), uniform(120, 230), uniform(60, 140)));
        p.setPen(Qt::NoPen);
        p.setBrush(art);
        p.drawRect(card);
        for (int b = 0; b < 5; ++b) {
            QColor blob = QColor::fromHsv(uniform(0, 359), uniform(110, 255), uniform(100, 255), uniform(90, 200));
            p.setBrush(blob);
            // Blobs stay within the card's width and its top 90 s, above the strip.
            p.drawEllipse(QPointF(card.left() + uniform(0, card.width()), card.top() + uniform(0, int(90 * s))),
                          uniform(10, 50) * s, uniform(10, 40) * s);
        }
        // The name strip: a flat dark band across the card's bottom.
        p.setBrush(QColor(12, 14, 22));
        // The band starts 3 s above the strip and runs to the card's inclusive bottom row, hence
        // the +1 in its height.
        p.drawRect(QRect(card.left(), strip.top() - int(std::lround(3 * s)), card.width(),
                         card.bottom() - strip.top() + int(std::lround(3 * s)) + 1));
        // The frame is drawn after the band so it covers the band's ends. A pen of at least 2 px
        // inset by 1.5 s keeps it inside the card.
        p.setPen(QPen(frame, std::max(2.0, 3 * s)));
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(card).adjusted(1.5 * s, 1.5 * s, -1.5 * s, -1.5 * s));
        const QString name = i < names.size() ? names[i] : QString();
        if (!name.isEmpty()) {
            p.setFont(name_font);
            // The text box starts 4 s in and stops 40 s short of the strip's end, which keeps
            // names clear of the coin and the digit.
            draw_shadowed(p, QRectF(strip.left() + 4 * s, strip.top(), strip.width() - 40 * s, strip.height()),
                          Qt::AlignLeft | Qt::AlignVCenter, name, QColor(245, 245, 245), s);
        }
        // The coin and the cost digit at the strip's right end.
        draw_game_coin(p, QPointF(strip.right() - 22 * s, strip.center().y() + 0.5), 7 * s);
        p.setFont(cost_font);
        draw_shadowed(p, QRectF(strip.right() - 13 * s, strip.top(), 12 * s, strip.height()),
                      Qt::AlignRight | Qt::AlignVCenter, QString::number(cost), QColor(245, 245, 245), s);
        // The whole strip, coin and digit included, is recorded, unlike the name-only rectangle of
        // the simple picture.
        picture.name_rects.push_back(strip);
        picture.buy_points.push_back(layout.buy_points[size_t(i)]);
    }
    return picture;
}

}  // namespace velkor
