// SPDX-License-Identifier: MIT
#pragma once

// Conversions of real small files in a private folder, read back by independent programs
// (identify, ffprobe, exiftool, pdfinfo, zipinfo, bsdtar).

#include "convert/FileConvert.h"

#include "Base/ChildProcess.h"

#include <gtest/gtest.h>

#include <QGuiApplication>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <stdlib.h>

namespace pelmora::testing {

namespace fs = std::filesystem;

inline void PrintTo(const ConvertError& error, std::ostream* out) { *out << error.description(); }

// The PDF writer wants a GUI application, without a display.
class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        static int argc = 1;
        static char name[] = "convert_tests";
        static char* argv[] = {name, nullptr};
        if (!QGuiApplication::instance())
            m_app = new QGuiApplication(argc, argv);
    }

private:
    QGuiApplication* m_app = nullptr;
};

class ConvertTest : public ::testing::Test {
protected:
    ConvertTest()
    {
        std::string pattern = (fs::temp_directory_path() / "pelmora-convert-XXXXXX").string();
        m_root = ::mkdtemp(pattern.data());
        fs::create_directories(work());
        fs::create_directories(temporary());
        m_oldTmp = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
        ::setenv("TMPDIR", temporary().c_str(), 1);
    }
    ~ConvertTest() override
    {
        if (m_oldTmp.empty())
            ::unsetenv("TMPDIR");
        else
            ::setenv("TMPDIR", m_oldTmp.c_str(), 1);
        std::error_code ignored;
        fs::remove_all(m_root, ignored);
    }

    fs::path work() const { return m_root / "work"; }
    fs::path temporary() const { return m_root / "tmp"; }
    fs::path root() const { return m_root; }

    static void write(const fs::path& file, std::string_view bytes)
    {
        fs::create_directories(file.parent_path());
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    static std::string read(const fs::path& file)
    {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // A program's standard output; fails the test when it does not exit 0.
    static std::string output(std::vector<std::string> arguments)
    {
        base::ChildProcess child(std::move(arguments));
        child.timeLimit = std::chrono::seconds(60);
        auto ran = child.run();
        EXPECT_TRUE(ran.ok()) << child.arguments[0];
        if (!ran.ok())
            return {};
        EXPECT_TRUE(ran->succeeded()) << child.arguments[0] << ": " << ran->standardError;
        return ran->standardOutput;
    }
    static void ffmpeg(std::vector<std::string> arguments)
    {
        std::vector<std::string> all{"ffmpeg", "-nostdin", "-loglevel", "error", "-y"};
        all.insert(all.end(), arguments.begin(), arguments.end());
        output(all);
    }
    // A short clip: grey frames and, unless silent, a tone.
    fs::path clip(const std::string& name, double seconds, bool sound = true, const std::string& size = "160x120")
    {
        const fs::path file = work() / name;
        std::vector<std::string> args{"-f", "lavfi", "-i", "color=c=gray:s=" + size + ":r=15:d=" + std::to_string(seconds)};
        if (sound)
            args.insert(args.end(), {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=22050:duration=" + std::to_string(seconds),
                                     "-c:a", "aac", "-shortest"});
        args.insert(args.end(), {"-c:v", "libx264", "-pix_fmt", "yuv420p", file.string()});
        ffmpeg(args);
        return file;
    }
    fs::path toneFile(const std::string& name, double seconds, int rate = 22050, int channels = 2)
    {
        const fs::path file = work() / name;
        ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=" + std::to_string(rate) + ":duration=" + std::to_string(seconds),
                "-ac", std::to_string(channels), "-c:a", "pcm_s16le", file.string()});
        return file;
    }
    // A picture drawn by ImageMagick (an independent writer).
    fs::path picture(const std::string& name, const std::vector<std::string>& drawing)
    {
        const fs::path file = work() / name;
        std::vector<std::string> args{"convert"};
        args.insert(args.end(), drawing.begin(), drawing.end());
        args.push_back(file.string());
        output(args);
        return file;
    }
    // What ffprobe says: the values of the entries, one a line ("stream=codec_name").
    static std::string probe(const fs::path& file, const std::string& entries, const std::string& streams = "")
    {
        std::vector<std::string> args{"ffprobe", "-v", "error"};
        if (!streams.empty())
            args.insert(args.end(), {"-select_streams", streams});
        args.insert(args.end(), {"-show_entries", entries, "-of", "default=noprint_wrappers=1:nokey=1", file.string()});
        auto text = output(args);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        return text;
    }
    // What the EPUB checker says of a book. The checker's JVM runs with its quick compiler and one
    // collector thread: for one short run that is a third of the processor time of the defaults.
    static std::string epubCheck(const fs::path& book)
    {
        return output({"java", "-XX:TieredStopAtLevel=1", "-XX:+UseSerialGC", "-jar", "/usr/share/java/epubcheck.jar", "-q",
                       book.string()});
    }
    // Every name in the folder, sorted.
    static std::vector<std::string> names(const fs::path& folder)
    {
        std::vector<std::string> out;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(folder, error))
            out.push_back(entry.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }

private:
    fs::path m_root;
    std::string m_oldTmp;
};

} // namespace pelmora::testing
