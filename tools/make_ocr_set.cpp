// make-ocr-set: renders the shop-slot recognition set into a folder: one PNG per picture and
// manifest.tsv (file, hero id or "-", drawn text, font, name height, variant, style), plus
// names.json (hero id → {"name": …}) for velkor-ocr --names. With --game the pictures are the
// card-art set (names over card art, outlines and shadows, the cost in the area, three desktop
// scales) instead of the plain one; with --desktop the card-art set as laptops and imperfect
// desktops show it (11 to 30 pixel names, clipped and shifted areas, tint, dimming, hover glow,
// JPEG, names caught drawing in).
#include <cstdio>
#include <optional>

#include <QDir>
#include <QGuiApplication>

#include "ocr_samples.h"
#include "velkor/core/base/json_io.h"

using namespace velkor;

// Options are read only from the front of the arguments; the first argument not starting with "--"
// ends them.
int main(int argc, char **argv) {
    // Offscreen platform unless the caller chose one, so rendering needs no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QStringList args = app.arguments();
    // seed_ok collects every option error, not only those of --seed.
    bool game = false, desktop = false, seed_ok = true;
    std::optional<unsigned> seed;
    QStringList fonts;
    std::vector<int> sizes;
    // A value option without a following argument falls to the last branch and fails like an
    // unknown option.
    while (args.size() > 1 && args[1].startsWith(QLatin1String("--"))) {
        if (args[1] == QLatin1String("--game")) {
            game = true;
            args.removeAt(1);
        } else if (args[1] == QLatin1String("--desktop")) {
            desktop = true;
            args.removeAt(1);
        } else if (args[1] == QLatin1String("--fonts") && args.size() > 2) {
            // A list with no names, such as ",", is rejected.
            fonts = args[2].split(QLatin1Char(','), Qt::SkipEmptyParts);
            seed_ok = !fonts.isEmpty();
            args.remove(1, 2);
        } else if (args[1] == QLatin1String("--sizes") && args.size() > 2) {
            // Each part must be an integer from 6 to 120. A bad part is still pushed, but seed_ok
            // then stops the run before it is used.
            for (const QString &part : args[2].split(QLatin1Char(','))) {
                bool ok = false;
                const int px = part.toInt(&ok);
                seed_ok = seed_ok && ok && px >= 6 && px <= 120;
                sizes.push_back(px);
            }
            args.remove(1, 2);
        } else if (args[1] == QLatin1String("--seed") && args.size() > 2) {
            // A later --seed replaces an earlier one; a value that doesn't parse clears seed_ok.
            seed = args[2].toUInt(&seed_ok);
            args.remove(1, 2);
        } else {
            seed_ok = false;
            break;
        }
    }
    // Positionals: heroes table, output directory and an optional sampling stride.
    if (!seed_ok || args.size() < 3 || args.size() > 4) {
        std::fprintf(stderr,
                     "用法: make-ocr-set [--game | --desktop] [--seed 种子] [--fonts 字体,…] [--sizes 像素,…] "
                     "英雄表.tsv 输出目录\n"
                     "                    [抽样间隔]\n"
                     "  --game  卡面背景的商店名称（描边或阴影、含费用、三种桌面缩放）\n"
                     "  --desktop  笔记本小字号、区域偏差、暖色滤镜、调暗、悬停光晕、JPEG 与卡牌入场动画\n"
                     "  --seed  随机种子（默认 17，同一种子生成同样的图片）\n"
                     "  --fonts、--sizes  名称的字体与字号（像素），代替各套图片的默认值\n");
        return 2;
    }
    const auto heroes = read_reference_heroes(args[1]);
    if (heroes.empty()) {
        std::fprintf(stderr, "make-ocr-set: 英雄表为空或无法读取：%s\n", qUtf8Printable(args[1]));
        return 1;
    }
    const QStringList other_words = read_reference_other_words(args[1], heroes);
    // A stride that doesn't parse gives toInt 0, which max turns into 1: every picture is kept.
    const int stride = args.size() > 3 ? std::max(1, args[3].toInt()) : 1;
    std::vector<OcrSample> samples;
    // --desktop wins when both --desktop and --game are given.
    if (desktop) {
        DesktopSampleOptions options;
        // Empty --fonts or --sizes leave the generator's own defaults, as an absent --seed leaves
        // its default seed.
        if (!fonts.isEmpty()) options.fonts = fonts;
        if (!sizes.empty()) options.text_px = sizes;
        options.other_words = other_words;
        options.stride = stride;
        if (seed) options.seed = *seed;
        samples = generate_desktop_ocr_samples(heroes, options);
    } else if (game) {
        GameSampleOptions options;
        if (!fonts.isEmpty()) options.fonts = fonts;
        if (!sizes.empty()) options.text_px = sizes;
        options.other_words = other_words;
        options.stride = stride;
        if (seed) options.seed = *seed;
        samples = generate_game_ocr_samples(heroes, options);
    } else {
        OcrSampleOptions options;
        if (!fonts.isEmpty()) options.fonts = fonts;
        if (!sizes.empty()) options.text_px = sizes;
        options.other_words = other_words;
        options.stride = stride;
        if (seed) options.seed = *seed;
        samples = generate_ocr_samples(heroes, options);
    }
    // mkpath(".") creates the output directory together with any missing parents.
    QDir out(args[2]);
    if (!out.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "make-ocr-set: 无法创建目录：%s\n", qUtf8Printable(args[2]));
        return 1;
    }
    QByteArray manifest = "# file\thero_id\ttext\tfont\ttext_px\tvariant\tstyle\n";
    for (const OcrSample &s : samples) {
        const QString file = s.name + QStringLiteral(".png");
        // Pictures are written before the manifest, so a failed write exits with 1 and leaves
        // earlier PNGs but no manifest.tsv.
        if (!s.image.save(out.filePath(file), "PNG")) {
            std::fprintf(stderr, "make-ocr-set: 无法写入 %s\n", qUtf8Printable(out.filePath(file)));
            return 1;
        }
        // The four-string arg fills %1–%4 at once, then the height fills %5 and the last call
        // fills %6 and %7. An empty hero id or style becomes "-" so the column is never empty.
        manifest += QStringLiteral("%1\t%2\t%3\t%4\t%5\t%6\t%7\n")
                        .arg(file, s.hero_id.isEmpty() ? QStringLiteral("-") : s.hero_id, s.text, s.font)
                        .arg(s.text_px)
                        .arg(s.variant, s.style.isEmpty() ? QStringLiteral("-") : s.style)
                        .toUtf8();
    }
    Json names = Json::object();
    // Every hero of the table goes into names.json, whether or not a stride skipped its pictures.
    for (const ReferenceHero &h : heroes) names[ustr(h.key)] = Json{{"name", ustr(h.name)}};
    // manifest.tsv and names.json are written only once every picture has been saved.
    write_file_atomic(out.filePath(QStringLiteral("manifest.tsv")), manifest);
    write_file_atomic(out.filePath(QStringLiteral("names.json")), dump_json_pretty(names));
    return 0;
}
