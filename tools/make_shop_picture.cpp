// make-shop-picture: renders a picture of the game's shop showing five hero names, and the
// calibration that matches it when the picture fills a screen from its top-left corner. With
// --show it also shows the picture full screen until it is closed or the process is ended, so
// that the program can be pointed at a shop on a display without the game.
#include <cstdio>

#include <QGuiApplication>
#include <QPainter>
#include <QRasterWindow>
#include <QScreen>

#include "shop_picture.h"
#include "velkor/core/base/user_error.h"

using namespace velkor;

namespace {

class PictureWindow : public QRasterWindow {
public:
    explicit PictureWindow(QImage image) : image_(std::move(image)) {
        setFlags(Qt::FramelessWindowHint);
        setTitle(QStringLiteral("shop picture"));
    }

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).drawImage(0, 0, image_); }

private:
    QImage image_;
};

}  // namespace

int main(int argc, char **argv) {
    bool show = false, game = false;
    for (int i = 1; i < argc; ++i) {
        if (QByteArray(argv[i]) == "--show") show = true;
        if (QByteArray(argv[i]) == "--game") game = true;
    }
    if (!show && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QStringList args = app.arguments();
    args.removeAll(QStringLiteral("--show"));
    args.removeAll(QStringLiteral("--game"));
    if (args.size() != 8) {
        std::fprintf(
            stderr,
            "用法: make-shop-picture [--show] [--game] 输出.png region_config.json 名称1 名称2 名称3 名称4 名称5\n"
            "（名称为空字符串时该槽位不显示名称；图片与屏幕同大，未显示时为 1920×1080；\n"
            " --game 画出整个游戏画面，商店按游戏布局缩放居中，名称区域含金币与费用）\n");
        return 2;
    }
    const QRect screen = show && QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->geometry()
                                                                  : QRect(0, 0, 1920, 1080);
    const ShopPicture picture = game ? render_game_screen(screen.size(), args.mid(3, 5), {})
                                     : render_shop_picture(args.mid(3, 5), screen.size());
    if (!picture.image.save(args[1], "PNG")) {
        std::fprintf(stderr, "make-shop-picture: 无法写入 %s\n", qUtf8Printable(args[1]));
        return 1;
    }
    try {
        const QString screen_name =
            show && QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->name() : QString();
        picture.region_config(screen_name, screen).save_to(args[2]);
    } catch (const UserError &error) {
        std::fprintf(stderr, "make-shop-picture: %s\n", qUtf8Printable(error.text()));
        return 1;
    }
    if (!show) return 0;
    PictureWindow window(picture.image);
    window.setGeometry(screen);
    window.show();
    return app.exec();
}
