// SPDX-License-Identifier: MIT
#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pelmora::test {

// Sets the locale the time settings name for one test (in LC_ALL, with LC_TIME and LANG left
// out; an empty one sets none at all) and puts the old variables back.
class TimeSettings {
public:
    explicit TimeSettings(const std::string& locale) {
        for (const char* name : {"LC_ALL", "LC_TIME", "LANG"}) {
            const char* value = std::getenv(name);
            m_saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
            ::unsetenv(name);
        }
        if (!locale.empty())
            ::setenv("LC_ALL", locale.c_str(), 1);
    }
    ~TimeSettings() {
        for (const auto& [name, value] : m_saved)
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
    }
    TimeSettings(const TimeSettings&) = delete;
    TimeSettings& operator=(const TimeSettings&) = delete;

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

} // namespace pelmora::test
