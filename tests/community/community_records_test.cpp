// The records read from the community service's answers: odd answers (missing members, null,
// members of the wrong type, texts for numbers) read as the pages have always shown them.
#include <optional>

#include <gtest/gtest.h>

#include "velkor/core/community/community_records.h"

using namespace velkor;

namespace {

Json parsed(const char *text) { return Json::parse(text); }

TEST(CommunityRecords, OddPostsReadTolerantly) {
    struct Case {
        const char *answer;
        long long id;
        const char *author;  // the name beside the post
        const char *created_at;
        const char *body;
        const char *image_url;
        bool liked;
        long long like_count;
        long long comment_count;
    };
    const Case cases[] = {
        {R"({})", 0, "用户", "", "", "", false, 0, 0},
        {R"([1, 2])", 0, "用户", "", "", "", false, 0, 0},
        {R"("post")", 0, "用户", "", "", "", false, 0, 0},
        {R"({"id": 7, "author": {"nickname": "阿狸", "username": "ahri"}, "created_at": "2026-12-01 20:00",
             "body": "九五", "image_url": "/api/v1/share/images/a.png", "liked": true, "like_count": 3,
             "comment_count": 2})",
         7, "阿狸", "2026-12-01 20:00", "九五", "/api/v1/share/images/a.png", true, 3, 2},
        // Numbers as texts and reals, texts as numbers.
        {R"({"id": "12", "like_count": " 4 ", "comment_count": 2.9, "created_at": 1700000000, "body": 5})", 12, "用户",
         "1700000000", "5", "", false, 4, 2},
        // Null, false, zero and empty all read as absent.
        {R"({"id": null, "author": null, "created_at": null, "body": "", "image_url": false, "liked": 0,
             "like_count": null, "comment_count": false})",
         0, "用户", "", "", "", false, 0, 0},
        // Values that are no number read as 0; any present value is a like.
        {R"({"id": "七", "like_count": "3x", "comment_count": {"n": 1}, "liked": "no"})", 0, "用户", "", "", "", true,
         0, 0},
        {R"({"id": true, "liked": [], "like_count": 1e30})", 1, "用户", "", "", "", true, 0, 0},
        // An author that is no object, or whose names are empty, is "用户"; the user name stands in
        // for a missing nickname.
        {R"({"author": "bob"})", 0, "用户", "", "", "", false, 0, 0},
        {R"({"author": {"nickname": "", "username": ""}})", 0, "用户", "", "", "", false, 0, 0},
        {R"({"author": {"nickname": null, "username": "bob"}})", 0, "bob", "", "", "", false, 0, 0},
        {R"({"author": {"nickname": 8}})", 0, "8", "", "", "", false, 0, 0},
        // A body that is a structure shows as its JSON text.
        {R"({"body": {"a": [1]}})", 0, "用户", "", R"({"a":[1]})", "", false, 0, 0},
    };
    for (const Case &c : cases) {
        const Post post = Post::from_json(parsed(c.answer));
        EXPECT_EQ(post.id, c.id) << c.answer;
        EXPECT_EQ(post.author.author_name(), QString::fromUtf8(c.author)) << c.answer;
        EXPECT_EQ(post.created_at, QString::fromUtf8(c.created_at)) << c.answer;
        EXPECT_EQ(post.body, QString::fromUtf8(c.body)) << c.answer;
        EXPECT_EQ(post.image_url, QString::fromUtf8(c.image_url)) << c.answer;
        EXPECT_EQ(post.liked, c.liked) << c.answer;
        EXPECT_EQ(post.like_count, c.like_count) << c.answer;
        EXPECT_EQ(post.comment_count, c.comment_count) << c.answer;
    }
}

