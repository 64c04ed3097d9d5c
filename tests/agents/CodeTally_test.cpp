// SPDX-License-Identifier: MIT
#include "agents/CodeTally.h"

#include <gtest/gtest.h>

using namespace pelmora;

namespace {
const std::string kHome = "/home/me";
}

TEST(CodeTally, PatchCountsOnlyBodiesOfFilesInside) {
    CodeTally tally;
    tally.addPatch("*** Begin Patch\n*** Update File: a.txt\n@@ hunk\n context\n-old\n+new\n+more\n*** End Patch\n+after\n",
                   "/p", kHome);
    EXPECT_EQ(tally.added, 2);
    EXPECT_EQ(tally.removed, 1);
    EXPECT_EQ(tally.edited, std::set<std::string>{"a.txt"});

    CodeTally outside;
    outside.addPatch("*** Add File: /elsewhere/c.txt\n+x\n+y\n*** Delete File: d.txt\n+z\n*** Update File: /p/b.txt\n+w\n",
                     "/p", kHome);
    EXPECT_EQ(outside.added, 1);
    EXPECT_TRUE(outside.created.empty());
    EXPECT_EQ(outside.edited, std::set<std::string>{"/p/b.txt"});
}

TEST(CodeTally, CarriageReturnsCountLikeLineFeeds) {
    CodeTally lf, crlf;
    lf.addPatch("*** Add File: n.txt\n+a\n+b\n-c\n", "/p", kHome);
    crlf.addPatch("*** Add File: n.txt\r\n+a\r\n+b\r\n-c\r\n", "/p", kHome);
    EXPECT_EQ(lf, crlf);
    EXPECT_EQ(lf.created, std::set<std::string>{"n.txt"});
}

TEST(CodeTally, FileCountsAndAdd) {
    CodeTally tally;
    tally.created = {"x"};
    tally.edited = {"x"};
    EXPECT_EQ(tally.filesCreated(), 1);
    EXPECT_EQ(tally.filesEdited(), 0);
    EXPECT_FALSE(tally.isEmpty());
    CodeTally copy = tally;
    copy.add(CodeTally{});
    EXPECT_EQ(copy, tally);
}

TEST(CodeTally, Inside) {
    struct Case {
        std::optional<std::string> path, root;
        bool inside;
    };
    const Case cases[] = {
        {"/p/sub/f", "/p", true},   {"/p/sub/f", "/p/", true},          {"/pq/f", "/p", false},
        {"/p", "/p", true},         {"src/f", "/p", true},              {"", "/p", false},
        {std::nullopt, "/p", false}, {"/home/me/x", std::nullopt, true}, {"/home/me/x", kHome, true},
        {"/tmp/x", kHome, false},   {"/tmpfoo/x", std::nullopt, false}, {"/private/var/x", "", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CodeTally::inside(c.path, c.root, kHome), c.inside)
            << c.path.value_or("<absent>") << " in " << c.root.value_or("<absent>");
}
