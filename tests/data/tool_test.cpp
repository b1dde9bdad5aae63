/*
 * Runs the data tool as a child process and checks its exit code, standard output and standard
 * error for each command. run_tool starts the binary, waits for it to finish and returns all three
 * results as a ToolRun. LineupCommands covers lineup encoding and decoding, their failures, help
 * and an unknown command. PublishThenInspect publishes a small analysis, compares the written
 * files with an in-process conversion, and then inspects the published folder, first as written
 * and then with a different season.
 */
#include <QProcess>

#include <gtest/gtest.h>

#include "data/data_fixtures.h"
#include "support/temp_dir.h"
#include "velkor/core/base/json_io.h"
#include "velkor/core/data/local_bundle.h"

using namespace velkor;

namespace {

struct ToolRun {
    int code;
    QString out, err;
};

ToolRun run_tool(const QStringList &args) {
    QProcess process;
    process.start(QStringLiteral(VELKOR_DATA_TOOL), args);
    // A timeout only records a failure here: ASSERT macros need a void function, so the exit code
    // and whatever output was read are still returned.
    EXPECT_TRUE(process.waitForFinished(20000));
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

}  // namespace

TEST(DataTool, LineupCommands) {
    // The third name repeats the first, yet decoding this code gives two names, so each hero is
    // encoded only once.
    ToolRun encoded = run_tool({"lineup", "encode", "TFT17_Jhin", "TFT17_Jinx", "TFT17_Jhin"});
    EXPECT_EQ(encoded.code, 0);
    EXPECT_EQ(encoded.out, "02023012000000000000000000000000TFTSet17\n");

    // Decode also accepts the code with a bracketed label in front of it.
    ToolRun decoded = run_tool({"lineup", "decode", "【阵容码】02023012000000000000000000000000TFTSet17"});
    EXPECT_EQ(decoded.code, 0);
    EXPECT_EQ(decoded.out, "TFT17_Jhin\nTFT17_Jinx\n");

    // An unrecognised hero code makes decode fail, and standard error names that code.
    ToolRun bad = run_tool({"lineup", "decode", "02028000000000000000000000000000TFTSet17"});
    EXPECT_NE(bad.code, 0);
    EXPECT_EQ(bad.err.trimmed(), "无法识别英雄编码：028");
    // Encoding with no known hero fails rather than printing an empty code.
    ToolRun none = run_tool({"lineup", "encode", "Nobody"});
    EXPECT_NE(none.code, 0);
    EXPECT_EQ(none.err.trimmed(), "没有可编码的英雄");

    ToolRun help = run_tool({"--help"});
    EXPECT_EQ(help.code, 0);
    EXPECT_TRUE(help.out.contains("publish ANALYSIS.json OUTDIR"));
    EXPECT_NE(run_tool({"frobnicate"}).code, 0);
}

TEST(DataTool, PublishThenInspect) {
    test::TempDataDir dir;
    const Json analysis = {{"filters", {{"tft_set_number", 17}, {"patch", "17.2"}}},
                           {"total_participants", 1000},
                           {"compositions",
                            {{{"sample_count", 100},
                              {"avg_placement", 4.5},
                              {"top4_rate", 0.5},
                              {"signature_units", {{{"id", "TFT17_Jhin"}}}},
                              {"common_units", {{{"id", "TFT17_Jhin"}}, {{"id", "TFT17_Jinx"}}}}},
                             {{"sample_count", 900},
                              {"avg_placement", 3.5},
                              {"top4_rate", 0.7},
                              {"common_units", {{{"id", "TFT17_Zed"}}}}}}}};
    const QString path = dir.file("analysis.json");
    test::write_test_file(path, QByteArray::fromStdString(analysis.dump()));
    const QString out = dir.file("published");
    ToolRun published = run_tool({"publish", path, out});
    ASSERT_EQ(published.code, 0) << published.err.toStdString();

    // The in-process conversion is the reference, so the published meta.json and comps.json must
    // match it exactly.
    const LocalBundle expected = convert_analysis(analysis);
    EXPECT_EQ(parse_json(test::read_test_file(out + "/meta.json")).value(), expected.meta);
    EXPECT_EQ(parse_json(test::read_test_file(out + "/comps.json")).value(), expected.comps);

    // Inspect runs with a sample static.json added to the published folder.
    test::write_test_file(out + "/static.json", QByteArray::fromStdString(test::sample_static_document().dump()));
    ToolRun inspected = run_tool({"inspect", out});
    ASSERT_EQ(inspected.code, 0) << inspected.err.toStdString();
    const Json comps = parse_json(inspected.out.toUtf8()).value();
    ASSERT_EQ(comps.size(), 2u);
    EXPECT_EQ(comps[0]["id"], 1);  // tier S before tier B
    EXPECT_EQ(comps[0]["title"], ustr(test::reference_name("TFT17_Jhin")));
    EXPECT_EQ(comps[0]["heroes"].size(), 2u);
    EXPECT_TRUE(comps[0].contains("recommendation"));
    EXPECT_EQ(comps[1]["tier"], "B");

    Json meta = parse_json(test::read_test_file(out + "/meta.json")).value();
    // Only the season is changed, so the refusal comes from the season check alone; the message
    // names both the fixed client set and the set found in the data.
    meta["season"] = "16";
    test::write_test_file(out + "/meta.json", QByteArray::fromStdString(meta.dump()));
    ToolRun refused = run_tool({"inspect", out});
    EXPECT_NE(refused.code, 0);
    EXPECT_EQ(refused.err.trimmed(), "数据赛季不匹配：当前客户端固定为 Set 17，服务器返回 Set 16");
    // A missing folder also makes inspect fail.
    EXPECT_NE(run_tool({"inspect", dir.file("nowhere")}).code, 0);
}
