// SPDX-License-Identifier: MIT
#include "browser/BridgeFiles.h"

#include "host/Paths.h"
#include "host/UserFolders.h"

#include "Base/Base64.h"
#include "Base/Files.h"

#include "OstrelCore/JSONSchema.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace pelmora::browser {

namespace fs = std::filesystem;
using ostrel::JSONObject;
using ostrel::JSONValue;

namespace {

constexpr std::array<std::string_view, 21> kShelfTypes = {"md",  "txt", "html", "mhtml", "pdf", "png", "jpg",
                                                          "jpeg", "gif", "webp", "svg",  "avif", "csv", "tsv",
                                                          "json", "zip", "mp3",  "mp4",  "m4a",  "webm", "mov"};
// A part nobody appended to for this long belongs to an abandoned transfer.
constexpr auto kStalePart = std::chrono::hours(24);

JSONObject refusal(std::string_view code) { return JSONObject{{"error", JSONValue(code)}}; }
JSONObject accepted() { return JSONObject{{"ok", JSONValue(true)}}; }

std::string lowerAscii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// The text after the last "."; empty without one.
std::string nameExtension(const std::string& name) {
    const auto dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

// Characters that change how the rest is shown but show nothing themselves, such as a
// right-to-left override that makes "gpj.exe" read as "exe.jpg". Bytes that are not UTF-8 stay.
std::string withoutFormatCharacters(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    for (std::int32_t at = 0; at < length;) {
        const std::int32_t start = at;
        UChar32 c = 0;
        U8_NEXT(bytes, at, length, c);
        if (c >= 0 && u_charType(c) == U_FORMAT_CHAR)
            continue;
        out.append(text, static_cast<std::size_t>(start), static_cast<std::size_t>(at - start));
    }
    return out;
}

std::string leadingCharacters(const std::string& text, std::size_t count) {
    return text.substr(0, ostrel::characterPrefix(text, count));
}

// Steps shared by both names: separators and control characters become blanks, format
// characters (direction overrides, zero-width marks) go, then blanks, line breaks and dots go
// from both ends.
std::string cleanedName(const std::optional<std::string>& name) {
    std::string out;
    const std::string text = withoutFormatCharacters(name.value_or(""));
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '/' || c == ':' || c == '\\' || c < 0x20 || c == 0x7f) {
            out += ' ';
        } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            out += ' '; // C1 controls
            ++i;
        } else {
            out += static_cast<char>(c);
        }
    }
    auto trimmed = [](unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f' || c == '.'; };
    std::size_t start = 0;
    std::size_t end = out.size();
    while (start < end && trimmed(static_cast<unsigned char>(out[start])))
        ++start;
    while (end > start && trimmed(static_cast<unsigned char>(out[end - 1])))
        --end;
    return out.substr(start, end - start);
}

// A whole number in the signed 64-bit range, from a JSON number only.
std::optional<std::int64_t> wholeNumber(const JSONValue* value) {
    if (!value || !value->isNumber())
        return std::nullopt;
    return value->asInt();
}

fs::path partPath(const fs::path& folder, bool shelf, const std::string& token) {
    return folder / ((shelf ? "pelmora-shelf-" : "pelmora-") + token + ".part");
}

// The parts folder exists, is a real folder of this user and nobody else's to enter.
bool privatePartsFolder(const fs::path& folder) {
    base::makePrivateFolders(folder);
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid())
        return false;
    if ((info.st_mode & 0077) != 0 && ::chmod(folder.c_str(), 0700) != 0)
        return false;
    return true;
}

void removeStaleParts(const fs::path& folder) {
    std::error_code error;
    const auto now = fs::file_time_type::clock::now();
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::error_code ignored;
        const auto name = it->path().filename().string();
        if (!name.starts_with("pelmora-") || !name.ends_with(".part"))
            continue;
        const auto written = fs::last_write_time(it->path(), ignored);
        if (!ignored && now - written > kStalePart)
            fs::remove(it->path(), ignored);
    }
}

// What the transfers in progress hold on disk together.
std::uint64_t partsHeld(const fs::path& folder) {
    std::uint64_t held = 0;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const auto name = it->path().filename().string();
        std::error_code ignored;
        if (name.starts_with("pelmora-") && name.ends_with(".part") && it->is_regular_file(ignored)) {
            const auto size = it->file_size(ignored);
            if (!ignored)
                held += size;
        }
    }
    return held;
}

enum class Written { done, failed, tooLarge };

Written writeChunkBytes(const fs::path& file, bool first, const std::string& bytes, std::uint64_t limit) {
    // A link or another file type planted at the part's name is never written through; a FIFO
    // must not hold the open until someone reads it (without O_NONBLOCK it waits for ever).
    const int flags = O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | (first ? O_CREAT | O_TRUNC : O_APPEND);
    const int fd = ::open(file.c_str(), flags, 0600);
    if (fd < 0)
        return Written::failed;
    struct stat info {};
    bool good = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    if (good && static_cast<std::uint64_t>(info.st_size) + bytes.size() > limit) {
        ::close(fd);
        return Written::tooLarge;
    }
    for (std::size_t done = 0; good && done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            good = false;
        else
            done += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0)
        good = false;
    return good ? Written::done : Written::failed;
}

