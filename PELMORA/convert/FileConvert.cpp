// SPDX-License-Identifier: MIT
#include "convert/FileConvert.h"
#include "convert/Archives.h"
#include "convert/DataFile.h"
#include "convert/Document.h"
#include "convert/IWork.h"
#include "convert/Pages.h"
#include "convert/Media.h"
#include "convert/Pictures.h"

#include "Base/Files.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace pelmora {

namespace fs = std::filesystem;

std::string freshUUID()
{
    std::random_device device;
    unsigned char bytes[16];
    for (auto& byte : bytes)
        byte = static_cast<unsigned char>(device());
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
    char text[37];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", bytes[0],
                  bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8], bytes[9], bytes[10],
                  bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
    return text;
}

namespace {

ConvertError systemError(const std::string& what, int code)
{
    return ConvertError::system(what + ": " + std::strerror(code));
}

std::string named(const fs::path& base, std::string_view ext, int number)
{
    std::string name = base.filename().string();
    if (number > 1)
        name += " " + std::to_string(number);
    if (!ext.empty())
        name += "." + std::string(ext);
    return name;
}

fs::path temporaryDirectory()
{
    const char* tmp = std::getenv("TMPDIR");
    return tmp && *tmp ? fs::path(tmp) : fs::path("/tmp");
}

} // namespace

// ---- Staging and temporary folders ----

