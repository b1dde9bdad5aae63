#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QMainWindow>
#include <QVariant>

#include "velkor/core/data/api_client.h"
#include "velkor/core/shop/region_config.h"
#include "velkor/core/data/comp_model.h"
#include "velkor/core/data/pick_controller.h"
#include "velkor/core/data/pick_list.h"
#include "velkor/core/data/selection.h"
#include "velkor/core/base/settings.h"
#include "velkor/ui/selector/comp_selector.h"
#include "velkor/core/base/workers.h"
#include "velkor/ui/shop/shop_controller.h"
#include "velkor/ui/widgets/elided_label.h"
#include "velkor/ui/widgets/repolish.h"
#include "velkor/ui/widgets/status_line.h"

class QFrame;
class QHBoxLayout;
class QLabel;
class QPushButton;

namespace velkor {

class AutoPicker;
class CommunityClient;
struct ContentSummary;
class GlobalHotkeyManager;
class BotPanel;
class TitleBar;

// The main window's widgets, made by the window and owned by it through Qt's parent chain; the
// controller and tests look at them through MainWindow::widgets().
struct MainWindowWidgets {
    TitleBar *title_bar = nullptr;
    CompSelector *comp_filter = nullptr;
    QWidget *share_page = nullptr;
    BotPanel *bot_panel = nullptr;  // the control row over the pick area
    ElidedLabel *footer = nullptr;

    // While no comp has arrived: a line over the empty pick area ("loading", or the failure with
    // "重试").
    QWidget *data_state = nullptr;
    QLabel *data_state_text = nullptr;
    QPushButton *data_retry = nullptr;

    // The comp's actions beside the trait row.
    QPushButton *variants_button = nullptr;
    QPushButton *like_button = nullptr;  // "赞 " + count; "active" while the user likes the comp
    QPushButton *comment_button = nullptr;
    QPushButton *rename_button = nullptr;  // "改名", shown for a saved lineup instead of the three
};

// What the main window works with. Without a community client the window makes its own (configured
// address and login file); without a picker or hotkey manager it takes the process-wide one.
struct MainWindowServices {
    CommunityClient *community = nullptr;
    AutoPicker *picker = nullptr;
    GlobalHotkeyManager *hotkeys = nullptr;
};

// The one top-level window after login: a frameless, always-on-top panel holding, top to bottom,
// the title bar, the share page (hidden unless open), the bot control panel and the footer.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int COMPACT_WINDOW_WIDTH = 220;

    explicit MainWindow(CommunityClient *community = nullptr, QWidget *parent = nullptr);
    explicit MainWindow(const MainWindowServices &services, QWidget *parent = nullptr);
    ~MainWindow() override;

    const MainWindowWidgets &widgets() const { return ui_; }
    const std::shared_ptr<ApiClient> &api() const { return picks_->api(); }
    CommunityClient *community() const { return community_handle_.get(); }
    const WorkerSet &workers() const { return picks_->workers(); }
    const AppSettings &settings() const { return settings_; }
    bool always_on_top() const { return always_on_top_; }
    bool compact_mode() const { return compact_mode_; }

    // The targets, the comps and saved lineups with what is chosen, and the comp data load.
    PickController &picks() const { return *picks_; }
    const Selection &selection() const { return picks_->selection(); }
    const PickList &targets() const { return picks_->targets(); }
    // Replaces the targets as they are (the slots, the trait row and the picker follow).
    void set_targets(const PickList &targets) { picks_->set_targets(targets); }

    // The picker, the shop overlay, the regions, the global keys, calibration and preview.
    ShopController &shop() const { return *shop_; }

    bool eventFilter(QObject *watched, QEvent *event) override;

signals:
    void logout_requested();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    // Tests reach the window's own operations through this one peer.
    friend class MainWindowTestPeer;

    // Page switching.
    void _toggle_share_page();
    void _show_share_page();
    void _show_main_page();

    // Size and position: the width is always fixed, the height follows the content, and the
    // window is kept inside the primary screen's available area.
    void _schedule_adjust();
    void _adjust_size();
    void _apply_window_width(int width);
    void _ensure_on_screen();

    // Keeps `next` (the position or the last choice changed) in settings.json; a failed write
    // is logged and the window goes on with the new values.
    void _remember(const AppSettings &next);

    void _toggle_pin();
    void _toggle_compact_mode();
    void _set_window_opacity(int percent);

    // Comp data loading (main_window_data.cpp): the controller loads, the window shows.
    // Background tasks of every part of the window start here (kept by the controller).
    void _start_worker(Worker *worker);
    void _data_loaded(const BundleSummary &summary, CompSource source);
    void _data_failed(const QString &message);
    void _build_data_state(QWidget *over);
    // While no comp has arrived, a line over the empty pick area; a failed service load is tried
    // again on its own.
    void _show_data_state(const QString &text, bool offer_retry);
    void _retry_data_now();
    // A service time (ISO 8601) as the footer shows it, in local time; other text as it is.
    static QString _format_time(const QString &text);

