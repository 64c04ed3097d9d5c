// SPDX-License-Identifier: MIT
#include "host/SmcHost.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <optional>

namespace pelmora {

namespace fs = std::filesystem;

namespace {

void answer(const SmcCallRecord& input, SmcCallRecord& output, const std::string& type,
            const std::vector<std::uint8_t>& bytes) {
    output = SmcCallRecord{};
    output.key = input.key;
    if (input.command == SmcCallRecord::readKeyInfo) {
        output.dataSize = static_cast<std::uint32_t>(bytes.size());
        output.dataType = type.size() >= 4 ? smcCode(type.c_str()) : 0;
        return;
    }
    std::memcpy(output.bytes, bytes.data(), std::min<std::size_t>(bytes.size(), sizeof output.bytes));
}

void unknownKey(const SmcCallRecord& input, SmcCallRecord& output) {
    output = SmcCallRecord{};
    output.key = input.key;
    output.result = 132; // the controller's "key not found"
}

} // namespace

class MemorySmcConnection final : public SmcConnection {
public:
    explicit MemorySmcConnection(std::shared_ptr<std::map<std::uint32_t, MemorySmc::Key>> keys)
        : m_keys(std::move(keys)) {}
    bool call(const SmcCallRecord& input, SmcCallRecord& output) override {
        auto it = m_keys->find(input.key);
        if (it == m_keys->end()) {
            unknownKey(input, output);
            return true;
        }
        if (it->second.failing)
            return false;
        answer(input, output, it->second.type, it->second.bytes);
        return true;
    }

private:
    std::shared_ptr<std::map<std::uint32_t, MemorySmc::Key>> m_keys;
};

std::unique_ptr<SmcConnection> MemorySmc::open() {
    ++m_opens;
    if (!m_exists || !m_openable)
        return nullptr;
    return std::make_unique<MemorySmcConnection>(m_keys);
}

void MemorySmc::setKey(const std::string& key, Key value) { (*m_keys)[smcCode(key.c_str())] = std::move(value); }

void MemorySmc::setFloat(const std::string& key, float value) {
    std::vector<std::uint8_t> bytes(4);
    std::memcpy(bytes.data(), &value, 4);
    setKey(key, Key{"flt ", std::move(bytes)});
}

void MemorySmc::setSp78(const std::string& key, double value) {
    const auto raw = static_cast<std::int16_t>(std::lround(value * 256));
    const auto bits = static_cast<std::uint16_t>(raw);
    setKey(key, Key{"sp78", {std::uint8_t(bits >> 8), std::uint8_t(bits & 0xff)}});
}

void MemorySmc::removeKey(const std::string& key) { m_keys->erase(smcCode(key.c_str())); }

// ---- hwmon ----

namespace {

std::optional<std::string> firstLine(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    if (!in || !std::getline(in, line))
        return std::nullopt;
    while (!line.empty() && (line.back() == '\n' || line.back() == ' ' || line.back() == '\r'))
        line.pop_back();
    return line;
}

std::optional<long long> wholeNumber(const fs::path& file) {
    auto line = firstLine(file);
    if (!line)
        return std::nullopt;
    long long value = 0;
    auto [end, error] = std::from_chars(line->data(), line->data() + line->size(), value);
    if (error != std::errc{} || end != line->data() + line->size())
        return std::nullopt;
    return value;
}

// Folders named <prefix><number>, in number order.
std::vector<fs::path> numbered(const fs::path& folder, const std::string& prefix) {
    std::vector<std::pair<long, fs::path>> found;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.rfind(prefix, 0) != 0)
            continue;
        long number = 0;
        auto [at, bad] = std::from_chars(name.data() + prefix.size(), name.data() + name.size(), number);
        if (bad == std::errc{} && at == name.data() + name.size())
            found.emplace_back(number, it->path());
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<fs::path> paths;
    for (auto& [number, path] : found)
        paths.push_back(path);
    return paths;
}

struct Sensor {
    fs::path file;
    double scale = 1; // file units per key unit
};

class HwmonConnection final : public SmcConnection {
public:
    explicit HwmonConnection(const fs::path& root) { scan(root); }

