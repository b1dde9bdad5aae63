#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

#include "velkor/ui/main_window/main_window.h"

namespace velkor {

// The tests' one way to the main window's own operations, for steps that no click or key reaches
// in a test (a given status text, a summary answer, a size pass). Everything a user can do is
// driven through the widgets or the controller instead.
class MainWindowTestPeer {
public:
    explicit MainWindowTestPeer(MainWindow &window) : w_(window) {}

    // Size and pages.
    void adjust_size() { w_._adjust_size(); }
    void ensure_on_screen() { w_._ensure_on_screen(); }
    void apply_window_width(int width) { w_._apply_window_width(width); }
    void toggle_compact_mode() { w_._toggle_compact_mode(); }
    void show_share_page() { w_._show_share_page(); }
    void set_window_opacity(int percent) { w_._set_window_opacity(percent); }
    int target_slot_size() const { return w_._target_slot_size(); }

    // The status line.
    void set_ocr_status(const QString &text, StatusKind kind = StatusKind::Idle) { w_._set_ocr_status(text, kind); }
    void clear_ocr_status() { w_._clear_ocr_status(); }

    // The selector and the data.
    void rebuild_comp_filter(const QVariant &select_data = QVariant()) { w_._rebuild_comp_filter(select_data); }
    void apply_selected_comp() { w_._apply_selected_comp(); }
    static QString format_time(const QString &text) { return MainWindow::_format_time(text); }

    // The pick area and the lineups.
    void target_clicked(int index) { w_._target_clicked(index); }
    void target_items_requested(int index) { w_._target_items_requested(index); }
    void apply_picked_hero_keys(const QStringList &keys) { w_._apply_picked_hero_keys(keys); }
    void import_lineup_code_text(const QString &text) { w_._import_lineup_code_text(text); }
    void import_hero_keys(const QStringList &keys, const QString &label, const ItemsByKey &items_by_key = {}) {
        w_._import_hero_keys(keys, label, items_by_key);
    }

    // The comp's detail and social actions.
    void load_comp_detail(long long comp_id) { w_._load_comp_detail(comp_id); }
    void comp_summary_loaded(long long comp_id, const ContentSummary &summary) {
        w_._comp_summary_loaded(comp_id, summary);
    }
    void like_current_comp() { w_._like_current_comp(); }
    void open_current_comments() { w_._open_current_comments(); }
    void open_variants() { w_._open_variants(); }

private:
    MainWindow &w_;
};

inline MainWindowTestPeer peer(MainWindow &window) { return MainWindowTestPeer(window); }

}  // namespace velkor