TEST(CommunityRecords, OddCommentsReadTolerantly) {
    struct Case {
        const char *answer;
        long long id;
        std::optional<long long> parent_id;
        const char *author;
        const char *body;
        bool liked;
        long long like_count;
        const char *target_type;
        const char *target_id;
    };
    const Case cases[] = {
        {R"({})", 0, std::nullopt, "用户", "", false, 0, "", ""},
        {R"({"id": 5, "parent_id": null, "author": {"username": "bob"}, "body": "好思路", "liked": true,
             "like_count": 2, "target_type": "share_post", "target_id": "7"})",
         5, std::nullopt, "bob", "好思路", true, 2, "share_post", "7"},
        // A target id given as a number still addresses the target as text.
        {R"({"id": "6", "parent_id": "5", "target_type": "comp", "target_id": 42})", 6, 5, "用户", "", false, 0, "comp",
         "42"},
        // A parent of 0, false or "" is no parent; one that is no whole number makes no reply.
        {R"({"parent_id": 0})", 0, std::nullopt, "用户", "", false, 0, "", ""},
        {R"({"parent_id": false})", 0, std::nullopt, "用户", "", false, 0, "", ""},
        {R"({"parent_id": ""})", 0, std::nullopt, "用户", "", false, 0, "", ""},
        {R"({"parent_id": "abc"})", 0, std::nullopt, "用户", "", false, 0, "", ""},
        {R"({"parent_id": {"id": 5}})", 0, std::nullopt, "用户", "", false, 0, "", ""},
        {R"({"parent_id": 5.7})", 0, 5, "用户", "", false, 0, "", ""},
        {R"({"parent_id": -3})", 0, -3, "用户", "", false, 0, "", ""},
    };
    for (const Case &c : cases) {
        const Comment comment = Comment::from_json(parsed(c.answer));
        EXPECT_EQ(comment.id, c.id) << c.answer;
        EXPECT_EQ(comment.parent_id, c.parent_id) << c.answer;
        EXPECT_EQ(comment.author.author_name(), QString::fromUtf8(c.author)) << c.answer;
        EXPECT_EQ(comment.body, QString::fromUtf8(c.body)) << c.answer;
        EXPECT_EQ(comment.liked, c.liked) << c.answer;
        EXPECT_EQ(comment.like_count, c.like_count) << c.answer;
        EXPECT_EQ(comment.target_type, QString::fromUtf8(c.target_type)) << c.answer;
        EXPECT_EQ(comment.target_id, QString::fromUtf8(c.target_id)) << c.answer;
    }
}

TEST(CommunityRecords, SummariesTellAMissingCommentCountFromAZeroOne) {
    struct Case {
        const char *answer;
        long long like_count;
        bool liked;
        std::optional<long long> comment_count;
    };
    const Case cases[] = {
        {R"({})", 0, false, std::nullopt},
        {R"([])", 0, false, std::nullopt},
        {R"({"like_count": 3, "liked": true})", 3, true, std::nullopt},  // a like's answer
        {R"({"like_count": "7", "liked": 1, "comment_count": 4})", 7, true, 4},
        {R"({"comment_count": null})", 0, false, 0},  // present: the count is known to be none
        {R"({"comment_count": "x"})", 0, false, 0},
        {R"({"comment_count": "12"})", 0, false, 12},
    };
    for (const Case &c : cases) {
        const ContentSummary summary = ContentSummary::from_json(parsed(c.answer));
        EXPECT_EQ(summary.like_count, c.like_count) << c.answer;
        EXPECT_EQ(summary.liked, c.liked) << c.answer;
        EXPECT_EQ(summary.comment_count, c.comment_count) << c.answer;
    }
}

TEST(CommunityRecords, UsersNameTheAccountAndTheAuthorInTheirOwnOrder) {
    struct Case {
        const char *record;
        const char *account;  // the title bar
        const char *author;   // beside a post or comment
    };
    const Case cases[] = {
        {R"({"username": "ahri", "nickname": "阿狸"})", "ahri", "阿狸"},
        {R"({"nickname": "阿狸"})", "阿狸", "阿狸"},
        {R"({"username": "ahri", "nickname": null})", "ahri", "ahri"},
        {R"({})", "", "用户"},
        {R"(["ahri"])", "", "用户"},
    };
    for (const Case &c : cases) {
        const User user = User::from_json(parsed(c.record));
        EXPECT_EQ(user.account_name(), QString::fromUtf8(c.account)) << c.record;
        EXPECT_EQ(user.author_name(), QString::fromUtf8(c.author)) << c.record;
    }
}

TEST(CommunityRecords, ListsKeepTheirObjectsInOrderAndDropTheRest) {
    const PostList posts = posts_from_json(parsed(R"([{"id": 2}, 1, "x", null, [], {"id": 1}, {}])"));
    ASSERT_EQ(posts.size(), 3u);
    EXPECT_EQ(posts[0].id, 2);
    EXPECT_EQ(posts[1].id, 1);
    EXPECT_EQ(posts[2].id, 0);
    const CommentList comments = comments_from_json(parsed(R"([true, {"id": 9, "parent_id": 3}])"));
    ASSERT_EQ(comments.size(), 1u);
    EXPECT_EQ(comments[0].parent_id, 3);
    for (const char *not_a_list : {R"(null)", R"({"posts": [{"id": 1}]})", R"("[]")", R"(3)"}) {
        EXPECT_TRUE(posts_from_json(parsed(not_a_list)).empty()) << not_a_list;
        EXPECT_TRUE(comments_from_json(parsed(not_a_list)).empty()) << not_a_list;
    }
}

}  // namespace
