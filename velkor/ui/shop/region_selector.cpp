/*
 * Runs shop calibration and its check as full-screen overlays, each held open by a nested event
 * loop. RegionSelector opens a SelectorOverlay on the screen under the cursor and waits in
 * run_until until the overlay calls back. The overlay moves from Ocr (drag one name rectangle per
 * slot) to Slot (one click derives every buy point), or after an automatic find to Review (drag
 * edges, Enter to accept), and ends in Done. _on_done converts the marks to global and
 * screen-relative coordinates, saves them and keeps them in config, carrying a save failure out as
 * a UserError. RegionPreviewer shows a saved config on a PreviewOverlay until a listed key or a
 * click closes it.
 */
#include "velkor/ui/shop/region_selector.h"

#include <cmath>
#include <cstdlib>

#include <QCursor>
#include <QEventLoop>
#include <QGuiApplication>
#include <QKeySequence>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QThreadPool>
#include <QTimer>

#include "velkor/core/base/user_error.h"
#include "velkor/core/shop/desktop_screens.h"
#include "velkor/core/shop/shop_finder.h"
#include "velkor/ui/widgets/style_sheet.h"

namespace velkor {
namespace {

// Keeps processing events until `done` is set; the caller continues only afterwards.
void run_until(const bool &done) {
    QEventLoop loop;
    QTimer poll;
    // Polled instead of signalled because `done` is a plain bool, set by overlay callbacks that
    // run inside this same loop.
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done) loop.quit();
    });
    poll.start(10);
    // Checking first avoids entering a loop when `done` is already set.
    if (!done) loop.exec();
}

QFont bold_font(int points, bool bold = true) {
    QFont font;
    font.setPointSize(points);
    font.setBold(bold);
    return font;
}

// Whole finite numbers below 1e15 in magnitude print without a fraction, e.g. 1920.0 gives "1920",
// and the bound keeps the cast within long long; others use 17 significant digits, e.g. 0.5 stays
// "0.5".
QString number_text(double value) {
    if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 1e15)
        return QString::number(static_cast<long long>(value));
    return QString::number(value, 'g', 17);
}

// Same x, y, width, height order as the saved screen_rect, so the two can be compared side by side
// in the detail line.
QString rect_text(const QRect &r) {
    return QStringLiteral("[%1, %2, %3, %4]").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

}  // namespace

// ---------------------------------------------------------------- calibration overlay

SelectorOverlay::SelectorOverlay(DoneCallback on_done, CancelCallback on_cancel)
    : _on_done(std::move(on_done)), _on_cancel(std::move(on_cancel)) {
    // Created before _setup_window so that it exists when the window is shown; it is positioned
    // only afterwards, once width() holds the screen width.
    _find_button = new QPushButton(QStringLiteral("自动识别商店"), this);
    _find_button->setCursor(Qt::ArrowCursor);
    _find_button->setFocusPolicy(Qt::NoFocus);
    _find_button->setStyleSheet(style_sheet(StyleSheet::shop_finder_button));
    connect(_find_button, &QPushButton::clicked, this, &SelectorOverlay::find_shop_automatically);
    _setup_window();
    _setup_shortcuts();
    _find_button->adjustSize();
    // Right-aligned 16 px from the edge and 54 px down, just below the 46 px hint bar.
    _find_button->move(width() - _find_button->width() - 16, 54);
    _find_button->show();
}

void SelectorOverlay::_setup_window() {
    // Frameless, translucent and kept on top so the dimmed layer covers the whole screen while the
    // game stays visible beneath it.
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool);
    setAttribute(Qt::WA_TranslucentBackground);
    setCursor(Qt::CrossCursor);
    // Uses the screen under the cursor, else the primary screen; with neither, construction
    // throws, and RegionSelector::_run passes that UserError on to its caller.
    QScreen *screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) throw UserError("未检测到可用屏幕，无法启动区域选择器");
    // Name and geometry are kept for the automatic search and for the config that _on_done saves.
    _screen_name = screen->name();
    _screen_rect = screen->geometry();
    setGeometry(_screen_rect);
    show();
    activateWindow();
    raise();
}

