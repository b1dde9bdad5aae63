#pragma once

#include <optional>

#include <QPoint>
#include <QString>

#include "velkor/core/base/config.h"
#include "velkor/core/base/json_io.h"

namespace velkor {

// Normalisers of the user settings. `value` is the raw JSON value, nullptr when the key is missing;
// anything that does not give a valid setting gives `fallback`.

// One ASCII letter or digit, upper-cased. The value is turned into text (null, false, zero and the
// empty text count as empty) and stripped of surrounding white space first.
QString normalize_shortcut(const Json *value, const QString &fallback);
// A real from 0.75 to 2.0 (both included), rounded to two decimals; numbers or numeric texts.
double normalize_scale(const Json *value, double fallback = 1.0);
// One of WINDOW_WIDTH_OPTIONS; reals are truncated toward zero, texts must be whole numbers.
int normalize_window_width(const Json *value, int fallback = WINDOW_WIDTH);
// A percentage converted as for the width, then clamped to 20..100.
int normalize_opacity(const Json *value, int fallback = 100);

// What the window showed last: a published comp (`value` its id as text) or a saved lineup
// (`value` its name).
struct LastChoice {
    QString kind;  // "comp" or "saved"
    QString value;
    bool operator==(const LastChoice &other) const = default;
};

// {"x": int, "y": int} with both within ±100000, else none.
std::optional<QPoint> normalize_window_position(const Json *value);
// {"kind": "comp" | "saved", "value": non-empty text of at most 200 characters}, else none.
std::optional<LastChoice> normalize_last_choice(const Json *value);

// The user settings, an immutable value: change a field by taking a changed copy with `with_*`.
class AppSettings {
public:
    // The defaults: "X", 1.0, 640, 100.
    AppSettings();
    // The values are taken as given; from_mapping() is the normalising constructor.
    AppSettings(QString auto_pick_hotkey, double ui_scale, int window_width, int window_opacity);

    static AppSettings defaults();
    // Each field is its normaliser applied to the member of that name (missing when `values` is not
    // an object or lacks it), with the field's default as fallback. Other members are ignored.
    static AppSettings from_mapping(const Json &values);

    const QString &auto_pick_hotkey() const { return auto_pick_hotkey_; }
    // Stored and normalised, but applied nowhere: the interface is never scaled.
    double ui_scale() const { return ui_scale_; }
    int window_width() const { return window_width_; }
    int window_opacity() const { return window_opacity_; }

    AppSettings with_auto_pick_hotkey(const QString &value) const;
    AppSettings with_ui_scale(double value) const;
    AppSettings with_window_width(int value) const;
    AppSettings with_window_opacity(int value) const;

    // Remembered between runs; absent until first set, and then written after the four keys.
    const std::optional<QPoint> &window_position() const { return window_position_; }
    const std::optional<LastChoice> &last_choice() const { return last_choice_; }
    AppSettings with_window_position(const QPoint &value) const;
    AppSettings with_last_choice(const LastChoice &value) const;

    // The object written to settings.json: the four keys in field order, then "window_position"
    // and "last_choice" when they are set.
    Json to_json() const;

    bool operator==(const AppSettings &other) const = default;

private:
    QString auto_pick_hotkey_;
    double ui_scale_;
    int window_width_;
    int window_opacity_;
    std::optional<QPoint> window_position_;
    std::optional<LastChoice> last_choice_;
};

// Reads and writes settings.json.
class SettingsStore {
public:
    explicit SettingsStore(QString path = config().settings_path);

    const QString &path() const { return path_; }

    // Never throws: a missing, unreadable or damaged file (not UTF-8, not JSON, not an object) gives
    // the defaults; a value of the wrong kind falls back to its own default.
    AppSettings load() const;
    // Writes the settings through the sibling "settings.json.tmp" and one rename, so the file is
    // either the old or the new one. Throws UserError with the system's message; the old file is
    // kept on failure.
    void save(const AppSettings &settings) const;

private:
    QString path_;
};

}  // namespace velkor
