// SPDX-License-Identifier: MIT
#pragma once

#include "agents/AgentTime.h"

#include "TempFolder.h"

#include <OstrelCore/JSONValue.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

// Writes a home folder with Claude Code's files in the form the program reads: transcripts of
// JSON lines under .claude/projects/<project>/<session>.jsonl and live-session files under
// .claude/sessions/<pid>.json.
class ClaudeFixture {
public:
    using JSON = ostrel::JSONValue;
    using Object = ostrel::JSONObject;

    const std::filesystem::path& home() const { return m_home.path(); }
    std::filesystem::path projects() const { return m_home / ".claude/projects"; }
    std::filesystem::path sessions() const { return m_home / ".claude/sessions"; }
    std::filesystem::path transcript(const std::string& session, const std::string& project = "-work-proj") const {
        return projects() / project / (session + ".jsonl");
    }

    static std::string stamp(pelmora::AgentDate date) {
        const auto millis = std::chrono::floor<std::chrono::milliseconds>(date).time_since_epoch().count() % 1000;
        std::string iso = pelmora::AgentTime::isoStamp(date);
        char fraction[8];
        std::snprintf(fraction, sizeof fraction, ".%03lldZ", static_cast<long long>(millis < 0 ? millis + 1000 : millis));
        iso.replace(iso.size() - 1, 1, fraction);
        return iso;
    }

    // A person's prompt (or any user content given as a JSON value).
    static Object user(const JSON& content, pelmora::AgentDate at, const std::string& cwd = "/work/proj") {
        return Object{{"type", "user"},
                      {"timestamp", stamp(at)},
                      {"cwd", cwd},
                      {"isSidechain", false},
                      {"entrypoint", "cli"},
                      {"message", Object{{"role", "user"}, {"content", content}}}};
    }

    struct Usage {
        std::int64_t input = 0, output = 0, cacheRead = 0, cacheWrite = 0, hourWrites = 0;
    };

    static Object assistant(pelmora::AgentDate at, const std::string& stopReason, const Usage& usage,
                            const std::optional<std::string>& messageId = std::nullopt,
                            const std::optional<std::string>& requestId = std::nullopt,
                            const std::string& model = "claude-sonnet-4-5") {
        Object message{{"role", "assistant"},
                       {"model", model},
                       {"stop_reason", stopReason},
                       {"content", ostrel::JSONArray{JSON(Object{{"type", "text"}, {"text", "ok"}})}},
                       {"usage", Object{{"input_tokens", usage.input},
                                        {"output_tokens", usage.output},
                                        {"cache_read_input_tokens", usage.cacheRead},
                                        {"cache_creation_input_tokens", usage.cacheWrite},
                                        {"cache_creation", Object{{"ephemeral_1h_input_tokens", usage.hourWrites}}}}}};
        if (messageId)
            message.set("id", *messageId);
        Object line{{"type", "assistant"}, {"timestamp", stamp(at)}, {"cwd", "/work/proj"},
                    {"isSidechain", false}, {"entrypoint", "cli"},   {"message", message}};
        if (requestId)
            line.set("requestId", *requestId);
        return line;
    }

    // A tool result that created a file, or edited one with the given hunk lines.
    static Object created(const std::string& file, const std::string& content, pelmora::AgentDate at,
                          const std::string& uuid) {
        Object line = user(ostrel::JSONArray{JSON(Object{{"type", "tool_result"}, {"content", "done"}})}, at);
        line.set("uuid", uuid);
        line.set("toolUseResult", Object{{"type", "create"}, {"filePath", file}, {"content", content}});
        return line;
    }
    static Object edited(const std::string& file, const ostrel::JSONArray& hunkLines, pelmora::AgentDate at,
                         const std::string& uuid) {
        Object line = user(ostrel::JSONArray{JSON(Object{{"type", "tool_result"}, {"content", "done"}})}, at);
        line.set("uuid", uuid);
        line.set("toolUseResult",
                 Object{{"filePath", file},
                        {"structuredPatch", ostrel::JSONArray{JSON(Object{{"lines", hunkLines}})}}});
        return line;
    }

    // Appends one JSON line (with its line feed unless told otherwise).
    void append(const std::filesystem::path& file, const Object& line, bool newline = true) const {
        appendRaw(file, JSON(line).serialized() + (newline ? "\n" : ""));
    }
    void appendRaw(const std::filesystem::path& file, const std::string& bytes) const {
        TempFolder::write(file, bytes, true);
    }

    void session(std::int32_t pid, Object fields) const {
        if (!fields.contains("pid"))
            fields.set("pid", pid);
        TempFolder::write(sessions() / (std::to_string(pid) + ".json"), JSON(fields).serialized());
    }

    static void setModified(const std::filesystem::path& file, pelmora::AgentDate at) {
        const auto seconds = std::chrono::floor<std::chrono::seconds>(at).time_since_epoch().count();
        struct timespec times[2] = {{0, UTIME_OMIT}, {seconds, 0}};
        ::utimensat(AT_FDCWD, file.c_str(), times, 0);
    }

private:
    TempFolder m_home;
};
