#include "shop_picture.h"

#include <algorithm>

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace velkor {

namespace {

constexpr int CARD_W = 190, CARD_H = 140, CARD_GAP = 12, CARD_BOTTOM_MARGIN = 28;
constexpr int STRIP_H = 34;

const QColor COST_BORDERS[] = {QColor(0x8a, 0x93, 0xa6), QColor(0x3c, 0xcf, 0x6e), QColor(0x4a, 0x9c, 0xf0),
                               QColor(0xb0, 0x62, 0xf0), QColor(0xe8, 0xc3, 0x74)};

QRect card_rect(int index, QSize size) {
    const int total = 5 * CARD_W + 4 * CARD_GAP;
    const int left = (size.width() - total) / 2 + index * (CARD_W + CARD_GAP);
    return QRect(left, size.height() - CARD_BOTTOM_MARGIN - CARD_H, CARD_W, CARD_H);
}

}  // namespace

QRect shop_name_rect(int index, QSize size) {
    const QRect card = card_rect(index, size);
    // The name strip less the cost at its right end.
    return QRect(card.left() + 6, card.bottom() - STRIP_H + 1, CARD_W - 46, STRIP_H - 2);
}

QPoint shop_buy_point(int index, QSize size) {
    const QRect card = card_rect(index, size);
    return QPoint(card.left() + CARD_W / 2, card.top() + (CARD_H - STRIP_H) / 2);
}

RegionConfig ShopPicture::region_config(const QString &screen_name, const QRect &geometry) const {
    return RegionConfig::from_calibration(name_rects, buy_points, screen_name, geometry);
}

ShopPicture render_shop_picture(const QStringList &names, QSize size, const std::vector<int> &costs, int name_pixels) {
    ShopPicture picture;
    picture.image = QImage(size, QImage::Format_RGB32);
    picture.image.fill(SHOP_PICTURE_BACKGROUND);
    QPainter p(&picture.image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    // The shop bar behind the cards.
    const QRect first = card_rect(0, size), last = card_rect(4, size);
    const QRect bar(first.left() - 16, first.top() - 14, last.right() - first.left() + 33, CARD_H + 28);
    p.setPen(QPen(QColor(232, 195, 116, 90), 2));
    p.setBrush(QColor(10, 13, 20));
    p.drawRoundedRect(bar, 8, 8);

    QFont name_font(QStringLiteral("Noto Sans CJK SC"));
    name_font.setPixelSize(std::clamp(name_pixels, 6, 30));
    name_font.setWeight(QFont::Medium);
    QFont cost_font(QStringLiteral("DejaVu Sans"));
    cost_font.setPixelSize(18);
    cost_font.setBold(true);

    for (int i = 0; i < 5; ++i) {
        const QRect card = card_rect(i, size);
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
        p.drawRect(card.adjusted(1, 1, -1, -1));

        const QString name = i < names.size() ? names[i] : QString();
        if (!name.isEmpty()) {
            p.setFont(name_font);
            p.setPen(QColor(240, 240, 240));
            p.drawText(shop_name_rect(i, size).adjusted(6, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, name);
        }
        p.setFont(cost_font);
        p.setPen(QColor(0xe8, 0xc3, 0x74));
        p.drawText(QRect(strip.right() - 36, strip.top(), 30, STRIP_H), Qt::AlignRight | Qt::AlignVCenter,
                   QString::number(cost));

        picture.name_rects.push_back(shop_name_rect(i, size));
        picture.buy_points.push_back(shop_buy_point(i, size));
    }
    return picture;
}

}  // namespace velkor
