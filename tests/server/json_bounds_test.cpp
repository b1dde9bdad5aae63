// The JSON reader that request bodies and every document go through: the same values and refusals
// as nlohmann's own parser at the edges of numbers, texts and encodings, objects with many keys,
// repeated keys, caps on nesting and values, and files that are not regular files.
#include <sys/stat.h>

#include <string>

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "../support/typed_json.h"
#include "raw_connection.h"
#include "running_server.h"
#include "velkor/core/base/json_io.h"

namespace velkor::test {

TEST(JsonBounds, ReadsAndRefusesAsNlohmannDoes) {
    const std::string zeros(400, '0');
    const std::string cases[] = {
        // numbers at the edges of their kinds
        "0",
        "-0",
        "-0.0",
        "0.0",
        "1E+2",
        "1e-2",
        "123.456e-7",
        "4.9e-324",
        "2.5e-324",
        "1e-400",
        "-1e-400",
        "0.000001e-320",
        "1.7976931348623157e308",
        "1.8e308",
        "1e400",
        "-1e400",
        "1" + zeros,
        "1" + zeros + ".0",
        "9223372036854775807",
        "9223372036854775808",
        "-9223372036854775808",
        "-9223372036854775809",
        "18446744073709551615",
        "18446744073709551616",
        "-18446744073709551616",
        "0.1",
        "01",
        "1.",
        ".5",
        "+1",
        "-",
        "1e",
        "1e+",
        "NaN",
        "Infinity",
        "-Infinity",
        // texts: escapes, surrogate pairs, lone surrogates, control characters
        R"("\u00e9\n\t\"\\\/")",
        R"("\ud83d\ude00")",
        R"("\ud83d")",
        R"("\ude00")",
        R"("\ud83dx")",
        R"("\ud83d\u0041")",
        R"("a\u0000b")",
        R"("\x")",
        R"("\u12")",
        "\"a\tb\"",
        "\"\x7f\"",
        "\"unterminated",
        // UTF-8: valid, overlong, encoded surrogate, past U+10FFFF, cut, stray continuation
        "\"中文\"",
        "\"\xf0\x9f\x98\x80\"",
        "\"\xff\"",
        "\"\xc0\xaf\"",
        "\"\xe0\x80\xaf\"",
        "\"\xed\xa0\x80\"",
        "\"\xf4\x90\x80\x80\"",
        "\"\xe4\xb8\"",
        "\"\x80\"",
        "[\"ok\",\xe4]",
        // a byte order mark only at the start
        "\xef\xbb\xbf{\"a\":1}",
        "\xef\xbb\xbf",
        "[\xef\xbb\xbf"
        "1]",
        "\xef\xbb{}",
        // repeated keys keep the first place and take the last value
        R"({"a":1,"b":2,"a":{"c":3,"c":[4]}})",
        // trailing content, a zero byte, empty input, broken structure, literals
        "{} x",
        "{}{}",
        "1 2",
        std::string("[1,\0 2]", 7),
        " {} \n\t\r",
        "",
        "   ",
        "true",
        "false",
        "null",
        "tru",
        "nul",
        "[1,]",
        "{,}",
        R"({"a" 1})",
        R"({"a":})",
        "[",
        "]",
        R"({"a":1,})",
    };
    for (const std::string &text : cases) {
        SCOPED_TRACE(testing::PrintToString(text));
        const Json expected = Json::parse(text, nullptr, false);
        QString error;
        const std::optional<Json> read = parse_json(QByteArray::fromStdString(text), &error);
        ASSERT_EQ(read.has_value(), !expected.is_discarded()) << error.toStdString();
        if (read) {
            EXPECT_EQ(typed_json(*read), typed_json(expected));
        } else {
            EXPECT_TRUE(error.startsWith(QStringLiteral("JSON 格式错误（第 "))) << error.toStdString();
        }
    }
    // Where nlohmann is lax: it ends the document at a zero byte, ignoring whatever follows; and a
    // zero with an exponent past 308 is refused here (the reader rejects the exponent before it
    // sees the zero).
    for (const std::string &text :
         {std::string("[1]\0", 4), std::string("{}\0{\"more\":1}", 13), std::string("0e400")}) {
        SCOPED_TRACE(testing::PrintToString(text));
        EXPECT_FALSE(parse_json(QByteArray::fromStdString(text)));
    }
}

