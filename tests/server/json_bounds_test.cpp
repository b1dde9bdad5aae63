// The JSON reader that request bodies and every document go through: objects with many keys,
// repeated keys, a cap on values, and files that are not regular files.
#include <sys/stat.h>

#include <string>

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "raw_connection.h"
#include "running_server.h"
#include "velkor/core/base/json_io.h"

namespace velkor::test {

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
