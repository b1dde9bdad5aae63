/*
 * Connects the shop scanner to the window. The constructor loads the stored regions, start() wires
 * the picker's signals and hands it and the indicator overlay those regions, and bind_keys()
 * registers the global keys. The state rests on two flags: _auto_pick_enabled, changed only by the
 * picker's pick_enabled_changed report, and _region_ready, recomputed whenever a configuration is
 * applied. Calibration and preview run blocking overlays, except on the offscreen platform, where
 * a fixed configuration is applied instead. Texts reach the window only through the status and
 * notice signals.
 */
#include "velkor/ui/shop/shop_controller.h"

#include <QGuiApplication>

#include "velkor/core/base/config.h"
#include "velkor/core/base/user_error.h"
#include "velkor/core/shop/auto_picker.h"
#include "velkor/core/shop/global_hotkey_manager.h"
#include "velkor/ui/shop/region_selector.h"
#include "velkor/ui/shop/shop_indicator_overlay.h"
#include "velkor/ui/widgets/text_focus.h"

namespace velkor {

const QString ShopController::NO_CLICKS_NOTICE = QStringLiteral("本系统只标记目标英雄，不会自动点击购买");
const QString ShopController::NOT_CALIBRATED = QStringLiteral("请先在设置中标定商店区域");
const QString ShopController::NO_TARGETS = QStringLiteral("请先设置拿牌英雄");

namespace {

// The calibration and preview overlays need a real screen; the offscreen platform has none.
bool offscreen_platform() { return QGuiApplication::platformName().compare("offscreen", Qt::CaseInsensitive) == 0; }

}  // namespace

// _region_ready needs both a stored configuration and is_valid(), so an invalid stored one leaves
// the state Uncalibrated even though _region_config still holds it.
ShopController::ShopController(AutoPicker &picker, GlobalHotkeyManager &hotkeys, QObject *parent)
    : QObject(parent),
      _picker(picker),
      _hotkeys(hotkeys),
      _overlay(std::make_unique<ShopIndicatorOverlay>()),
      _region_config(RegionConfig::load()),
      _region_ready(_region_config && _region_config->is_valid()) {}

// The callbacks registered through HotkeyCallback::of point at this object, so they are dropped
// here before it goes.
ShopController::~ShopController() { _hotkeys.clear_registrations(); }

ShopState ShopController::state() const {
    if (_auto_pick_enabled) return ShopState::Picking;
    return _region_ready ? ShopState::Watching : ShopState::Uncalibrated;
}

bool ShopController::clicks_for_real() const { return _picker.clicks_for_real(); }

void ShopController::start() {
    // The picker emits from its scanning thread; these arrive queued on the interface thread.
    // Only the missing calibration is worth a word; the picker's loading and run-time texts are
    // not shown.
    connect(&_picker, &AutoPicker::region_missing, this, [this] { _busy(NOT_CALIBRATED); });
    connect(&_picker, &AutoPicker::loading_changed, this, &ShopController::loading_changed);
    connect(&_picker, &AutoPicker::pick_enabled_changed, this, &ShopController::_set_auto_pick_enabled);
    connect(&_picker, &AutoPicker::shop_matches_changed, _overlay.get(), &ShopIndicatorOverlay::update_matches);
    connect(&_picker, &AutoPicker::hero_picked, this, &ShopController::_hero_picked);

    if (_region_ready) {
        _overlay->update_region_config(_region_config);
        _picker.set_region_config(_region_config);  // starts scanning
    } else {
        _busy(NOT_CALIBRATED);
    }
}

void ShopController::bind_keys(const QString &auto_pick_key) {
    // Clearing first means a second call never leaves the previous auto-pick key registered beside
    // the new one.
    _hotkeys.clear_registrations();
    _hotkeys.register_key(auto_pick_key, HotkeyCallback::of(this, &ShopController::toggle_auto_pick));
    _hotkeys.register_key(QString::fromLatin1(UI.roll_key),
                          HotkeyCallback::of(this, &ShopController::_roll_key_pressed));
    // A letter typed into one of our own text fields is text: it neither toggles nor rerolls.
    _hotkeys.set_dispatch_filter([](const QString &) { return text_input_has_focus(); });
    _hotkeys.start();
}

void ShopController::rebind_auto_pick_key(const QString &old_key, const QString &new_key) {
    _hotkeys.rebind_key(old_key, new_key, HotkeyCallback::of(this, &ShopController::toggle_auto_pick));
}

// A unit keeps its name even when its cost is outside 1..5; only the cost check is skipped for it.
// For example, a unit with cost 0 and no name enters names as (key, key) and is absent from costs.
void ShopController::set_hero_names(const UnitMap &units) {
    HeroNameTable names;
    HeroCostTable costs;
    for (const auto &[key, unit] : units) {
        if (unit.cost >= 1 && unit.cost <= 5) costs[key] = unit.cost;
        if (!key.isEmpty()) names.emplace_back(key, unit.name.isEmpty() ? key : unit.name);
    }
    // Returning before either setter leaves the engine's earlier names and costs in place when the
    // map yields no names.
    if (names.empty()) return;
    OCREngine &engine = _picker.engine();
    engine.set_hero_costs(costs);
    engine.set_hero_names(names);
}

void ShopController::data_load_ended() { _picker.engine().warn_if_no_hero_names(); }

void ShopController::set_targets(const QStringList &keys) {
    // Duplicate keys collapse in the set, and the picker always gets the same set this object
    // keeps.
    _targets = QSet<QString>(keys.begin(), keys.end());
    _picker.set_pick_list(_targets);
}

void ShopController::clear_targets() {
    set_targets({});
    _picker.stop_picking();
    _overlay->clear_matches();
}

void ShopController::_roll_key_pressed() { _picker.notify_roll_key_pressed(); }

void ShopController::toggle_auto_pick() {
    // The off path checks neither regions nor targets, so auto-pick can always be switched off.
    if (_auto_pick_enabled) {
        _picker.stop_picking();
        return;
    }
    if (!_region_ready) {
        _busy(NOT_CALIBRATED);
        return;
    }
    if (_targets.isEmpty()) {
        _busy(NO_TARGETS);
        return;
    }
    // The list is sent again before starting, so the picker starts with the current targets.
    _picker.set_pick_list(_targets);
    // The switch changes when the picker reports back (it may refuse).
    _picker.start_picking();
}

void ShopController::_set_auto_pick_enabled(bool enabled) {
    _auto_pick_enabled = enabled;
    // The state signal goes out before the clicks check, so it is sent whatever the click mode.
    emit state_changed(state());
    // The switch reads 开 where buys are only marked: say so, once; the words go with the switch.
    if (_picker.clicks_for_real()) return;
    // Example: on shows the notice and sets the flag; off withdraws it; on again shows nothing,
    // because the flag stays true; off withdraws it again.
    if (enabled && !_no_click_notice_shown) {
        _no_click_notice_shown = true;
        emit notice_requested(NO_CLICKS_NOTICE);
    } else if (!enabled) {
        emit notice_withdrawn(NO_CLICKS_NOTICE);
    }
}

void ShopController::_hero_picked(const QString &hero_key) {
    if (_picker.clicks_for_real())
        emit hero_bought(hero_key);
    else
        emit hero_marked(hero_key);
}

// Slot i has its rectangle at x = 10 + 70i, 52 wide, and its point at x = 36 + 70i, y = 70. Slot 4
// gives a rectangle from 290 to 342 and a point at 316. The relative values divide by the 640 x
// 360 screen, so slot 0's x becomes 10 / 640 = 0.015625.
RegionConfig ShopController::offscreen_region_config() {
    RegionConfig config;
    const double sw = 640, sh = 360;
    config.screen_name = QStringLiteral("offscreen");
    config.screen_rect = {0, 0, sw, sh};
    for (int i = 0; i < SLOT_COUNT; ++i) {
        const double x = 10 + 70 * i, px = 36 + 70 * i;
        config.ocr_rects.push_back({x, 10, 52, 16});
        config.slot_points.push_back({px, 70});
        config.ocr_rects_relative.push_back({x / sw, 10 / sh, 52 / sw, 16 / sh});
        config.slot_points_relative.push_back({px / sw, 70 / sh});
    }
    return config;
}

void ShopController::_apply_region_config(const RegionConfig &config) {
    _region_config = config;
    _region_ready = config.is_valid();
    // The overlay and picker get the configuration even when it is invalid; the overlay then hides
    // itself.
    _overlay->update_region_config(_region_config);
    _picker.set_region_config(_region_config);
    emit status_cleared();
    emit state_changed(state());
}

void ShopController::calibrate() { _calibrate(false); }

void ShopController::calibrate_automatically() { _calibrate(true); }

void ShopController::_calibrate(bool automatic) {
    if (offscreen_platform()) {
        _apply_region_config(offscreen_region_config());  // never written to disk
        return;
    }
    RegionSelector selector;
    try {
        // Blocks in a local event loop; saves the new regions itself.
        if (automatic)
            selector.run_automatic();
        else
            selector.run();
    } catch (const UserError &error) {
        _busy(error.text());
        return;
    }
    // A cancel keeps the earlier regions in use. Only without usable regions is the calibration
    // asked for again.
    if (!selector.config) {
        if (!_region_ready)
            _busy(NOT_CALIBRATED);
        else
            emit status_cleared();
        return;
    }
    _apply_region_config(*selector.config);
}

void ShopController::preview() {
    // Both checks are needed: a stored but invalid configuration still fills _region_config.
    if (!_region_ready || !_region_config) {
        _busy(NOT_CALIBRATED);
        return;
    }
    // The offscreen platform skips the preview but still clears the status, as a real preview
    // would.
    if (!offscreen_platform()) {
        RegionPreviewer previewer(*_region_config);
        previewer.run();  // blocks until the user closes it
    }
    emit status_cleared();
}

void ShopController::stop() {
    // Keys are stopped first, so no key press can start picking while scanning winds down.
    _hotkeys.stop();
    // Switches auto-pick off, clears the matches and waits (bounded) for the scanning thread.
    _picker.stop_scanning();
    _overlay->close();
}

}  // namespace velkor
