#pragma once

#include <map>

#include <QHash>
#include <QPushButton>
#include <QStringList>

#include "velkor/core/data/comp_model.h"
#include "velkor/ui/pick/picture_choice_button.h"
#include "velkor/ui/widgets/popup_dialog.h"

class QLabel;
class QTabWidget;

namespace velkor {

// The 36 normal completed items, in the order the item page shows them (six to a row).
extern const QStringList NORMAL_TFT_ITEM_KEYS;
// Each normal item key → its position in NORMAL_TFT_ITEM_KEYS (0 to 35).
const QHash<QString, int> &normal_tft_item_order();

inline constexpr int HERO_ITEM_LIMIT = 3;

// Whether an item is an emblem of set 17: a "TFT17_Item_" key of the class "zhuanzhi" whose key
// holds "Emblem" or whose name ends in "纹章". `item` may be an empty record.
bool is_set17_emblem(const QString &key, const ItemInfo &item);
// Whether the dialog lets a hero carry the item: a normal item, or a set 17 emblem.
bool is_selectable_item(const QString &key, const ItemMap &items);

// A square item icon that toggles the item in or out of the selection.
class ItemChoiceButton : public PictureChoiceButton {
    Q_OBJECT
public:
    ItemChoiceButton(const QString &key, const ItemInfo &item, bool selected, QWidget *parent = nullptr);

    const QString &key() const { return key_; }

signals:
    void toggled_item(const QString &key);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString key_;
    ItemInfo item_;
};

// Chooses up to three items for one hero: normal items on the first page, set 17 emblems on the
// second. "×" and "完成" accept; Escape rejects. The caller reads selected() after an accepted run.
class HeroItemDialog : public PopupDialog {
    Q_OBJECT
public:
    static constexpr int DIALOG_WIDTH = 390;
    static constexpr int DIALOG_HEIGHT = 460;

    HeroItemDialog(QWidget *parent, const Hero &hero, const ItemMap &items, const QStringList &selected_items);

    const QStringList &selected() const { return selected_; }
    // Adds or removes one item, as a click on its button does.
    void toggle(const QString &key);

    const std::map<QString, ItemChoiceButton *> &buttons() const { return buttons_; }
    QLabel *count_label() const { return count_; }
    QTabWidget *tabs() const { return tabs_; }
    QPushButton *done_button() const { return done_; }

private:
    QWidget *_build_page(const QStringList &keys);
    void _refresh_buttons();

    ItemMap items_;
    QStringList selected_;
    std::map<QString, ItemChoiceButton *> buttons_;
    QLabel *count_ = nullptr;
    QTabWidget *tabs_ = nullptr;
    QPushButton *done_ = nullptr;
};

}  // namespace velkor
