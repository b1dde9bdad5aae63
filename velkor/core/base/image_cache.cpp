#include "velkor/core/base/image_cache.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QThread>

#include "velkor/core/base/config.h"
#include "velkor/core/base/http_client.h"
#include "velkor/core/base/json_io.h"

namespace velkor {

namespace {

constexpr const char *USER_AGENT = "Velkor/0.1";

struct DownloadJob {
    QString url;
    QString path;
    bool from_disk = false;  // decode the cache file first; download only if it does not decode
};

// A finished download. Empty bytes mean failure; the image is decoded on the download thread so
// the interface thread only files it.
struct Completion {
    QString url;
    QByteArray bytes;
    QImage image;
};

// The extension of the URL's last path component, query removed; ".png" when there is none. Only
// letters and digits are taken, so that a crafted URL cannot put separators or other characters
// with a meaning into the file name.
QString extension_of(const QString &url) {
    QString path = url;
    if (qsizetype query = path.indexOf(u'?'); query >= 0) path.truncate(query);
    const QString name = path.mid(path.lastIndexOf(u'/') + 1);
    const qsizetype dot = name.lastIndexOf(u'.');
    // A leading dot names a hidden file, not an extension.
    if (dot <= 0 || dot == name.size() - 1) return QStringLiteral(".png");
    const QString extension = name.mid(dot);
    const bool plain = std::all_of(extension.begin() + 1, extension.end(),
                                   [](QChar c) { return c.unicode() < 128 && c.isLetterOrNumber(); });
    return plain ? extension : QStringLiteral(".png");
}

// Pictures claiming more pixels than this are decoded one at a time, so that several download
// threads cannot each hold a large full-size picture at once.
constexpr qint64 LARGE_DECODE_PIXELS = 4'000'000;
std::mutex large_decode_mutex;

void apply_allocation_limit() {
    static std::once_flag once;
    std::call_once(once, [] { QImageReader::setAllocationLimit(ImageCache::ALLOCATION_LIMIT_MB); });
}

qint64 image_cost_kib(const QImage &image) { return std::max<qint64>(1, image.sizeInBytes() / 1024); }

}  // namespace

QImage ImageCache::decode(const QByteArray &bytes) {
    if (bytes.isEmpty()) return {};
    apply_allocation_limit();
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly)) return {};
    // By content, not by name: the extension comes from the URL and may not match.
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    const QSize size = reader.size();
    const qint64 pixels = size.isValid() ? qint64(size.width()) * size.height() : 0;
    if (size.isValid() && (size.isEmpty() || pixels > MAX_SOURCE_PIXELS)) return {};
    if (size.width() > MAX_DECODED_SIDE || size.height() > MAX_DECODED_SIDE) {
        QSize scaled = size.scaled(MAX_DECODED_SIDE, MAX_DECODED_SIDE, Qt::KeepAspectRatio);
        reader.setScaledSize(scaled.expandedTo(QSize(1, 1)));
    }
    // A format that does not tell its size up front is bounded by the allocation limit alone.
    std::unique_lock<std::mutex> large;
    if (!size.isValid() || pixels > LARGE_DECODE_PIXELS) large = std::unique_lock(large_decode_mutex);
    QImage image = reader.read();
    if (image.isNull()) return {};
    // A format that cannot scale while decoding was decoded at its full size (within the limits);
    // keep only a bounded copy.
    if (image.width() > MAX_DECODED_SIDE || image.height() > MAX_DECODED_SIDE)
        image = image.scaled(MAX_DECODED_SIDE, MAX_DECODED_SIDE, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

// The queues shared with the download threads. The threads hold this by shared pointer, so it
// outlives the cache object while a thread is still finishing a download.
struct ImageCache::Shared {
    mutable std::mutex mutex;
    std::condition_variable job_added;
    std::deque<DownloadJob> jobs;
    std::deque<Completion> completed;
    bool stopping = false;
    std::vector<QThread *> threads;  // owned; never deleted for the process-wide cache

    std::optional<DownloadJob> next_job() {
        std::unique_lock lock(mutex);
        job_added.wait(lock, [this] { return stopping || !jobs.empty(); });
        if (stopping) return std::nullopt;
        DownloadJob job = std::move(jobs.front());
        jobs.pop_front();
        return job;
    }

    void complete(Completion completion) {
        std::lock_guard lock(mutex);
        completed.push_back(std::move(completion));
    }
};

namespace {

Completion download(const HttpSession &session, const DownloadJob &job) {
    Completion result{job.url, {}, {}};
    if (job.from_disk) {
        if (std::optional<QByteArray> bytes = read_file(job.path, HTTP_IMAGE_LIMIT)) {
            result.image = ImageCache::decode(*bytes);
            if (!result.image.isNull()) {
                result.bytes = std::move(*bytes);
                return result;
            }
        }
        // A file that does not decode is fetched again and overwritten.
    }
    try {
        HttpRequest request;
        request.url = job.url;
        request.headers = {{"User-Agent", USER_AGENT}};
        request.timeout_ms = ImageCache::DOWNLOAD_TIMEOUT_MS;
        request.max_body_bytes = HTTP_IMAGE_LIMIT;
        request.follow_redirects = true;  // pictures carry no secrets; CDNs redirect them
        HttpResponse response = session.perform(request);
        if (response.status >= 400 || response.body.isEmpty()) return result;
        // The file is complete or absent: written beside it and renamed over it in one step. A
        // failure to write counts as a failed download.
        write_file_atomic(job.path, response.body);
        result.image = ImageCache::decode(response.body);
        // Bytes that are no picture are not held until the drain: they would only be dropped there.
        if (!result.image.isNull()) result.bytes = std::move(response.body);
    } catch (const std::exception &) {
        // Transport and file failures are silent; the next get() of the URL tries again.
    }
    return result;
}

}  // namespace

ImageCache *ImageCache::instance() {
    // Never destroyed: the download threads may be inside a request when the process ends.
    static ImageCache *cache =
        new ImageCache(ImageCacheOptions{config().image_dir, DOWNLOAD_THREADS, DRAIN_INTERVAL_MS});
    return cache;
}

ImageCache::ImageCache(const ImageCacheOptions &options, QObject *parent)
    : QObject(parent), cache_dir_(options.cache_dir), shared_(std::make_shared<Shared>()) {
    QDir().mkpath(cache_dir_);
    apply_allocation_limit();
    memory_.setMaxCost(MEMORY_BUDGET_BYTES / 1024);
    if (options.drain_interval_ms > 0) {
        // The timer runs only while downloads are in flight, so an idle cache costs no wake-ups.
        drain_timer_ = new QTimer(this);
        drain_timer_->setInterval(options.drain_interval_ms);
        connect(drain_timer_, &QTimer::timeout, this, [this] { drain(); });
    }
    const int count = std::max(1, options.download_threads);
    for (int index = 0; index < count; ++index) {
        QThread *thread = QThread::create([shared = shared_] {
            HttpSession session;  // proxy settings of the environment apply
            while (std::optional<DownloadJob> job = shared->next_job()) shared->complete(download(session, *job));
        });
        thread->setObjectName(QStringLiteral("velkor-image-%1").arg(index));  // also the system's thread name
        thread->start();
        shared_->threads.push_back(thread);
    }
}

ImageCache::~ImageCache() {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->stopping = true;
    }
    shared_->job_added.notify_all();
    for (QThread *thread : shared_->threads) {
        thread->wait();
        delete thread;
    }
}

