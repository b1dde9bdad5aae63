#pragma once

#include <optional>
#include <vector>

#include <QString>

#include "velkor/core/base/json_io.h"

namespace velkor {

// The records of the community service's answers as the program reads them. Each is read in one
// place, tolerantly: a missing member, null, false, zero and the empty text all read as empty,
// false or 0; a member of the wrong type reads as absent; every other member is ignored.

// A user of the service: the signed-in user, or the author of a post or comment.
struct User {
    QString username;
    QString nickname;

    static User from_json(const Json &record);
    bool operator==(const User &) const = default;
    // The title bar's name: the user name, else the nickname.
    QString account_name() const;
    // The name beside a post or comment: the nickname, else the user name, else "用户".
    QString author_name() const;
};

struct Post {
    long long id = 0;
    User author;
    QString created_at;  // shown unchanged
    QString body;
    QString image_url;  // as the service gave it; may be a path under the service's address
    bool liked = false;
    long long like_count = 0;
    long long comment_count = 0;

    static Post from_json(const Json &record);
    bool operator==(const Post &) const = default;
};

struct Comment {
    long long id = 0;
    std::optional<long long> parent_id;  // absent for a top-level comment
    User author;
    QString body;
    bool liked = false;
    long long like_count = 0;
    // What the comment belongs to; a reply goes to the same target.
    QString target_type;
    QString target_id;

    static Comment from_json(const Json &record);
    bool operator==(const Comment &) const = default;
};

// The likes (and, when the answer carries it, the comments) of a piece of content: the answer of a
// summary and of a like.
struct ContentSummary {
    long long like_count = 0;
    bool liked = false;
    std::optional<long long> comment_count;  // absent when the answer has no such member

    static ContentSummary from_json(const Json &record);
    bool operator==(const ContentSummary &) const = default;
};

using PostList = std::vector<Post>;
using CommentList = std::vector<Comment>;

// The objects of `list` read as records, in their order; members that are not objects are left
// out, and anything that is not an array reads as an empty list.
PostList posts_from_json(const Json &list);
CommentList comments_from_json(const Json &list);

}  // namespace velkor
