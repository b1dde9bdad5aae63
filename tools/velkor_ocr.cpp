// velkor-ocr: reads shop-slot pictures (files or a rectangle of the screen) through the shop OCR
// engine and prints what it recognised, the matched hero and the time taken.
#include <cstdio>
#include <optional>

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QImageReader>
#include <QStringList>

#include "velkor/core/shop/ocr_engine.h"
#include "velkor/core/shop/shop_finder.h"
#include "velkor/core/base/config.h"
#include "velkor/core/base/json_io.h"
#include "velkor/core/shop/pixel_image_qt.h"
#include "velkor/core/base/user_error.h"

using namespace velkor;

namespace {

// Printed to standard output on --help, and to standard error when an option is unknown or no
// input is given.
const char *USAGE =
    "用法: velkor-ocr [--names 文件] [--json] [--screen X,Y,宽,高] [图片 ...]\n"
    "  --names 文件   英雄名称表：entity_units.json 格式（英雄 id → {\"name\": 名称, \"cost\": 费用}），\n"
    "                 或静态定义文档（取 sets.17.champions 的 apiName 与 name）\n"
    "                 不给出时使用 data/cache/raw/entity_units.json；给出费用时，卡牌上显示的费用须与之相符\n"
    "  --json         每张图片输出一行 JSON\n"
    "  --screen       识别屏幕上的一个矩形（桌面坐标）\n"
    "  --find-shop 图片  在整屏截图中找出商店：输出一个 JSON 对象（ocr_rects、slot_points，图片像素）\n";

// Every message is prefixed with the program name and ends with a newline on standard error.
void print_error(const QString &text) { std::fprintf(stderr, "velkor-ocr: %s\n", qUtf8Printable(text)); }

// A hero's cost when the record gives one (1 to 5).
void add_cost(HeroCostTable &costs, const QString &id, const Json &record) {
    // Only an integer from 1 to 5 is stored. A missing, fractional or out-of-range cost, or a
    // record that is not an object, leaves the table unchanged for that id.
    const Json *cost = record.is_object() ? json_member(record, "cost") : nullptr;
    if (cost && cost->is_number_integer() && cost->get<long long>() >= 1 && cost->get<long long>() <= 5)
        costs[id] = int(cost->get<long long>());
}

// Hero names (and costs, where given) from an entity_units.json-style object or from the static
// document's set 17.
HeroNameTable read_names(const QString &path, HeroCostTable &costs) {
    // Failing to read or parse the file, or finding no heroes in it, throws UserError with the
    // path; main reports this with status 1.
    auto bytes = read_file(path);
    if (!bytes) throw UserError(QStringLiteral("无法读取名称文件：%1").arg(path));
    QString why;
    auto doc = parse_json(*bytes, &why);
    if (!doc) throw UserError(QStringLiteral("名称文件不是有效的 JSON：%1（%2）").arg(path, why));
    if (!doc->is_object()) throw UserError(QStringLiteral("名称文件不是 JSON 对象：%1").arg(path));
    HeroNameTable names;
    const Json *sets = json_member(*doc, "sets");
    // A top-level "sets" object selects the static-document format; otherwise every top-level key
    // is taken as a hero id.
    if (sets && sets->is_object()) {
        // Only the active season's champions are read. If that set or its champions array is
        // absent, no names are found and the file is rejected below.
        const Json *set = json_member(*sets, ACTIVE_TFT_SET_SEASON);
        const Json *champions = set ? json_member(*set, "champions") : nullptr;
        if (champions && champions->is_array())
            for (const Json &champion : *champions) {
                const QString key = json_text(champion, "apiName");
                if (key.isEmpty()) continue;
                const QString name = json_text(champion, "name");
                // A champion without a display name uses its apiName as the name. Entries are
                // appended in file order, so a repeated key yields two entries, and its later cost
                // overwrites the earlier one.
                names.emplace_back(key, name.isEmpty() ? key : name);
                add_cost(costs, key, champion);
            }
    } else {
        for (auto it = doc->begin(); it != doc->end(); ++it) {
            const QString id = qstr(it.key());
            // The value's "name" is used only when the value is an object; otherwise the id
            // doubles as the name.
            const QString name = it.value().is_object() ? json_text(it.value(), "name") : QString();
            if (id.isEmpty()) continue;
            names.emplace_back(id, name.isEmpty() ? id : name);
            add_cost(costs, id, it.value());
        }
    }
    if (names.empty()) throw UserError(QStringLiteral("名称文件里没有英雄：%1").arg(path));
    return names;
}

// Parses "X,Y,W,H" with optional spaces around each part; "100, 200, 64, 22" gives QRect(100, 200,
// 64, 22). A wrong part count, a non-integer, or a width or height of zero or less gives nullopt.
// X and Y may be negative.
std::optional<QRect> parse_rect(const QString &text) {
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() != 4) return std::nullopt;
    int v[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        v[i] = parts[i].trimmed().toInt(&ok);
        if (!ok) return std::nullopt;
    }
    if (v[2] <= 0 || v[3] <= 0) return std::nullopt;
    return QRect(v[0], v[1], v[2], v[3]);
}

