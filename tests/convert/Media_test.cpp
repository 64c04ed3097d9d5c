// SPDX-License-Identifier: MIT
#include "ConvertHarness.h"

#include "convert/Media.h"

#include <sys/stat.h>

namespace pelmora::testing {
namespace {

class MediaTest : public ConvertTest {
protected:
    ~MediaTest() override { Media::setPrograms("ffmpeg", "ffprobe"); }

    // A stand-in program that fails at once.
    fs::path failing(const std::string& name)
    {
        const fs::path script = root() / name;
        write(script, "#!/bin/sh\nexit 3\n");
        ::chmod(script.c_str(), 0755);
        return script;
    }
    std::vector<std::string> leftovers() const
    {
        std::vector<std::string> out;
        for (const auto& name : names(temporary()))
            out.push_back(name);
        return out;
    }
};

TEST_F(MediaTest, AVideoBecomesEveryVideoTarget)
{
    const fs::path movie = clip("clip.mov", 1.0, true, "320x240");
    const std::vector<std::tuple<FileFormat, std::string, std::string>> cases{
        {FileFormat::mp4, "clip.mp4", "h264"},          {FileFormat::hevc, "clip (HEVC).mp4", "hevc"},
        {FileFormat::prores, "clip (ProRes).mov", "prores"}, {FileFormat::m4v, "clip.m4v", "h264"},
        {FileFormat::mov, "clip (MOV).mov", "h264"},
    };
    for (const auto& [format, name, codec] : cases) {
        std::vector<double> fractions;
        auto made = FileConvert::convert(movie, format, [&](double f) { fractions.push_back(f); });
        ASSERT_TRUE(made.ok()) << format.rawValue() << ": " << made.error().description();
        EXPECT_EQ(made->front().filename().string(), name);
        EXPECT_EQ(probe(made->front(), "stream=codec_name", "v:0"), codec) << name;
        EXPECT_EQ(probe(made->front(), "stream=codec_name", "a:0").empty(), false) << name;
        ASSERT_FALSE(fractions.empty());
        EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
        EXPECT_GE(fractions.front(), 0.0);
        EXPECT_LE(fractions.back(), 1.0);
    }
    EXPECT_EQ(probe(work() / "clip (HEVC).mp4", "stream=codec_tag_string", "v:0"), "hvc1");

    // 720p fits a large picture inside 1280 × 720.
    const fs::path big = clip("big.mp4", 0.4, false, "1600x900");
    auto small = FileConvert::convert(big, FileFormat::p720);
    ASSERT_TRUE(small.ok()) << small.error().description();
    EXPECT_EQ(small->front().filename(), "big (720p).mp4");
    EXPECT_EQ(probe(small->front(), "stream=width,height", "v:0"), "1280\n720");
}

TEST_F(MediaTest, StillsAndAnimationsComeFromTheStart)
{
    const fs::path wide = clip("wide.mp4", 1.0, false, "960x480");
    auto gif = FileConvert::convert(wide, FileFormat::gif);
    ASSERT_TRUE(gif.ok()) << gif.error().description();
    const std::string frames = output({"identify", "-format", "%wx%h\n", gif->front().string()});
    EXPECT_EQ(std::count(frames.begin(), frames.end(), '\n'), 12);
    EXPECT_EQ(frames.substr(0, frames.find('\n')), "480x240");

    auto still = FileConvert::convert(wide, FileFormat::jpeg);
    ASSERT_TRUE(still.ok()) << still.error().description();
    EXPECT_EQ(output({"identify", "-format", "%m %wx%h", still->front().string()}), "JPEG 960x480");

    // A zero-length source cannot make an animation.
    write(work() / "empty.mp4", "");
    auto nothing = Media::gif(work() / "empty.mp4", work() / "x.gif", {});
    EXPECT_FALSE(nothing.ok());
}

TEST_F(MediaTest, SoundIsDecodedAndEncodedByTheTable)
{
    const fs::path wave = toneFile("tone.wav", 1.0, 22050, 1);
    const std::vector<std::tuple<FileFormat, std::string, std::string>> cases{
        {FileFormat::m4a, "tone.m4a", "aac"},  {FileFormat::aac, "tone.aac", "aac"},   {FileFormat::m4b, "tone.m4b", "aac"},
        {FileFormat::aiff, "tone.aiff", "pcm_s16be"}, {FileFormat::flac, "tone.flac", "flac"},
        {FileFormat::alac, "tone (ALAC).m4a", "alac"},
    };
    for (const auto& [format, name, codec] : cases) {
        auto made = FileConvert::convert(wave, format);
        ASSERT_TRUE(made.ok()) << format.rawValue() << ": " << made.error().description();
        EXPECT_EQ(made->front().filename().string(), name);
        EXPECT_EQ(probe(made->front(), "stream=codec_name,channels", "a:0"), codec + "\n1") << name;
    }
    EXPECT_LT(std::stol(probe(work() / "tone.m4b", "stream=bit_rate", "a:0")),
              std::stol(probe(work() / "tone.m4a", "stream=bit_rate", "a:0")));
    auto ringtone = Sound::convert(wave, work() / "x.m4r", FileFormat::m4r);
    ASSERT_FALSE(ringtone.ok());
    EXPECT_EQ(ringtone.error(), FormatPhrases::cantBecome("M4R"));
}

TEST_F(MediaTest, AVideosSoundGoesThroughATemporaryWave)
{
    const fs::path movie = clip("talk.mov", 1.0);
    std::vector<double> fractions;
    auto aac = FileConvert::convert(movie, FileFormat::aac, [&](double f) { fractions.push_back(f); });
    ASSERT_TRUE(aac.ok()) << aac.error().description();
    EXPECT_EQ(aac->front().filename(), "talk.aac");
    EXPECT_EQ(probe(aac->front(), "stream=codec_name", "a:0"), "aac");
    ASSERT_FALSE(fractions.empty());
    EXPECT_LE(*std::max_element(fractions.begin(), fractions.end()), 0.85);
    EXPECT_TRUE(leftovers().empty());

    auto wav = FileConvert::convert(movie, FileFormat::wav);
    ASSERT_TRUE(wav.ok());
    EXPECT_EQ(probe(wav->front(), "stream=codec_name,channels,sample_rate", "a:0"), "pcm_s16le\n22050\n1");

    // Six channels are mixed down to two.
    const fs::path surround = toneFile("surround.wav", 0.5, 48000, 6);
    auto mixed = Media::pcm(surround, work() / "mixed.wav", {});
    ASSERT_TRUE(mixed.ok());
    EXPECT_EQ(probe(work() / "mixed.wav", "stream=channels,sample_rate", "a:0"), "48000\n2");

    const fs::path silent = clip("silent.mp4", 0.5, false);
    auto none = FileConvert::convert(silent, FileFormat::flac);
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error(), ConvertError::of(FormatPhrases::noSound));
    EXPECT_EQ(none.error().description(), "This video has no sound");
    EXPECT_FALSE(fs::exists(work() / "silent.flac"));
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(MediaTest, ARingtoneIsTheFirstThirtySeconds)
{
    const fs::path song = toneFile("song.wav", 35.0, 8000, 1);
    auto made = FileConvert::convert(song, FileFormat::m4r);
    ASSERT_TRUE(made.ok()) << made.error().description();
    EXPECT_EQ(made->front().filename(), "song.m4r");
    const double seconds = std::stod(probe(made->front(), "format=duration"));
    EXPECT_NEAR(seconds, 30.0, 0.2);
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(MediaTest, AnExportNeedsNoProbeAndTakesTheDurationFromItsOwnRun)
{
    // Without ffprobe a video still becomes M4A, and the progress goes by the clip's length.
    const fs::path movie = clip("walk.mp4", 2.0, true, "320x240");
    Media::setPrograms("ffmpeg", (root() / "nowhere" / "ffprobe").string());
    std::vector<double> fractions;
    auto made = FileConvert::convert(movie, FileFormat::m4a, [&](double f) { fractions.push_back(f); });
    ASSERT_TRUE(made.ok()) << made.error().description();
    EXPECT_EQ(probe(made->front(), "stream=codec_name", "a:0"), "aac");
    ASSERT_GE(fractions.size(), 2u);
    EXPECT_EQ(fractions.front(), 0.0);
    EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
    EXPECT_GT(fractions.back(), 0.9);
    EXPECT_LE(fractions.back(), 1.0);

    // What ffmpeg writes on its two streams, in the order it writes it.
    const fs::path stand = root() / "talking-ffmpeg";
    const std::vector<std::tuple<std::string, std::string, std::vector<double>>> cases{
        {"plain", "  Duration: 00:00:10.00, start: 0.000000, bitrate: 90 kb/s", {0, 0.25, 1.0}},
        {"hours", "  Duration: 01:00:00.00, start: 0.000000", {0, 2.5 / 3600, 10.0 / 3600}},
        {"unknown", "  Duration: N/A, bitrate: N/A", {0}},
        {"zero", "  Duration: 00:00:00.00, start: 0.000000", {0}},
        {"garbled", "  Duration: 00:xx:10.00, start: 0.000000", {0}},
        {"none", "Input #0, mp3, from 'x':", {0}},
        // A second "Duration:" (say, from a name or a later input) changes nothing.
        {"second", "  Duration: 00:00:10.00\n  Duration: 00:00:01.00", {0, 0.25, 1.0}},
    };
    for (const auto& [name, header, expected] : cases) {
        write(stand, "#!/bin/sh\nprintf '%s\\n' \"" + header + "\" >&2\n"
                     "printf 'frame=1\\nout_time_us=2500000\\nprogress=continue\\n'\n"
                     "printf 'out_time_us=bad\\nout_time_us=10000000\\nprogress=end\\n'\n"
                     "for a; do last=$a; done\nprintf data > \"$last\"\n");
        ::chmod(stand.c_str(), 0755);
        Media::setPrograms(stand.string(), (root() / "nowhere" / "ffprobe").string());
        std::vector<double> seen;
        auto done = Media::exportTo(movie, work() / ("out-" + name + ".m4a"), FileFormat::m4a, std::nullopt,
                                    [&](double f) { seen.push_back(f); });
        ASSERT_TRUE(done.ok()) << name << ": " << done.error().description();
        ASSERT_EQ(seen.size(), expected.size()) << name;
        for (std::size_t i = 0; i < seen.size(); ++i)
            EXPECT_NEAR(seen[i], expected[i], 1e-9) << name << " " << i;
    }

    // A range brings its own duration; the header is not needed.
    write(stand, "#!/bin/sh\nprintf 'out_time_us=1500000\\nprogress=end\\n'\n"
                 "for a; do last=$a; done\nprintf data > \"$last\"\n");
    std::vector<double> ranged;
    ASSERT_TRUE(Media::exportTo(movie, work() / "ranged.m4a", FileFormat::m4r, Media::Range{0, 3},
                                [&](double f) { ranged.push_back(f); }).ok());
    EXPECT_EQ(ranged, (std::vector<double>{0, 0.5}));
}

TEST_F(MediaTest, MissingOrFailingProgramsAreReportedAndLeaveNothing)
{
    const fs::path wave = toneFile("tone.wav", 0.3);
    Media::setPrograms((root() / "nowhere" / "ffmpeg").string(), (root() / "nowhere" / "ffprobe").string());
    auto missing = FileConvert::convert(wave, FileFormat::m4r);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().description(), "Needs the program ffprobe, which isn’t installed");
    auto noEncoder = FileConvert::convert(wave, FileFormat::flac);
    ASSERT_FALSE(noEncoder.ok());
    EXPECT_EQ(noEncoder.error().description(), "Needs the program ffmpeg, which isn’t installed");

    Media::setPrograms(failing("ffmpeg").string(), "ffprobe");
    auto failed = FileConvert::convert(wave, FileFormat::flac);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), FormatPhrases::cantBecome("FLAC"));
    EXPECT_EQ(names(work()), std::vector<std::string>{"tone.wav"});
    EXPECT_TRUE(leftovers().empty());
}

} // namespace
} // namespace pelmora::testing
