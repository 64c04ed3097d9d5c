// SPDX-License-Identifier: MIT
#include "host/CameraSource.h"

#include "FaceTestData.h"

#include <gtest/gtest.h>

#include <fstream>

#include <unistd.h>

using namespace pelmora;
using pelmora::test::faceData;
using pelmora::test::facePortrait;

namespace {

struct TempFolder {
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("camera-source-" + std::to_string(::getpid()));
    TempFolder() { std::filesystem::create_directories(path); }
    ~TempFolder() { std::filesystem::remove_all(path); }
};

} // namespace

TEST(CameraSourceTest, AVideoFileGivesItsPicturesAndThenEnds) {
    auto source = FfmpegCameraSource::file(faceData("portrait.mp4"), false);
    ASSERT_TRUE(source->open());
    int count = 0;
    while (auto image = source->next()) {
        EXPECT_EQ(image->width, 1280);
        EXPECT_EQ(image->height, 720);
        EXPECT_FALSE(image->empty());
        ++count;
    }
    EXPECT_EQ(count, 10);
    EXPECT_FALSE(source->next()) << "it stays ended";
    source->close();
    ASSERT_TRUE(source->open()) << "and opens again from the start";
    EXPECT_TRUE(source->next());
}

TEST(CameraSourceTest, AnImageFileIsOnePicture) {
    auto source = FfmpegCameraSource::file(facePortrait("astronaut.png"));
    ASSERT_TRUE(source->open());
    const auto image = source->next();
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 512);
    EXPECT_EQ(image->height, 512);
    EXPECT_FALSE(source->next());
}

TEST(CameraSourceTest, DamagedEmptyAndMissingFilesDoNotOpen) {
    TempFolder folder;
    {
        std::ofstream out(folder.path / "damaged.mp4", std::ios::binary);
        for (int i = 0; i < 4096; ++i)
            out.put(static_cast<char>((i * 131) % 251));
    }
    std::ofstream(folder.path / "empty.mp4").close();
    for (const char* name : {"damaged.mp4", "empty.mp4", "missing.mp4"}) {
        auto source = FfmpegCameraSource::file(folder.path / name, false);
        EXPECT_FALSE(source->open()) << name;
        EXPECT_FALSE(source->next()) << name;
    }
    // The first part of a real video: the pictures that are whole come out, then the end.
    {
        std::ifstream in(faceData("varied.mp4"), std::ios::binary);
        std::string bytes(std::istreambuf_iterator<char>(in), {});
        std::ofstream(folder.path / "cut.mp4", std::ios::binary)
            << bytes.substr(0, bytes.size() / 3);
    }
    auto cut = FfmpegCameraSource::file(folder.path / "cut.mp4", false);
    if (cut->open()) {
        int count = 0;
        while (cut->next())
            ++count;
        EXPECT_LT(count, 40);
    }
}

TEST(CameraSourceTest, InterruptEndsAWaitingPicture) {
    auto source = FfmpegCameraSource::file(faceData("varied.mp4"));
    ASSERT_TRUE(source->open());
    ASSERT_TRUE(source->next());
    source->interrupt();
    EXPECT_FALSE(source->next());
}

TEST(CameraSourceTest, OnlyVideoCharacterDevicesCount) {
    TempFolder folder;
    std::ofstream(folder.path / "video0").close(); // a plain file is no device
    std::filesystem::create_directories(folder.path / "video1");
    EXPECT_TRUE(videoDevices(folder.path).empty());
    EXPECT_FALSE(cameraAllowed(folder.path));
    EXPECT_TRUE(videoDevices(folder.path / "missing").empty());
}

TEST(CameraSourceTest, TheMachinesCameraOpensWhenThereIsOne) {
    const auto devices = videoDevices();
    if (devices.empty() || !cameraAllowed())
        GTEST_SKIP() << "no readable video device on this machine";
    auto source = FfmpegCameraSource::device(devices.front());
    if (!source->open())
        GTEST_SKIP() << "the video device is busy or gives no pictures";
    const auto image = source->next();
    ASSERT_TRUE(image);
    EXPECT_FALSE(image->empty());
}
