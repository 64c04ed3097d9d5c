// SPDX-License-Identifier: MIT
#pragma once

#include "host/DefaultsStore.h"
#include "host/RunLoop.h"

#include <OstrelEngine/JSON.h>

#include <Base/Clock.h>
#include <Base/Files.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>

namespace pelmora {

// The person's settings as one JSON object in one file, rewritten whole and atomically (0600)
// on every change. Texts are JSON strings, lists of texts arrays of strings, data an object
// {"$data": "<base64>"}. A value of any other shape is kept and written back untouched, but
// reads as missing.
//
// A file that cannot be read as a JSON object is set aside under a dated name and the store
// starts empty. When the file cannot be written the store keeps working in memory, lastError()
// says why and keeping() tells it; a folder that cannot take the file is found at the start.
//
// The program's own start may hold its writes: until the loop first turns nothing the person did
// can be among the changes (the start's stamps and first values only), so they are written once,
// by a thread of their own, and a disk slow to flush holds up no start. Main thread only.
class FileDefaults final : public DefaultsStore {
public:
    explicit FileDefaults(std::filesystem::path file, const base::Clock& clock = base::SystemClock::shared());
    // Writes what is still held or on its way before it goes.
    ~FileDefaults() override;
    FileDefaults(const FileDefaults&) = delete;
    FileDefaults& operator=(const FileDefaults&) = delete;

    // From now on changes are kept in memory only, until releaseWrites().
    void holdWrites();
    // Writes what was held on a thread of its own; how it went reaches lastError(), keeping()
    // and keepingChanged through the loop. Changes after this are written at once again, each
    // after the held write has landed.
    void releaseWrites(RunLoop& loop);

    std::optional<DefaultsValue> value(const std::string& key) const override;
    void set(const std::string& key, DefaultsValue value) override;
    void remove(const std::string& key) override;
    Keeping keeping() const override;
    std::string place() const override { return m_file.string(); }

    // Empty while everything was read and written; otherwise the latest problem in English.
    const std::string& lastError() const { return m_lastError; }

private:
    struct Background {
        std::thread thread;
        std::optional<base::Result<void, base::FileError>> written; // set by the thread as it ends
    };

    void load();
    void save();
    base::Result<void, base::FileError> write() const;
    void noteWrite(const base::Result<void, base::FileError>& written);
    // Waits for the held write still on its way and takes in how it went.
    void settle();

    std::filesystem::path m_file;
    const base::Clock& m_clock;
    JSONObject m_values;
    std::string m_lastError;
    bool m_memoryOnly = false;
    bool m_failing = false;
    bool m_holding = false;
    bool m_held = false; // a change came while holding
    std::unique_ptr<Background> m_background;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace pelmora
