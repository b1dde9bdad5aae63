/*
 * Drives and paints one target slot. set_hero stores the hero, the carry flag and up to three
 * non-empty item URLs with their parallel names. It takes any pictures the image cache already
 * holds and restyles the frame. Later image_ready announcements fill in the hero or item pictures
 * whose URLs match. Press and release handling tracks a left press on the "×" square with
 * removing_ and lets the release decide. paintEvent draws the style-sheet button, then on a filled
 * slot the hero layers, item cells and "×" mark in that order, so later ones sit on top. event
 * replaces the tooltip over named item cells.
 */
#include "velkor/ui/pick/target_slot.h"

#include <algorithm>
#include <cmath>

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include "velkor/core/base/image_cache.h"
#include "velkor/ui/widgets/remote_image.h"

namespace velkor {

namespace {

// Measures of the filled slot are rounded to the nearest integer, halves to the even neighbour
// (the default floating-point rounding mode).
int rounded(double value) { return int(std::nearbyint(value)); }

const QString EMPTY_FRAME_COLOR = QStringLiteral("rgba(152,160,181,.28)");

}  // namespace

TargetSlot::TargetSlot(int size, QWidget *parent) : QPushButton(parent) {
    setObjectName(QStringLiteral("targetSlot"));
    setFixedSize(size, size);
    connect(ImageCache::instance(), &ImageCache::image_ready, this, &TargetSlot::_image_ready);
    // Starting in the empty state sets the "+" text, the tooltip and the dashed frame.
    set_hero(std::nullopt);
}

QRect TargetSlot::_remove_rect() const {
    // At width 42 this is QRect(25, 0, 17, 17), the square in the top-right corner.
    return QRect(width() - REMOVE_MARK_SIZE, 0, REMOVE_MARK_SIZE, REMOVE_MARK_SIZE);
}

QRectF TargetSlot::_item_rect(int index) const {
    // Three equal cells span the width inside a 1 px margin, aligned to the bottom edge. At 42 x
    // 42 each cell is 40 / 3 ≈ 13.33 px, and cell 1 starts at x ≈ 14.33, y ≈ 27.67.
    const double cell = (width() - 2) / 3.0;
    return QRectF(1 + index * cell, height() - 1 - cell, cell, cell);
}

void TargetSlot::set_hero(const std::optional<Hero> &hero, const QStringList &item_urls, bool carry,
                          const QStringList &item_names) {
    hero_ = hero;
    // Without a hero, carry is always stored as false.
    carry_ = hero.has_value() && carry;
    item_urls_.clear();
    item_names_.clear();
    // Each name is taken at the same index as its kept URL; value() yields an empty name when
    // item_names is shorter. Empty URLs are skipped before counting, so the three kept may come
    // from later positions.
    for (qsizetype i = 0; i < item_urls.size(); ++i) {
        if (item_urls[i].isEmpty()) continue;
        item_urls_ << item_urls[i];
        item_names_ << item_names.value(i);
        if (item_urls_.size() == 3) break;
    }
    ImageCache *cache = ImageCache::instance();
    // This is null when the icon is not cached yet; _image_ready fills it in later.
    hero_image_ = hero ? cache->get(hero->icon) : QImage();
    item_images_.clear();
    for (const QString &url : std::as_const(item_urls_)) {
        QImage image = cache->get(url);
        // Only cached item pictures are stored. A missing one shows its fallback name until it is
        // announced.
        if (!image.isNull()) item_images_.insert(url, image);
    }
    setText(hero ? QString() : QStringLiteral("+"));
    if (hero) {
        // A filled slot's tooltip is the hero's name followed by the mouse hints. event() replaces
        // it over named item cells.
        setToolTip(hero->name + QStringLiteral("\n左键：查看三神装排行\n右键：添加/删除装备\n右上角 ×：移除"));
    } else {
        setToolTip(QStringLiteral("选择英雄"));
    }
    const QString width = hero ? QStringLiteral("2.5px") : QStringLiteral("1px");
    const QString line = hero ? QStringLiteral("solid") : QStringLiteral("dashed");
    // A cost missing from COST_COLORS falls back to COST_FALLBACK_COLOR.
    const QString colour = hero ? COST_COLORS.value(hero->cost, COST_FALLBACK_COLOR) : EMPTY_FRAME_COLOR;
    setStyleSheet(QStringLiteral("border: ") + width + QStringLiteral(" ") + line + QStringLiteral(" ") + colour +
                  QStringLiteral(";border-radius: 7px; background: #171d2a;"));
    update();
}

void TargetSlot::_image_ready(const QString &url, const QByteArray &bytes) {
    // The hero icon is checked first, so a URL that is both the hero icon and an item updates only
    // the hero picture.
    if (hero_ && url == hero_->icon) {
        QImage image = ImageCache::instance()->announced(url, bytes);
        if (image.isNull()) return;
        hero_image_ = std::move(image);
        update();
    } else if (item_urls_.contains(url)) {
        QImage image = ImageCache::instance()->announced(url, bytes);
        if (image.isNull()) return;
        item_images_.insert(url, image);
        update();
    }
}

void TargetSlot::mousePressEvent(QMouseEvent *event) {
    // The right press on a filled slot is reported immediately and never reaches QPushButton, so
    // it produces no click.
    if (event->button() == Qt::RightButton && hero_) {
        emit item_edit_requested();
        event->accept();
        return;
    }
    if (event->button() == Qt::LeftButton && hero_ && _remove_rect().contains(event->position().toPoint())) {
        // The button shows no pressed state and arms no click: the release decides.
        removing_ = true;
        event->accept();
        return;
    }
    // Every other press clears the flag before the normal button handling.
    removing_ = false;
    QPushButton::mousePressEvent(event);
}

void TargetSlot::mouseReleaseEvent(QMouseEvent *event) {
    if (removing_) {
        removing_ = false;
        // Releasing outside the "×" square cancels the removal. In both cases no clicked signal is
        // emitted, because the press never reached the base class.
        if (_remove_rect().contains(event->position().toPoint())) emit remove_requested();
        event->accept();
        return;
    }
    QPushButton::mouseReleaseEvent(event);
}

void TargetSlot::paintEvent(QPaintEvent *event) {
    // The style-sheet frame and background, and "+" on an empty slot.
    QPushButton::paintEvent(event);
    // An empty slot needs only the base painting.
    if (!hero_) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    _paint_hero(painter);
    _paint_items(painter);
    _paint_remove_mark(painter);
}

void TargetSlot::_paint_hero(QPainter &painter) const {
    const int w = width();
    const int h = height();
    if (!hero_image_.isNull()) {
        const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
        // The picture is clipped to a rounded rectangle of radius 6, inset 1 px so it stays inside
        // the frame.
        painter.setClipPath(rounded_path(box, 6));
        draw_cover(painter, hero_image_, box, devicePixelRatioF());
        painter.setClipping(false);
    }
    // The band is 22% of the height, kept within 14..22. At h = 42, 9.24 rounds to 9 and is raised
    // to 14. At h = 80, 17.6 rounds to 18.
    const int band = std::clamp(rounded(h * 0.22), 14, 22);
    // The name keeps clear of the "×" mark in the top right corner (the circle starts 2.5 px in).
    draw_name_band(painter, hero_->name, 1, 1, w - 1 - REMOVE_MARK_SIZE + 2, band);
    // The stars and the carry mark share this line just under the name band.
    const int label_line = band + 2;

    if (hero_->stars == 3) {
        QFont font = painter.font();
        font.setBold(true);
        font.setPixelSize(std::clamp(rounded(h * 0.17), 10, 18));
        painter.setFont(font);
        const QRectF stars(0, label_line, w, std::max(14, rounded(h * 0.2)));
        const QString text = QStringLiteral("★★★");
        painter.setPen(QColor(0, 0, 0, 190));
        // A dark copy offset by 1 px is drawn first as a shadow under the gold text.
        painter.drawText(stars.translated(1, 1), Qt::AlignCenter, text);
        painter.setPen(QColor(QStringLiteral("#ffd24d")));
        painter.drawText(stars, Qt::AlignCenter, text);
    }

    if (carry_) {
        // At h = 42, 8.4 rounds to 8 and is raised to 13. Its font is max(8, round(13 * 0.62)) = 8
        // px.
        const int size = std::clamp(rounded(h * 0.2), 13, 20);
        const QRectF mark(3, label_line, size, size);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(QStringLiteral("#e8c374")));
        painter.drawRoundedRect(mark, 3, 3);
        QFont font = painter.font();
        font.setBold(true);
        font.setPixelSize(std::max(8, rounded(size * 0.62)));
        painter.setFont(font);
        painter.setPen(QColor(QStringLiteral("#161200")));
        painter.drawText(mark, Qt::AlignCenter, QStringLiteral("C"));
    }
}

