#include "sample_data.h"

#include <gtest/gtest.h>

#include "velkor/core/data/api_cache_store.h"
#include "velkor/core/data/local_bundle.h"

namespace velkor::test {

namespace {

const QString SAMPLE_DIR = QStringLiteral(VELKOR_TEST_SOURCE_DIR "/../server/sample/");

Json sample_file(const QString &name) {
    // A missing file or unparsable JSON yields an empty object rather than failing, so a bad
    // sample shows up later as empty data.
    return parse_json(read_file(SAMPLE_DIR + name).value_or(QByteArray())).value_or(Json::object());
}

}  // namespace

PublishedSample publish_sample(const QString &patch) {
    Json analysis = sample_file(QStringLiteral("analysis.json"));
    analysis["filters"]["patch"] = patch.toStdString();
    LocalBundle bundle = convert_analysis(analysis);
    return {std::move(bundle.meta), sample_file(QStringLiteral("static.json")), std::move(bundle.comps)};
}

std::shared_ptr<ApiClient> sample_api(const QString &cache_root) {
    const PublishedSample sample = publish_sample();
    ApiCacheStore cache(cache_root);
    const QString version = json_text(sample.meta, "patch");
    cache.write_meta(sample.meta);
    cache.write_static(version, sample.static_document);
    cache.write_comps(version, sample.comps);
    // The client must already find the cache filled, so the three writes come before it is made.
    auto api = std::make_shared<ApiClient>(QStringLiteral("http://127.0.0.1:9"), cache);
    EXPECT_TRUE(api->load_cached().has_value());
    return api;
}

}  // namespace velkor::test
