#pragma once

#include <QImage>
#include <QLabel>

namespace velkor {

// The application logo beside the pick area: a dark rounded square with a thin gold border and
// the application icon painted to cover it. The icon file is read once, when the badge is built;
// without a readable icon only the square and its border show. Mouse events pass through.
class AppLogoBadge : public QLabel {
    Q_OBJECT
public:
    static constexpr int DEFAULT_SIZE = 112;

    // The icon from the configured application icon path.
    explicit AppLogoBadge(int size = DEFAULT_SIZE, QWidget *parent = nullptr);
    // The icon from `icon_path`.
    AppLogoBadge(int size, const QString &icon_path, QWidget *parent = nullptr);

    bool has_image() const { return !image_.isNull(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage image_;
};

}  // namespace velkor
