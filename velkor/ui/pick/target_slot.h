#pragma once

#include <optional>

#include <QImage>
#include <QMap>
#include <QPushButton>
#include <QStringList>

#include "velkor/core/data/comp_model.h"

namespace velkor {

// One square button of the pick area. Empty, it shows a dashed frame with "+"; filled, the hero's
// icon framed in its cost colour, its name across the top, "★★★" for a three-star hero, a "C"
// for the comp's carry, up to three item icons along the bottom and a "×" mark at the top-right
// corner. The slot only reports gestures: a left click (`clicked`), a click on the "×" mark
// (`remove_requested`) and a right press on a filled slot (`item_edit_requested`).
class TargetSlot : public QPushButton {
    Q_OBJECT
public:
    static constexpr int DEFAULT_SIZE = 42;
    static constexpr int REMOVE_MARK_SIZE = 17;

    explicit TargetSlot(int size = DEFAULT_SIZE, QWidget *parent = nullptr);

    // Shows `hero` (or the empty state) with the given item icon URLs; empty URLs are skipped and
    // at most three are kept. `carry` counts only with a hero. `item_names`, parallel to
    // `item_urls`, name the items: shown in a cell whose picture has not arrived, and as the tool
    // tip of the cell.
    void set_hero(const std::optional<Hero> &hero, const QStringList &item_urls = {}, bool carry = false,
                  const QStringList &item_names = {});

    const std::optional<Hero> &hero() const { return hero_; }
    bool carry() const { return carry_; }
    const QStringList &item_urls() const { return item_urls_; }
    const QStringList &item_names() const { return item_names_; }
    bool has_hero_image() const { return !hero_image_.isNull(); }
    bool has_item_image(const QString &url) const { return item_images_.contains(url); }
    bool removing() const { return removing_; }

signals:
    void remove_requested();
    void item_edit_requested();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;

private:
    // The "×" mark's square at the top-right corner.
    QRect _remove_rect() const;
    // The cell of item i (from 0) along the bottom edge.
    QRectF _item_rect(int index) const;
    void _image_ready(const QString &url, const QByteArray &data);
    void _paint_hero(QPainter &painter) const;
    void _paint_items(QPainter &painter) const;
    void _paint_remove_mark(QPainter &painter) const;

    std::optional<Hero> hero_;
    bool carry_ = false;
    QImage hero_image_;
    QStringList item_urls_;
    QStringList item_names_;  // parallel to item_urls_
    QMap<QString, QImage> item_images_;
    bool removing_ = false;  // a left press landed on the "×" mark; its release decides
};

}  // namespace velkor
