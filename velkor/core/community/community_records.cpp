/*
 * Reads parsed service replies into the plain record structs. Nested authors go through
 * object_or_empty, so a missing or non-object author reads as an empty User. Post and comment
 * lists share one template, which keeps array order and skips items that are not objects.
 */
#include "velkor/core/community/community_records.h"

namespace velkor {

namespace {

// A function-local static gives one shared empty object whose reference stays valid for the
// program's lifetime.
const Json &empty_object() {
    static const Json empty = Json::object();
    return empty;
}

const Json &object_or_empty(const Json *value) { return value && value->is_object() ? *value : empty_object(); }

template <typename Record>
std::vector<Record> records_from_json(const Json &list) {
    std::vector<Record> records;
    if (!list.is_array()) return records;
    // The reservation uses the whole array size, even when some items are later skipped as
    // non-objects.
    records.reserve(list.size());
    for (const Json &item : list)
        if (item.is_object()) records.push_back(Record::from_json(item));
    return records;
}

}  // namespace

User User::from_json(const Json &record) {
    return {.username = json_text(record, "username"), .nickname = json_text(record, "nickname")};
}

// For example, username "" with nickname "Ann" gives "Ann". When both are empty, the result is
// empty, unlike author_name.
QString User::account_name() const { return username.isEmpty() ? nickname : username; }

QString User::author_name() const {
    if (!nickname.isEmpty()) return nickname;
    if (!username.isEmpty()) return username;
    return QStringLiteral("用户");
}

Post Post::from_json(const Json &record) {
    return {.id = json_int(record, "id"),
            .author = User::from_json(object_or_empty(json_member(record, "author"))),
            .created_at = json_text(record, "created_at"),
            .body = json_text(record, "body"),
            .image_url = json_text(record, "image_url"),
            .liked = json_bool(record, "liked"),
            .like_count = json_int(record, "like_count"),
            .comment_count = json_int(record, "comment_count")};
}

Comment Comment::from_json(const Json &record) {
    const Json *parent = json_member(record, "parent_id");
    return {.id = json_int(record, "id"),
            // A parent that is not a whole number makes no reply of the comment.
            .parent_id = json_is_absent(parent) ? std::nullopt : json_to_int(parent),
            .author = User::from_json(object_or_empty(json_member(record, "author"))),
            .body = json_text(record, "body"),
            .liked = json_bool(record, "liked"),
            .like_count = json_int(record, "like_count"),
            .target_type = json_text(record, "target_type"),
            .target_id = json_text(record, "target_id")};
}

ContentSummary ContentSummary::from_json(const Json &record) {
    // Present, also as null: the answer speaks of comments, and a null count reads as 0.
    std::optional<long long> comment_count;
    // The member's presence alone decides whether comment_count is set; json_int then supplies the
    // number.
    if (json_member(record, "comment_count")) comment_count = json_int(record, "comment_count");
    return {.like_count = json_int(record, "like_count"),
            .liked = json_bool(record, "liked"),
            .comment_count = comment_count};
}

PostList posts_from_json(const Json &list) { return records_from_json<Post>(list); }

CommentList comments_from_json(const Json &list) { return records_from_json<Comment>(list); }

}  // namespace velkor
