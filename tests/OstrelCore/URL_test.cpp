// SPDX-License-Identifier: MIT
#include "Printers.h"

#include <OstrelCore/AccessGuard.h>
#include <OstrelCore/JSONValue.h>
#include <OstrelCore/URL.h>

#include <gtest/gtest.h>

using namespace ostrel;
using namespace std::string_literals;

TEST(URL, FileURLOfAPath)
{
    const URL url = URL::fileURL("/home/ann/My Docs/Отчёт 100%.txt");
    EXPECT_TRUE(url.isFileURL());
    EXPECT_EQ(url.path(), "/home/ann/My Docs/Отчёт 100%.txt");
    EXPECT_EQ(url.absoluteString(),
              "file:///home/ann/My%20Docs/%D0%9E%D1%82%D1%87%D1%91%D1%82%20100%25.txt");
    EXPECT_EQ(*URL::parse(url.absoluteString()), url);
    EXPECT_EQ(URL::parse(url.absoluteString())->path(), url.path());
    // Nothing is standardised.
    EXPECT_EQ(URL::fileURL("/a/../b/./c").path(), "/a/../b/./c");
}

TEST(URL, Parsing)
{
    struct Case {
        const char* text;
        bool parses;
        const char* scheme;
        const char* host;
        const char* path;
        bool file;
    };
    const Case cases[] = {
        {"file:///etc/hosts", true, "file", "", "/etc/hosts", true},
        {"FILE://LocalHost/tmp/a%20b", true, "file", "localhost", "/tmp/a b", true},
        {"file:/tmp/x", true, "file", "", "/tmp/x", true},
        {"file://host/x", true, "file", "host", "/x", false},
        {"file://user@Server:22/x?y#z", true, "file", "server", "/x", false},
        {"https://example.com/a?b", true, "https", "example.com", "/a", false},
        {"mailto:ann@example.com", true, "mailto", "", "ann@example.com", false},
        {"/etc/hosts", false, "", "", "", false},
        {"relative/path", false, "", "", "", false},
        {"1abc:/x", false, "", "", "", false},
        {"file:///a%zzb", false, "", "", "", false},
        {"file:///a%2", false, "", "", "", false},
        {"file:///a\nb", false, "", "", "", false},
    };
    for (const auto& c : cases) {
        const auto url = URL::parse(c.text);
        ASSERT_EQ(url.has_value(), c.parses) << c.text;
        if (!url)
            continue;
        EXPECT_EQ(url->absoluteString(), c.text);
        EXPECT_EQ(url->scheme(), c.scheme) << c.text;
        EXPECT_EQ(url->host(), c.host) << c.text;
        EXPECT_EQ(url->path(), c.path) << c.text;
        EXPECT_EQ(url->isFileURL(), c.file) << c.text;
    }
    // A NUL written as an escape survives decoding, so the guard can refuse it.
    EXPECT_EQ(URL::parse("file:///tmp/a%00b")->path(), "/tmp/a\0b"s);
}

TEST(GrantedRoot, StoredForm)
{
    const GrantedRoot root{URL::fileURL("/home/ann/Docs"), true, false};
    const JSONValue json = root.toJSON();
    EXPECT_EQ(json.text(), R"({"single":false,"url":"file:///home/ann/Docs","writable":true})");
    EXPECT_EQ(*GrantedRoot::fromJSON(json), root);
    EXPECT_FALSE(GrantedRoot::fromJSON(*JSONValue::parse(R"({"url":"file:///a","writable":true})")).ok());
    EXPECT_FALSE(GrantedRoot::fromJSON(*JSONValue::parse(R"({"url":"not a url","writable":true,"single":true})")).ok());
    EXPECT_FALSE(GrantedRoot::fromJSON(*JSONValue::parse(R"({"url":"file:///a","writable":1,"single":true})")).ok());
    EXPECT_NE(root, (GrantedRoot{URL::fileURL("/home/ann/Docs"), true, true}));
}
