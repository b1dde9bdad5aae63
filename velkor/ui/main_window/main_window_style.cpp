/*
 * Builds the main window's whole Qt style sheet as one string from six raw-string rule groups.
 * Rules reach widgets by object name, such as the variantButton and importLink names the comp
 * actions set, and by dynamic properties like active, kind and full. Qt re-reads those properties
 * only when a widget is repolished after setProperty. The groups are joined in a fixed order, so
 * when two rules of equal specificity match one widget, the rule from the later group wins.
 * Nothing here holds state, and each call rebuilds the same text.
 */
#include "velkor/ui/main_window/main_window_style.h"

namespace velkor {

namespace {

// Type selectors that reach every widget: the main window background, plus the default text color,
// font family list and 12 px size. Any object-name rule below is more specific and overrides
// these, as #appTitle's 15 px and #footer's 10 px do. The font families are tried in order until
// an installed one is found.
const char *GLOBAL_RULES = R"(
QMainWindow { background: #0c0f18; }
QWidget {
    color: #e9ecf5;
    font-family: "Microsoft YaHei UI", "Segoe UI", "PingFang SC", "Arial";
    font-size: 12px;
}
)";

// Styles the frame, title bar, footer and data-state panel. Equal min and max sizes pin
// #titleButton to a 28 px square and #titleCommunityButton to 68 by 28.
// #titleButton[active="true"] appears twice: the first rule gives it the hover text color and
// background, and the later one replaces that background and adds a border. An active button
// therefore looks different from a merely hovered one. #autoPickMark likewise changes its
// background through its active property.
const char *FRAME_RULES = R"(
#root { background: rgba(12,15,24,248); border: 1px solid rgba(232,195,116,58); border-radius: 12px; }
#titleBar { background: rgba(255,255,255,8); border: none; border-bottom: 1px solid rgba(232,195,116,45); }
#appTitle { color: #f1d18a; font-weight: 800; font-size: 15px; }
#userBadge {
    color: #d8deea; background: rgba(255,255,255,14); border: 1px solid rgba(232,195,116,32);
    border-radius: 6px; padding: 1px 6px; font-size: 11px;
}
#titleButton {
    border: none; background: transparent; color: #98a0b5;
    min-width: 28px; max-width: 28px; min-height: 28px; max-height: 28px;
    border-radius: 7px; padding: 0px;
}
#titleButton:hover, #titleButton[active="true"] { color: #e8c374; background: rgba(255,255,255,18); }
#titleButton[active="true"] { background: rgba(232,195,116,46); border: 1px solid rgba(232,195,116,150); }
#autoPickMark { background: #5c6478; border-radius: 3px; }
#autoPickMark[active="true"] { background: #3ccf6e; }
#titleCommunityButton {
    border: 1px solid rgba(232,195,116,70); background: rgba(232,195,116,14); color: #e8c374;
    min-width: 68px; max-width: 68px; min-height: 28px; max-height: 28px;
    border-radius: 7px; font-size: 11px; font-weight: 800;
}
#titleCommunityButton:hover, #titleCommunityButton[active="true"] {
    color: #101421; background: #e8c374; border-color: #ffe0a0;
}
#footer {
    color: #5c6478; background: rgba(0,0,0,55); border: none; border-top: 1px solid rgba(232,195,116,30);
    padding: 6px 12px; font-size: 10px;
}
#dataState { background: rgba(16,20,33,228); border: 1px solid rgba(232,195,116,40); border-radius: 8px; }
#dataStateText { color: #cfd6e6; font-size: 12px; background: transparent; border: none; }
#dataRetry {
    border: 1px solid rgba(232,195,116,90); border-radius: 7px; background: rgba(232,195,116,20);
    color: #e8c374; padding: 5px 18px; font-size: 12px; font-weight: 700;
}
#dataRetry:hover { background: rgba(232,195,116,36); color: #ffe0a0; }
)";

// Styles combo boxes in general, then the comp filter and the trait pills. #compFilter QLineEdit
// reaches the line edit inside an editable comp filter and makes it transparent and borderless, so
// only the combo's own frame shows. The item-view rules style the drop-down list, with taller,
// padded rows for the comp filter. QComboBox:disabled greys the text of a combo that cannot be
// used.
const char *SELECTOR_RULES = R"(
QComboBox {
    background: rgba(255,255,255,13); border: 1px solid rgba(232,195,116,38); border-radius: 8px;
    padding: 4px 8px; min-height: 17px;
}
QComboBox:disabled { color: #98a0b5; }
QComboBox::drop-down { border: none; width: 14px; }
QComboBox QAbstractItemView { background: #141828; selection-background-color: #2a3044; }
#compFilter { font-size: 13px; font-weight: 700; min-height: 28px; border-color: rgba(232,195,116,64); }
#compFilter QLineEdit {
    background: transparent; border: none; padding: 0px; font-size: 13px; font-weight: 700; color: #e9ecf5;
}
#compFilter QAbstractItemView::item { min-height: 26px; padding: 2px 8px; }
#traitPill { background: #1d2031; border: 1px solid #2c3047; border-radius: 5px; }
#traitCount { color: #c9b58a; font-size: 13px; font-weight: 700; }
)";