TEST(JsonBounds, NestingStopsAtTheLimit) {
    const auto nested = [](int depth) {
        return QByteArray::fromStdString(std::string(std::size_t(depth), '[') + std::string(std::size_t(depth), ']'));
    };
    EXPECT_TRUE(parse_json(nested(JSON_MAX_DEPTH)));
    QString error;
    EXPECT_FALSE(parse_json(nested(JSON_MAX_DEPTH + 1), &error));
    EXPECT_EQ(error, QStringLiteral("JSON 嵌套超过 128 层"));
    // Far deeper input stops at the limit instead of recursing.
    EXPECT_FALSE(parse_json(nested(1000000)));
}

TEST(JsonBounds, AFailurePointsAtItsByte) {
    const struct {
        std::string text;
        int byte;
    } cases[] = {{"<html>", 1}, {"[1,]", 4}, {"{} x", 4}, {"\xef\xbb\xbf[1,]", 7}, {"[\"\xff\"]", 3}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        QString error;
        EXPECT_FALSE(parse_json(QByteArray::fromStdString(c.text), &error));
        EXPECT_EQ(error, QStringLiteral("JSON 格式错误（第 %1 字节）").arg(c.byte));
    }
}

TEST(JsonBounds, ManyKeysKeepTheirOrderAndARepeatedKeyItsFirstPlace) {
    // 200,000 keys: read in linear time (the old reader searched its keys one by one).
    std::string text = "{";
    for (int i = 0; i < 200000; ++i) text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    text += "\"k5\":\"again\",\"k199999\":{\"k1\":1,\"k1\":2}}";
    std::optional<Json> doc = parse_json(QByteArray::fromStdString(text));
    ASSERT_TRUE(doc);
    ASSERT_EQ(doc->size(), 200000u);
    EXPECT_EQ(doc->begin().key(), "k0");
    EXPECT_EQ((*doc)["k5"], "again");
    EXPECT_EQ(std::next(doc->begin(), 5).key(), "k5");
    EXPECT_EQ((*doc)["k199999"], (Json{{"k1", 2}}));
    // Small objects, searched without an index, behave the same.
    EXPECT_EQ(parse_json(R"({"b":1,"a":2,"b":3})")->dump(), R"({"b":3,"a":2})");
}

TEST(JsonBounds, AValueCapStopsAndSaysWhy) {
    std::string many = "[";
    for (int i = 0; i < 10000; ++i) many += "{},";
    many += "{}]";
    QString error;
    EXPECT_FALSE(parse_json(QByteArray::fromStdString(many), &error, 4096));
    EXPECT_EQ(error, QStringLiteral("JSON 的值超过 4096 个"));
    EXPECT_TRUE(parse_json(QByteArray::fromStdString(many), nullptr, 20000));
    EXPECT_TRUE(parse_json(QByteArray::fromStdString(many)));
}

TEST(JsonBounds, AServiceBodyOfManyValuesIsRefusedAsNotAnObject) {
    RunningServer service;
    std::string many = "[";
    for (int i = 0; i < 100000; ++i) many += "{},";
    many += "{}]";
    RawAnswer answer = raw_request(service.base_url(), "POST", "/api/v1/auth/login", many);
    EXPECT_EQ(answer.status, 400);
    EXPECT_EQ(error_of(answer), "请求内容不是有效的 JSON");
}

TEST(JsonBounds, OnlyRegularFilesAreRead) {
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("comps.json"));
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    EXPECT_FALSE(read_file(fifo));  // returns at once instead of waiting for a writer
    EXPECT_FALSE(read_file(QStringLiteral("/dev/zero")));
    EXPECT_FALSE(read_file(dir.path()));
    const QString plain = dir.filePath(QStringLiteral("meta.json"));
    write_file_atomic(plain, "{}");
    EXPECT_EQ(read_file(plain), QByteArray("{}"));
}

}  // namespace velkor::test
