#pragma once

#include <stdexcept>
#include <string>

#include <QString>

namespace velkor {

// A failure a user may see. what() and text() carry a complete sentence ready for display.
class UserError : public std::runtime_error {
public:
    explicit UserError(const QString &text) : std::runtime_error(text.toStdString()), text_(text) {}
    const QString &text() const noexcept { return text_; }

private:
    QString text_;
};

// The display text of any exception: a UserError's own text, else what() as UTF-8.
inline QString error_text(const std::exception &error) {
    if (auto *user = dynamic_cast<const UserError *>(&error)) return user->text();
    return QString::fromUtf8(error.what());
}

}  // namespace velkor
