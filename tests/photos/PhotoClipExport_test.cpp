// SPDX-License-Identifier: MIT
// What this computer's OpenCV DNN module makes of encoders built the way the public ONNX export
// of CLIP ViT-B/32 is built: the same names and the operators of its attention blocks, only
// narrower. It decides whether that export can serve as the meaning model here.
#include "photos/PhotoVision.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace pelmora {
namespace {

namespace fs = std::filesystem;

class PhotoClipExportTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "photo-clip-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root = pattern;
        const std::string command = std::string("/usr/bin/python3 ") + PELMORA_SOURCE_DIR +
                                    "/tests/photos/data/make_clip_encoders.py '" + root.string() + "' " + GetParam();
        ASSERT_EQ(std::system(command.c_str()), 0);
        auto opened = PhotoVision::opened();
        ASSERT_TRUE(opened) << (opened ? "" : opened.error());
        vision = *opened;
    }
    void TearDown() override { fs::remove_all(root); }

    fs::path root;
    PhotoVision* vision = nullptr;
};

// The token lookup reads the ids with a Gather whose indices are the input itself; this OpenCV
// takes only a constant index there, so the text encoder is refused when it is read, and the
// refusal names the file and the operator.
TEST_P(PhotoClipExportTest, TheTextEncoderIsRefusedForItsTokenLookup) {
    auto network = vision->network(root / "text_model.onnx");
    ASSERT_FALSE(network);
    EXPECT_NE(network.error().find("text_model.onnx"), std::string::npos) << network.error();
    EXPECT_NE(network.error().find("Gather"), std::string::npos) << network.error();
}

// The vision encoder either is refused when read (one LayerNormalization: no such layer here) or
// is read and gives nothing when run (the decomposed normalisation's width-long scale does not
// broadcast over the token rows): it never gives an embedding.
TEST_P(PhotoClipExportTest, TheVisionEncoderGivesNoEmbedding) {
    auto network = vision->network(root / "vision_model.onnx");
    if (std::string(GetParam()) == "fused") {
        ASSERT_FALSE(network);
        EXPECT_NE(network.error().find("LayerNormalization"), std::string::npos) << network.error();
        return;
    }
    ASSERT_TRUE(network) << network.error();
    const int sizes[] = {1, 3, 224, 224};
    const std::vector<float> pixels(3 * 224 * 224, 0.5f);
    EXPECT_EQ((*network)->run("pixel_values", sizes, pixels.data(), "image_embeds"), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Forms, PhotoClipExportTest, ::testing::Values("decomposed", "fused"));

} // namespace
} // namespace pelmora
