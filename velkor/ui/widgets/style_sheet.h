#pragma once

#include <QString>

namespace velkor {

// The program's style sheets, kept as .qss files in the program's Qt resources
// (velkor/ui/widgets/styles/). Every widget that carries one of these takes it from here.
enum class StyleSheet {
    application,         // tool tips, message boxes, input dialogs and the file chooser
    window,              // the main window and the pop-ups over it
    community,           // the community pages, their dialogs and message boxes
    login,               // the login dialog
    login_message,       // the login dialog's message dialog
    settings,            // the settings dialog
    name_dialog,         // the one-line naming dialog
    shop_finder_button,  // the calibration overlay's "find the shop" button
};

// The sheet's text, read from the resources once and kept for the life of the program.
const QString &style_sheet(StyleSheet sheet);

// A sheet that reads as a constant where it is applied (`setStyleSheet(COMMENT_STYLE)`), while its
// text is read only when first used: never during static initialisation, before the resources
// are registered.
class NamedStyleSheet {
public:
    constexpr explicit NamedStyleSheet(StyleSheet sheet) : sheet_(sheet) {}
    const QString &text() const { return style_sheet(sheet_); }
    operator const QString &() const { return text(); }

private:
    StyleSheet sheet_;
};

}  // namespace velkor
