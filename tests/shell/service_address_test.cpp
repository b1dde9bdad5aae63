// The shared service's address: what the dialog and the file accept, and how the file is kept.
#include <QFile>

#include <gtest/gtest.h>

#include "support/qt_printers.h"
#include "support/temp_dir.h"
#include "velkor/core/base/service_address.h"

using namespace velkor;
using velkor::test::read_test_file;
using velkor::test::TempDataDir;
using velkor::test::write_test_file;

TEST(ServiceAddress, AcceptsOnlyPlainWebAddresses) {
    struct Case {
        QString text;
        const char *url;    // accepted as this; nullptr: refused
        const char *error;  // part of the refusal
    };
    const QString long_path = QStringLiteral("http://a.example/") + QString(500, u'x');
    for (const Case &c : {
             Case{"http://127.0.0.1:8780", "http://127.0.0.1:8780", nullptr},
             Case{"  https://velkor.example.com/community//  ", "https://velkor.example.com/community", nullptr},
             Case{"HTTP://Velkor.Example", "http://velkor.example", nullptr},
             Case{"http://[::1]:8780/", "http://[::1]:8780", nullptr},
             Case{"", nullptr, "请填写服务地址"},
             Case{"velkor.example.com:8780", nullptr, "http:// 或 https://"},
             Case{"ftp://velkor.example.com", nullptr, "http:// 或 https://"},
             Case{"file:///etc/passwd", nullptr, "http:// 或 https://"},
             Case{"http://", nullptr, "不是有效的服务地址"},
             Case{"http://:8780", nullptr, "不是有效的服务地址"},
             Case{"http://host:99999", nullptr, "不是有效的服务地址"},
             Case{"http://amy:secret@velkor.example", nullptr, "用户名或密码"},
             Case{"http://velkor.example/?next=1", nullptr, "“?”或“#”"},
             Case{"http://velkor.example/#top", nullptr, "“?”或“#”"},
             Case{"http://velkor example", nullptr, "空格或特殊字符"},
             Case{QStringLiteral("http://velkor.example/\u0007"), nullptr, "空格或特殊字符"},
             Case{QStringLiteral("http://社区.example"), nullptr, "空格或特殊字符"},
             Case{long_path, nullptr, "太长"},
         }) {
        SCOPED_TRACE(c.text.toStdString());
        const ServiceAddressCheck check = check_service_address(c.text);
        if (c.url) {
            EXPECT_EQ(check.url, QString::fromLatin1(c.url));
            EXPECT_TRUE(check.error.isEmpty());
        } else {
            EXPECT_TRUE(check.url.isEmpty()) << check.url.toStdString();
            EXPECT_TRUE(check.error.contains(QString::fromUtf8(c.error))) << check.error.toStdString();
        }
    }
}

TEST(ServiceAddress, FileKeepsTheAddressAndABadOneIsIgnored) {
    TempDataDir dir;
    const QString path = dir.file("service.json");
    EXPECT_EQ(load_service_address(path), std::nullopt);
    save_service_address(path, "https://velkor.example.com");
    EXPECT_EQ(load_service_address(path), std::optional<QString>("https://velkor.example.com"));
    save_service_address(path, {});
    EXPECT_FALSE(QFile::exists(path)) << "the local service again: no file";
    save_service_address(path, {});  // nothing to remove is no error

    for (const QByteArray &bad :
         {QByteArray("not json"), QByteArray(R"(["http://a.example"])"), QByteArray(R"({"url": "ftp://a.example"})"),
          QByteArray(R"({"url": 5})"),
          QByteArray(R"({"url": "http://a.example", "pad": ")") + QByteArray(5000, 'x') + "\"}"}) {
        SCOPED_TRACE(bad.left(40).toStdString());
        write_test_file(path, bad);
        EXPECT_EQ(load_service_address(path), std::nullopt);
        EXPECT_EQ(read_test_file(path), bad) << "an ignored file is left as it is";
    }
}
