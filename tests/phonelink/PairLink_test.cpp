// SPDX-License-Identifier: MIT
#include "phonelink/PairLink.h"

#include "phonelink/OstrelCloudAddress.h"
#include "phonelink/WebAddress.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace {

const Bytes kMacKey(32, 1);
const Bytes kSecret(32, 2);
const std::string kCode = "Ab3-_defGHIjklMNopQRst"; // 22 characters

PairLink currentLink() {
    return PairLink::current({"https://relay.example.org/v1", "https://10.0.0.5:8443"}, kCode,
                             kMacKey, kSecret, "Studio Mac");
}

std::string m() { return CloudBase64::encode(kMacKey); }
std::string t() { return CloudBase64::encode(kSecret); }
std::string k(std::size_t size = 32) { return CloudBase64::encode(Bytes(size, 3)); }

TEST(PairLink, BuildsTheCurrentFormInItsOrder) {
    const auto link = currentLink();
    EXPECT_EQ(link.version(), 2);
    EXPECT_EQ(link.url(), "pelmora://pair?v=2&s=https%3A%2F%2Frelay.example.org%2Fv1"
                          "&s=https%3A%2F%2F10.0.0.5%3A8443&c=" + kCode + "&m=" + m() +
                              "&t=" + t() + "&n=Studio%20Mac");
    EXPECT_EQ(PairLink::fromURL(link.url()), link);
}

TEST(PairLink, BuildsAndReadsTheFirstForm) {
    const SyncKey key = *SyncKey::fromCloudBase64(k(), std::nullopt);
    const auto link = PairLink::first({"https://relay.example.org"}, kCode, key, std::nullopt);
    EXPECT_EQ(link.version(), 1);
    EXPECT_EQ(link.url(), "pelmora://pair?s=https%3A%2F%2Frelay.example.org&c=" + kCode + "&k=" + k());
    const auto back = PairLink::fromURL(link.url());
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, link);
    EXPECT_FALSE(back->key->epoch());
}

TEST(PairLink, PercentEncodesEveryValue) {
    auto link = currentLink();
    link.mac = "Zoë's Mac & co/ü+=?";
    const auto url = link.url();
    EXPECT_NE(url.find("&n=Zo%C3%AB%27s%20Mac%20%26%20co%2F%C3%BC%2B%3D%3F"), std::string::npos);
    EXPECT_TRUE(WebAddress::parse(url));
    EXPECT_EQ(PairLink::fromURL(url)->mac, link.mac);
}

TEST(PairLink, ReadsSchemeAndHostInAnyCaseButQueryKeysExactly) {
    const auto url = currentLink().url();
    EXPECT_EQ(PairLink::fromURL("PELMORA://PAIR?" + url.substr(15)), currentLink());
    std::string capitalS = url;
    for (std::size_t at = capitalS.find("&s="); at != std::string::npos; at = capitalS.find("&s=", at))
        capitalS[at + 1] = 'S';
    EXPECT_FALSE(PairLink::fromURL(capitalS));
}

TEST(PairLink, KeepsTheFirstThreeUsableRelays) {
    const std::string rest = "&c=" + kCode + "&m=" + m() + "&t=" + t();
    const auto link = PairLink::fromURL(
        "pelmora://pair?v=2&s=https%3A%2F%2Fa.example&s=ftp%3A%2F%2Fb.example"
        "&s=https%3A%2F%2Fc.example&s=HTTPS%3A%2F%2Fd.example&s=https%3A%2F%2Fe.example"
        "&s=https%3A%2F%2F&s=not%20an%20address" + rest);
    ASSERT_TRUE(link);
    EXPECT_EQ(link->servers,
              (std::vector<std::string>{"https://a.example", "https://c.example", "HTTPS://d.example"}));
    EXPECT_FALSE(PairLink::fromURL("pelmora://pair?v=2&s=ftp%3A%2F%2Fb.example" + rest));
    EXPECT_FALSE(PairLink::fromURL("pelmora://pair?v=2" + rest));
}

TEST(PairLink, TakesPlainHttpOnlyOnLoopbackOrTheLocalRelay) {
    const std::string rest = "&c=" + kCode + "&m=" + m() + "&t=" + t();
    const auto read = [&](const std::string& relay, std::vector<std::string> local = {}) {
        const auto link = PairLink::fromURL(
            "pelmora://pair?v=2&s=" + WebAddress::percentEncode(relay) + rest, local);
        return link ? link->servers : std::vector<std::string>{};
    };
    EXPECT_EQ(read("http://127.0.0.1:8790").size(), 1u);
    EXPECT_EQ(read("http://127.1.2.3:8790").size(), 1u);
    EXPECT_EQ(read("http://localhost:8790").size(), 1u);
    EXPECT_EQ(read("http://[::1]:8790").size(), 1u);
    EXPECT_EQ(read("http://192.168.1.20:8790", {"192.168.1.20"}).size(), 1u);
    EXPECT_EQ(read("http://Studio.local:8790", {"studio.LOCAL"}).size(), 1u);
    EXPECT_TRUE(read("http://192.168.1.20:8790").empty());
    EXPECT_TRUE(read("http://relay.example.org").empty());
    EXPECT_TRUE(read("http://127.0.0.1.example.org").empty());
    EXPECT_TRUE(read("http://1270.0.0.1").empty());
    EXPECT_EQ(read("https://192.168.1.20:8790").size(), 1u);
}

