// SPDX-License-Identifier: MIT
#include "convert/Media.h"

#include "Base/ChildProcess.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <mutex>
#include <sstream>

namespace pelmora {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto timeLimit = 1800s;

struct Programs {
    std::mutex mutex;
    std::string ffmpeg = "ffmpeg";
    std::string ffprobe = "ffprobe";
};
Programs& programs()
{
    static Programs shared;
    return shared;
}
std::string program(bool probe)
{
    auto& p = programs();
    std::lock_guard lock(p.mutex);
    return probe ? p.ffprobe : p.ffmpeg;
}

std::string upper(std::string_view raw)
{
    std::string out(raw);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::toupper(c); });
    return out;
}

std::string seconds(double value)
{
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out.precision(6);
    out << std::fixed << value;
    return out.str();
}

// "HH:MM:SS.xx" as seconds; nothing for "N/A" or anything else.
std::optional<double> clock(std::string_view text)
{
    double parts[3] = {};
    for (int i = 0; i < 3; ++i) {
        const std::size_t colon = i < 2 ? text.find(':') : text.size();
        if (colon == std::string_view::npos)
            return std::nullopt;
        const std::string_view part = text.substr(0, colon);
        const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), parts[i]);
        if (error != std::errc() || end != part.data() + part.size() || !std::isfinite(parts[i]) || parts[i] < 0)
            return std::nullopt;
        text.remove_prefix(std::min(text.size(), colon + 1));
    }
    return parts[0] * 3600 + parts[1] * 60 + parts[2];
}

// A duration that the run itself gives.
constexpr double fromTheRun = -1;

// Reads "out_time_us=…" lines as they come. Without a known duration it takes the input's
// from ffmpeg's own "  Duration: " header on the same stream, which comes before any progress.
class ProgressLines {
public:
    ProgressLines(double duration, const Fraction& report)
        : m_duration(std::isfinite(duration) && duration > 0 ? duration : 0), m_learn(duration == fromTheRun),
          m_report(report)
    {
    }
    void operator()(std::string_view chunk)
    {
        m_pending.append(chunk);
        for (std::size_t end = m_pending.find('\n'); end != std::string::npos; end = m_pending.find('\n')) {
            std::string line = m_pending.substr(0, end);
            m_pending.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            static constexpr std::string_view header = "  Duration: ";
            if (m_learn && line.starts_with(header)) {
                // Only the first input's header counts; "N/A" leaves the fraction unknown.
                m_learn = false;
                const std::string_view rest = std::string_view(line).substr(header.size());
                m_duration = clock(rest.substr(0, rest.find(','))).value_or(0);
                continue;
            }
            static constexpr std::string_view key = "out_time_us=";
            if (!line.starts_with(key) || m_duration <= 0 || !m_report)
                continue;
            try {
                const double at = std::stod(line.substr(key.size())) / 1e6;
                if (std::isfinite(at) && at >= 0)
                    m_report(std::min(at / m_duration, 1.0));
            } catch (const std::exception&) {
            }
        }
    }

private:
    double m_duration;
    bool m_learn;
    const Fraction& m_report;
    std::string m_pending;
};

