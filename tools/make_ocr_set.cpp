// make-ocr-set: renders the shop-slot recognition set into a folder: one PNG per picture and
// manifest.tsv (file, hero id or "-", drawn text, font, name height, variant), plus names.json
// (hero id → {"name": …}) for velkor-ocr --names.
#include <cstdio>

#include <QDir>
#include <QGuiApplication>

#include "ocr_samples.h"
#include "velkor/json_io.h"

using namespace velkor;

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "用法: make-ocr-set 英雄表.tsv 输出目录 [抽样间隔]\n");
        return 2;
    }
    const auto heroes = read_reference_heroes(args[1]);
    if (heroes.empty()) {
        std::fprintf(stderr, "make-ocr-set: 英雄表为空或无法读取：%s\n", qUtf8Printable(args[1]));
        return 1;
    }
    OcrSampleOptions options;
    options.other_words = read_reference_other_words(args[1], heroes);
    if (args.size() > 3) options.stride = std::max(1, args[3].toInt());
    QDir out(args[2]);
    if (!out.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "make-ocr-set: 无法创建目录：%s\n", qUtf8Printable(args[2]));
        return 1;
    }
    QByteArray manifest = "# file\thero_id\ttext\tfont\ttext_px\tvariant\n";
    for (const OcrSample &s : generate_ocr_samples(heroes, options)) {
        const QString file = s.name + QStringLiteral(".png");
        if (!s.image.save(out.filePath(file), "PNG")) {
            std::fprintf(stderr, "make-ocr-set: 无法写入 %s\n", qUtf8Printable(out.filePath(file)));
            return 1;
        }
        manifest += QStringLiteral("%1\t%2\t%3\t%4\t%5\t%6\n")
                        .arg(file, s.hero_id.isEmpty() ? QStringLiteral("-") : s.hero_id, s.text, s.font)
                        .arg(s.text_px)
                        .arg(s.variant)
                        .toUtf8();
    }
    Json names = Json::object();
    for (const ReferenceHero &h : heroes) names[ustr(h.key)] = Json{{"name", ustr(h.name)}};
    write_file_atomic(out.filePath(QStringLiteral("manifest.tsv")), manifest);
    write_file_atomic(out.filePath(QStringLiteral("names.json")), dump_json_pretty(names));
    return 0;
}