Converted<Staged> Staged::beside(const fs::path& reserved, bool folder)
{
    const fs::path dir = reserved.parent_path();
    std::string ext = reserved.extension().string();
    if (reserved.filename().string().ends_with(".tar.gz"))
        ext = ".tar.gz";
    if (folder) {
        std::string pattern = (dir / ".pelmora-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            return base::Failure{ConvertError::of(FormatPhrases::cantWrite)};
        return Staged(reserved, pattern);
    }
    // The extension stays: some writers choose the format by it.
    std::string pattern = (dir / (".pelmora-XXXXXX" + ext)).string();
    const int fd = ::mkstemps(pattern.data(), static_cast<int>(ext.size()));
    if (fd < 0)
        return base::Failure{ConvertError::of(FormatPhrases::cantWrite)};
    ::close(fd);
    return Staged(reserved, pattern);
}

Staged::Staged(Staged&& other) noexcept
    : m_reserved(std::move(other.m_reserved)), m_path(std::move(other.m_path)), m_done(other.m_done)
{
    other.m_done = true;
}

Staged::~Staged()
{
    if (m_done)
        return;
    std::error_code ignored;
    fs::remove_all(m_path, ignored);
    fs::remove(m_reserved, ignored); // only our empty reservation: remove() leaves a full folder
}

Converted<fs::path> Staged::commit()
{
    std::error_code error;
    if (!fs::exists(m_path, error))
        return base::Failure{ConvertError::of(FormatPhrases::cantWrite)};
    // The stage was made private; the result is the person's and gets the modes any program
    // would give it in their folder.
    struct stat info {};
    if (::lstat(m_path.c_str(), &info) == 0 && (S_ISREG(info.st_mode) || S_ISDIR(info.st_mode)))
        (void)::chmod(m_path.c_str(), S_ISDIR(info.st_mode) ? base::personsFolderMode() : base::personsFileMode());
    // The reservation is ours and empty; rename replaces it (an empty folder too).
    if (::rename(m_path.c_str(), m_reserved.c_str()) != 0)
        return base::Failure{systemError("rename", errno)};
    m_done = true;
    return m_reserved;
}

Converted<TemporaryFolder> TemporaryFolder::make(std::string_view prefix)
{
    return makeIn(temporaryDirectory(), prefix);
}

Converted<TemporaryFolder> TemporaryFolder::makeIn(const fs::path& parent, std::string_view prefix)
{
    std::string pattern = (parent / (std::string(prefix) + "XXXXXX")).string();
    if (!::mkdtemp(pattern.data()))
        return base::Failure{systemError("mkdtemp", errno)};
    return TemporaryFolder(pattern);
}

Converted<ProgramOutput> ProgramOutput::make(std::string_view ext)
{
    fs::path parent = temporaryDirectory();
    if (parent.string().find('%') != std::string::npos)
        parent = "/tmp";
    auto folder = TemporaryFolder::makeIn(parent, "pelmora-out-");
    if (!folder)
        return base::Failure{folder.error()};
    fs::path file = folder->path() / (ext.empty() ? std::string("out") : "out." + std::string(ext));
    return ProgramOutput(std::move(*folder), std::move(file));
}

Converted<void> ProgramOutput::moveTo(const fs::path& target) const
{
    struct stat info {};
    if (::lstat(m_path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size == 0)
        return base::Failure{ConvertError::of(FormatPhrases::cantWrite)};
    if (::rename(m_path.c_str(), target.c_str()) == 0)
        return {};
    if (errno != EXDEV)
        return base::Failure{systemError("rename", errno)};
    std::error_code error;
    fs::copy_file(m_path, target, fs::copy_options::overwrite_existing, error);
    if (error)
        return base::Failure{ConvertError::system(error.message())};
    return {};
}

TemporaryFolder::~TemporaryFolder()
{
    if (m_path.empty())
        return;
    std::error_code ignored;
    fs::remove_all(m_path, ignored);
}

namespace FileConvert {

// ---- Folders, names and sizes ----

std::optional<fs::path> downloads()
{
    if (const char* xdg = std::getenv("XDG_DOWNLOAD_DIR"); xdg && *xdg) {
        std::error_code error;
        if (fs::is_directory(xdg, error))
            return fs::path(xdg);
    }
    if (const char* home = std::getenv("HOME"); home && *home) {
        std::error_code error;
        const fs::path folder = fs::path(home) / "Downloads";
        if (fs::is_directory(folder, error))
            return folder;
    }
    return std::nullopt;
}

fs::path writableFolder(const fs::path& folder)
{
    if (::access(folder.c_str(), W_OK) == 0)
        return folder;
    if (auto place = downloads())
        return *place;
    return temporaryDirectory();
}

fs::path free(const fs::path& base, std::string_view ext)
{
    const fs::path dir = base.parent_path();
    for (int n = 1; n <= 999; ++n) {
        const fs::path candidate = dir / named(base, ext, n);
        std::error_code error;
        if (!fs::exists(fs::symlink_status(candidate, error)))
            return candidate;
    }
    return dir / named(fs::path(freshUUID()), ext, 1);
}

Converted<fs::path> claim(const fs::path& base, std::string_view ext, bool folder)
{
    const fs::path dir = base.parent_path();
    auto take = [&](const fs::path& candidate) -> int {
        if (folder)
            return ::mkdir(candidate.c_str(), 0777) == 0 ? 0 : errno;
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0)
            return errno;
        ::close(fd);
        return 0;
    };
    for (int n = 1; n <= 999; ++n) {
        const fs::path candidate = dir / named(base, ext, n);
        const int error = take(candidate);
        if (error == 0)
            return candidate;
        if (error != EEXIST)
            return base::Failure{ConvertError::of(FormatPhrases::cantWrite)};
    }
    const fs::path last = dir / named(fs::path(freshUUID()), ext, 1);
    if (take(last) != 0)
        return base::Failure{ConvertError::of(FormatPhrases::cantWrite)};
    return last;
}

std::int64_t size(const fs::path& path)
{
    std::error_code error;
    if (FileKinds::isFolder(path)) {
        std::int64_t total = 0;
        fs::recursive_directory_iterator it(path, fs::directory_options::skip_permission_denied, error), end;
        if (error)
            return 0;
        for (; it != end; it.increment(error)) {
            if (error)
                break;
            if (it->is_regular_file(error))
                total += static_cast<std::int64_t>(it->file_size(error));
        }
        return total;
    }
    if (!fs::is_regular_file(path, error))
        return 0;
    const auto bytes = fs::file_size(path, error);
    return error ? 0 : static_cast<std::int64_t>(bytes);
}

// ---- Naming one output ----

Converted<fs::path> target(const fs::path& input, FileFormat format)
{
    const fs::path folder = writableFolder(input.parent_path());
    const std::string name = input.filename().string();
    const bool tarGz = lowered(name).ends_with(".tar.gz");
    std::string base = input.stem().string();
    if (tarGz)
        base = fs::path(base).stem().string();
    if (format == FileFormat::folder)
        return claim(folder / base, "", true);
    // The slides' pictures go into a folder of their own.
    if (format == FileFormat::slides)
        return claim(folder / (base + " " + format.label()), "", true);

    const std::string sourceExt = tarGz ? "tar.gz" : lowerExtension(input);
    const std::string ext(format.ext());
    static const std::set<FileFormat> suffixed{FileFormat::hevc, FileFormat::p720, FileFormat::prores,
                                               FileFormat::alac, FileFormat::pdfSmall, FileFormat::pdfOCR};
    std::error_code error;
    const fs::path plain = folder / (ext.empty() ? base : base + "." + ext);
    const bool same = fs::weakly_canonical(plain, error) == fs::weakly_canonical(input, error);
    if (suffixed.contains(format) || ext == sourceExt || same)
        return claim(folder / (base + " (" + format.suffix() + ")"), ext);
    return claim(folder / base, ext);
}

// ---- Routing ----

namespace {

using Paths = std::vector<fs::path>;

// Runs a converter that writes one file into a staging place beside the reservation.
template <class Work> Converted<Paths> staged(const fs::path& reserved, bool folder, Work&& work)
{
    auto stage = Staged::beside(reserved, folder);
    if (!stage) {
        std::error_code ignored;
        fs::remove(reserved, ignored);
        return base::Failure{stage.error()};
    }
    if (auto done = work(stage->path()); !done)
        return base::Failure{done.error()};
    auto committed = stage->commit();
    if (!committed)
        return base::Failure{committed.error()};
    return Paths{*committed};
}

// A video's sound to AAC, AIFF or FLAC: decoded to a private WAVE file first.
Converted<void> soundOfVideo(const fs::path& input, const fs::path& output, FileFormat format, const Fraction& progress)
{
    auto folder = TemporaryFolder::make();
    if (!folder)
        return base::Failure{folder.error()};
    const fs::path wave = folder->path() / "sound.wav";
    auto decoded = Media::pcm(input, wave, [&](double f) {
        if (progress)
            progress(0.85 * f);
    });
    if (!decoded)
        return decoded;
    return Sound::convert(wave, output, format);
}

} // namespace

Converted<Paths> convert(const fs::path& input, FileFormat format, const Fraction& progress)
{
    const FileKind kind = FileKinds::of(input);
    auto reserved = target(input, format);
    if (!reserved)
        return base::Failure{reserved.error()};
    const fs::path output = *reserved;
    using F = FileFormat;

    switch (kind) {
    case FileKind::image:
        return staged(output, false, [&](const fs::path& out) { return Pictures::convert(input, out, format); });
    case FileKind::video:
        return staged(output, false, [&](const fs::path& out) -> Converted<void> {
            switch (format.value()) {
            case F::jpeg: return Media::poster(input, out);
            case F::gif: return Media::gif(input, out, progress);
            case F::wav: return Media::pcm(input, out, progress);
            case F::aac:
            case F::aiff:
            case F::flac: return soundOfVideo(input, out, format, progress);
            default: return Media::exportTo(input, out, format, std::nullopt, progress);
            }
        });
    case FileKind::audio:
        return staged(output, false, [&](const fs::path& out) -> Converted<void> {
            if (format == F::m4r)
                return Media::ringtone(input, out, progress);
            return Sound::convert(input, out, format);
        });
    case FileKind::archive:
        if (format == F::folder)
            return staged(output, true, [&](const fs::path& out) { return Archives::unpack(input, out); });
        return staged(output, false, [&](const fs::path& out) {
            return Archives::repack(input, out, format, output.stem().string());
        });
    case FileKind::folder:
    case FileKind::other:
        return staged(output, false, [&](const fs::path& out) {
            return Archives::pack({input}, out, format, output.stem().string());
        });
    case FileKind::data:
        return staged(output, false, [&](const fs::path& out) { return DataFile::convert(input, out, format); });
    case FileKind::pdf:
        switch (format.value()) {
        case F::jpeg:
        case F::heic:
        case F::png:
        case F::tiff: {
            // The pages choose their own names; the reserved one is let go.
            std::error_code ignored;
            fs::remove(output, ignored);
            const std::string base = lowered(input.filename().string()).ends_with(".pdf") ? input.stem().string()
                                                                                          : input.filename().string();
            return Pages::pictures(input, format, base + " " + format.label());
        }
        case F::pdfSmall:
        case F::pdfOCR:
            return staged(output, false, [&](const fs::path& out) { return Pages::rewrite(input, out, format); });
        default:
            return staged(output, false, [&](const fs::path& out) -> Converted<void> {
                auto text = Pages::text(input);
                if (!text)
                    return base::Failure{text.error()};
                QTextDocument document;
                document.setPlainText(QString::fromStdString(*text));
                // A book made from a PDF is titled after the new file.
                return Document::write(document, out, format, output.stem().string());
            });
        }
    case FileKind::document:
        return staged(output, false, [&](const fs::path& out) { return Document::convert(input, out, format); });
    case FileKind::pages:
    case FileKind::numbers:
    case FileKind::keynote:
        return staged(output, format == F::slides, [&](const fs::path& out) -> Converted<void> {
            auto made = IWork::exportDocument(input, out, format);
            if (!made)
                return base::Failure{made.error()};
            if (*made != out) {
                // The app left the extension off: the stage takes its place.
                std::error_code error;
                fs::remove_all(out, error);
                fs::rename(*made, out, error);
                if (error)
                    return base::Failure{ConvertError::system(error.message())};
            }
            return {};
        });
    }
    std::error_code ignored;
    fs::remove(output, ignored);
    return base::Failure{FormatPhrases::cantBecome(format.label())};
}

// ---- The driver ----

namespace {

Converted<fs::path> gather(const Paths& inputs, FileFormat format)
{
    const fs::path folder = writableFolder(inputs.front().parent_path());
    const bool pdf = format == FileFormat::pdf;
    auto reserved = pdf ? claim(folder / inputs.front().stem(), "pdf")
                        : claim(folder / "Archive", format.ext());
    if (!reserved)
        return base::Failure{reserved.error()};
    auto made = staged(*reserved, false, [&](const fs::path& out) {
        return pdf ? Pictures::document(inputs, out)
                   : Archives::pack(inputs, out, format, reserved->stem().string());
    });
    if (!made)
        return base::Failure{made.error()};
    return made->front();
}

} // namespace

// One conversion's work; whatever it throws (a library out of memory, say) is that
// conversion's failure, with every half-made output already removed on the way out.
template <class Work> auto failureOnThrow(FileFormat format, Work&& work) -> decltype(work())
{
    try {
        return work();
    } catch (...) {
        return base::Failure{FormatPhrases::cantBecome(format.label())};
    }
}

Converted<Outcome> run(const Paths& inputs, FileFormat format, Progress progress, Cancelled cancelled)
{
    auto report = [&](std::optional<double> fraction, std::optional<std::string> text) {
        if (progress)
            progress(fraction, std::move(text));
    };
    Outcome outcome;
    const std::size_t n = inputs.size();
    const bool combine =
        n >= 2 && (format.gathers() || (format == FileFormat::pdf && std::all_of(inputs.begin(), inputs.end(), [](const fs::path& p) {
                                             return FileKinds::of(p) == FileKind::image;
                                         })));
    if (combine) {
        report(std::nullopt, FormatPhrases::items(static_cast<std::int64_t>(n)));
        auto made = failureOnThrow(format, [&] { return gather(inputs, format); });
        if (!made)
            return base::Failure{made.error()};
        for (const auto& input : inputs)
            outcome.before += size(input);
        outcome.after = size(*made);
        outcome.made.push_back(*made);
        report(1.0, std::nullopt);
        return outcome;
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (cancelled && cancelled())
            break;
        std::optional<std::string> text;
        if (n >= 2)
            text = FormatPhrases::position(static_cast<std::int64_t>(i + 1), static_cast<std::int64_t>(n));
        const double share = 1.0 / static_cast<double>(n);
        report(share * static_cast<double>(i), text);
        auto made = failureOnThrow(format, [&] {
            return convert(inputs[i], format,
                           [&](double f) { report(share * static_cast<double>(i) + share * f, text); });
        });
        if (!made)
            return base::Failure{made.error()};
        outcome.before += size(inputs[i]);
        for (const auto& path : *made) {
            outcome.made.push_back(path);
            outcome.after += size(path);
        }
    }
    report(1.0, std::nullopt);
    return outcome;
}

} // namespace FileConvert
} // namespace pelmora
