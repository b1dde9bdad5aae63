#pragma once

#include <QColor>
#include <QImage>
#include <QLabel>
#include <QMap>
#include <QPainterPath>
#include <QRectF>
#include <QString>

class QPainter;

namespace velkor {

// Hero cost → tile colour; a cost missing from the map uses COST_FALLBACK_COLOR.
inline const QMap<int, QString> COST_COLORS = {
    {1, QStringLiteral("#8d97a5")}, {2, QStringLiteral("#27b563")}, {3, QStringLiteral("#3d8bff")},
    {4, QStringLiteral("#c45ef5")}, {5, QStringLiteral("#ffb13d")}, {6, QStringLiteral("#ffb13d")},
};
inline const QString COST_FALLBACK_COLOR = QStringLiteral("#8d97a5");
QColor cost_color(int cost);

// Picker grids: columns, button side and gap (both directions), in pixels.
inline constexpr int HERO_PICKER_COLUMNS = 4;
inline constexpr int HERO_PICKER_ICON_SIZE = 58;
inline constexpr int HERO_PICKER_GRID_GAP = 7;
inline constexpr int ITEM_PICKER_COLUMNS = 6;
inline constexpr int ITEM_PICKER_ICON_SIZE = 48;
inline constexpr int ITEM_PICKER_GRID_GAP = 7;

// One rounded rectangle with equal corner radii: the clip of every image tile.
QPainterPath rounded_path(const QRectF &rect, double radius);

// The device pixel size an image is scaled to before cover painting: w·d and h·d rounded up,
// a fraction below a thousandth dropped; `round_up` false truncates instead.
QSize cover_pixel_size(const QRectF &target, double device_pixel_ratio, bool round_up = true);

// `image` scaled smoothly, proportions kept, to cover `pixels` (one side matches, the other
// overhangs), marked with `device_pixel_ratio`; null for a null image or an empty size.
QImage cover_scaled(const QImage &image, const QSize &pixels, double device_pixel_ratio);

// Paints `image` so that it covers `target` completely, keeps its proportions, is centred and
// stays sharp at `device_pixel_ratio`. The caller sets the clip first (see cover_prepare).
void draw_cover(QPainter &painter, const QImage &image, const QRectF &target, double device_pixel_ratio,
                bool round_up = true);
// Antialiasing, smooth scaling and a rounded clip: the painter set-up before draw_cover.
void cover_prepare(QPainter &painter, const QRectF &clip, double radius);

// A hero name centred across a band of a tile, bold, shrunk down to a minimum size and then elided,
// white over a one-pixel black shadow. The painter's font and pen are left changed.
void draw_name_band(QPainter &painter, const QString &name, double x, double y, double width, double height = 14);

// A short name in place of a picture that has not arrived: centred in `rect`, on one line or split
// across two, shrunk down to 8 px, then cut to its short form (short_display_name) and only then
// elided, in the secondary text colour.
void draw_fallback_name(QPainter &painter, const QRectF &rect, const QString &name);

// A label showing the image at a URL through the process-wide image cache, clipped to a rounded
// rectangle. Without an image it paints as a plain label (only its style sheet shows) with its
// fallback name, if it has one, drawn inside. Mouse events pass through to the widget beneath; its
// tool tip still shows over it.
class RemoteImage : public QLabel {
    Q_OBJECT
public:
    explicit RemoteImage(const QString &url = QString(), int radius = 4, QWidget *parent = nullptr);

    void set_url(const QString &url);
    const QString &url() const { return url_; }
    int radius() const { return radius_; }
    const QImage &image() const { return image_; }
    bool has_image() const { return !image_.isNull(); }
    // The name shown while the picture is missing.
    void set_fallback_name(const QString &name);
    const QString &fallback_name() const { return fallback_name_; }

protected:
    void paintEvent(QPaintEvent *event) override;
    // Called after binding to a URL and after the label's own image arrived.
    virtual void image_changed() {}

private:
    void _image_ready(const QString &url, const QByteArray &data);

    QString url_;
    int radius_ = 4;
    QImage image_;
    QString fallback_name_;
};

}  // namespace velkor