void TargetSlot::_paint_items(QPainter &painter) const {
    const double ratio = devicePixelRatioF();
    // There is one cell per kept URL, so zero to three cells.
    for (int i = 0; i < item_urls_.size(); ++i) {
        const QRectF box = _item_rect(i);
        painter.setPen(QPen(QColor(0, 0, 0, 160), 1));
        painter.setBrush(QColor(13, 17, 26, 210));
        painter.drawRect(box);
        const QRectF inner = box.adjusted(0.5, 0.5, -0.5, -0.5);
        // value() returns a null image for a URL not yet loaded, which takes the fallback-name
        // branch.
        const QImage image = item_images_.value(item_urls_[i]);
        if (image.isNull()) {
            draw_fallback_name(painter, inner, item_names_.value(i));
            continue;
        }
        // Covered like every icon, but drawn from the cell's corner: overflow is cut at the right
        // and bottom rather than on both sides.
        const QImage scaled = cover_scaled(image, cover_pixel_size(inner, ratio), ratio);
        if (scaled.isNull()) continue;
        painter.save();
        painter.setClipRect(inner);
        // The image's origin is truncated to whole pixels at the cell's top-left.
        painter.drawImage(QPointF(int(inner.x()), int(inner.y())), scaled);
        painter.restore();
    }
}