// The bot control panel: its frame, the auto-pick switch, the status line and the lineup buttons.
const char *BOT_PANEL_RULES = R"(
#ocrPanel { background: rgba(9,13,22,249); border: none; border-top: 1px solid rgba(232,195,116,45); }
#hotkeyHint {
    color: #ffe0a0; background: rgba(232,195,116,20); border: 1px solid rgba(232,195,116,65);
    border-radius: 8px; font-size: 11px; font-weight: 800; padding: 5px 10px;
}
#hotkeyHint:hover { border-color: rgba(232,195,116,150); color: #ffeebf; }
#hotkeyHint:disabled { color: #7d8598; border-color: rgba(255,255,255,20); }
#hotkeyHint[active="true"] { color: #7ee2aa; background: rgba(60,207,110,22); border-color: rgba(60,207,110,110); }
#hotkeyHint[active="true"]:hover { border-color: rgba(60,207,110,190); }
#statusDot { background: #5c6478; border-radius: 3px; }
#statusDot[kind="ready"] { background: #3ccf6e; }
#statusDot[kind="busy"] { background: #e8a23c; }
#ocrStatus { color: #98a0b5; font-size: 10px; }
#ocrButton {
    border: 1px solid rgba(255,255,255,26); border-radius: 8px; background: #1a2131; color: #b6bfd0;
    padding: 5px 10px; font-size: 11px;
}
#ocrButton:hover { border-color: rgba(232,195,116,115); color: #e8c374; }
#variantButton {
    border: 1px solid rgba(232,195,116,95); border-radius: 8px; background: rgba(232,195,116,18); color: #e8c374;
    padding: 4px 14px; font-size: 12px; font-weight: 800;
}
#variantButton:hover { background: rgba(232,195,116,34); border-color: rgba(232,195,116,170); color: #ffe0a0; }
#deleteLineupButton {
    border: 1px solid rgba(232,76,76,90); border-radius: 8px; background: rgba(232,76,76,14); color: #ff8a8a;
    padding: 4px 14px; font-size: 12px; font-weight: 800;
}
#deleteLineupButton:hover { background: rgba(232,76,76,30); border-color: rgba(232,76,76,170); color: #ff5c5c; }
QLineEdit#lineupCode {
    background: rgba(255,255,255,13); border: 1px solid rgba(255,255,255,18); border-radius: 8px;
    padding: 4px 8px; min-height: 17px;
}
#calibrationHint { background: rgba(232,162,60,16); border: 1px solid rgba(232,162,60,80); border-radius: 8px; }
#calibrationHintText { color: #e8a23c; font-size: 11px; font-weight: 700; background: transparent; border: none; }
#calibrateNow, #autoCalibrateNow {
    border: 1px solid rgba(232,195,116,95); border-radius: 7px; background: rgba(232,195,116,22); color: #e8c374;
    padding: 3px 10px; font-size: 11px; font-weight: 800;
}
#calibrateNow:hover, #autoCalibrateNow:hover { background: rgba(232,195,116,38); border-color: rgba(232,195,116,170); color: #ffe0a0; }
#noticeBubble {
    background: rgba(16,20,33,240); border: 1px solid rgba(255,255,255,40); border-radius: 8px;
    color: #e9ecf5; padding: 7px 10px; font-size: 12px;
}
#noticeBubble[kind="busy"] { border-color: rgba(232,162,60,200); }
#noticeBubble[kind="ready"] { border-color: rgba(60,207,110,200); }
)";

