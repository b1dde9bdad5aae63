/*
 * Turns uploaded Base64 into checked picture bytes, names them with random hex plus the type
 * sniffed from their first bytes, and keeps them either in a folder or in the database's images
 * table, chosen by which constructor ran. An upload goes checked_base64, then store, then save;
 * load and remove accept only names matching the stored pattern. sweep_leftovers clears temporary
 * files and pictures no post names. Every method branches on db_ to pick the backend.
 */
#include "server/image_store.h"

#include <cstdio>
#include <ctime>
#include <regex>
#include <set>

#include <QByteArray>
#include <QDir>

#include "server/api_error.h"
#include "server/image_check.h"
#include "server/security.h"
#include "velkor/core/base/json_io.h"
#include "velkor/core/base/user_error.h"

namespace velkor::server {

namespace {

std::string content_type_of(const std::string &extension) {
    // Anything not png, jpg or webp maps to GIF; callers pass only extensions that passed
    // is_stored_name.
    if (extension == "png") return "image/png";
    if (extension == "jpg") return "image/jpeg";
    if (extension == "webp") return "image/webp";
    return "image/gif";
}

std::string size_limit_text(size_t bytes) {
    // Integer division rounds down: a limit of 1572864 bytes reads "1 MB", and one of 512000 bytes
    // reads "500 KB".
    if (bytes >= 1024 * 1024) return "图片太大，最大 " + std::to_string(bytes / (1024 * 1024)) + " MB";
    return "图片太大，最大 " + std::to_string(bytes / 1024) + " KB";
}

}  // namespace

ImageStore::ImageStore(std::string folder, size_t max_bytes) : folder_(std::move(folder)), max_bytes_(max_bytes) {
    // The folder is created up front so later atomic writes and removals find it.
    QDir().mkpath(QString::fromStdString(folder_));
}

// In database mode folder_ stays empty and no path method is reached.
ImageStore::ImageStore(Database &db, size_t max_bytes) : db_(&db), max_bytes_(max_bytes) {}

std::string ImageStore::sniff_type(const std::string &b) {
    if (b.size() >= 8 && b.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0) return "png";
    if (b.size() >= 3 && b.compare(0, 3, "\xFF\xD8\xFF") == 0) return "jpg";
    if (b.size() >= 6 && (b.compare(0, 6, "GIF87a") == 0 || b.compare(0, 6, "GIF89a") == 0)) return "gif";
    if (b.size() >= 12 && b.compare(0, 4, "RIFF") == 0 && b.compare(8, 4, "WEBP") == 0) return "webp";
    return {};
}

bool ImageStore::is_stored_name(const std::string &name) {
    // regex_match needs the whole name to match, so paths, upper-case hex or extra dots are
    // rejected.
    static const std::regex pattern("[0-9a-f]{32}\\.(png|jpg|webp|gif)");
    return std::regex_match(name, pattern);
}

std::string ImageStore::checked_base64(const std::string &base64) const {
    // Every 4 Base64 characters carry 3 bytes: refuse oversize text before decoding it.
    if (base64.size() / 4 * 3 > max_bytes_ + 3) throw ApiError(413, size_limit_text(max_bytes_));
    // With AbortOnBase64DecodingErrors, any invalid character fails the whole decode instead of
    // being skipped.
    auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromRawData(base64.data(), qsizetype(base64.size())),
                                                  QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) throw bad_request("图片数据不是有效的 Base64");
    std::string bytes(decoded.decoded.constData(), size_t(decoded.decoded.size()));
    if (bytes.empty()) throw bad_request("图片内容为空");
    // This exact check follows the rough one above, which only estimates size from text length.
    if (bytes.size() > max_bytes_) throw ApiError(413, size_limit_text(max_bytes_));
    // The sniffed type picks both the decoder and the end-of-file rule in check_image.
    std::string type = sniff_type(bytes);
    if (type.empty()) throw bad_request("只支持 PNG、JPEG、WebP 或 GIF 图片");
    check_image(bytes, type);
    return bytes;
}

