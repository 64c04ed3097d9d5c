// SPDX-License-Identifier: MIT
#include <OstrelRuntime/PathResolver.h>
#include <OstrelRuntime/ScopedAccessGuard.h>

#include <gtest/gtest.h>

using namespace ostrel;
using namespace std::string_literals;

namespace {

const URL home = URL::fileURL("/home/ann");

} // namespace

TEST(PathResolver, AcceptsTheFourForms)
{
    struct Case {
        std::string text;
        std::string path;
    };
    const Case cases[] = {
        {" ~/notes.txt\n", "/home/ann/notes.txt"},
        {"\t~/Docs/a b/c.txt\r\n", "/home/ann/Docs/a b/c.txt"},
        {"~", "/home/ann"},
        {"~/", "/home/ann"},
        {"/etc/hosts", "/etc/hosts"},
        {"/a/../b/./c", "/a/../b/./c"},
        {"~/../bob/x", "/home/ann/../bob/x"},
        {"\u3000/tmp/x\u00a0\u2028", "/tmp/x"},
        {"file:///home/ann/My%20Docs/a.txt", "/home/ann/My Docs/a.txt"},
        {"file://localhost/tmp/x", "/tmp/x"},
        {"/tmp/\xff\xfe", "/tmp/\xff\xfe"},
    };
    for (const auto& c : cases) {
        auto url = PathResolver::url(c.text, home);
        ASSERT_TRUE(url.ok()) << c.text << ": " << url.error().description();
        EXPECT_TRUE(url->isFileURL()) << c.text;
        EXPECT_EQ(url->path(), c.path) << c.text;
    }
    // A file URL comes back unchanged; "~" gives the home folder as given.
    EXPECT_EQ(PathResolver::url("file:///home/ann/My%20Docs/a.txt", home)->absoluteString(),
              "file:///home/ann/My%20Docs/a.txt");
    EXPECT_EQ(*PathResolver::url("~", home), home);
}

TEST(PathResolver, RefusesEveryOtherForm)
{
    struct Case {
        std::string text;
        std::string message;
    };
    const Case cases[] = {
        {"", "an empty or invalid path"},
        {" \t\n ", "an empty or invalid path"},
        {"/tmp/a\0b"s, "an empty or invalid path"},
        {"notes.txt", "notes.txt is not an absolute path"},
        {"  Docs/a.txt  ", "Docs/a.txt is not an absolute path"},
        {"./a", "./a is not an absolute path"},
        {"~otheruser/x", "~otheruser/x is not an absolute path"},
        {"~root", "~root is not an absolute path"},
        {"https://example.com/x", "https://example.com/x is not an absolute path"},
        {"file://host/x", "file://host/x is not an absolute path"},
        {"file:///bad%zz", "file:///bad%zz is not an absolute path"},
        {"file://", "file:// is not an absolute path"},
        {"file:relative", "file:relative is not an absolute path"},
    };
    for (const auto& c : cases) {
        auto url = PathResolver::url(c.text, home);
        ASSERT_FALSE(url.ok()) << c.text;
        EXPECT_EQ(url.error(), OstrelError::invalidValue(c.message)) << c.text;
    }
}

TEST(PathResolver, AnEscapedNulPassesTheFormAndIsRefusedByTheGuard)
{
    auto url = PathResolver::url("file:///tmp/a%00b", home);
    ASSERT_TRUE(url.ok());
    EXPECT_EQ(url->path(), "/tmp/a\0b"s);
    ScopedAccessGuard guard(home, ScopedAccessGuard::systemRoots(), {});
    guard.grant(URL::fileURL("/"), true);
    EXPECT_EQ(guard.readable(*url).error(), OstrelError::forbidden("a path with a NUL character"));
}
