// SPDX-License-Identifier: MIT
#include "commands/EmojiIndex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using namespace pelmora;

namespace {

std::vector<std::string> namesOf(const std::vector<EmojiIndex::Entry>& entries) {
    std::vector<std::string> names;
    for (const auto& entry : entries)
        names.push_back(entry.name);
    return names;
}

TEST(EmojiIndex, ListsOnlyEmojiPresentationScalarsInBlockOrder) {
    const auto& all = EmojiIndex::all();
    ASSERT_GT(all.size(), 1000u);
    EXPECT_EQ(all.front().emoji, "\U0001F300");
    EXPECT_EQ(all.front().name, "cyclone");
    const auto has = [&](const std::string& emoji) {
        return std::any_of(all.begin(), all.end(), [&](const auto& e) { return e.emoji == emoji; });
    };
    EXPECT_TRUE(has("\U0001F600"));  // grinning face
    EXPECT_TRUE(has("\u2614"));      // umbrella with rain drops: shown as an emoji
    EXPECT_FALSE(has("\u2600"));     // black sun with rays: shown as text by default
    EXPECT_FALSE(has("\U0001F321")); // thermometer: text by default
    // Blocks come in their order: the Emoticons after every pictograph, Dingbats last.
    const auto at = [&](const std::string& emoji) {
        return std::find_if(all.begin(), all.end(), [&](const auto& e) { return e.emoji == emoji; }) - all.begin();
    };
    EXPECT_LT(at("\U0001F5FF"), at("\U0001F600"));
    EXPECT_LT(at("\U0001F9C0"), at("\u2614"));
    EXPECT_LT(at("\u26BD"), at("\u2705"));
    for (const auto& entry : all)
        EXPECT_EQ(entry.name, [&] {
            std::string lower = entry.name;
            std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
            return lower;
        }());
}

TEST(EmojiIndex, SearchesNamesInOrder) {
    const auto blank = EmojiIndex::search(" \t ");
    ASSERT_EQ(blank.size(), 12u);
    EXPECT_EQ(namesOf(blank), namesOf({EmojiIndex::all().begin(), EmojiIndex::all().begin() + 12}));

    const auto grin = namesOf(EmojiIndex::search("GRIN"));
    ASSERT_GE(grin.size(), 2u);
    EXPECT_EQ(grin[0], "grinning face");
    EXPECT_LT(std::find(grin.begin(), grin.end(), "grinning face") - grin.begin(),
              std::find(grin.begin(), grin.end(), "grinning face with smiling eyes") - grin.begin());

    // Names that begin with the word, shorter first; then later words in list order; then inside words.
    const auto face = EmojiIndex::search("face");
    ASSERT_EQ(face.size(), 12u);
    const auto faces = EmojiIndex::search("face", 1000);
    EXPECT_EQ(faces.front().name, "face palm"); // the shortest such name
    bool sawLaterWord = false;
    for (const auto& entry : faces) {
        const bool first = entry.name.rfind("face", 0) == 0;
        if (!first)
            sawLaterWord = true;
        else
            EXPECT_FALSE(sawLaterWord) << entry.name;
    }
    const auto later = std::find_if(faces.begin(), faces.end(),
                                    [](const auto& e) { return e.name.rfind("face", 0) != 0; });
    ASSERT_NE(later, faces.end());
    EXPECT_EQ(later->name, "new moon with face");
    EXPECT_EQ(namesOf(face), namesOf({faces.begin(), faces.begin() + 12}));

    EXPECT_EQ(EmojiIndex::search("face", 3).size(), 3u);
    EXPECT_TRUE(EmojiIndex::search("grnngfc").empty()); // scattered letters only
    EXPECT_TRUE(EmojiIndex::search("улыбка").empty());  // the names are English
    EXPECT_EQ(namesOf(EmojiIndex::search("pile of")), std::vector<std::string>{"pile of poo"});
}

} // namespace
