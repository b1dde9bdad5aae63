/*
 * Reads, writes and places the calibrated shop regions: name rectangles and slot points, kept both
 * in absolute pixels and as fractions of the calibration screen. Loading keeps only numbers and
 * accepts older key names for the points. Saving writes absolutes as truncated integers and
 * fractions as reals. Placement first picks the current screen that best matches the saved one,
 * then scales the fractions onto it. It falls back to the absolute values when the fractions are
 * missing or do not give exactly SLOT_COUNT entries.
 */
#include "velkor/core/shop/region_config.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <QDir>
#include <QFileInfo>

#include "velkor/core/base/config.h"
#include "velkor/core/base/json_io.h"
#include "velkor/core/base/user_error.h"

namespace velkor {
namespace {

using Values = RegionConfig::Values;
using ValueRows = RegionConfig::ValueRows;

// The numbers of a JSON array; other members are left out, so a damaged entry ends up with the
// wrong length and is skipped wherever entries are used.
Values read_values(const Json &value) {
    Values out;
    if (!value.is_array()) return out;
    for (const Json &item : value)
        if (item.is_number()) out.push_back(item.get<double>());
    return out;
}

// A null or non-array value gives no rows; a non-array row still becomes an empty row, so the row
// count keeps the file's positions.
ValueRows read_rows(const Json *value) {
    ValueRows rows;
    if (!value || !value->is_array()) return rows;
    for (const Json &row : *value) rows.push_back(read_values(row));
    return rows;
}

// The first of `keys` whose value is a non-empty array.
ValueRows read_rows_first_filled(const Json &object, std::initializer_list<const char *> keys) {
    // Key order sets precedence: slot_points beats click_points, which beats indicator_points; an
    // empty array under an earlier key falls through to the next.
    for (const char *key : keys) {
        ValueRows rows = read_rows(json_member(object, key));
        if (!rows.empty()) return rows;
    }
    return {};
}

// NaN and infinities give 0; other values are clamped into int range, then truncated toward zero,
// so 3.9 gives 3 and −3.9 gives −3.
int truncate_to_int(double value) {
    if (!std::isfinite(value)) return 0;
    constexpr double lo = std::numeric_limits<int>::min(), hi = std::numeric_limits<int>::max();
    return int(std::trunc(std::clamp(value, lo, hi)));
}

Json integer_array(const Values &values) {
    Json out = Json::array();
    // Non-finite values are written as 0 and finite ones truncated toward zero, so 12.7 is saved
    // as 12.
    for (double v : values) out.push_back((long long)std::trunc(std::isfinite(v) ? v : 0.0));
    return out;
}

// Fractions stay real, since truncation would turn every fraction below 1 into 0.
Json real_array(const Values &values) {
    Json out = Json::array();
    for (double v : values) out.push_back(v);
    return out;
}

Json rows_json(const ValueRows &rows, bool integers) {
    Json out = Json::array();
    for (const Values &row : rows) out.push_back(integers ? integer_array(row) : real_array(row));
    return out;
}

bool positive_size(const QRect &r) { return r.width() > 0 && r.height() > 0; }

}  // namespace

// Ties go to the even neighbour and everything else to the nearest integer: 2.5 gives 2, 3.5 gives
// 4, −0.5 gives 0, 2.6 gives 3. A NaN fails both comparisons, stays NaN and ends as 0.
int round_half_even(double value) {
    double floor = std::floor(value);
    double diff = value - floor;
    double result;
    if (diff > 0.5)
        result = floor + 1.0;
    else if (diff < 0.5)
        result = floor;
    else
        result = std::fmod(floor, 2.0) == 0.0 ? floor : floor + 1.0;
    return truncate_to_int(result);
}

// Lower is better. A differing name adds 100000 unless no name is wanted, and each pixel of size
// difference weighs ten times a pixel of offset. For example, saved 1920×1080 at (0,0): a
// same-named 2560×1440 at (1920,0) scores 10·(640+360)+1920 = 11920, while a differently named
// 1920×1080 at (0,0) scores 100000.
double screen_match_score(const QString &wanted_name, const QRect &wanted, const QString &name, const QRect &geometry) {
    double penalty = (wanted_name.isEmpty() || wanted_name == name) ? 0.0 : 100000.0;
    double size =
        std::abs(double(geometry.width()) - wanted.width()) + std::abs(double(geometry.height()) - wanted.height());
    double position = std::abs(double(geometry.x()) - wanted.x()) + std::abs(double(geometry.y()) - wanted.y());
    return penalty + 10.0 * size + position;
}

RegionConfig RegionConfig::from_calibration(const std::vector<QRect> &rects, const std::vector<QPoint> &points,
                                            const QString &screen_name, const QRect &screen) {
    RegionConfig c;
    for (const QRect &r : rects)
        c.ocr_rects.push_back({double(r.x()), double(r.y()), double(r.width()), double(r.height())});
    for (const QPoint &p : points) c.slot_points.push_back({double(p.x()), double(p.y())});
    c.screen_name = screen_name;
    if (!screen.isNull())
        c.screen_rect = {double(screen.x()), double(screen.y()), double(screen.width()), double(screen.height())};
    // The fractions are derived after screen_rect is set because both fallbacks divide by it. They
    // come out empty unless that rectangle has four values and a positive size.
    c.ocr_rects_relative = c._fallback_relative_rects();
    c.slot_points_relative = c._fallback_relative_points();
    return c;
}

std::optional<RegionConfig> RegionConfig::load() { return load_from(config().region_config_path); }

// Returns nullopt when the path is not a file, cannot be read within SMALL_FILE_LIMIT, or is not a
// JSON object. Missing or malformed members only leave their fields empty, so the result may still
// fail is_valid.
std::optional<RegionConfig> RegionConfig::load_from(const QString &path) {
    if (!QFileInfo(path).isFile()) return std::nullopt;
    auto bytes = read_file(path, SMALL_FILE_LIMIT);
    if (!bytes) return std::nullopt;
    auto doc = parse_json(*bytes);
    if (!doc || !doc->is_object()) return std::nullopt;
    RegionConfig c;
    c.ocr_rects = read_rows(json_member(*doc, "ocr_rects"));
    c.slot_points = read_rows_first_filled(*doc, {"slot_points", "click_points", "indicator_points"});
    const Json *name = json_member(*doc, "screen_name");
    if (name && name->is_string()) c.screen_name = qstr(name->get<std::string>());
    // A non-array screen_rect reads as no values, which _saved_screen_rect then treats as no saved
    // screen.
    if (const Json *rect = json_member(*doc, "screen_rect")) c.screen_rect = read_values(*rect);
    c.ocr_rects_relative = read_rows(json_member(*doc, "ocr_rects_relative"));
    c.slot_points_relative =
        read_rows_first_filled(*doc, {"slot_points_relative", "click_points_relative", "indicator_points_relative"});
    return c;
}

// Writes every field, even empty ones; absolute coordinates lose their fractional part while the
// relative ones keep full precision.
QByteArray RegionConfig::to_json_bytes() const {
    Json doc = Json::object();
    doc["ocr_rects"] = rows_json(ocr_rects, true);
    doc["slot_points"] = rows_json(slot_points, true);
    doc["screen_name"] = ustr(screen_name);
    doc["screen_rect"] = integer_array(screen_rect);
    doc["ocr_rects_relative"] = rows_json(ocr_rects_relative, false);
    doc["slot_points_relative"] = rows_json(slot_points_relative, false);
    return dump_json_pretty(doc);
}

void RegionConfig::save() const { save_to(config().region_config_path); }

void RegionConfig::save_to(const QString &path) const {
    // write_file_in_place creates the missing parent folders.
    write_file_in_place(path, to_json_bytes());
}

// Only the counts are checked; a row of the wrong length still counts here but is skipped when
// positions are resolved.
bool RegionConfig::is_valid() const {
    return ocr_rects.size() == std::size_t(SLOT_COUNT) && slot_points.size() == std::size_t(SLOT_COUNT);
}

QRect RegionConfig::_saved_screen_rect() const {
    // Any count other than four gives a null QRect, which fails both positive_size and isValid
    // below.
    if (screen_rect.size() != 4) return {};
    return QRect(truncate_to_int(screen_rect[0]), truncate_to_int(screen_rect[1]), truncate_to_int(screen_rect[2]),
                 truncate_to_int(screen_rect[3]));
}

// Each value is divided by the saved screen's size: rect (1000, 900, 200, 30) on a 1920×1080
// screen at (0,0) gives about (0.521, 0.833, 0.104, 0.028). Rows of the wrong length are dropped,
// so this list can be shorter than ocr_rects.
ValueRows RegionConfig::_fallback_relative_rects() const {
    QRect s = _saved_screen_rect();
    if (!positive_size(s)) return {};
    ValueRows out;
    for (const Values &r : ocr_rects) {
        if (r.size() != 4) continue;
        out.push_back({(r[0] - s.x()) / s.width(), (r[1] - s.y()) / s.height(), r[2] / s.width(), r[3] / s.height()});
    }
    return out;
}

ValueRows RegionConfig::_fallback_relative_points() const {
    QRect s = _saved_screen_rect();
    if (!positive_size(s)) return {};
    ValueRows out;
    for (const Values &p : slot_points) {
        if (p.size() != 2) continue;
        out.push_back({(p[0] - s.x()) / s.width(), (p[1] - s.y()) / s.height()});
    }
    return out;
}

QRect RegionConfig::resolved_screen_rect() const {
    auto screens = desktop_screens();
    // With no screens reported, the saved rectangle is returned unchanged.
    if (screens.empty()) return _saved_screen_rect();
    return resolved_screen_rect(screens, desktop_cursor_position());
}

QRect RegionConfig::resolved_screen_rect(const std::vector<ScreenInfo> &screens, std::optional<QPoint> cursor) const {
    QRect saved = _saved_screen_rect();
    if (screens.empty()) return saved;
    // With a valid saved rectangle, the lowest score wins and ties keep the earlier screen. The
    // name alone and the cursor are consulted only when no valid rectangle was saved.
    if (saved.isValid()) {
        std::size_t best = 0;
        double best_score = 0.0;
        for (std::size_t i = 0; i < screens.size(); ++i) {
            double score = screen_match_score(screen_name, saved, screens[i].name, screens[i].geometry);
            if (i == 0 || score < best_score) best = i, best_score = score;
        }
        return screens[best].geometry;
    }
    if (!screen_name.isEmpty())
        for (const ScreenInfo &s : screens)
            if (s.name == screen_name) return s.geometry;
    if (cursor)
        if (auto i = screen_at(screens, *cursor)) return screens[*i].geometry;
    return screens.front().geometry;  // Qt lists the primary screen first
}

std::vector<QRect> RegionConfig::resolved_ocr_rects_for_target(const QRect &target) const {
    // Stored fractions take precedence, and only an empty list falls back to fractions derived
    // from the absolutes. For example, (0.5, 0.8, 0.1, 0.03) on a 2560×1440 target at (1920,0)
    // becomes x 3200, y 1152, width 256, height 43 (43.2 rounded).
    const ValueRows rels = ocr_rects_relative.empty() ? _fallback_relative_rects() : ocr_rects_relative;
    if (positive_size(target) && rels.size() == std::size_t(SLOT_COUNT)) {
        const double tx = target.x(), ty = target.y(), tw = target.width(), th = target.height();
        std::vector<QRect> placed;
        for (const Values &r : rels) {
            if (r.size() != 4) continue;
            placed.emplace_back(round_half_even(tx + r[0] * tw), round_half_even(ty + r[1] * th),
                                std::max(1, round_half_even(r[2] * tw)), std::max(1, round_half_even(r[3] * th)));
        }
        // A row of the wrong length leaves fewer than SLOT_COUNT placed rectangles, and then the
        // absolute rectangles are used instead.
        if (placed.size() == std::size_t(SLOT_COUNT)) return placed;
    }
    std::vector<QRect> absolute;
    // Absolute rectangles are truncated and wrong-length rows skipped, so the result can hold
    // fewer than SLOT_COUNT entries.
    for (const Values &r : ocr_rects)
        if (r.size() == 4)
            absolute.emplace_back(truncate_to_int(r[0]), truncate_to_int(r[1]), truncate_to_int(r[2]),
                                  truncate_to_int(r[3]));
    return absolute;
}

std::vector<QRect> RegionConfig::resolved_ocr_rects() const {
    // Reads the desktop's screens and cursor afresh on every call, so the result follows screen
    // changes.
    return resolved_ocr_rects_for_target(resolved_screen_rect());
}

std::vector<QPoint> RegionConfig::resolved_slot_points_for_target(const QRect &target) const {
    // Same rules as for the rectangles, but points have no size, so there is no one-pixel minimum.
    const ValueRows rels = slot_points_relative.empty() ? _fallback_relative_points() : slot_points_relative;
    if (positive_size(target) && rels.size() == std::size_t(SLOT_COUNT)) {
        const double tx = target.x(), ty = target.y(), tw = target.width(), th = target.height();
        std::vector<QPoint> placed;
        for (const Values &p : rels) {
            if (p.size() != 2) continue;
            placed.emplace_back(round_half_even(tx + p[0] * tw), round_half_even(ty + p[1] * th));
        }
        if (placed.size() == std::size_t(SLOT_COUNT)) return placed;
    }
    std::vector<QPoint> absolute;
    for (const Values &p : slot_points)
        if (p.size() == 2) absolute.emplace_back(truncate_to_int(p[0]), truncate_to_int(p[1]));
    return absolute;
}

std::vector<QPoint> RegionConfig::resolved_slot_points() const {
    return resolved_slot_points_for_target(resolved_screen_rect());
}

}  // namespace velkor
