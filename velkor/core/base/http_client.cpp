/*
 * Implements a blocking HTTP client over libcurl, where each HttpSession owns a share handle whose
 * DNS cache, connections, TLS sessions and, optionally, cookies are reused by its requests.
 * perform() builds a fresh easy handle per request and sets its limits, callbacks and method. It
 * then hands the handle to run_transfer, which drives it through a private multi handle so it can
 * wake regularly and check the process-wide cancellation flag. write_body enforces the body cap,
 * and write_header keeps only the final response's headers. Transport errors become an HttpError
 * with an HttpFailure kind, which network_failure_text turns into the sentence a user sees.
 */
#include "velkor/core/base/http_client.h"

#include <array>
#include <atomic>
#include <mutex>

#include <curl/curl.h>

#include <QLoggingCategory>

namespace velkor {

// Warnings and above are enabled by default, so the technical text that network_failure_text logs
// is shown.
Q_LOGGING_CATEGORY(lc_http, "velkor.http", QtWarningMsg)

namespace {

// libcurl's global setup must run once before other libcurl calls. call_once makes sessions
// created concurrently run it exactly once.
void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Shared by all sessions and never reset: once cancel_all() sets it, every later perform() in the
// process fails.
std::atomic<bool> cancelled{false};

// How often a waiting transfer looks at the cancellation flag.
constexpr int POLL_INTERVAL_MS = 100;

struct BodySink {
    QByteArray *body;
    qint64 limit;
    // Lets perform() tell a refusal at the cap apart from other write errors, since both end the
    // transfer with the same libcurl error.
    bool over_limit = false;
};

size_t write_body(char *data, size_t size, size_t count, void *user) {
    auto *sink = static_cast<BodySink *>(user);
    const qint64 n = static_cast<qint64>(size) * static_cast<qint64>(count);
    // Example: with a limit of 8 MiB and 10 bytes below it already stored, a 16-byte chunk is
    // refused. A 10-byte chunk, which reaches the limit exactly, is accepted.
    if (sink->body->size() + n > sink->limit) {
        sink->over_limit = true;
        return 0;  // libcurl ends the transfer with a write error
    }
    sink->body->append(data, qsizetype(n));
    return size * count;
}

int transfer_progress(void *, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    // Returning non-zero makes libcurl abort the transfer with CURLE_ABORTED_BY_CALLBACK.
    return cancelled.load(std::memory_order_relaxed) ? 1 : 0;
}

// Shows one decimal only when the size is not a whole number of MiB: 33554432 gives "32" and
// 1572864 gives "1.5".
QString megabytes(qint64 bytes) { return QString::number(double(bytes) / (1 << 20), 'f', bytes % (1 << 20) ? 1 : 0); }

size_t write_header(char *data, size_t size, size_t count, void *user) {
    auto *headers = static_cast<HttpHeaders *>(user);
    QByteArray line(data, qsizetype(size * count));
    if (line.startsWith("HTTP/")) {
        headers->clear();  // a new response (after a redirect or 100-continue) starts over
        return size * count;
    }
    qsizetype colon = line.indexOf(':');
    // Lines without a colon after the first character, such as the blank line that ends the
    // headers, are skipped. Names are lower-cased so header() can match them exactly.
    if (colon > 0) headers->emplace_back(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
    return size * count;
}

// Runs one transfer on its own multi handle, waking every POLL_INTERVAL_MS so that cancellation
// takes effect even while the peer sends nothing. Connections still come from the session's share
// handle, so they are reused across requests.
CURLcode run_transfer(CURL *curl) {
    CURLM *multi = curl_multi_init();
    if (!multi) return CURLE_OUT_OF_MEMORY;
    CURLcode result = CURLE_OK;
    if (curl_multi_add_handle(multi, curl) != CURLM_OK) {
        curl_multi_cleanup(multi);
        return CURLE_FAILED_INIT;
    }
    for (;;) {
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            break;
        }
        int queued = 0;
        bool done = false;
        // Every queued message is read, even after a match, so the queue is emptied. Only a DONE
        // message for this handle ends the loop.
        while (CURLMsg *message = curl_multi_info_read(multi, &queued)) {
            if (message->msg == CURLMSG_DONE && message->easy_handle == curl) {
                result = message->data.result;
                done = true;
            }
        }
        if (done) break;
        // Checked after the messages are read, so a transfer that finished in the same step still
        // reports its own result.
        if (cancelled.load()) {
            result = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        // Waits at most POLL_INTERVAL_MS for socket activity. This bound is what lets cancellation
        // act on a peer that sends nothing.
        if (curl_multi_poll(multi, nullptr, 0, POLL_INTERVAL_MS, nullptr) != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            break;
        }
    }
    // The easy handle must leave the multi handle before the multi handle is cleaned up. The
    // caller still owns the easy handle and frees it.
    curl_multi_remove_handle(multi, curl);
    curl_multi_cleanup(multi);
    return result;
}

}  // namespace

// The share handle keeps one cookie jar, DNS cache and connection pool for all requests.
struct HttpSession::Shared {
    CURLSH *share = nullptr;
    // One mutex per kind of shared data, indexed by curl_lock_data, so DNS lookups do not wait on
    // the connection pool.
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