void SelectorOverlay::_setup_shortcuts() {
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &SelectorOverlay::_cancel);
    // Plain Z steps back one mark; see _undo.
    auto *undo = new QShortcut(QKeySequence(Qt::Key_Z), this);
    connect(undo, &QShortcut::activated, this, &SelectorOverlay::_undo);
    for (int key : {int(Qt::Key_Return), int(Qt::Key_Enter)}) {
        auto *accept = new QShortcut(QKeySequence(key), this);
        connect(accept, &QShortcut::activated, this, &SelectorOverlay::_accept);
    }
}

// Does nothing while a search is running or after the overlay has finished. Otherwise the order
// is: hide, wait 150 ms, search on a pool thread, then queue _show_found back to the interface
// thread.
void SelectorOverlay::find_shop_automatically() {
    if (_finding || _phase == Phase::Done) return;
    _finding = true;
    _find_button->setEnabled(false);
    // The capture must show the game, not this dimmed overlay: hidden first, shown again after.
    hide();
    // Copied by value into the lambdas so the pool thread reads no member of the overlay.
    const QString name = _screen_name;
    const QRect logical = _screen_rect;
    const std::vector<ScreenInfo> screens = desktop_screens();
    // A QPointer becomes null once the overlay is destroyed, which the queued call checks before
    // using it.
    QPointer<SelectorOverlay> self(this);
    // The delay gives the hidden overlay time to leave the screen before the capture is taken.
    QTimer::singleShot(150, this, [self, name, logical, screens] {
        QThreadPool::globalInstance()->start([self, name, logical, screens] {
            std::vector<QRect> rects;
            std::vector<QPoint> points;
            try {
                // Any outcome other than a found shop leaves both vectors empty, which _show_found
                // treats as not found.
                if (const std::optional<FoundShop> shop = find_shop_on_screen(name, logical, screens)) {
                    rects = shop->name_rects;
                    points = shop->buy_points;
                }
            } catch (const std::exception &) {
                // A screen that cannot be grabbed shows no shop: the manual marking stays.
            }
            // Dropped when the overlay has gone meanwhile.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, rects, points] {
                    if (self) self->_show_found(rects, points);
                },
                Qt::QueuedConnection);
        });
    });
}

// Shows the overlay again whatever the outcome. Only exactly SLOT_COUNT rectangles and SLOT_COUNT
// points replace the marks and switch to Review; otherwise existing marks stay, and
// _last_find_found = false makes the hint report the miss while nothing has been drawn yet.
void SelectorOverlay::_show_found(const std::vector<QRect> &rects, const std::vector<QPoint> &points) {
    _finding = false;
    _find_button->setEnabled(true);
    show();
    activateWindow();
    raise();
    _last_find_found = rects.size() == SLOT_COUNT && points.size() == SLOT_COUNT;
    if (*_last_find_found) {
        _ocr_rects = rects;
        _slot_points = points;
        _phase = Phase::Review;
        _find_button->hide();
    }
    update();
}

void SelectorOverlay::_accept() {
    // Enter finishes only from Review; in Ocr and Slot the timers in the mouse handlers advance
    // the phases instead.
    if (_phase == Phase::Review && _ocr_rects.size() == SLOT_COUNT && _slot_points.size() == SLOT_COUNT) _finish();
}

// Returns the first rectangle, in order, with an edge within 6 px of pos; left and right are
// tested before top and bottom, so at a corner the vertical edge wins. E.g. for rect
// (100,100,50,20) and pos (98,99) the result is LeftEdge, although the top edge is also 1 px away.
std::optional<std::pair<int, Qt::Edge>> SelectorOverlay::_edge_at(const QPoint &pos) const {
    constexpr int REACH = 6;
    for (int i = 0; i < int(_ocr_rects.size()); ++i) {
        const QRect r = _ocr_rects[size_t(i)];
        const int right = r.x() + r.width(), bottom = r.y() + r.height();
        const bool across = pos.x() >= r.x() - REACH && pos.x() <= right + REACH;
        const bool along = pos.y() >= r.y() - REACH && pos.y() <= bottom + REACH;
        if (along && std::abs(pos.x() - r.x()) <= REACH) return std::pair(i, Qt::LeftEdge);
        if (along && std::abs(pos.x() - right) <= REACH) return std::pair(i, Qt::RightEdge);
        if (across && std::abs(pos.y() - r.y()) <= REACH) return std::pair(i, Qt::TopEdge);
        if (across && std::abs(pos.y() - bottom) <= REACH) return std::pair(i, Qt::BottomEdge);
    }
    return std::nullopt;
}

