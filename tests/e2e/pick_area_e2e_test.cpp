// The real program on the test display, driven with xdotool: the title-bar selector, the pick
// area's slots and the hero picker. Every hero icon is a solid colour of its own, put into the
// image cache beforehand, so the screen's pixels tell which hero a slot or a tile shows.
#include <algorithm>
#include <optional>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include "e2e/desktop.h"
#include "support/hostile_images.h"
#include "support/qt_printers.h"
#include "support/test_server.h"
#include "velkor/core/base/image_cache.h"
#include "velkor/core/base/json_io.h"
#include "velkor/core/data/local_bundle.h"
#include "velkor/core/data/normalize.h"

using namespace velkor;
using namespace velkor::test;

namespace {

const QString SAMPLE_DIR = QStringLiteral(VELKOR_TEST_SOURCE_DIR "/../server/sample/");
const QColor SLOT_BACKGROUND(0x17, 0x1d, 0x2a);

// The sample's first and third comps as the pick area shows them: by cost, then by name in
// code-point order (厄 U+5384 before 格, 古 U+53E4 before 巴, 劫 U+52AB before 拉; 格 U+683C before
// 维, 巴 U+5DF4 before 慎, 菲 U+83F2 before 蕾), which differs from the order in the sample data.
const QStringList FIRST_COMP_HEROES = {"TFT17_MissFortune", "TFT17_Graves", "TFT17_Milio", "TFT17_Gragas",
                                       "TFT17_Bard",        "TFT17_Urgot",  "TFT17_Zed",   "TFT17_Rammus"};
const QStringList THIRD_COMP_HEROES = {"TFT17_Gwen", "TFT17_Veigar", "TFT17_Sona",  "TFT17_Bard",
                                       "TFT17_Shen", "TFT17_Aurora", "TFT17_Fiora", "TFT17_Leona"};
constexpr int COLOUR_TOLERANCE = 6;

Json sample_file(const QString &name) {
    return parse_json(read_file(SAMPLE_DIR + name).value_or(QByteArray())).value_or(Json::object());
}

bool near(const QColor &a, const QColor &b) {
    return std::abs(a.red() - b.red()) <= COLOUR_TOLERANCE && std::abs(a.green() - b.green()) <= COLOUR_TOLERANCE &&
           std::abs(a.blue() - b.blue()) <= COLOUR_TOLERANCE;
}

// Bounding boxes of the 4-connected areas of exactly `colour` inside `area`.
std::vector<QRect> areas_of(const QImage &image, const QRect &area, const QColor &colour) {
    const QRect bounds = area.intersected(image.rect());
    std::vector<char> seen(size_t(bounds.width()) * size_t(bounds.height()), 0);
    const QRgb wanted = colour.rgb();
    auto index = [&](int x, int y) {
        return size_t(y - bounds.top()) * size_t(bounds.width()) + size_t(x - bounds.left());
    };
    std::vector<QRect> found;
    for (int y = bounds.top(); y <= bounds.bottom(); ++y) {
        for (int x = bounds.left(); x <= bounds.right(); ++x) {
            if (seen[index(x, y)] || image.pixel(x, y) != wanted) continue;
            QRect box(x, y, 1, 1);
            std::vector<QPoint> stack{{x, y}};
            seen[index(x, y)] = 1;
            while (!stack.empty()) {
                const QPoint p = stack.back();
                stack.pop_back();
                box |= QRect(p, QSize(1, 1));
                for (const QPoint &q : {p + QPoint(1, 0), p - QPoint(1, 0), p + QPoint(0, 1), p - QPoint(0, 1)}) {
                    if (!bounds.contains(q) || seen[index(q.x(), q.y())] || image.pixel(q) != wanted) continue;
                    seen[index(q.x(), q.y())] = 1;
                    stack.push_back(q);
                }
            }
            found.push_back(box);
        }
    }
    return found;
}

// The centre of the pixels near `colour` inside `area`, when there are at least `minimum`.
std::optional<QPoint> centre_of(const QImage &image, const QRect &area, const QColor &colour, int minimum = 40) {
    long long sx = 0, sy = 0, n = 0;
    const QRect bounds = area.intersected(image.rect());
    for (int y = bounds.top(); y <= bounds.bottom(); ++y) {
        for (int x = bounds.left(); x <= bounds.right(); ++x) {
            if (!near(image.pixelColor(x, y), colour)) continue;
            sx += x;
            sy += y;
            ++n;
        }
    }
    if (n < minimum) return std::nullopt;
    return QPoint(int(sx / n), int(sy / n));
}

class PickAreaE2E : public ::testing::Test {
protected:
    TestServer server;
    QTemporaryDir data;
    QProcess app;
    NormalizedBundle published;
    std::vector<std::pair<QString, QColor>> hero_colours;  // unit key → its icon colour
    QString window_id;
    QRect window;
    int slot_size = 0;
    QPoint slot_origin_9;  // top-left corner of the last slot