    bool call(const SmcCallRecord& input, SmcCallRecord& output) override {
        if (input.key == smcCode("FNum")) {
            answer(input, output, "ui8 ", {std::uint8_t(std::min<std::size_t>(m_fans.size(), 255))});
            return true;
        }
        auto it = m_sensors.find(input.key);
        if (it == m_sensors.end()) {
            unknownKey(input, output);
            return true;
        }
        auto raw = wholeNumber(it->second.file);
        if (!raw) {
            unknownKey(input, output);
            return true;
        }
        const double value = static_cast<double>(*raw) / it->second.scale;
        const std::uint32_t key = input.key;
        if ((key >> 24) == 'T') {
            const auto fixed = static_cast<std::int16_t>(std::clamp(std::lround(value * 256), -32768L, 32767L));
            const auto bits = static_cast<std::uint16_t>(fixed);
            answer(input, output, "sp78", {std::uint8_t(bits >> 8), std::uint8_t(bits & 0xff)});
        } else {
            const float speed = static_cast<float>(value);
            std::vector<std::uint8_t> bytes(4);
            std::memcpy(bytes.data(), &speed, 4);
            answer(input, output, "flt ", bytes);
        }
        return true;
    }

private:
    void scan(const fs::path& root) {
        std::optional<fs::path> package, zonePackage, zoneAcpi, zoneFirst, acpiHwmon;
        for (const fs::path& device : numbered(root / "sys/class/hwmon", "hwmon")) {
            const std::string name = firstLine(device / "name").value_or("");
            // Fans: fan<N>_input, in N order.
            std::vector<std::pair<long, std::string>> inputs;
            std::error_code error;
            for (fs::directory_iterator it(device, error), end; !error && it != end; it.increment(error)) {
                const std::string file = it->path().filename().string();
                long number = 0;
                if (file.rfind("fan", 0) == 0 && file.size() > 9 && file.ends_with("_input")) {
                    auto [at, bad] = std::from_chars(file.data() + 3, file.data() + file.size() - 6, number);
                    if (bad == std::errc{} && at == file.data() + file.size() - 6)
                        inputs.emplace_back(number, "fan" + std::to_string(number));
                }
            }
            std::sort(inputs.begin(), inputs.end());
            for (auto& [number, stem] : inputs) {
                const int index = static_cast<int>(m_fans.size());
                if (index > 9)
                    break; // one digit in the key
                m_fans.push_back(device / (stem + "_input"));
                const std::string digit(1, char('0' + index));
                addIfPresent("F" + digit + "Ac", device / (stem + "_input"), 1);
                addIfPresent("F" + digit + "Mn", device / (stem + "_min"), 1);
                addIfPresent("F" + digit + "Mx", device / (stem + "_max"), 1);
                addIfPresent("F" + digit + "Tg", device / (stem + "_target"), 1);
            }
            // The processor package: the first labelled package sensor, else temp1 of a known driver.
            if (!package && (name == "coretemp" || name == "k10temp" || name == "zenpower" ||
                             name == "cpu_thermal" || name == "soc_thermal")) {
                for (const char* label : {"Package id 0", "Tctl", "Tdie"})
                    for (const fs::path& temp : labelled(device, label))
                        if (!package)
                            package = temp;
                if (!package && fs::exists(device / "temp1_input"))
                    package = device / "temp1_input";
            }
            if (!acpiHwmon && name == "acpitz" && fs::exists(device / "temp1_input"))
                acpiHwmon = device / "temp1_input";
        }
        for (const fs::path& zone : numbered(root / "sys/class/thermal", "thermal_zone")) {
            const std::string type = firstLine(zone / "type").value_or("");
            if (!fs::exists(zone / "temp"))
                continue;
            if (!zoneFirst)
                zoneFirst = zone / "temp";
            if (!zonePackage && (type == "x86_pkg_temp" || type == "cpu-thermal" || type == "cpu_thermal"))
                zonePackage = zone / "temp";
            if (!zoneAcpi && type == "acpitz")
                zoneAcpi = zone / "temp";
        }
        if (package)
            m_sensors[smcCode("Tp01")] = {*package, 1000};
        if (zonePackage)
            m_sensors[smcCode("Tp05")] = {*zonePackage, 1000};
        if (zoneAcpi || acpiHwmon)
            m_sensors[smcCode("Tp09")] = {zoneAcpi ? *zoneAcpi : *acpiHwmon, 1000};
        if (zoneFirst)
            m_sensors[smcCode("TC0P")] = {*zoneFirst, 1000};
    }

    static std::vector<fs::path> labelled(const fs::path& device, const std::string& label) {
        std::vector<fs::path> found;
        for (int i = 1; i < 64; ++i) {
            const std::string stem = "temp" + std::to_string(i);
            auto text = firstLine(device / (stem + "_label"));
            if (text && *text == label && fs::exists(device / (stem + "_input")))
                found.push_back(device / (stem + "_input"));
        }
        return found;
    }

    void addIfPresent(const std::string& key, const fs::path& file, double scale) {
        if (fs::exists(file))
            m_sensors[smcCode(key.c_str())] = {file, scale};
    }

    std::vector<fs::path> m_fans;
    std::map<std::uint32_t, Sensor> m_sensors;
};

} // namespace

HwmonSmc::HwmonSmc(fs::path root) : m_root(std::move(root)) {}

bool HwmonSmc::exists() const {
    std::error_code error;
    return fs::is_directory(m_root / "sys/class/hwmon", error) ||
           fs::is_directory(m_root / "sys/class/thermal", error);
}

std::unique_ptr<SmcConnection> HwmonSmc::open() {
    if (!exists())
        return nullptr;
    return std::make_unique<HwmonConnection>(m_root);
}

} // namespace pelmora