    // Shared and exclusive access both take the same mutex.
    static void lock(CURL *, curl_lock_data data, curl_lock_access, void *user) {
        static_cast<Shared *>(user)->locks[data].lock();
    }
    static void unlock(CURL *, curl_lock_data data, void *user) { static_cast<Shared *>(user)->locks[data].unlock(); }
};

HttpSession::HttpSession(HttpSessionOptions options) : options_(options), shared_(std::make_unique<Shared>()) {
    global_init();
    shared_->share = curl_share_init();
    curl_share_setopt(shared_->share, CURLSHOPT_LOCKFUNC, &Shared::lock);
    curl_share_setopt(shared_->share, CURLSHOPT_UNLOCKFUNC, &Shared::unlock);
    // The lock callbacks find their mutexes through this pointer. It stays valid for the session's
    // life because shared_ is held by unique_ptr and the session cannot be copied.
    curl_share_setopt(shared_->share, CURLSHOPT_USERDATA, shared_.get());
    curl_share_setopt(shared_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(shared_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    curl_share_setopt(shared_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    // Cookies join the share only when they are kept; the cookie engine itself is started per
    // request further on.
    if (options_.keep_cookies) curl_share_setopt(shared_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
}

HttpSession::~HttpSession() {
    if (shared_ && shared_->share) curl_share_cleanup(shared_->share);
}

// An answer that sends the client elsewhere. 304 (not modified) is an answer in its own right.
static bool is_redirect(const HttpResponse &response) {
    // Example: 301 and 307 count as redirects; 304 and 200 do not.
    return response.status >= 300 && response.status < 400 && response.status != 304;
}

// Only resolution failures, connection failures and time-outs get their own kind. Everything else,
// TLS errors included, is other.
static HttpFailure failure_of(CURLcode code) {
    switch (code) {
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_CONNECT: return HttpFailure::cannot_connect;
        case CURLE_OPERATION_TIMEDOUT: return HttpFailure::timed_out;
        default: return HttpFailure::other;
    }
}

void HttpSession::cancel_all() { cancelled.store(true); }

HttpResponse HttpSession::perform(const HttpRequest &request) const {
    // Checked before any handle is made, so requests after cancel_all() fail at once without
    // touching the network.
    if (cancelled.load()) throw HttpError("程序正在退出，请求已取消", HttpFailure::cancelled);
    CURL *curl = curl_easy_init();
    if (!curl) throw HttpError("curl_easy_init failed");
    HttpResponse response;
    // libcurl writes its detailed message here. When the first byte is still zero,
    // curl_easy_strerror supplies the text instead.
    char error[CURL_ERROR_SIZE] = {0};
    struct curl_slist *headers = nullptr;
    const QByteArray url = request.url.toUtf8();

    curl_easy_setopt(curl, CURLOPT_SHARE, shared_->share);
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
    // Stops libcurl from using signals for time-outs, which is needed when perform() runs on
    // several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // One value bounds both the connect phase and the whole transfer, so a 30000 ms request ends
    // after 30 s in total.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, long(request.timeout_ms));
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(request.timeout_ms));
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, request.follow_redirects ? 1L : 0L);
    // Applies only when follow_redirects is set; a sixth redirect fails the transfer.
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    // Restricts both the first URL and any redirect target to HTTP and HTTPS.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // An empty string accepts every encoding libcurl supports. The body then arrives decoded, so
    // the cap counts decoded bytes.
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &write_body);
    // sink and response outlive run_transfer, so the callback pointers stay valid for the whole
    // transfer.
    BodySink sink{&response.body, request.max_body_bytes};
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    // A declared length past the cap is refused before any of the body is read.
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(request.max_body_bytes));
    // Progress callbacks are off by default. Turning them on lets transfer_progress abort a
    // transfer on cancellation.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &transfer_progress);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &write_header);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &response.headers);
    // An empty file name starts the cookie engine without reading any file.
    if (options_.keep_cookies) curl_easy_setopt(curl, CURLOPT_COOKIEFILE, "");
    if (!options_.use_environment_proxy) {
        // An empty proxy plus a "*" no-proxy list override the environment's proxy variables, so
        // every host is reached directly.
        curl_easy_setopt(curl, CURLOPT_PROXY, "");
        curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    }

    for (const auto &[name, value] : request.headers) {
        QByteArray line = name + ": " + value;
        headers = curl_slist_append(headers, line.constData());
    }
    // libcurl would otherwise add "Expect: 100-continue" to larger bodies and wait for it.
    headers = curl_slist_append(headers, "Expect:");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);

