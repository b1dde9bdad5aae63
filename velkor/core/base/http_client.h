#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QString>

namespace velkor {

using HttpHeaders = std::vector<std::pair<QByteArray, QByteArray>>;

// Byte caps of an answer, counted on the body after any content decoding.
inline constexpr qint64 HTTP_DOCUMENT_LIMIT = qint64(32) << 20;  // data documents, community answers
inline constexpr qint64 HTTP_IMAGE_LIMIT = qint64(8) << 20;      // downloaded icons and post images

struct HttpRequest {
    QByteArray method = "GET";
    QString url;
    HttpHeaders headers;
    std::optional<QByteArray> body;  // sent only when present
    int timeout_ms = 30000;
    // A transfer whose decoded body grows past this is aborted with an HttpError.
    qint64 max_body_bytes = HTTP_DOCUMENT_LIMIT;
    // false: an answer that redirects (3xx with a Location, 304 aside) fails with an HttpError of
    // kind `redirected`, and nothing is sent to where it points. API calls carry passwords,
    // tokens and bodies, which must reach no other server; downloads of pictures, which carry
    // nothing secret, follow up to five redirects over HTTP(S).
    bool follow_redirects = false;
};

struct HttpResponse {
    long status = 0;
    QByteArray body;
    HttpHeaders headers;  // names in lower case

    QByteArray header(const QByteArray &lower_name) const;
};

// What kind of transport failure ended a transfer.
enum class HttpFailure {
    cannot_connect,  // no address, refused, unreachable
    timed_out,       // the connection or the answer took longer than the request's time-out
    too_large,       // the body grew past its cap (the message is a Chinese sentence)
    cancelled,       // the program is shutting down (the message is a Chinese sentence)
    redirected,      // the answer pointed elsewhere and the request does not follow redirects
    other,           // any other transport error
};

// A transport failure (no connection, time-out, ...). what() is libcurl's message in UTF-8, or a
// Chinese sentence for the failures the client raises itself.
class HttpError : public std::runtime_error {
public:
    explicit HttpError(const std::string &message, HttpFailure failure = HttpFailure::other)
        : std::runtime_error(message), failure_(failure) {}
    HttpFailure failure() const noexcept { return failure_; }

private:
    HttpFailure failure_;
};

// The Chinese sentence a user sees for a transport failure while talking to `service` (a name such
// as "社区服务"). The technical text goes to the "velkor.http" log as a warning.
QString network_failure_text(const HttpError &error, const QString &service);

struct HttpSessionOptions {
    // false: proxy variables of the environment are ignored and every request connects directly.
    bool use_environment_proxy = true;
    // true: cookies the server sets are kept in memory for the session's life and sent back.
    bool keep_cookies = true;
};

// A blocking HTTP client session over libcurl. Connections and cookies are shared by all requests
// of one session; perform() may be called from several threads at once.
class HttpSession {
public:
    explicit HttpSession(HttpSessionOptions options = {});
    ~HttpSession();
    HttpSession(const HttpSession &) = delete;
    HttpSession &operator=(const HttpSession &) = delete;

    // Any status is a response; only transport failures throw HttpError.
    HttpResponse perform(const HttpRequest &request) const;

    // Ends every running transfer of every session within about 100 ms and makes later ones fail
    // at once: called when the program shuts down, so that no background task keeps it waiting.
    static void cancel_all();

private:
    struct Shared;
    HttpSessionOptions options_;
    std::unique_ptr<Shared> shared_;
};

// Percent-encodes `text` as UTF-8 for a query value (unreserved characters stay).
QByteArray percent_encode(const QString &text);

}  // namespace velkor
