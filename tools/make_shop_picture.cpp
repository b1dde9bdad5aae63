// make-shop-picture: renders a picture of the game's shop showing five hero names, and the
// calibration that matches it when the picture fills a screen from its top-left corner. With
// --show it also shows the picture full screen until it is closed or the process is ended, so
// that the program can be pointed at a shop on a display without the game.
#include <cstdio>

#include <QFontDatabase>
#include <QGuiApplication>
#include <QPainter>
#include <QRasterWindow>
#include <QScreen>

#include "shop_picture.h"
#include "velkor/core/base/user_error.h"

using namespace velkor;

namespace {

// Frameless window that paints the picture at its natural size from the top-left corner.
class PictureWindow : public QRasterWindow {
public:
    // No title bar or border, so the shown picture lines up with the calibration made for the
    // screen's rectangle.
    explicit PictureWindow(QImage image) : image_(std::move(image)) {
        setFlags(Qt::FramelessWindowHint);
        setTitle(QStringLiteral("shop picture"));
    }

protected:
    // No scaling: the window is given the screen's geometry and the picture has that same size.
    void paintEvent(QPaintEvent *) override { QPainter(this).drawImage(0, 0, image_); }

private:
    QImage image_;
};

// The value after option `name` in `args`, removed from them with its option; empty without it.
QString take_option(QStringList &args, const QString &name, bool *bad) {
    // Only the first occurrence is taken. A repeated option stays in the arguments and makes the
    // positional count wrong, which then prints the usage.
    const qsizetype at = args.indexOf(name);
    if (at < 0) return {};
    // An option given last with no value sets *bad and is dropped.
    if (at + 1 >= args.size()) {
        *bad = true;
        args.removeAt(at);
        return {};
    }
    QString value = args[at + 1];
    args.remove(at, 2);
    return value;
}

}  // namespace

int main(int argc, char **argv) {
    bool show = false, game = false;
    // Flags are read from raw argv because the platform must be chosen before QGuiApplication is
    // built: --show needs the real display, the other runs use offscreen.
    for (int i = 1; i < argc; ++i) {
        if (QByteArray(argv[i]) == "--show") show = true;
        if (QByteArray(argv[i]) == "--game") game = true;
    }
    if (!show && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QStringList args = app.arguments();
    // The two flags are removed wherever they stand; value options go through take_option.
    args.removeAll(QStringLiteral("--show"));
    args.removeAll(QStringLiteral("--game"));
    bool bad = false;
    const QString size_text = take_option(args, QStringLiteral("--size"), &bad);
    const QString font_text = take_option(args, QStringLiteral("--font"), &bad);
    const QString name_px_text = take_option(args, QStringLiteral("--name-px"), &bad);
    const QString seed_text = take_option(args, QStringLiteral("--seed"), &bad);
    const QString costs_text = take_option(args, QStringLiteral("--costs"), &bad);
    // Default 1920×1080. --size takes "WxH" between 320×240 and 7680×4320: "1280x720" splits into
    // two numbers, while "1280" leaves w_ok false and fails.
    QSize size(1920, 1080);
    if (!size_text.isEmpty()) {
        const QStringList parts = size_text.split(QLatin1Char('x'));
        bool w_ok = false, h_ok = false;
        if (parts.size() == 2) size = QSize(parts[0].toInt(&w_ok), parts[1].toInt(&h_ok));
        bad = bad || !w_ok || !h_ok || size.width() < 320 || size.height() < 240 || size.width() > 7680 ||
              size.height() > 4320;
    }
    GameNamesFont names_font;
    if (!font_text.isEmpty()) names_font.family = font_text;
    if (!name_px_text.isEmpty()) {
        bool ok = false;
        // Name height in pixels for a 1080-line screen, from 6 to 40.
        names_font.pixels_at_1080 = name_px_text.toDouble(&ok);
        bad = bad || !ok || names_font.pixels_at_1080 < 6 || names_font.pixels_at_1080 > 40;
    }
    unsigned seed = 1;
    if (!seed_text.isEmpty()) {
        bool ok = false;
        seed = seed_text.toUInt(&ok);
        bad = bad || !ok;
    }
    std::vector<int> costs;
    if (!costs_text.isEmpty()) {
        // Exactly five costs, each from 1 to 5, such as "1,1,2,3,5".
        for (const QString &part : costs_text.split(QLatin1Char(','))) {
            bool ok = false;
            const int cost = part.toInt(&ok);
            bad = bad || !ok || cost < 1 || cost > 5;
            costs.push_back(cost);
        }
        bad = bad || costs.size() != 5;
    }
    // After removing the options: program, output PNG, region_config.json and five names.
    if (bad || args.size() != 8) {
        std::fprintf(
            stderr,
            "用法: make-shop-picture [--show] [--game] [--size 宽x高] [--font 字体] [--name-px 像素] [--seed 种子]\n"
            "                         [--costs 费用1,…,费用5] 输出.png region_config.json\n"
            "                         名称1 名称2 名称3 名称4 名称5\n"
            "（名称为空字符串时该槽位不显示名称；图片与屏幕同大，未显示时为 --size，默认 1920×1080；\n"
            " --game 画出整个游戏画面，商店按游戏布局缩放居中，名称区域含金币与费用；\n"
            " --font、--name-px（1080 行时的名称字号，默认 17）、--seed（卡面）与 --costs 只用于 --game）\n");
        return 2;
    }
    // An unknown family is reported before rendering, not left to font substitution.
    if (!font_text.isEmpty() && !QFontDatabase::families().contains(font_text)) {
        std::fprintf(stderr, "make-shop-picture: 没有安装字体 %s\n", qUtf8Printable(font_text));
        return 1;
    }
    // With --show and a primary screen, the picture takes that screen's geometry and --size is
    // ignored. Otherwise it is a rectangle of --size at the origin.
    const QRect screen = show && QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->geometry()
                                                                  : QRect(QPoint(0, 0), size);
    // args.mid(3, 5) are the five names. Costs, seed and names_font reach only the game renderer;
    // costs is empty when --costs is absent.
    const ShopPicture picture = game ? render_game_screen(screen.size(), args.mid(3, 5), costs, seed, names_font)
                                     : render_shop_picture(args.mid(3, 5), screen.size());
    if (!picture.image.save(args[1], "PNG")) {
        std::fprintf(stderr, "make-shop-picture: 无法写入 %s\n", qUtf8Printable(args[1]));
        return 1;
    }
    try {
        const QString screen_name =
            show && QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->name() : QString();
        // The calibration names the screen only when shown; save_to reports failure as UserError.
        picture.region_config(screen_name, screen).save_to(args[2]);
    } catch (const UserError &error) {
        std::fprintf(stderr, "make-shop-picture: %s\n", qUtf8Printable(error.text()));
        return 1;
    }
    // Without --show the tool ends after writing both files.
    if (!show) return 0;
    PictureWindow window(picture.image);
    window.setGeometry(screen);
    window.show();
    // The window stays until it is closed or the process ends.
    return app.exec();
}