void print_result(const QString &source, const SlotDetail &d, const HeroNameTable &names, bool json) {
    QString hero_name;
    // Linear search through the table; if an id appears twice, the last name wins.
    if (d.hero_id)
        for (const auto &[id, name] : names)
            if (id == *d.hero_id) hero_name = name;
    // Re-scores the raw text against the hero names to get the match score shown, which is
    // separate from the slot's own score.
    const HeroMatch match = OCREngine::instance()._match_hero(d.raw_text);
    if (json) {
        Json line = Json::object();
        line["image"] = ustr(source);
        line["text"] = ustr(d.raw_text);
        line["confidence"] = d.confidence;
        // When nothing was matched, both the hero id and the hero name are null in the JSON.
        line["hero_id"] = d.hero_id ? Json(ustr(*d.hero_id)) : Json(nullptr);
        line["hero_name"] = d.hero_id ? Json(ustr(hero_name)) : Json(nullptr);
        line["match_score"] = match.score;
        line["score"] = d.score;
        line["elapsed_ms"] = d.elapsed_ms;
        // shown_cost is written as null whenever it tests false.
        line["shown_cost"] = d.shown_cost ? Json(d.shown_cost) : Json(nullptr);
        std::printf("%s\n", dump_json_line(line).constData());
    } else {
        std::printf(
            "%s\t文字=%s\t置信度=%.3f\t英雄=%s\t匹配=%.3f\t耗时=%.1fms\n", qUtf8Printable(source),
            d.raw_text.isEmpty() ? "-" : qUtf8Printable(d.raw_text), d.confidence,
            d.hero_id ? qUtf8Printable(*d.hero_id + QStringLiteral("（") + hero_name + QStringLiteral("）")) : "-",
            match.score, d.elapsed_ms);
    }
    // Flushed after each result so every line reaches a pipe as soon as its image is processed.
    std::fflush(stdout);
}

