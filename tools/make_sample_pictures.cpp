// make-sample-pictures: draws a picture for every hero, trait and item of a static definitions
// document, so that the local service can show a complete window without the game's art. Each
// picture is a tile in a colour of its own (heroes in the colour of their cost) with the hero's
// first character or the item's short name; it is written where the icon's address points, below
// OUT/latest/game/, as the address would be with OUT as the asset base.
#include <cstdio>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include "velkor/core/base/json_io.h"
#include "velkor/core/base/user_error.h"
#include "velkor/core/data/normalize.h"

using namespace velkor;

namespace {

constexpr qint64 MAX_STATIC_BYTES = qint64(16) << 20;
const QString BASE = QStringLiteral("http://sample.invalid");

const QMap<int, QColor> COST_TILE = {{1, QColor("#5f6b7a")},
                                     {2, QColor("#1f8a4c")},
                                     {3, QColor("#2f6fd0")},
                                     {4, QColor("#9444c4")},
                                     {5, QColor("#d08a1f")}};

// A steady colour of the key's own, dark enough for white text.
QColor key_colour(const QString &key) {
    const QByteArray digest = QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Md5);
    return QColor::fromHsv(quint8(digest[0]) * 359 / 255, 120 + quint8(digest[1]) % 80, 110 + quint8(digest[2]) % 50);
}

QImage tile(int side, const QColor &fill, const QString &label) {
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    QLinearGradient gradient(0, 0, 0, side);
    gradient.setColorAt(0, fill.lighter(130));
    gradient.setColorAt(1, fill.darker(140));
    QPainterPath path;
    path.addRoundedRect(QRectF(0, 0, side, side), side * 0.12, side * 0.12);
    painter.fillPath(path, gradient);
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    font.setBold(true);
    font.setPixelSize(label.size() <= 1 ? side * 56 / 100 : side * 32 / 100);
    painter.setFont(font);
    const QRectF box(0, 0, side, side);
    painter.setPen(QColor(0, 0, 0, 120));
    painter.drawText(box.translated(side / 40.0 + 1, side / 40.0 + 1), Qt::AlignCenter, label);
    painter.setPen(Qt::white);
    painter.drawText(box, Qt::AlignCenter, label);
    return image;
}

// The file an icon address points at, below `out`; empty for an address of another base.
QString target_file(const QDir &out, const QString &url) {
    if (!url.startsWith(BASE + u'/')) return {};
    const QString relative = url.mid(BASE.size() + 1);
    if (relative.contains(QStringLiteral(".."))) return {};
    return out.filePath(relative);
}

bool write(const QDir &out, const QString &url, const QImage &image, int &count) {
    const QString path = target_file(out, url);
    if (path.isEmpty()) return true;
    if (!QDir().mkpath(QFileInfo(path).absolutePath()) || !image.save(path, "PNG")) {
        std::fprintf(stderr, "make-sample-pictures: 无法写入 %s\n", qUtf8Printable(path));
        return false;
    }
    ++count;
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "用法: make-sample-pictures static.json 输出目录\n");
        return 2;
    }
    QFile file(args[1]);
    if (!file.open(QIODevice::ReadOnly) || file.size() > MAX_STATIC_BYTES) {
        std::fprintf(stderr, "make-sample-pictures: 无法读取 %s\n", qUtf8Printable(args[1]));
        return 1;
    }
    QString why;
    const std::optional<Json> document = parse_json(file.readAll(), &why);
    if (!document) {
        std::fprintf(stderr, "make-sample-pictures: %s 不是有效的 JSON：%s\n", qUtf8Printable(args[1]),
                     qUtf8Printable(why));
        return 1;
    }
    set_game_asset_base(BASE);
    GameDictionaries dictionaries;
    try {
        dictionaries = build_dictionaries(*document, QStringLiteral("17"));
    } catch (const std::exception &error) {
        std::fprintf(stderr, "make-sample-pictures: %s\n", qUtf8Printable(error_text(error)));
        return 1;
    }
    const QDir out(args[2]);
    int count = 0;
    bool ok = true;
    for (const auto &[key, unit] : *dictionaries.units) {
        const QImage image = tile(128, COST_TILE.value(unit.cost, COST_TILE.value(1)), unit.name.left(1));
        ok = write(out, unit.icon, image, count) && ok;
        if (!unit.icon2.isEmpty()) ok = write(out, unit.icon2, image, count) && ok;
    }
    for (const auto &[key, item] : *dictionaries.items)
        ok = write(out, item.icon, tile(64, key_colour(key), short_display_name(item.name)), count) && ok;
    for (const auto &[key, trait] : *dictionaries.traits)
        ok = write(out, trait.icon, tile(48, key_colour(key).darker(120), trait.name.left(1)), count) && ok;
    std::printf("make-sample-pictures: %d 张图片写入 %s\n", count, qUtf8Printable(out.absolutePath()));
    return ok ? 0 : 1;
}
