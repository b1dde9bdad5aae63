/*
 * Builds the frameless main window: a title bar, the community SharePage (hidden at start), the
 * BotPanel and a footer, stacked in one column inside root_. The constructor creates the
 * controllers and loads the settings before _build_ui, which reads settings_ and the community
 * client. The width is fixed from the settings, or COMPACT_WINDOW_WIDTH in compact mode. The
 * height follows the content through _adjust_size, after which _ensure_on_screen pulls the window
 * back inside the screen. Settings changes go through _remember, which saves only when something
 * differs.
 */
#include "velkor/ui/main_window/main_window.h"
#include "velkor/ui/main_window/bot_panel.h"

#include <algorithm>

#include <QCloseEvent>
#include <QDebug>
#include <QFrame>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QScreen>
#include <QThreadPool>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include "velkor/core/shop/auto_picker.h"
#include "velkor/core/community/community_client.h"
#include "velkor/core/base/config.h"
#include "velkor/core/shop/global_hotkey_manager.h"
#include "velkor/core/base/json_io.h"
#include "velkor/core/base/user_error.h"
#include "velkor/ui/pick/pick_area.h"
#include "velkor/ui/community/share_page.h"
#include "velkor/ui/shell/title_bar.h"
#include "velkor/ui/widgets/style_sheet.h"