    // The comp selector.
    // The selector's rows from the comps and saved lineups, `select_data`'s row current.
    void _rebuild_comp_filter(const QVariant &select_data = QVariant());
    void _apply_selected_comp();

    // Bot control panel (main_window_bot_panel.cpp): what the panel's buttons do, the status line
    // every part of the window writes to, and the window's side of the shop wiring.
    void _set_ocr_status(const QString &text, StatusKind kind = StatusKind::Idle);
    void _clear_ocr_status();
    void _copy_lineup_code();
    void _build_bot_panel();
    void _refresh_hotkey_hint();
    void _show_whole_when_cut(const QString &text, StatusKind kind);
    // The calibration hint's entry: starts the shop calibration once the click is handled.
    void _start_calibration();
    void _start_automatic_calibration();
    void _refresh_calibration_hint();  // shown while the shop has no usable regions
    void _shop_state_changed(ShopState state);
    void _hero_bought(const QString &hero_key);
    void _hero_marked();
    void _open_settings();

    // Pick area (main_window_pick_area.cpp): ten target slots, the logo and the trait row,
    // added as the panel's second and third rows.
    int _target_slot_size() const;
    void _connect_pick_area();
    // Slot gestures.
    void _target_clicked(int index);
    void _target_removed(int index);
    void _target_items_requested(int index);
    // Places a dialog of the pick area `bottom_gap` px above the window's bottom, 24 px from its
    // right edge, inside the primary screen's available area.
    void _place_pick_dialog(QWidget *dialog, int bottom_gap) const;
    // The slots, the trait row and the picker's list follow the controller's targets.
    void _targets_changed(TargetsChange change);
    void _refresh_targets();
    void _apply_picked_hero_keys(const QStringList &keys);
    void _clear_targets();
    // The icon URLs of the hero's first three items ("" for an unknown item), with their names
    // (else the key) in `names` when given.
    QStringList _hero_item_urls(const std::optional<Hero> &hero, QStringList *names = nullptr) const;
    std::vector<Hero> _all_heroes() const;  // every hero of the units map, for the hero picker

    // Lineups (main_window_lineups.cpp): comps, codes and saved lineups into the pick area.
    void _apply_saved_lineup(const QString &name);
    void _import_comp(long long comp_id);
    // The code field's text, or the clipboard's when the field is empty.
    void _import_lineup_code();
    void _import_lineup_code_text(const QString &text);
    // Replaces the targets with the known keys; heroes without items take their listed items.
    void _import_hero_keys(const QStringList &keys, const QString &label, const ItemsByKey &items_by_key = {});
    void _save_current_lineup();
    void _delete_current_saved();
    void _rename_current_saved();
    void _persist_current_saved_lineup();
    // A saved-lineup write ended: the selector shows the result, or the critical box says why not.
    void _lineup_saved(LineupWrite write, const QString &name);
    void _lineup_failed(LineupWrite write, const QString &message);

    // Comp detail and social actions (main_window_detail.cpp).
    void _add_comp_actions(QHBoxLayout *trait_row);  // variants, like and comment buttons
    // The detail from the data client's last load on a background task, then a second read.
    void _load_comp_detail(long long comp_id);
    void _show_item_sets(const Hero &hero);
    static CompDetailPtr _load_cached_detail(const ApiClient &api, long long comp_id);
    void _refresh_detail(long long comp_id);
    void _detail_loaded(long long comp_id, const CompDetailPtr &detail);
    void _detail_failed(long long comp_id, const QString &message);
    void _refresh_comp_summary(long long comp_id);
    void _comp_summary_loaded(long long comp_id, const ContentSummary &summary);
    void _show_unknown_counts();  // until the shown comp's summary arrives
    void _set_social_actions_visible(bool visible);
    void _like_current_comp();
    void _open_current_comments();
    void _open_variants();

    void _build_ui();
    void _setup_ocr_runtime();
    void _setup_global_keys();
    void _load_data();
    void _build_comp_filter();
    void _set_share_active(bool active);

    // Background tasks hold the client through this handle, so a window that made its own client
    // can go while a task still uses it. A client passed in is not owned (aliasing, empty owner).
    std::shared_ptr<CommunityClient> community_handle_;
    SettingsStore settings_store_;
    AppSettings settings_;
    std::unique_ptr<PickController> picks_;
    std::unique_ptr<ShopController> shop_;

    bool always_on_top_ = true;
    bool compact_mode_ = false;
    int normal_window_width_ = 0;

    MainWindowWidgets ui_;
    QFrame *root_ = nullptr;
};

}  // namespace velkor