JSONObject receiveChunk(const JSONObject& message, bool shelf, const BridgeFiles::Places& places,
                   const BridgeFiles::Notify& notify) {
    const std::string token = BridgeFiles::cleanToken(message.find("token"));
    if (token.empty() || token.size() > BridgeFiles::kTokenLimit)
        return refusal("chunk");
    const auto index = wholeNumber(message.find("index"));
    const auto total = wholeNumber(message.find("total"));
    if (!index || !total || *total < 1 || *index < 0 || *index >= *total ||
        (shelf && *total > BridgeFiles::kShelfChunks))
        return refusal("chunk");
    const JSONValue* data = message.find("data");
    if (!data || !data->isString())
        return refusal("chunk");
    const auto bytes = base::base64Decode(*data->asString());
    if (!bytes)
        return refusal("chunk");

    if (!privatePartsFolder(places.parts))
        return refusal("write");
    if (*index == 0)
        removeStaleParts(places.parts);
    const fs::path part = partPath(places.parts, shelf, token);
    std::error_code ignored;
    // The transfers in progress share one limit, so many at once cannot fill the disk either.
    std::uint64_t held = partsHeld(places.parts);
    if (*index == 0) {
        // A transfer begun again replaces its own part.
        const auto own = fs::file_size(part, ignored);
        if (!ignored)
            held -= std::min<std::uint64_t>(held, own);
    }
    if (held + bytes->size() > places.totalLimit) {
        fs::remove(part, ignored);
        return refusal("size");
    }
    const Written written = writeChunkBytes(part, *index == 0, *bytes, places.sizeLimit);
    if (written != Written::done) {
        fs::remove(part, ignored);
        return refusal(written == Written::tooLarge ? "size" : "write");
    }
    if (*index + 1 != *total)
        return accepted();

    const fs::path folder = shelf ? places.shelf : places.pictures;
    std::error_code made;
    fs::create_directories(folder, made);
    const JSONValue* nameValue = message.find("name");
    const std::optional<std::string> proposed =
        nameValue && nameValue->isString() ? std::optional<std::string>(*nameValue->asString()) : std::nullopt;
    const std::string name = shelf ? BridgeFiles::shelfName(proposed) : BridgeFiles::fileName(proposed);
    const fs::path target = base::freeName(folder, name);
    // The part was the host's alone; a kept picture is the person's, made as any program makes
    // a file in their folders. The shelf is the program's own store and stays private.
    if (!shelf)
        (void)::chmod(part.c_str(), base::personsFileMode());
    // Another host may take the same free name first; it is never replaced.
    if (made || !fs::is_directory(folder, ignored) || !base::renameNoReplace(part, target)) {
        fs::remove(part, ignored);
        return refusal("write");
    }
    if (notify)
        notify(target.string());
    JSONObject out = accepted();
    out.set("path", JSONValue(target.string()));
    return out;
}

} // namespace

BridgeFiles::Places BridgeFiles::places() {
    const Paths paths = Paths::fromEnvironment();
    return {UserFolders::pictures() / "PELMORA", paths.applicationSupport / "Shelf", paths.caches / "BridgeParts"};
}

std::string BridgeFiles::cleanToken(const JSONValue* token) {
    std::string out;
    if (!token || !token->isString())
        return out;
    for (char c : *token->asString())
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-')
            out += c;
    return out;
}

std::string BridgeFiles::fileName(const std::optional<std::string>& proposed) {
    std::string name = cleanedName(proposed);
    if (name.empty())
        name = "PELMORA.png";
    if (ostrel::characterCount(name) > 150)
        name = leadingCharacters(name, 146) + ".png";
    const std::string extension = lowerAscii(nameExtension(name));
    if (extension != "png" && extension != "jpg" && extension != "jpeg")
        name += ".png";
    return name;
}

std::string BridgeFiles::shelfName(const std::optional<std::string>& proposed) {
    std::string name = cleanedName(proposed);
    if (name.empty())
        name = "PELMORA.txt";
    std::string extension = lowerAscii(nameExtension(name));
    bool known = false;
    for (std::string_view type : kShelfTypes)
        known = known || extension == type;
    if (!known) {
        name += ".txt";
        extension = "txt";
    }
    if (ostrel::characterCount(name) < 151)
        return name;
    const std::string stem = name.substr(0, name.size() - extension.size() - 1);
    return leadingCharacters(stem, 140) + "." + extension;
}

JSONObject BridgeFiles::save(const JSONObject& message, const Notify& saved, const Places& places) {
    return receiveChunk(message, false, places, saved);
}

JSONObject BridgeFiles::shelf(const JSONObject& message, const Notify& added, const Places& places) {
    return receiveChunk(message, true, places, added);
}

JSONObject BridgeFiles::reveal(const JSONObject& message, const Show& show, const Places& places) {
    const fs::path root = places.pictures.lexically_normal();
    const JSONValue* path = message.find("path");
    if (!path || !path->isString() || path->asString()->empty())
        return refusal("path");
    const fs::path given = fs::path(*path->asString()).lexically_normal();
    const std::string prefix = (root / "").string();
    std::error_code ignored;
    if (!given.string().starts_with(prefix) || given.string().size() == prefix.size() ||
        !fs::exists(fs::path(*path->asString()), ignored))
        return refusal("path");
    if (show)
        show(given);
    return accepted();
}

} // namespace pelmora::browser
