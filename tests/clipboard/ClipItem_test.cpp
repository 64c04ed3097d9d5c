// SPDX-License-Identifier: MIT
// Clip items alone: the kind of a copied string, the one-line title, the limit rule and the
// JSON form of one entry.
#include "clipboard/ClipItem.h"

#include <gtest/gtest.h>

using namespace pelmora;
using Kind = ClipItem::Kind;

namespace {

ClipItem entry(std::string name, bool pinned = false) {
    ClipItem item;
    item.id = ClipItem::newID();
    item.text = std::move(name);
    item.pinned = pinned;
    item.signature = "t:" + *item.text;
    return item;
}

std::vector<std::string> texts(const std::vector<ClipItem>& items) {
    std::vector<std::string> out;
    for (const auto& item : items)
        out.push_back(*item.text);
    return out;
}

} // namespace

TEST(ClipItem, ClassifiesLinksColoursAndText) {
    const std::pair<const char*, Kind> cases[] = {
        {"https://example.com/a?b=c", Kind::link},
        {"HTTPS://EXAMPLE.COM", Kind::link},
        {"mailto:someone@example.com", Kind::link},
        {"ftp://files.example.com/x", Kind::link},
        {"https://example.com/a b", Kind::text},
        {"file:///etc/passwd", Kind::text},
        {"example.com", Kind::text},
        {"#abc", Kind::color},
        {"a1b2c3", Kind::color},
        {"#DEADBEEF", Kind::color},
        {"123", Kind::color},
        {"rgba(1, 22, 255, 0.5)", Kind::color},
        {"rgb(1,2,3)", Kind::color},
        {"#abcde", Kind::text},
        {"RGB(1,2,3)", Kind::text},
        {"rgb(1, 2)", Kind::text},
        {"hello world", Kind::text},
    };
    for (const auto& [text, kind] : cases)
        EXPECT_EQ(ClipClassify::kind(text), kind) << text;
}

TEST(ClipItem, TitlesByKind) {
    ClipItem text = entry("\n\n  hello world  \nsecond");
    EXPECT_EQ(text.title(), "hello world  ");
    text.text = " \n \t";
    EXPECT_EQ(text.title(), "");
    text.text = "first\u2028second";
    EXPECT_EQ(text.title(), "first");

    ClipItem picture;
    picture.kind = Kind::image;
    EXPECT_EQ(picture.title(), "0 \u00D7 0");
    picture.width = 1920;
    picture.height = 1080;
    EXPECT_EQ(picture.title(), "1920 \u00D7 1080");

    ClipItem files;
    files.kind = Kind::files;
    EXPECT_EQ(files.title(), "");
    files.files = std::vector<std::string>{"/home/x/a.txt"};
    EXPECT_EQ(files.title(), "a.txt");
    files.files = std::vector<std::string>{"/home/x/report.pdf", "/b", "/c"};
    EXPECT_EQ(files.title(), "report.pdf +2");
}

TEST(ClipItem, TrimmingKeepsPinsAndTheNewestUnpinned) {
    const std::vector<ClipItem> items{entry("A", true), entry("B"), entry("C", true), entry("D"), entry("E")};
    EXPECT_EQ(texts(ClipHistoryRules::trimmed(items, 2)), (std::vector<std::string>{"A", "B", "C", "D"}));
    EXPECT_EQ(texts(ClipHistoryRules::trimmed(items, 0)), (std::vector<std::string>{"A", "C"}));
    EXPECT_EQ(texts(ClipHistoryRules::trimmed(items, -3)), (std::vector<std::string>{"A", "C"}));
    EXPECT_TRUE(ClipHistoryRules::trimmed({}, 5).empty());
}

TEST(ClipItem, JsonRoundTripKeepsEveryFieldToTheMicrosecond) {
    ClipItem item = entry("a/b \"quoted\" ✓");
    item.kind = Kind::text;
    item.longText = true;
    item.rich = "rtf";
    item.appID = "org.gnome.TextEditor";
    item.appName = "Text Editor";
    item.date = ClipItem::Date(std::chrono::microseconds(1'800'000'123'456'789LL));
    const auto json = item.json();
    EXPECT_EQ(json.find("width"), nullptr) << "absent fields are left out";
    auto back = ClipItem::fromJSON(json);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, item);
    auto reparsed = ostrel::JSONValue::parse(json.serialized());
    ASSERT_TRUE(reparsed);
    EXPECT_EQ(ClipItem::fromJSON(*reparsed), item);

    ClipItem picture = entry("x");
    picture.kind = Kind::image;
    picture.text.reset();
    picture.width = 3;
    picture.height = 4;
    picture.files = std::vector<std::string>{"/a"};
    EXPECT_EQ(ClipItem::fromJSON(picture.json()), picture);

    ClipItem later = item;
    later.date += std::chrono::seconds(1);
    EXPECT_NE(later, item);
}

TEST(ClipItem, EntriesMissingARequiredKeyOrWithAStrangeKindDoNotRead) {
    const ClipItem item = entry("x");
    for (const char* key : {"id", "kind", "longText", "date", "pinned", "signature"}) {
        auto json = item.json();
        json.asObject()->erase(key);
        EXPECT_FALSE(ClipItem::fromJSON(json)) << key;
    }
    auto json = item.json();
    json.asObject()->set("kind", ostrel::JSONValue("sound"));
    EXPECT_FALSE(ClipItem::fromJSON(json));
    json = item.json();
    json.asObject()->set("width", ostrel::JSONValue("wide"));
    EXPECT_FALSE(ClipItem::fromJSON(json));
    // An id is a payload file's name: a path in its place never reads.
    json = item.json();
    json.asObject()->set("id", ostrel::JSONValue("../../../../etc/passwd"));
    EXPECT_FALSE(ClipItem::fromJSON(json));
}
