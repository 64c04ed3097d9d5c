// SPDX-License-Identifier: MIT
#include "faceunlock/FaceEngine.h"
#include "faceunlock/FaceEnrollment.h"
#include "faceunlock/FaceMath.h"
#include "faceunlock/SetupPhrases.h"

#include "host/CameraSource.h"

#include "FaceTestData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>

#include <unistd.h>

using namespace pelmora;
using pelmora::test::faceData;
using pelmora::test::facePortrait;

namespace {

CameraImage firstPicture(const std::filesystem::path& file) {
    auto source = FfmpegCameraSource::file(file, false);
    EXPECT_TRUE(source->open()) << file;
    auto image = source->next();
    EXPECT_TRUE(image) << file;
    return image.value_or(CameraImage{});
}

std::shared_ptr<FaceEngine> engineWith(const std::optional<std::filesystem::path>& network) {
    return std::make_shared<FaceEngine>(FaceEngine::systemPredictor(), network);
}

double length(const FacePrint& print) {
    double sum = 0;
    for (float value : print)
        sum += static_cast<double>(value) * value;
    return std::sqrt(sum);
}

} // namespace

TEST(FaceEngineTest, FindsThePortraitsFace) {
    auto engine = engineWith(std::nullopt);
    ASSERT_TRUE(engine->landmarksReady());
    EXPECT_FALSE(engine->available());
    EXPECT_FALSE(engine->revision());
    const auto frame = engine->read(firstPicture(faceData("portrait.mp4")), true);
    ASSERT_TRUE(frame);
    // Measured by hand on the picture: the face is about 140 of 1280 pixels wide from cheek to
    // cheek, the eyes' outlines about a third as high as they are wide.
    EXPECT_NEAR(frame->size, 0.11, 0.02);
    ASSERT_TRUE(frame->eyes);
    EXPECT_NEAR(*frame->eyes, 0.33, 0.08);
    EXPECT_FALSE(frame->print) << "no network, no print";
}

TEST(FaceEngineTest, AStillPictureWithoutAFaceGivesNothing) {
    auto engine = engineWith(std::nullopt);
    EXPECT_FALSE(engine->read(firstPicture(faceData("no-face.mp4")), false));
    EXPECT_FALSE(engine->read(firstPicture(facePortrait("coffee.png")), false));
    EXPECT_FALSE(engine->read(CameraImage{}, false)) << "a 0x0 picture";
    CameraImage short_;
    short_.width = 640;
    short_.height = 480;
    short_.rgb.resize(10);
    EXPECT_FALSE(engine->read(short_, false)) << "a picture without its pixels";
}

TEST(FaceEngineTest, AFaceBelowTheSizeFloorIsIgnored) {
    auto engine = engineWith(std::nullopt);
    const CameraImage portrait = firstPicture(facePortrait("astronaut.png"));
    const auto close = engine->read(portrait, false);
    ASSERT_TRUE(close);
    // The same picture in the middle of one so wide that the face is below 5 % of it.
    const int factor = static_cast<int>(std::ceil(close->size / FaceEngine::smallestFace)) + 1;
    CameraImage wide;
    wide.width = portrait.width * factor;
    wide.height = portrait.height;
    wide.rgb.assign(static_cast<std::size_t>(wide.width) * wide.height * 3, 0);
    const int left = (wide.width - portrait.width) / 2;
    for (int row = 0; row < portrait.height; ++row)
        std::memcpy(&wide.rgb[(static_cast<std::size_t>(row) * wide.width + left) * 3],
                    &portrait.rgb[static_cast<std::size_t>(row) * portrait.width * 3],
                    static_cast<std::size_t>(portrait.width) * 3);
    EXPECT_FALSE(engine->read(wide, false));
}

TEST(FaceEngineTest, TwoEquallyWideFacesGiveOneFrame) {
    auto engine = engineWith(std::nullopt);
    const auto frame = engine->read(firstPicture(faceData("twins.png")), false);
    ASSERT_TRUE(frame);
    EXPECT_GT(frame->size, 0.05);
    EXPECT_EQ(FaceEngine::widest({0.2, 0.3, 0.3, 0.1}), 1u);
    EXPECT_EQ(FaceEngine::widest({0.2}), 0u);
    EXPECT_FALSE(FaceEngine::widest({}));
}

TEST(FaceEngineTest, OnlyDescriptorsOfThePrintsLengthGiveAPrint) {
    std::vector<std::uint8_t> bytes(FaceNetwork::printLength * sizeof(float) + 4);
    for (std::size_t i = 0; i < bytes.size(); i += 4) {
        const float value = static_cast<float>(i + 1);
        std::memcpy(&bytes[i], &value, sizeof value);
    }
    const auto print = FaceEngine::printFromDescriptor(std::span(bytes).first(512));
    ASSERT_TRUE(print);
    EXPECT_EQ(print->size(), 128u);
    EXPECT_NEAR(length(*print), 1.0, 1e-5);
    EXPECT_FALSE(FaceEngine::printFromDescriptor(std::span(bytes).first(508))) << "127 values";
    EXPECT_FALSE(FaceEngine::printFromDescriptor(bytes)) << "129 values";
    EXPECT_FALSE(FaceEngine::printFromDescriptor(std::vector<std::uint8_t>(512, 0))) << "all zeros";
}

