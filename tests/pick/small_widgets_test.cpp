// The logo badge beside the pick area and the sideways-scrolling trait strip.
#include <QApplication>
#include <QFile>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include "pick/pixels.h"
#include "velkor/core/base/config.h"
#include "velkor/ui/widgets/app_logo_badge.h"
#include "velkor/ui/widgets/hscroll_area.h"

using namespace velkor;
using namespace velkor::test;

namespace {

TEST(AppLogoBadge, PaintsTheIconInsideItsFrame) {
    QTemporaryDir dir;
    const QString path = dir.filePath("icon.png");
    QImage icon(50, 50, QImage::Format_ARGB32);
    icon.fill(Qt::red);
    ASSERT_TRUE(icon.save(path));
    AppLogoBadge badge(148, path);
    EXPECT_EQ(badge.objectName(), "targetLogo");
    EXPECT_EQ(badge.size(), QSize(148, 148));
    EXPECT_TRUE(badge.testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_TRUE(badge.has_image());
    const QImage image = rendered(badge);
    EXPECT_TRUE(near_colour(pixel_at(image, 74, 74), Qt::red, 2));
    EXPECT_TRUE(near_colour(pixel_at(image, 3, 74), Qt::red, 40));

    // The configured icon is the program's own.
    EXPECT_TRUE(AppLogoBadge().has_image()) << config().app_icon_path.toStdString();
    EXPECT_EQ(AppLogoBadge().size(), QSize(112, 112));
}

TEST(AppLogoBadge, WithoutAReadableIconADarkRoundedSquareWithAThinGoldBorder) {
    QTemporaryDir dir;
    const QString damaged = dir.filePath("damaged.png");
    {
        QFile file(damaged);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("\x89PNG not really");
    }
    for (const QString &path : {dir.filePath("missing.png"), damaged}) {
        AppLogoBadge badge(100, path);
        EXPECT_FALSE(badge.has_image());
        const QImage image = rendered(badge);
        EXPECT_TRUE(near_colour(pixel_at(image, 50, 50), QColor(0x0d, 0x13, 0x20), 1));
        // The border: gold at alpha 50 over the dark fill, along the middle of each side.
        const QColor edge = pixel_at(image, 50, 0.5);
        EXPECT_GT(edge.red(), 0x0d + 10);
        EXPECT_GT(edge.red(), edge.blue());
        // Rounded: the very corner keeps what lies beneath.
        EXPECT_FALSE(near_colour(pixel_at(image, 0, 0), QColor(0x0d, 0x13, 0x20), 3));
    }
}

struct Strip {
    QWidget content;
    HScrollArea area;
    Strip() {
        area.resize(200, 28);
        area.setFrameShape(QFrame::NoFrame);
        area.setWidgetResizable(true);
        area.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        auto *inner = new QWidget;
        inner->setMinimumWidth(200 + 300);
        area.setWidget(inner);
        area.show();
        QTest::qWait(10);
    }
    QScrollBar &bar() { return *area.horizontalScrollBar(); }
    void wheel(QPoint angle) {
        QWheelEvent event(QPointF(10, 10), area.mapToGlobal(QPointF(10, 10)), QPoint(), angle, Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(area.viewport(), &event);
    }
    // Until the animation has ended: on a loaded machine it can take longer than its duration.
    void settle() {
        EXPECT_TRUE(QTest::qWaitFor([&] { return area.animation()->state() == QAbstractAnimation::Stopped; }, 5000));
    }
};

TEST(HScrollArea, WheelNotchesAddUpSidewaysAndStopAtTheEnds) {
    Strip strip;
    ASSERT_EQ(strip.bar().maximum(), 300);
    // Two quick notches down add up from the pending target.
    strip.wheel(QPoint(0, -120));
    strip.wheel(QPoint(0, -120));
    EXPECT_EQ(strip.area.animation()->endValue().toInt(), 240);
    strip.settle();
    EXPECT_EQ(strip.bar().value(), 240);
    // A third stops at the maximum.
    strip.wheel(QPoint(0, -120));
    strip.settle();
    EXPECT_EQ(strip.bar().value(), 300);
    // Up scrolls back toward the start; a sideways wheel counts when there is no vertical delta.
    strip.wheel(QPoint(0, 120));
    strip.settle();
    EXPECT_EQ(strip.bar().value(), 180);
    strip.wheel(QPoint(120, 0));
    strip.wheel(QPoint(120, 0));
    strip.settle();
    EXPECT_EQ(strip.bar().value(), 0);
    // No angle at all changes nothing.
    strip.wheel(QPoint(0, 0));
    strip.settle();
    EXPECT_EQ(strip.bar().value(), 0);
}

TEST(HScrollArea, ThreeQuickNotchesMoveThreeHundredSixtyPixels) {
    Strip strip;
    strip.area.widget()->setMinimumWidth(200 + 1000);
    QTest::qWait(10);
    for (int i = 0; i < 3; ++i) strip.wheel(QPoint(0, -120));
    strip.settle();
    EXPECT_EQ(strip.bar().value(), 360);
}

}  // namespace