// ffmpeg with the arguments, then the output; a failure gives `failure`, a missing program
// says so. With the duration `fromTheRun` the progress fractions go by the input's own, read
// from the same run. ffmpeg writes a plain name of its own (it reads "%d" in an output name
// as a frame number), and only a result with something in it becomes the output.
Converted<void> ffmpeg(const std::vector<std::string>& arguments, const fs::path& output, double duration,
                       const Fraction& progress, const ConvertError& failure)
{
    std::string ext = output.extension().string();
    if (!ext.empty())
        ext.erase(0, 1);
    auto written = ProgramOutput::make(ext);
    if (!written)
        return base::Failure{written.error()};
    base::ChildProcess child;
    const bool learn = duration == fromTheRun && progress;
    // The header is written at the "info" level; both streams then share one pipe, so it is
    // read before the first progress block.
    child.arguments = {program(false), "-nostdin", "-hide_banner", "-loglevel", learn ? "info" : "error",
                       "-progress", "pipe:1", "-nostats", "-y"};
    child.mergeStandardError = learn;
    // Inputs are read from files only: a "video" that is really a playlist cannot make ffmpeg
    // fetch anything from the network.
    for (const auto& argument : arguments) {
        if (argument == "-i")
            child.arguments.insert(child.arguments.end(), {"-protocol_whitelist", "file,pipe"});
        child.arguments.push_back(argument);
    }
    child.arguments.push_back(written->path().string());
    child.timeLimit = timeLimit;
    child.outputLimit = 64 * 1024;
    ProgressLines lines(learn ? fromTheRun : duration, progress);
    child.onOutput = [&lines](std::string_view chunk) { lines(chunk); };
    if (progress)
        progress(0);
    auto ran = child.run();
    if (!ran) {
        if (ran.error().kind == base::ChildProcessErrorKind::programNotFound)
            return base::Failure{ConvertError::of(missingProgram, "ffmpeg")};
        return base::Failure{failure};
    }
    if (!ran->succeeded() || !written->moveTo(output))
        return base::Failure{failure};
    return {};
}

double number(const std::string& text)
{
    try {
        const double value = std::stod(text);
        return std::isfinite(value) ? value : 0;
    } catch (const std::exception&) {
        return 0;
    }
}

bool placed(const fs::path& target)
{
    std::error_code error;
    return fs::is_regular_file(target, error) && fs::file_size(target, error) > 0 && !error;
}

} // namespace

