/*
 * Loads a comp bundle from the data service, the on-disk cache or a configured local analysis
 * file, and sends each through _normalize_and_publish, which swaps the shared dictionaries and
 * detail map under the mutex and returns the ranked bundle. A configured local file takes over
 * both load_remote and load_cached. Readers copy a shared pointer under the lock and use it
 * afterwards, so a later load that replaces the maps never frees data a reader still holds.
 */
#include "velkor/core/data/api_client.h"

#include <QFileInfo>

#include "velkor/core/base/config.h"
#include "velkor/core/data/local_bundle.h"
#include "velkor/core/base/user_error.h"

namespace velkor {

namespace {

constexpr int FETCH_TIMEOUT_MS = 30000;

// A cached document that parsed to an empty JSON value counts as missing, so it never reaches
// normalisation.
bool absent_or_empty(const std::optional<Json> &document) { return !document || document->empty(); }

}  // namespace

QString http_status_message(long status, const QString &url) {
    // Statuses of 500 and above get the server-error wording and everything else the request-error
    // wording; a 404 on base + "/data/meta.json" names that URL.
    const QString kind = status >= 500 ? QStringLiteral("服务器错误") : QStringLiteral("请求错误");
    return QStringLiteral("数据服务返回 HTTP %1（%2）：%3").arg(status).arg(kind, url);
}

ApiClient::ApiClient() : ApiClient(config().api_base, ApiCacheStore(), config().local_analysis_path) {}

ApiClient::ApiClient(QString base_url, ApiCacheStore cache, std::optional<QString> local_analysis_path)
    : base_url_(std::move(base_url)),
      cache_(std::move(cache)),
      local_analysis_path_(std::move(local_analysis_path)),
      session_(HttpSessionOptions{/*use_environment_proxy=*/true, /*keep_cookies=*/true}) {}

// The URL is the base plus "/data/" and the name. Transport failures, statuses of 400 or more and
// unparsable bodies each become a UserError, so callers only ever receive a parsed document.
Json ApiClient::_fetch(const QString &name) const {
    HttpRequest request;
    request.url = base_url_ + QStringLiteral("/data/") + name;
    request.headers.emplace_back("Accept", "application/json");
    request.timeout_ms = FETCH_TIMEOUT_MS;
    HttpResponse response;
    try {
        response = session_.perform(request);
    } catch (const HttpError &error) {
        throw UserError(network_failure_text(error, QStringLiteral("数据服务")));
    }
    if (response.status >= 400) throw UserError(http_status_message(response.status, request.url));
    QString why;
    std::optional<Json> document = parse_json(response.body, &why);
    if (!document) throw UserError(QStringLiteral("数据服务返回的 %1 不是有效的 JSON：%2").arg(name, why));
    return std::move(*document);
}

CompBundle ApiClient::_normalize_and_publish(const Json &meta, const Json &static_document, Json comps_document,
                                             const QString &source) {
    // Normalisation runs outside the lock; only the two pointer swaps are guarded, so each locked
    // read sees either the old value or the new one.
    NormalizedBundle normalized = normalize_bundle(meta, static_document, std::move(comps_document), source);
    {
        std::lock_guard lock(mutex_);
        dictionaries_ = std::move(normalized.dictionaries);
        details_ = std::move(normalized.details);
    }
    return std::move(normalized.bundle);
}

CompBundle ApiClient::load_remote() {
    // With a local file configured, meta.json and comps.json are never requested; load_local may
    // still fetch static.json.
    if (local_analysis_path_) return load_local();
    // All three fetches finish before anything is normalised or written, so a failure in any of
    // them leaves the cache as it was.
    const Json meta = _fetch(QStringLiteral("meta.json"));
    const Json static_document = _fetch(QStringLiteral("static.json"));
    Json comps_document = _fetch(QStringLiteral("comps.json"));
    // The cache keeps the comps as received: serialised before the normalisation takes the
    // document over, so that it is moved rather than copied.
    const QByteArray comps_bytes = ApiCacheStore::serialize(comps_document);
    CompBundle bundle =
        _normalize_and_publish(meta, static_document, std::move(comps_document), QStringLiteral("server"));
    const QString version = json_text(meta, "patch");
    // The meta names the bundle, so it is written last: a failed document write leaves the
    // previous meta, whose documents are still in place, and the previous bundle loads.
    cache_.write_static(version, static_document);
    cache_.write_comps(version, comps_bytes);
    cache_.write_meta(meta);
    return bundle;
}

std::optional<CompBundle> ApiClient::load_cached() {
    // Any failure of the local path, including a failed static.json fetch, becomes "no cached
    // bundle" instead of an exception.
    if (local_analysis_path_) {
        try {
            return load_local();
        } catch (const std::exception &) {
            return std::nullopt;
        }
    }
    // The meta's "patch" picks the files; static and comps of that version must both be present
    // and non-empty, otherwise nothing is published.
    const std::optional<Json> meta = cache_.read_meta();
    if (absent_or_empty(meta)) return std::nullopt;
    const QString version = json_text(*meta, "patch");
    const std::optional<Json> static_document = cache_.read_static(version);
    std::optional<Json> comps_document = cache_.read_comps(version);
    if (absent_or_empty(static_document) || absent_or_empty(comps_document)) return std::nullopt;
    return _normalize_and_publish(*meta, *static_document, std::move(*comps_document), QStringLiteral("cache"));
}

CompBundle ApiClient::load_local() {
    if (!local_analysis_path_) throw UserError(QStringLiteral("没有配置本地分析文件"));
    const QString path = *local_analysis_path_;
    LocalBundle local = load_local_bundle(path);
    const QString version = json_text(local.meta, "patch");

    // Static definitions are looked up under the local file's patch, then under the patch of the
    // cached meta, and only then fetched; an empty document is reset so that !static_document
    // covers both missing and empty.
    std::optional<Json> static_document = cache_.read_static(version);
    if (absent_or_empty(static_document)) {
        static_document.reset();
        if (auto cached_meta = cache_.read_meta(); !absent_or_empty(cached_meta)) {
            static_document = cache_.read_static(json_text(*cached_meta, "patch"));
            if (absent_or_empty(static_document)) static_document.reset();
        }
    }
    if (!static_document) {
        static_document = _fetch(QStringLiteral("static.json"));
        // A fetched static document is stored under the local patch for the next local load; the
        // local meta and comps are never written to the cache.
        cache_.write_static(version, *static_document);
    }
    return _normalize_and_publish(local.meta, *static_document, std::move(local.comps),
                                  QStringLiteral("local:") + QFileInfo(path).fileName());
}

CompDetailPtr ApiClient::load_detail_cached(long long comp_id) const {
    std::shared_ptr<const DetailMap> details;
    {
        std::lock_guard lock(mutex_);
        details = details_;
    }
    auto it = details->find(comp_id);
    return it == details->end() ? nullptr : it->second;
}

CompDetailPtr ApiClient::load_detail_remote(long long comp_id) const {
    CompDetailPtr detail = load_detail_cached(comp_id);
    if (!detail) throw UserError(QStringLiteral("阵容明细还没加载"));
    return detail;
}

std::shared_ptr<const UnitMap> ApiClient::units() const {
    std::lock_guard lock(mutex_);
    return dictionaries_.units;
}
std::shared_ptr<const TraitMap> ApiClient::traits() const {
    std::lock_guard lock(mutex_);
    return dictionaries_.traits;
}
std::shared_ptr<const ItemMap> ApiClient::items() const {
    std::lock_guard lock(mutex_);
    return dictionaries_.items;
}

}  // namespace velkor
