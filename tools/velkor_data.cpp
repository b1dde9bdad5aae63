// velkor-data: publishes an analysis file as the service's documents, inspects a folder of
// published documents the way the client ranks them, and reads or writes lineup codes.
#include <cstdio>
#include <iostream>
#include <string>

#include <QCoreApplication>
#include <QDir>
#include <QStringList>

#include "velkor/core/base/json_io.h"
#include "velkor/core/data/lineup_code.h"
#include "velkor/core/data/local_bundle.h"
#include "velkor/core/data/normalize.h"
#include "velkor/core/base/user_error.h"

using namespace velkor;

namespace {

// Printed to standard output for --help, and to standard error with exit status 2 on any misuse.
const char *USAGE =
    "Usage:\n"
    "  velkor-data publish ANALYSIS.json OUTDIR\n"
    "      Converts an analysis file into meta.json and comps.json in OUTDIR, exactly as the\n"
    "      client converts a local analysis file.\n"
    "  velkor-data inspect DIR\n"
    "      Normalises DIR/meta.json, DIR/static.json and DIR/comps.json as the client does (the\n"
    "      season check included) and prints the ranked comps as JSON: id, title, tier,\n"
    "      difficulty, place, top4, sample_count, recommendation, jcc_code and heroes.\n"
    "  velkor-data lineup decode TEXT\n"
    "      Finds a Set 17 Team Planner code in TEXT and prints its hero keys, one a line.\n"
    "  velkor-data lineup encode KEY...\n"
    "      Prints the Team Planner code of the hero keys.\n"
    "  velkor-data --help\n"
    "      Shows this text.\n"
    "Output is UTF-8. A failure prints its message to standard error and exits with status 1.\n";

// Writes the UTF-8 bytes directly with fwrite, so the output bytes do not depend on the console's
// locale.
void print(const QString &text) {
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
}

void print(const QByteArray &bytes) { std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout); }

// Runtime failures print the message and a newline to standard error and return 1, which keeps
// them apart from status 2 for bad usage.
int fail(const QString &message) {
    const QByteArray bytes = message.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    return 1;
}

int usage_error() {
    std::fputs(USAGE, stderr);
    return 2;
}

// Reads and parses DIR/name. A missing file throws UserError naming the native path; invalid JSON
// throws with the path and the parser's reason.
Json read_document(const QDir &dir, const QString &name) {
    const QString path = dir.filePath(name);
    auto bytes = read_file(path);
    if (!bytes) throw UserError(QStringLiteral("无法读取文件：%1").arg(QDir::toNativeSeparators(path)));
    QString why;
    auto document = parse_json(*bytes, &why);
    if (!document)
        throw UserError(QStringLiteral("文件不是有效的 JSON：%1（%2）").arg(QDir::toNativeSeparators(path), why));
    return std::move(*document);
}

// Builds one output object with the fields in the order USAGE lists. The recommendation comes from
// comp_recommendation, and each hero becomes its key, stars and item list.
Json comp_json(const Comp &comp) {
    Json out = Json::object();
    out["id"] = comp.id;
    out["title"] = ustr(comp.title);
    out["tier"] = ustr(comp.tier);
    out["difficulty"] = comp.difficulty;
    out["place"] = comp.place;
    out["top4"] = comp.top4;
    out["sample_count"] = comp.sample_count;
    out["recommendation"] = comp_recommendation(comp);
    out["jcc_code"] = ustr(comp.jcc_code);
    Json heroes = Json::array();
    for (const Hero &hero : comp.heroes) {
        Json items = Json::array();
        for (const QString &item : hero.equips) items.push_back(ustr(item));
        Json entry = Json::object();
        entry["key"] = ustr(hero.key);
        entry["stars"] = hero.stars;
        entry["items"] = std::move(items);
        heroes.push_back(std::move(entry));
    }
    out["heroes"] = std::move(heroes);
    return out;
}

// Anything load_local_bundle throws happens before either file is written. The documents are
// dumped compactly with invalid UTF-8 replaced rather than raising, then written atomically,
// meta.json before comps.json.
int publish(const QString &analysis_path, const QString &out_dir) {
    LocalBundle bundle = load_local_bundle(analysis_path);
    QDir dir(out_dir);
    auto dump = [](const Json &document) {
        return QByteArray::fromStdString(document.dump(-1, ' ', false, Json::error_handler_t::replace));
    };
    write_file_atomic(dir.filePath(QStringLiteral("meta.json")), dump(bundle.meta));
    write_file_atomic(dir.filePath(QStringLiteral("comps.json")), dump(bundle.comps));
    return 0;
}

// All three documents must exist and parse before normalisation. They are normalised as server
// data, and the comps are printed in the order normalize_bundle leaves them.
int inspect(const QString &folder) {
    const QDir dir(folder);
    const Json meta = read_document(dir, QStringLiteral("meta.json"));
    const Json static_document = read_document(dir, QStringLiteral("static.json"));
    Json comps_document = read_document(dir, QStringLiteral("comps.json"));
    NormalizedBundle normalized =
        normalize_bundle(meta, static_document, std::move(comps_document), QStringLiteral("server"));
    Json comps = Json::array();
    for (const Comp &comp : normalized.bundle.comps) comps.push_back(comp_json(comp));
    print(dump_json_pretty(comps) + '\n');
    return 0;
}

int lineup(const QStringList &args) {
    // A subcommand plus at least one argument is required, so encode always gets one or more keys.
    if (args.size() < 2) return usage_error();
    if (args[0] == QStringLiteral("decode")) {
        if (args.size() != 2) return usage_error();
        const QStringList heroes = decode_lineup_code(args[1]);
        // Prints one key per line, followed by a trailing newline.
        print(heroes.join(u'\n') + u'\n');
        return 0;
    }
    if (args[0] == QStringLiteral("encode")) {
        print(encode_set17_team_planner_code(args.mid(1)) + u'\n');
        return 0;
    }
    return usage_error();
}

}  // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    // Drops the program name; the first remaining argument selects the command.
    QStringList args = QCoreApplication::arguments().mid(1);
    if (args.isEmpty()) return usage_error();
    if (args[0] == QStringLiteral("--help") || args[0] == QStringLiteral("-h") || args[0] == QStringLiteral("help")) {
        std::fputs(USAGE, stdout);
        return 0;
    }
    try {
        const QString command = args.takeFirst();
        // A known command with the wrong number of arguments falls through to the usage error
        // instead of running.
        if (command == QStringLiteral("publish") && args.size() == 2) return publish(args[0], args[1]);
        if (command == QStringLiteral("inspect") && args.size() == 1) return inspect(args[0]);
        if (command == QStringLiteral("lineup")) return lineup(args);
        return usage_error();
    } catch (const std::exception &error) {
        return fail(error_text(error));
    }
}