namespace Media {

void setPrograms(std::string ffmpegProgram, std::string ffprobeProgram)
{
    auto& p = programs();
    std::lock_guard lock(p.mutex);
    p.ffmpeg = std::move(ffmpegProgram);
    p.ffprobe = std::move(ffprobeProgram);
}

Converted<Probe> probe(const fs::path& file)
{
    base::ChildProcess child;
    child.arguments = {program(true), "-v", "error", "-protocol_whitelist", "file", "-show_entries",
                       "format=duration:stream=codec_type,channels,sample_rate", "-of", "default", file.string()};
    child.timeLimit = 60s;
    auto ran = child.run();
    if (!ran) {
        if (ran.error().kind == base::ChildProcessErrorKind::programNotFound)
            return base::Failure{ConvertError::of(missingProgram, "ffprobe")};
        return base::Failure{ConvertError::of(FormatPhrases::unreadable)};
    }
    if (!ran->succeeded())
        return base::Failure{ConvertError::of(FormatPhrases::unreadable)};
    Probe out;
    std::istringstream lines(ran->standardOutput);
    std::string line, type;
    bool firstSound = true;
    int channels = 0, rate = 0;
    auto closeStream = [&] {
        if (type == "video")
            out.video = true;
        if (type == "audio") {
            if (firstSound) {
                out.channels = channels;
                out.sampleRate = rate;
            }
            out.sound = true;
            firstSound = false;
        }
        type.clear();
        channels = rate = 0;
    };
    while (std::getline(lines, line)) {
        if (line == "[/STREAM]")
            closeStream();
        const auto equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        const std::string key = line.substr(0, equals), value = line.substr(equals + 1);
        if (key == "codec_type")
            type = value;
        else if (key == "channels")
            channels = static_cast<int>(number(value));
        else if (key == "sample_rate")
            rate = static_cast<int>(number(value));
        else if (key == "duration")
            out.duration = std::max(number(value), 0.0);
    }
    return out;
}

Converted<void> run(const std::vector<std::string>& arguments)
{
    if (arguments.empty())
        return base::Failure{ConvertError::of(FormatPhrases::cantWrite)};
    const std::vector<std::string> options(arguments.begin(), arguments.end() - 1);
    return ffmpeg(options, fs::path(arguments.back()), 0, {}, ConvertError::of(FormatPhrases::cantWrite));
}

std::optional<std::vector<std::string>> exportArguments(FileFormat format)
{
    using F = FileFormat;
    const std::vector<std::string> best{"-c:v", "libx264", "-crf", "18", "-preset", "medium", "-pix_fmt", "yuv420p",
                                        "-c:a", "aac", "-b:a", "192k", "-movflags", "+faststart", "-f", "mp4"};
    switch (format.value()) {
    case F::hevc:
        return std::vector<std::string>{"-c:v", "libx265", "-crf", "24", "-preset", "fast", "-tag:v", "hvc1",
                                        "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "192k", "-movflags",
                                        "+faststart", "-f", "mp4"};
    case F::mov: return std::vector<std::string>{"-map", "0", "-c", "copy", "-f", "mov"};
    case F::prores:
        return std::vector<std::string>{"-c:v", "prores_ks", "-profile:v", "2", "-pix_fmt", "yuv422p10le",
                                        "-c:a", "pcm_s16le", "-f", "mov"};
    case F::m4v:
        return std::vector<std::string>{"-vf", "scale=w='min(1920,iw)':h='min(1080,ih)':force_original_aspect_ratio=decrease:force_divisible_by=2",
                                        "-c:v", "libx264", "-crf", "20", "-pix_fmt", "yuv420p", "-c:a", "aac",
                                        "-b:a", "160k", "-movflags", "+faststart", "-f", "ipod"};
    case F::p720:
        return std::vector<std::string>{"-vf", "scale=w='min(1280,iw)':h='min(720,ih)':force_original_aspect_ratio=decrease:force_divisible_by=2",
                                        "-c:v", "libx264", "-crf", "23", "-pix_fmt", "yuv420p", "-c:a", "aac",
                                        "-b:a", "128k", "-movflags", "+faststart", "-f", "mp4"};
    case F::m4a:
    case F::m4r: return std::vector<std::string>{"-vn", "-c:a", "aac", "-b:a", "256k", "-f", "ipod"};
    default: return best;
    }
}

Converted<void> exportTo(const fs::path& source, const fs::path& target, FileFormat format, std::optional<Range> range,
                         const Fraction& progress)
{
    const ConvertError failure = FormatPhrases::cantBecome(upper(format.rawValue()));
    // The whole file's duration, which only scales the progress, comes from the export's own run.
    const double duration = range ? range->duration : fromTheRun;
    auto argumentsFor = [&](const std::vector<std::string>& table) {
        std::vector<std::string> args;
        if (range && range->start > 0)
            args.insert(args.end(), {"-ss", seconds(range->start)});
        args.insert(args.end(), {"-i", source.string()});
        if (range)
            args.insert(args.end(), {"-t", seconds(range->duration)});
        args.insert(args.end(), table.begin(), table.end());
        return args;
    };
    auto done = ffmpeg(argumentsFor(*exportArguments(format)), target, duration, progress, failure);
    // Streams a QuickTime movie cannot carry as they are are encoded afresh.
    if (!done && format == FileFormat::mov && done.error() == failure) {
        std::vector<std::string> table = *exportArguments(FileFormat::mp4);
        table.back() = "mov";
        return ffmpeg(argumentsFor(table), target, duration, progress, failure);
    }
    return done;
}

Converted<void> gif(const fs::path& source, const fs::path& target, const Fraction& progress)
{
    auto probed = probe(source);
    if (!probed)
        return base::Failure{probed.error()};
    double d = probed->duration;
    if (d > 20)
        d = 20;
    else if (!(d > 0))
        return base::Failure{FormatPhrases::cantBecome("GIF")};
    const int frames = std::clamp(static_cast<int>(std::floor(d * 12)), 1, 240);
    return ffmpeg({"-i", source.string(), "-vf",
                   "fps=12,scale=w=480:h=480:force_original_aspect_ratio=decrease", "-frames:v",
                   std::to_string(frames), "-loop", "0", "-f", "gif"},
                  target, frames / 12.0, progress, ConvertError::of(FormatPhrases::cantWrite));
}

Converted<void> poster(const fs::path& source, const fs::path& target)
{
    auto probed = probe(source);
    if (!probed)
        return base::Failure{probed.error()};
    const double at = std::min(std::max(probed->duration * 0.5, 0.0), 1.0);
    return ffmpeg({"-ss", seconds(at), "-i", source.string(), "-frames:v", "1", "-q:v", "2", "-c:v", "mjpeg",
                   "-f", "image2"},
                  target, 0, {}, ConvertError::of(FormatPhrases::cantWrite));
}

Converted<void> ringtone(const fs::path& source, const fs::path& target, const Fraction& progress)
{
    auto probed = probe(source);
    if (!probed)
        return base::Failure{probed.error()};
    const double d = std::min(probed->duration, 30.0);
    if (!(d > 0))
        return base::Failure{FormatPhrases::cantBecome("M4R")};
    auto folder = TemporaryFolder::make();
    if (!folder)
        return base::Failure{folder.error()};
    const fs::path temporary = folder->path() / "ringtone.m4a";
    if (auto done = exportTo(source, temporary, FileFormat::m4r, Range{0, d}, progress); !done)
        return done;
    std::error_code error;
    fs::rename(temporary, target, error);
    if (error) {
        fs::copy_file(temporary, target, fs::copy_options::overwrite_existing, error);
        if (error)
            return base::Failure{ConvertError::system(error.message())};
    }
    return {};
}

Converted<void> pcm(const fs::path& source, const fs::path& target, const Fraction& progress)
{
    auto probed = probe(source);
    if (!probed)
        return base::Failure{probed.error()};
    if (!probed->sound)
        return base::Failure{ConvertError::of(FormatPhrases::noSound)};
    const int channels = std::clamp(probed->channels, 1, 2);
    const int rate = probed->sampleRate > 0 ? probed->sampleRate : 48000;
    return ffmpeg({"-i", source.string(), "-map", "0:a:0", "-vn", "-ac", std::to_string(channels), "-ar",
                   std::to_string(rate), "-c:a", "pcm_s16le", "-f", "wav"},
                  target, probed->duration, progress, ConvertError::of(FormatPhrases::cantWrite));
}

} // namespace Media

