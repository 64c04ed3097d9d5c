// SPDX-License-Identifier: MIT
// The photo index file: a binary property list read and written with libplist, dates counted
// from 2001.
#include "photos/PhotoIndex.h"

#include "Base/FolderSweep.h"
#include "Base/Utf8.h"
#include "host/Paths.h"

#include <plist/plist.h>

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>

#include <sys/stat.h>

namespace pelmora {

namespace {

constexpr std::int64_t kMillisecondsTo2001 = 978307200LL * 1000;
constexpr std::int64_t kEarliestMs = static_cast<std::int64_t>(std::numeric_limits<std::int32_t>::min()) * 1000;
constexpr std::int64_t kLatestMs = static_cast<std::int64_t>(std::numeric_limits<std::int32_t>::max()) * 1000;

struct PlistFree {
    void operator()(plist_t node) const { plist_free(node); }
};
using Plist = std::unique_ptr<void, PlistFree>;

// Milliseconds since 2001 as the file can hold them. Inside the last second before 2001 the
// library cannot tell the sign of the fraction, so those round to a whole second.
std::int64_t fileMilliseconds(PhotoTime time) {
    const auto since1970 = std::chrono::round<std::chrono::milliseconds>(time.time_since_epoch()).count();
    std::int64_t ms = std::clamp(since1970 - kMillisecondsTo2001, kEarliestMs, kLatestMs);
    if (ms < 0 && ms > -1000)
        ms = ms <= -500 ? -1000 : 0;
    return ms;
}

PhotoTime timeOfFileMilliseconds(std::int64_t ms) {
    return PhotoTime{std::chrono::duration_cast<PhotoTime::duration>(std::chrono::milliseconds{ms + kMillisecondsTo2001})};
}

plist_t dateNode(PhotoTime time) {
    const std::int64_t ms = fileMilliseconds(time);
    return plist_new_date(static_cast<int32_t>(ms / 1000), static_cast<int32_t>((ms % 1000) * 1000));
}

// libplist gives the fraction of a date before 2001 without its sign and may lose a microsecond
// on the way through its double; both are undone here.
PhotoTime dateValue(plist_t node) {
    int32_t seconds = 0;
    int32_t micros = 0;
    plist_get_date_val(node, &seconds, &micros);
    const std::int64_t fraction = seconds < 0 ? -std::llabs(micros) : std::llabs(micros);
    const std::int64_t totalMicros = static_cast<std::int64_t>(seconds) * 1'000'000 + fraction;
    return timeOfFileMilliseconds(static_cast<std::int64_t>(std::llround(static_cast<double>(totalMicros) / 1000.0)));
}

std::optional<std::string> stringValue(plist_t node) {
    if (!node || plist_get_node_type(node) != PLIST_STRING)
        return std::nullopt;
    // By pointer and length: a string holding a NUL stops libplist's copying getter at an
    // assertion. Such a string is damage, as it could never be saved back whole.
    uint64_t length = 0;
    const char* text = plist_get_string_ptr(node, &length);
    if (text && std::memchr(text, 0, length))
        return std::nullopt;
    // Taken in as a save writes it, so that what was loaded is what the next save keeps.
    return base::makeValidUtf8(std::string(text ? text : "", text ? length : 0));
}

std::optional<std::vector<std::uint8_t>> dataValue(plist_t node) {
    char* bytes = nullptr;
    uint64_t length = 0;
    plist_get_data_val(node, &bytes, &length);
    std::vector<std::uint8_t> out(bytes, bytes + (bytes ? length : 0));
    std::free(bytes);
    return out;
}

// A confidence: a real or an integer that fits a 32-bit float.
std::optional<float> confidenceValue(plist_t node) {
    double value = 0;
    if (plist_get_node_type(node) == PLIST_REAL) {
        plist_get_real_val(node, &value);
    } else if (plist_get_node_type(node) == PLIST_UINT) {
        uint64_t whole = 0;
        plist_get_uint_val(node, &whole);
        value = static_cast<double>(static_cast<std::int64_t>(whole));
    } else {
        return std::nullopt;
    }
    if (std::isfinite(value) && std::fabs(value) > FLT_MAX)
        return std::nullopt;
    return static_cast<float>(value);
}

template <class Visit> bool eachEntry(plist_t dict, Visit visit) {
    plist_dict_iter it = nullptr;
    plist_dict_new_iter(dict, &it);
    bool ok = true;
    while (ok) {
        char* key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(dict, it, &key, &value);
        if (!key)
            break;
        ok = visit(base::makeValidUtf8(key), value);
        std::free(key);
    }
    std::free(it);
    return ok;
}

plist_t item(plist_t dict, const char* key, plist_type type) {
    plist_t node = plist_dict_get_item(dict, key);
    return node && plist_get_node_type(node) == type ? node : nullptr;
}

std::optional<PhotoRecord> decodedRecord(plist_t dict) {
    if (plist_get_node_type(dict) != PLIST_DICT)
        return std::nullopt;
    const auto source = stringValue(plist_dict_get_item(dict, "source"));
    const auto location = stringValue(plist_dict_get_item(dict, "location"));
    const auto name = stringValue(plist_dict_get_item(dict, "name"));
    const auto text = stringValue(plist_dict_get_item(dict, "text"));
    plist_t changed = item(dict, "changed", PLIST_DATE);
    plist_t labels = item(dict, "labels", PLIST_DICT);
    plist_t screenshot = item(dict, "screenshot", PLIST_BOOLEAN);
    plist_t taken = plist_dict_get_item(dict, "taken");
    plist_t meaning = plist_dict_get_item(dict, "meaning");
    if (!source || !location || !name || !text || !changed || !labels || !screenshot)
        return std::nullopt;
    if ((taken && plist_get_node_type(taken) != PLIST_DATE) || (meaning && plist_get_node_type(meaning) != PLIST_DATA))
        return std::nullopt;
    const auto known = PhotoRecord::sourceNamed(*source);
    if (!known)
        return std::nullopt;

    PhotoRecord record;
    record.source = *known;
    record.location = *location;
    record.name = *name;
    record.text = *text;
    record.changed = dateValue(changed);
    if (taken)
        record.taken = dateValue(taken);
    uint8_t flag = 0;
    plist_get_bool_val(screenshot, &flag);
    record.screenshot = flag != 0;
    if (meaning)
        record.meaning = dataValue(meaning);
    const bool labelsRead = eachEntry(labels, [&](std::string key, plist_t value) {
        const auto confidence = confidenceValue(value);
        if (confidence)
            record.labels.emplace(std::move(key), *confidence);
        return confidence.has_value();
    });
    if (!labelsRead)
        return std::nullopt;
    return record;
}

std::optional<PhotoIndex> decodedIndex(const std::string& bytes) {
    if (bytes.size() >= std::numeric_limits<uint32_t>::max())
        return std::nullopt;
    plist_t parsed = nullptr;
    plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &parsed);
    const Plist root(parsed);
    if (!root || plist_get_node_type(root.get()) != PLIST_DICT)
        return std::nullopt;
    plist_t version = item(root.get(), "version", PLIST_UINT);
    plist_t records = item(root.get(), "records", PLIST_DICT);
    plist_t updated = plist_dict_get_item(root.get(), "updated");
    if (!version || !records || (updated && plist_get_node_type(updated) != PLIST_DATE))
        return std::nullopt;
    uint64_t number = 0;
    plist_get_uint_val(version, &number);
    if (number != 1 && number != 2)
        return std::nullopt;

