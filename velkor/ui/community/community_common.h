#pragma once

#include <functional>
#include <memory>

#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QVariant>

#include "velkor/core/base/json_io.h"
#include "velkor/ui/widgets/style_sheet.h"

class QAbstractButton;
class QWidget;

namespace velkor {

class CommunityClient;
class WorkerSet;

// The community client as the pages and their background tasks hold it: a task that outlives its
// page still has a client, also when a window made one of its own.
using CommunityHandle = std::shared_ptr<CommunityClient>;

// Shared by the share feed, its post cards, comment lines and the comments dialog.
inline constexpr int AUTO_REFRESH_MS = 45000;    // feed reload interval while the page is shown
inline constexpr int THUMBNAIL_HEIGHT = 200;     // post image thumbnail height, pixels
inline constexpr int THUMBNAIL_MAX_WIDTH = 440;  // post image thumbnail width at most, pixels

// Longest outside text (post body, comment, name) a widget shows; anything beyond is cut and
// marked, so that a hostile or mistaken megabyte of text cannot stall the layout of a feed.
inline constexpr int MAX_SHOWN_TEXT = 4000;

// The style sheet of the community pages, their dialogs, prompts and message boxes.
inline constexpr NamedStyleSheet COMMENT_STYLE{StyleSheet::community};

// A modal message box with `icon`, a single "确定" button and the community style. Title and text
// are shown as plain text (texts often come from the service).
void show_message(QWidget *parent, QMessageBox::Icon icon, const QString &title, const QString &text);
void show_warning(QWidget *parent, const QString &title, const QString &text);
void show_info(QWidget *parent, const QString &title, const QString &text);

// Enables or disables `widget`; does nothing when it has been destroyed meanwhile (a button whose
// feed was rebuilt or whose dialog closed while its task ran).
void set_enabled_if_alive(const QPointer<QWidget> &widget, bool flag);

// A modal one-line prompt; the entered text (untrimmed) and whether it was accepted.
struct AskResult {
    QString text;
    bool accepted = false;
};
AskResult ask_text(QWidget *parent, const QString &title, const QString &label);

// Outside text made safe to show: cut to MAX_SHOWN_TEXT characters. Widgets also show it with the
// plain-text format, so markup in it stays literal.
QString shown_text(const QString &text);

// Runs one community action as a task of `tasks` (a member of `owner`): `button` is disabled until
// the task has finished and re-enabled then if it still exists; `on_success` runs with the result
// while `owner` lives; a failure shows a warning box titled `failure_title` with the message.
// Results for an `owner` destroyed meanwhile are dropped.
void start_action(QWidget *owner, WorkerSet &tasks, QAbstractButton *button, std::function<QVariant()> operation,
                  std::function<void(const QVariant &)> on_success, const QString &failure_title);

// The success step of a like, reply or comment: the list's reload (nothing when `refresh` is empty).
std::function<void(const QVariant &)> refresh_after(std::function<void()> refresh);

// What a prompt's text must be: a comment or reply is trimmed and a blank one sends nothing; a
// report's reason goes as typed, also empty.
enum class PromptText { Required, AsTyped };

// Asks with a modal prompt (`title`, `label`) and, when the user accepts while `owner` still
// lives, runs `operation` with the text as start_action does.
void prompt_action(QWidget *owner, WorkerSet &tasks, QAbstractButton *button, const QString &title,
                   const QString &label, PromptText rule, std::function<QVariant(const QString &)> operation,
                   std::function<void(const QVariant &)> on_success, const QString &failure_title);

// A report: the prompt for the reason, then "已举报" with the thanks once the service has it.
void report_action(QWidget *owner, WorkerSet &tasks, QAbstractButton *button, const QString &title,
                   std::function<QVariant(const QString &reason)> operation, const QString &failure_title);

// Runs `apply` now, unless a modal dialog is open above `widget`'s window; then it waits until that
// has closed (checking every 100 ms while `widget` lives). Lists rebuild through this, so that no
// card or line is destroyed beneath a prompt, message box or preview it opened.
void apply_when_unblocked(QWidget *widget, std::function<void()> apply);

// The parent for a modal dialog opened on behalf of `widget`: its top-level window, which outlives
// the cards and lines that a feed reload may destroy while the dialog is open.
QWidget *dialog_parent(QWidget *widget);

}  // namespace velkor
