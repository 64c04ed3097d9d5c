// SPDX-License-Identifier: MIT
#include <OstrelMac/MCPTools.h>

#include <OstrelCore/FunctionTool.h>
#include <OstrelCore/JSONSchema.h>

#include <set>

namespace ostrel {

namespace {

std::string prefix(std::string_view text, std::size_t characters)
{
    return std::string(text.substr(0, characterPrefix(text, characters)));
}

JSONSchema inputSchema(const JSONValue& schema)
{
    auto read = JSONSchema::fromJSON(schema);
    // Only an object schema can describe a call's arguments; anything else accepts any object.
    if (read && read->kind == JSONSchema::Kind::object)
        return *read;
    return JSONSchema::object({}, {}, std::nullopt, true);
}

} // namespace

std::string MCPTools::localName(const std::string& listed)
{
    std::string local;
    bool gap = false;
    for (char byte : listed) {
        char c = byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte - 'A' + 'a') : byte;
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            if (gap && !local.empty())
                local.push_back('_');
            gap = false;
            local.push_back(c);
        } else {
            gap = true;
        }
    }
    // Runs became single underscores between kept characters, so none lead, trail or double.
    if (local.empty() || !(local.front() >= 'a' && local.front() <= 'z'))
        local.insert(local.begin(), 't');
    return local;
}

std::vector<std::shared_ptr<Tool>> MCPTools::make(std::shared_ptr<MCPClient> client, const std::string& nameSpace,
                                                  const std::string& server, const std::string& title,
                                                  const std::vector<MCPClient::ToolInfo>& tools,
                                                  const std::string& warning)
{
    std::vector<std::shared_ptr<Tool>> made;
    std::set<std::string> given;
    for (const auto& info : tools) {
        const std::string local = localName(info.name);
        const std::string stem = nameSpace + "." + server + "." + local;
        std::string candidate = stem;
        for (int n = 2; given.count(candidate); ++n)
            candidate = stem + std::to_string(n);
        if (!ToolName(candidate).isValid())
            continue;
        given.insert(candidate);

        ToolSpec spec{ToolName(candidate),
                      title + ": " + info.name,
                      prefix(info.description, 600),
                      inputSchema(info.schema),
                      std::nullopt,
                      {Effect::read, Effect::write, Effect::network},
                      Risk::sensitive,
                      toolTimeout,
                      false};
        const std::string raw = info.name;
        made.push_back(FunctionTool::make(
            std::move(spec),
            [client, raw, title](const JSONValue& arguments, const ToolContext&) -> Result<ToolOutput> {
                auto answer = client->call(raw, arguments, callLimit);
                if (!answer)
                    return answer.error();
                if (answer->failed)
                    return OstrelError::failed(title + ": " + prefix(answer->text, 500), false);
                return ToolOutput{JSONObject{{"text", prefix(answer->text, 40000)}}, title + ": " + raw, std::nullopt,
                                  true};
            },
            [raw, title, warning](const JSONValue& arguments, const ToolContext&) -> Result<ToolPreview> {
                return ToolPreview{title + " wants to run its tool \u201C" + raw + "\u201D",
                                   {Change{Change::Kind::other, raw, prefix(arguments.text(), 600)}},
                                   0,
                                   {warning}};
            }));
    }
    return made;
}

} // namespace ostrel
