/*
 * Provides a clickable post thumbnail whose width follows the loaded picture, and a dialog that
 * shows the picture large. ShareImage builds on RemoteImage: image_changed refits the width,
 * paintEvent draws the picture as a rounded cover once it exists, and a left press emits
 * clicked(url). PreviewImage takes whatever the image cache already holds and listens for the
 * cache's image_ready announcements. It rescales the picture to its own size on every resize.
 */
#include "velkor/ui/community/share_image.h"

#include <algorithm>
#include <cmath>

#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QVBoxLayout>

#include "velkor/ui/community/community_common.h"
#include "velkor/core/base/image_cache.h"

namespace velkor {

ShareImage::ShareImage(const QString &url, int radius, QWidget *parent) : RemoteImage(url, radius, parent) {
    // The transparency flag is cleared so that presses reach mousePressEvent.
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
    setCursor(Qt::PointingHandCursor);
    setToolTip(QStringLiteral("点击放大"));
    setFixedHeight(THUMBNAIL_HEIGHT);
    // The width is 200 until a picture is known; _fit_width changes it at once if the image is
    // already available.
    setFixedWidth(200);
    _fit_width();
}

int ShareImage::fitted_width(const QSize &image_size) {
    // Examples: 300×150 gives 400; 1000×100 gives 2000, clamped to 440; 1×1000 gives 0.2, which
    // rounds to 0 and is clamped to 1. An empty or degenerate size gives 200.
    if (image_size.width() <= 0 || image_size.height() <= 0) return 200;
    // std::nearbyint rounds halves to the even neighbour under the default rounding mode.
    const double width = std::nearbyint(200.0 * image_size.width() / image_size.height());
    return int(std::clamp(width, 1.0, double(THUMBNAIL_MAX_WIDTH)));
}

void ShareImage::image_changed() { _fit_width(); }

void ShareImage::_fit_width() {
    if (has_image()) setFixedWidth(fitted_width(image().size()));
}

void ShareImage::paintEvent(QPaintEvent *event) {
    if (!has_image()) {
        // The label's own painting: a share picture shows no fallback name while it loads.
        QLabel::paintEvent(event);  // NOLINT(bugprone-parent-virtual-call)
        return;
    }
    QPainter painter(this);
    const QRectF area(rect());
    cover_prepare(painter, area, radius());
    draw_cover(painter, image(), area, devicePixelRatioF(), false);
}

void ShareImage::mousePressEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton) {
        event->accept();
        // The press is accepted so that it does not also reach the parent.
        emit clicked(url());
        return;
    }
    // Other buttons get the base class handling.
    RemoteImage::mousePressEvent(event);
}

PreviewImage::PreviewImage(const QString &url, QWidget *parent) : QLabel(parent), url_(url) {
    setObjectName("previewImage");
    setAlignment(Qt::AlignCenter);
    setTextFormat(Qt::PlainText);
    setText(QStringLiteral("正在加载图片..."));
    setMinimumSize(520, 360);
    // The pixmap follows the label's size, never the other way round.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    ImageCache *cache = ImageCache::instance();
    connect(cache, &ImageCache::image_ready, this, &PreviewImage::_image_ready);
    // A picture that is not cached yet comes back null, so the loading text stays until
    // image_ready brings it.
    image_ = cache->get(url_);
    _render();
}

void PreviewImage::_image_ready(const QString &url, const QByteArray &bytes) {
    // The cache announces every loaded URL to all listeners, so announcements for other pictures
    // are ignored.
    if (url != url_) return;
    QImage decoded = ImageCache::instance()->announced(url, bytes);
    // Bytes that fail to decode leave the previous state, either the loading text or an earlier
    // picture.
    if (decoded.isNull()) return;
    image_ = std::move(decoded);
    _render();
}

void PreviewImage::resizeEvent(QResizeEvent *event) {
    // The base resize runs first, then the picture is re-rendered for the new size.
    QLabel::resizeEvent(event);
    _render();
}

void PreviewImage::_render() {
    if (image_.isNull()) return;
    const QSize area = size();
    // A picture that fits is shown at its own size and never enlarged. A larger one is scaled down
    // with its proportions kept: 2000×1000 in an 800×600 label becomes 800×400.
    if (image_.width() <= area.width() && image_.height() <= area.height())
        setPixmap(QPixmap::fromImage(image_));
    else
        setPixmap(QPixmap::fromImage(image_.scaled(area, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

ImagePreviewDialog::ImagePreviewDialog(const QString &url, QWidget *parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("图片预览"));
    setMinimumSize(620, 460);
    setStyleSheet(COMMENT_STYLE);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    preview = new PreviewImage(url, this);
    layout->addWidget(preview, 1);
}

}  // namespace velkor
