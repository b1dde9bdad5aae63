/*
 * Builds the shared test documents from the reference tables in VELKOR_REFERENCE_DIR. Static, meta
 * and comps are JSON in the service's shape, and their hero, trait and item keys come from the
 * tab-separated reference files; costs, trait assignments, tiers and recipes are filled in by
 * rule. user_error_text turns a thrown UserError into its text, so tests can compare messages
 * directly.
 */
#include "data/data_fixtures.h"

#include <QFile>
#include <QHash>

#include "velkor/core/base/user_error.h"

namespace velkor::test {

// A file that cannot be opened gives an empty list, so every builder below quietly yields empty
// sections.
QList<QStringList> reference_rows(const QString &file_name) {
    QFile file(QStringLiteral(VELKOR_REFERENCE_DIR "/") + file_name);
    QList<QStringList> rows;
    if (!file.open(QIODevice::ReadOnly)) return rows;
    for (const QByteArray &line : file.readAll().split('\n')) {
        // Blank lines and lines starting with '#' are skipped; each kept line is trimmed and then
        // split on tabs, so the key is column 0 and the name column 1.
        if (line.trimmed().isEmpty() || line.startsWith('#')) continue;
        rows.append(QString::fromUtf8(line).trimmed().split(u'\t'));
    }
    return rows;
}

QString reference_name(const QString &key) {
    // The name table is built once, on first call, from heroes, traits and items together; later
    // files overwrite earlier ones on a shared key.
    static const QHash<QString, QString> names = [] {
        QHash<QString, QString> all;
        for (const char *file : {"set17_heroes.tsv", "set17_traits.tsv", "set17_items.tsv"})
            for (const QStringList &row : reference_rows(QString::fromLatin1(file)))
                if (row.size() >= 2) all.insert(row[0], row[1]);
        return all;
    }();
    // An unknown key comes back as itself.
    return names.value(key, key);
}

Json sample_static_document() {
    const auto traits = reference_rows(QStringLiteral("set17_traits.tsv"));
    Json trait_list = Json::array();
    for (const QStringList &row : traits) {
        // Every trait gets the same three effects, with minUnits 2, 4 and 0.
        trait_list.push_back({{"apiName", ustr(row[0])},
                              {"name", ustr(row[1])},
                              {"icon", "ASSETS/UX/TraitIcons/" + ustr(row[0]) + ".TEX"},
                              {"effects", Json::array({{{"minUnits", 2}}, {{"minUnits", 4}}, {{"minUnits", 0}}})}});
    }
    Json champions = Json::array();
    int index = 0;
    for (const QStringList &row : reference_rows(QStringLiteral("set17_heroes.tsv"))) {
        // Traits are given by display name, not key: hero n gets trait rows n and n+5, both modulo
        // the trait count. With 10 traits, hero 0 gets rows 0 and 5, and hero 7 gets rows 7 and 2.
        // Costs cycle 1 to 5.
        const QString first = traits[index % traits.size()][1], second = traits[(index + 5) % traits.size()][1];
        champions.push_back({{"apiName", ustr(row[0])},
                             {"name", ustr(row[1])},
                             {"cost", 1 + index % 5},
                             {"traits", {ustr(first), ustr(second)}},
                             {"squareIcon", "ASSETS/Characters/" + ustr(row[0]) + "/Square.TEX"},
                             {"tileIcon", ""}});
        ++index;
    }
    // Units that are not heroes.
    champions.push_back({{"apiName", "TFT17_Summon"}, {"name", "召唤物"}, {"cost", 1}, {"traits", {"斗士"}}});
    champions.push_back({{"apiName", "TFT17_PVE_Krug"}, {"name", "石甲虫"}, {"cost", 1}, {"traits", {"斗士"}}});

    Json items = Json::array();
    for (const QStringList &row : reference_rows(QStringLiteral("set17_items.tsv")))
        items.push_back({{"apiName", ustr(row[0])},
                         {"name", ustr(row[1])},
                         {"icon", "ASSETS/Maps/Items/" + ustr(row[0]) + ".dds"},
                         {"composition", {"TFT_Item_BFSword", "TFT_Item_RecurveBow"}}});
    // An emblem item with a description, plus the basic sword named in the recipes; both are
    // appended after the reference items.
    items.push_back(
        {{"apiName", "TFT17_Item_DarkStarEmblemItem"}, {"name", "暗星纹章"}, {"desc", "携带者获得【暗星】羁绊。"}});
    items.push_back({{"apiName", "TFT_Item_BFSword"}, {"name", "暴风大剑"}});
    // Set 16 is present but empty, so only set 17 contributes heroes and traits.
    return {{"sets",
             {{"16", {{"traits", Json::array()}, {"champions", Json::array()}}},
              {"17", {{"traits", trait_list}, {"champions", champions}}}}},
            {"items", items}};
}

Json sample_meta(const QString &patch, const Json &season) {
    return {{"schema_version", 1},
            {"patch", ustr(patch)},
            {"season", season},
            {"total_matches", 4321},
            {"updated_at", "2026-12-01T08:00:00Z"}};
}

// Three comps with decreasing detail. Comp 1 has labels, tags including an unknown one, a non-hero
// unit and a detail document. Comp 2 uses a plain label. Comp 3 has a string id and no heroes at
// all.
Json sample_comps_document() {
    Json detail = {
        {"units",
         {{{"key", "TFT17_Jhin"}, {"count", 5}, {"rate", 0.5}}, {{"key", "TFT17_Jinx"}, {"count", 9}, {"rate", 0.9}}}},
        {"builds",
         {{"TFT17_Jhin",
           {{{"key", {"TFT_Item_InfinityEdge"}}, {"count", 3}, {"score", 1.0}},
            {{"key", {"TFT_Item_Deathblade"}}, {"count", 7}, {"score", 1.0}}}}}},
        {"base", {{"count", 120}, {"place", 4.1}}}};
    Json comps = Json::array();
    comps.push_back({{"id", 1},
                     {"label_units", {"TFT17_Jhin", "TFT17_Jinx", "TFT17_Zed"}},
                     {"label_emblems", {"TFT17_Item_DarkStarEmblemItem"}},
                     {"tags", {"TFT17_DarkStar", "TFT17_Unknown"}},
                     {"tier", "A"},
                     {"difficulty", 3},
                     {"play_rate", 2.5},
                     {"won", 12.0},
                     {"top4", 55.0},
                     {"place", 4.2},
                     {"sample_count", 800},
                     {"carry", "TFT17_Jhin"},
                     {"heroes",
                      {{{"key", "TFT17_Jinx"}, {"stars", 3}, {"items", {"TFT_Item_InfinityEdge"}}},
                       {{"key", "TFT17_Summon"}},
                       {{"key", "TFT17_Jhin"}, {"items", {"TFT_Item_Deathblade", "TFT_Item_LastWhisper"}}}}},
                     {"detail", detail}});
    comps.push_back({{"id", 2},
                     {"label", "快速九五"},
                     {"tier", "S"},
                     {"place", 4.6},
                     {"top4", 50.0},
                     {"sample_count", 300},
                     {"heroes", {{{"key", "TFT17_MissFortune"}}}}});
    comps.push_back({{"id", "3"}, {"tier", "A"}, {"place", 3.9}, {"top4", 60.0}, {"sample_count", 40}});
    return {{"schema_version", 1}, {"patch", "17.2"}, {"comps", comps}};
}

// Only UserError is caught; any other exception passes on to the test. A run that throws nothing
// gives the empty string.
QString user_error_text(const std::function<void()> &run) {
    try {
        run();
    } catch (const UserError &error) {
        return error.text();
    }
    return {};
}

}  // namespace velkor::test
