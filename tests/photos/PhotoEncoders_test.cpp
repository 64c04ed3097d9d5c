// SPDX-License-Identifier: MIT
#include "photos/CLIPTokens.h"
#include "photos/PhotoMeaning.h"

#include "PhotoModelFiles.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <thread>

namespace pelmora {
namespace {

namespace fs = std::filesystem;

class PhotoEncodersTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "photo-encoders-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root = pattern;
    }
    void TearDown() override { fs::remove_all(root); }

    std::shared_ptr<PhotoMeaning> loaded(int size = 512, const std::string& output = "embedding") {
        const fs::path folder = root / ("model-" + std::to_string(size) + output);
        EXPECT_TRUE(test::writeModel(folder, size, output));
        auto meaning = PhotoMeaning::load(folder);
        EXPECT_TRUE(meaning) << (meaning ? "" : meaning.error().description);
        return meaning ? *meaning : nullptr;
    }

    fs::path root;
};

using test::filled;

TEST_F(PhotoEncodersTest, ThePictureRunsThroughTheImageEncoderAsRgbInZeroToOne) {
    auto meaning = loaded();
    ASSERT_TRUE(meaning);
    // The tiny encoder gives each channel's mean times 1, 2 and 3 in its first three values.
    const auto vector = meaning->vector(filled(640, 480, QColor(255, 51, 0)));
    ASSERT_TRUE(vector);
    ASSERT_EQ(vector->size(), 512u);
    EXPECT_NEAR((*vector)[0], 1.0f, 1e-3);
    EXPECT_NEAR((*vector)[1], 2 * 51 / 255.0f, 1e-3);
    EXPECT_NEAR((*vector)[2], 0.0f, 1e-3);
    EXPECT_EQ((*vector)[3], 0.0f);
    EXPECT_EQ(PhotoMeaning::pack(*vector).size(), 1024u);
}

TEST_F(PhotoEncodersTest, TheDescriptionRunsThroughTheTextEncoderAsItsTokenIds) {
    auto meaning = loaded();
    ASSERT_TRUE(meaning);
    auto tokens = CLIPTokens::make(test::kVocabulary, test::kMerges);
    ASSERT_TRUE(tokens);
    const auto ids = tokens->encode("A  Cat");
    ASSERT_EQ(ids[1], 320);
    ASSERT_EQ(ids[2], 1100);
    const auto vector = meaning->vector("A  Cat");
    ASSERT_TRUE(vector);
    ASSERT_EQ(vector->size(), 512u);
    // Value i is id i times i + 1.
    for (std::size_t i = 0; i < CLIPTokens::length; ++i)
        EXPECT_FLOAT_EQ((*vector)[i], float(ids[i]) * float(i + 1)) << i;
    EXPECT_EQ((*vector)[100], 0.0f);
}

TEST_F(PhotoEncodersTest, AnEncoderOfTheWrongWidthOrOutputGivesNoVector) {
    for (const auto& [size, output] : std::vector<std::pair<int, std::string>>{{100, "embedding"}, {512, "features"}}) {
        const fs::path folder = root / ("odd-" + std::to_string(size) + output);
        ASSERT_TRUE(test::writeModel(folder, size, output));
        auto meaning = PhotoMeaning::load(folder);
        if (!meaning)
            continue; // an encoder without "embedding" may already fail to load; no vector either way
        EXPECT_FALSE((*meaning)->vector(filled(300, 300, Qt::red))) << size << output;
        if (size != 512) {
            EXPECT_FALSE((*meaning)->vector("a cat")) << size;
        }
    }
}

