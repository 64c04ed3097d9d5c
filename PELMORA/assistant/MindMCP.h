// SPDX-License-Identifier: MIT
#pragma once

// The assistant's Model Context Protocol servers: the list the person keeps in the data folder's
// "mcp-servers.json", read into the engine's server configurations, and what became of each one
// the host started.

#include <OstrelEngine/EngineConfiguration.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace pelmora::MindMCP {

// "mcp-servers.json" in the program's data folder.
std::filesystem::path file(const std::filesystem::path& applicationSupport);

// The servers of the list and, in the language of the moment, what of it was left out and why.
struct Setup {
    std::vector<ostrel::MCPServerConfiguration> servers;
    std::vector<std::string> problems;
};

// Finds a program by name on the PATH; none when it is not there.
using FindProgram = std::function<std::optional<std::filesystem::path>(const std::string& name)>;
std::optional<std::filesystem::path> onPath(const std::string& name);

// Reads the list: a JSON array of objects with "id" and "program" (a path, or a name found on the
// PATH) and, when given, "title" (else the id), "arguments" (texts), "environment" (texts by
// name) and "folder" (else the home folder). A missing file is an empty list; an entry that does
// not read is left out with its reason, the others stay.
Setup read(const std::filesystem::path& file, const std::filesystem::path& home, const FindProgram& find = onPath);

// The words of an arguments line: parted by spaces, a part in double or single quotes kept whole.
std::vector<std::string> splitArguments(const std::string& line);

// Adds a server to the list, written whole and atomically in the list's own form with the rest
// of it kept as it was: "id" made of the name's letters and digits, "title" the name, "program"
// the command as typed and "arguments". Nothing is written when the name is empty or taken, the
// program is not found or the list does not read; the reason is given, in the language of the
// moment.
std::optional<std::string> add(const std::filesystem::path& file, const std::filesystem::path& home,
                               const std::string& name, const std::string& command,
                               const std::vector<std::string>& arguments, const FindProgram& find = onPath);
// The id add() gives a server of that name.
std::string idFor(const std::string& name);
// Takes every entry with that id out of the list; false when the list could not be read or written.
bool remove(const std::filesystem::path& file, const std::string& id);

// The last line a server wrote to its "server.log" in its folder, cut to 300 bytes; empty when
// there is none.
std::string lastLogLine(const std::filesystem::path& folder);

// One server the host started, as the settings show it.
struct Server {
    enum class State { starting, connected, failed };
    std::string id;
    std::string title;
    State state = State::starting;
    std::size_t tools = 0;
    std::string problem; // why it is not connected
    std::string said;    // the last line it wrote to its log before it failed, if any
    std::vector<std::string> toolNames; // the engine's names of its tools, once connected
};

// The tools of the connected servers a request may use, from its tokens (PhotoWords::tokens): a
// server's tools when the request names it (a word of its id or title), names the protocol
// ("mcp"), or names one of its tools (a word of four letters or more of a tool's own name).
std::set<std::string> offered(const std::vector<Server>& servers, const std::vector<std::string>& tokens);

} // namespace pelmora::MindMCP
