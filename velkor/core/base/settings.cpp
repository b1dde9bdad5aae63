/*
 * Turns raw settings JSON into checked values and back. Each normalize_* function maps one member
 * to a valid value or its fallback; AppSettings::from_mapping applies them with the defaults as
 * fallbacks, with_* returns changed copies, and to_json writes the fields back.
 * SettingsStore::load falls back to the defaults at every failure, and save replaces the file in
 * one write.
 */
#include "velkor/core/base/settings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include <QFileInfo>

namespace velkor {

namespace {

constexpr double MIN_SCALE = 0.75;
constexpr double MAX_SCALE = 2.0;
constexpr int MIN_OPACITY = 20;
constexpr int MAX_OPACITY = 100;
constexpr int DEFAULT_OPACITY = 100;
constexpr double DEFAULT_SCALE = 1.0;

// The hotkey from UI, upper-cased like the result of normalize_shortcut.
QString default_hotkey() { return QString::fromLatin1(UI.hotkey_autopick).toUpper(); }

// Rounds to two decimals on the exact binary value, halves to even, as decimal formatting does; a
// plain x * 100 rounding would move values such as 1.005 the wrong way.
double round_two_decimals(double value) {
    // Only called on values from 0.75 to 2.0, so the text is at most four characters.
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.2f", value);
    return std::strtod(buffer, nullptr);
}

}  // namespace

QString normalize_shortcut(const Json *value, const QString &fallback) {
    const QString text = json_text(value).trimmed();
    // Counts UTF-16 units after trimming, so " x " passes as "X" while "ab" or an empty text gives
    // the fallback.
    if (text.size() != 1) return fallback;
    const char16_t c = text.front().unicode();
    // Explicit ranges keep out letters and digits outside ASCII that a Unicode test would accept.
    const bool ascii_alnum = (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
    return ascii_alnum ? text.toUpper() : fallback;
}

double normalize_scale(const Json *value, double fallback) {
    const std::optional<double> number = json_to_real(value);
    // The negated range test also rejects NaN. For example 1.234 gives 1.23 and 2.5 gives the
    // fallback.
    if (!number || !(*number >= MIN_SCALE && *number <= MAX_SCALE)) return fallback;
    return round_two_decimals(*number);
}

int normalize_window_width(const Json *value, int fallback) {
    const std::optional<long long> number = json_to_int(value);
    if (!number) return fallback;
    // Only an exact match counts; a width between two options is not moved to the nearer one.
    for (int option : WINDOW_WIDTH_OPTIONS)
        if (*number == option) return option;
    return fallback;
}

int normalize_opacity(const Json *value, int fallback) {
    const std::optional<long long> number = json_to_int(value);
    if (!number) return fallback;
    // Clamped rather than refused: 5 gives 20 and 250 gives 100; only a non-number gives the
    // fallback.
    return int(std::clamp<long long>(*number, MIN_OPACITY, MAX_OPACITY));
}

std::optional<QPoint> normalize_window_position(const Json *value) {
    if (!value || !value->is_object()) return std::nullopt;
    const std::optional<long long> x = json_to_int(json_member(*value, "x"));
    const std::optional<long long> y = json_to_int(json_member(*value, "y"));
    constexpr long long LIMIT = 100000;
    // The limit also keeps both values in int range for the cast below.
    if (!x || !y || std::abs(*x) > LIMIT || std::abs(*y) > LIMIT) return std::nullopt;
    return QPoint(int(*x), int(*y));
}

std::optional<LastChoice> normalize_last_choice(const Json *value) {
    if (!value || !value->is_object()) return std::nullopt;
    LastChoice choice{json_text(*value, "kind"), json_text(*value, "value")};
    // Case-sensitive: "Comp" is refused.
    if (choice.kind != QStringLiteral("comp") && choice.kind != QStringLiteral("saved")) return std::nullopt;
    // Size counts UTF-16 units.
    if (choice.value.isEmpty() || choice.value.size() > 200) return std::nullopt;
    return choice;
}

// Delegates with the defaults; the two optional fields start unset.
AppSettings::AppSettings() : AppSettings(default_hotkey(), DEFAULT_SCALE, WINDOW_WIDTH, DEFAULT_OPACITY) {}

AppSettings::AppSettings(QString auto_pick_hotkey, double ui_scale, int window_width, int window_opacity)
    : auto_pick_hotkey_(std::move(auto_pick_hotkey)),
      ui_scale_(ui_scale),
      window_width_(window_width),
      window_opacity_(window_opacity) {}

AppSettings AppSettings::defaults() { return AppSettings(); }

AppSettings AppSettings::from_mapping(const Json &values) {
    // A default instance supplies each fallback; position and last choice have none, so an invalid
    // one is simply left unset.
    const AppSettings d;
    AppSettings settings(normalize_shortcut(json_member(values, "auto_pick_hotkey"), d.auto_pick_hotkey_),
                         normalize_scale(json_member(values, "ui_scale"), d.ui_scale_),
                         normalize_window_width(json_member(values, "window_width"), d.window_width_),
                         normalize_opacity(json_member(values, "window_opacity"), d.window_opacity_));
    settings.window_position_ = normalize_window_position(json_member(values, "window_position"));
    settings.last_choice_ = normalize_last_choice(json_member(values, "last_choice"));
    return settings;
}

// The with_* copies store the value unchecked, unlike from_mapping.
AppSettings AppSettings::with_window_position(const QPoint &value) const {
    AppSettings copy = *this;
    copy.window_position_ = value;
    return copy;
}

AppSettings AppSettings::with_last_choice(const LastChoice &value) const {
    AppSettings copy = *this;
    copy.last_choice_ = value;
    return copy;
}

AppSettings AppSettings::with_auto_pick_hotkey(const QString &value) const {
    AppSettings copy = *this;
    copy.auto_pick_hotkey_ = value;
    return copy;
}

AppSettings AppSettings::with_ui_scale(double value) const {
    AppSettings copy = *this;
    copy.ui_scale_ = value;
    return copy;
}

AppSettings AppSettings::with_window_width(int value) const {
    AppSettings copy = *this;
    copy.window_width_ = value;
    return copy;
}

AppSettings AppSettings::with_window_opacity(int value) const {
    AppSettings copy = *this;
    copy.window_opacity_ = value;
    return copy;
}

Json AppSettings::to_json() const {
    Json object = Json::object();
    object["auto_pick_hotkey"] = ustr(auto_pick_hotkey_);
    object["ui_scale"] = ui_scale_;  // a double: 1.0 is written as 1.0, not 1
    object["window_width"] = window_width_;
    object["window_opacity"] = window_opacity_;
    // Unset optionals are left out, so a reload finds them missing and keeps them unset.
    if (window_position_) object["window_position"] = Json{{"x", window_position_->x()}, {"y", window_position_->y()}};
    if (last_choice_)
        object["last_choice"] = Json{{"kind", ustr(last_choice_->kind)}, {"value", ustr(last_choice_->value)}};
    return object;
}

SettingsStore::SettingsStore(QString path) : path_(std::move(path)) {}

AppSettings SettingsStore::load() const {
    // A missing file is the first-run case and gives the defaults without reading anything.
    if (!QFileInfo::exists(path_)) return AppSettings::defaults();
    const std::optional<QByteArray> bytes = read_file(path_, SMALL_FILE_LIMIT);
    if (!bytes) return AppSettings::defaults();
    // The parser rejects bytes that are not UTF-8 as well as text that is not JSON.
    const std::optional<Json> document = parse_json(*bytes);
    if (!document || !document->is_object()) return AppSettings::defaults();
    return AppSettings::from_mapping(*document);
}

void SettingsStore::save(const AppSettings &settings) const {
    write_file_atomic(path_, dump_json_pretty(settings.to_json()));
}

}  // namespace velkor
