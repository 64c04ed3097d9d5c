// SPDX-License-Identifier: MIT
#include "agents/CopilotReader.h"

#include "agents/AgentText.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <charconv>
#include <limits>
#include <sys/stat.h>

namespace pelmora {

namespace {

constexpr double kCopilotWindow = 172'800;
constexpr double kFreshWrite = 60;
constexpr double kQuietEnd = 75;
constexpr double kCopilotChatAge = 1'800;
// Matching steps allowed per line; these patterns stay linear, the limit only guards.
constexpr int32_t kMatchTimeLimit = 2'000;

bool copilotPathExists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

std::unique_ptr<icu::RegexPattern> compile(const char* source) {
    UParseError error;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexPattern> pattern(
        icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(source), 0, error, status));
    return U_SUCCESS(status) ? std::move(pattern) : nullptr;
}

std::unique_ptr<icu::RegexMatcher> matcher(const icu::RegexPattern* pattern, const icu::UnicodeString& text) {
    if (!pattern)
        return nullptr;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> found(pattern->matcher(text, status));
    if (U_FAILURE(status))
        return nullptr;
    found->setTimeLimit(kMatchTimeLimit, status);
    return U_SUCCESS(status) ? std::move(found) : nullptr;
}

// Group 1 of the first match in the line.
std::optional<std::string> firstGroup(const icu::RegexPattern* pattern, const icu::UnicodeString& line) {
    auto m = matcher(pattern, line);
    UErrorCode status = U_ZERO_ERROR;
    if (!m || !m->find(status) || U_FAILURE(status))
        return std::nullopt;
    const icu::UnicodeString group = m->group(1, status);
    if (U_FAILURE(status))
        return std::nullopt;
    std::string out;
    group.toUTF8String(out);
    return out;
}

std::int64_t copilotPlus(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    return __builtin_add_overflow(a, b, &sum) ? std::numeric_limits<std::int64_t>::max() : sum;
}

} // namespace

CopilotReader::CopilotReader() : CopilotReader(Options()) {}

CopilotReader::CopilotReader(Options options)
    : m_options(std::move(options)),
      m_folders{m_options.home + "/.copilot/session-state", m_options.home + "/.copilot/history-session-state"} {}

CopilotReader::~CopilotReader() = default;

AgentReader::ScanResult CopilotReader::scan(AgentDate now, bool initial) {
    AgentStatus status(AgentKind::copilot);
    std::vector<AgentFinish> finishes;
    if (!copilotPathExists(m_options.home + "/.copilot"))
        return {status, finishes};
    status.installed = true;

    for (const std::string& folder : m_folders)
        for (const char* ext : {"jsonl", "json"})
            for (const auto& file : recentFiles(folder, 1, ext, kCopilotWindow, now)) {
                const std::string key = file.string();
                auto& tail = m_tails[key];
                if (!tail)
                    tail = std::make_unique<LogTail>(key);
                if (!tail->changed())
                    continue;
                const auto lines = tail->read(kReadLimit);
                if (lines.empty())
                    continue;
                const AgentDate stamp = tail->modified();
                if (!initial && secondsBetween(now, stamp) < kFreshWrite && !m_activeSince.contains(key))
                    m_activeSince[key] = stamp;
                m_lastWrite[key] = stamp;
                for (const std::string& line : lines)
                    read(line, stamp);
            }

    for (auto it = m_activeSince.begin(); it != m_activeSince.end();) {
        const auto written = m_lastWrite.find(it->first);
        const AgentDate last = written != m_lastWrite.end() ? written->second : it->second;
        if (secondsBetween(now, last) > kQuietEnd) {
            finishes.push_back(AgentFinish{AgentKind::copilot, m_project, secondsBetween(last, it->second), false,
                                           std::nullopt, std::nullopt});
            it = m_activeSince.erase(it);
        } else {
            ++it;
        }
    }

    status.working = !m_activeSince.empty();
    status.runs = static_cast<std::int64_t>(m_activeSince.size());
    for (const auto& [key, start] : m_activeSince)
        if (!status.since || start < *status.since)
            status.since = start;
    status.project = AgentText::project(m_project, m_options.home);
    status.projectPath = m_project;
    status.model = m_model;
    const std::int64_t today = AgentTime::day(now);
    if (auto found = m_tokens.find(today); found != m_tokens.end())
        status.tokensToday = found->second;

    std::vector<AgentChat> chats;
    for (const auto& [key, written] : m_lastWrite) {
        if (!status.lastActive || written > *status.lastActive)
            status.lastActive = written;
        if (AgentTime::day(written) == today)
            ++status.sessionsToday;
        const auto start = m_activeSince.find(key);
        const bool running = start != m_activeSince.end();
        if (!running && !(secondsBetween(now, written) < kCopilotChatAge))
            continue;
        AgentChat chat(key);
        chat.project = status.project;
        chat.projectPath = m_project;
        chat.model = m_model;
        chat.working = running;
        if (running)
            chat.since = start->second;
        chat.last = written;
        chats.push_back(std::move(chat));
    }
    status.chats = AgentChat::ordered(std::move(chats));
    return {status, finishes};
}

void CopilotReader::read(std::string_view bytes, AgentDate stamp) {
    // Compiled with the first line: compiling costs a few milliseconds of every start, and most
    // homes have no Copilot lines at all.
    if (!m_compiled) {
        m_tokenPattern = compile(R"re("(?:input|output|prompt|completion)_?[tT]okens"\s*:\s*(\d+))re");
        m_modelPattern = compile(R"re("model"\s*:\s*"([^"]{2,60})")re");
        m_cwdPattern = compile(R"re("(?:cwd|workingDirectory)"\s*:\s*"([^"]{2,300})")re");
        m_compiled = true;
    }
    const icu::UnicodeString line = icu::UnicodeString::fromUTF8(icu::StringPiece(bytes.data(), static_cast<int32_t>(bytes.size())));
    if (auto tokens = matcher(m_tokenPattern.get(), line)) {
        const std::int64_t day = AgentTime::day(stamp);
        UErrorCode status = U_ZERO_ERROR;
        while (tokens->find(status) && U_SUCCESS(status)) {
            std::string digits;
            tokens->group(1, status).toUTF8String(digits);
            std::int64_t count = 0;
            const auto parsed = std::from_chars(digits.data(), digits.data() + digits.size(), count);
            // A count too large for 64 bits is not a count.
            if (parsed.ec == std::errc() && parsed.ptr == digits.data() + digits.size())
                m_tokens[day] = copilotPlus(m_tokens[day], count);
        }
    }
    if (auto model = firstGroup(m_modelPattern.get(), line))
        m_model = std::move(model);
    if (auto cwd = firstGroup(m_cwdPattern.get(), line))
        m_project = std::move(cwd);
}

} // namespace pelmora
