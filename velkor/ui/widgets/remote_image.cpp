#include "velkor/ui/widgets/remote_image.h"

#include <algorithm>
#include <cmath>

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QToolTip>

#include "velkor/core/base/image_cache.h"
#include "velkor/core/data/comp_model.h"

namespace velkor {

QColor cost_color(int cost) { return QColor(COST_COLORS.value(cost, COST_FALLBACK_COLOR)); }

QPainterPath rounded_path(const QRectF &rect, double radius) {
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

QSize cover_pixel_size(const QRectF &target, double ratio, bool round_up) {
    const double extra = round_up ? 0.999 : 0.0;
    return QSize(int(target.width() * ratio + extra), int(target.height() * ratio + extra));
}

void cover_prepare(QPainter &painter, const QRectF &clip, double radius) {
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.setClipPath(rounded_path(clip, radius));
}

QImage cover_scaled(const QImage &image, const QSize &pixels, double ratio) {
    if (image.isNull() || pixels.isEmpty()) return {};
    // Keep the proportions and cover: match the side that leaves the other overhanging.
    const bool width_decides = qint64(image.height()) * pixels.width() >= qint64(pixels.height()) * image.width();
    QImage scaled = width_decides ? image.scaledToWidth(pixels.width(), Qt::SmoothTransformation)
                                  : image.scaledToHeight(pixels.height(), Qt::SmoothTransformation);
    scaled.setDevicePixelRatio(ratio);
    return scaled;
}

void draw_cover(QPainter &painter, const QImage &image, const QRectF &target, double ratio, bool round_up) {
    const QImage scaled = cover_scaled(image, cover_pixel_size(target, ratio, round_up), ratio);
    if (scaled.isNull()) return;
    const double logical_w = scaled.width() / ratio;
    const double logical_h = scaled.height() / ratio;
    const int ox = int((logical_w - target.width()) / 2);
    const int oy = int((logical_h - target.height()) / 2);
    painter.drawImage(QPointF(int(target.x()) - ox, int(target.y()) - oy), scaled);
}

void draw_name_band(QPainter &painter, const QString &name, double x, double y, double width, double height) {
    // std::nearbyint rounds halves to the even neighbour under the default rounding mode.
    const int start = std::max(8, int(std::nearbyint(height * 0.72)));
    const int minimum = std::max(8, int(std::nearbyint(start * 0.75)));
    QFont font = painter.font();
    font.setBold(true);
    int size = start;
    font.setPixelSize(size);
    while (size > minimum && QFontMetricsF(font).horizontalAdvance(name) > width - 4) {
        --size;
        font.setPixelSize(size);
    }
    painter.setFont(font);
    const QString shown = QFontMetricsF(font).elidedText(name, Qt::ElideRight, int(width - 4));
    const QRectF band(x, y, width, height);
    painter.setPen(QColor(0, 0, 0, 190));
    painter.drawText(band.translated(1, 1), Qt::AlignCenter, shown);
    painter.setPen(QColor(QStringLiteral("#ffffff")));
    painter.drawText(band, Qt::AlignCenter, shown);
}

namespace {

// A picture is transparent for the mouse, so Qt sends the tool-tip request to the widget beneath
// it and the picture's own tip (an item's or hero's name) would never show. This filter, on the
// application, answers such a request with the tip of the picture under the pointer.
class PictureToolTips : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() != QEvent::ToolTip || !watched->isWidgetType()) return false;
        auto *widget = static_cast<QWidget *>(watched);
        const auto *help = static_cast<QHelpEvent *>(event);
        for (RemoteImage *picture : widget->findChildren<RemoteImage *>()) {
            if (!picture->isVisible() || picture->toolTip().isEmpty() ||
                !picture->testAttribute(Qt::WA_TransparentForMouseEvents))
                continue;
            if (!picture->rect().contains(picture->mapFrom(widget, help->pos()))) continue;
            // Shown for the widget beneath, whose style the tip takes (the picture's own sheet
            // draws its frame and would frame the tip the same way).
            const QRect area(picture->mapTo(widget, QPoint(0, 0)), picture->size());
            QToolTip::showText(help->globalPos(), picture->toolTip(), widget, area);
            return true;
        }
        return false;
    }
};

void install_picture_tool_tips() {
    static QPointer<PictureToolTips> filter;
    if (filter || !QCoreApplication::instance()) return;
    filter = new PictureToolTips(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(filter);
}

}  // namespace

RemoteImage::RemoteImage(const QString &url, int radius, QWidget *parent) : QLabel(parent), radius_(radius) {
    setAlignment(Qt::AlignCenter);
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    install_picture_tool_tips();
    connect(ImageCache::instance(), &ImageCache::image_ready, this, &RemoteImage::_image_ready);
    if (!url.isEmpty()) set_url(url);
}

void RemoteImage::set_url(const QString &url) {
    url_ = url;
    image_ = ImageCache::instance()->get(url);
    image_changed();
    update();
}

void RemoteImage::_image_ready(const QString &url, const QByteArray &bytes) {
    if (url != url_) return;
    QImage decoded = ImageCache::instance()->announced(url, bytes);
    if (decoded.isNull()) return;
    image_ = std::move(decoded);
    image_changed();
    update();
}

void draw_fallback_name(QPainter &painter, const QRectF &rect, const QString &name) {
    if (name.isEmpty() || rect.width() < 6 || rect.height() < 6) return;
    const QRectF area = rect.adjusted(2, 2, -2, -2);
    // Chinese names have no spaces: a long one is split in the middle, the first line the longer.
    const bool two_lines = name.size() > 2 && area.height() >= 20;
    QStringList lines =
        two_lines ? QStringList{name.left((name.size() + 1) / 2), name.mid((name.size() + 1) / 2)} : QStringList{name};
    QFont font = painter.font();
    font.setBold(true);
    int size = 8;
    auto widest = [&] {
        qreal width = 0;
        for (const QString &line : std::as_const(lines))
            width = std::max(width, QFontMetricsF(font).horizontalAdvance(line));
        return width;
    };
    auto fit = [&] {
        size = std::clamp(int(area.height() / lines.size() * 0.8), 8, 13);
        font.setPixelSize(size);
        while (size > 8 && widest() > area.width()) font.setPixelSize(--size);
    };
    fit();
    // A name that does not fit even at the smallest size reads better as its first characters
    // than as one character and an ellipsis.
    if (widest() > area.width() && short_display_name(name) != name) {
        lines = QStringList{short_display_name(name)};
        fit();
    }
    painter.save();
    painter.setFont(font);
    painter.setPen(QColor(QStringLiteral("#cfd6e6")));
    const QFontMetricsF metrics(font);
    QStringList shown;
    for (const QString &line : lines) shown << metrics.elidedText(line, Qt::ElideRight, area.width());
    painter.drawText(area, Qt::AlignCenter, shown.join(u'\n'));
    painter.restore();
}

void RemoteImage::set_fallback_name(const QString &name) {
    fallback_name_ = name;
    update();
}

void RemoteImage::paintEvent(QPaintEvent *event) {
    if (image_.isNull()) {
        QLabel::paintEvent(event);
        if (!fallback_name_.isEmpty()) {
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing, true);
            draw_fallback_name(painter, contentsRect(), fallback_name_);
        }
        return;
    }
    QPainter painter(this);
    const QRectF area(rect());
    cover_prepare(painter, area, radius_);
    draw_cover(painter, image_, area, devicePixelRatioF());
}

}  // namespace velkor
