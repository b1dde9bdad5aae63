// The whole shop loop on a real display: a window shows five shop slots with hero names, the real
// engine and model read them through a stored calibration, the picker publishes the target
// slots, and the indicator overlay marks exactly those on screen.

#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QProcess>
#include <QScreen>
#include <QWidget>

#include <gtest/gtest.h>

#include "support/queued_spy.h"
#include "support/temp_dir.h"
#include "velkor/core/shop/auto_picker.h"
#include "velkor/ui/shop/shop_indicator_overlay.h"
#include "xdo.h"

namespace velkor {
namespace {

using test::wait_until;

HeroNameTable reference_heroes() {
    HeroNameTable names;
    QFile f(QStringLiteral(VELKOR_REFERENCE_DIR) + "/set17_heroes.tsv");
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith('#') || line.trimmed().isEmpty()) continue;
        const QList<QByteArray> cols = line.split('\t');
        if (cols.size() >= 2) names.emplace_back(QString::fromUtf8(cols[0]), QString::fromUtf8(cols[1]));
    }
    return names;
}

const QColor SHOP_BG(24, 30, 44);

// Five hero cards: the name at the bottom, the buy point on the card's art above it.
class ShopWindow : public QWidget {
public:
    ShopWindow() {
        setWindowFlags(Qt::FramelessWindowHint);
        setGeometry(0, 0, 1920, 1080);
        setAutoFillBackground(true);
        QPalette p = palette();
        p.setColor(QPalette::Window, SHOP_BG);
        setPalette(p);
        for (int i = 0; i < 5; ++i) {
            auto *label = new QLabel(this);
            label->setGeometry(name_rect(i));
            label->setAlignment(Qt::AlignCenter);
            label->setStyleSheet(
                "color: white; background: rgb(24,30,44); font-size: 26px;"
                "font-family: 'Noto Sans CJK SC', 'WenQuanYi Micro Hei';");
            labels.push_back(label);
        }
    }
    static QRect name_rect(int i) { return QRect(360 + 260 * i, 860, 180, 40); }
    static QPoint buy_point(int i) { return QPoint(450 + 260 * i, 760); }
    void show_names(const QStringList &names) {
        for (int i = 0; i < 5; ++i) labels[size_t(i)]->setText(names[i]);
        repaint();
    }
    std::vector<QLabel *> labels;
};

std::vector<int> slots_of(const ShopMatches &m) {
    std::vector<int> out;
    for (const ShopMatch &x : m) out.push_back(x.slot_idx);
    return out;
}

class ShopLoopE2E : public ::testing::Test {
protected:
    void SetUp() override {
        // A compositing manager, as every real desktop has: the translucent overlay then blends
        // over the shop instead of hiding it.
        compositor.start("xcompmgr", {});
        ASSERT_TRUE(compositor.waitForStarted(3000));
        test::settle(300);
    }
    void TearDown() override {
        compositor.terminate();
        compositor.waitForFinished(2000);
    }
    QProcess compositor;
};

TEST_F(ShopLoopE2E, OverlayMarksExactlyTheTargetSlotsAndFollowsTheShop) {
    test::TempDataDir dir;
    ShopWindow shop;
    shop.show_names({"阿卡丽", "金克丝", "贝蕾亚", "厄运小姐", "卑尔维斯"});
    shop.show();
    ASSERT_TRUE(wait_until([&] { return shop.isVisible(); }));

    std::vector<QRect> rects;
    std::vector<QPoint> points;
    for (int i = 0; i < 5; ++i) {
        rects.push_back(ShopWindow::name_rect(i));
        points.push_back(ShopWindow::buy_point(i));
    }
    QScreen *screen = QGuiApplication::primaryScreen();
    RegionConfig::from_calibration(rects, points, screen->name(), screen->geometry()).save();
    const auto stored = RegionConfig::load();
    ASSERT_TRUE(stored && stored->is_valid());

    OCREngine engine;
    engine.set_hero_names(reference_heroes());
    AutoPicker picker(engine);
    ShopIndicatorOverlay overlay;
    overlay.update_region_config(stored);
    QObject::connect(&picker, &AutoPicker::shop_matches_changed, &overlay, &ShopIndicatorOverlay::update_matches);
    test::QueuedSpy<ShopMatches> matches(&picker, &AutoPicker::shop_matches_changed);
    auto last = [&] { return matches.count() == 0 ? ShopMatches{} : matches.last(); };

    picker.set_pick_list({"TFT17_Jinx", "TFT17_MissFortune"});
    picker.set_region_config(stored);
    ASSERT_TRUE(wait_until([&] { return slots_of(last()) == std::vector<int>{1, 3}; }, 20000));
    EXPECT_EQ(last()[0].hero_id, "TFT17_Jinx");
    EXPECT_EQ(last()[1].hero_id, "TFT17_MissFortune");

    // The screen itself: a badge over slots 2 and 4, the plain shop over the others.
    const QColor badge_centre = overlay.badge().pixelColor(26, 26);
    auto looks_like = [](QColor a, QColor b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) < 60;
    };
    auto screen_shows_badges_on = [&](std::vector<int> marked) {
        const QImage img = screen->grabWindow(0).toImage();
        for (int i = 0; i < 5; ++i) {
            const QColor c = img.pixelColor(ShopWindow::buy_point(i));
            const bool want = std::find(marked.begin(), marked.end(), i) != marked.end();
            if (want != looks_like(c, badge_centre)) return false;
            if (!want && !looks_like(c, SHOP_BG)) return false;
        }
        return true;
    };
    ASSERT_TRUE(wait_until([&] { return screen_shows_badges_on({1, 3}); }, 3000));

    // The shop changes: the next scan sees it, and then the loop polls fast.
    shop.show_names({"阿卡丽", "贝蕾亚", "贝蕾亚", "厄运小姐", "金克丝"});
    ASSERT_TRUE(wait_until([&] { return slots_of(last()) == std::vector<int>{3, 4}; }, 3000));
    ASSERT_TRUE(wait_until([&] { return screen_shows_badges_on({3, 4}); }, 3000));
    const int before = matches.count();
    test::settle(1000);
    EXPECT_GE(matches.count() - before, 3) << "scans in the second after a shop change";

    shop.show_names({"金克丝", "贝蕾亚", "贝蕾亚", "阿卡丽", "卑尔维斯"});
    ASSERT_TRUE(wait_until([&] { return slots_of(last()) == std::vector<int>{0}; }, 3000));
    ASSERT_TRUE(wait_until([&] { return screen_shows_badges_on({0}); }, 3000));

    picker.stop_scanning();
    EXPECT_FALSE(picker.isRunning());
    EXPECT_FALSE(overlay.isVisible());
}

}  // namespace
}  // namespace velkor