    void SetUp() override {
        ASSERT_EQ(qgetenv("QT_QPA_PLATFORM"), "xcb") << "runs on the Xvfb display";
        const LocalBundle bundle = convert_analysis(sample_file(QStringLiteral("analysis.json")));
        const Json static_document = sample_file(QStringLiteral("static.json"));
        published = normalize_bundle(bundle.meta, static_document, bundle.comps, QStringLiteral("server"));
        server.set_json("GET", "/data/meta.json", bundle.meta.dump());
        server.set_json("GET", "/data/static.json", static_document.dump());
        server.set_json("GET", "/data/comps.json", bundle.comps.dump());
        server.set_json("GET", "/api/v1/me", R"({"user": {"username": "amy"}})");
        write(data.filePath("session.json"), R"({"token": "tok", "user": {}})");
        _fill_image_cache();
        _launch();
        window_id = wait_for_window("^Velkor$");
        ASSERT_FALSE(window_id.isEmpty()) << "no main window";
        window = window_geometry(window_id);
        slot_size = std::max(42, std::min(96, (window.width() - 56) / 7));
        ASSERT_TRUE(_find_slots()) << "the pick area did not fill from the first comp";
    }
    void TearDown() override {
        if (app.state() != QProcess::NotRunning) {
            app.kill();
            app.waitForFinished(3000);
        }
    }

    static void write(const QString &path, const QByteArray &bytes) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // Every hero icon a colour of its own, every item icon grey, already in the program's cache.
    void _fill_image_cache() {
        const QString images = data.filePath("data/cache/images/");
        const UnitMap &units = *published.dictionaries.units;
        int i = 0;
        for (const auto &[key, unit] : units) {
            const QColor colour = QColor::fromHsv(i++ * 340 / int(units.size()), 210, 230);
            hero_colours.emplace_back(key, colour);
            write(images + ImageCache::cache_file_name(unit.icon), test::png_of(64, 64, colour));
        }
        for (const auto &[key, item] : *published.dictionaries.items)
            write(images + ImageCache::cache_file_name(item.icon), test::png_of(64, 64, QColor(128, 128, 128)));
    }

    void _launch() {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("VELKOR_APP_DATA_DIR", data.path());
        env.insert("VELKOR_APP_API_URL", QString::fromStdString(server.base_url()));
        env.insert("VELKOR_DATA_API_URL", QString::fromStdString(server.base_url()));
        app.setProcessEnvironment(env);
        app.start(QStringLiteral(VELKOR_APP_PATH), {});
        ASSERT_TRUE(app.waitForStarted(5000));
    }

    static void save_shot(const QImage &image, const QString &name) {
        const QString dir = qEnvironmentVariable("VELKOR_E2E_SHOTS");
        if (!dir.isEmpty()) image.save(dir + "/" + name + ".png");
    }