// The shop on a whole-screen picture, printed as one JSON object; 1 when there is none.
int find_shop_in(const QString &path) {
    // Prints ocr_rects as [x, y, w, h] and slot_points as [x, y], both in image pixels. An
    // unreadable image or a missing shop returns 1 with nothing on standard output.
    QImageReader reader(path);
    const QImage image = reader.read();
    if (image.isNull()) {
        print_error(QStringLiteral("无法读取图片 %1：%2").arg(path, reader.errorString()));
        return 1;
    }
    const std::optional<FoundShop> shop = find_shop(bgr_image_from_qimage(image));
    if (!shop) {
        print_error(QStringLiteral("没有找到商店：图片里看不到五张商店卡牌（%1）").arg(path));
        return 1;
    }
    Json out = Json::object();
    out["ocr_rects"] = Json::array();
    for (const QRect &r : shop->name_rects) out["ocr_rects"].push_back({r.x(), r.y(), r.width(), r.height()});
    out["slot_points"] = Json::array();
    for (const QPoint &p : shop->buy_points) out["slot_points"].push_back({p.x(), p.y()});
    std::printf("%s\n", dump_json_line(out).constData());
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    // Reading image files needs no display; a screen grab uses the system's own connection.
    const bool wants_screen = [&] {
        for (int i = 1; i < argc; ++i)
            if (QByteArray(argv[i]) == "--screen") return true;
        return false;
    }();
    // The platform plugin is chosen when QGuiApplication is constructed, which is why the raw argv
    // is scanned for --screen beforehand. A QT_QPA_PLATFORM already set in the environment is left
    // as it is.
    if (!wants_screen && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    QStringList args = app.arguments().mid(1);
    QString names_path;
    std::optional<QRect> screen_rect;
    bool json = false;
    QStringList images;
    // Options are handled in order. --help and --find-shop end the program at once and ignore
    // anything after them; --names and --screen consume the next argument; every other argument
    // not starting with -- is an image path.
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            std::fputs(USAGE, stdout);
            return 0;
        } else if (a == QLatin1String("--json")) {
            json = true;
        } else if (a == QLatin1String("--find-shop")) {
            if (i + 1 >= args.size()) {
                print_error(QStringLiteral("%1 后缺少参数").arg(a));
                return 2;
            }
            return find_shop_in(args[i + 1]);
        } else if (a == QLatin1String("--names") || a == QLatin1String("--screen")) {
            if (i + 1 >= args.size()) {
                print_error(QStringLiteral("%1 后缺少参数").arg(a));
                return 2;
            }
            const QString value = args[++i];
            if (a == QLatin1String("--names")) {
                names_path = value;
            } else if (!(screen_rect = parse_rect(value))) {
                print_error(QStringLiteral("--screen 需要 X,Y,宽,高（宽和高为正整数）：%1").arg(value));
                return 2;
            }
        } else if (a.startsWith(QLatin1String("--"))) {
            print_error(QStringLiteral("未知选项：%1").arg(a));
            std::fputs(USAGE, stderr);
            return 2;
        } else {
            images << a;
        }
    }
    // At least one image or a screen rectangle is needed; --names or --json alone is a usage error
    // with status 2.
    if (images.isEmpty() && !screen_rect) {
        std::fputs(USAGE, stderr);
        return 2;
    }

    OCREngine &engine = OCREngine::instance();
    try {
        // Costs are set before names, and both before load. Without --names, load runs with
        // whatever table the engine already holds.
        if (!names_path.isEmpty()) {
            HeroCostTable costs;
            const HeroNameTable names = read_names(names_path, costs);
            engine.set_hero_costs(costs);
            engine.set_hero_names(names);
        }
        engine.load();
    } catch (const std::exception &error) {
        print_error(error_text(error));
        return 1;
    }
    const auto names = engine.hero_names();
    // An empty name table is only a warning: recognition still runs and prints the raw text.
    if (names->empty()) print_error(QStringLiteral("没有英雄名称表，只输出识别文字（可用 --names 指定）"));

    int failures = 0;
    try {
        if (screen_rect) {
            // One rectangle goes in and one result is expected back. at(0) throws if the engine
            // returns none, which is reported with status 1.
            const std::vector<SlotDetail> details = engine.recognize_all_details({*screen_rect});
            print_result(QStringLiteral("screen:%1,%2,%3,%4")
                             .arg(screen_rect->x())
                             .arg(screen_rect->y())
                             .arg(screen_rect->width())
                             .arg(screen_rect->height()),
                         details.at(0), *names, json);
        }
        for (const QString &path : images) {
            QImageReader reader(path);
            const QImage image = reader.read();
            // An unreadable file is counted and skipped so the remaining images are still
            // processed; any count above zero makes the exit status 1.
            if (image.isNull()) {
                print_error(QStringLiteral("无法读取图片 %1：%2").arg(path, reader.errorString()));
                ++failures;
                continue;
            }
            // Each image is recognised on its own after conversion with bgr_image_from_qimage.
            const std::vector<SlotDetail> details = engine._recognize_images_detail({bgr_image_from_qimage(image)});
            print_result(path, details.at(0), *names, json);
        }
    } catch (const std::exception &error) {
        print_error(error_text(error));
        return 1;
    }
    return failures ? 1 : 0;
}
