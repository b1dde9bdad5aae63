/*
 * Builds a frameless, translucent, fixed-size modal popup: an outer frame holding a header row
 * with a plain-text title and a close button, above a scroll area whose transparent host widget
 * carries the protected content layout. show_near only moves the dialog to the centre of the
 * anchor's window; showing it is left to the caller. grouped_count formats integers with commas
 * between groups of three digits.
 */
#include "velkor/widgets/popup_dialog.h"

#include <algorithm>

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace velkor {

PopupDialog::PopupDialog(QWidget *parent, const QString &title, int width, int height) : QDialog(parent) {
    setModal(true);
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground, true);
    setFixedSize(width, height);
    // Copying the top-level window's sheet lets its rules for heroPicker, pickerTitle and
    // pickerClose style this separate window.
    if (parent) setStyleSheet(parent->window()->styleSheet());

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("heroPicker"));
    outer->addWidget(frame);
    auto *layout = new QVBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *header = new QHBoxLayout();
    header->setContentsMargins(12, 9, 9, 6);
    header->setSpacing(8);
    title_ = new QLabel(title, frame);
    title_->setObjectName(QStringLiteral("pickerTitle"));
    title_->setTextFormat(Qt::PlainText);
    close_ = new QPushButton(QStringLiteral("×"), frame);
    close_->setObjectName(QStringLiteral("pickerClose"));
    // The close button never becomes the default button when focused, so Enter pressed elsewhere
    // in the popup does not trigger it.
    close_->setAutoDefault(false);
    connect(close_, &QPushButton::clicked, this, &QDialog::accept);
    header->addWidget(title_);
    header->addStretch(1);
    header->addWidget(close_);
    layout->addLayout(header);

    scroll_ = new QScrollArea(frame);
    // The scroll area is resizable, so the host stretches to the viewport's width and scrolls only
    // vertically once the content outgrows the height.
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setObjectName(QStringLiteral("popupScroll"));
    scroll_->setStyleSheet(QStringLiteral("#popupScroll { background: transparent; }"));
    scroll_->viewport()->setAutoFillBackground(false);
    auto *host = new QWidget();
    host->setAttribute(Qt::WA_TranslucentBackground, true);
    host->setObjectName(QStringLiteral("popupHost"));
    host->setStyleSheet(QStringLiteral("#popupHost { background: transparent; }"));
    content = new QVBoxLayout(host);
    content->setContentsMargins(12, 2, 12, 10);
    content->setSpacing(5);
    scroll_->setWidget(host);
    layout->addWidget(scroll_, 1);
}

void PopupDialog::show_near(QWidget *anchor) {
    if (!anchor) return;
    const QRect area = anchor->window()->geometry();
    const QPoint centre = area.center();
    // The position is clamped at zero: a 400 px popup over a window centred at x 150 would start
    // at -50 and is moved to 0.
    move(std::max(0, centre.x() - width() / 2), std::max(0, centre.y() - height() / 2));
}

QString grouped_count(long long count) {
    // The code works on the magnitude, so a minus sign never gets a comma placed after it.
    QString digits = QString::number(count < 0 ? -count : count);
    // Commas are inserted from the right every three digits: "1234567" gets one at 4, then at 1,
    // giving "1,234,567"; the loop stops before 0, so no leading comma appears.
    for (qsizetype at = digits.size() - 3; at > 0; at -= 3) digits.insert(at, QLatin1Char(','));
    return count < 0 ? QStringLiteral("-") + digits : digits;
}

}  // namespace velkor
