#pragma once

#include <QImage>
#include <QPushButton>
#include <QString>

namespace velkor {

// A fixed-size push button that paints one picture from the image cache and can be marked
// selected; the pickers' hero tiles and item buttons. The picture shows as soon as the cache
// holds it, else once its download is announced.
class PictureChoiceButton : public QPushButton {
    Q_OBJECT
public:
    PictureChoiceButton(const QString &picture_url, bool selected, int side, QWidget *parent = nullptr);

    bool is_selected() const { return selected_; }
    void set_selected(bool selected);
    bool has_image() const { return !image_.isNull(); }

protected:
    const QImage &image() const { return image_; }

private:
    void _image_ready(const QString &url, const QByteArray &data);

    QString picture_url_;
    bool selected_ = false;
    QImage image_;
};

}  // namespace velkor