// Orders two drag corners into a rectangle whatever the drag direction; a drag from (50,80) to
// (20,30) gives (20, 30, 30, 50).
QRect SelectorOverlay::_make_rect(const QPoint &a, const QPoint &b) {
    return QRect(std::min(a.x(), b.x()), std::min(a.y(), b.y()), std::abs(a.x() - b.x()), std::abs(a.y() - b.y()));
}

// Yields one point per rectangle. Trace: first rectangle centred at (200,100) and a click at
// (210,160) give the offset (10,60), so a rectangle centred at (300,100) gets (310,160); with no
// rectangles the result is empty.
std::vector<QPoint> SelectorOverlay::_build_slot_points_from_anchor(const QPoint &anchor) const {
    std::vector<QPoint> points;
    if (_ocr_rects.empty()) return points;
    // The anchor keeps to every name rectangle the offset it has to the first one.
    const QPoint offset = anchor - _ocr_rects.front().center();
    for (const QRect &rect : _ocr_rects) points.push_back(rect.center() + offset);
    return points;
}

// Only the left button is handled. In Slot one click derives every point; at SLOT_COUNT points a
// 300 ms delay keeps them visible before _finish, and the check inside the timer drops the call if
// an undo cleared them in the meantime.
void SelectorOverlay::mousePressEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton) return;
    const QPoint pos = event->position().toPoint();
    if (_phase == Phase::Review) {
        _edge_drag = _edge_at(pos);
    } else if (_phase == Phase::Ocr) {
        _drag_start = pos;
        _drag_cur = pos;
    } else if (_phase == Phase::Slot) {
        _slot_points = _build_slot_points_from_anchor(pos);
        update();
        if (_slot_points.size() == SLOT_COUNT) {
            QTimer::singleShot(300, this, [this] {
                if (_phase == Phase::Slot && _slot_points.size() == SLOT_COUNT) _finish();
            });
        }
    }
}

// In Review the cursor shape shows which edge is under the pointer or being dragged; in the other
// phases a move only updates the rectangle being drawn.
void SelectorOverlay::mouseMoveEvent(QMouseEvent *event) {
    const QPoint pos = event->position().toPoint();
    if (_phase == Phase::Review) {
        const auto edge = _edge_drag ? _edge_drag : _edge_at(pos);
        setCursor(!edge ? Qt::ArrowCursor
                        : (edge->second == Qt::LeftEdge || edge->second == Qt::RightEdge ? Qt::SizeHorCursor
                                                                                         : Qt::SizeVerCursor));
        if (!_edge_drag) return;
        // The dragged edge follows the pointer; the rectangle keeps at least 11 pixels each way.
        QRect &r = _ocr_rects[size_t(_edge_drag->first)];
        int left = r.x(), top = r.y(), right = r.x() + r.width(), bottom = r.y() + r.height();
        switch (_edge_drag->second) {
            // Trace: dragging the left edge of (100,100,50,20) to x=145: right is 150, so left
            // becomes min(145,139)=139 and the width 11.
            case Qt::LeftEdge: left = std::min(pos.x(), right - 11); break;
            case Qt::RightEdge: right = std::max(pos.x(), left + 11); break;
            case Qt::TopEdge: top = std::min(pos.y(), bottom - 11); break;
            case Qt::BottomEdge: bottom = std::max(pos.y(), top + 11); break;
        }
        r = QRect(left, top, right - left, bottom - top);
        update();
        return;
    }
    if (!_drag_start) return;
    _drag_cur = event->position().toPoint();
    update();
}

