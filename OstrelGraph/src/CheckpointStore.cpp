// SPDX-License-Identifier: MIT
#include <OstrelGraph/CheckpointStore.h>

#include <OstrelCore/SavedFile.h>

#include <Base/Files.h>
#include <Base/FolderSweep.h>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ostrel {

namespace fs = std::filesystem;

namespace {

bool writeAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

} // namespace

CheckpointStore::CheckpointStore(fs::path folder) : m_folder(std::move(folder))
{
    base::makePrivateFolders(m_folder);
    // What a writer killed mid-save left: the temporaries of checkpoints, once nobody could still
    // be writing them.
    base::SweepRules rules;
    rules.temporaryOf = [](const std::string& file) { return file.ends_with(".json"); };
    (void)base::sweepFolder(m_folder, rules, base::SystemClock::shared());
}

std::string CheckpointStore::stem(std::string_view graphID)
{
    std::string out;
    out.reserve(graphID.size());
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(graphID.data());
    const auto length = static_cast<int32_t>(graphID.size());
    for (int32_t i = 0; i < length;) {
        const int32_t start = i;
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        const bool kept = c == '-'
                       || (c >= 0 && (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0);
        if (kept)
            out.append(graphID.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
        else
            out += '_';
    }
    return out;
}

fs::path CheckpointStore::checkpointFile(std::string_view graphID) const { return m_folder / (stem(graphID) + ".json"); }

fs::path CheckpointStore::logFile(std::string_view graphID) const { return m_folder / (stem(graphID) + ".steps.jsonl"); }

void CheckpointStore::save(const GraphCheckpoint& checkpoint)
{
    const std::string bytes = checkpoint.encoded();
    std::lock_guard lock(m_mutex);
    // The checkpoint holds the run's inputs and its approval: the owner's alone.
    (void)base::writeFileAtomically(checkpointFile(checkpoint.graph.id), bytes, 0600);
    ::unlink(logFile(checkpoint.graph.id).c_str());
}

void CheckpointStore::record(const std::string& graphID, const std::string& step, const StepOutcome& outcome)
{
    std::string line = "{\"step\":";
    JSONValue(step).appendTo(line);
    line += ",\"outcome\":";
    outcome.toJSON().appendTo(line);
    line += "}\n";

    std::lock_guard lock(m_mutex);
    const fs::path file = logFile(graphID);
    int fd = ::open(file.c_str(), O_RDWR | O_APPEND | O_CLOEXEC | O_NOFOLLOW);
    if (fd >= 0) {
        // An append cut off earlier left a line without its line feed; end it first, so that
        // piece alone is lost on replay and not this step with it.
        struct stat info {};
        char last = '\n';
        if (::fstat(fd, &info) == 0 && info.st_size > 0 && ::pread(fd, &last, 1, info.st_size - 1) == 1 && last != '\n')
            line.insert(line.begin(), '\n');
        (void)writeAll(fd, line);
        ::close(fd);
        return;
    }
    fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return;
    ::fchmod(fd, 0600);
    (void)writeAll(fd, line);
    ::close(fd);
}

std::optional<GraphCheckpoint> CheckpointStore::read(const fs::path& file) const
{
    auto bytes = base::readRegularFile(file, false);
    if (!bytes)
        return std::nullopt;
    auto json = JSONValue::parse(*bytes);
    if (!json)
        return std::nullopt;
    auto checkpoint = GraphCheckpoint::fromJSON(*json);
    if (!checkpoint)
        return std::nullopt;
    replay(*checkpoint);
    return std::move(*checkpoint);
}

void CheckpointStore::replay(GraphCheckpoint& checkpoint) const
{
    auto bytes = base::readRegularFile(logFile(checkpoint.graph.id), false);
    if (!bytes)
        return;
    std::string_view rest = *bytes;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        const std::string_view piece = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (piece.empty())
            continue;
        auto json = JSONValue::parse(piece);
        if (!json)
            continue;
        const std::string* step = (*json)["step"].asString();
        const JSONValue* outcomeJSON = json->find("outcome");
        if (!step || !outcomeJSON)
            continue;
        auto outcome = StepOutcome::fromJSON(*outcomeJSON);
        if (!outcome || !outcome->isSucceeded())
            continue;
        checkpoint.done.insert_or_assign(*step, std::move(*outcome));
    }
}

std::optional<GraphCheckpoint> CheckpointStore::load(const std::string& graphID)
{
    std::lock_guard lock(m_mutex);
    return read(checkpointFile(graphID));
}

void CheckpointStore::remove(const std::string& graphID)
{
    std::lock_guard lock(m_mutex);
    ::unlink(checkpointFile(graphID).c_str());
    ::unlink(logFile(graphID).c_str());
}

std::vector<GraphCheckpoint> CheckpointStore::pending()
{
    std::lock_guard lock(m_mutex);
    std::vector<GraphCheckpoint> out;
    std::error_code error;
    std::vector<fs::path> files;
    for (fs::directory_iterator it(m_folder, error); !error && it != fs::directory_iterator(); it.increment(error))
        if (it->path().extension() == ".json")
            files.push_back(it->path());
    for (const fs::path& file : files)
        if (auto checkpoint = read(file))
            out.push_back(std::move(*checkpoint));
    std::stable_sort(out.begin(), out.end(),
                     [](const GraphCheckpoint& a, const GraphCheckpoint& b) { return a.updated > b.updated; });
    return out;
}

} // namespace ostrel
