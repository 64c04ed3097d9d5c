// SPDX-License-Identifier: MIT
#include "voice/VoicePack.h"

#include "host/Paths.h"
#include "voice/NeuralSynth.h"

#include <Base/Crypto.h>

#include <archive.h>
#include <archive_entry.h>
#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace pelmora {

namespace fs = std::filesystem;

namespace {

struct ReadArchive {
    void operator()(archive* a) const { archive_read_free(a); }
};

bool present(const fs::path& path) {
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

// A relative entry name of plain parts, under the voice's own folder.
std::optional<fs::path> entryPlace(const char* raw) {
    if (!raw || !*raw)
        return std::nullopt;
    const fs::path name(raw);
    if (name.is_absolute() || name.has_root_name())
        return std::nullopt;
    fs::path out;
    for (const fs::path& part : name) {
        const std::string text = part.string();
        if (text.empty() || text == ".")
            continue;
        if (text == "..")
            return std::nullopt;
        out /= part;
    }
    if (out.empty() || *out.begin() != fs::path(VoicePack::name))
        return std::nullopt;
    return out;
}

// Writes regular files and folders only, none executable, at most `largest` bytes in all.
bool extractVoice(const fs::path& archivePath, const fs::path& staging, std::uint64_t largest) {
    std::unique_ptr<archive, ReadArchive> in(archive_read_new());
    archive_read_support_format_zip(in.get());
    archive_read_support_filter_none(in.get());
    if (archive_read_open_filename(in.get(), archivePath.c_str(), 65536) != ARCHIVE_OK)
        return false;
    std::uint64_t written = 0;
    for (;;) {
        archive_entry* entry = nullptr;
        const int status = archive_read_next_header(in.get(), &entry);
        if (status == ARCHIVE_EOF)
            return true;
        if (status != ARCHIVE_OK)
            return false;
        const auto place = entryPlace(archive_entry_pathname(entry));
        if (!place || archive_entry_hardlink(entry) || archive_entry_symlink(entry))
            return false;
        const fs::path target = staging / *place;
        std::error_code error;
        const auto type = archive_entry_filetype(entry);
        if (type == AE_IFDIR) {
            fs::create_directories(target, error);
            if (error)
                return false;
            continue;
        }
        if (type != AE_IFREG)
            return false;
        fs::create_directories(target.parent_path(), error);
        if (error)
            return false;
        // O_NOFOLLOW and O_EXCL: nothing the archive wrote before can redirect this file.
        const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0)
            return false;
        const void* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        int read = ARCHIVE_OK;
        bool good = true;
        while (good && (read = archive_read_data_block(in.get(), &block, &size, &offset)) == ARCHIVE_OK) {
            if (offset < 0 || std::uint64_t(offset) + size > largest || written + size > largest) {
                good = false;
                break;
            }
            written += size;
            const char* bytes = static_cast<const char*>(block);
            for (size_t done = 0; good && done < size;) {
                const ssize_t put = ::pwrite(fd, bytes + done, size - done, off_t(offset) + off_t(done));
                if (put <= 0)
                    good = false;
                else
                    done += size_t(put);
            }
        }
        good = ::close(fd) == 0 && good && read == ARCHIVE_EOF;
        if (!good)
            return false;
    }
}

bool voiceFolderName(const std::string& name) {
    UErrorCode status = U_ZERO_ERROR;
    icu::RegexMatcher matcher(u"^Voice-[0-9]+$", 0, status);
    if (U_FAILURE(status))
        return false;
    const icu::UnicodeString text = icu::UnicodeString::fromUTF8(name);
    matcher.reset(text);
    return bool(matcher.matches(status)) && U_SUCCESS(status);
}

} // namespace

const std::vector<std::string>& VoicePack::files() {
    static const std::vector<std::string> list = {
        "DurationPredictor_v2.mlmodelc", "TextEncoder_v2.mlmodelc", "VectorEstimator_v2.mlmodelc", "Vocoder.mlmodelc",
        "unicode_indexer.json", "voices/M1.json", "LICENSE"};
    return list;
}

fs::path VoicePack::folderIn(const fs::path& applicationSupport) {
    return applicationSupport / "Models" / std::string(name);
}

