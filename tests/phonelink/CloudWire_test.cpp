// SPDX-License-Identifier: MIT
#include "phonelink/CloudCoding.h"
#include "phonelink/CloudError.h"
#include "phonelink/CloudWire.h"

#include <gtest/gtest.h>

#include <functional>
#include <unordered_set>

using namespace pelmora;

namespace {

template <class R> ostrel::Result<R> readText(std::string_view text) {
    auto json = CloudCoding::decode(text);
    if (!json)
        return json.error();
    return R::fromJSON(*json);
}

const char* device = R"({"id":"d1","name":"Phone","kind":"iphone","created":10,"seen":20,"current":true})";

} // namespace

TEST(CloudWire, RequestRecordsAreWrittenWithSortedCompactKeys) {
    EXPECT_EQ(CloudCoding::encode(CloudNewDevice{"Desk Mac", "mac"}.toJSON()),
              R"({"kind":"mac","name":"Desk Mac"})");
    const CloudRecord bare{"clip", "c1", std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    EXPECT_EQ(CloudCoding::encode(bare.toJSON()), R"({"id":"c1","kind":"clip"})");
    const CloudSession session{"t", {"a1", "x@y.z"}, {"d1", "Mac", "mac", 5, std::nullopt, std::nullopt}};
    EXPECT_EQ(CloudCoding::encode(session.toJSON()),
              R"({"account":{"email":"x@y.z","id":"a1"},"device":{"created":5,"id":"d1","kind":"mac","name":"Mac"},"token":"t"})");
}

TEST(CloudWire, EveryRecordReadsBackWhatItWrites) {
    const CloudDevice phone{"d1", "Phone", "iphone", 10, 20, true};
    const CloudDevice web{"d2", "Browser", "web", std::nullopt, std::nullopt, std::nullopt};
    const CloudAccount account{"a1", "x@y.z"};
    auto same = [](const auto& record) {
        using R = std::decay_t<decltype(record)>;
        auto back = readText<R>(CloudCoding::encode(record.toJSON()));
        ASSERT_TRUE(back.ok()) << back.error().description();
        EXPECT_EQ(*back, record);
    };
    same(account);
    same(CloudNewDevice{"Mac", "mac"});
    same(phone);
    same(web);
    same(CloudSession{"tok", account, phone});
    same(CloudAccountInfo{account, phone, {phone, web}, 42});
    same(CloudLink{"CODE", "poll-1", 1'700'000'000, 5});
    same(CloudLinkAnswer{"pending", std::nullopt, std::nullopt, std::nullopt});
    same(CloudLinkAnswer{"allowed", "tok", account, phone});
    same(CloudPairing{"ABCD", 1'700'000'000});
    same(CloudHealth{true, "pelmora-cloud", "1.2", "open"});
    same(CloudChanges{7, true, {{"clip", "c1", "k2.x", 7, "d1", 99}, {"clip", "c2", std::nullopt, 6, std::nullopt, std::nullopt}}, 1'700'000'000.25});
}

TEST(CloudWire, OptionalKeysMayBeMissingOrNull) {
    auto withNull = readText<CloudRecord>(R"({"kind":"clip","id":"c1","sealed":null,"rev":null})");
    auto without = readText<CloudRecord>(R"({"kind":"clip","id":"c1","extra":[1,2]})");
    ASSERT_TRUE(withNull.ok());
    ASSERT_TRUE(without.ok());
    EXPECT_EQ(*withNull, *without);
    EXPECT_FALSE(withNull->sealed);

    auto changes = readText<CloudChanges>(R"({"rev":3,"more":false,"records":[]})");
    ASSERT_TRUE(changes.ok());
    EXPECT_FALSE(changes->now);
    auto fraction = readText<CloudChanges>(R"({"rev":3,"more":false,"records":[],"now":1700000000.75})");
    ASSERT_TRUE(fraction.ok());
    EXPECT_DOUBLE_EQ(*fraction->now, 1700000000.75);

    auto unknownKind = readText<CloudDevice>(R"({"id":"d","name":"n","kind":"toaster"})");
    ASSERT_TRUE(unknownKind.ok());
    EXPECT_EQ(unknownKind->kind, "toaster");
}

TEST(CloudWire, AMissingNullOrMistypedRequiredKeyFailsTheWholeRecord) {
    using Reader = std::function<bool(std::string_view)>;
    auto reads = [](auto tag) -> Reader {
        using R = decltype(tag);
        return [](std::string_view text) { return readText<R>(text).ok(); };
    };
    const std::string account = R"({"id":"a","email":"e"})";
    const std::string good = std::string(R"({"account":)") + account + R"(,"device":)" + device +
                             R"(,"devices":[)" + device + R"(],"rev":4})";
    struct Case {
        const char* what;
        Reader read;
        std::string text;
        bool ok;
    };
    const Case cases[] = {
        {"full account info", reads(CloudAccountInfo{}), good, true},
        {"rev 3.5", reads(CloudAccountInfo{}), R"({"account":{"id":"a","email":"e"},"device":)" + std::string(device) + R"(,"devices":[],"rev":3.5})", false},
        {"rev as text", reads(CloudAccountInfo{}), R"({"account":{"id":"a","email":"e"},"device":)" + std::string(device) + R"(,"devices":[],"rev":"12"})", false},
        {"a listed device without kind", reads(CloudAccountInfo{}), R"({"account":{"id":"a","email":"e"},"device":)" + std::string(device) + R"(,"devices":[{"id":"x","name":"n"}],"rev":1})", false},
        {"nested account email null", reads(CloudAccountInfo{}), R"({"account":{"id":"a","email":null},"device":)" + std::string(device) + R"(,"devices":[],"rev":1})", false},
        {"devices is an object", reads(CloudAccountInfo{}), R"({"account":{"id":"a","email":"e"},"device":)" + std::string(device) + R"(,"devices":{},"rev":1})", false},
        {"device created as text", reads(CloudDevice{}), R"({"id":"d","name":"n","kind":"mac","created":"12"})", false},
        {"device current as 1", reads(CloudDevice{}), R"({"id":"d","name":"n","kind":"mac","current":1})", false},
        {"more as 1", reads(CloudChanges{}), R"({"rev":1,"more":1,"records":[]})", false},
        {"record without id", reads(CloudChanges{}), R"({"rev":1,"more":false,"records":[{"kind":"clip"}]})", false},
        {"sealed as number", reads(CloudChanges{}), R"({"rev":1,"more":false,"records":[{"kind":"clip","id":"c","sealed":5}]})", false},
        {"now as text", reads(CloudChanges{}), R"({"rev":1,"more":false,"records":[],"now":"1"})", false},
        {"health without registration", reads(CloudHealth{}), R"({"ok":true,"service":"s","version":"v"})", false},
        {"health ok as text", reads(CloudHealth{}), R"({"ok":"true","service":"s","version":"v","registration":"r"})", false},
        {"link interval 2.5", reads(CloudLink{}), R"({"code":"c","poll":"p","expires":1,"interval":2.5})", false},
        {"session token null", reads(CloudSession{}), R"({"token":null,"account":{"id":"a","email":"e"},"device":)" + std::string(device) + "}", false},
        {"link answer with only a status", reads(CloudLinkAnswer{}), R"({"status":"waiting"})", true},
        {"link answer with a bad account", reads(CloudLinkAnswer{}), R"({"status":"allowed","account":{"id":1,"email":"e"}})", false},
        {"pairing as array", reads(CloudPairing{}), R"([{"code":"c","expires":1}])", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.read(c.text), c.ok) << c.what;
}

TEST(CloudWire, ALinkAnswerBecomesASessionOnlyWhenAllowedAndComplete) {
    const CloudAccount account{"a", "e"};
    const CloudDevice mac{"d", "Mac", "mac", std::nullopt, std::nullopt, std::nullopt};
    EXPECT_FALSE((CloudLinkAnswer{"waiting", "t", account, mac}.session()));
    EXPECT_FALSE((CloudLinkAnswer{"allowed", std::nullopt, account, mac}.session()));
    EXPECT_FALSE((CloudLinkAnswer{"allowed", "t", std::nullopt, mac}.session()));
    EXPECT_EQ((CloudLinkAnswer{"allowed", "t", account, mac}.session()), (CloudSession{"t", account, mac}));
}

TEST(CloudWire, AccountsAndDevicesHashConsistentlyWithEquality) {
    const CloudDevice a{"d", "Mac", "mac", 1, std::nullopt, std::nullopt};
    CloudDevice b = a;
    std::unordered_set<CloudDevice> devices{a, b};
    EXPECT_EQ(devices.size(), 1u);
    b.seen = 5;
    devices.insert(b);
    EXPECT_EQ(devices.size(), 2u);
    std::unordered_set<CloudAccount> accounts{{"a", "e"}, {"a", "e"}, {"a", "f"}};
    EXPECT_EQ(accounts.size(), 2u);
    EXPECT_EQ(a.identifier(), "d");
}

TEST(CloudError, StatusTellsSignedOutAndOffline) {
    const CloudError one{500, "x", "first"};
    EXPECT_NE(one, (CloudError{500, "x", "second"}));
    EXPECT_EQ(one, (CloudError{500, "x", "first"}));
    for (auto kind : {base::HttpErrorKind::cancelled, base::HttpErrorKind::timedOut,
                      base::HttpErrorKind::cannotConnect, base::HttpErrorKind::tls}) {
        const auto error = CloudError::unreachable({kind, "curl: details"});
        EXPECT_EQ(error.status, 0);
        EXPECT_EQ(error.code, "offline");
        EXPECT_TRUE(error.offline());
        EXPECT_FALSE(error.signedOut());
        EXPECT_FALSE(error.message.empty());
        EXPECT_EQ(error.errorDescription(), error.message);
    }
    EXPECT_TRUE((CloudError{401, "anything", "m"}.signedOut()));
    EXPECT_TRUE((CloudError{401, "http_401", "m"}.signedOut()));
    EXPECT_FALSE((CloudError{403, "signed_out", "m"}.signedOut()));
}

TEST(CloudError, RelayTextIsShownPlainAndCapped) {
    EXPECT_EQ(CloudError::shownText("Line one\nline\ttwo\x1b[31m", 100), "Line one line two [31m");
    EXPECT_EQ(CloudError::shownText("a\xC2\x85" "b", 100), "a b"); // NEL, a C1 control
    const std::string longText(1000, 'x');
    const auto capped = CloudError::shownText(longText, 300);
    EXPECT_EQ(capped, std::string(299, 'x') + "\u2026");
    // A family emoji counts once and is never split.
    const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";
    EXPECT_EQ(CloudError::shownText("ab" + family + "cd", 4), "ab" + family + "\u2026");
}
