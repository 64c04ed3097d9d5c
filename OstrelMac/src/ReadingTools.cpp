// SPDX-License-Identifier: MIT
// files.list, files.info, files.search, files.read_text, files.large_files and the walk they share.
#include "FileOperations.h"
#include "FileToolBodies.h"

#include <OstrelCore/JSONSchema.h>

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ostrel {

namespace {

std::string lowered(std::string_view text) { return files::lowerText(text); }

struct Criteria {
    std::optional<std::string> nameContains;
    std::optional<std::vector<std::string>> extensions;
    std::optional<base::WallTime> modifiedAfter;
    std::int64_t minBytes = 0;
    std::size_t limit = 500;
    std::int64_t depth = 6;

    explicit Criteria(const JSONValue& input)
    {
        if (const std::string* name = input["nameContains"].asString())
            nameContains = lowered(*name);
        if (const JSONArray* list = input["extensions"].asArray()) {
            extensions.emplace();
            for (const JSONValue& element : *list) {
                const std::string* text = element.asString();
                if (!text)
                    continue;
                std::string extension = lowered(*text);
                const std::size_t first = extension.find_first_not_of('.');
                extension = first == std::string::npos ? std::string() : extension.substr(first);
                while (extension.ends_with('.'))
                    extension.pop_back();
                extensions->push_back(std::move(extension));
            }
        }
        if (auto days = input["modifiedWithinDays"].asInt())
            modifiedAfter = std::chrono::system_clock::now() - std::chrono::seconds(*days * 86400);
        minBytes = input["minBytes"].intOr(0);
        if (auto wanted = input["limit"].asInt())
            limit = static_cast<std::size_t>(std::max<std::int64_t>(*wanted, 0));
        depth = input["depth"].intOr(6);
    }
};

class Walk {
public:
    Walk(const Criteria& criteria, const ToolContext& context) : m_criteria(criteria), m_context(context) {}

    // False once the walk has to stop.
    bool visit(const std::string& folder, std::int64_t level)
    {
        auto names = files::entries(folder);
        if (!names)
            return true; // an unreadable folder does not stop the walk
        for (const std::string& name : *names) {
            if (files::hidden(name))
                continue;
            if (++m_visited > MacFileTools::maxVisited || found.size() >= m_criteria.limit)
                return false;
            const std::string path = files::join(folder, name);
            const auto values = files::info(path);
            if (values && values->isDirectory) {
                if (level < m_criteria.depth && !visit(path, level + 1))
                    return false;
                continue;
            }
            if (matches(path, name, values))
                found.push_back(URL::fileURL(path));
        }
        return true;
    }

    std::vector<URL> found;

private:
    bool matches(const std::string& path, const std::string& name, const std::optional<files::Info>& values)
    {
        if (!m_context.access->readable(URL::fileURL(path)))
            return false;
        if (m_criteria.nameContains && lowered(name).find(*m_criteria.nameContains) == std::string::npos)
            return false;
        if (m_criteria.extensions) {
            const std::string extension = lowered(files::extensionOf(name));
            if (std::find(m_criteria.extensions->begin(), m_criteria.extensions->end(), extension)
                == m_criteria.extensions->end())
                return false;
        }
        if (m_criteria.modifiedAfter && (!values || !values->modified || *values->modified < *m_criteria.modifiedAfter))
            return false;
        if (m_criteria.minBytes >= 1
            && (!values || values->size < static_cast<std::uint64_t>(m_criteria.minBytes)))
            return false;
        return true;
    }

    const Criteria& m_criteria;
    const ToolContext& m_context;
    std::size_t m_visited = 0;
};

JSONArray entriesOf(const std::vector<URL>& urls)
{
    JSONArray out;
    out.reserve(urls.size());
    for (const URL& url : urls)
        out.push_back(MacFileTools::Entry{url}.json());
    return out;
}

} // namespace

std::vector<URL> MacFileTools::find(const URL& folder, const JSONValue& criteria, const ToolContext& context)
{
    const Criteria read(criteria);
    Walk walk(read, context);
    walk.visit(folder.path(), 1);
    return std::move(walk.found);
}

namespace filetools {

// Listings and searches hand back names that whoever put the files there chose: outside
// content, as a file's text is, so their outputs are marked untrusted.
Result<ToolOutput> list(const JSONValue& input, const ToolContext& context, const Env& env)
{
    auto folder = MacFileTools::readable(input["path"], context, env.home);
    if (!folder)
        return folder.error();
    const bool includeHidden = input["includeHidden"].asBool() == true;
    const std::int64_t limit = input["limit"].intOr(200);
    auto names = files::entries(folder->path());
    if (!names)
        return names.error();
    std::vector<URL> listed;
    for (const std::string& name : *names)
        if (includeHidden || !files::hidden(name))
            listed.push_back(URL::fileURL(files::join(folder->path(), name)));
    const std::size_t count = listed.size();
    if (listed.size() > static_cast<std::size_t>(std::max<std::int64_t>(limit, 0)))
        listed.resize(static_cast<std::size_t>(limit));
    return ToolOutput{JSONObject{{"folder", folder->path()},
                                 {"count", static_cast<std::int64_t>(count)},
                                 {"items", entriesOf(listed)}},
                      std::to_string(count) + " items in " + files::nameOf(folder->path()), std::nullopt, true};
}

Result<ToolOutput> info(const JSONValue& input, const ToolContext& context, const Env& env)
{
    auto item = MacFileTools::readable(input["path"], context, env.home);
    if (!item)
        return item.error();
    if (!files::exists(item->path()))
        return OstrelError::failed(item->path() + " doesn't exist", false);
    return ToolOutput{MacFileTools::Entry{*item}.json(), std::nullopt, std::nullopt, false};
}

Result<ToolOutput> search(const JSONValue& input, const ToolContext& context, const Env& env)
{
    auto folder = MacFileTools::readable(input["folder"], context, env.home);
    if (!folder)
        return folder.error();
    const auto found = MacFileTools::find(*folder, input, context);
    return ToolOutput{JSONObject{{"count", static_cast<std::int64_t>(found.size())}, {"items", entriesOf(found)}},
                      "Found " + std::to_string(found.size()) + " files in " + files::nameOf(folder->path()),
                      std::nullopt, true};
}

Result<ToolOutput> readText(const JSONValue& input, const ToolContext& context, const Env& env)
{
    auto file = MacFileTools::readable(input["path"], context, env.home);
    if (!file)
        return file.error();
    const std::string name = files::nameOf(file->path());
    const OstrelError notRegular = OstrelError::failed(name + " isn't a regular file", false);
    const OstrelError tooLarge = OstrelError::limitExceeded(name + " is larger than 4 MB");

    const auto values = files::info(file->path(), true);
    if (!values || !values->isRegular)
        return notRegular;
    if (values->size > MacFileTools::maxTextBytes)
        return tooLarge;
    // Non-blocking, so a pipe swapped in after the test cannot hold the call.
    auto handle = context.access->open(*file, O_RDONLY | O_NONBLOCK);
    if (!handle)
        return handle.error();
    struct stat opened {};
    if (::fstat(handle->fd(), &opened) != 0 || !S_ISREG(opened.st_mode))
        return notRegular;
    // Read to one byte past the cap, whatever the size said: some files report no size.
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(handle->fd(), buffer, sizeof buffer);
        if (got == 0)
            break;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return files::systemError(file->path(), errno);
        }
        bytes.append(buffer, static_cast<std::size_t>(got));
        if (bytes.size() > MacFileTools::maxTextBytes)
            return tooLarge;
    }
    auto text = MacFileTools::text(bytes);
    if (!text)
        return OstrelError::failed(name + " isn't a text file", false);
    const auto limit = static_cast<std::size_t>(std::max<std::int64_t>(input["maxCharacters"].intOr(20000), 0));
    std::size_t total = 0;
    const std::size_t cut = characterPrefix(*text, limit, &total);
    const bool truncated = total > limit;
    if (truncated)
        text->resize(cut);
    return ToolOutput{JSONObject{{"path", file->path()}, {"text", std::move(*text)}, {"truncated", truncated}},
                      "Read " + name, std::nullopt, true};
}

Result<ToolOutput> largeFiles(const JSONValue& input, const ToolContext& context, const Env& env)
{
    auto folder = MacFileTools::readable(input["folder"], context, env.home);
    if (!folder)
        return folder.error();
    const auto found = MacFileTools::find(*folder, JSONObject{{"minBytes", 1}}, context);
    std::vector<std::pair<URL, std::uint64_t>> sized;
    sized.reserve(found.size());
    for (const URL& url : found) {
        const auto values = files::info(url.path());
        sized.emplace_back(url, values ? values->size : 0);
    }
    std::stable_sort(sized.begin(), sized.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    const auto top = static_cast<std::size_t>(std::max<std::int64_t>(input["top"].intOr(15), 0));
    if (sized.size() > top)
        sized.resize(top);
    std::uint64_t total = 0;
    JSONArray items;
    for (const auto& [url, size] : sized) {
        total += size;
        items.push_back(MacFileTools::Entry{url}.json());
    }
    return ToolOutput{JSONObject{{"items", std::move(items)}},
                      std::to_string(sized.size()) + " largest files, " + MacFileTools::byteCount(total) + " together",
                      std::nullopt, true};
}

} // namespace filetools

} // namespace ostrel