bool VoicePack::supported() { return false; }

VoicePack& VoicePack::shared() {
    static VoicePack pack(nullptr, folderIn(Paths::fromEnvironment().applicationSupport), {}, TtsModelLoader{});
    return pack;
}

VoicePack::VoicePack(RunLoop* loop, fs::path folder, Source source, TtsModelLoader loader,
                     const base::HttpClient* client, fs::path temporary)
    : m_loop(loop), m_folder(std::move(folder)), m_source(std::move(source)), m_loader(std::move(loader)),
      m_client(client), m_temporary(std::move(temporary)) {
    if (!m_loader || !m_loop)
        m_state = State::of(State::Kind::unsupported);
    else
        m_state = State::of(isInstalled(m_folder) ? State::Kind::ready : State::Kind::missing);
}

VoicePack::~VoicePack() {
    m_download.reset();
    m_jobs.clear();
}

bool VoicePack::isInstalled(const fs::path& folder) {
    return std::all_of(files().begin(), files().end(), [&](const std::string& file) { return present(folder / file); });
}

std::optional<fs::path> VoicePack::license() const {
    const fs::path file = m_folder / "LICENSE";
    if (!present(file))
        return std::nullopt;
    return file;
}

void VoicePack::set(State state) {
    if (state == m_state)
        return;
    m_state = std::move(state);
    if (onChange)
        onChange();
}

void VoicePack::failed(const Phrase& phrase) {
    m_failedAt = m_loop->now();
    set(State::failed(phrase));
}

template <typename T> void VoicePack::background(std::function<T()> work, std::function<void(T)> then) {
    std::weak_ptr<int> alive = m_alive;
    RunLoop* loop = m_loop;
    m_jobs.emplace_back([work = std::move(work), then = std::move(then), alive, loop] {
        auto answer = std::make_shared<T>(work());
        loop->post([alive, then, answer] {
            if (alive.lock())
                then(std::move(*answer));
        });
    });
}

void VoicePack::want() {
    if (m_state.kind == State::Kind::unsupported)
        return;
    m_wanted = true;
    if (m_voice || m_loading || m_download)
        return;
    if (isInstalled(m_folder)) {
        load();
        return;
    }
    if (m_stopped || (m_failedAt && m_loop->now() - *m_failedAt <= retryAfter))
        return;
    start();
}

void VoicePack::start() {
    if (m_state.kind == State::Kind::unsupported || m_download || m_loading || m_source.sha256.empty())
        return;
    set(State::downloading(0));
    const fs::path archive = m_temporary / ("pelmora-voice-" + base::crypto::randomUUID() + ".zip");
    const fs::path folder = m_folder;
    const std::uint64_t generation = ++m_generation;
    std::weak_ptr<int> alive = m_alive;
    RunLoop* loop = m_loop;
    auto progress = [this, alive, loop, generation](double fraction) {
        loop->post([this, alive, generation, fraction] {
            if (alive.lock() && generation == m_generation && m_state.kind == State::Kind::downloading)
                set(State::downloading(fraction));
        });
    };
    auto done = [this, alive, loop, generation, archive, folder](std::optional<ModelDownload::Problem> problem) {
        loop->post([this, alive, generation, archive, folder, problem] {
            if (alive.lock())
                downloaded(generation, archive, folder, problem);
        });
    };
    if (m_client)
        m_download = std::make_unique<ModelDownload>(m_source.url, archive, m_source.bytes, m_source.sha256, progress,
                                                     done, *m_client);
    else
        m_download = std::make_unique<ModelDownload>(m_source.url, archive, m_source.bytes, m_source.sha256, progress,
                                                     done);
    m_download->start();
}

