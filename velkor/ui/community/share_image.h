#pragma once

#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QString>

#include "velkor/ui/widgets/remote_image.h"

namespace velkor {

// A post's image thumbnail: THUMBNAIL_HEIGHT high, as wide as the picture's proportions give (at
// most THUMBNAIL_MAX_WIDTH, the sides cut equally beyond that), 200 wide until the picture is
// known. A left press emits clicked(url) at once.
class ShareImage : public RemoteImage {
    Q_OBJECT
public:
    explicit ShareImage(const QString &url, int radius = 6, QWidget *parent = nullptr);

    // The width for a picture of `image_size`: round(200 × width ÷ height), halves to even,
    // within 1 .. THUMBNAIL_MAX_WIDTH.
    static int fitted_width(const QSize &image_size);

signals:
    void clicked(const QString &url);

protected:
    void image_changed() override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    void _fit_width();
};

// The large view of a post image, fitted into the label and never enlarged; "正在加载图片..."
// until the picture arrives (and for good when it never does).
class PreviewImage : public QLabel {
    Q_OBJECT
public:
    explicit PreviewImage(const QString &url, QWidget *parent = nullptr);

    const QString &url() const { return url_; }
    const QImage &image() const { return image_; }
    bool has_image() const { return !image_.isNull(); }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void _image_ready(const QString &url, const QByteArray &data);
    void _render();

    QString url_;
    QImage image_;
};

// A modal dialog holding one PreviewImage.
class ImagePreviewDialog : public QDialog {
    Q_OBJECT
public:
    ImagePreviewDialog(const QString &url, QWidget *parent = nullptr);

    PreviewImage *preview = nullptr;
};

}  // namespace velkor
