// SPDX-License-Identifier: MIT
#include "FileToolsHarness.h"

#include <algorithm>
#include <ctime>
#include <fcntl.h>

namespace ostrel::testing {

FileToolsTest::FileToolsTest()
{
    data = root / "data";
    trash = std::make_shared<FreedesktopTrash>((data / "Trash").string(), clock);
    environment = MacFileTools::Environment{URL::fileURL(home.string()), trash};
    for (const auto& tool : MacFileTools::make(environment))
        add(tool);
}

void FileToolsTest::useTrash(std::shared_ptr<Trash> other)
{
    environment.trash = std::move(other);
    registry = std::make_shared<ToolRegistry>();
    for (const auto& tool : MacFileTools::make(environment))
        add(tool);
    rebuild();
}

Result<ToolOutput> FileToolsTest::run(const char* tool, JSONValue arguments, std::optional<std::string> task)
{
    return runtime->execute(call(tool, std::move(arguments)), person(std::move(task)));
}

Result<ToolPreview> FileToolsTest::preview(const char* tool, JSONValue arguments)
{
    return runtime->preview(call(tool, std::move(arguments)), person());
}

ToolContext FileToolsTest::context(const char* tool, std::stop_token stop) const
{
    return ToolContext{call(tool, JSONObject{}), person(), guard, {}, std::move(stop)};
}

std::string FileToolsTest::make(const std::string& relative, const std::string& text) const
{
    const fs::path file = work / relative;
    fs::create_directories(file.parent_path());
    write(file, text);
    return file.string();
}

std::string FileToolsTest::folder(const std::string& relative) const
{
    fs::create_directories(work / relative);
    return (work / relative).string();
}

void FileToolsTest::age(const std::string& path, int year, int month, int day)
{
    std::tm parts{};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = 12;
    parts.tm_isdst = -1;
    const timespec stamp{std::mktime(&parts), 0};
    const timespec times[2] = {stamp, stamp};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

bool FileToolsTest::there(const std::string& path)
{
    struct stat values {};
    return ::lstat(path.c_str(), &values) == 0;
}

std::vector<std::string> FileToolsTest::names(const std::string& folder)
{
    std::vector<std::string> out;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(folder, ignored))
        out.push_back(entry.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace ostrel::testing
