// SPDX-License-Identifier: MIT
#pragma once

#include <OstrelCore/Locked.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ostrel {

// A keyword search index over the text files of one project folder, in memory only. Files are
// cut into chunks of lines; an inverted index maps terms (identifier parts, lower-cased, plurals
// stemmed) to weighted chunks, and a query ranks chunks with BM25 (k1 = 1.2, b = 0.75), at most
// two per file before any third. Thread-safe: operations on one index take turns; indexing
// reads and tokenises files in parallel, off the turn, and applies all it found in one step.
// Nothing is ever read through a symbolic link that leads out of the root. No operation fails.
class CodeIndex {
public:
    // A larger file is not indexed.
    static constexpr std::size_t fileLimit = 1'000'000;
    // The most characters of a hit's text before it is cut and ends "\n…".
    static constexpr std::size_t textLimit = 2'400;
    // Folders (and files) of these names are neither listed nor entered by the walk.
    static constexpr std::array<std::string_view, 14> skippedFolders{
        "node_modules", ".build", "build", "dist", "Pods", "DerivedData", "vendor",
        "target", "__pycache__", ".venv", "venv", "out", ".next", "coverage"};

    using Words = std::unordered_map<std::string, float>;

    struct ParsedChunk {
        int start = 0; // 1-based, inclusive
        int end = 0;   // 1-based, inclusive
        Words words;   // term → summed weight
        bool operator==(const ParsedChunk&) const = default;
    };
    // One file read into chunks.
    struct Parsed {
        std::string path;
        std::vector<ParsedChunk> chunks;
        bool operator==(const Parsed&) const = default;
    };

    struct Posting {
        std::int32_t chunk = 0;
        float weight = 0; // the term's weight in the chunk, its term frequency
    };
    struct Chunk {
        std::string path;
        int start = 0;
        int end = 0;
        float length = 0; // sum of its terms' weights
        std::vector<std::int32_t> terms;
        bool alive = true;
    };

    struct Hit {
        std::string path;
        int firstLine = 0; // 1-based, inclusive
        int lastLine = 0;  // 1-based, inclusive
        double score = 0;  // rounded to two decimals
        std::string text;  // the chunk's lines as the file now holds them
        bool operator==(const Hit&) const = default;
        std::size_t hash() const;
    };

    struct Stats {
        std::int64_t files = 0;  // indexed paths, including files that gave no chunk
        std::int64_t chunks = 0; // live chunks
        std::int64_t terms = 0;  // every term ever seen, also those no live chunk holds now
        bool operator==(const Stats&) const = default;
        std::size_t hash() const;
    };

    // Reads nothing yet.
    explicit CodeIndex(std::filesystem::path root);
    ~CodeIndex();
    CodeIndex(const CodeIndex&) = delete;
    CodeIndex& operator=(const CodeIndex&) = delete;

    const std::filesystem::path& root() const { return m_root; }
    Stats stats() const;

    // Without a list, indexes every file the walk finds (files that disappeared since stay until
    // named); with one, exactly those paths again, where a path that no longer gives a parsed
    // file (gone, unreadable, empty, too large, binary) is dropped. Paths that are absolute or
    // hold ".." are refused and left alone. Returns when done; meanwhile other calls see the
    // index as it was. Compacts the tables when enough chunks are dead.
    void index(const std::optional<std::vector<std::string>>& paths = std::nullopt);

    // Drops one file; an unknown path changes nothing.
    void remove(std::string_view path);

    // Up to `limit` hits, best first; empty for a limit below 1 or a query without terms. A
    // chunk whose file can no longer be read, or no longer has its first line, gives no hit.
    std::vector<Hit> search(std::string_view query, int limit) const;

    // Every regular file below the root, relative to it, depth first with names in byte order;
    // hidden names and skippedFolders are neither listed nor entered, links neither. Empty when
    // the root cannot be read.
    static std::vector<std::string> walk(const std::filesystem::path& root);

    // One file read into chunks of lines, or nothing when it cannot be read, is empty, is over
    // fileLimit, has a zero byte in its first 8,192 bytes, or the path is refused. Lines split
    // at every line feed, one trailing carriage return removed. A chunk closes before a line
    // when it holds 80 lines, or 25 and the line is blank, or 15 and the line declares something
    // at the left margin; declaring lines weigh 3, others 1, and the path's own terms add 2
    // each to every chunk.
    static std::optional<Parsed> parse(const std::filesystem::path& root, std::string_view path);

    // Adds `weight` to the entry of every term occurrence of the text: runs of letters, digits,
    // "_" and marks, split into identifier parts, lower-cased, plurals stemmed, stop words and
    // one-scalar parts left out; a token of two or more parts (at most 48 scalars) also counts
    // whole.
    static void addWords(std::string_view text, float weight, Words& words);
    // fooBar, XMLParser, utf8, snake_case → lower-cased parts.
    static std::vector<std::string> split(std::string_view identifier);
    // entries → entry, files → file; class, status, analysis and non-ASCII parts unchanged.
    static std::string stem(std::string_view part);
    // Whether a line opens a declaration (func, class, struct, def, fn, … after modifiers).
    static bool declares(std::string_view line);
    // Lines first…last (1-based) of a file's bytes, every line feed counted and one carriage
    // return before it dropped, decoded with bad UTF-8 replaced and cut at textLimit
    // characters; nothing when the file has fewer than first lines. A range past the end ends
    // with the file.
    static std::optional<std::string> text(std::string_view data, int first, int last);

private:
    struct State;
    std::filesystem::path m_root;
    std::unique_ptr<Locked<State>> m_state;
};

} // namespace ostrel

template <> struct std::hash<ostrel::CodeIndex::Hit> {
    std::size_t operator()(const ostrel::CodeIndex::Hit& hit) const noexcept { return hit.hash(); }
};
template <> struct std::hash<ostrel::CodeIndex::Stats> {
    std::size_t operator()(const ostrel::CodeIndex::Stats& stats) const noexcept { return stats.hash(); }
};