TEST_F(PhotoEncodersTest, LoadingStopsAtTheFirstFaultInOrder) {
    const fs::path good = root / "good";
    ASSERT_TRUE(test::writeModel(good));
    struct Case {
        std::string name;
        std::function<void(const fs::path&)> spoil;
        std::string mentions;
    };
    const std::vector<Case> cases = {
        {"no image encoder", [](const fs::path& f) { fs::remove(f / "PhotoImage.onnx"); fs::remove(f / "vocab.json"); },
         "PhotoImage.onnx"},
        {"image encoder not a model",
         [](const fs::path& f) {
             std::ofstream(f / "PhotoImage.onnx") << "not a model";
             fs::remove(f / "PhotoText.onnx");
         },
         "PhotoImage.onnx"},
        {"text encoder cut short",
         [](const fs::path& f) {
             fs::resize_file(f / "PhotoText.onnx", 100);
             fs::remove(f / "vocab.json");
         },
         "PhotoText.onnx"},
        {"vocabulary of strings", [](const fs::path& f) { std::ofstream(f / "vocab.json") << R"({"a": "one"})"; }, ""},
        {"vocabulary beyond 32 bits", [](const fs::path& f) { std::ofstream(f / "vocab.json") << R"({"a": 4294967296})"; },
         ""},
        {"no merges", [](const fs::path& f) { fs::remove(f / "merges.txt"); }, ""},
    };
    for (const Case& c : cases) {
        const fs::path folder = root / ("case-" + std::to_string(&c - cases.data()));
        fs::copy(good, folder, fs::copy_options::recursive);
        c.spoil(folder);
        auto meaning = PhotoMeaning::load(folder);
        ASSERT_FALSE(meaning) << c.name;
        EXPECT_FALSE(meaning.error().description.empty()) << c.name;
        if (!c.mentions.empty()) {
            EXPECT_NE(meaning.error().description.find(c.mentions), std::string::npos)
                << c.name << ": " << meaning.error().description;
        }
    }
}

TEST_F(PhotoEncodersTest, SquaringCutsTheCentreOfTheLongerSide) {
    // 4000 x 3000: red in the 500 columns at either end, green between; only green stays.
    QImage wide = filled(4000, 3000, Qt::green);
    {
        QPainter paint(&wide);
        paint.fillRect(0, 0, 480, 3000, Qt::red);
        paint.fillRect(3520, 0, 480, 3000, Qt::red);
    }
    // 1 x 500: the middle rows green, red above and blue below.
    QImage tall = filled(1, 500, Qt::red);
    for (int y = 240; y < 500; ++y)
        tall.setPixelColor(0, y, y < 260 ? QColor(Qt::green) : QColor(Qt::blue));
    for (const QImage& picture : {wide, tall}) {
        const auto squared = PhotoMeaning::square(picture, 224);
        ASSERT_TRUE(squared);
        EXPECT_EQ(squared->size(), QSize(224, 224));
        EXPECT_FALSE(squared->hasAlphaChannel());
        for (const QPoint at : {QPoint(0, 0), QPoint(223, 0), QPoint(112, 112), QPoint(0, 223), QPoint(223, 223)}) {
            const QColor colour = squared->pixelColor(at);
            EXPECT_LT(colour.red(), 40) << at.x() << "," << at.y();
            EXPECT_GT(colour.green(), 200) << at.x() << "," << at.y();
        }
    }
    EXPECT_FALSE(PhotoMeaning::square(QImage(), 224));
    EXPECT_FALSE(PhotoMeaning::square(QImage(0, 10, QImage::Format_RGB32), 224));
    EXPECT_FALSE(PhotoMeaning::square(filled(10, 10, Qt::red), 0));
}

TEST_F(PhotoEncodersTest, PicturesWithoutPixelsGiveNoVector) {
    auto meaning = loaded();
    ASSERT_TRUE(meaning);
    EXPECT_FALSE(meaning->vector(QImage()));
    EXPECT_FALSE(meaning->vector(QImage(0, 5, QImage::Format_RGB32)));
}

TEST_F(PhotoEncodersTest, ThreadsAskingAtOnceEachGetTheirOwnAnswer) {
    auto meaning = loaded();
    ASSERT_TRUE(meaning);
    std::vector<std::optional<std::vector<float>>> answers(6);
    {
        std::vector<std::jthread> threads;
        for (std::size_t i = 0; i < answers.size(); ++i)
            threads.emplace_back([&, i] {
                answers[i] = i % 2 ? meaning->vector(filled(100, 80, QColor(0, int(i) * 40, 0))) : meaning->vector("cat");
            });
    }
    for (std::size_t i = 0; i < answers.size(); ++i) {
        ASSERT_TRUE(answers[i]) << i;
        if (i % 2)
            EXPECT_NEAR((*answers[i])[1], 2 * float(i) * 40 / 255.0f, 1e-3) << i;
        else
            EXPECT_FLOAT_EQ((*answers[i])[1], 1100.0f * 2) << i;
    }
}

} // namespace
} // namespace pelmora