namespace velkor {

MainWindow::MainWindow(CommunityClient *community, QWidget *parent)
    : MainWindow(MainWindowServices{community, nullptr, nullptr}, parent) {}

MainWindow::MainWindow(const MainWindowServices &services, QWidget *parent) : QMainWindow(parent) {
    CommunityClient *community_client = services.community;
    // State, in the order later steps rely on.
    picks_ = std::make_unique<PickController>(std::make_shared<ApiClient>());
    // A given client is wrapped with an empty owner (the aliasing constructor), so the handle
    // never deletes it and the caller keeps ownership. Without one, the window makes and owns its
    // own client.
    community_handle_ = community_client ? std::shared_ptr<CommunityClient>(std::shared_ptr<void>(), community_client)
                                         : std::make_shared<CommunityClient>();
    always_on_top_ = true;
    compact_mode_ = false;
    // An injected picker and hotkey manager are used when given; otherwise the process-wide
    // instances are used.
    shop_ = std::make_unique<ShopController>(services.picker ? *services.picker : AutoPicker::instance(),
                                             services.hotkeys ? *services.hotkeys : GlobalHotkeyManager::instance());
    settings_ = settings_store_.load();
    normal_window_width_ = settings_.window_width();

    setWindowTitle(QString::fromLatin1(APP_NAME));
    setWindowIcon(QIcon(config().app_icon_path));
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    // Opaque: the window fades only through its window opacity.
    setAttribute(Qt::WA_TranslucentBackground, false);
    setFixedWidth(normal_window_width_);
    resize(normal_window_width_, WINDOW_HEIGHT);
    if (settings_.window_position()) move(*settings_.window_position());  // kept on screen below

    _build_ui();
    _setup_ocr_runtime();
    _setup_global_keys();
    _load_data();
    _adjust_size();
    // Queued with zero delay, so the clamp runs from the event loop once construction has
    // finished.
    QTimer::singleShot(0, this, &MainWindow::_ensure_on_screen);
}

MainWindow::~MainWindow() = default;

void MainWindow::_build_ui() {
    root_ = new QFrame(this);
    root_->setObjectName("root");
    auto *layout = new QVBoxLayout(root_);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(0);
    setCentralWidget(root_);

    ui_.title_bar = new TitleBar(root_);
    connect(ui_.title_bar, &TitleBar::minimize_requested, this, &MainWindow::_toggle_compact_mode);
    connect(ui_.title_bar, &TitleBar::close_requested, this, &MainWindow::close);
    connect(ui_.title_bar, &TitleBar::pin_requested, this, &MainWindow::_toggle_pin);
    connect(ui_.title_bar, &TitleBar::settings_requested, this, &MainWindow::_open_settings);
    connect(ui_.title_bar, &TitleBar::share_requested, this, &MainWindow::_toggle_share_page);
    connect(ui_.title_bar, &TitleBar::drag_finished, this,
            [this] { _remember(settings_.with_window_position(pos())); });
    ui_.title_bar->set_user(community()->user().account_name());
    ui_.title_bar->pin->setProperty("active", always_on_top_);

    _build_comp_filter();
    layout->addWidget(ui_.title_bar);

    _set_window_opacity(settings_.window_opacity());

    // The page gets the same community handle as the window and stays hidden until the share
    // button is used.
    auto *page = new SharePage(community_handle_, root_);
    connect(page, &SharePage::close_requested, this, &MainWindow::_show_main_page);
    ui_.share_page = page;
    ui_.share_page->hide();
    layout->addWidget(ui_.share_page);

    _build_bot_panel();
    layout->addWidget(ui_.bot_panel);

    ui_.footer = new ElidedLabel(QString(), root_);
    ui_.footer->setObjectName("footer");
    ui_.footer->setTextFormat(Qt::PlainText);  // shows the service's patch text and error messages
    ui_.footer->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    layout->addWidget(ui_.footer);

    setStyleSheet(style_sheet(StyleSheet::window));
}

// The share button's highlight is a dynamic property, so repolish is needed for the style to
// follow it.
void MainWindow::_set_share_active(bool active) {
    ui_.title_bar->share->setProperty("active", active);
    repolish(ui_.title_bar->share);
}

void MainWindow::_toggle_share_page() {
    if (!ui_.share_page->isHidden())
        _show_main_page();
    else
        _show_share_page();
}

void MainWindow::_show_share_page() {
    ui_.bot_panel->hide();
    ui_.footer->hide();
    ui_.share_page->show();
    _set_share_active(true);
    _schedule_adjust();
}

void MainWindow::_show_main_page() {
    ui_.share_page->hide();
    // In compact mode the bot panel and footer stay hidden when leaving the share page.
    if (!compact_mode_) {
        ui_.bot_panel->show();
        ui_.footer->show();
    }
    _set_share_active(false);
    _schedule_adjust();
}

// The size is recomputed twice, once at the next event-loop turn and again 50 ms later, so a
// layout change that lands in between is still picked up.
void MainWindow::_schedule_adjust() {
    QTimer::singleShot(0, this, &MainWindow::_adjust_size);
    QTimer::singleShot(50, this, &MainWindow::_adjust_size);
}

void MainWindow::_adjust_size() {
    if (!ui_.share_page->isHidden()) {
        int available = 0;
        if (QScreen *screen = QGuiApplication::primaryScreen()) available = screen->availableGeometry().height();
        // The share page takes 72% of the available screen height with a floor of 420. A
        // 1040-pixel area gives 748, a 540-pixel one would give 388 so 420 is used, and with no
        // screen available stays 0 and 420 is used.
        ui_.share_page->setFixedHeight(std::max(420, int(0.72 * available)));
    }
    // Activating the layout first makes sizeHint reflect widgets just shown or hidden, and the
    // window height is then fixed to that hint.
    root_->layout()->activate();
    setFixedHeight(root_->sizeHint().height());
    _ensure_on_screen();
}

void MainWindow::_ensure_on_screen() {
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    // Clamps inside the available area less a 12-pixel margin. On a 1920-wide screen the area's
    // right is 1907, so a 420-wide window's x is capped at 1488. The outer max favours the left
    // and top edges when the window is larger than the area.
    const QRect area = screen->availableGeometry().adjusted(12, 12, -12, -12);
    int x = std::min(std::max(this->x(), area.left()), area.right() - width() + 1);
    int y = std::min(std::max(this->y(), area.top()), area.bottom() - height() + 1);
    move(std::max(area.left(), x), std::max(area.top(), y));
}

// In compact mode the new width is only stored and is applied when compact mode ends; the pick
// area's slot size is recomputed either way.
void MainWindow::_apply_window_width(int width) {
    normal_window_width_ = width;
    if (!compact_mode_) setFixedWidth(width);
    if (ui_.bot_panel) ui_.bot_panel->pick_area()->set_slot_size(_target_slot_size());
    _schedule_adjust();
    QTimer::singleShot(0, this, &MainWindow::_ensure_on_screen);
}

void MainWindow::_remember(const AppSettings &next) {
    // Equal settings skip the write. A failed save is only logged, and settings_ keeps the new
    // values in memory.
    if (next == settings_) return;
    settings_ = next;
    try {
        settings_store_.save(settings_);
    } catch (const std::exception &error) {
        qWarning().noquote() << error_text(error);
    }
}

void MainWindow::_toggle_compact_mode() {
    compact_mode_ = !compact_mode_;
    setFixedWidth(compact_mode_ ? COMPACT_WINDOW_WIDTH : normal_window_width_);
    ui_.share_page->hide();
    _set_share_active(false);
    ui_.bot_panel->setVisible(!compact_mode_);
    ui_.footer->setVisible(!compact_mode_);
    ui_.title_bar->set_compact(compact_mode_);
    if (compact_mode_)
        _adjust_size();
    else
        _schedule_adjust();
}

// The percent is clamped to 20–100, so 5 gives opacity 0.2 and 150 gives 1.0; the window never
// becomes fully transparent.
void MainWindow::_set_window_opacity(int percent) { setWindowOpacity(std::clamp(percent, 20, 100) / 100.0); }

void MainWindow::_toggle_pin() {
    always_on_top_ = !always_on_top_;
    // Changing a window flag hides the window in Qt, so the show() that follows brings it back.
    setWindowFlag(Qt::WindowStaysOnTopHint, always_on_top_);
    ui_.title_bar->pin->setProperty("active", always_on_top_);
    repolish(ui_.title_bar->pin);
    show();
}

void MainWindow::closeEvent(QCloseEvent *event) {
    // The shop controller is stopped before the close is passed on to the base class.
    shop_->stop();
    QMainWindow::closeEvent(event);
}

}  // namespace velkor
