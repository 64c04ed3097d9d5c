// SPDX-License-Identifier: MIT
#include <OstrelContext/CodeIndex.h>

#include "CodeTerms.h"
#include "RootFolder.h"

#include <Base/Utf8.h>
#include <OstrelCore/JSONSchema.h>

#include <algorithm>
#include <cstring>

namespace ostrel {

namespace codeterms {

std::optional<std::string> readSource(const RootFolder& root, std::string_view path)
{
    auto bytes = root.read(path, CodeIndex::fileLimit, true);
    if (bytes.status != RootFolder::Bytes::Status::ok || bytes.data.empty())
        return std::nullopt;
    if (std::memchr(bytes.data.data(), 0, std::min<std::size_t>(bytes.data.size(), 8192)))
        return std::nullopt;
    if (base::isValidUtf8(bytes.data))
        return std::move(bytes.data);
    return base::makeValidUtf8(bytes.data);
}

} // namespace codeterms

namespace {

// Collects a file's chunks as term → weight maps.
struct WordsSink {
    CodeIndex::Words current;
    std::vector<CodeIndex::ParsedChunk> chunks;

    void add(std::string_view term, float weight)
    {
        auto found = current.find(std::string(term));
        if (found == current.end())
            current.emplace(std::string(term), weight);
        else
            found->second += weight;
    }
    bool empty() const { return current.empty(); }
    void close(int start, int end)
    {
        chunks.push_back({start, end, std::move(current)});
        current = {};
    }
};

} // namespace

std::vector<std::string> CodeIndex::walk(const std::filesystem::path& root)
{
    std::vector<std::string> out;
    RootFolder folder(root);
    folder.walk("", [&](const std::string& relative, std::string_view name, RootFolder::EntryKind kind) {
        if (name.starts_with('.') || std::find(skippedFolders.begin(), skippedFolders.end(), name) != skippedFolders.end())
            return false;
        if (kind == RootFolder::EntryKind::file)
            out.push_back(relative);
        return true;
    });
    return out;
}

std::optional<CodeIndex::Parsed> CodeIndex::parse(const std::filesystem::path& root, std::string_view path)
{
    if (!isPlainRelativePath(path))
        return std::nullopt;
    auto source = codeterms::readSource(RootFolder(root), path);
    if (!source)
        return std::nullopt;
    codeterms::Tokenizer tokenizer;
    WordsSink sink;
    codeterms::chunkText(*source, path, tokenizer, sink);
    return Parsed{std::string(path), std::move(sink.chunks)};
}

void CodeIndex::addWords(std::string_view text, float weight, Words& words)
{
    codeterms::Tokenizer tokenizer;
    tokenizer.run(text, [&](std::string_view term) { words[std::string(term)] += weight; });
}

std::vector<std::string> CodeIndex::split(std::string_view identifier)
{
    codeterms::Tokenizer tokenizer;
    const bool ascii = std::all_of(identifier.begin(), identifier.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    const auto& parts = tokenizer.split(identifier, ascii);
    return {parts.begin(), parts.begin() + static_cast<std::ptrdiff_t>(tokenizer.partCount())};
}

std::string CodeIndex::stem(std::string_view part)
{
    std::string out(part);
    codeterms::Tokenizer::stemInPlace(out);
    return out;
}

bool CodeIndex::declares(std::string_view line)
{
    return codeterms::declares(line);
}

std::optional<std::string> CodeIndex::text(std::string_view data, int first, int last)
{
    if (first < 1)
        return std::nullopt;
    std::size_t start = 0;
    for (int passed = 1; passed < first; ++passed) {
        const std::size_t feed = data.find('\n', start);
        if (feed == std::string_view::npos)
            return std::nullopt;
        start = feed + 1;
    }
    auto lineEnd = [&](std::size_t from) { return std::min(data.find('\n', from), data.size()); };
    std::size_t end = lineEnd(start);
    for (int line = first + 1; line <= last && end < data.size(); ++line)
        end = lineEnd(end + 1);

    // Lines as the index split them: a carriage return before a line feed is not text.
    std::string bytes;
    bytes.reserve(end - start);
    for (std::size_t i = start; i < end; ++i) {
        const bool lineEndsHere = i + 1 == end || data[i + 1] == '\n';
        if (data[i] == '\r' && lineEndsHere)
            continue;
        bytes += data[i];
    }
    std::string out = base::isValidUtf8(bytes) ? std::move(bytes) : base::makeValidUtf8(bytes);
    std::size_t count = 0;
    const std::size_t prefix = characterPrefix(out, textLimit, &count);
    if (count > textLimit) {
        out.resize(prefix);
        out += "\n\u2026";
    }
    return out;
}

} // namespace ostrel
