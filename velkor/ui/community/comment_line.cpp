#include "velkor/ui/community/comment_line.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <map>
#include <vector>

#include "velkor/core/community/community_client.h"
#include "velkor/ui/community/community_common.h"

namespace velkor {

namespace {

std::optional<long long> parent_of(const Json &comment) {
    const Json *parent = json_member(comment, "parent_id");
    if (json_is_absent(parent)) return std::nullopt;
    return json_to_int(parent);
}

QPushButton *tiny_button(const QString &text, QWidget *parent) {
    auto *button = new QPushButton(text, parent);
    button->setObjectName("shareTinyAction");
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

}  // namespace

CommentLine::CommentLine(CommunityHandle client, Json comment, std::function<void()> refresh_callback, bool reply,
                         QWidget *parent)
    : QFrame(parent),
      client_(std::move(client)),
      comment_(std::move(comment)),
      refresh_callback_(std::move(refresh_callback)),
      reply_(reply) {
    setObjectName(reply_ ? "shareReply" : "shareComment");
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(reply_ ? 12 : 10, 7, 10, 7);
    layout->setSpacing(5);

    text_label = new QLabel(this);
    text_label->setObjectName("shareCommentText");
    text_label->setTextFormat(Qt::PlainText);
    text_label->setWordWrap(true);
    text_label->setText(shown_text(author_name(comment_) + QStringLiteral("：") + json_text(comment_, "body")));
    layout->addWidget(text_label);

    auto *row = new QHBoxLayout;
    row->setSpacing(6);
    // A comment the user likes reads "已赞" in the active colour, like a liked post.
    const bool liked = json_bool(comment_, "liked");
    like_button = tiny_button(
        (liked ? QStringLiteral("已赞 %1") : QStringLiteral("赞 %1")).arg(json_int(comment_, "like_count")), this);
    like_button->setProperty("active", liked);
    reply_button = tiny_button(QStringLiteral("回复"), this);
    report_button = tiny_button(QStringLiteral("举报"), this);
    row->addWidget(like_button);
    row->addWidget(reply_button);
    row->addWidget(report_button);
    row->addStretch();
    layout->addLayout(row);

    connect(like_button, &QPushButton::clicked, this, &CommentLine::_like);
    connect(reply_button, &QPushButton::clicked, this, &CommentLine::_reply);
    connect(report_button, &QPushButton::clicked, this, &CommentLine::_report);
}

long long CommentLine::comment_id() const { return json_int(comment_, "id"); }

void CommentLine::_like() {
    const long long id = comment_id();
    start_action(
        this, workers_, like_button, [client = client_, id] { return QVariant::fromValue(client->like_comment(id)); },
        refresh_after(refresh_callback_), QStringLiteral("点赞失败"));
}

void CommentLine::_reply() {
    const QString target_type = json_text(comment_, "target_type");
    const QString target_id = json_text(comment_, "target_id");
    const long long id = comment_id();
    prompt_action(
        this, workers_, reply_button, QStringLiteral("回复评论"), QStringLiteral("内容："), PromptText::Required,
        [client = client_, target_type, target_id, id](const QString &text) {
            return QVariant::fromValue(client->create_comment(target_type, target_id, text, id));
        },
        refresh_after(refresh_callback_), QStringLiteral("回复失败"));
}

void CommentLine::_report() {
    const long long id = comment_id();
    report_action(
        this, workers_, report_button, QStringLiteral("举报评论"),
        [client = client_, id](const QString &reason) {
            return QVariant::fromValue(client->report_comment(id, reason));
        },
        QStringLiteral("举报失败"));
}

int lay_out_comment_thread(QVBoxLayout *list, int insert_at, const Json &comments, const CommunityHandle &client,
                           const std::function<void()> &refresh_callback, QWidget *parent) {
    if (!comments.is_array()) return 0;
    std::vector<const Json *> top_level;
    std::map<long long, std::vector<const Json *>> replies;
    for (const Json &comment : comments) {
        if (!comment.is_object()) continue;
        if (std::optional<long long> parent_id = parent_of(comment))
            replies[*parent_id].push_back(&comment);
        else
            top_level.push_back(&comment);
    }
    int inserted = 0;
    for (const Json *comment : top_level) {
        list->insertWidget(insert_at + inserted++, new CommentLine(client, *comment, refresh_callback, false, parent));
        auto group = replies.find(json_int(*comment, "id"));
        if (group == replies.end()) continue;
        for (const Json *reply : group->second)
            list->insertWidget(insert_at + inserted++, new CommentLine(client, *reply, refresh_callback, true, parent));
    }
    return inserted;
}

}  // namespace velkor
