#pragma once

#include <optional>

#include <QComboBox>
#include <QElapsedTimer>

namespace velkor {

// A combo box whose list may be wider than the field: each opening first gives the list view the
// popup width as its minimum width (none or 0 leaves Qt's sizing alone).
class CompactComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit CompactComboBox(std::optional<int> popup_width = std::nullopt, QWidget *parent = nullptr);

    std::optional<int> popup_width() const { return popup_width_; }
    void showPopup() override;

private:
    std::optional<int> popup_width_;
};

// The title bar's selector: a left press anywhere on the field opens the list, and a press on the
// field while the list is open closes it. Qt closes a popup on any press outside it and then hands
// that press to the field, so a press within REOPEN_GUARD_MS of the closing is swallowed instead
// of reopening the list.
//
// The list opens on the press, so the release of that same click reaches the open popup, which
// closes itself on a release outside the list unless Qt's own press handling armed its guard.
// The box therefore swallows the first release after a press that opened the list when it lands
// outside the list; a release over the list keeps Qt's handling (dragging onto a row and letting
// go chooses it).
class TitleComboBox : public CompactComboBox {
    Q_OBJECT
public:
    static constexpr qint64 REOPEN_GUARD_MS = 200;

    explicit TitleComboBox(std::optional<int> popup_width = std::nullopt, QWidget *parent = nullptr);

    void showPopup() override;
    void hidePopup() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

    // The text of the box's own (editable) field. One too long for the field ends with "…" there
    // and shows whole as the box's tool tip, above `details` when given; title() is always the
    // whole text.
    void set_title(const QString &title, const QString &details = {});
    const QString &title() const { return title_; }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    bool _closed_recently() const;
    bool _over_list(const QPointF &global_position) const;

    QElapsedTimer clock_;                   // monotonic
    std::optional<qint64> last_closed_ms_;  // none before the first closing
    bool opening_release_pending_ = false;  // the list opened on a press whose release is to come
    QString title_;
    QString details_;

    void _show_title();
};

}  // namespace velkor
