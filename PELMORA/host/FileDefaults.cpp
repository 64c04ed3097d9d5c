// SPDX-License-Identifier: MIT
#include "host/FileDefaults.h"

#include <Base/Base64.h>
#include <Base/Files.h>
#include <Base/FolderSweep.h>

#include <cmath>
#include <cerrno>
#include <cstdio>
#include <utility>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pelmora {

namespace {

constexpr std::string_view kDataKey = "$data";

std::optional<DefaultsValue> decode(const JSONValue& stored) {
    if (auto flag = stored.asBool())
        return DefaultsValue{*flag};
    if (auto whole = stored.asInt())
        return DefaultsValue{*whole};
    if (auto number = stored.asNumber())
        return DefaultsValue{*number};
    if (auto* text = stored.asString())
        return DefaultsValue{*text};
    if (auto* list = stored.asArray()) {
        std::vector<std::string> texts;
        texts.reserve(list->size());
        for (const auto& item : *list) {
            auto* text = item.asString();
            if (!text)
                return std::nullopt;
            texts.push_back(*text);
        }
        return DefaultsValue{std::move(texts)};
    }
    if (auto* object = stored.asObject(); object && object->size() == 1) {
        const JSONValue* member = object->find(kDataKey);
        if (auto* encoded = member ? member->asString() : nullptr) {
            if (auto bytes = base::base64Decode(*encoded))
                return DefaultsValue{DefaultsData{{bytes->begin(), bytes->end()}}};
        }
    }
    return std::nullopt;
}

JSONValue encode(const DefaultsValue& value) {
    struct Visitor {
        JSONValue operator()(bool flag) const { return flag; }
        JSONValue operator()(std::int64_t whole) const { return whole; }
        // JSON has no NaN or infinity; they would come back as null and lose the kind.
        JSONValue operator()(double number) const { return std::isfinite(number) ? number : 0.0; }
        JSONValue operator()(const std::string& text) const { return text; }
        JSONValue operator()(const std::vector<std::string>& texts) const {
            JSONArray list(texts.begin(), texts.end());
            return list;
        }
        JSONValue operator()(const DefaultsData& data) const {
            const std::string bytes(data.bytes.begin(), data.bytes.end());
            return JSONObject{{std::string(kDataKey), base::base64Encode(bytes)}};
        }
    };
    return std::visit(Visitor{}, value);
}

// The whole settings file, when it is a regular file of a sane size. It is opened without
// blocking, so a pipe in its place is turned away at once instead of holding the program.
std::optional<std::string> readSettings(const std::filesystem::path& file) {
    constexpr off_t largest = 64 << 20;
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return std::nullopt;
    std::optional<std::string> result;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= largest) {
        std::string bytes;
        char buffer[65536];
        for (;;) {
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0) {
                if (got == 0)
                    result = std::move(bytes);
                break;
            }
            bytes.append(buffer, static_cast<std::size_t>(got));
            if (bytes.size() > static_cast<std::size_t>(largest))
                break; // it grew while being read
        }
    }
    ::close(fd);
    return result;
}

// Whether the file could be written where it is: its folder, or the nearest folder above that
// exists, takes new files. A path through a file is refused whoever runs the program.
bool folderTakesFiles(const std::filesystem::path& file) {
    std::filesystem::path folder = file.parent_path();
    std::error_code error;
    while (!folder.empty()) {
        const auto status = std::filesystem::status(folder, error);
        if (status.type() == std::filesystem::file_type::directory)
            return ::access(folder.c_str(), W_OK | X_OK) == 0;
        if (status.type() != std::filesystem::file_type::not_found)
            return false;
        if (folder == folder.parent_path())
            break;
        folder = folder.parent_path();
    }
    return true;
}

} // namespace

FileDefaults::FileDefaults(std::filesystem::path file, const base::Clock& clock)
    : m_file(std::move(file)), m_clock(clock) {
    load();
}

