// SPDX-License-Identifier: MIT
#include "actions/URLCleaner.h"

#include <gtest/gtest.h>

using namespace pelmora;

TEST(URLCleaner, CleansAsStated) {
    struct Case {
        const char* in;
        const char* out;
        int removed;
    };
    const std::vector<Case> cases = {
        {"not a url", "not a url", 0},
        {"mailto:a@b.c?utm_source=x", "mailto:a@b.c?utm_source=x", 0},
        {"file:///tmp/a?utm_source=x", "file:///tmp/a?utm_source=x", 0},
        {"ftp://h.example/a?fbclid=1", "ftp://h.example/a?fbclid=1", 0},
        {"https://ex.com/a b?utm_x=1", "https://ex.com/a b?utm_x=1", 0},
        {"HTTPS://ex.com/a?UTM_Source=x&id=3", "HTTPS://ex.com/a?id=3", 1},
        {"https://ex.com/a?utm_source=x&utm_medium=y", "https://ex.com/a", 2},
        {"https://ex.com/a?fbclid=1&fbclid=2&k=v", "https://ex.com/a?k=v", 2},
        {"https://www.youtube.com/watch?v=abc&si=XYZ&feature=share", "https://www.youtube.com/watch?v=abc", 2},
        {"https://music.youtube.com/watch?v=1&si=2", "https://music.youtube.com/watch?v=1", 1},
        {"https://open.spotify.com/track/1?si=abc", "https://open.spotify.com/track/1", 1},
        {"https://example.com/?si=keep", "https://example.com/?si=keep", 0},
        {"https://www.amazon.de/dp/B01/ref=sr_1_1?tag=x&keywords=y", "https://www.amazon.de/dp/B01?keywords=y", 2},
        {"https://www.amazon.co.uk/ref=abc/dp/B01", "https://www.amazon.co.uk/ref=abc/dp/B01", 0},
        {"https://www.facebook.com/p?ref=bookmarks&id=1", "https://www.facebook.com/p?id=1", 1},
        {"https://shop.example/p?ref=friend&tag=t", "https://shop.example/p?ref=friend&tag=t", 0},
        {"https://x.com/u/status/1?s=20&t=abc", "https://x.com/u/status/1", 2},
        {"https://notx.com/a?s=1", "https://notx.com/a?s=1", 0},
        {"https://blog.example/a?ref_src=twsrc&ref_url=x", "https://blog.example/a", 2},
        {"https://www.google.co.uk/search?q=cats&ved=1&ei=2", "https://www.google.co.uk/search?q=cats", 2},
        {"https://mygoogle.com/search?q=cats&ved=1", "https://mygoogle.com/search?q=cats&ved=1", 0},
        {"https://yandex.ru/search/?text=a&from=tabbar", "https://yandex.ru/search/?text=a", 1},
        {"https://www.bing.com/search?q=a&form=QBLH&cvid=1", "https://www.bing.com/search?q=a", 2},
        {"https://ex.com/a#:~:text=hello", "https://ex.com/a", 1},
        {"https://ex.com/a?x=1#UTM_source=y", "https://ex.com/a?x=1", 1},
        {"https://ex.com/a#section", "https://ex.com/a#section", 0},
        {"https://ex.com/a?", "https://ex.com/a", 0},
        {"https://ex.com/a?b=%20c&d", "https://ex.com/a?b=%20c&d", 0},
        {"https://ex.com/a?utm_source=x#frag", "https://ex.com/a#frag", 1},
        {"https://user@ex.com:8443/a?gclid=1", "https://user@ex.com:8443/a", 1},
    };
    for (const auto& c : cases) {
        const auto result = URLCleaner::clean(c.in);
        EXPECT_EQ(result.url, c.out) << c.in;
        EXPECT_EQ(result.removed, c.removed) << c.in;
    }
}

TEST(URLCleaner, TrackerTestIsPerSite) {
    EXPECT_TRUE(URLCleaner::isTracker("si", "YouTu.Be"));
    EXPECT_TRUE(URLCleaner::isTracker("si", "www.instagram.com"));
    EXPECT_FALSE(URLCleaner::isTracker("si", "notinstagram.com"));
    EXPECT_TRUE(URLCleaner::isTracker("tag", "smile.amazon.com"));
    EXPECT_FALSE(URLCleaner::isTracker("tag", "amazonia.com"));
    EXPECT_TRUE(URLCleaner::isTracker("PF_RD_R", "any.example"));
    EXPECT_FALSE(URLCleaner::isTracker("q", "www.google.com"));
}
