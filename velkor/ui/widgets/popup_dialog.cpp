/*
 * Builds the shared popup frame. The constructor places a named frame inside a translucent
 * frameless dialog and adds the header. Unless Body::none is given, it also adds a scroll area
 * whose host widget holds `content`. set_summary and _add_tab_row add to that content, and
 * set_summary does nothing without it. show_near positions the popup on screen. grouped_count
 * formats numbers for the popups' text.
 */
#include "velkor/ui/widgets/popup_dialog.h"

#include <algorithm>

#include <QButtonGroup>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "velkor/ui/widgets/elided_label.h"

namespace velkor {

// The public form always builds the scrolling body.
PopupDialog::PopupDialog(QWidget *parent, const QString &title, int width, int height)
    : PopupDialog(parent, title, width, height, Body::scrolling) {}

PopupDialog::PopupDialog(QWidget *parent, const QString &title, int width, int height, Body body) : QDialog(parent) {
    setModal(true);
    setWindowTitle(title);  // never drawn (frameless); names the window for the desktop
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    // With a translucent background only what the style sheet paints on the frame shows; the
    // dialog's own rectangle stays unfilled.
    setAttribute(Qt::WA_TranslucentBackground, true);
    setFixedSize(width, height);
    // Without a parent no sheet is copied, and the object names get no rules from here.
    if (parent) setStyleSheet(parent->window()->styleSheet());

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("heroPicker"));
    outer->addWidget(frame);
    frame_layout = new QVBoxLayout(frame);
    frame_layout->setContentsMargins(0, 0, 0, 0);
    frame_layout->setSpacing(0);

    header = new QHBoxLayout();
    header->setContentsMargins(12, 9, 9, 6);
    header->setSpacing(8);
    title_ = new QLabel(title, frame);
    title_->setObjectName(QStringLiteral("pickerTitle"));
    title_->setTextFormat(Qt::PlainText);
    close_ = new QPushButton(QStringLiteral("×"), frame);
    close_->setObjectName(QStringLiteral("pickerClose"));
    // Auto-default off keeps Return pressed inside the popup from triggering the close button.
    close_->setAutoDefault(false);
    connect(close_, &QPushButton::clicked, this, &QDialog::accept);
    header->addWidget(title_);
    header->addStretch(1);
    header->addWidget(close_);
    frame_layout->addLayout(header);
    // With Body::none construction ends here, leaving content null.
    if (body == Body::none) return;

    auto *scroll = new QScrollArea(frame);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setObjectName(QStringLiteral("popupScroll"));
    // The viewport does not fill its background, so the frame's colour shows through.
    scroll->viewport()->setAutoFillBackground(false);
    // Created without a parent; setWidget hands it to the scroll area, which owns it from then on.
    auto *host = new QWidget();
    host->setObjectName(QStringLiteral("popupHost"));
    content = new QVBoxLayout(host);
    content->setContentsMargins(12, 2, 12, 10);
    content->setSpacing(5);
    scroll->setWidget(host);
    frame_layout->addWidget(scroll, 1);
}

void PopupDialog::set_summary(const QString &text) {
    if (!content) return;
    // The old line goes first (deleting null does nothing), so repeated calls leave at most one
    // summary.
    delete summary_;
    summary_ = nullptr;
    if (text.isEmpty()) return;
    summary_ = new ElidedLabel(text, frame);
    summary_->setObjectName(QStringLiteral("tableSub"));
    summary_->setTextFormat(Qt::PlainText);
    // Index 0 keeps the line above anything already in content, such as tab rows.
    content->insertWidget(0, summary_);
}

std::vector<QPushButton *> PopupDialog::_add_tab_row(const QStringList &names, const std::function<void(int)> &show) {
    auto *row = new QHBoxLayout();
    row->setSpacing(6);
    auto *group = new QButtonGroup(this);
    // Exclusive: checking one tab unchecks the rest.
    group->setExclusive(true);
    std::vector<QPushButton *> tabs;
    for (int i = 0; i < names.size(); ++i) {
        auto *tab = new QPushButton(names[i], this);
        tab->setObjectName(QStringLiteral("variantLevelTab"));
        tab->setCheckable(true);
        tab->setAutoDefault(false);
        // The group id is the tab's position in names.
        group->addButton(tab, i);
        // show and i are captured by value, so the callback stays valid after the caller's
        // function object goes away.
        connect(tab, &QPushButton::clicked, this, [show, i] { show(i); });
        row->addWidget(tab);
        tabs.push_back(tab);
    }
    row->addStretch(1);
    content->addLayout(row);
    return tabs;
}

void PopupDialog::show_near(QWidget *anchor) {
    if (!anchor) return;
    const QPoint centre = anchor->window()->geometry().center();
    // Centred on the anchor window's centre, each coordinate clamped at 0. A 400-wide popup over a
    // window centred at x=150 goes to x=0, not -50.
    move(std::max(0, centre.x() - width() / 2), std::max(0, centre.y() - height() / 2));
}

QString grouped_count(long long count) {
    QString digits = QString::number(count < 0 ? -count : count);
    // Commas are inserted from the right every three digits. For 1234567 the insert index goes 4,
    // then 1, giving "1,234,567". The loop stops before 0, so no comma leads.
    for (qsizetype at = digits.size() - 3; at > 0; at -= 3) digits.insert(at, QLatin1Char(','));
    // The sign is added back after grouping so it never counts as a digit.
    return count < 0 ? QStringLiteral("-") + digits : digits;
}

}  // namespace velkor
