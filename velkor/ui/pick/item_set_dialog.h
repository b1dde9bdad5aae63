#pragma once

#include <memory>
#include <vector>

#include "velkor/core/data/comp_model.h"
#include "velkor/ui/widgets/popup_dialog.h"

class QButtonGroup;
class QPushButton;

namespace velkor {

class ApiClient;

// The ranked three-item sets one hero of the comp was built with, on two pages: regular sets and
// special sets (emblems, radiant or artifact items). Read-only; "×" accepts, Escape rejects.
class ItemSetDialog : public PopupDialog {
    Q_OBJECT
public:
    static constexpr int DIALOG_WIDTH = 420;
    static constexpr int DIALOG_HEIGHT = 460;
    static constexpr int MAX_ROWS = 10;

    // `rows` and `special_rows` are the hero's "builds" and "specialBuilds" entries of the comp's
    // detail (anything but an array counts as empty).
    ItemSetDialog(QWidget *parent, const Hero &hero, const Json &rows, const Json &special_rows, const ApiClient &api);

    // The page tab buttons, in page order (none when both pages are empty).
    const std::vector<QPushButton *> &tabs() const { return tabs_; }
    // Shows page 0 (regular) or 1 (special).
    void show_page(int page);
    int current_page() const { return current_page_; }
    QWidget *page_area() const { return page_area_; }

private:
    struct Page {
        QString name;
        Json rows;
    };

    std::shared_ptr<const ItemMap> items_;
    std::vector<Page> pages_;
    std::vector<QPushButton *> tabs_;
    QWidget *page_area_ = nullptr;
    int current_page_ = -1;
};

// Removes and destroys every item of a layout, nested layouts and their widgets included.
void clear_layout(class QLayout *layout);

}  // namespace velkor