TEST(FaceEngineTest, WithANetworkFramesCarryUnitPrintsWhenAsked) {
    const auto network = faceData("network/face_recognition_sface_2021dec.onnx");
    auto engine = engineWith(network);
    ASSERT_TRUE(engine->available());
    ASSERT_TRUE(engine->revision());
    EXPECT_GT(*engine->revision(), 0);
    const CameraImage picture = firstPicture(faceData("portrait.mp4"));
    const auto printed = engine->read(picture, true);
    ASSERT_TRUE(printed);
    ASSERT_TRUE(printed->print);
    EXPECT_EQ(printed->print->size(), FaceNetwork::printLength);
    EXPECT_NEAR(length(*printed->print), 1.0, 1e-5);
    const auto again = engine->read(picture, true);
    ASSERT_TRUE(again && again->print);
    EXPECT_NEAR(FaceMath::similarity(*printed->print, *again->print), 1.0, 1e-5);
    const auto unprinted = engine->read(picture, false);
    ASSERT_TRUE(unprinted);
    EXPECT_FALSE(unprinted->print);
    EXPECT_NEAR(unprinted->size, printed->size, 1e-9);
}

TEST(FaceEngineTest, TheRevisionFollowsTheNetworkFile) {
    const auto a = engineWith(faceData("network/face_recognition_sface_2021dec.onnx"))->revision();
    const auto b = engineWith(faceData("network/other.onnx"))->revision();
    ASSERT_TRUE(a && b);
    EXPECT_NE(*a, *b);
    EXPECT_EQ(engineWith(faceData("network/face_recognition_sface_2021dec.onnx"))->revision(), a);
}

TEST(FaceEngineTest, ANetworkThatGivesNoFacePrintIsRefusedAndLoadsNothing) {
    const std::string unfit(SetupPhrases::networkUnfit.text());
    for (const char* name : {"short.onnx", "long.onnx"}) {
        const auto network = faceData(std::string("network/") + name);
        EXPECT_EQ(FaceEngine::networkProblem(network), unfit) << name;
        auto engine = engineWith(network);
        EXPECT_FALSE(engine->available()) << name;
        EXPECT_FALSE(engine->revision()) << name;
        const auto frame = engine->read(firstPicture(faceData("portrait.mp4")), true);
        ASSERT_TRUE(frame) << name;
        EXPECT_FALSE(frame->print) << name;
    }
    EXPECT_EQ(FaceEngine::networkProblem(faceData("network/face_recognition_sface_2021dec.onnx")), std::nullopt);
    EXPECT_EQ(FaceEngine::networkProblem(faceData("portrait.mp4")), unfit) << "not a network at all";
}

TEST(FaceEngineTest, AMissingOrDamagedNetworkLeavesPrintsUnavailable) {
    const auto folder =
        std::filesystem::temp_directory_path() / ("face-engine-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const auto damaged = folder / std::string(FaceEngine::networkName);
    {
        std::ofstream out(damaged, std::ios::binary);
        out << "not a network at all";
    }
    std::ofstream(folder / "empty.onnx").close();
    for (const auto& network : {damaged, folder / "empty.onnx", folder / "missing.onnx", folder})
        EXPECT_FALSE(engineWith(network)->available()) << network;
    EXPECT_FALSE(FaceEngine::fromModels(folder / "nothing-here")->available());
    auto noPredictor =
        std::make_shared<FaceEngine>(damaged, faceData("network/face_recognition_sface_2021dec.onnx"));
    EXPECT_FALSE(noPredictor->landmarksReady());
    EXPECT_FALSE(noPredictor->available());
    EXPECT_FALSE(noPredictor->read(firstPicture(faceData("portrait.mp4")), true));
    std::filesystem::remove_all(folder);
}

TEST(FaceEngineTest, AnEnrolmentOfRealPrintsFinishesByItsRules) {
    auto engine = engineWith(faceData("network/face_recognition_sface_2021dec.onnx"));
    auto source = FfmpegCameraSource::file(faceData("varied.mp4"), false);
    ASSERT_TRUE(source->open());
    FaceEnrollment enrollment;
    int printed = 0;
    int tick = 0;
    double now = 0;
    double lastNew = 0;
    bool finished = false;
    // The footage's pictures as a camera gives them, 0.1 s apart, a print on every second; then
    // the person stays still and nothing new comes.
    while (!finished && now < 40) {
        now = 0.1 * tick++;
        if (auto image = source->next()) {
            const auto frame = engine->read(*image, tick % 2 == 1);
            if (frame && frame->print) {
                ++printed;
                if (enrollment.add(*frame->print, false, frame->size))
                    lastNew = now;
            }
        }
        finished = enrollment.finished(now, now - lastNew, std::nullopt);
    }
    EXPECT_EQ(printed, 30);
    ASSERT_GE(enrollment.prints.size(), static_cast<std::size_t>(FaceEnrollment::enough));
    ASSERT_TRUE(finished);
    const double stall = enrollment.nearDone() ? 10.0 : 8.0;
    EXPECT_GT(now - lastNew, stall);
    EXPECT_LT(now - lastNew, stall + 0.15);
    EXPECT_EQ(enrollment.nearSizes.size(), enrollment.prints.size());
}