    // Finds the slot grid by its empty slots (the first comp has fewer than ten heroes).
    bool _find_slots() {
        QDeadlineTimer deadline(15000);
        while (!deadline.hasExpired()) {
            const QImage shot = grab_screen();
            std::vector<QRect> empty;
            for (const QRect &box : areas_of(shot, window, SLOT_BACKGROUND))
                if (box.width() >= slot_size - 6 && box.height() >= slot_size - 6) empty.push_back(box);
            if (!empty.empty() && empty.size() < 10) {
                const QRect last = *std::max_element(empty.begin(), empty.end(), [](const QRect &a, const QRect &b) {
                    return std::make_pair(a.top(), a.left()) < std::make_pair(b.top(), b.left());
                });
                slot_origin_9 = last.center() - QPoint(slot_size / 2, slot_size / 2);
                save_shot(shot, "loaded");
                return true;
            }
            QThread::msleep(100);
        }
        return false;
    }

    QPoint slot_origin(int index) const {
        return slot_origin_9 + QPoint((index % 5 - 4) * (slot_size + 4), (index / 5 - 1) * (slot_size + 4));
    }

    // The hero key a slot shows by its icon colour; "" for an empty slot, "?" for anything else.
    QString slot_hero(const QImage &shot, int index) const {
        const QColor colour = shot.pixelColor(slot_origin(index) + QPoint(slot_size * 3 / 4, slot_size / 2));
        if (colour == SLOT_BACKGROUND) return QString();
        for (const auto &[key, hero_colour] : hero_colours)
            if (near(colour, hero_colour)) return key;
        return QStringLiteral("?");
    }

    QStringList slot_heroes(const QImage &shot) const {
        QStringList keys;
        for (int i = 0; i < 10; ++i) keys << slot_hero(shot, i);
        return keys;
    }

    // The ten slots for a comp's heroes, empty slots after them.
    static QStringList slots_of(QStringList keys) {
        while (keys.size() < 10) keys << QString();
        return keys;
    }

    QColor colour_of(const QString &key) const {
        for (const auto &[k, colour] : hero_colours)
            if (k == key) return colour;
        return {};
    }

    // The middle of the title-bar selector: along a row of the title bar above the field's text,
    // the longest run of one colour other than the bar's own.
    QPoint selector_field() const {
        const QImage shot = grab_screen();
        const int y = window.top() + 14;
        QHash<QRgb, int> frequency;
        for (int x = window.left(); x <= window.right(); ++x) ++frequency[shot.pixel(x, y)];
        const QRgb bar = std::max_element(frequency.begin(), frequency.end()).key();
        int best_start = 0, best_length = 0;
        for (int x = window.left(); x <= window.right();) {
            int end = x;
            while (end <= window.right() && shot.pixel(end, y) == shot.pixel(x, y)) ++end;
            if (shot.pixel(x, y) != bar && end - x > best_length) {
                best_start = x;
                best_length = end - x;
            }
            x = end;
        }
        return QPoint(best_start + best_length / 2, window.top() + 24);
    }

    // Waits until the slots show `expected`; returns what they show at the end.
    QStringList wait_for_slots(const QStringList &expected, int ms = 5000) const {
        QDeadlineTimer deadline(ms);
        QStringList shown;
        do {
            shown = slot_heroes(grab_screen());
            if (shown == expected) break;
            QThread::msleep(50);
        } while (!deadline.hasExpired());
        return shown;
    }
};

TEST_F(PickAreaE2E, EmptySlotOpensThePickerWhoseTicksFillTheSlotsAndTheRemoveMarkCompacts) {
    const QStringList first = slots_of(FIRST_COMP_HEROES);
    EXPECT_EQ(wait_for_slots(first), first);

    click_at(slot_origin(9) + QPoint(slot_size / 2, slot_size / 2));
    const QString picker_id = wait_for_window("^选择英雄$", 5000);
    ASSERT_FALSE(picker_id.isEmpty()) << "an empty slot opened no hero picker";
    const QRect picker = window_geometry(picker_id);
    EXPECT_EQ(picker.size(), QSize(340, 392));
    // To the right of the window's right edge less 24 and above its bottom less 115, on screen.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(picker.left(),
              std::max(screen.left() + 8, std::min(window.right() - 340 - 24, screen.right() - 340 - 8)));
    EXPECT_EQ(picker.top(),
              std::max(screen.top() + 8, std::min(window.bottom() - 392 - 115, screen.bottom() - 392 - 8)));
    QThread::msleep(300);
    QImage shot = grab_screen();
    save_shot(shot, "picker");