bool TargetSlot::event(QEvent *event) {
    // Only filled slots look at item cells; empty slots use the normal tooltip handling.
    if (event->type() == QEvent::ToolTip && hero_) {
        // Over an item cell the tip names that item; elsewhere it is the slot's own.
        const auto *help = static_cast<QHelpEvent *>(event);
        for (int i = 0; i < item_urls_.size(); ++i) {
            // The cell is rounded outward to whole pixels and passed to showText, so the tip hides
            // once the cursor leaves that cell.
            const QRect cell = _item_rect(i).toAlignedRect();
            // A cell without a name falls through to the slot's own tooltip.
            if (!cell.contains(help->pos()) || item_names_.value(i).isEmpty()) continue;
            QToolTip::showText(help->globalPos(), item_names_[i], this, cell);
            return true;
        }
    }
    return QPushButton::event(event);
}

void TargetSlot::_paint_remove_mark(QPainter &painter) const {
    const QRectF box(_remove_rect());
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 170));
    // Inside the 17 px square the circle is inset 2.5 px, a 12 px diameter, and the cross is inset
    // 6 px, a 5 px square.
    painter.drawEllipse(box.adjusted(2.5, 2.5, -2.5, -2.5));
    const QRectF cross = box.adjusted(6, 6, -6, -6);
    painter.setPen(QPen(QColor(QStringLiteral("#e9ecf5")), 1.4));
    painter.drawLine(cross.topLeft(), cross.bottomRight());
    painter.drawLine(cross.topRight(), cross.bottomLeft());
}

}  // namespace velkor