std::string ImageStore::store(const std::string &bytes) {
    // The extension comes from the bytes again, so bytes passed here must sniff as one of the four
    // types.
    std::string name = random_hex(16) + "." + sniff_type(bytes);
    save(name, bytes);
    return name;
}

void ImageStore::save(const std::string &name, const std::string &bytes) {
    if (db_) {
        db_->write(Isolation::read_committed, [&](Connection &c) {
            c.prepare("INSERT INTO images (name, bytes, created_at) VALUES (?1, ?2, ?3)")
                .bind(1, name)
                .bind_blob(2, bytes)
                .bind(3, static_cast<long long>(std::time(nullptr)))
                .run();
        });
        return;
    }
    QString path = QDir(QString::fromStdString(folder_)).filePath(QString::fromStdString(name));
    try {
        // A UserError from the write becomes a runtime_error, leaving the store's callers with one
        // exception type.
        write_file_atomic(path, QByteArray(bytes.data(), qsizetype(bytes.size())));
    } catch (const UserError &error) {
        throw std::runtime_error("storing an image failed: " + error.text().toStdString());
    }
}

void ImageStore::remove(const std::string &name) noexcept {
    // Names the store could not have made are ignored, so no other file in the folder can be
    // deleted.
    if (!is_stored_name(name)) return;
    if (db_) {
        try {
            db_->write(Isolation::read_committed,
                       [&](Connection &c) { c.prepare("DELETE FROM images WHERE name = ?1").bind(1, name).run(); });
        } catch (const std::exception &) {
            // An image left without its post is never listed; nothing else depends on it.
        }
        return;
    }
    QDir(QString::fromStdString(folder_)).remove(QString::fromStdString(name));
}

size_t ImageStore::sweep_leftovers(Database &posts, long long grace_seconds) {
    if (db_) {
        // With the clock at 10000 and the default grace of 3600, only rows created before 6400 are
        // eligible.
        const long long before = static_cast<long long>(std::time(nullptr)) - grace_seconds;
        return db_->write(Isolation::read_committed, [&](Connection &c) {
            auto gone = c.prepare(
                "DELETE FROM images WHERE created_at < ?1 AND NOT EXISTS "
                "(SELECT 1 FROM posts WHERE posts.image_file = images.name)");
            gone.bind(1, before).run();
            return size_t(c.changes());
        });
    }
    // The folder form has no grace period: every stored-form file missing from this set goes.
    std::set<std::string> named = posts.read([](Connection &c) {
        std::set<std::string> names;
        auto row = c.prepare("SELECT image_file FROM posts WHERE image_file <> ''");
        while (row.step()) names.insert(row.text_at(0));
        return names;
    });
    QDir folder(QString::fromStdString(folder_));
    size_t removed = 0;
    for (const QString &entry : folder.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        const std::string name = entry.toStdString();
        // Temporary files go whatever their age or name form.
        const bool temporary = entry.endsWith(QStringLiteral(".tmp"));
        // The count rises only for files the folder actually removed.
        if ((temporary || (is_stored_name(name) && !named.count(name))) && folder.remove(entry)) ++removed;
    }
    return removed;
}

std::optional<ImageStore::Image> ImageStore::load(const std::string &name) const {
    if (!is_stored_name(name)) return std::nullopt;
    // The pattern allows exactly one dot, so everything after it is the extension.
    std::string extension = name.substr(name.find('.') + 1);
    if (db_) {
        auto bytes = db_->read([&](Connection &c) -> std::optional<std::string> {
            auto row = c.prepare("SELECT bytes FROM images WHERE name = ?1");
            row.bind(1, name);
            if (!row.step()) return std::nullopt;
            return row.blob_at(0);
        });
        if (!bytes) return std::nullopt;
        return Image{std::move(*bytes), content_type_of(extension)};
    }
    auto bytes = read_file(QDir(QString::fromStdString(folder_)).filePath(QString::fromStdString(name)));
    if (!bytes) return std::nullopt;
    return Image{std::string(bytes->constData(), size_t(bytes->size())), content_type_of(extension)};
}

}  // namespace velkor::server