QString ImageCache::cache_file_name(const QString &url) {
    const QByteArray digest = QCryptographicHash::hash(url.toUtf8(), QCryptographicHash::Md5).toHex();
    return QString::fromLatin1(digest) + extension_of(url);
}

QString ImageCache::cache_path(const QString &url) const { return QDir(cache_dir_).filePath(cache_file_name(url)); }

QImage ImageCache::get(const QString &url) {
    Q_ASSERT(QThread::currentThread() == thread());
    if (url.isEmpty()) return {};
    if (const QImage *image = memory_.object(url)) return *image;
    if (in_flight_.contains(url)) return {};
    const QString path = cache_path(url);
    const QFileInfo file(path);
    if (file.isFile()) {
        if (file.size() > INLINE_DECODE_MAX_BYTES) {
            _queue_download(url, path, true);
            return {};
        }
        if (std::optional<QByteArray> bytes = read_file(path, HTTP_IMAGE_LIMIT)) {
            QImage image = decode(*bytes);
            if (!image.isNull()) {
                _remember(url, image);
                return image;
            }
        }
        // A file that does not decode is fetched again and overwritten.
    }
    _queue_download(url, path);
    return {};
}

QImage ImageCache::cached(const QString &url) const {
    const QImage *image = memory_.object(url);
    return image ? *image : QImage();
}

QImage ImageCache::announced(const QString &url, const QByteArray &data) const {
    QImage image = cached(url);
    return image.isNull() ? decode(data) : image;
}

qint64 ImageCache::memory_bytes() const { return memory_.totalCost() * 1024; }

void ImageCache::_remember(const QString &url, const QImage &image) {
    memory_.insert(url, new QImage(image), image_cost_kib(image));
}

void ImageCache::_queue_download(const QString &url, const QString &path, bool from_disk) {
    in_flight_.insert(url);
    {
        std::lock_guard lock(shared_->mutex);
        shared_->jobs.push_back({url, path, from_disk});
    }
    shared_->job_added.notify_one();
    if (drain_timer_ && !drain_timer_->isActive()) drain_timer_->start();
}

int ImageCache::drain() {
    Q_ASSERT(QThread::currentThread() == thread());
    std::vector<Completion> batch;
    {
        std::lock_guard lock(shared_->mutex);
        const std::size_t take = std::min<std::size_t>(DRAIN_BATCH, shared_->completed.size());
        batch.reserve(take);
        for (std::size_t i = 0; i < take; ++i) {
            batch.push_back(std::move(shared_->completed.front()));
            shared_->completed.pop_front();
        }
    }
    for (Completion &done : batch) {
        in_flight_.remove(done.url);
        if (done.bytes.isEmpty() || done.image.isNull()) continue;
        _remember(done.url, done.image);
        emit image_ready(done.url, done.bytes);
    }
    if (drain_timer_ && in_flight_.isEmpty()) drain_timer_->stop();
    return int(batch.size());
}

std::size_t ImageCache::pending_completions() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->completed.size();
}

}  // namespace velkor
