#pragma once

// Calibration of the shop and its visual check. RegionSelector covers the screen under the
// cursor with a dimmed overlay on which the user drags the five hero-name rectangles, then clicks
// the buy point of the first slot (the other four are derived); the result is saved at once.
// RegionPreviewer draws a saved configuration, as it resolves on the current screens.

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QColor>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

#include "velkor/core/shop/region_config.h"

class QPainter;
class QPushButton;

namespace velkor {

inline const QColor OVERLAY_BG{0, 0, 0, 100};
inline const QColor OCR_DONE{80, 200, 120, 160};
inline const QColor OCR_DRAWING{100, 180, 255, 180};
inline const QColor CLICK_DONE{255, 200, 60, 200};
inline const QColor CLICK_ACTIVE{255, 100, 100, 200};
inline const QColor TEXT_COL{255, 255, 255, 240};
inline const QColor HINT_BG{0, 0, 0, 180};

// The calibration overlay. Positions are in its own coordinates: the origin is the top-left
// corner of the calibration screen.
class SelectorOverlay : public QWidget {
    Q_OBJECT
public:
    using DoneCallback = std::function<void(const std::vector<QRect> &, const std::vector<QPoint> &)>;
    using CancelCallback = std::function<void()>;
    // Drawing the five name rectangles, then clicking the first buy point, then finished; or
    // looking over a shop found automatically (Enter accepts, dragging an edge adjusts).
    enum class Phase { Ocr, Slot, Review, Done };

    // Shows itself; throws UserError when there is no screen.
    SelectorOverlay(DoneCallback on_done, CancelCallback on_cancel);

    QString screen_name() const { return _screen_name; }
    QRect screen_rect() const { return _screen_rect; }
    Phase phase() const { return _phase; }
    const std::vector<QRect> &ocr_rects() const { return _ocr_rects; }
    const std::vector<QPoint> &slot_points() const { return _slot_points; }
    QString hint_text() const;
    // Finding the shop automatically is under way, and its last outcome (false: none found).
    bool finding() const { return _finding; }
    std::optional<bool> last_find_found() const { return _last_find_found; }
    QPushButton *find_button() const { return _find_button; }

    // Looks for the shop on a capture of this screen, taken with the overlay hidden; the result
    // is shown for review, or the hint says none was found and the manual marking goes on.
    void find_shop_automatically();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    // Tests cancel an overlay their driver could not finish, so that its runner returns.
    friend class SelectorOverlayTestPeer;

    // Shows `rects` and `points` (overlay coordinates) for review; empty rects: none was found.
    void _show_found(const std::vector<QRect> &rects, const std::vector<QPoint> &points);
    void _accept();
    static QRect _make_rect(const QPoint &a, const QPoint &b);
    std::vector<QPoint> _build_slot_points_from_anchor(const QPoint &anchor) const;
    void _undo();
    void _cancel();
    void _setup_window();
    void _setup_shortcuts();
    void _enter_slot_phase();
    void _finish();
    void _draw_ocr_rect(QPainter &painter, const QRect &rect, int index, bool done, bool highlight);
    void _draw_click_point(QPainter &painter, const QPoint &point, int index, bool done);
    void _draw_hint(QPainter &painter);
    // The rectangle and edge (Qt::Edge) within reach of `pos`, for adjusting a found shop.
    std::optional<std::pair<int, Qt::Edge>> _edge_at(const QPoint &pos) const;

    DoneCallback _on_done;
    CancelCallback _on_cancel;
    QString _screen_name;
    QRect _screen_rect;
    Phase _phase = Phase::Ocr;
    std::vector<QRect> _ocr_rects;
    std::vector<QPoint> _slot_points;
    std::optional<QPoint> _drag_start;
    std::optional<QPoint> _drag_cur;
    QPushButton *_find_button = nullptr;
    bool _finding = false;
    std::optional<bool> _last_find_found;
    std::optional<std::pair<int, Qt::Edge>> _edge_drag;
};

class RegionSelector {
public:
    RegionSelector();
    ~RegionSelector();

    // Blocks, keeping the interface responsive, until the user finished or cancelled. Afterwards
    // `config` holds the new, already saved configuration, or nothing after a cancel. Throws
    // UserError when no screen is available or saving fails.
    void run();
    // The same, starting with finding the shop automatically ("自动识别商店"): the found areas are
    // shown for the user to accept with Enter, adjust or reject with Esc; when no shop is found
    // the manual marking follows on the same overlay.
    void run_automatic();

    SelectorOverlay *overlay() const { return _overlay.get(); }

    std::optional<RegionConfig> config;

private:
    void _on_done(const std::vector<QRect> &rects, const std::vector<QPoint> &points);
    void _on_cancel();
    void _run(bool automatic);

    std::unique_ptr<SelectorOverlay> _overlay;
    bool _done = false;
    std::optional<QString> _save_error;
};

// The check of a saved configuration, over the screen it resolves to.
class PreviewOverlay : public QWidget {
    Q_OBJECT
public:
    PreviewOverlay(RegionConfig config, std::function<void()> on_close);

    QRect target_rect() const { return _target_rect; }
    // The second line of the hint bar (empty when the configuration has no screen_rect).
    QString detail_text() const;
    static QString hint_text();
    static constexpr int HINT_BAR_HEIGHT = 54;
    static QFont hint_font();
    static QFont detail_font();
    // Where the hint bar's lines are drawn: the hint alone is centred in the bar; with a detail
    // line the hint takes the bar's upper part so that the two lines never overlap.
    QRect hint_box() const;
    QRect detail_box() const;  // empty without a detail line

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    static QRect _compute_desktop_rect();
    void _setup_window();
    void _setup_shortcuts();
    void _close();
    void _draw_ocr_rect(QPainter &painter, const QRect &rect, int index);
    void _draw_click_point(QPainter &painter, const QPoint &point, int index);
    void _draw_hint(QPainter &painter);

    RegionConfig _config;
    std::function<void()> _on_close;
    QRect _target_rect;
};

class RegionPreviewer {
public:
    explicit RegionPreviewer(RegionConfig config);
    ~RegionPreviewer();

    // Blocks, keeping the interface responsive, until the user closes the preview.
    void run();

    PreviewOverlay *overlay() const { return _overlay.get(); }

    RegionConfig config;

private:
    void _on_close();
    std::unique_ptr<PreviewOverlay> _overlay;
    bool _done = false;
};

}  // namespace velkor