void VoicePack::downloaded(std::uint64_t generation, const fs::path& archive, const fs::path& folder,
                           std::optional<ModelDownload::Problem> problem) {
    if (generation != m_generation || !m_download)
        return;
    m_download.reset();
    const auto discard = [archive] {
        std::error_code error;
        fs::remove(archive, error);
    };
    if (problem) {
        discard();
        failed(problem->kind == ModelDownload::Problem::Kind::checksum ? VoicePackPhrases::damaged
                                                                        : VoicePackPhrases::offline);
        return;
    }
    set(State::of(State::Kind::preparing));
    m_loading = true; // no second download or load while the archive is unpacked
    // The archive's own size bounds what it may unpack to, with room for its compression.
    const std::uint64_t largest = std::uint64_t(std::max<std::int64_t>(m_source.bytes, 0)) * 8 + (1ULL << 20);
    background<bool>(
        [archive, folder, largest] {
            const bool unpacked = unpack(archive, folder, largest);
            std::error_code error;
            fs::remove(archive, error);
            return unpacked;
        },
        [this, folder](bool unpacked) {
            m_loading = false;
            if (!unpacked) {
                failed(VoicePackPhrases::damaged);
                return;
            }
            removeOthers(folder);
            load();
        });
}

void VoicePack::load() {
    if (m_loading)
        return;
    m_loading = true;
    set(State::of(State::Kind::preparing));
    const fs::path folder = m_folder;
    const TtsModelLoader loader = m_loader;
    background<std::shared_ptr<NeuralVoice>>(
        [folder, loader]() -> std::shared_ptr<NeuralVoice> {
            auto opened = NeuralSynth::open(folder, loader);
            if (!opened.ok())
                return nullptr;
            (void)(*opened)->speech("PELMORA.", Language::en, NeuralVoice::standard, 1.0);
            return *opened;
        },
        [this, folder](std::shared_ptr<NeuralVoice> made) {
            m_loading = false;
            if (!made) {
                std::error_code error;
                fs::remove_all(folder, error);
                failed(VoicePackPhrases::damaged);
                return;
            }
            set(State::of(State::Kind::ready));
            if (m_wanted) {
                m_voice = std::move(made);
                if (onReady)
                    onReady();
            }
        });
}

void VoicePack::release() {
    if (m_state.kind == State::Kind::unsupported)
        return;
    m_wanted = false;
    if (m_download) {
        m_download->cancel();
        m_download.reset();
        set(State::of(State::Kind::missing));
    }
    m_voice.reset();
    if (!m_loading)
        set(State::of(isInstalled(m_folder) ? State::Kind::ready : State::Kind::missing));
}

void VoicePack::install() {
    m_stopped = false;
    start();
}

void VoicePack::cancel() {
    if (m_state.kind == State::Kind::unsupported)
        return;
    m_stopped = true;
    if (m_download) {
        m_download->cancel();
        m_download.reset();
    }
    set(State::of(State::Kind::missing));
}

bool VoicePack::unpack(const fs::path& archive, const fs::path& folder, std::uint64_t largest) {
    const fs::path parent = folder.parent_path();
    const fs::path staging = parent / (".unpacking-" + base::crypto::randomUUID());
    std::error_code error;
    fs::create_directories(staging, error);
    if (error)
        return false;
    const auto finish = [&](bool outcome) {
        std::error_code ignored;
        fs::remove_all(staging, ignored);
        return outcome;
    };
    const fs::path unpacked = staging / std::string(name);
    if (!extractVoice(archive, staging, largest) || !fs::is_directory(fs::symlink_status(unpacked, error)) ||
        !isInstalled(unpacked))
        return finish(false);
    // The installed voice is set aside, not deleted, until the new one is in its place.
    const fs::path aside = staging / "previous";
    const bool hadOne = present(folder);
    if (hadOne) {
        fs::rename(folder, aside, error);
        if (error)
            return finish(false);
    }
    fs::rename(unpacked, folder, error);
    if (error) {
        if (hadOne) {
            std::error_code restoring;
            fs::rename(aside, folder, restoring);
        }
        return finish(false);
    }
    return finish(true);
}

void VoicePack::removeOthers(const fs::path& folder) {
    const std::string own = folder.filename().string();
    std::error_code error;
    fs::directory_iterator entries(folder.parent_path(), error);
    if (error)
        return;
    std::vector<fs::path> older;
    for (const fs::directory_entry& entry : entries) {
        const std::string entryName = entry.path().filename().string();
        std::error_code kind;
        if (entryName != own && voiceFolderName(entryName) && entry.is_directory(kind) && !entry.is_symlink(kind))
            older.push_back(entry.path());
    }
    for (const fs::path& path : older) {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
}

} // namespace pelmora
