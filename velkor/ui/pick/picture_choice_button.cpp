/*
 * Shows one picture from the shared image cache: it takes whatever the cache already holds at
 * construction, then waits for the cache's image_ready announcements for its own URL. A decoded
 * image that arrives replaces the current one and triggers a repaint. set_selected only stores the
 * flag and repaints.
 */
#include "velkor/ui/pick/picture_choice_button.h"

#include "velkor/core/base/image_cache.h"

namespace velkor {

PictureChoiceButton::PictureChoiceButton(const QString &picture_url, bool selected, int side, QWidget *parent)
    : QPushButton(parent), picture_url_(picture_url), selected_(selected) {
    setFixedSize(side, side);
    setCursor(Qt::PointingHandCursor);
    connect(ImageCache::instance(), &ImageCache::image_ready, this, &PictureChoiceButton::_image_ready);
    // If the cache does not yet hold the picture, this image is null until a matching announcement
    // arrives.
    image_ = ImageCache::instance()->get(picture_url);
}

void PictureChoiceButton::set_selected(bool selected) {
    selected_ = selected;
    update();
}

void PictureChoiceButton::_image_ready(const QString &url, const QByteArray &bytes) {
    // An empty URL never matches, so a button without a picture ignores every announcement.
    if (url.isEmpty() || url != picture_url_) return;
    QImage decoded = ImageCache::instance()->announced(url, bytes);
    // A failed decode keeps whatever image the button already had.
    if (decoded.isNull()) return;
    image_ = std::move(decoded);
    update();
}

}  // namespace velkor