FileDefaults::~FileDefaults() {
    settle();
    if (m_holding && m_held && !m_memoryOnly)
        (void)write();
}

void FileDefaults::holdWrites() { m_holding = true; }

void FileDefaults::releaseWrites(RunLoop& loop) {
    if (!m_holding)
        return;
    m_holding = false;
    if (!std::exchange(m_held, false) || m_memoryOnly)
        return;
    settle();
    m_background = std::make_unique<Background>();
    m_background->thread = std::thread(
        [this, state = m_background.get(), file = m_file, text = JSONValue(m_values).serialized(true), &loop,
         alive = std::weak_ptr<int>(m_alive)] {
            ::pthread_setname_np(::pthread_self(), "settings-write");
            std::error_code error;
            std::filesystem::create_directories(file.parent_path(), error);
            state->written = base::writeFileAtomically(file, text, 0600);
            loop.post([this, alive] {
                if (alive.lock())
                    settle();
            });
        });
}

void FileDefaults::load() {
    // File times are real: what a killed write left is judged by the system's clock.
    if (const auto swept = base::sweepTemporariesOf(m_file); swept.error)
        std::fprintf(stderr, "PELMORA: the settings' folder was not swept: %s\n", swept.error->description.c_str());
    std::error_code error;
    if (!folderTakesFiles(m_file)) {
        m_failing = true;
        m_lastError = "The settings cannot be saved in " + m_file.parent_path().string() +
                      "; changes are kept only until quit.";
    }
    const auto status = std::filesystem::status(m_file, error);
    if (status.type() == std::filesystem::file_type::not_found)
        return;
    auto contents = readSettings(m_file);
    if (!contents) {
        // Writing now would replace settings we could not read.
        m_memoryOnly = true;
        m_lastError = "The settings file " + m_file.string() + " cannot be read; changes are kept only until quit.";
        return;
    }
    auto parsed = JSONValue::parse(*contents);
    if (parsed.ok() && parsed->isObject()) {
        m_values = std::move(*parsed->asObject());
        return;
    }
    auto moved = base::setAside(m_file, m_clock);
    m_lastError = moved.ok() ? "The settings file was damaged; it was kept as " + moved->filename().string() +
                                   " and the settings start afresh."
                             : "The settings file is damaged and could not be set aside: " +
                                   moved.error().description;
}

std::optional<DefaultsValue> FileDefaults::value(const std::string& key) const {
    const JSONValue* stored = m_values.find(key);
    if (!stored)
        return std::nullopt;
    return decode(*stored);
}

void FileDefaults::set(const std::string& key, DefaultsValue value) {
    m_values.set(key, encode(value));
    save();
}

void FileDefaults::remove(const std::string& key) {
    if (m_values.erase(key))
        save();
}

void FileDefaults::save() {
    if (m_memoryOnly)
        return;
    if (m_holding) {
        m_held = true;
        return;
    }
    // The held write lands first, so this newer one is what stays.
    settle();
    noteWrite(write());
}

base::Result<void, base::FileError> FileDefaults::write() const {
    std::error_code error;
    std::filesystem::create_directories(m_file.parent_path(), error);
    return base::writeFileAtomically(m_file, JSONValue(m_values).serialized(true), 0600);
}

void FileDefaults::settle() {
    if (!m_background)
        return;
    m_background->thread.join();
    const std::unique_ptr<Background> done = std::move(m_background);
    if (done->written)
        noteWrite(*done->written);
}

void FileDefaults::noteWrite(const base::Result<void, base::FileError>& written) {
    m_lastError = written.ok() ? std::string() : "The settings could not be saved: " + written.error().description;
    const bool was = m_failing;
    m_failing = !written.ok();
    if (was != m_failing && keepingChanged)
        keepingChanged();
}

DefaultsStore::Keeping FileDefaults::keeping() const {
    if (m_memoryOnly)
        return Keeping::memoryOnly;
    return m_failing ? Keeping::failing : Keeping::kept;
}

} // namespace pelmora
