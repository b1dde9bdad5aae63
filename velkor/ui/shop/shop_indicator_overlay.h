#pragma once

// A transparent, click-through, never-focused window over the calibration screen that draws a
// badge centred on the click point of every shop slot showing a target hero.

#include <optional>
#include <vector>

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QWidget>

#include "velkor/core/shop/region_config.h"
#include "velkor/core/shop/shop_match.h"

namespace velkor {

class ShopIndicatorOverlay : public QWidget {
    Q_OBJECT
public:
    static constexpr int ICON_SIZE = 52;
    // RESOURCE_ROOT/assets/shop_hint_badge.svg
    static QString icon_path();

    explicit ShopIndicatorOverlay(QWidget *parent = nullptr);

    void update_region_config(const std::optional<RegionConfig> &config);
    void update_matches(const velkor::ShopMatches &matches);
    void clear_matches();

    const ShopMatches &matches() const { return _matches; }
    QRect target_rect() const { return _target_rect; }
    const std::vector<QPoint> &slot_points() const { return _slot_points; }
    const QImage &badge() const { return _badge; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // Tests render the badge from a file of their choice, and as the overlay draws it.
    friend class ShopIndicatorOverlayTestPeer;

    // The badge rendered from `path` at ICON_SIZE × ICON_SIZE; a null image when the file cannot
    // be read or is no valid SVG.
    static QImage _load_badge(const QString &path);
    void _setup_window();
    void _sync_visibility();
    static QRect _compute_desktop_rect();
    void _draw_marker(QPainter &painter, const QPoint &point);

    std::optional<RegionConfig> _config;
    ShopMatches _matches;
    QRect _target_rect;
    std::vector<QPoint> _slot_points;
    QImage _badge;
};

}  // namespace velkor