// The pick area, its scroll bars and the hero picker.
const char *PICK_AREA_RULES = R"(
#targetSlot { color: #5c6478; font-size: 26px; font-weight: 300; }
#traitScroll, #traitContent { background: transparent; border: none; }
QScrollBar:horizontal { height: 5px; background: transparent; border: none; margin: 0px; }
QScrollBar:vertical { width: 5px; background: transparent; border: none; margin: 0px; }
QScrollBar::handle:horizontal { background: rgba(232,195,116,64); border-radius: 2px; min-width: 25px; }
QScrollBar::handle:vertical { background: rgba(232,195,116,64); border-radius: 2px; min-height: 25px; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0px; height: 0px; border: none; background: transparent; }
QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }
#heroPicker { background: rgba(13,16,26,253); border: 1px solid rgba(232,195,116,86); border-radius: 9px; }
#pickerTitle { font-size: 12px; font-weight: 700; }
#pickerCount { color: #e8c374; font-size: 10px; }
#pickerClose { border: none; background: transparent; color: #5c6478; font-size: 17px; }
#pickerHint { color: #5c6478; font-size: 9px; }
#pickerHint[full="true"] { color: #e8a23c; font-weight: 700; }
#pickerTraits, #pickerTraitContent { background: transparent; border: none; }
#pickerTrait {
    background: #171c2a; border: 1px solid rgba(232,195,116,60); border-radius: 5px; padding: 2px 7px;
    color: #cfd6e6; font-size: 10px;
}
#pickerTrait:hover { border-color: rgba(232,195,116,150); color: #e8c374; }
#pickerDone {
    border: 1px solid rgba(232,195,116,107); border-radius: 6px; background: rgba(168,127,53,46); color: #e8c374;
    padding: 5px 14px; font-size: 10px;
}
#pickerScroll, #pickerContent { background: transparent; border: none; }
#costTab1, #costTab2, #costTab3, #costTab4, #costTab5 {
    background: #171c2a; border-radius: 5px; padding: 4px; color: #98a0b5;
}
#costTab1 { border: 1px solid #8d97a5; }
#costTab2 { border: 1px solid #27b563; }
#costTab3 { border: 1px solid #3d8bff; }
#costTab4 { border: 1px solid #c45ef5; }
#costTab5 { border: 1px solid #ffb13d; }
#costTab1:checked { background: #8d97a5; color: #ffffff; }
#costTab2:checked { background: #27b563; color: #ffffff; }
#costTab3:checked { background: #3d8bff; color: #ffffff; }
#costTab4:checked { background: #c45ef5; color: #ffffff; }
#costTab5:checked { background: #ffb13d; color: #ffffff; }
)";

// The comp's actions in the trait row and the item, item-set and variants pop-ups.
const char *DETAIL_RULES = R"(
#importLink {
    border: none; background: transparent; padding: 0px; color: #e8c374; font-size: 10px;
    min-height: 16px; max-height: 16px;
}
#importLink:hover { color: #ffe0a0; text-decoration: underline; }
#importLink[active="true"] { color: #8ff0b8; }
#itemTabs::pane { border: none; background: transparent; }
#itemTabs QTabBar::tab {
    background: #171c2a; border: 1px solid rgba(255,255,255,30); border-radius: 6px; padding: 5px 18px;
    margin-right: 3px; color: #98a0b5; font-size: 11px; font-weight: 700;
}
#itemTabs QTabBar::tab:selected { background: rgba(232,195,116,26); color: #e8c374; border-color: rgba(232,195,116,150); }
#variantLevelTab {
    background: #171c2a; border: 1px solid rgba(255,255,255,30); border-radius: 7px; padding: 5px 16px;
    color: #98a0b5; font-size: 12px; font-weight: 700;
}
#variantLevelTab:hover { border-color: rgba(232,195,116,110); color: #e8c374; }
#variantLevelTab:checked { background: rgba(232,195,116,26); color: #e8c374; border-color: rgba(232,195,116,150); }
#variantRow { background: #111521; border: 1px solid rgba(255,255,255,12); border-radius: 6px; }
#variantMeta { color: #cfd6e6; font-size: 11px; min-width: 32px; }
#tableSub, #variantHeading { color: #7d8598; font-size: 11px; }
#emptyState { color: #5c6478; padding: 25px; qproperty-alignment: AlignCenter; }
)";

}  // namespace

// Each group is converted from UTF-8 and appended in a fixed sequence. The scroll-bar rules in
// PICK_AREA_RULES are type selectors, so they shape every scroll bar in the window, not only the
// pick area's. DETAIL_RULES pins #importLink to a 16 px height, matching setFixedHeight(16) on the
// like and comment buttons; its [active="true"] rule is what a liked comp's button shows.
// BOT_PANEL_RULES gives #statusDot and #noticeBubble a separate look for each kind value, "ready"
// or "busy".
QString main_window_style() {
    // Each part of the window adds its own rules after the frame's.
    return QString::fromUtf8(GLOBAL_RULES) + QString::fromUtf8(FRAME_RULES) + QString::fromUtf8(SELECTOR_RULES) +
           QString::fromUtf8(BOT_PANEL_RULES) + QString::fromUtf8(PICK_AREA_RULES) + QString::fromUtf8(DETAIL_RULES);
}

}  // namespace velkor
