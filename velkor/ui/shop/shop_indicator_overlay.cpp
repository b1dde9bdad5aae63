/*
 * Draws a badge over each shop slot the scanner matched. It uses a frameless, always-on-top window
 * that takes no focus or input and covers the calibrated screen. update_region_config sets the
 * window's geometry and the slot points in global coordinates, and update_matches stores the
 * matches. Both then go through _sync_visibility, which shows the window only with slot points,
 * matches and a valid target rect. The badge is rendered once, at construction, at ICON_SIZE
 * square.
 */
#include "velkor/ui/shop/shop_indicator_overlay.h"

#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#ifndef VELKOR_BADGE_FROM_PNG
#include <QSvgRenderer>
#endif

#include "velkor/core/base/config.h"

namespace velkor {

#ifdef VELKOR_BADGE_FROM_PNG
// A build without Qt's SVG module ships the badge rendered from its SVG at ICON_SIZE.
QString ShopIndicatorOverlay::icon_path() { return config().resource_root + "/assets/shop_hint_badge.png"; }
#else
QString ShopIndicatorOverlay::icon_path() { return config().resource_root + "/assets/shop_hint_badge.svg"; }
#endif

ShopIndicatorOverlay::ShopIndicatorOverlay(QWidget *parent) : QWidget(parent) {
    _badge = _load_badge(icon_path());
    _setup_window();
}

void ShopIndicatorOverlay::_setup_window() {
    // Input transparency is set both as a window flag and as a widget attribute, so clicks pass to
    // whatever lies beneath.
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool | Qt::WindowDoesNotAcceptFocus |
                   Qt::WindowTransparentForInput);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    hide();
}

// Any failure returns a null image, and _draw_marker then draws nothing, so a missing asset only
// removes the badges.
QImage ShopIndicatorOverlay::_load_badge(const QString &path) {
#ifdef VELKOR_BADGE_FROM_PNG
    QImage picture(path);
    if (picture.isNull()) return {};
    // The aspect ratio is ignored, so a non-square picture is stretched to fill the square.
    if (picture.size() != QSize(ICON_SIZE, ICON_SIZE))
        picture = picture.scaled(ICON_SIZE, ICON_SIZE, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
#else
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    QSvgRenderer renderer(file.readAll());
    if (!renderer.isValid()) return {};
    // The transparent fill keeps whatever the SVG does not cover see-through.
    QImage image(ICON_SIZE, ICON_SIZE, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(0, 0, ICON_SIZE, ICON_SIZE));
    return image;
#endif
}

QRect ShopIndicatorOverlay::_compute_desktop_rect() {
    QRect united;
    for (QScreen *screen : QGuiApplication::screens()) united = united.united(screen->geometry());
    // With no screens the union stays invalid, and a fixed 1920 x 1080 rect at the origin is used.
    return united.isValid() ? united : QRect(0, 0, 1920, 1080);
}

void ShopIndicatorOverlay::update_region_config(const std::optional<RegionConfig> &config) {
    _config = config;
    if (!_config || !_config->is_valid()) {
        // Emptying the points and the target makes _sync_visibility and paintEvent find nothing to
        // draw.
        _slot_points.clear();
        _target_rect = QRect();
        hide();
        return;
    }
    QRect target = _config->resolved_screen_rect();
    // The slot points are resolved for whichever target is chosen, so they match the window's
    // geometry.
    if (!target.isValid()) target = _compute_desktop_rect();
    _target_rect = target;
    _slot_points = _config->resolved_slot_points_for_target(target);
    setGeometry(target);
    _sync_visibility();
}

void ShopIndicatorOverlay::update_matches(const ShopMatches &matches) {
    _matches = matches;
    _sync_visibility();
}

void ShopIndicatorOverlay::clear_matches() { update_matches({}); }

void ShopIndicatorOverlay::_sync_visibility() {
    if (!_slot_points.empty() && !_matches.isEmpty() && _target_rect.isValid()) {
        // show() runs only when the window is hidden, but raise() runs on every update, keeping it
        // above windows opened since.
        if (!isVisible()) show();
        raise();
        update();
    } else {
        hide();
    }
}

void ShopIndicatorOverlay::paintEvent(QPaintEvent *) {
    if (_matches.isEmpty() || _slot_points.empty()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    for (const ShopMatch &match : _matches) {
        const int slot = match.slot_idx;
        // Matches with a slot outside the points are skipped; for example, slot 5 with five
        // points.
        if (slot < 0 || slot >= static_cast<int>(_slot_points.size())) continue;
        // Slot points are global. With the target at (1920, 0), a point at (2100, 900) is drawn at
        // (180, 900).
        _draw_marker(painter, _slot_points[static_cast<size_t>(slot)] - _target_rect.topLeft());
    }
}

void ShopIndicatorOverlay::_draw_marker(QPainter &painter, const QPoint &point) {
    if (_badge.isNull()) return;
    // The badge is centred on the point; the halving uses integer division, so an odd ICON_SIZE
    // shifts it half a pixel toward the top left.
    painter.drawImage(QPoint(point.x() - ICON_SIZE / 2, point.y() - ICON_SIZE / 2), _badge);
}

}  // namespace velkor
