#pragma once

#include <vector>

#include <QDialog>
#include <QPushButton>
#include <QStringList>

#include "velkor/core/data/comp_model.h"
#include "velkor/ui/pick/picture_choice_button.h"

class QGridLayout;
class QLabel;

namespace velkor {

// One hero tile of the picker: icon in a frame of the cost colour, name along the bottom, and a
// dark veil with "✓" while ticked. Every click reports the hero's key.
class HeroChoiceButton : public PictureChoiceButton {
    Q_OBJECT
public:
    HeroChoiceButton(const Hero &hero, bool selected, QWidget *parent = nullptr);

    const Hero &hero() const { return hero_; }

signals:
    void toggled_hero(const QString &key);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Hero hero_;
};

// The modal picker that fills the pick area: the set's heroes one cost at a time on five tabs,
// ticked and unticked across tabs, at most MAX_SELECTED at once; a row of the heroes' traits above
// the grid ticks a trait's heroes at once. A tick refused for the limit is said in the footer.
// "×" and "完成" accept (the ticks are kept); Escape rejects.
class HeroPickerDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int MAX_SELECTED = 10;
    static constexpr int WIDTH = 340;
    static constexpr int HEIGHT = 392;
    static const QString HINT;
    static const QString FULL_HINT;

    HeroPickerDialog(QWidget *parent, std::vector<Hero> heroes, const QStringList &selected_keys, int initial_cost = 1);

    std::vector<Hero> heroes;
    QStringList selected;  // ticked keys in ticking order; the keys passed in come first
    int cost = 1;

    QPushButton *cost_tab(int tab_cost) const { return cost_tabs_.value(tab_cost - 1); }
    QLabel *count_label() const { return count_; }
    QGridLayout *grid() const { return grid_; }
    QLabel *hint_label() const { return hint_; }
    // One button per trait of the heroes, by name.
    QList<QPushButton *> trait_buttons() const { return trait_buttons_; }
    // The trait's heroes by cost, then name.
    std::vector<const Hero *> heroes_of_trait(const QString &trait) const;
    // The tiles of the cost shown, in grid order.
    QList<HeroChoiceButton *> tiles() const { return tiles_; }

private:
    void _show_cost(int cost);
    void _toggle(const QString &key);
    // Ticks the trait's unticked heroes, cheapest first, while fewer than ten are ticked.
    void _tick_trait(const QString &trait);
    void _render();
    QWidget *_build_trait_row(QWidget *parent);
    void _show_full(bool full);

    QList<QPushButton *> cost_tabs_;
    QLabel *count_ = nullptr;
    QLabel *hint_ = nullptr;
    QGridLayout *grid_ = nullptr;
    QList<QPushButton *> trait_buttons_;
    QList<HeroChoiceButton *> tiles_;
};

}  // namespace velkor