namespace Sound {

std::optional<std::vector<std::string>> arguments(FileFormat format)
{
    using F = FileFormat;
    switch (format.value()) {
    case F::m4a: return std::vector<std::string>{"-vn", "-c:a", "aac", "-b:a", "256k", "-f", "ipod"};
    case F::aac: return std::vector<std::string>{"-vn", "-c:a", "aac", "-b:a", "256k", "-f", "adts"};
    case F::m4b: return std::vector<std::string>{"-vn", "-c:a", "aac", "-b:a", "128k", "-f", "ipod"};
    case F::wav: return std::vector<std::string>{"-vn", "-c:a", "pcm_s16le", "-f", "wav"};
    case F::aiff: return std::vector<std::string>{"-vn", "-c:a", "pcm_s16be", "-f", "aiff"};
    case F::flac: return std::vector<std::string>{"-vn", "-c:a", "flac", "-f", "flac"};
    case F::alac: return std::vector<std::string>{"-vn", "-c:a", "alac", "-f", "ipod"};
    default: return std::nullopt;
    }
}

Converted<void> convert(const fs::path& source, const fs::path& target, FileFormat format)
{
    const ConvertError failure = FormatPhrases::cantBecome(upper(format.rawValue()));
    auto table = arguments(format);
    if (!table)
        return base::Failure{failure};
    std::vector<std::string> args{"-i", source.string()};
    args.insert(args.end(), table->begin(), table->end());
    auto done = ffmpeg(args, target, 0, {}, failure);
    if (done && placed(target))
        return {};
    std::error_code ignored;
    fs::remove(target, ignored);
    return done ? Converted<void>(base::Failure{failure}) : done;
}

} // namespace Sound
} // namespace pelmora