    PhotoIndex index;
    if (updated)
        index.updated = dateValue(updated);
    // Taken in under each record's own id, as the index is searched and saved by it: a key
    // written otherwise (cut at a NUL, edited by hand) would leave an entry that is saved under
    // another name than it was found by.
    const bool recordsRead = eachEntry(records, [&](std::string, plist_t value) {
        auto record = decodedRecord(value);
        if (record)
            index.records.emplace(record->id(), std::move(*record));
        return record.has_value();
    });
    if (!recordsRead)
        return std::nullopt;
    return index;
}

// libplist garbles text that is not UTF-8; this way what is written is at least well defined.
plist_t stringNode(const std::string& text) {
    return plist_new_string(base::isValidUtf8(text) ? text.c_str() : base::makeValidUtf8(text).c_str());
}

plist_t recordNode(const PhotoRecord& record) {
    plist_t dict = plist_new_dict();
    plist_dict_set_item(dict, "source", plist_new_string(std::string(PhotoRecord::storedName(record.source)).c_str()));
    plist_dict_set_item(dict, "location", stringNode(record.location));
    plist_dict_set_item(dict, "name", stringNode(record.name));
    if (record.taken)
        plist_dict_set_item(dict, "taken", dateNode(*record.taken));
    plist_dict_set_item(dict, "changed", dateNode(record.changed));
    plist_t labels = plist_new_dict();
    for (const auto& [label, confidence] : record.labels)
        plist_dict_set_item(labels, base::makeValidUtf8(label).c_str(), plist_new_real(confidence));
    plist_dict_set_item(dict, "labels", labels);
    plist_dict_set_item(dict, "text", stringNode(record.text));
    plist_dict_set_item(dict, "screenshot", plist_new_bool(record.screenshot ? 1 : 0));
    if (record.meaning) {
        static const char none = 0;
        const char* bytes = record.meaning->empty() ? &none : reinterpret_cast<const char*>(record.meaning->data());
        plist_dict_set_item(dict, "meaning", plist_new_data(bytes, record.meaning->size()));
    }
    return dict;
}

} // namespace

