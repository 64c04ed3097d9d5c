// SPDX-License-Identifier: MIT
// Where the chat transcripts live on disk, and their file form.
#include "SessionFile.h"

#include <OstrelMemory/SessionMemory.h>

#include <OstrelCore/JSONValue.h>

#include <Base/Files.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace ostrel {

namespace fs = std::filesystem;

namespace {

// How many names one session may try when earlier ones hold other sessions or damaged files.
constexpr int kNameCandidates = 16;
// Seconds that the clock's nanoseconds hold comfortably on either side of 1970.
constexpr double kSavedSecondsLimit = 9.0e9;

double fileSeconds(base::WallTime time)
{
    return static_cast<double>(std::chrono::duration_cast<std::chrono::microseconds>(time.time_since_epoch()).count()) / 1e6;
}

std::optional<base::WallTime> timeFromFile(double seconds)
{
    if (!std::isfinite(seconds) || std::abs(seconds) >= kSavedSecondsLimit)
        return std::nullopt;
    return base::WallTime(std::chrono::microseconds(std::llround(seconds * 1e6)));
}

std::uint64_t fnv1a(std::string_view bytes)
{
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const char c : bytes) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

bool isSafeName(std::string_view id)
{
    if (id.empty() || id.size() > 80)
        return false;
    return std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    });
}

} // namespace

namespace sessionfile {

ReadOutcome read(const fs::path& file, std::string& content)
{
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? ReadOutcome::missing : ReadOutcome::unreadable;
    ReadOutcome outcome = ReadOutcome::unreadable;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        content.clear();
        outcome = ReadOutcome::read;
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n > 0)
                content.append(buffer, static_cast<std::size_t>(n));
            else if (n == 0)
                break;
            else if (errno != EINTR) {
                outcome = ReadOutcome::unreadable;
                break;
            }
        }
    }
    ::close(fd);
    return outcome;
}

std::optional<Decoded> decode(std::string_view bytes)
{
    auto json = JSONValue::parse(bytes);
    if (!json || !json->isObject())
        return std::nullopt;
    const std::string* id = (*json)["id"].asString();
    const std::string* title = (*json)["title"].asString();
    const JSONArray* turns = (*json)["turns"].asArray();
    if (!id || !title || !turns)
        return std::nullopt;
    Decoded decoded{*id, *title, {}};
    decoded.turns.reserve(turns->size());
    for (const auto& value : *turns) {
        const std::string* role = value["role"].asString();
        const std::string* text = value["text"].asString();
        const auto seconds = value["time"].asNumber();
        const auto time = seconds ? timeFromFile(*seconds) : std::nullopt;
        if (!role || !text || !time)
            return std::nullopt;
        SessionMemory::Turn turn{*role, *text, *time, std::nullopt};
        const JSONValue& reasoning = value["reasoning"];
        if (const std::string* given = reasoning.asString())
            turn.reasoning = *given;
        else if (!reasoning.isNull())
            return std::nullopt;
        decoded.turns.push_back(std::move(turn));
    }
    return decoded;
}

std::string encode(const std::string& id, const std::string& title, const std::vector<SessionMemory::Turn>& turns)
{
    JSONArray array;
    array.reserve(turns.size());
    for (const auto& turn : turns) {
        JSONObject object{{"role", turn.role}, {"text", turn.text}, {"time", fileSeconds(turn.time)}};
        if (turn.reasoning)
            object.set("reasoning", *turn.reasoning);
        array.emplace_back(std::move(object));
    }
    return JSONValue(JSONObject{{"id", id}, {"title", title}, {"turns", std::move(array)}}).text();
}

} // namespace sessionfile

std::string SessionMemory::fileName(std::string_view id)
{
    if (isSafeName(id))
        return std::string(id) + ".json";
    char hex[17];
    std::snprintf(hex, sizeof hex, "%llx", static_cast<unsigned long long>(fnv1a(id)));
    return "s-" + std::string(hex) + ".json";
}

SessionMemory::Located SessionMemory::locate(const std::string& id) const
{
    if (!m_folder)
        return {};
    const std::string first = fileName(id);
    const std::string stem = first.substr(0, first.size() - 5);
    // A name that another held session writes to stays its own, even while no file is there.
    std::set<fs::path> claimed;
    for (const auto& [other, file] : m_files)
        if (other != id && m_sessions.contains(other))
            claimed.insert(file);
    Located located;
    std::string bytes;
    for (int n = 1; n <= kNameCandidates; ++n) {
        const fs::path candidate = *m_folder / (n == 1 ? first : stem + "." + std::to_string(n) + ".json");
        if (claimed.contains(candidate))
            continue;
        const sessionfile::ReadOutcome outcome = sessionfile::read(candidate, bytes);
        if (outcome == sessionfile::ReadOutcome::missing) {
            if (!located.file)
                located.file = candidate;
            continue;
        }
        if (outcome != sessionfile::ReadOutcome::read)
            continue; // not ours to touch
        auto decoded = sessionfile::decode(bytes);
        if (decoded && decoded->id == id) {
            located.file = candidate;
            located.stored = Stored{std::move(decoded->id), std::move(decoded->title), std::move(decoded->turns)};
            return located;
        }
    }
    return located;
}

std::optional<fs::path> SessionMemory::fileOf(const std::string& id)
{
    if (!m_folder)
        return std::nullopt;
    if (const auto known = m_files.find(id); known != m_files.end())
        return known->second;
    const Located located = locate(id);
    if (located.file)
        m_files[id] = *located.file;
    return located.file;
}

void SessionMemory::load(const std::string& id, base::WallTime now)
{
    if (!m_folder)
        return;
    Located located = locate(id);
    if (located.file)
        m_files[id] = *located.file;
    if (!located.stored)
        return;
    Stored& stored = *located.stored;
    if (!stored.turns.empty() && withinLifetime(stored.turns.back().time, now)) {
        m_sessions[id] = std::move(stored.turns);
        m_titles[id] = std::move(stored.title);
        return;
    }
    ::unlink(located.file->c_str());
}

void SessionMemory::save(const std::string& id)
{
    const auto held = m_sessions.find(id);
    if (!m_folder || held == m_sessions.end() || held->second.empty())
        return;
    const auto file = fileOf(id);
    if (!file)
        return; // every name this session may use holds something else
    const auto title = m_titles.find(id);
    const std::string bytes = sessionfile::encode(id, title == m_titles.end() ? std::string() : title->second, held->second);
    (void)base::writeFileAtomically(*file, bytes, 0600); // a failed write leaves the old file
}

} // namespace ostrel
