#include "velkor/ui/widgets/style_sheet.h"

#include <array>

#include <QFile>
#include <QtGlobal>

namespace velkor {

namespace {

// Resource paths in the order of StyleSheet.
constexpr std::array<const char *, 8> SHEET_PATHS = {
    ":/velkor/styles/application.qss", ":/velkor/styles/window.qss",
    ":/velkor/styles/community.qss",   ":/velkor/styles/login.qss",
    ":/velkor/styles/message.qss",     ":/velkor/styles/settings.qss",
    ":/velkor/styles/name_dialog.qss", ":/velkor/styles/shop_finder_button.qss",
};

QString read_sheet(const char *path) {
    QFile file(QString::fromLatin1(path));
    if (!file.open(QIODevice::ReadOnly)) {
        // Only a broken build lacks a sheet; the widgets then show Qt's own look.
        qWarning("style sheet %s is missing from the resources", path);
        return {};
    }
    return QString::fromUtf8(file.readAll());
}

}  // namespace

const QString &style_sheet(StyleSheet sheet) {
    // Read once, on first use; the initialisation of a function-local static is thread-safe.
    static const std::array<QString, SHEET_PATHS.size()> sheets = [] {
        std::array<QString, SHEET_PATHS.size()> texts;
        for (std::size_t i = 0; i < SHEET_PATHS.size(); ++i) texts[i] = read_sheet(SHEET_PATHS[i]);
        return texts;
    }();
    return sheets.at(static_cast<std::size_t>(sheet));
}

}  // namespace velkor
