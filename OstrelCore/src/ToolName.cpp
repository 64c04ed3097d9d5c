// SPDX-License-Identifier: MIT
#include <OstrelCore/JSONSchema.h>
#include <OstrelCore/JSONValue.h>
#include <OstrelCore/ToolName.h>

#include <vector>

namespace ostrel {

namespace {

std::vector<std::string_view> parts(std::string_view raw)
{
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t dot = raw.find('.', start);
        out.push_back(raw.substr(start, dot == std::string_view::npos ? raw.npos : dot - start));
        if (dot == std::string_view::npos)
            return out;
        start = dot + 1;
    }
}

OstrelError refused(const std::string& name, const std::string& why)
{
    return OstrelError::invalidValue("the tool name \"" + name + "\" " + why);
}

} // namespace

std::string ToolName::namespaceName() const
{
    for (std::string_view part : parts(m_raw))
        if (!part.empty())
            return std::string(part);
    return m_raw;
}

Result<void> ToolName::validate() const
{
    const auto pieces = parts(m_raw);
    if (pieces.size() < 2)
        return refused(m_raw, "needs two or more parts separated by dots");
    if (characterCount(m_raw) > maxLength)
        return refused(m_raw, "is longer than 60 characters");
    for (std::string_view part : pieces) {
        if (part.empty())
            return refused(m_raw, "has an empty part");
        if (part.front() < 'a' || part.front() > 'z')
            return refused(m_raw, "has a part that does not begin with a letter a to z");
        if (part.back() == '_')
            return refused(m_raw, "has a part that ends with \"_\"");
        if (part.find("__") != std::string_view::npos)
            return refused(m_raw, "has a part with \"__\" in it");
        for (char c : part)
            if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'))
                return refused(m_raw, "may hold only letters a to z, digits 0 to 9, single underscores and dots");
    }
    // Model providers refuse longer function names, and a refused name fails the whole request.
    const std::size_t wireLength = m_raw.size() + pieces.size() - 1;
    if (wireLength > maxWireLength)
        return refused(m_raw, "is " + std::to_string(wireLength)
                                  + " characters long when sent to models (each \".\" becomes \"__\"); at most 64 "
                                    "are allowed");
    return {};
}

std::string ToolName::wireName() const
{
    std::string out;
    out.reserve(m_raw.size() + 8);
    for (char c : m_raw) {
        if (c == '.')
            out += "__";
        else
            out += c;
    }
    return out;
}

std::optional<ToolName> ToolName::fromWireName(std::string_view wire)
{
    std::string raw;
    raw.reserve(wire.size());
    for (std::size_t i = 0; i < wire.size(); ++i) {
        if (wire[i] == '_' && i + 1 < wire.size() && wire[i + 1] == '_') {
            raw += '.';
            ++i;
        } else {
            raw += wire[i];
        }
    }
    ToolName name(std::move(raw));
    if (!name.isValid())
        return std::nullopt;
    return name;
}

JSONValue ToolName::toJSON() const { return m_raw; }

Result<ToolName> ToolName::fromJSON(const JSONValue& json)
{
    if (const std::string* text = json.asString())
        return ToolName(*text);
    return OstrelError::invalidValue("a tool name must be a string");
}

} // namespace ostrel
