/*
 * Lets the user browse a comp's variants by population level and turn one into an import request.
 * The constructor copies the variants, builds and specialBuilds objects from the detail JSON,
 * using empty objects when a member is missing. It then makes one tab per variant key and shows
 * the first. show_level rebuilds the level area on every tab switch: a core hero row, then one
 * card per flex entry with counts, place and an import button. Import joins the core heroes with
 * the entry's heroes and asks variant_items_by_key for up to three items per hero, then emits and
 * closes.
 */
#include "velkor/ui/pick/variants_dialog.h"

#include <utility>

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "velkor/core/data/api_client.h"
#include "velkor/ui/pick/item_set_dialog.h"
#include "velkor/ui/widgets/remote_image.h"

namespace velkor {

namespace {

// The texts of an array member, empty entries dropped unless `keep_empty`.
QStringList texts_of(const Json &object, const char *key, bool keep_empty = false) {
    QStringList out;
    const Json *values = json_member(object, key);
    // A missing or non-array member gives an empty list.
    if (!values || !values->is_array()) return out;
    for (const Json &value : *values) {
        const QString text = json_text(&value);
        if (keep_empty || !text.isEmpty()) out.append(text);
    }
    return out;
}

const Json &rows_of(const Json &map, const QString &hero) {
    // The static empty array lets the function return a reference in every case, including a
    // missing or non-array hero entry.
    static const Json empty = Json::array();
    const Json *rows = json_member(map, hero.toStdString().c_str());
    return rows && rows->is_array() ? *rows : empty;
}

const Json &object_member(const Json &detail, const char *key) {
    static const Json empty = Json::object();
    const Json *value = json_member(detail, key);
    return value && value->is_object() ? *value : empty;
}

QLabel *meta_label(const QString &text, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    label->setObjectName(QStringLiteral("variantMeta"));
    return label;
}

}  // namespace

ItemsByKey variant_items_by_key(const QStringList &keys, const QStringList &emblems, const Json &builds,
                                const Json &special_builds) {
    const QSet<QString> emblem_set(emblems.begin(), emblems.end());
    QString carrier;
    QStringList carrier_items;
    if (!emblem_set.isEmpty()) {
        // Pairs compare count first, with score breaking ties: {120, 4.1} beats {120, 3.9}, and
        // both beat {90, 9.0}. The start of {-1, -1.0} lets any row with a non-negative count win.
        // Because the test is strict >, the first row wins an exact tie.
        std::pair<long long, double> best{-1, -1.0};
        for (const QString &hero : keys) {
            for (const Json &row : rows_of(special_builds, hero)) {
                // Empty entries are kept, so the first three positions match the stored build.
                const QStringList set = texts_of(row, "key", true);
                bool shares = false;
                // A row counts when any of its items is one of the emblems.
                for (const QString &item : set) shares = shares || emblem_set.contains(item);
                if (!shares) continue;
                // A missing count or score is weighed as 0.
                const std::pair<long long, double> weight{json_to_int(json_member(row, "count")).value_or(0),
                                                          json_to_real(json_member(row, "score")).value_or(0.0)};
                if (weight > best) {
                    best = weight;
                    carrier = hero;
                    carrier_items = set.mid(0, 3);
                }
            }
        }
    }
    ItemsByKey items;
    for (const QString &hero : keys) {
        // The carrier gets its special build even when builds also has rows for it.
        if (!carrier.isEmpty() && hero == carrier) {
            items[hero] = carrier_items;
            continue;
        }
        const Json &rows = rows_of(builds, hero);
        // Heroes without build rows are left out of the map.
        if (rows.empty()) continue;
        // The first build row is used as it comes in the data; an all-empty result leaves the hero
        // out.
        const QStringList best = texts_of(rows.front(), "key", true).mid(0, 3);
        if (!best.isEmpty()) items[hero] = best;
    }
    return items;
}

VariantsDialog::VariantsDialog(QWidget *parent, const Comp &comp, const Json &detail, const ApiClient &api)
    : PopupDialog(parent, comp.title + QStringLiteral(" · 变阵"), DIALOG_WIDTH, DIALOG_HEIGHT),
      comp_title_(comp.title),
      units_(api.units()),
      items_(api.items()),
      variants_(object_member(detail, "variants")),
      builds_(object_member(detail, "builds")),
      special_builds_(object_member(detail, "specialBuilds")) {
    // Null maps are replaced with empty ones, so later lookups never dereference null.
    if (!units_) units_ = std::make_shared<UnitMap>();
    if (!items_) items_ = std::make_shared<ItemMap>();
    // With no variants only the message is shown. level_area_ stays null, so show_level returns at
    // once.
    if (variants_.empty()) {
        auto *empty = new QLabel(QStringLiteral("该阵容暂无变阵数据"), this);
        empty->setObjectName(QStringLiteral("emptyState"));
        empty->setAlignment(Qt::AlignCenter);
        content->addWidget(empty);
        return;
    }

    // Tabs follow the order in which the variants object iterates its keys. Tab i shows
    // levels_[i].
    for (auto it = variants_.begin(); it != variants_.end(); ++it) levels_.append(qstr(it.key()));
    QStringList names;
    for (const QString &level : levels_) names.append(level + QStringLiteral(" 人口"));
    tabs_ = _add_tab_row(names, [this](int index) { show_level(index); });

    level_area_ = new QWidget(this);
    level_area_->setObjectName(QStringLiteral("variantLevel"));
    auto *level_layout = new QVBoxLayout(level_area_);
    level_layout->setContentsMargins(0, 4, 0, 0);
    level_layout->setSpacing(6);
    content->addWidget(level_area_);
    content->addStretch(1);

    tabs_.front()->setChecked(true);
    show_level(0);
}

QWidget *VariantsDialog::_unit_icon(const QString &key, int size, QWidget *parent) const {
    const UnitInfo *unit = units_->find(key);
    auto *icon = new RemoteImage(unit ? unit->icon : QString(), 5, parent);
    icon->setFixedSize(size, size);
    // A missing unit, or a cost of 0, takes the cost-1 colour.
    const int cost = unit ? unit->cost : 1;
    icon->setStyleSheet(QStringLiteral("border: 1.5px solid %1;border-radius: 6px;")
                            .arg(COST_COLORS.value(cost ? cost : 1, COST_FALLBACK_COLOR)));
    icon->setToolTip(unit && !unit->name.isEmpty() ? unit->name : key);
    // The fallback text is the same name the tooltip shows, either the unit's name or the key.
    icon->set_fallback_name(icon->toolTip());
    return icon;
}

QWidget *VariantsDialog::_emblem_icon(const QString &key, QWidget *parent) const {
    const ItemInfo *item = items_->find(key);
    auto *icon = new RemoteImage(item ? item->icon : QString(), 4, parent);
    icon->setFixedSize(24, 24);
    icon->setObjectName(QStringLiteral("variantEmblem"));
    const QString name = item && !item->name.isEmpty() ? item->name : key;
    icon->setToolTip(name + QStringLiteral("\n该变阵 ≥20% 玩家佩戴此纹章，羁绊档位需将其计入。"));
    icon->set_fallback_name(name);
    return icon;
}

void VariantsDialog::show_level(int index) {
    // The guard covers the empty-state dialog, which has no level area, and out-of-range tab
    // indexes.
    if (!level_area_ || index < 0 || index >= levels_.size()) return;
    current_level_ = index;
    // The import buttons are collected afresh along with the rebuilt cards.
    import_buttons_.clear();
    auto *layout = static_cast<QVBoxLayout *>(level_area_->layout());
    clear_layout(layout);

    const QString level = levels_[index];
    const Json &variant = variants_[level.toStdString()];
    // The stored list keeps empty entries and goes into the import keys. The displayed list drops
    // them.
    const QStringList core_stored = texts_of(variant, "coreHeros", true);
    const QStringList core = texts_of(variant, "coreHeros");
    if (!core.isEmpty()) {
        auto *row = new QHBoxLayout();
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(4);
        auto *heading = new QLabel(QStringLiteral("核心"), level_area_);
        heading->setObjectName(QStringLiteral("variantHeading"));
        row->addWidget(heading);
        for (const QString &key : core) row->addWidget(_unit_icon(key, 34, level_area_));
        row->addStretch(1);
        layout->addLayout(row);
    }

    const Json *flex = json_member(variant, "flexHeros");
    int number = 0;
    if (flex && flex->is_array()) {
        for (const Json &entry : *flex) {
            // Cards are numbered from 1; the number names the imported variant.
            ++number;
            auto *card = new QFrame(level_area_);
            card->setObjectName(QStringLiteral("variantRow"));
            auto *line = new QHBoxLayout(card);
            line->setContentsMargins(8, 6, 8, 6);
            line->setSpacing(4);
            const QStringList heroes = texts_of(entry, "heros", true);
            const QStringList emblems = texts_of(entry, "emblems");
            // Four or fewer heroes get 40 px icons; longer rows get 34 px.
            const int size = heroes.size() <= 4 ? 40 : 34;
            for (const QString &key : heroes) line->addWidget(_unit_icon(key, size, card));
            if (!emblems.isEmpty()) {
                line->addWidget(meta_label(QStringLiteral("+"), card));
                for (const QString &key : emblems) line->addWidget(_emblem_icon(key, card));
            }
            line->addStretch(1);
            auto *count = meta_label(grouped_count(json_to_int(json_member(entry, "count")).value_or(0)), card);
            count->setFixedWidth(48);
            count->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            line->addWidget(count);
            auto *place =
                meta_label(QString::number(json_to_real(json_member(entry, "place")).value_or(0.0), 'f', 2), card);
            place->setFixedWidth(38);
            place->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            line->addWidget(place);

            auto *button = new QPushButton(QStringLiteral("[导入]"), card);
            button->setObjectName(QStringLiteral("importLink"));
            // Turning off auto-default keeps Enter in the dialog from triggering an import.
            button->setAutoDefault(false);
            button->setCursor(Qt::PointingHandCursor);
            if (!emblems.isEmpty()) {
                QStringList names;
                for (const QString &key : emblems) {
                    const ItemInfo *item = items_->find(key);
                    names.append(item && !item->name.isEmpty() ? item->name : key);
                }
                button->setToolTip(QStringLiteral("该变阵通常带 ") + names.join(QStringLiteral("、")) +
                                   QStringLiteral("：\n导入时会优先为携带者配上含该纹章的三神装（如有数据）。"));
            }
            // The keys are the core heroes followed by this entry's heroes. A hero in both lists
            // appears twice.
            const QStringList keys = core_stored + heroes;
            const QString label =
                comp_title_ + QStringLiteral(" ") + level + QStringLiteral("人口变阵") + QString::number(number);
            connect(button, &QPushButton::clicked, this,
                    [this, keys, label, emblems] { import_variant(keys, label, emblems); });
            line->addWidget(button);
            import_buttons_.push_back(button);
            layout->addWidget(card);
        }
    }
}

void VariantsDialog::import_variant(const QStringList &keys, const QString &label, const QStringList &emblems) {
    // The items are computed at click time from the stored builds, then the dialog closes with
    // accept.
    emit import_requested(keys, label, variant_items_by_key(keys, emblems, builds_, special_builds_));
    accept();
}

}  // namespace velkor
