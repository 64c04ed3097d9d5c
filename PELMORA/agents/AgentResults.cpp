// SPDX-License-Identifier: MIT
#include "agents/AgentResults.h"

#include <OstrelCore/JSONSchema.h>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace pelmora {

namespace {

// Line breaks as a person's text may hold them: LF, VT, FF, CR (CR LF counts once), NEL, LS, PS.
bool isBreak(UChar32 c) { return c == 0x0A || c == 0x0B || c == 0x0C || c == 0x0D || c == 0x85 || c == 0x2028 || c == 0x2029; }
bool isSpace(UChar32 c) { return c == 0x09 || u_charType(c) == U_SPACE_SEPARATOR; }

struct CodePoint {
    UChar32 value;
    std::size_t start, end;
};

std::vector<CodePoint> codePoints(std::string_view text) {
    std::vector<CodePoint> points;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t at = 0;
    while (at < length) {
        const std::int32_t start = at;
        UChar32 c = 0;
        U8_NEXT(bytes, at, length, c);
        points.push_back({c, std::size_t(start), std::size_t(at)});
    }
    return points;
}

std::string nowIdText(std::int64_t slot) { return "r" + std::to_string(slot); }

} // namespace

AgentResults::AgentResults(RunLoop& loop, DefaultsStore* defaults, std::function<std::optional<std::string>()> gitPath)
    : m_loop(loop), m_defaults(defaults), m_gitPath(std::move(gitPath)),
      m_worker(std::make_unique<ostrel::SerialExecutor>("agent-results")) {}

AgentResults::~AgentResults() {
    // Work under way finishes; its answers find nobody.
    m_alive.reset();
    m_worker.reset();
}

bool AgentResults::wanted() const { return m_defaults && m_defaults->boolean(kWantedKey).value_or(false); }

void AgentResults::setWanted(bool on) {
    if (!m_defaults || wanted() == on)
        return;
    m_defaults->set(kWantedKey, on);
    if (wantedChanged)
        wantedChanged();
}

std::string AgentResults::task(std::string_view prompt) {
    const auto points = codePoints(prompt);
    std::string_view line;
    std::size_t from = 0;
    bool found = false;
    for (std::size_t i = 0; i <= points.size(); ++i) {
        if (i < points.size() && !isBreak(points[i].value))
            continue;
        const std::size_t begin = from;
        const std::size_t end = i < points.size() ? points[i].start : prompt.size();
        from = i < points.size() ? points[i].end : prompt.size();
        if (end > begin) {
            line = prompt.substr(begin, end - begin);
            found = true;
            break;
        }
    }
    if (!found)
        line = prompt;
    const auto inner = codePoints(line);
    std::size_t first = 0, last = inner.size();
    while (first < last && isSpace(inner[first].value))
        ++first;
    while (last > first && isSpace(inner[last - 1].value))
        --last;
    std::string text = first < last ? std::string(line.substr(inner[first].start, inner[last - 1].end - inner[first].start))
                                    : std::string();
    std::size_t total = 0;
    const std::size_t keep = ostrel::characterPrefix(text, kTask - 1, &total);
    if (total > kTask) {
        text.resize(keep);
        text += "\u2026";
    }
    return text;
}

void AgentResults::prompted(const std::string& session, const std::string& folder, const std::string& prompt) {
    if (!wanted() || session.empty() || folder.empty())
        return;
    const base::WallTime date = m_loop.now();
    m_starts[session] = Start{folder, std::nullopt, task(prompt), date};
    std::weak_ptr<int> alive = m_alive;
    m_worker->post([this, alive, session, folder = std::filesystem::path(folder), date, git = m_gitPath()] {
        auto tree = AgentChanges::snapshot(folder, git);
        m_loop.post([this, alive, session, date, tree = std::move(tree)] {
            if (alive.expired())
                return;
            auto start = m_starts.find(session);
            if (start != m_starts.end() && start->second.date == date)
                start->second.tree = tree;
        });
    });
}

void AgentResults::stopped(const std::string& session, const std::string& folder, const std::string& message) {
    if (!wanted() || session.empty())
        return;
    std::optional<Start> start;
    if (auto found = m_starts.find(session); found != m_starts.end()) {
        start = std::move(found->second);
        m_starts.erase(found);
    }
    std::filesystem::path where;
    if (start)
        where = start->folder;
    else if (!folder.empty())
        where = folder;
    else
        return;
    const base::WallTime stop = m_loop.now();
    const std::int64_t slot = (m_defaults->integer(kSlotKey).value_or(0) + 1) % 10;
    m_defaults->set(kSlotKey, slot);

    AgentRunResult result;
    result.id = nowIdText(slot);
    result.kind = "claude";
    result.session = session;
    result.project = where.filename().string();
    if (result.project->empty())
        result.project = where.parent_path().filename().string(); // a folder written with a trailing "/"
    result.folder = where.string();
    if (start)
        result.task = start->task;
    result.message = std::string(message.substr(0, ostrel::characterPrefix(message, kMessage)));
    result.duration = start ? std::chrono::duration<double>(stop - start->date).count() : 0.0;
    result.date = stop;

    std::weak_ptr<int> alive = m_alive;
    std::optional<std::string> tree = start ? start->tree : std::nullopt;
    m_worker->post([this, alive, where, tree, result = std::move(result), git = m_gitPath()]() mutable {
        AgentChanges::Found found = AgentChanges::since(tree, where, git);
        result.files = std::move(found.files);
        if (found.diff)
            result.diff = std::move(*found.diff);
        result.cut = found.cut;
        m_loop.post([this, alive, result = std::move(result)]() mutable {
            if (!alive.expired())
                add(std::move(result));
        });
    });
}

void AgentResults::add(AgentRunResult result) {
    std::erase_if(m_recent, [&](const AgentRunResult& kept) { return kept.id == result.id; });
    m_recent.insert(m_recent.begin(), std::move(result));
    if (m_recent.size() > kKept)
        m_recent.resize(kKept);
    if (changed)
        changed();
}

void AgentResults::drain() {
    auto done = m_worker->submit([] {});
    if (done.valid())
        done.wait();
}

} // namespace pelmora
