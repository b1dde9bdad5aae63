#pragma once

#include <memory>
#include <mutex>
#include <optional>

#include <QString>

#include "velkor/core/data/api_cache_store.h"
#include "velkor/core/data/comp_model.h"
#include "velkor/core/base/http_client.h"
#include "velkor/core/data/normalize.h"

namespace velkor {

// The data client: fetches the three published documents, keeps the last good bundle in the cache,
// normalises every bundle and publishes its dictionaries and detail map. Loads block and run on
// background tasks, one at a time per client; the dictionaries and details may be read from any
// thread at any time, and a reader always sees one whole bundle's content.
class ApiClient {
public:
    // Defaults: the configured data service, cache folder and local analysis file.
    ApiClient();
    explicit ApiClient(QString base_url, ApiCacheStore cache = ApiCacheStore(),
                       std::optional<QString> local_analysis_path = std::nullopt);

    const QString &base_url() const { return base_url_; }
    const ApiCacheStore &cache() const { return cache_; }

    // The service's current bundle (or the local analysis file when one is configured), written to
    // the cache once it has passed normalisation. Throws UserError.
    CompBundle load_remote();
    // The cached bundle; nullopt when the cache holds no complete bundle. A cached bundle of
    // another set throws the season message.
    std::optional<CompBundle> load_cached();
    // The bundle converted from the local analysis file. Throws UserError.
    CompBundle load_local();

    // The normalised detail of a comp from the last successful load, or nullptr.
    CompDetailPtr load_detail_cached(long long comp_id) const;
    // The same; throws UserError("阵容明细还没加载") when there is none. Makes no request.
    CompDetailPtr load_detail_remote(long long comp_id) const;

    std::shared_ptr<const UnitMap> units() const;
    std::shared_ptr<const TraitMap> traits() const;
    std::shared_ptr<const ItemMap> items() const;

private:
    Json _fetch(const QString &name) const;
    CompBundle _normalize_and_publish(const Json &meta, const Json &static_document, Json comps_document,
                                      const QString &source);

    QString base_url_;
    ApiCacheStore cache_;
    std::optional<QString> local_analysis_path_;
    HttpSession session_;

    mutable std::mutex mutex_;  // guards the four published pointers
    GameDictionaries dictionaries_;
    std::shared_ptr<const DetailMap> details_ = std::make_shared<DetailMap>();
};

// The message for a response status of 400 or higher.
QString http_status_message(long status, const QString &url);

}  // namespace velkor
