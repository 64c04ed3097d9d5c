// SPDX-License-Identifier: MIT
// The features whose large libraries live in modules, in a program that has none of the modules
// (it links none, and none lies in its folders): each says what is missing and does without.
#include "faceunlock/FaceEngine.h"
#include "host/CameraSource.h"
#include "host/PocketSphinxRecognizer.h"
#include "photos/PhotoMeaning.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using namespace pelmora;

TEST(ModulesMissing, TheFaceEngineReadsNoFaceAndSaysWhichModuleIsMissing) {
    FaceEngine engine(FaceEngine::systemPredictor(), std::nullopt);
    EXPECT_FALSE(engine.landmarksReady());
    EXPECT_FALSE(engine.available());
    EXPECT_FALSE(engine.revision());
    CameraImage image{2, 2, std::vector<std::uint8_t>(12, 128)};
    EXPECT_FALSE(engine.read(image, true));
    EXPECT_NE(engine.moduleError().find("libpelmora-faces.so is not installed"), std::string::npos)
        << engine.moduleError();
}

TEST(ModulesMissing, TheCameraGivesNoSource) {
    EXPECT_EQ(FfmpegCameraSource::file(std::filesystem::temp_directory_path() / "any.mp4"), nullptr);
    EXPECT_EQ(FfmpegCameraSource::device("/dev/video0"), nullptr);
}

TEST(ModulesMissing, PhotoSearchsModelDoesNotLoadAndSaysWhy) {
    const auto meaning = PhotoMeaning::load(std::filesystem::temp_directory_path());
    ASSERT_FALSE(meaning);
    EXPECT_NE(meaning.error().description.find("Photo search cannot start"), std::string::npos);
    EXPECT_NE(meaning.error().description.find("libpelmora-photos.so"), std::string::npos);
}

TEST(ModulesMissing, SpeechIsNotRecognisedWithoutItsModule) {
    PocketSphinxRecognizer recognizer;
    if (!recognizer.supports("en-US"))
        GTEST_SKIP() << "no PocketSphinx model";
    EXPECT_EQ(recognizer.recognize("en-US", {}, [](const RecognitionEvent&) {}), nullptr);
    // The grammar is the program's own and needs no module.
    EXPECT_NE(PocketSphinxRecognizer::grammar({"PELMORA"}).find("[pelmora]"), std::string::npos);
}
