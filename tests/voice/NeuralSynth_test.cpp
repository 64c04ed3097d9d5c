// SPDX-License-Identifier: MIT
#include "host/MemoryTtsModels.h"
#include "voice/NeuralSynth.h"

#include <Base/Files.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <thread>

namespace pelmora {
namespace {

namespace fs = std::filesystem;

// Token ids for printable ASCII, the combining accents and Cyrillic; nothing else is known.
NeuralSynth::Indexer testIndexer() {
    NeuralSynth::Indexer indexer(65536, -1);
    for (std::int32_t c = 0x20; c < 0x7F; ++c)
        indexer[std::size_t(c)] = c;
    for (std::int32_t c = 0x300; c < 0x370; ++c)
        indexer[std::size_t(c)] = c;
    for (std::int32_t c = 0x400; c < 0x500; ++c)
        indexer[std::size_t(c)] = c;
    return indexer;
}

std::string indexerJson(const NeuralSynth::Indexer& indexer) {
    std::string out = "[";
    for (std::size_t i = 0; i < indexer.size(); ++i)
        out += (i ? "," : "") + std::to_string(indexer[i]);
    return out + "]";
}

const std::string kStyle = R"({"style_ttl": {"dims": [1, 4, 2], "data": [[[0.1, 0.2], [0.3, 0.4], [0.5, 0.6], [0.7, 0.8]]]},
                               "style_dp": {"dims": [1, 2, 2], "data": [[[0.5, 0.5], [0.25, 0.25]]]}, "name": "ignored"})";

void write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

class VoiceFolder : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "neural-synth-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        for (const std::string& model : ttsModelFiles())
            fs::create_directories(folder / model);
        write(folder / "unicode_indexer.json", indexerJson(testIndexer()));
        write(folder / "voices" / "M1.json", kStyle);
        write(folder / "voices" / "F1.json", kStyle);
    }
    void TearDown() override { fs::remove_all(folder); }

    std::shared_ptr<NeuralSynth> voice(MemoryTtsModels** models = nullptr, double secondsPerToken = 0.0625) {
        auto runner = std::make_unique<MemoryTtsModels>(secondsPerToken);
        if (models)
            *models = runner.get();
        return std::make_shared<NeuralSynth>(std::move(runner), testIndexer(), folder);
    }

    fs::path folder;
};

bool knownToTests(char32_t c) {
    const auto indexer = testIndexer();
    return c < indexer.size() && indexer[c] >= 0;
}