    // The 1-cost tab: the targets of cost 1 are ticked (veiled), the others show their colour.
    const UnitMap &units = *published.dictionaries.units;
    QStringList untouched;
    for (const auto &[key, unit] : units) {
        if (unit.cost != 1) continue;
        const bool shown = centre_of(shot, picker, colour_of(key)).has_value();
        EXPECT_EQ(shown, !first.contains(key)) << key.toStdString();
        if (shown) untouched << key;
    }
    ASSERT_GE(untouched.size(), 2);

    // Tick two more: each tile takes the veil.
    for (int i = 0; i < 2; ++i) {
        const std::optional<QPoint> tile = centre_of(shot, picker, colour_of(untouched[i]));
        ASSERT_TRUE(tile);
        click_at(*tile);
        QThread::msleep(250);
        shot = grab_screen();
        EXPECT_FALSE(centre_of(shot, picker, colour_of(untouched[i]))) << "tile not ticked";
    }
    save_shot(shot, "picker_ticked");

    // "完成" sits at the right end of the foot row.
    click_at(QPoint(picker.right() - 32, picker.bottom() - 20));
    ASSERT_TRUE(wait_for_window_gone("^选择英雄$")) << "the picker stayed open";
    QStringList expected = first;
    const int filled = int(std::count_if(first.begin(), first.end(), [](const QString &k) { return !k.isEmpty(); }));
    expected[filled] = untouched[0];
    expected[filled + 1] = untouched[1];
    EXPECT_EQ(wait_for_slots(expected), expected);
    save_shot(grab_screen(), "picked");

    // The "×" mark of the first slot removes its hero; the others move up.
    click_at(slot_origin(0) + QPoint(slot_size - 9, 8));
    expected.removeFirst();
    expected << QString();
    EXPECT_EQ(wait_for_slots(expected), expected);
}

TEST_F(PickAreaE2E, TitleSelectorOpensOnAClickClosesOnTheNextAndARowChoosesItsComp) {
    const QPoint field = selector_field();
    // The open list is the program's other visible window.
    auto open_list = [&]() -> QRect {
        QThread::msleep(400);
        const QString pid = QString::number(app.processId());
        for (const QString &id : run("xdotool", {"search", "--onlyvisible", "--pid", pid, "--name", "."}).split('\n'))
            if (!id.isEmpty() && id != window_id) return window_geometry(id);
        return {};
    };
    // A long hold, past Qt's double-click interval, before the release.
    click_at(field, 1, 700);
    ASSERT_FALSE(open_list().isEmpty()) << "a click did not leave the list open";
    save_shot(grab_screen(), "selector_open");
    click_at(field);
    EXPECT_TRUE(open_list().isEmpty()) << "a second click did not close the list";

    click_at(field);
    const QRect list = open_list();
    ASSERT_FALSE(list.isEmpty()) << "a click after closing did not open the list again";
    // Below the group header (24 px) each comp has a row of 30 px: choose the third comp.
    click_at(QPoint(list.center().x(), list.top() + 1 + 24 + 2 * 30 + 15));
    EXPECT_TRUE(open_list().isEmpty()) << "choosing a row left the list open";
    const QStringList third = slots_of(THIRD_COMP_HEROES);
    EXPECT_EQ(wait_for_slots(third), third);
}

}  // namespace
