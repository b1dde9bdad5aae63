/*
 * Tests the small display parts that the selector and pick views use: trait pills, the comp list
 * delegate, remote images fed by the image cache, fallback names, cover painting, name bands and
 * the title combo box. Most drawing tests paint into a QImage, then either read individual pixels
 * or compare two renders, so they do not depend on exact glyph shapes. The remote image tests emit
 * the cache's signal directly instead of fetching anything.
 */
#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QToolTip>
#include <QBuffer>
#include <QLabel>
#include <QFontInfo>
#include <QImage>
#include <QPainter>
#include <QStandardItemModel>
#include <QTest>

#include <gtest/gtest.h>

#include "support/hostile_images.h"
#include "velkor/core/base/image_cache.h"
#include "velkor/ui/pick/trait_pill.h"
#include "velkor/ui/selector/comp_list.h"
#include "velkor/ui/widgets/remote_image.h"
#include "velkor/ui/selector/title_combo.h"

using namespace velkor;

namespace {

TEST(TraitPill, ShowsTheActiveLevelWithCountAndTiersInTheTooltip) {
    // The pill gets a key, a count of 4, an active level of 3, and trait info with a name, an
    // empty field and the tiers 3, 5 and 7.
    TraitPill known("C", 4, 3, {QStringLiteral("丙"), "", {3, 5, 7}});
    EXPECT_EQ(known.objectName(), QStringLiteral("traitPill"));
    // The tool tip reads name · count, then the active level, then the tiers joined by "/". The
    // count label shows the active level 3, not the count 4.
    EXPECT_EQ(known.toolTip(), QStringLiteral("丙 · 4人（激活 3）\n激活档位：3/5/7"));
    auto *count = known.findChild<QLabel *>(QStringLiteral("traitCount"));
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(count->text(), QStringLiteral("3"));

    // Without its picture the icon reads the trait's name.
    ASSERT_NE(known.findChild<RemoteImage *>(), nullptr);
    EXPECT_EQ(known.findChild<RemoteImage *>()->fallback_name(), QStringLiteral("丙"));

    // With empty info, the key takes the place of the name, the tier list is empty, and the icon
    // has no URL and a 20 by 20 size.
    TraitPill unknown("TFT17_X", 2, 2, {});
    EXPECT_EQ(unknown.findChild<RemoteImage *>()->fallback_name(), QStringLiteral("TFT17_X"));
    EXPECT_EQ(unknown.toolTip(), QStringLiteral("TFT17_X · 2人（激活 2）\n激活档位："));
    auto *icon = unknown.findChild<RemoteImage *>();
    ASSERT_NE(icon, nullptr);
    EXPECT_TRUE(icon->url().isEmpty());
    EXPECT_EQ(icon->size(), QSize(20, 20));
}

TEST(CompListDelegate, RowHeightsAndHeaderArrows) {
    QStandardItemModel model;
    auto *header = new QStandardItem(QStringLiteral("系统推荐"));
    header->setData(true, CompListDelegate::HEADER_ROLE);
    model.appendRow(header);
    model.appendRow(new QStandardItem(QStringLiteral("阵容")));
    CompListDelegate delegate;
    QStyleOptionViewItem option;
    // Header rows are 24 pixels high and entry rows 30. The header arrow is "▸" when folded and
    // "▾" when open.
    EXPECT_EQ(delegate.sizeHint(option, model.index(0, 0)).height(), 24);
    EXPECT_EQ(delegate.sizeHint(option, model.index(1, 0)).height(), 30);
    EXPECT_EQ(group_header_text(QStringLiteral("我的阵容"), true), QStringLiteral("▸ 我的阵容"));
    EXPECT_EQ(group_header_text(QStringLiteral("我的阵容"), false), QStringLiteral("▾ 我的阵容"));

    // A hovered header keeps its own background; a hovered entry takes the hover colour.
    QImage canvas(200, 30, QImage::Format_ARGB32);
    for (int row : {0, 1}) {
        canvas.fill(Qt::black);
        QPainter painter(&canvas);
        option.rect = QRect(0, 0, 200, 30);
        option.state = QStyle::State_MouseOver | QStyle::State_Enabled;
        delegate.paint(&painter, option, model.index(row, 0));
        painter.end();
        // Pixel (195, 2) lies at the top right of the row, where the background shows through, so
        // it tells the header colour apart from the hover colour.
        EXPECT_EQ(canvas.pixelColor(195, 2), QColor(row == 0 ? "#10141f" : "#2a3044")) << row;
    }
}

// Images are matched by URL, so both widgets with that URL take the picture and the third does
// not. Bad bytes leave the 4 by 2 image in place.
TEST(RemoteImage, TakesOnlyItsOwnUrlAndKeepsItsImageOnBadBytes) {
    ImageCache *cache = ImageCache::instance();
    RemoteImage empty;
    EXPECT_FALSE(empty.has_image());
    const QString url = QStringLiteral("http://127.0.0.1:1/icon.png");
    RemoteImage first(url), second(url), other(QStringLiteral("http://127.0.0.1:1/other.png"));
    emit cache->image_ready(url, test::png_of(4, 2, Qt::red));
    EXPECT_TRUE(first.has_image());
    EXPECT_TRUE(second.has_image());
    EXPECT_FALSE(other.has_image());
    emit cache->image_ready(url, QByteArray("not an image"));
    EXPECT_EQ(first.image().size(), QSize(4, 2));
    EXPECT_TRUE(first.testAttribute(Qt::WA_TransparentForMouseEvents));
}

// The images ignore the mouse, yet a tool tip event on the host still shows each image's own tip.
// An image without a tip falls back to the host's tip.
TEST(RemoteImage, ItsToolTipShowsAlthoughTheMousePassesThrough) {
    QWidget host;
    host.resize(120, 40);
    host.setToolTip(QStringLiteral("主"));
    auto *sword = new RemoteImage(QString(), 4, &host);
    sword->setGeometry(0, 0, 28, 28);
    sword->setToolTip(QStringLiteral("无尽之刃"));
    auto *bow = new RemoteImage(QString(), 4, &host);
    bow->setGeometry(30, 0, 28, 28);
    bow->setToolTip(QStringLiteral("鬼索的狂暴之刃"));
    auto *plain = new RemoteImage(QString(), 4, &host);
    plain->setGeometry(60, 0, 28, 28);
    host.show();
    auto tip_at = [&](QPoint pos) {
        QHelpEvent help(QEvent::ToolTip, pos, host.mapToGlobal(pos));
        QApplication::sendEvent(&host, &help);
        return QToolTip::text();
    };
    EXPECT_EQ(tip_at({10, 10}), QStringLiteral("无尽之刃"));
    EXPECT_EQ(tip_at({40, 10}), QStringLiteral("鬼索的狂暴之刃"));
    EXPECT_EQ(tip_at({70, 10}), QStringLiteral("主"));  // a picture without a tip of its own
    QToolTip::hideText();
}

// In a 23 by 23 cell both long names draw exactly like their first two characters. In a 28 by 28
// cell the whole name fits on two lines and is drawn in full.
TEST(FallbackName, ANameTooWideForTheTileShowsItsShortForm) {
    auto drawn = [](const QString &name, QSizeF size) {
        QImage canvas(40, 40, QImage::Format_ARGB32);
        canvas.fill(Qt::black);
        QPainter painter(&canvas);
        draw_fallback_name(painter, QRectF(QPointF(0, 0), size), name);
        painter.end();
        return canvas;
    };
    const QSizeF cell(23, 23);  // an item cell of the smallest target slot
    EXPECT_EQ(drawn(QStringLiteral("无尽之刃"), cell), drawn(QStringLiteral("无尽"), cell));
    EXPECT_EQ(drawn(QStringLiteral("幻灵战队纹章"), cell), drawn(QStringLiteral("幻灵"), cell));
    // Where the whole name fits on two lines it stays whole.
    EXPECT_NE(drawn(QStringLiteral("无尽之刃"), QSizeF(28, 28)), drawn(QStringLiteral("无尽"), QSizeF(28, 28)));
    EXPECT_EQ(short_display_name(QStringLiteral("纹章")), QStringLiteral("纹章"));
}

TEST(CoverPainting, CoversTheTargetCentredAndCutsOverhangEqually) {
    // At scale 1.5, 20 by 20 becomes 30 by 30. A width of 20.001 rounds up to 21, while passing
    // false gives 20 for a width of 20.7.
    EXPECT_EQ(cover_pixel_size(QRectF(0, 0, 20, 20), 1.5), QSize(30, 30));
    EXPECT_EQ(cover_pixel_size(QRectF(0, 0, 20.001, 10), 1.0), QSize(21, 10));
    EXPECT_EQ(cover_pixel_size(QRectF(0, 0, 20.7, 10), 1.0, false), QSize(20, 10));

    // A wide image: left red, centre green, right red, one third each.
    QImage wide(30, 10, QImage::Format_ARGB32);
    wide.fill(Qt::red);
    for (int x = 10; x < 20; ++x)
        for (int y = 0; y < 10; ++y) wide.setPixelColor(x, y, Qt::green);
    QImage canvas(10, 10, QImage::Format_ARGB32);
    canvas.fill(Qt::black);
    QPainter painter(&canvas);
    // The 30 by 10 image is scaled to the canvas height and a third is cut from each side, so only
    // the green centre covers the canvas and both edge pixels are green.
    cover_prepare(painter, QRectF(0, 0, 10, 10), 0);
    draw_cover(painter, wide, QRectF(0, 0, 10, 10), 1.0);
    painter.end();
    EXPECT_EQ(canvas.pixelColor(0, 5), QColor(Qt::green));
    EXPECT_EQ(canvas.pixelColor(9, 5), QColor(Qt::green));
}

TEST(NameBand, StartsAtItsSizeAndShrinksToTheMinimumBeforeEliding) {
    QImage canvas(200, 40, QImage::Format_ARGB32);
    struct Case {
        double height, width;
        QString name;
        int pixels;
    };
    const QString long_name = QStringLiteral("非常非常非常长的英雄名字");
    // A 14-pixel band uses 10-pixel text and a 20-pixel band uses 14. Long names in a narrow band
    // shrink to the minimums of 8 and 10, and the text stays bold in every case.
    for (const Case &c : {Case{14, 200, QStringLiteral("亚托"), 10}, Case{14, 30, long_name, 8},
                          Case{20, 200, QStringLiteral("亚托"), 14}, Case{20, 30, long_name, 10}}) {
        QPainter painter(&canvas);
        draw_name_band(painter, c.name, 0, 0, c.width, c.height);
        EXPECT_EQ(painter.font().pixelSize(), c.pixels) << c.height << " " << c.width;
        EXPECT_TRUE(painter.font().bold());
    }
}

TEST(TitleComboBox, PressOpensAndASecondPressCloses) {
    // The argument sets the popup's minimum width, 340 here, which is wider than the 200-pixel
    // box.
    TitleComboBox box(340);
    box.addItems({QStringLiteral("一"), QStringLiteral("二")});
    box.resize(200, 30);
    box.show();
    QTest::mousePress(&box, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return box.view()->isVisible(); }, 5000));
    EXPECT_GE(box.view()->minimumWidth(), 340);
    box.hidePopup();  // what Qt does on a press outside the popup
    // A press right after the popup closes falls inside REOPEN_GUARD_MS and does not reopen it.
    // After the guard has passed, a press opens it again.
    QTest::mousePress(&box, Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_FALSE(box.view()->isVisible());
    QTest::qWait(TitleComboBox::REOPEN_GUARD_MS + 20);
    QTest::mousePress(&box, Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return box.view()->isVisible(); }, 5000));
    box.hidePopup();
}

}  // namespace
