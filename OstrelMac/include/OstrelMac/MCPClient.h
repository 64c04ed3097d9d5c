// SPDX-License-Identifier: MIT
#pragma once

#include <OstrelCore/JSONValue.h>
#include <OstrelCore/Result.h>
#include <OstrelCore/Sleeper.h>
#include <OstrelCore/URL.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ostrel {

// Speaks the Model Context Protocol to one server program started as a child process:
// JSON-RPC 2.0, one compact object per line on the child's standard input and output, its
// standard error into "server.log" in its working folder. Only the tools side is used; every
// request the server sends is refused.
//
// Thread-safe: requests may overlap and are matched to their answers by id. One reader thread
// per client reads the child's output; each request has its own timer. The child runs in a
// process group of its own with only a small fixed environment (PATH, HOME, LANG) under the
// configured variables. stop() ends the group (SIGTERM, then SIGKILL after a grace) and the
// child is reaped; dropping the client stops it too, so no child outlives its client.
class MCPClient {
public:
    struct ToolInfo {
        std::string name; // the server's own name, sent back unchanged in calls
        std::string description;
        JSONValue schema; // the input schema as the server sent it
        bool operator==(const ToolInfo&) const = default;
    };

    struct Answer {
        std::string text;
        bool failed = false;
        bool operator==(const Answer&) const = default;
    };

    struct Options {
        // Times the requests' limits; must outlive the client.
        Sleeper* sleeper = &SystemSleeper::shared();
        // Longer lines from the server are dropped whole instead of being gathered without end.
        std::size_t lineLimit = 16 * 1024 * 1024;
        // How long the child has after SIGTERM before it is killed.
        std::chrono::milliseconds killGrace{2000};
        // A tool list still going on after this many pages, or this long, fails: a server that
        // keeps paging without end must not hold the connection.
        std::size_t pageBound = 100;
        std::chrono::seconds listLimit{60};
    };

    static constexpr const char* protocolVersion = "2025-06-18";
    static constexpr std::chrono::seconds pageLimit{15};
    // Paging stops once this many tools are listed.
    static constexpr std::size_t toolBound = 500;

    MCPClient(URL program, std::vector<std::string> arguments, std::map<std::string, std::string> environment,
              URL folder, std::string clientName, Options options);
    MCPClient(URL program, std::vector<std::string> arguments, std::map<std::string, std::string> environment,
              URL folder, std::string clientName);
    ~MCPClient();
    MCPClient(const MCPClient&) = delete;
    MCPClient& operator=(const MCPClient&) = delete;

    // Launches the child and runs the handshake within `timeout`. After a failed handshake the
    // child still runs: the caller stops the client.
    Result<void> start(std::chrono::nanoseconds timeout);
    // Every page of the server's tool list, each page within 15 s, the whole list within the
    // options' page bound and time limit.
    Result<std::vector<ToolInfo>> tools();
    // One tool call; a tool that reports failure is an answer with `failed`, not an error.
    Result<Answer> call(const std::string& name, const JSONValue& arguments, std::chrono::nanoseconds timeout);
    // Closes the connection, ends the child and ends every waiting request with cancelled.
    // Returns at once; the child is reaped in the background.
    void stop();

    std::string serverName() const;
    const URL& program() const;
    // The child's process id while it has one that is not yet reaped.
    std::optional<std::int32_t> pid() const;
    // Waits up to `limit` for the child to end and be reaped; true when it has (or never ran).
    bool waitReaped(std::chrono::milliseconds limit) const;

    // The base environment of a child whose program lives in `program`'s folder.
    static std::map<std::string, std::string> environmentFor(const std::string& program,
                                                             const std::map<std::string, std::string>& overlay);

private:
    struct Core;
    Result<JSONValue> request(const std::string& method, JSONValue params, std::chrono::nanoseconds timeout);

    std::shared_ptr<Core> m_core;
};

} // namespace ostrel