// Release ends an edge drag in Review. In Ocr a drag larger than 10 px in both directions adds a
// rectangle; anything smaller, such as a plain click, is dropped.
void SelectorOverlay::mouseReleaseEvent(QMouseEvent *event) {
    if (_phase == Phase::Review && event->button() == Qt::LeftButton) _edge_drag.reset();
    if (_phase != Phase::Ocr || !_drag_start || event->button() != Qt::LeftButton) return;
    const QRect rect = _make_rect(*_drag_start, event->position().toPoint());
    _drag_start.reset();
    _drag_cur.reset();
    if (rect.width() > 10 && rect.height() > 10) {
        _ocr_rects.push_back(rect);
        // The automatic search is offered only before any manual rectangle exists; _undo shows the
        // button again once none remain.
        _find_button->hide();
        if (_ocr_rects.size() == SLOT_COUNT) {
            // After the last rectangle, 400 ms pass before Slot begins; the check skips the switch
            // if an undo removed a rectangle meanwhile.
            QTimer::singleShot(400, this, [this] {
                if (_phase == Phase::Ocr && _ocr_rects.size() == SLOT_COUNT) _enter_slot_phase();
            });
        }
    }
    update();
}

// Clearing the points makes the Slot hint ask for the anchor click.
void SelectorOverlay::_enter_slot_phase() {
    _phase = Phase::Slot;
    _slot_points.clear();
    update();
}

// With the phase at Done, find_shop_automatically and any pending phase timer do nothing further.
void SelectorOverlay::_finish() {
    _phase = Phase::Done;
    hide();
    if (_on_done) _on_done(_ocr_rects, _slot_points);
}

// Leaves phase and marks untouched; the callback is what empties RegionSelector's config.
void SelectorOverlay::_cancel() {
    hide();
    if (_on_cancel) _on_cancel();
}

// Z steps back: in Slot a first press clears the points and a second returns to Ocr; in Ocr it
// removes the newest rectangle; Review has no undo.
void SelectorOverlay::_undo() {
    if (_phase == Phase::Slot) {
        if (!_slot_points.empty())
            _slot_points.clear();
        else
            _phase = Phase::Ocr;
    } else if (_phase == Phase::Ocr && !_ocr_rects.empty()) {
        _ocr_rects.pop_back();
    }
    _find_button->setVisible(_phase == Phase::Ocr && _ocr_rects.empty());
    update();
}

// Painted back to front: the dim layer, finished rectangles, the one being dragged, the points,
// then in Slot the first rectangle highlighted with its anchor or centre marker on top, and the
// hint bar last.
void SelectorOverlay::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), OVERLAY_BG);
    for (size_t i = 0; i < _ocr_rects.size(); ++i) _draw_ocr_rect(painter, _ocr_rects[i], int(i) + 1, true, false);
    if (_phase == Phase::Ocr && _drag_start && _drag_cur)
        _draw_ocr_rect(painter, _make_rect(*_drag_start, *_drag_cur), int(_ocr_rects.size()) + 1, false, false);
    for (size_t i = 0; i < _slot_points.size(); ++i)
        _draw_click_point(painter, _slot_points[i], int(i) + 1, _phase != Phase::Review);
    if (_phase == Phase::Slot && !_ocr_rects.empty()) {
        _draw_ocr_rect(painter, _ocr_rects.front(), 1, true, true);
        if (!_slot_points.empty()) {
            for (size_t i = 0; i < _slot_points.size(); ++i)
                _draw_click_point(painter, _slot_points[i], int(i) + 1, false);
        } else {
            // Before the anchor is clicked, the first rectangle's centre marks the reference the
            // offset will be measured from.
            _draw_click_point(painter, _ocr_rects.front().center(), 1, false);
        }
    }
    _draw_hint(painter);
}

// highlight takes precedence over done; the numbered label sits 22 px above the rectangle's top
// edge.
void SelectorOverlay::_draw_ocr_rect(QPainter &painter, const QRect &r, int index, bool done, bool highlight) {
    QColor fill, border;
    if (highlight) {
        fill = QColor(255, 220, 0, 140);
        border = QColor(255, 200, 0, 255);
    } else if (done) {
        fill = QColor(80, 200, 120, 80);
        border = OCR_DONE;
    } else {
        fill = QColor(100, 180, 255, 60);
        border = OCR_DRAWING;
    }
    painter.fillRect(r, fill);
    painter.setPen(QPen(border, 2, Qt::SolidLine));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(r);
    const QRect label(r.x(), r.y() - 22, 60, 20);
    painter.fillRect(label, HINT_BG);
    painter.setPen(TEXT_COL);
    painter.setFont(bold_font(10));
    painter.drawText(label, Qt::AlignCenter, QStringLiteral("OCR %1").arg(index));
}

