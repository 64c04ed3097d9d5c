// SPDX-License-Identifier: MIT
#pragma once

// The secure runtime of the runtime tests with the thirteen file tools registered over a home
// folder and a freedesktop Trash inside the test's temporary folder.

#include "RuntimeHarness.h"

#include <OstrelMac/MacFileTools.h>
#include <OstrelMac/Trash.h>

#include <sys/stat.h>

namespace ostrel::testing {

class FileToolsTest : public RuntimeTest {
protected:
    FileToolsTest();

    // Registers the tools again over another Trash (a new registry and runtime).
    void useTrash(std::shared_ptr<Trash> other);

    Result<ToolOutput> run(const char* tool, JSONValue arguments, std::optional<std::string> task = "task-1");
    Result<ToolPreview> preview(const char* tool, JSONValue arguments);
    Result<std::vector<std::string>> undo(const std::string& task = "task-1") { return runtime->undo(task); }
    // A context over the guard itself, for calling the shared routines and tools directly.
    ToolContext context(const char* tool = "files.move", std::stop_token stop = {}) const;

    // A path in the granted folder.
    std::string at(const std::string& relative) const { return (work / relative).string(); }
    // Writes a file there (its folders made as needed) and gives its path.
    std::string make(const std::string& relative, const std::string& text = "x") const;
    std::string folder(const std::string& relative) const;
    // Sets the modification time to noon (local time) of the day.
    static void age(const std::string& path, int year, int month, int day);
    static bool there(const std::string& path);
    // The names in a folder, sorted.
    static std::vector<std::string> names(const std::string& folder);

    fs::path data;
    std::shared_ptr<FreedesktopTrash> trash;
    MacFileTools::Environment environment;
};

// The error's text, or "ok".
template <typename T>
std::string problem(const Result<T>& result)
{
    return result ? std::string("ok") : result.error().text();
}

} // namespace ostrel::testing
