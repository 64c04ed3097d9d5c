// SPDX-License-Identifier: MIT
#pragma once

#include "convert/FileFormat.h"
#include "convert/FormatPhrases.h"

#include "Base/Result.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pelmora {

template <class T> using Converted = base::Result<T, ConvertError>;
// Done: the fraction of one conversion, 0 to 1.
using Fraction = std::function<void(double)>;

// The driver of every conversion: several inputs combined into one output or converted one by
// one, each beside its source under a name nothing else has. Synchronous: call it from a worker
// thread; the callbacks come on that thread.
namespace FileConvert {

struct Outcome {
    std::vector<std::filesystem::path> made;
    std::int64_t before = 0;
    std::int64_t after = 0;
    bool operator==(const Outcome&) const = default;
};

// The run's fraction done (none: no measure) and a short status text.
using Progress = std::function<void(std::optional<double>, std::optional<std::string>)>;
// Asked between inputs; true stops the run before the next one.
using Cancelled = std::function<bool()>;

Converted<Outcome> run(const std::vector<std::filesystem::path>& inputs, FileFormat format, Progress progress = {},
                       Cancelled cancelled = {});

// One input into one format: what was made, beside the source.
Converted<std::vector<std::filesystem::path>> convert(const std::filesystem::path& input, FileFormat format,
                                                      const Fraction& progress = {});

// The output's name for the input, reserved: an empty file (an empty folder for the folder
// target) made with O_EXCL, so two runs never take one name.
Converted<std::filesystem::path> target(const std::filesystem::path& input, FileFormat format);

// Where outputs for files of the folder go: the folder when writable, else Downloads, else the
// temporary folder.
std::filesystem::path writableFolder(const std::filesystem::path& folder);
// The first of "base.ext", "base 2.ext" … "base 999.ext" at which nothing exists, else a
// UUID name; tests only.
std::filesystem::path free(const std::filesystem::path& base, std::string_view ext);
// As free(), but made there at once (an empty file, or a folder), so the name is ours.
Converted<std::filesystem::path> claim(const std::filesystem::path& base, std::string_view ext, bool folder = false);
// Bytes of a file, or of everything under a folder; 0 when unreadable.
std::int64_t size(const std::filesystem::path& path);

// The place the user's downloads go ($XDG_DOWNLOAD_DIR, else ~/Downloads); none when absent.
std::optional<std::filesystem::path> downloads();

} // namespace FileConvert

// A staging place beside a reserved output: the converter writes there, and only a finished
// result replaces the reservation. Dropped without commit, it removes both.
class Staged {
public:
    // `folder`: stage a directory rather than a file.
    static Converted<Staged> beside(const std::filesystem::path& reserved, bool folder = false);
    Staged(Staged&& other) noexcept;
    Staged& operator=(Staged&&) = delete;
    ~Staged();

    const std::filesystem::path& path() const { return m_path; }
    // Moves the result over the reservation.
    Converted<std::filesystem::path> commit();

private:
    Staged(std::filesystem::path reserved, std::filesystem::path path) : m_reserved(std::move(reserved)), m_path(std::move(path)) {}
    std::filesystem::path m_reserved;
    std::filesystem::path m_path;
    bool m_done = false;
};

// A private folder in $TMPDIR ("pelmora-…", made by mkdtemp), removed with what it holds.
class TemporaryFolder {
public:
    static Converted<TemporaryFolder> make(std::string_view prefix = "pelmora-");
    // The same inside `parent`.
    static Converted<TemporaryFolder> makeIn(const std::filesystem::path& parent, std::string_view prefix = "pelmora-");
    TemporaryFolder(TemporaryFolder&& other) noexcept : m_path(std::move(other.m_path)) { other.m_path.clear(); }
    TemporaryFolder& operator=(TemporaryFolder&&) = delete;
    ~TemporaryFolder();
    const std::filesystem::path& path() const { return m_path; }

private:
    explicit TemporaryFolder(std::filesystem::path path) : m_path(std::move(path)) {}
    std::filesystem::path m_path;
};

// Where an outside program writes one result: "out.<ext>" in a private temporary folder whose
// path holds no '%' (programs take a '%' in an output name for a pattern of their own). The
// result then moves to its place; a missing or empty result is a failure.
class ProgramOutput {
public:
    static Converted<ProgramOutput> make(std::string_view ext);
    const std::filesystem::path& path() const { return m_path; }
    // Over `target` (our own staging file, say): renamed, or copied from another file system.
    Converted<void> moveTo(const std::filesystem::path& target) const;

private:
    ProgramOutput(TemporaryFolder folder, std::filesystem::path path) : m_folder(std::move(folder)), m_path(std::move(path)) {}
    TemporaryFolder m_folder;
    std::filesystem::path m_path;
};

// A fresh UUID in upper case.
std::string freshUUID();

} // namespace pelmora