void SelectorOverlay::_draw_click_point(QPainter &painter, const QPoint &p, int index, bool done) {
    const QColor colour = done ? CLICK_DONE : CLICK_ACTIVE;
    painter.setPen(QPen(colour, 2));
    painter.setBrush(colour);
    painter.drawEllipse(p, 10, 10);
    painter.setPen(QPen(QColor(255, 255, 255, 200), 1));
    painter.drawLine(p.x() - 14, p.y(), p.x() + 14, p.y());
    painter.drawLine(p.x(), p.y() - 14, p.x(), p.y() + 14);
    painter.setPen(colour);
    painter.setFont(bold_font(9));
    painter.drawText(QRect(p.x() + 14, p.y() - 10, 30, 20), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("#%1").arg(index));
}

// The searching message outranks every phase. _last_find_found is compared with false, so a search
// that never ran (an empty optional) does not show the miss message.
QString SelectorOverlay::hint_text() const {
    const int count = int(_ocr_rects.size());
    if (_finding) return QStringLiteral("正在自动识别商店…");
    if (_phase == Phase::Review)
        return QStringLiteral("已自动识别商店：Enter = 确认    拖动框的边缘可调整    ESC = 取消");
    if (_phase == Phase::Ocr) {
        if (count == 0 && _last_find_found == false)
            return QStringLiteral(
                "没有找到商店：请让游戏的商店显示在这块屏幕上再试，或拖拽框选第 1 个英雄名称区域      ESC = 取消");
        if (count < SLOT_COUNT)
            return QStringLiteral(
                       "【阶段 1/2  OCR 识别区域】  拖拽框选第 %1 个英雄名称区域  （剩余 %2 个）      Z = 撤销    ESC "
                       "= 取消")
                .arg(count + 1)
                .arg(SLOT_COUNT - count);
        return QStringLiteral("所有 OCR 区域已标定，即将进入阶段 2…");
    }
    if (_phase == Phase::Slot) {
        if (_slot_points.empty())
            return QStringLiteral(
                "【阶段 2/2  槽位锚点】  点击第 1 个商店槽位锚点，程序将按它相对第 1 个 OCR 框的偏移自动推导后 4 个点  "
                "    Z = 撤销    ESC = 取消");
        return QStringLiteral("槽位锚点已自动推导完成！");
    }
    return {};
}

void SelectorOverlay::_draw_hint(QPainter &painter) {
    const QRect bar(0, 0, width(), 46);
    painter.fillRect(bar, HINT_BG);
    painter.setPen(TEXT_COL);
    painter.setFont(bold_font(13));
    painter.drawText(bar, Qt::AlignCenter, hint_text());
}

// ---------------------------------------------------------------- calibration runner

RegionSelector::RegionSelector() = default;
RegionSelector::~RegionSelector() = default;

void RegionSelector::run() { _run(false); }

void RegionSelector::run_automatic() { _run(true); }

// Each run starts clean: config is cleared and a new overlay replaces any earlier one, and with
// `automatic` the search starts at once. The nested loop returns once _on_done or _on_cancel sets
// _done; a save error stored by _on_done is then thrown from here, outside Qt's event handling.
void RegionSelector::_run(bool automatic) {
    _done = false;
    config.reset();
    _overlay = std::make_unique<SelectorOverlay>(
        [this](const std::vector<QRect> &rects, const std::vector<QPoint> &points) { _on_done(rects, points); },
        [this] { _on_cancel(); });
    if (automatic) _overlay->find_shop_automatically();
    run_until(_done);
    if (_save_error) {
        const QString text = *_save_error;
        _save_error.reset();
        throw UserError(text);
    }
}

