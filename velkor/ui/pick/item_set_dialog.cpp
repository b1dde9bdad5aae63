/*
 * Shows a hero's ranked three-item sets on two pages. The constructor stores both row lists,
 * turning non-arrays into an empty array. It disables the tab of an empty page and opens the first
 * page with rows. When both are empty it shows only a message and builds no tabs or page area, so
 * show_page then does nothing. show_page empties page_area_'s layout and rebuilds a header row and
 * at most MAX_ROWS cards, each with up to three item icons looked up in the ApiClient's ItemMap
 * and three numbers.
 */
#include "velkor/ui/pick/item_set_dialog.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "velkor/core/data/api_client.h"
#include "velkor/ui/widgets/remote_image.h"

namespace velkor {

namespace {

// Lives for the whole program, so as_rows can return a reference in both of its cases.
const Json EMPTY_ARRAY = Json::array();

const Json &as_rows(const Json &value) { return value.is_array() ? value : EMPTY_ARRAY; }

QLabel *meta_label(const QString &text, int width, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    label->setObjectName(QStringLiteral("variantMeta"));
    label->setFixedWidth(width);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// A number shown with `decimals` decimals, or "-" when the row has none.
QString optional_number(const Json &row, const char *key, int decimals) {
    // Gives "-" when the key is absent, null or not convertible. For example, 3.456 with 2
    // decimals becomes "3.46".
    const Json *value = json_member(row, key);
    if (!value || value->is_null()) return QStringLiteral("-");
    const std::optional<double> number = json_to_real(value);
    return number ? QString::number(*number, 'f', decimals) : QStringLiteral("-");
}

}  // namespace

void clear_layout(QLayout *layout) {
    // takeAt(0) is called until it returns null, so items are removed front to back until the
    // layout is empty.
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *widget = item->widget()) delete widget;
        // A nested layout is its own layout item, so deleting it frees the item too; only
        // non-layout items are deleted in the else branch.
        if (QLayout *child = item->layout()) {
            clear_layout(child);
            delete child;
        } else {
            delete item;
        }
    }
}

ItemSetDialog::ItemSetDialog(QWidget *parent, const Hero &hero, const Json &rows, const Json &special_rows,
                             const ApiClient &api)
    : PopupDialog(parent, hero.name + QStringLiteral(" · 三神装排行"), DIALOG_WIDTH, DIALOG_HEIGHT),
      items_(api.items()) {
    // A null map is replaced by an empty one, so the items_->find lookups below never go through a
    // null pointer.
    if (!items_) items_ = std::make_shared<ItemMap>();
    pages_ = {{QStringLiteral("常规三神装"), as_rows(rows)}, {QStringLiteral("光装/转职"), as_rows(special_rows)}};
    if (pages_[0].rows.empty() && pages_[1].rows.empty()) {
        auto *empty = new QLabel(QStringLiteral("该英雄暂无三神装数据"), this);
        empty->setObjectName(QStringLiteral("emptyState"));
        empty->setAlignment(Qt::AlignCenter);
        content->addWidget(empty);
        return;
    }

    QStringList names;
    int first = -1;
    for (int i = 0; i < int(pages_.size()); ++i) {
        const bool has_rows = !pages_[size_t(i)].rows.empty();
        // An empty page keeps its tab, with a "（无）" suffix. first is sure to be set, because the
        // case of both pages empty returned above.
        names.append(pages_[size_t(i)].name + (has_rows ? QString() : QStringLiteral("（无）")));
        if (has_rows && first < 0) first = i;
    }
    tabs_ = _add_tab_row(names, [this](int page) { show_page(page); });
    for (size_t i = 0; i < pages_.size(); ++i) tabs_[i]->setEnabled(!pages_[i].rows.empty());

    page_area_ = new QWidget(this);
    page_area_->setObjectName(QStringLiteral("itemSetPage"));
    auto *page_layout = new QVBoxLayout(page_area_);
    page_layout->setContentsMargins(0, 4, 0, 0);
    page_layout->setSpacing(5);
    content->addWidget(page_area_);
    content->addStretch(1);

    // show_page does not touch the tabs, so the opening tab is checked here.
    tabs_[size_t(first)]->setChecked(true);
    show_page(first);
}

void ItemSetDialog::show_page(int page) {
    if (!page_area_ || page < 0 || page >= int(pages_.size())) return;
    current_page_ = page;
    // The static_cast is sound because page_area_'s layout is the QVBoxLayout made in the
    // constructor.
    auto *layout = static_cast<QVBoxLayout *>(page_area_->layout());
    clear_layout(layout);

    auto *header_row = new QHBoxLayout();
    header_row->setContentsMargins(7, 0, 7, 0);
    header_row->setSpacing(4);
    // A width of 0 lets the label stretch over the icon column. The fixed widths match the 48, 52
    // and 56 of the card's number labels below.
    auto add_heading = [&](const QString &text, int width) {
        auto *label = new QLabel(text, page_area_);
        label->setObjectName(QStringLiteral("tableSub"));
        if (width > 0) {
            label->setFixedWidth(width);
            label->setAlignment(Qt::AlignCenter);
            header_row->addWidget(label);
        } else {
            header_row->addWidget(label, 1);
        }
    };
    add_heading(QStringLiteral("三神装"), 0);
    add_heading(QStringLiteral("推荐分"), 48);
    add_heading(QStringLiteral("对局数"), 52);
    add_heading(QStringLiteral("平均排名"), 56);
    layout->addLayout(header_row);

    const Json &rows = pages_[size_t(page)].rows;
    int shown = 0;
    for (const Json &row : rows) {
        // Post-increment: the check fails for rows 0 to 9 and breaks on the eleventh, so at most
        // MAX_ROWS cards are built.
        if (shown++ == MAX_ROWS) break;
        auto *card = new QFrame(page_area_);
        card->setObjectName(QStringLiteral("variantRow"));
        auto *line = new QHBoxLayout(card);
        line->setContentsMargins(6, 4, 6, 4);
        line->setSpacing(4);
        const Json *keys = json_member(row, "key");
        int icons = 0;
        if (keys && keys->is_array()) {
            for (const Json &entry : *keys) {
                // The same pattern caps the icons at three per row.
                if (icons++ == 3) break;
                const QString key = json_text(&entry);
                // An unknown key gets an empty icon address and its key as tooltip, and the
                // tooltip doubles as the fallback name drawn without an image.
                const ItemInfo *item = items_->find(key);
                auto *icon = new RemoteImage(item ? item->icon : QString(), 4, card);
                icon->setFixedSize(28, 28);
                icon->setObjectName(QStringLiteral("itemSetIcon"));
                icon->setToolTip(item && !item->name.isEmpty() ? item->name : key);
                icon->set_fallback_name(icon->toolTip());
                line->addWidget(icon);
            }
        }
        line->addStretch(1);
        auto *score = meta_label(optional_number(row, "score", 1), 48, card);
        score->setToolTip(
            QStringLiteral("推荐分：平均排名经样本量收缩后映射到 0-100\n"
                           "（第 1 名=100、4.5 名=50，越高越好）；同分按对局数排序"));
        line->addWidget(score);
        // A missing or non-integer count shows as 0.
        line->addWidget(meta_label(grouped_count(json_to_int(json_member(row, "count")).value_or(0)), 52, card));
        line->addWidget(meta_label(optional_number(row, "place", 2), 56, card));
        layout->addWidget(card);
    }
    // Pushes the cards to the top when fewer than fill the page.
    layout->addStretch(1);
}

}  // namespace velkor