std::filesystem::path PhotoIndex::location() {
    return Paths::fromEnvironment().applicationSupport / "Photos" / "index.plist";
}

PhotoTime PhotoIndex::kept(PhotoTime time) {
    return timeOfFileMilliseconds(fileMilliseconds(time));
}

std::optional<PhotoIndex::UnreadFile> PhotoIndex::identity(const std::filesystem::path& file) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0)
        return std::nullopt;
    return UnreadFile{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
                      static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}

PhotoIndex PhotoIndex::load(const std::filesystem::path& file) {
    // A save killed midway leaves its temporary beside the index; nothing else would remove it.
    if (const auto swept = base::sweepTemporariesOf(file); swept.error)
        std::fprintf(stderr, "PELMORA: the photo index's folder was not swept: %s\n", swept.error->description.c_str());
    std::error_code error;
    if (!std::filesystem::exists(std::filesystem::symlink_status(file, error)))
        return {};
    const std::optional<std::string> bytes = base::readRegularFile(file);
    std::optional<PhotoIndex> index = bytes ? decodedIndex(*bytes) : std::nullopt;
    if (!index) {
        PhotoIndex empty;
        empty.m_unreadFile = identity(file);
        return empty;
    }
    return std::move(*index);
}

base::Result<void, base::FileError> PhotoIndex::save(const std::filesystem::path& file) {
    base::makePrivateFolders(file.parent_path());
    std::error_code error;
    if (!std::filesystem::is_directory(file.parent_path(), error))
        return base::Failure{base::FileError{error ? error.value() : ENOTDIR, "cannot make the folder " + file.parent_path().string()}};

    const Plist root(plist_new_dict());
    plist_dict_set_item(root.get(), "version", plist_new_uint(2));
    plist_t records = plist_new_dict();
    for (const auto& [id, record] : this->records)
        plist_dict_set_item(records, base::makeValidUtf8(id).c_str(), recordNode(record));
    plist_dict_set_item(root.get(), "records", records);
    if (updated)
        plist_dict_set_item(root.get(), "updated", dateNode(*updated));
    char* encoded = nullptr;
    uint32_t length = 0;
    plist_to_bin(root.get(), &encoded, &length);
    if (!encoded)
        return base::Failure{base::FileError{EINVAL, "the photo index could not be encoded"}};
    const std::string bytes(encoded, length);
    plist_to_bin_free(encoded);

    // A file that load could not take in may still hold the person's index: keep it beside.
    // Copies of one index may save from different threads; the check and the move go together.
    static std::mutex saving;
    const std::lock_guard lock(saving);
    if (m_unreadFile && identity(file) == m_unreadFile) {
        if (auto moved = base::setAside(file, base::SystemClock::shared()); !moved.ok())
            return base::Failure{moved.error()};
    }
    m_unreadFile.reset();
    return base::writeFileAtomically(file, bytes, 0600);
}

} // namespace pelmora