void RegionSelector::_on_done(const std::vector<QRect> &rects, const std::vector<QPoint> &points) {
    _done = true;
    // Without an overlay there is nothing to map coordinates through, so no config is kept.
    if (!_overlay) {
        config.reset();
        return;
    }
    const QRect screen = _overlay->screen_rect();
    // At least 1, so the relative fractions never divide by zero.
    const double sw = std::max(1, screen.width());
    const double sh = std::max(1, screen.height());
    RegionConfig result;
    for (const QRect &r : rects) {
        // Saves global pixel positions plus fractions of the screen size; the local x is already
        // screen-relative, e.g. 480 on a 1920 px wide screen gives 0.25.
        const QPoint global = _overlay->mapToGlobal(r.topLeft());
        result.ocr_rects.push_back({double(global.x()), double(global.y()), double(r.width()), double(r.height())});
        result.ocr_rects_relative.push_back({r.x() / sw, r.y() / sh, r.width() / sw, r.height() / sh});
    }
    for (const QPoint &p : points) {
        const QPoint global = _overlay->mapToGlobal(p);
        result.slot_points.push_back({double(global.x()), double(global.y())});
        result.slot_points_relative.push_back({p.x() / sw, p.y() / sh});
    }
    result.screen_name = _overlay->screen_name();
    result.screen_rect = {double(screen.x()), double(screen.y()), double(screen.width()), double(screen.height())};
    // The callback runs inside the overlay's event handling: a failed save is carried out of
    // run() rather than thrown through Qt.
    try {
        result.save();
        config = result;
    } catch (const std::exception &e) {
        config.reset();
        _save_error = error_text(e);
    }
}

// A cancelled run leaves config empty, which is how the caller of run() tells it apart from a
// saved one.
void RegionSelector::_on_cancel() {
    config.reset();
    _done = true;
}

// ---------------------------------------------------------------- preview overlay

PreviewOverlay::PreviewOverlay(RegionConfig config, std::function<void()> on_close)
    : _config(std::move(config)), _on_close(std::move(on_close)) {
    // When resolved_screen_rect is not valid, the overlay covers the union of all screens instead.
    _target_rect = _config.resolved_screen_rect();
    if (!_target_rect.isValid()) _target_rect = _compute_desktop_rect();
    _setup_window();
    _setup_shortcuts();
}

// Union of every screen's geometry; with no screens it returns the fixed rectangle (0, 0, 1920,
// 1080).
QRect PreviewOverlay::_compute_desktop_rect() {
    QRect united;
    for (QScreen *screen : QGuiApplication::screens()) united = united.united(screen->geometry());
    return united.isValid() ? united : QRect(0, 0, 1920, 1080);
}

void PreviewOverlay::_setup_window() {
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool);
    setAttribute(Qt::WA_TranslucentBackground);
    setCursor(Qt::ArrowCursor);
    setGeometry(_target_rect);
    show();
    activateWindow();
    raise();
}

void PreviewOverlay::_setup_shortcuts() {
    // Escape, Return and Space all close the check, as does any mouse press.
    for (int key : {int(Qt::Key_Escape), int(Qt::Key_Return), int(Qt::Key_Space)}) {
        auto *shortcut = new QShortcut(QKeySequence(key), this);
        connect(shortcut, &QShortcut::activated, this, &PreviewOverlay::_close);
    }
}

void PreviewOverlay::mousePressEvent(QMouseEvent *) { _close(); }

void PreviewOverlay::_close() {
    hide();
    if (_on_close) _on_close();
}

void PreviewOverlay::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), QColor(0, 0, 0, 72));
    // Resolved positions are global; subtracting the overlay's origin turns them into widget
    // coordinates, e.g. a point at (2000,300) on an overlay at (1920,0) is drawn at (80,300).
    const QPoint origin = _target_rect.topLeft();
    const auto rects = _config.resolved_ocr_rects();
    for (size_t i = 0; i < rects.size(); ++i) _draw_ocr_rect(painter, rects[i].translated(-origin), int(i) + 1);
    const auto points = _config.resolved_slot_points();
    for (size_t i = 0; i < points.size(); ++i) _draw_click_point(painter, points[i] - origin, int(i) + 1);
    _draw_hint(painter);
}

