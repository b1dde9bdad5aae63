// The data documents as the service publishes them from the sample analysis and static files.
#include <set>

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "running_server.h"
#include "support/temp_dir.h"
#include "velkor/core/data/api_client.h"
#include "velkor/core/data/local_bundle.h"

namespace velkor::test {
namespace {

// Directory of the sample inputs, built from the source-tree macro. The missing-document check
// further down relies on there being no missing.json in it.
const std::string SAMPLE = std::string(VELKOR_TEST_SOURCE_DIR) + "/../server/sample/";

// The status and content-type checks are non-fatal, and the name is streamed into the status
// failure to show which document it was. The body is returned either way, so later checks still
// run against it.
Json fetch(const RunningServer &service, const std::string &name) {
    auto answer = raw_request(service.base_url(), "GET", "/data/" + name);
    EXPECT_EQ(answer.status, 200) << name;
    EXPECT_EQ(answer.content_type, "application/json; charset=utf-8");
    return answer.body;
}

// The served meta and comps are compared with what load_local_bundle makes from the same analysis
// file, so the service and the program's own conversion must give identical JSON.
TEST(DataDocuments, SampleIsPublishedWithTheProgramsConversion) {
    RunningServer service(server::DataDocuments::from_analysis(SAMPLE + "analysis.json", SAMPLE + "static.json"));
    Json meta = fetch(service, "meta.json");
    Json static_doc = fetch(service, "static.json");
    Json comps = fetch(service, "comps.json");

    LocalBundle expected = load_local_bundle(QString::fromStdString(SAMPLE + "analysis.json"));
    EXPECT_EQ(meta, expected.meta);
    EXPECT_EQ(comps, expected.comps);
    EXPECT_EQ(meta["season"], "17");

    std::set<std::string> champions;
    // Collects every champion apiName of set 17 in the static document; each hero key in each comp
    // must be one of them.
    for (const auto &c : static_doc["sets"]["17"]["champions"]) champions.insert(c["apiName"]);
    const Json &list = comps["comps"];
    // ASSERT ends the test here when fewer than 12 comps come back, so the per-comp loop and the
    // counters never run on a short list.
    ASSERT_GE(list.size(), 12u);
    // Each feature only has to appear in at least one comp, not in every one, so these count the
    // comps that have it.
    int with_emblem = 0, with_three_star = 0, with_special = 0, with_variants = 0;
    for (const auto &comp : list) {
        EXPECT_FALSE(comp["carry"].get<std::string>().empty());
        EXPECT_GE(comp["heroes"].size(), 6u);
        for (const auto &hero : comp["heroes"]) {
            EXPECT_TRUE(champions.count(hero["key"])) << hero.dump();
            if (hero["stars"] == 3) ++with_three_star;
        }
        if (!comp["label_emblems"].empty()) ++with_emblem;
        if (!comp["detail"]["specialBuilds"].empty()) ++with_special;
        if (!comp["detail"]["variants"].empty()) ++with_variants;
        EXPECT_FALSE(comp["detail"]["builds"].empty());
    }
    EXPECT_GT(with_emblem, 0);
    EXPECT_GT(with_three_star, 0);
    EXPECT_GT(with_special, 0);
    EXPECT_GT(with_variants, 0);
    std::set<std::string> tiers;
    for (const auto &comp : list) tiers.insert(comp["tier"]);
    // The tiers must be exactly these four: a comp with any other tier fails, and so does a list
    // in which one of the four never appears.
    EXPECT_EQ(tiers, (std::set<std::string>{"S", "A", "B", "C"}));
}

// Returns the first key seen a second time, e.g. {"a","b","a"} gives "a", or a default string when
// no key repeats; callers compare the result with "".
std::string duplicate_in(const std::vector<std::string> &keys) {
    std::set<std::string> seen;
    for (const auto &key : keys)
        if (!seen.insert(key).second) return key;
    return {};
}

// A board (common units, a variant's core plus its flex heroes) names each hero once: importing
// a variant with a repeated hero gives fewer heroes than its level.
void expect_no_hero_twice(const Comp &comp, const Json &detail) {
    std::vector<std::string> units;
    for (const auto &row : detail["units"]) units.push_back(row["key"]);
    EXPECT_EQ(duplicate_in(units), "") << comp.title.toStdString() << ": common units";
    // Variant keys are levels held as strings, which std::stoul turns into the required board
    // size: level "8" with 5 core heroes and 3 flex heroes passes.
    for (const auto &[level, variant] : detail["variants"].items()) {
        for (const auto &flex : variant["flexHeros"]) {
            // The board is rebuilt from the core heroes for each flex option, so each option is
            // checked against the core alone and not against other options.
            std::vector<std::string> board = variant["coreHeros"];
            for (const auto &hero : flex["heros"]) board.push_back(hero);
            EXPECT_EQ(duplicate_in(board), "") << comp.title.toStdString() << ": level " << level;
            EXPECT_EQ(board.size(), std::stoul(level)) << comp.title.toStdString() << ": level " << level;
        }
    }
}

// The item sets' recommendation score is on the 0-100 scale its tooltip explains.
void expect_scores_on_the_explained_scale(const Comp &comp, const Json &detail) {
    // Both build lists map a hero to its rows of item sets, and each row carries a score.
    for (const char *member : {"builds", "specialBuilds"})
        for (const auto &[hero, rows] : detail[member].items())
            for (const auto &row : rows) {
                // A missing or non-numeric score stops here, before the conversion to double
                // below. Because this is a void helper, ASSERT returns only from the helper, not
                // from the test.
                ASSERT_TRUE(row["score"].is_number()) << comp.title.toStdString() << " " << hero;
                const double score = row["score"];
                // The lower bound is 10, not 0, so a score on a 0-1 scale fails.
                EXPECT_GE(score, 10.0) << comp.title.toStdString() << " " << hero;
                EXPECT_LE(score, 100.0) << comp.title.toStdString() << " " << hero;
            }
}

// The program's data client loads and normalises the sample from the service: every comp keeps its
// board, the emblem comps are titled with their emblem, and details are there for the screens.
TEST(DataDocuments, ProgramLoadsTheSampleFromTheService) {
    // The API client's cache file lives in this temporary data directory, so no cache carries over
    // between runs.
    TempDataDir data;
    RunningServer service(server::DataDocuments::from_analysis(SAMPLE + "analysis.json", SAMPLE + "static.json"));
    ApiClient api(service.qbase_url(), ApiCacheStore(data.file("api")));
    CompBundle bundle = api.load_remote();
    EXPECT_EQ(bundle.summary.season, QStringLiteral("17"));
    ASSERT_GE(bundle.comps.size(), 12u);
    int emblem_titles = 0;
    for (const Comp &comp : bundle.comps) {
        EXPECT_GE(comp.heroes.size(), 6u) << comp.title.toStdString();
        EXPECT_FALSE(comp.jcc_code.isEmpty()) << comp.title.toStdString();
        EXPECT_FALSE(comp.tags.isEmpty()) << comp.title.toStdString();
        if (comp.title.endsWith(QStringLiteral("纹章"))) ++emblem_titles;
        // Each comp's detail is fetched by its id. The ASSERT stops at the first comp with no
        // detail, before the null value is dereferenced.
        auto detail = api.load_detail_cached(comp.id);
        ASSERT_TRUE(detail);
        EXPECT_FALSE((*detail)["builds"].empty());
        expect_no_hero_twice(comp, *detail);
        expect_scores_on_the_explained_scale(comp, *detail);
    }
    EXPECT_GT(emblem_titles, 0);
    EXPECT_TRUE(bundle.summary.sample) << "the sample comps are marked as samples";
    EXPECT_EQ(api.units()->size(), 63u);  // the summon is not a playable hero
}

TEST(DataDocuments, PublishedFolderAndMissingDocuments) {
    QTemporaryDir dir;
    for (const char *name : {"meta.json", "static.json", "comps.json"})
        write_file_atomic(dir.filePath(name), QByteArray("{\"name\": \"") + name + "\"}");
    RunningServer published(server::DataDocuments::from_published_dir(dir.path().toStdString()));
    EXPECT_EQ(fetch(published, "comps.json")["name"], "comps.json");
    EXPECT_EQ(raw_request(published.base_url(), "GET", "/data/other.json").status, 404);

    // A service started without documents answers 404 with this error text for any data document.
    RunningServer bare;
    auto answer = raw_request(bare.base_url(), "GET", "/data/meta.json");
    EXPECT_EQ(answer.status, 404);
    EXPECT_EQ(error_of(answer), "数据还没有发布");

    // With one of the three files removed, loading the folder throws, so all three are required. A
    // missing analysis file throws the same way.
    QFile::remove(dir.filePath("comps.json"));
    EXPECT_THROW(server::DataDocuments::from_published_dir(dir.path().toStdString()), std::runtime_error);
    EXPECT_THROW(server::DataDocuments::from_analysis(SAMPLE + "missing.json", SAMPLE + "static.json"),
                 std::runtime_error);
}

}  // namespace
}  // namespace velkor::test
