// The status line alone: each kind colours the dot, an empty text hides the line, and the text is
// shown as typed.
#include <QLabel>

#include <gtest/gtest.h>

#include "velkor/ui/widgets/elided_label.h"
#include "velkor/ui/widgets/status_line.h"

using namespace velkor;

TEST(StatusLine, ShowsEachKindAndHidesWhenEmpty) {
    QWidget parent;
    StatusLine line(&parent);
    parent.show();
    EXPECT_TRUE(line.isHidden());
    EXPECT_EQ(line.text(), QString());

    struct Case {
        QString text;
        StatusKind kind;
        const char *dot;  // the "kind" property; nullptr when the line stays hidden
    };
    const Case cases[] = {
        {"导入成功", StatusKind::Ready, "ready"},
        {"请先设置拿牌英雄", StatusKind::Busy, "busy"},
        {"<b>不是粗体</b>", StatusKind::Idle, "idle"},
        {"", StatusKind::Busy, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        line.show_message("之前", StatusKind::Busy);
        line.show_message(c.text, c.kind);
        EXPECT_EQ(line.isVisible(), c.dot != nullptr);
        EXPECT_EQ(line.dot()->isVisible(), c.dot != nullptr);
        EXPECT_EQ(line.text(), c.dot ? c.text : QString());
        if (c.dot) {
            EXPECT_EQ(line.kind(), c.kind);
            EXPECT_EQ(line.dot()->property("kind").toString(), c.dot);
        }
    }
    EXPECT_EQ(line.label()->textFormat(), Qt::PlainText);
    line.show_message("默认");
    EXPECT_EQ(line.kind(), StatusKind::Idle);
    line.clear();
    EXPECT_FALSE(line.isVisible());
    EXPECT_TRUE(line.label()->text().isEmpty());
}
