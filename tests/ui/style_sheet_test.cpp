// The style sheets as the program carries them: each one is in the resources and Qt parses it
// whole (a sheet that does not parse leaves every widget under it in Qt's own look), and the
// dialogs over the window wear the window's sheet and its rules frame their icons by object name.
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "velkor/ui/pick/hero_picker_dialog.h"
#include "velkor/ui/widgets/remote_image.h"
#include "velkor/ui/widgets/repolish.h"
#include "velkor/ui/widgets/style_sheet.h"

using namespace velkor;

namespace {

QStringList *parse_failures = nullptr;

void collect_parse_failures(QtMsgType type, const QMessageLogContext &, const QString &message) {
    if (parse_failures && message.contains(QStringLiteral("Could not parse"))) parse_failures->append(message);
    if (type == QtFatalMsg) abort();
}

// The warnings Qt gives while it applies `sheet` to a small widget tree and polishes it.
QStringList failures_applying(const QString &sheet) {
    QStringList failures;
    parse_failures = &failures;
    QtMessageHandler previous = qInstallMessageHandler(collect_parse_failures);
    {
        QWidget host;
        auto *layout = new QVBoxLayout(&host);
        auto *label = new QLabel(QStringLiteral("标签"), &host);
        auto *button = new QPushButton(QStringLiteral("按钮"), &host);
        layout->addWidget(label);
        layout->addWidget(button);
        host.setStyleSheet(sheet);
        host.ensurePolished();
        label->ensurePolished();
        button->ensurePolished();
    }
    qInstallMessageHandler(previous);
    parse_failures = nullptr;
    return failures;
}

}  // namespace

TEST(StyleSheet, EverySheetIsInTheResourcesAndParses) {
    const StyleSheet sheets[] = {
        StyleSheet::application,   StyleSheet::window,   StyleSheet::community,   StyleSheet::login,
        StyleSheet::login_message, StyleSheet::settings, StyleSheet::name_dialog, StyleSheet::shop_finder_button,
    };
    for (StyleSheet sheet : sheets) {
        SCOPED_TRACE(static_cast<int>(sheet));
        const QString &text = style_sheet(sheet);
        EXPECT_TRUE(text.contains(QLatin1Char('{'))) << text.left(80).toStdString();
        EXPECT_EQ(failures_applying(text), QStringList());
        EXPECT_EQ(&style_sheet(sheet), &text);  // read once, kept
    }
    // The check itself sees a sheet that does not parse.
    EXPECT_FALSE(failures_applying(QStringLiteral("#root { color: red; ")).isEmpty());
}

TEST(StyleSheet, TheHeroPickerWearsTheWindowSheetWithoutAWindow) {
    HeroPickerDialog picker(nullptr, {}, {}, 1);
    EXPECT_EQ(picker.styleSheet(), style_sheet(StyleSheet::window));
    EXPECT_TRUE(style_sheet(StyleSheet::window).contains(QStringLiteral("#heroPicker")));
}

TEST(StyleSheet, TheWindowSheetFramesPopupIconsByObjectName) {
    // An icon without a picture shows only the frame the sheet draws for its object name.
    struct Case {
        const char *name;
        int size;
        QColor frame;
    };
    const Case cases[] = {
        {"itemSetIcon", 28, QColor("#3a4154")},
        {"variantEmblem", 24, QColor("#c9b58a")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QWidget host;
        host.setStyleSheet(style_sheet(StyleSheet::window));
        auto *icon = new RemoteImage(QString(), 4, &host);
        icon->setObjectName(QString::fromLatin1(c.name));
        icon->setFixedSize(c.size, c.size);
        host.resize(c.size, c.size);
        host.show();
        const QImage picture = icon->grab().toImage();
        int framed = 0;  // pixels of the left edge, past the rounded corners, in the frame's colour
        for (int y = 6; y < c.size - 6; ++y) {
            const QColor pixel = picture.pixelColor(0, y);
            if (qAbs(pixel.red() - c.frame.red()) + qAbs(pixel.green() - c.frame.green()) +
                    qAbs(pixel.blue() - c.frame.blue()) <
                40)
                ++framed;
        }
        EXPECT_GE(framed, (c.size - 12) / 3);
        // Without its name the same icon has no frame.
        icon->setObjectName(QStringLiteral("other"));
        repolish(icon);
        const QImage plain = icon->grab().toImage();
        EXPECT_NE(plain.pixelColor(0, c.size / 2), picture.pixelColor(0, c.size / 2));
    }
}
