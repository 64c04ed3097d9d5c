// SPDX-License-Identifier: MIT
#include "phonelink/BeamSettling.h"

#include <gtest/gtest.h>

using pelmora::BeamItem;
using pelmora::BeamSettling;
using pelmora::Bytes;
using pelmora::IslandNotice;
using Kind = pelmora::BeamItem::Kind;

namespace {

struct Settling : testing::Test {
    std::vector<std::string> texts;
    std::vector<std::pair<Bytes, std::string>> pictures;
    std::vector<IslandNotice> notices;
    std::vector<std::string> opened;
    std::vector<std::filesystem::path> shown;
    BeamSettling::Hosts hosts{[this](const std::string& t) { texts.push_back(t); },
                              [this](const Bytes& b, const std::string& m) { pictures.emplace_back(b, m); },
                              [this](IslandNotice n) { notices.push_back(std::move(n)); },
                              [this](const std::string& a) { opened.push_back(a); },
                              [this](const std::filesystem::path& f) { shown.push_back(f); }};

    static BeamItem item(Kind kind) { return BeamItem{.id = "b", .kind = kind, .from = "Phone"}; }
    static QImage decoded() {
        QImage image(4, 4, QImage::Format_ARGB32);
        image.fill(Qt::red);
        return image;
    }
};

TEST_F(Settling, Links) {
    BeamItem link = item(Kind::link);
    link.url = "https://www.example.org/a";
    BeamSettling::settle(hosts, link, {}, std::nullopt, std::nullopt, true);
    EXPECT_EQ(texts, std::vector<std::string>{"https://www.example.org/a"});
    EXPECT_TRUE(notices.empty()); // opened by the landing: nothing to say
    BeamSettling::settle(hosts, link, {}, std::nullopt, std::nullopt, false);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].symbol, "link");
    EXPECT_EQ(notices[0].detail, "example.org");
    EXPECT_EQ(notices[0].duration, 8);
    EXPECT_EQ(notices[0].actionTitle, "Open");
    notices[0].action();
    EXPECT_EQ(opened, std::vector<std::string>{"https://www.example.org/a"});
    link.title = "Title";
    BeamSettling::settle(hosts, link, {}, std::nullopt, std::nullopt, false);
    EXPECT_EQ(notices.back().detail, "Title");
    BeamItem other = item(Kind::link);
    other.url = "file:///etc/passwd";
    BeamSettling::settle(hosts, other, {}, std::nullopt, std::nullopt, false);
    EXPECT_EQ(notices.size(), 2u);
    EXPECT_EQ(texts.size(), 3u);
}

TEST_F(Settling, Texts) {
    BeamItem text = item(Kind::text);
    text.text = std::string(200, 'x');
    BeamSettling::settle(hosts, text, {}, std::nullopt, std::nullopt, false);
    EXPECT_EQ(texts, std::vector<std::string>{std::string(200, 'x')});
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].detail, std::string(80, 'x'));
    EXPECT_EQ(notices[0].style, IslandNotice::Style::success);
    EXPECT_EQ(notices[0].duration, 3.4);
    EXPECT_FALSE(notices[0].action);
    text.text = "";
    BeamSettling::settle(hosts, text, {}, std::nullopt, std::nullopt, false);
    EXPECT_EQ(texts.size(), 1u);
    EXPECT_EQ(notices.size(), 1u);
}

TEST_F(Settling, Pictures) {
    const Bytes png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 1, 2};
    // Neither decoded nor saved: nothing, not even the bytes.
    BeamSettling::settle(hosts, item(Kind::image), {}, png, std::nullopt, false);
    EXPECT_TRUE(pictures.empty());
    EXPECT_TRUE(notices.empty());
    // Decoded but not saved: copied under its own type, a notice without a button.
    BeamSettling::settle(hosts, item(Kind::image), decoded(), png, std::nullopt, false);
    ASSERT_EQ(pictures.size(), 1u);
    EXPECT_EQ(pictures[0].second, "image/png");
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_FALSE(notices[0].action);
    EXPECT_EQ(notices[0].duration, 6);
    EXPECT_FALSE(notices[0].image.isNull());
    // Saved: the button shows the file.
    BeamSettling::settle(hosts, item(Kind::image), decoded(), png, std::filesystem::path("/tmp/x.png"), false);
    ASSERT_EQ(notices.size(), 2u);
    notices[1].action();
    EXPECT_EQ(shown, std::vector<std::filesystem::path>{"/tmp/x.png"});
}

} // namespace
