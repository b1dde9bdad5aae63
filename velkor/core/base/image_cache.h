#pragma once

#include <cstddef>
#include <memory>

#include <QByteArray>
#include <QCache>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

#include "velkor/core/base/image_limits.h"

namespace velkor {

struct ImageCacheOptions {
    QString cache_dir;  // downloaded files; created with the cache
    int download_threads = 6;
    // How often finished downloads are handed to the interface thread while any is in flight (the
    // timer rests when nothing is); 0 = never by itself, the owner calls drain() (tests, benchmarks).
    int drain_interval_ms = 35;
};

// The process-wide cache of remote images: a memory map in front of a folder of downloaded files,
// filled by download threads of its own. get() never blocks on the network; an image that is not
// there yet is fetched and announced through image_ready().
//
// get() and drain() belong to the thread that created the cache (the interface thread); the memory
// map and the in-flight set are touched only there. The job and completion queues are the only
// state shared with the download threads.
class ImageCache : public QObject {
    Q_OBJECT
public:
    static constexpr int DOWNLOAD_THREADS = 6;
    static constexpr int DRAIN_INTERVAL_MS = 35;
    static constexpr int DRAIN_BATCH = 30;  // completions handed over per tick at most
    static constexpr int DOWNLOAD_TIMEOUT_MS = 15000;

    // Decoding limits for pictures from outside (image_limits.h); a larger side than
    // MAX_DECODED_SIDE is scaled down while decoding.
    static constexpr qint64 MAX_SOURCE_PIXELS = IMAGE_MAX_SOURCE_PIXELS;
    static constexpr int MAX_DECODED_SIDE = 2048;
    static constexpr int ALLOCATION_LIMIT_MB = IMAGE_ALLOCATION_LIMIT_MB;
    // Decoded pictures kept in memory, in bytes; the least recently used leave first.
    static constexpr qint64 MEMORY_BUDGET_BYTES = 96ll * 1024 * 1024;
    // Cache files up to this size are decoded at once by get(); larger ones on a download thread,
    // so that the interface thread never decodes a large picture.
    static constexpr qint64 INLINE_DECODE_MAX_BYTES = 256 * 1024;

    // Decodes outside bytes within the limits above; a null image for anything that is not a
    // picture, is truncated beyond use, or is too large. Safe on any thread.
    static QImage decode(const QByteArray &bytes);

    // The one cache, in config().image_dir, created on first call on the interface thread. It lives
    // until the process ends; its threads do not keep the process alive.
    static ImageCache *instance();

    explicit ImageCache(const ImageCacheOptions &options, QObject *parent = nullptr);
    // Stops the download threads and waits for them (a running download ends within its time-out).
    ~ImageCache() override;

    // The decoded image for `url`: from memory, else from its cache file (kept in memory from then
    // on; a large file is decoded on a download thread and announced like a download). A null image
    // means not available yet: one download is queued unless one is already running. An empty URL
    // gives a null image and starts nothing.
    QImage get(const QString &url);
    // The decoded image for `url` if it is in memory now; never starts anything. Receivers of
    // image_ready take the picture from here, so that each URL is decoded once, not per widget.
    QImage cached(const QString &url) const;
    // The picture an image_ready announcement of `url` carries: the decoded one from memory, else
    // `data` decoded within the limits (when memory has let it go already). Every receiver takes
    // it from here, never decoding the raw bytes itself.
    QImage announced(const QString &url, const QByteArray &data) const;
    // Bytes of the decoded pictures held in memory.
    qint64 memory_bytes() const;

    const QString &cache_dir() const { return cache_dir_; }
    // The file a URL is stored in: cache_dir / cache_file_name(url).
    QString cache_path(const QString &url) const;
    // Lower-case hex MD5 of the URL's UTF-8 bytes plus the extension of the URL's last path
    // component (query removed), ".png" when it has none.
    static QString cache_file_name(const QString &url);

    // Hands up to DRAIN_BATCH finished downloads to the interface thread: each leaves the in-flight
    // set, and each one that decoded goes into memory and is announced. Returns how many it took.
    int drain();

    // Finished downloads not yet drained (any thread).
    std::size_t pending_completions() const;
    // Whether `url` is queued or downloading.
    bool in_flight(const QString &url) const { return in_flight_.contains(url); }

signals:
    // A download of `url` arrived and decoded; `data` is the file's raw bytes.
    void image_ready(const QString &url, const QByteArray &data);

private:
    struct Shared;

    void _queue_download(const QString &url, const QString &path, bool from_disk = false);
    void _remember(const QString &url, const QImage &image);

    QString cache_dir_;
    std::shared_ptr<Shared> shared_;
    QCache<QString, QImage> memory_;  // cost in KiB
    QSet<QString> in_flight_;
    QTimer *drain_timer_ = nullptr;
};

}  // namespace velkor
