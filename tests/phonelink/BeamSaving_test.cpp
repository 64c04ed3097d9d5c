// SPDX-License-Identifier: MIT
#include "phonelink/BeamSaving.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

using pelmora::BeamSaving;

namespace {

std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

std::filesystem::path scratch() {
    auto path = std::filesystem::temp_directory_path() / ("pelmora-beam-" + std::to_string(::getpid()));
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
    return path;
}

TEST(BeamSaving, TheFormatComesFromTheBytes) {
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {std::string("\xFF\xD8\xFF\xE0 jfif", 9), ".jpg"},
        {std::string("\x89PNG\r\n\x1A\n....", 12), ".png"},
        {"GIF89a....", ".gif"},
        {std::string("RIFF\x10\x00\x00\x00WEBPVP8 ", 16), ".webp"},
        {std::string("\x00\x00\x00\x18" "ftypheic....", 16), ".heic"},
        {std::string("\x00\x00\x00\x18" "ftypmp42....", 16), std::nullopt},
        {"<html>not a picture</html>", std::nullopt},
        {"", std::nullopt},
        {"\xFF\xD8", std::nullopt},
    };
    for (const auto& [data, extension] : cases) {
        const auto format = BeamSaving::sniff(bytes(data));
        EXPECT_EQ(format ? std::optional(format->extension) : std::nullopt, extension) << data;
    }
    EXPECT_EQ(BeamSaving::sniff(bytes("\xFF\xD8\xFF"))->mime, "image/jpeg");
}

TEST(BeamSaving, DatedNamesNeverReplaceAnotherFile) {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    const auto folder = scratch();
    const base::WallTime at{std::chrono::seconds{1741010709}}; // 2025-03-03 14:05:09 UTC
    EXPECT_EQ(BeamSaving::baseName(at), "iPhone 2025-03-03 14-05-09");
    const auto jpeg = bytes("\xFF\xD8\xFF\xE0 first");
    std::vector<std::string> names;
    for (int i = 0; i < 3; ++i) {
        const auto saved = BeamSaving::save(jpeg, folder, at);
        ASSERT_TRUE(saved);
        names.push_back(saved->filename().string());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"iPhone 2025-03-03 14-05-09.jpg", "iPhone 2025-03-03 14-05-09 2.jpg",
                                               "iPhone 2025-03-03 14-05-09 3.jpg"}));
    std::ifstream in(folder / names[0], std::ios::binary);
    const std::string written((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(written, std::string(jpeg.begin(), jpeg.end()));
    // A PNG keeps its own extension.
    EXPECT_EQ(BeamSaving::save(bytes("\x89PNG\r\n\x1A\n"), folder, at)->filename(), "iPhone 2025-03-03 14-05-09.png");
    // Bytes that are no picture, and folders that are not there, give nothing.
    EXPECT_FALSE(BeamSaving::save(bytes("#!/bin/sh\nrm -rf /"), folder, at));
    EXPECT_FALSE(BeamSaving::save(jpeg, folder / "missing", at));
    EXPECT_FALSE(BeamSaving::save(jpeg, {}, at));
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder))
        ++files;
    EXPECT_EQ(files, 4u); // no staging files left behind
    std::filesystem::remove_all(folder);
}

} // namespace