    // Compared in upper case, so "post" and "POST" behave alike.
    const QByteArray method = request.method.toUpper();
    if (request.body) {
        // libcurl uses this buffer in place rather than copying it; the request outlives the
        // blocking transfer. With a method other than POST, such as PUT, the body is sent under
        // that verb.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body->constData());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body->size()));
        if (method != "POST") curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.constData());
    } else if (method == "POST") {
        // A POST without a body declares size zero, so libcurl sends an empty body rather than
        // looking for data to read.
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(0));
    } else if (method == "HEAD") {
        // A HEAD answer carries no body, so NOBODY makes libcurl stop after the headers.
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    } else if (method != "GET") {
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.constData());
    }

    CURLcode code = run_transfer(curl);
    // status stays 0 for every failed transfer.
    if (code == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    // Reached only when following is off, so nothing was sent to the target. The Location header
    // had already been captured into response.headers.
    if (code == CURLE_OK && !request.follow_redirects && is_redirect(response))
        throw HttpError(request.url.toStdString() + ": HTTP " + std::to_string(response.status) + " redirect to " +
                            response.header("location").toStdString() + " not followed",
                        HttpFailure::redirected);
    if (code == CURLE_OK) return response;
    // over_limit covers a body that grew past the cap while streaming; CURLE_FILESIZE_EXCEEDED
    // covers a declared length that was refused up front. The partial body is dropped in both
    // cases.
    if (sink.over_limit || code == CURLE_FILESIZE_EXCEEDED) {
        response.body.clear();
        throw HttpError(QStringLiteral("服务器返回的内容超过 %1 MB，已中止接收")
                            .arg(megabytes(request.max_body_bytes))
                            .toStdString(),
                        HttpFailure::too_large);
    }
    // Tested after the cap, so a cap hit during shutdown still reports too_large. The flag test
    // also catches transfers that ended some other way after cancel_all().
    if (code == CURLE_ABORTED_BY_CALLBACK || cancelled.load())
        throw HttpError("程序正在退出，请求已取消", HttpFailure::cancelled);
    throw HttpError(request.url.toStdString() + ": " + (error[0] ? error : curl_easy_strerror(code)), failure_of(code));
}

QString network_failure_text(const HttpError &error, const QString &service) {
    switch (error.failure()) {
        case HttpFailure::too_large:
        // These two kinds already carry a sentence meant for the user, so they pass through
        // without being logged.
        case HttpFailure::cancelled: return QString::fromUtf8(error.what());
        default: break;
    }
    // Every other kind is logged with the service name and then replaced by a generic sentence for
    // the user.
    qCWarning(lc_http).noquote() << service << QString::fromUtf8(error.what());
    switch (error.failure()) {
        case HttpFailure::cannot_connect: return QStringLiteral("无法连接%1，请检查网络后重试").arg(service);
        case HttpFailure::timed_out: return QStringLiteral("%1响应超时，请稍后重试").arg(service);
        case HttpFailure::redirected:
            return QStringLiteral("%1要求跳转到其他地址，已拒绝，请检查服务地址设置").arg(service);
        default: return QStringLiteral("与%1的连接出错，请稍后重试").arg(service);
    }
}

// A linear scan that returns the first match. lower_name must be lower case because names were
// stored lowered, and a missing header gives an empty array.
QByteArray HttpResponse::header(const QByteArray &lower_name) const {
    for (const auto &[name, value] : headers)
        if (name == lower_name) return value;
    return {};
}

// Example: "a b/é" becomes "a%20b%2F%C3%A9".
QByteArray percent_encode(const QString &text) { return text.toUtf8().toPercentEncoding(); }

}  // namespace velkor