TEST(NeuralSynthText, MarkingCleansTheTextAndWrapsItInLanguageTags) {
    struct Case {
        const char* text;
        Language language;
        const char* marked;
    } cases[] = {
        {"Hello.", Language::en, "<en>Hello.</en>"},
        {"Hello", Language::en, "<en>Hello.</en>"},
        {"  Hello \t\n  world  ", Language::en, "<en>Hello world.</en>"},
        {"a\xE2\x80\x94" "b \xE2\x80\x93 c", Language::en, "<en>a-b - c.</en>"},
        {"\xC2\xAB" "Bonjour" "\xC2\xBB", Language::fr, "<fr>\"Bonjour\"</fr>"},
        {"it\xE2\x80\x99s [x]*y*_z_ #1 a/b|c", Language::en, "<en>it's x y z 1 a b c.</en>"},
        {"\xF0\x9F\x91\x8D\xF0\x9F\x8E\x89 \xE2\x9C\x85", Language::en, "<en></en>"},
        {"Ok \xF0\x9F\x91\x8D\xE2\x80\x8D\xF0\x9F\x94\xA5!", Language::en, "<en>Ok !</en>"},
        {"\xEF\xAC\x81ne", Language::en, "<en>fine.</en>"},                          // the ligature decomposes
        {"caf\xC3\xA9", Language::fr, "<fr>cafe\xCC\x81.</fr>"},                       // NFKD keeps the accent apart
        {"\xD0\x99\xD0\xB4\xD1\x83", Language::ru, "<ru>\xD0\x98\xCC\x86\xD0\xB4\xD1\x83.</ru>"},
        {"x\xE3\x80\x80y\xE4\xB8\xADz", Language::uk, "<uk>x yz.</uk>"}, // unknown space → space, unknown letter dropped
        {"Wait\xE2\x80\xA6", Language::en, "<en>Wait...</en>"}, // the ellipsis decomposes to three stops
        {"(so)", Language::en, "<en>(so)</en>"},
        {"", Language::en, "<en></en>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NeuralSynth::marked(c.text, c.language, &knownToTests), c.marked) << c.text;
}

TEST(NeuralSynthText, TokensAreTheIndexerEntriesOfTheMarkedTextAtMost128) {
    const auto indexer = testIndexer();
    const auto hello = NeuralSynth::tokens("Hello", Language::en, indexer);
    const std::string marked = "<en>Hello.</en>";
    EXPECT_EQ(hello, std::vector<std::int32_t>(marked.begin(), marked.end()));
    EXPECT_TRUE(NeuralSynth::tokens("\xF0\x9F\x91\x8D", Language::en, indexer).empty());
    EXPECT_TRUE(NeuralSynth::tokens(" \t ", Language::ru, indexer).empty());
    EXPECT_EQ(NeuralSynth::tokens(std::string(300, 'a'), Language::en, indexer).size(), 128u);
    // A short indexer knows nothing beyond its end.
    NeuralSynth::Indexer ascii(0x70, -1);
    ascii['<'] = 1, ascii['>'] = 2, ascii['/'] = 3, ascii['e'] = 4, ascii['n'] = 5, ascii['.'] = 6;
    EXPECT_EQ(NeuralSynth::tokens("ne\xD0\x96", Language::en, ascii),
              (std::vector<std::int32_t>{1, 4, 5, 2, 5, 4, 6, 1, 3, 4, 5, 2}));
}

TEST(NeuralSynthText, AnIndexerNeedsAnArrayOf65536WholeNumbersClampedTo32Bits) {
    const auto entries = [](std::size_t n, const std::string& first) {
        std::string out = "[" + first;
        for (std::size_t i = 1; i < n; ++i)
            out += ",-1";
        return out + "]";
    };
    EXPECT_FALSE(NeuralSynth::readIndexer(entries(65535, "7")).ok());
    EXPECT_FALSE(NeuralSynth::readIndexer(entries(65536, "\"7\"")).ok());
    EXPECT_FALSE(NeuralSynth::readIndexer(entries(65536, "1.5")).ok());
    EXPECT_FALSE(NeuralSynth::readIndexer(entries(65536, "true")).ok());
    EXPECT_FALSE(NeuralSynth::readIndexer("{\"a\": 1}").ok());
    EXPECT_FALSE(NeuralSynth::readIndexer("[1, 2,").ok());
    struct Case {
        const char* first;
        std::int32_t stored;
    } cases[] = {{"7", 7},
                 {"3000000000", std::numeric_limits<std::int32_t>::max()},
                 {"-3000000000", std::numeric_limits<std::int32_t>::min()},
                 {"1e30", std::numeric_limits<std::int32_t>::max()},
                 {"12.0", 12}};
    for (const Case& c : cases) {
        const auto read = NeuralSynth::readIndexer(entries(65536, c.first));
        ASSERT_TRUE(read.ok()) << c.first;
        EXPECT_EQ(read->size(), 65536u);
        EXPECT_EQ(read->front(), c.stored) << c.first;
    }
}

TEST(NeuralSynthText, StyleRecordsAreFlattenedDepthFirstToTheirDims) {
    const auto read = [](const char* json) { return NeuralSynth::readStyle(*ostrel::JSONValue::parse(json)); };
    const auto good = read(R"({"dims": [2, 3], "data": [[1, 2, 3], [4, "x", null, [5, [6]]]]})");
    ASSERT_TRUE(good.ok());
    EXPECT_EQ(good->shape, (std::vector<std::int64_t>{2, 3}));
    EXPECT_EQ(good->floats, (std::vector<float>{1, 2, 3, 4, 5, 6}));
    const auto single = read(R"({"dims": [], "data": 0.5})");
    ASSERT_TRUE(single.ok());
    EXPECT_EQ(single->floats, std::vector<float>{0.5F});
    for (const char* bad : {R"({"dims": [2, 3], "data": [1, 2, 3, 4, 5]})", R"({"data": [1]})", R"({"dims": [1]})",
                            R"({"dims": [1.5], "data": [1]})", R"({"dims": "1", "data": [1]})", R"([1])"})
        EXPECT_FALSE(read(bad).ok()) << bad;
}

TEST(NeuralSynthSignal, SeedNoiseSizingAndSoftening) {
    EXPECT_EQ(NeuralSynth::seed("foo", "bar"), 0x0e51ed53c6fefcbeULL);
    EXPECT_EQ(NeuralSynth::seed("M1", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"), 0xe3ca0cf4579a630fULL);

    NeuralSynth::Noise words(0);
    EXPECT_EQ(words.nextWord(), 0xe220a8397b1dcdafULL);
    EXPECT_EQ(words.nextWord(), 0x6e789e6aa1b965f4ULL);
    NeuralSynth::Noise noise(0);
    for (float expected : {-0.45275774F, 0.20776604F, 2.6506059F, -0.49042282F})
        EXPECT_FLOAT_EQ(noise.next(), expected);
    NeuralSynth::Noise many(42);
    double sum = 0, squares = 0;
    for (int i = 0; i < 200000; ++i) {
        const double v = many.next();
        sum += v, squares += v * v;
    }
    EXPECT_NEAR(sum / 200000, 0.0, 0.01);
    EXPECT_NEAR(squares / 200000, 1.0, 0.02);

    struct Width {
        std::int64_t frames, width;
    } widths[] = {{1, 32}, {32, 32}, {33, 64}, {480, 480}, {481, 512}, {489, 512}, {2000, 512}};
    for (const Width& w : widths)
        EXPECT_EQ(NeuralSynth::latentWidth(w.frames), w.width) << w.frames;
    const auto capped = NeuralSynth::sizing(40);
    EXPECT_EQ(capped.samples, 1499400.0);
    EXPECT_EQ(capped.frames, 489);
    EXPECT_EQ(capped.width, 512);
    const auto tiny = NeuralSynth::sizing(0.001);
    EXPECT_EQ(tiny.frames, 1);
    EXPECT_EQ(tiny.width, 32);

    std::vector<float> ones(300, 1.0F);
    NeuralSynth::soften(ones);
    EXPECT_FLOAT_EQ(ones[0], 0.0F);
    // Both halves fade, so the loudest samples are 149/150, brought down to 0.95.
    EXPECT_FLOAT_EQ(ones[75], 0.5F * 0.95F * 150 / 149);
    EXPECT_FLOAT_EQ(ones[149], 0.95F);
    EXPECT_FLOAT_EQ(ones[150], 0.95F);
    EXPECT_FLOAT_EQ(ones[299], 0.0F);
    EXPECT_FLOAT_EQ(ones[224], 0.5F * 0.95F * 150 / 149);
    std::vector<float> quiet(1000, 0.5F);
    NeuralSynth::soften(quiet);
    EXPECT_FLOAT_EQ(quiet[110], 0.25F);
    EXPECT_FLOAT_EQ(quiet[220], 0.5F) << "quiet speech is not raised; the fade is 220 samples";
    std::vector<float> one = {2.0F};
    NeuralSynth::soften(one);
    EXPECT_FLOAT_EQ(one[0], 0.95F);
}

TEST_F(VoiceFolder, SpeechGivesTheSizedSamplesTheSameEachTime) {
    MemoryTtsModels* models = nullptr;
    auto synth = voice(&models);
    // "<en>Hello.</en>" is 15 tokens of 1/16 s: 0.9375 s.
    struct Case {
        double speed;
        std::size_t samples;
    } cases[] = {{1.0, 41343}, {2.0, 20671}, {0.5, 82687}, {0.2, 82687}};
    for (const Case& c : cases) {
        const auto samples = synth->speech("Hello", Language::en, "M1", c.speed);
        ASSERT_TRUE(samples) << c.speed;
        EXPECT_EQ(samples->size(), c.samples) << c.speed;
    }
    EXPECT_EQ(models->estimatorRuns.load(), 8 * 4);

    const auto first = synth->speech("Hello", Language::en, "F1", 1.0);
    const auto again = synth->speech("Hello", Language::en, "F1", 1.0);
    const auto other = synth->speech("Hello", Language::en, "M1", 1.0);
    ASSERT_TRUE(first && again && other);
    EXPECT_EQ(*first, *again);
    EXPECT_NE(*first, *other) << "the noise is seeded by the voice";
    float peak = 0;
    for (float s : *first)
        peak = std::max(peak, std::fabs(s));
    EXPECT_GT(peak, 0.1F);
    EXPECT_LE(peak, 0.95F);
    EXPECT_EQ(first->front(), 0.0F);

    const auto nothing = synth->speech("\xF0\x9F\x91\x8D\xF0\x9F\x8E\x89", Language::en, "M1", 1.0);
    ASSERT_TRUE(nothing);
    EXPECT_TRUE(nothing->empty());

    auto slow = voice(nullptr, 4.0);
    const auto longest = slow->speech("Hello", Language::en, "M1", 1.0);
    ASSERT_TRUE(longest);
    EXPECT_EQ(longest->size(), 1499400u) << "one piece never exceeds 34 s";
}

TEST_F(VoiceFolder, AMissingStyleFallsBackToTheStandardVoiceAndIsTriedAgain) {
    auto synth = voice();
    EXPECT_TRUE(synth->speech("Hi", Language::en, "F4", 1.0)) << "no F4 file: the standard style speaks";
    EXPECT_TRUE(synth->speech("Hi", Language::en, "Z9", 1.0)) << "an unknown id speaks with the standard voice";
    write(folder / "voices" / "F2.json", R"({"style_ttl": {"dims": [1, 2, 2], "data": [1, 2, 3]}, "style_dp": {"dims": [1], "data": [1]}})");
    EXPECT_TRUE(synth->speech("Hi", Language::en, "F2", 1.0)) << "a corrupt style falls back too";

    fs::remove(folder / "voices" / "M1.json");
    auto fresh = voice();
    EXPECT_FALSE(fresh->speech("Hi", Language::en, "M1", 1.0));
    EXPECT_FALSE(fresh->speech("Hi", Language::en, "F4", 1.0));
    write(folder / "voices" / "M1.json", kStyle);
    EXPECT_TRUE(fresh->speech("Hi", Language::en, "M1", 1.0)) << "a failed style is read again next time";
}

TEST_F(VoiceFolder, AFailingModelGivesNoSamples) {
    for (const char* model : {"durations", "encoder", "estimator", "vocoder"}) {
        MemoryTtsModels* models = nullptr;
        auto synth = voice(&models);
        models->failing = model;
        EXPECT_FALSE(synth->speech("Hello", Language::en, "M1", 1.0)) << model;
    }
    auto silent = voice(nullptr, 0.0);
    EXPECT_FALSE(silent->speech("Hello", Language::en, "M1", 1.0)) << "a duration of 0 is not speech";
}

TEST_F(VoiceFolder, OpeningNeedsTheModelsAndAWholeIndexer) {
    EXPECT_TRUE(NeuralSynth::open(folder, MemoryTtsModels::loader()).ok());
    std::string short_ = "[1";
    for (int i = 1; i < 65535; ++i)
        short_ += ",1";
    write(folder / "unicode_indexer.json", short_ + "]");
    EXPECT_FALSE(NeuralSynth::open(folder, MemoryTtsModels::loader()).ok()) << "65 535 entries";
    fs::remove(folder / "unicode_indexer.json");
    EXPECT_FALSE(NeuralSynth::open(folder, MemoryTtsModels::loader()).ok());
    write(folder / "unicode_indexer.json", indexerJson(testIndexer()));
    fs::remove_all(folder / "Vocoder.mlmodelc");
    EXPECT_FALSE(NeuralSynth::open(folder, MemoryTtsModels::loader()).ok());
}

TEST_F(VoiceFolder, OneSynthesisRunsAtATime) {
    MemoryTtsModels* models = nullptr;
    auto synth = voice(&models);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&synth, t] {
            for (int i = 0; i < 5; ++i)
                EXPECT_TRUE(synth->speech("Piece " + std::to_string(t * 10 + i), Language::en, "M1", 1.0));
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(models->mostAtOnce.load(), 1);
}

} // namespace
} // namespace pelmora
