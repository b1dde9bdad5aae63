#pragma once

#include <optional>
#include <vector>

#include <QPoint>
#include <QRect>
#include <QString>

#include "velkor/core/shop/desktop_screens.h"

namespace velkor {

inline constexpr int SLOT_COUNT = 5;

// Rounds to the nearest integer, halves to the even one (12.5 → 12, 13.5 → 14). The shop
// automation rounds every computed coordinate this way.
int round_half_even(double value);

// Where the game's shop lies on the desktop: per slot the name rectangle read by OCR and the
// point clicked to buy it, absolute (desktop logical coordinates at calibration time) and relative
// to the calibration screen. Consumers always place the relative values into the rectangle at
// hand, so a calibration survives resolution, scaling and monitor changes. A published record is
// never modified, so it can be read from several threads without a lock.
struct RegionConfig {
    using Values = std::vector<double>;
    using ValueRows = std::vector<Values>;

    ValueRows ocr_rects;             // [x, y, width, height] per slot, integers
    ValueRows slot_points;           // [x, y] per slot, integers
    QString screen_name;             // empty when not recorded
    Values screen_rect;              // [x, y, width, height] or empty
    ValueRows ocr_rects_relative;    // [rx, ry, rw, rh] per slot, fractions of the screen
    ValueRows slot_points_relative;  // [rx, ry] per slot

    // A record from one calibration: the absolute values as given and the relative values
    // computed against `screen_geometry`.
    static RegionConfig from_calibration(const std::vector<QRect> &rects, const std::vector<QPoint> &points,
                                         const QString &screen_name, const QRect &screen_geometry);

    // The record stored at config().region_config_path, or nullopt when there is no usable file.
    // Never throws and reports nothing.
    static std::optional<RegionConfig> load();
    static std::optional<RegionConfig> load_from(const QString &path);
    // Writes the file in place, creating missing folders; throws UserError with the system text.
    void save() const;
    void save_to(const QString &path) const;
    QByteArray to_json_bytes() const;

    bool is_valid() const;

    // The current screen that best matches the calibration screen; a null rectangle when none
    // can be resolved.
    QRect resolved_screen_rect() const;
    QRect resolved_screen_rect(const std::vector<ScreenInfo> &screens, std::optional<QPoint> cursor) const;

    // Name rectangles and click points placed into `target`, in the coordinate space of `target`.
    std::vector<QRect> resolved_ocr_rects_for_target(const QRect &target) const;
    std::vector<QRect> resolved_ocr_rects() const;
    std::vector<QPoint> resolved_slot_points_for_target(const QRect &target) const;
    std::vector<QPoint> resolved_slot_points() const;

    bool operator==(const RegionConfig &) const = default;

private:
    QRect _saved_screen_rect() const;
    // Relative values computed from the absolute ones against the saved screen (none without it).
    ValueRows _fallback_relative_rects() const;
    ValueRows _fallback_relative_points() const;
};

// The score that ranks a screen against a calibration screen: lower is closer. A differing name
// costs 100000, each pixel of size difference 10 and each pixel of position difference 1.
double screen_match_score(const QString &wanted_name, const QRect &wanted, const QString &name, const QRect &geometry);

}  // namespace velkor