TEST(PairLink, RefusesBadCodes) {
    const std::string relay = "pelmora://pair?v=2&s=https%3A%2F%2Fa.example&m=" + m() + "&t=" + t();
    EXPECT_TRUE(PairLink::fromURL(relay + "&c=" + std::string(16, 'a')));
    EXPECT_TRUE(PairLink::fromURL(relay + "&c=" + std::string(64, 'a')));
    for (const std::string& code : {std::string(15, 'a'), std::string(65, 'a'),
                                    std::string(20, 'a') + "%2B", std::string(20, 'a') + "%2F",
                                    std::string(20, 'a') + "%3D", std::string(20, 'a') + "%20",
                                    std::string(20, 'a') + "%C3%A9"})
        EXPECT_FALSE(PairLink::fromURL(relay + "&c=" + code)) << code;
    EXPECT_FALSE(PairLink::fromURL(relay));
    EXPECT_FALSE(PairLink::fromURL(relay + "&c"));
}

TEST(PairLink, RefusesMixedOrBrokenForms) {
    const std::string base = "pelmora://pair?s=https%3A%2F%2Fa.example&c=" + kCode;
    const std::string refused[] = {
        "pelmora://pair?v=2&s=https%3A%2F%2Fa.example&c=" + kCode + "&m=" + m() + "&t=" + t() + "&k=" + k(),
        base + "&v=2&m=" + m(),
        base + "&v=2&t=" + t(),
        base + "&v=2&m=" + k(31) + "&t=" + t(),
        base + "&v=2&m=" + m() + "&t=" + k(33),
        base + "&v=3&m=" + m() + "&t=" + t(), // unknown version: first form, which needs "k"
        base + "&m=" + m() + "&t=" + t(),
        base + "&k=" + k(31),
        base + "&k=" + k(33),
        base + "&k=" + k() + "%20",
        "pelmora://other?s=https%3A%2F%2Fa.example&c=" + kCode + "&k=" + k(),
        "https://pair?s=https%3A%2F%2Fa.example&c=" + kCode + "&k=" + k(),
        "pelmora://pair",
        "pelmora://pair?",
        "pelmora://pair?s=https://a.example&c=" + kCode + "&k=" + k() + " ",
    };
    for (const auto& text : refused)
        EXPECT_FALSE(PairLink::fromURL(text)) << text;
    // A "k" without a value is no "k"; the first form then reads "m" and "t" not at all.
    EXPECT_TRUE(PairLink::fromURL(base + "&v=2&k&m=" + m() + "&t=" + t()));
    const auto first = PairLink::fromURL(base + "&v=1&k=" + k() + "&m=" + m() + "&t=" + t());
    ASSERT_TRUE(first);
    EXPECT_FALSE(first->macKey);
    EXPECT_FALSE(first->secret);
}

TEST(PairLink, CutsTheNameAndDropsAnEmptyOne) {
    auto link = currentLink();
    link.mac = std::string(80, 'x');
    EXPECT_EQ(PairLink::fromURL(link.url())->mac, std::string(60, 'x'));
    const std::string flags = [] {
        std::string out;
        for (int i = 0; i < 61; ++i)
            out += "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7";
        return out;
    }();
    link.mac = flags;
    EXPECT_EQ(PairLink::fromURL(link.url())->mac, flags.substr(0, 60 * 8));
    EXPECT_FALSE(PairLink::fromURL(currentLink().url().substr(0, currentLink().url().rfind("&n=")) + "&n=")->mac);
    // A name that is not UTF-8 once decoded is no name; the link still reads.
    const auto badName = PairLink::fromURL(currentLink().url() + "%FF");
    ASSERT_TRUE(badName);
    EXPECT_FALSE(badName->mac);
}

TEST(PairLink, MovesRelaysOffTheFormerHost) {
    const std::string former(OstrelCloudAddress::former());
    const std::string rest = "&c=" + kCode + "&m=" + m() + "&t=" + t();
    const auto https = PairLink::fromURL("pelmora://pair?v=2&s=" +
                                         WebAddress::percentEncode("https://" + former + "/api/v1?x=1") +
                                         rest);
    ASSERT_TRUE(https);
    const auto current = *WebAddress::parse(OstrelCloudAddress::current());
    EXPECT_EQ(https->servers[0], "https://" + current.host + "/api/v1?x=1");

    std::string upper = former;
    for (auto& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(OstrelCloudAddress::moved("https://" + upper + ":444/p"), "https://" + current.host + ":444/p");
    EXPECT_EQ(OstrelCloudAddress::moved("http://" + former + "/p"), "http://" + former + "/p");
    EXPECT_EQ(OstrelCloudAddress::moved("https://other.example/p"), "https://other.example/p");
}

} // namespace
} // namespace pelmora
