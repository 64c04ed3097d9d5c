// SPDX-License-Identifier: MIT
#include "agents/AgentLog.h"

#include "agents/AgentTime.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pelmora {

namespace AgentLog {

std::optional<ostrel::JSONValue> object(std::string_view data) {
    auto parsed = ostrel::JSONValue::parse(data);
    if (!parsed.ok() || !parsed.value().isObject())
        return std::nullopt;
    return std::move(parsed).value();
}

std::optional<ostrel::JSONValue> object(std::string_view data, const ostrel::JSONKeep& keep) {
    auto parsed = ostrel::JSONValue::parse(data, keep);
    if (!parsed.ok() || !parsed.value().isObject())
        return std::nullopt;
    return std::move(parsed).value();
}

const std::string* text(const ostrel::JSONValue& object, std::string_view key) {
    const ostrel::JSONValue* value = object.find(key);
    return value ? value->asString() : nullptr;
}

std::optional<std::string> optionalText(const ostrel::JSONValue& object, std::string_view key) {
    if (const std::string* value = text(object, key))
        return *value;
    return std::nullopt;
}

std::optional<std::int64_t> integer(const ostrel::JSONValue& object, std::string_view key) {
    const ostrel::JSONValue* value = object.find(key);
    return value ? value->asInt() : std::nullopt;
}

std::optional<bool> flag(const ostrel::JSONValue& object, std::string_view key) {
    const ostrel::JSONValue* value = object.find(key);
    return value ? value->asBool() : std::nullopt;
}

const ostrel::JSONValue* child(const ostrel::JSONValue& object, std::string_view key) {
    const ostrel::JSONValue* value = object.find(key);
    return value && value->isObject() ? value : nullptr;
}

const ostrel::JSONArray* array(const ostrel::JSONValue& object, std::string_view key) {
    const ostrel::JSONValue* value = object.find(key);
    return value ? value->asArray() : nullptr;
}

std::optional<std::string> smallFile(const std::string& path, std::size_t maxBytes) {
    // Non-blocking, so that opening a pipe returns at once; fstat then turns it away.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return std::nullopt;
    std::optional<std::string> result;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size >= 0 &&
        static_cast<std::uint64_t>(info.st_size) <= maxBytes) {
        std::string bytes(static_cast<std::size_t>(info.st_size), '\0');
        std::size_t filled = 0;
        bool failed = false;
        while (filled < bytes.size()) {
            const ssize_t got = ::read(fd, bytes.data() + filled, bytes.size() - filled);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0) {
                failed = true;
                break;
            }
            if (got == 0)
                break;
            filled += static_cast<std::size_t>(got);
        }
        if (!failed) {
            bytes.resize(filled);
            result = std::move(bytes);
        }
    }
    ::close(fd);
    return result;
}

std::optional<double> number(const ostrel::JSONValue& value) { return value.asNumber(); }

const std::string* text(const ostrel::JSONValue& value) { return value.asString(); }

} // namespace AgentLog

std::optional<AgentDate> AgentTime::parse(const ostrel::JSONValue* value) {
    if (!value)
        return std::nullopt;
    if (auto seconds = value->asNumber())
        return parseNumber(*seconds);
    if (const std::string* text = value->asString())
        return parseText(*text);
    return std::nullopt;
}

} // namespace pelmora
