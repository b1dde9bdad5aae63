#pragma once

#include <map>
#include <memory>
#include <vector>

#include <QStringList>

#include "velkor/core/data/comp_model.h"
#include "velkor/ui/widgets/popup_dialog.h"

class QPushButton;

namespace velkor {

class ApiClient;

// Which hero of a variant carries its emblems and with which set: the row of the heroes' special
// builds that shares an emblem and was played most (then scored best), earlier heroes first at a
// tie. Every other hero gets its best regular set; heroes without builds get no entry.
ItemsByKey variant_items_by_key(const QStringList &keys, const QStringList &emblems, const Json &builds,
                                const Json &special_builds);

// The comp's variants by board level: the core heroes and the flexible hero groups, each with its
// frequency, average placement and an import action that fills the pick area with it.
class VariantsDialog : public PopupDialog {
    Q_OBJECT
public:
    static constexpr int DIALOG_WIDTH = 540;
    static constexpr int DIALOG_HEIGHT = 500;

    VariantsDialog(QWidget *parent, const Comp &comp, const Json &detail, const ApiClient &api);

    // The level tab buttons, in the data's order (none without variants).
    const std::vector<QPushButton *> &tabs() const { return tabs_; }
    const QStringList &levels() const { return levels_; }
    void show_level(int index);
    int current_level() const { return current_level_; }
    QWidget *level_area() const { return level_area_; }
    // The "[导入]" buttons of the shown level, in row order.
    const std::vector<QPushButton *> &import_buttons() const { return import_buttons_; }

    // Emits import_requested with the variant's recommended items, then accepts.
    void import_variant(const QStringList &keys, const QString &label, const QStringList &emblems);

signals:
    void import_requested(const QStringList &keys, const QString &label, const velkor::ItemsByKey &items_by_key);

private:
    QWidget *_unit_icon(const QString &key, int size, QWidget *parent) const;
    QWidget *_emblem_icon(const QString &key, QWidget *parent) const;

    QString comp_title_;
    std::shared_ptr<const UnitMap> units_;
    std::shared_ptr<const ItemMap> items_;
    Json variants_ = Json::object();
    Json builds_ = Json::object();
    Json special_builds_ = Json::object();
    QStringList levels_;
    std::vector<QPushButton *> tabs_;
    std::vector<QPushButton *> import_buttons_;
    QWidget *level_area_ = nullptr;
    int current_level_ = -1;
};

}  // namespace velkor
