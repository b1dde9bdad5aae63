/*
 * Validates a shared-service address and keeps it in a small JSON file: load_service_address reads
 * the file and passes its "url" through check_service_address, while save_service_address writes
 * the address or removes the file.
 */
#include "velkor/core/base/service_address.h"

#include <QFile>
#include <QLoggingCategory>
#include <QUrl>

#include "velkor/core/base/config.h"
#include "velkor/core/base/json_io.h"
#include "velkor/core/base/user_error.h"

namespace velkor {

namespace {

Q_LOGGING_CATEGORY(lc_service, "velkor.service", QtWarningMsg)

constexpr qint64 SERVICE_FILE_LIMIT = 4096;

ServiceAddressCheck refused(const QString &why) { return {QString(), why}; }

}  // namespace

ServiceAddressCheck check_service_address(const QString &text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return refused(QStringLiteral("请填写服务地址。"));
    if (trimmed.size() > SERVICE_ADDRESS_MAX_CHARS)
        return refused(QStringLiteral("服务地址太长（最多 %1 个字符）。").arg(SERVICE_ADDRESS_MAX_CHARS));
    // Every character above 0x7e is refused, so a host name outside ASCII must be typed in its
    // encoded form.
    for (QChar c : trimmed)
        if (c.isSpace() || c.category() == QChar::Other_Control || c.unicode() > 0x7e)
            return refused(QStringLiteral("服务地址里不能有空格或特殊字符。"));
    const QString lowered = trimmed.toLower();
    if (!lowered.startsWith(QStringLiteral("http://")) && !lowered.startsWith(QStringLiteral("https://")))
        return refused(QStringLiteral("服务地址须以 http:// 或 https:// 开头。"));
    const QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) return refused(QStringLiteral("这不是有效的服务地址。"));
    if (!url.userInfo().isEmpty()) return refused(QStringLiteral("服务地址里不能包含用户名或密码。"));
    // Even an empty query or fragment, as in a trailing "?", is refused.
    if (url.hasQuery() || url.hasFragment()) return refused(QStringLiteral("服务地址不能带“?”或“#”后面的部分。"));
    return {strip_trailing_slashes(url.toString(QUrl::FullyEncoded)), QString()};
}

std::optional<QString> load_service_address(const QString &path) {
    // A missing file is the normal case and logs nothing.
    if (!QFile::exists(path)) return std::nullopt;
    // A file over 4096 bytes or one that cannot be read gives nothing here and is then logged
    // below.
    const std::optional<QByteArray> bytes = read_file(path, SERVICE_FILE_LIMIT);
    std::optional<Json> document = bytes ? parse_json(*bytes, nullptr, 16) : std::nullopt;
    if (!document || !document->is_object()) {
        qCWarning(lc_service).noquote() << "忽略无法读取的服务地址文件" << path;
        return std::nullopt;
    }
    const ServiceAddressCheck check = check_service_address(json_text(*document, "url"));
    if (check.url.isEmpty()) {
        qCWarning(lc_service).noquote() << "忽略服务地址文件" << path << "：" << check.error;
        return std::nullopt;
    }
    return check.url;
}

void save_service_address(const QString &path, const QString &url) {
    // An already missing file counts as removed; only a failed removal throws.
    if (url.isEmpty()) {
        if (QFile::exists(path) && !QFile::remove(path))
            throw UserError(QStringLiteral("无法删除服务地址文件：%1").arg(path));
        return;
    }
    write_file_atomic(path, dump_json_pretty(Json{{"url", ustr(url)}}));
}

}  // namespace velkor