void PreviewOverlay::_draw_ocr_rect(QPainter &painter, const QRect &r, int index) {
    painter.fillRect(r, QColor(90, 180, 255, 50));
    painter.setPen(QPen(QColor(90, 180, 255, 220), 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(r);
    const QRect label(r.x(), r.y() - 22, 72, 20);
    painter.fillRect(label, HINT_BG);
    painter.setPen(TEXT_COL);
    painter.setFont(bold_font(10));
    painter.drawText(label, Qt::AlignCenter, QStringLiteral("OCR %1").arg(index));
}

void PreviewOverlay::_draw_click_point(QPainter &painter, const QPoint &p, int index) {
    const QColor colour(255, 180, 70, 230);
    painter.setPen(QPen(colour, 2));
    painter.setBrush(colour);
    painter.drawEllipse(p, 10, 10);
    painter.setPen(QPen(QColor(255, 255, 255, 220), 1));
    painter.drawLine(p.x() - 16, p.y(), p.x() + 16, p.y());
    painter.drawLine(p.x(), p.y() - 16, p.x(), p.y() + 16);
    const QRect label(p.x() + 14, p.y() - 10, 38, 20);
    painter.fillRect(label, HINT_BG);
    painter.setPen(colour);
    painter.setFont(bold_font(9));
    painter.drawText(label, Qt::AlignCenter, QStringLiteral("#%1").arg(index));
}

QString PreviewOverlay::hint_text() {
    return QStringLiteral("区域校验模式：蓝框 = OCR 区域，橙点 = 槽位锚点，按 ESC / Enter / 空格 或单击退出");
}

QString PreviewOverlay::detail_text() const {
    // Empty when no screen rectangle was saved, which also makes detail_box empty and drops the
    // detail line.
    if (_config.screen_rect.empty()) return {};
    QStringList saved;
    for (double v : _config.screen_rect) saved << number_text(v);
    const QString name = _config.screen_name.isEmpty() ? QStringLiteral("-") : _config.screen_name;
    return QStringLiteral("screen=%1  saved_rect=[%2]  resolved_rect=%3")
        .arg(name, saved.join(", "), rect_text(_target_rect));
}

QFont PreviewOverlay::hint_font() { return bold_font(12); }
QFont PreviewOverlay::detail_font() { return bold_font(9, false); }

QRect PreviewOverlay::detail_box() const { return detail_text().isEmpty() ? QRect() : QRect(0, 28, width(), 22); }

// With a detail box at y 28, the hint box is (0, 2, width, 24); without one the hint fills the
// whole HINT_BAR_HEIGHT bar.
QRect PreviewOverlay::hint_box() const {
    const QRect detail = detail_box();
    // Above the detail line, 2 px clear of it.
    return detail.isEmpty() ? QRect(0, 0, width(), HINT_BAR_HEIGHT) : QRect(0, 2, width(), detail.top() - 4);
}

void PreviewOverlay::_draw_hint(QPainter &painter) {
    // The background spans HINT_BAR_HEIGHT in both layouts; only the text boxes move.
    painter.fillRect(QRect(0, 0, width(), HINT_BAR_HEIGHT), HINT_BG);
    painter.setPen(TEXT_COL);
    painter.setFont(hint_font());
    painter.drawText(hint_box(), Qt::AlignCenter, hint_text());
    const QString detail = detail_text();
    if (!detail.isEmpty()) {
        painter.setPen(QColor(220, 220, 220, 220));
        painter.setFont(detail_font());
        painter.drawText(detail_box(), Qt::AlignCenter, detail);
    }
}

// ---------------------------------------------------------------- preview runner

RegionPreviewer::RegionPreviewer(RegionConfig initial) : config(std::move(initial)) {}
RegionPreviewer::~RegionPreviewer() = default;

// Blocks in a nested loop until the overlay closes; each call builds a new overlay from the
// current config.
void RegionPreviewer::run() {
    _done = false;
    _overlay = std::make_unique<PreviewOverlay>(config, [this] { _on_close(); });
    run_until(_done);
}

void RegionPreviewer::_on_close() { _done = true; }

}  // namespace velkor
