// SPDX-License-Identifier: MIT
#include "phonelink/CloudCoding.h"
#include "phonelink/SyncRecords.h"

#include <OstrelCore/JSONValue.h>

#include <gtest/gtest.h>

using pelmora::BeamItem;
using pelmora::BeamTouch;
using Kind = pelmora::BeamItem::Kind;
using Side = pelmora::BeamItem::Side;

namespace {

const base::WallTime t0 = base::WallTime{std::chrono::seconds{1'700'000'000}};

ostrel::Result<BeamItem> beam(const std::string& json) {
    auto value = ostrel::JSONValue::parse(json);
    if (!value)
        return value.error();
    return BeamItem::fromJSON(*value);
}

TEST(BeamItem, KindsAndSidesAreExactRawTexts) {
    const std::string base = R"({"id":"b","from":"P","near":false,"date":1.5,)";
    struct Row {
        std::string extra;
        bool reads;
    };
    const Row rows[] = {
        {R"("kind":"link"})", true},       {R"("kind":"text"})", true},
        {R"("kind":"image"})", true},      {R"("kind":"Link"})", false},
        {R"("kind":"video"})", false},     {R"("kind":3})", false},
        {R"("kind":"link","side":"top"})", true},
        {R"("kind":"link","side":"Top"})", false},
        {R"("kind":"link","side":"middle"})", false},
        {R"("kind":"link","side":null})", true},
        {R"("kind":"link","near":1})", false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(bool(beam(base + row.extra)), row.reads) << row.extra;
    const auto noSide = beam(base + R"("kind":"text"})");
    ASSERT_TRUE(noSide);
    EXPECT_FALSE(noSide->side);
    EXPECT_FALSE(noSide->armed);
    EXPECT_EQ(noSide->kind, Kind::text);
    // Missing required keys.
    for (const char* json : {R"({"id":"b","kind":"link","near":true,"date":1})", R"({"id":"b","kind":"link","from":"P","date":1})",
                             R"({"kind":"link","from":"P","near":true,"date":1})", R"({"id":"b","from":"P","near":true,"date":1})"})
        EXPECT_FALSE(beam(json)) << json;
    auto touch = ostrel::JSONValue::parse(R"({"id":"b","near":true,"date":2,"side":"bottom"})");
    ASSERT_TRUE(touch);
    const auto knock = BeamTouch::fromJSON(*touch);
    ASSERT_TRUE(knock);
    EXPECT_EQ(knock->side, Side::bottom);
    EXPECT_TRUE(BeamTouch::fromJSON(*ostrel::JSONValue::parse(R"({"id":"b","near":true,"date":2})")));
    EXPECT_FALSE(BeamTouch::fromJSON(*ostrel::JSONValue::parse(R"({"id":"b","near":true,"date":2,"side":"BOTTOM"})")));
}

TEST(BeamItem, EncodingLeavesAbsentFieldsOut) {
    const BeamItem bare{.id = "b", .kind = Kind::link, .from = "P", .near = true, .date = t0};
    EXPECT_EQ(pelmora::CloudCoding::encode(bare.toJSON()), R"({"date":1700000000,"from":"P","id":"b","kind":"link","near":true})");
    BeamItem full = bare;
    full.thumb = "dA==";
    EXPECT_NE(full, bare);
    const BeamTouch touch{.id = "b", .near = false, .date = t0};
    EXPECT_EQ(pelmora::CloudCoding::encode(touch.toJSON()), R"({"date":1700000000,"id":"b","near":false})");
}

TEST(BeamItem, OpenableAddressesAndHosts) {
    struct Row {
        Kind kind;
        std::optional<std::string> url;
        std::optional<std::string> openable;
        std::optional<std::string> host;
    };
    const Row rows[] = {
        {Kind::link, "https://www.example.org/a", "https://www.example.org/a", "example.org"},
        {Kind::link, "HTTPS://example.org", "HTTPS://example.org", "example.org"},
        {Kind::link, "http://WWW.Example.org/", "http://WWW.Example.org/", "WWW.Example.org"},
        {Kind::link, "ftp://example.org/f", std::nullopt, std::nullopt},
        {Kind::link, "javascript:alert(1)", std::nullopt, std::nullopt},
        {Kind::link, "https:///path", std::nullopt, std::nullopt},
        {Kind::link, "not an address", std::nullopt, std::nullopt},
        {Kind::link, std::nullopt, std::nullopt, std::nullopt},
        {Kind::text, "https://example.org", std::nullopt, std::nullopt},
        {Kind::image, "https://example.org", std::nullopt, std::nullopt},
    };
    for (const Row& row : rows) {
        BeamItem item{.id = "b", .kind = row.kind, .from = "P", .date = t0};
        if (row.url)
            item.url = *row.url;
        EXPECT_EQ(item.openableURL(), row.openable) << row.url.value_or("-");
        EXPECT_EQ(item.host(), row.host) << row.url.value_or("-");
    }
}

TEST(BeamItem, EdgesAndPictures) {
    const pelmora::Size screen{1000, 500};
    EXPECT_EQ(BeamItem::contact(Side::left, screen), (pelmora::Point{0, 310}));
    EXPECT_EQ(BeamItem::contact(Side::right, screen), (pelmora::Point{1000, 310}));
    EXPECT_EQ(BeamItem::contact(Side::bottom, screen), (pelmora::Point{500, 500}));
    EXPECT_EQ(BeamItem::contact(Side::top, screen), (pelmora::Point{500, 0}));
    EXPECT_TRUE(BeamItem::vertical(Side::left));
    EXPECT_TRUE(BeamItem::vertical(Side::right));
    EXPECT_FALSE(BeamItem::vertical(Side::top));
    EXPECT_FALSE(BeamItem::vertical(Side::bottom));

    EXPECT_EQ(BeamItem::pictureBytes(std::string("aGk=")), (pelmora::Bytes{'h', 'i'}));
    EXPECT_FALSE(BeamItem::pictureBytes(std::string("not base64!")));
    EXPECT_FALSE(BeamItem::pictureBytes(std::nullopt));
    EXPECT_FALSE(BeamItem::pictureBytes(std::string()));
    EXPECT_FALSE(BeamItem::pictureBytes(std::string(BeamItem::sealedLimit + 4, 'A')));
}

} // namespace
