// SPDX-License-Identifier: MIT
#pragma once

#include "host/DefaultsStore.h"

#include <OstrelEngine/JSON.h>

#include <Base/Clock.h>

#include <filesystem>
#include <string>

namespace pelmora {

// The person's settings as one JSON object in one file, rewritten whole and atomically (0600)
// on every change. Texts are JSON strings, lists of texts arrays of strings, data an object
// {"$data": "<base64>"}. A value of any other shape is kept and written back untouched, but
// reads as missing.
//
// A file that cannot be read as a JSON object is set aside under a dated name and the store
// starts empty. When the file cannot be written the store keeps working in memory, lastError()
// says why and keeping() tells it; a folder that cannot take the file is found at the start.
class FileDefaults final : public DefaultsStore {
public:
    explicit FileDefaults(std::filesystem::path file, const base::Clock& clock = base::SystemClock::shared());

    std::optional<DefaultsValue> value(const std::string& key) const override;
    void set(const std::string& key, DefaultsValue value) override;
    void remove(const std::string& key) override;
    Keeping keeping() const override;
    std::string place() const override { return m_file.string(); }

    // Empty while everything was read and written; otherwise the latest problem in English.
    const std::string& lastError() const { return m_lastError; }

private:
    void load();
    void save();

    std::filesystem::path m_file;
    const base::Clock& m_clock;
    JSONObject m_values;
    std::string m_lastError;
    bool m_memoryOnly = false;
    bool m_failing = false;
};

} // namespace pelmora
