// SPDX-License-Identifier: MIT
#include "host/PowerSourceHost.h"

#include <algorithm>
#include <charconv>
#include <fstream>

namespace pelmora {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> line(const fs::path& file) {
    std::ifstream in(file);
    std::string text;
    if (!in || !std::getline(in, text))
        return std::nullopt;
    while (!text.empty() && (text.back() == ' ' || text.back() == '\r'))
        text.pop_back();
    return text;
}

std::optional<double> number(const fs::path& file) {
    auto text = line(file);
    if (!text)
        return std::nullopt;
    long long value = 0;
    auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
    if (error != std::errc{} || end != text->data() + text->size())
        return std::nullopt;
    return static_cast<double>(value);
}

} // namespace

SysfsPowerSources::SysfsPowerSources(fs::path root) : m_root(std::move(root)), m_folder(m_root / "sys/class/power_supply") {}

bool SysfsPowerSources::lid() const {
    std::error_code error;
    for (fs::directory_iterator it(m_root / "proc/acpi/button/lid", error), end; !error && it != end; it.increment(error))
        if (fs::exists(it->path() / "state", error))
            return true;
    std::ifstream devices(m_root / "proc/bus/input/devices");
    std::string text;
    while (std::getline(devices, text))
        if (text.starts_with("N: Name=") && text.find("Lid Switch") != std::string::npos)
            return true;
    return false;
}

std::optional<PowerSourcesInfo> SysfsPowerSources::read() const {
    std::error_code error;
    // Without the folder the machine reports no supply at all: said so, with its lid.
    if (!fs::is_directory(m_folder, error)) {
        PowerSourcesInfo none;
        none.lid = lid();
        return none;
    }
    std::vector<fs::path> supplies;
    for (fs::directory_iterator it(m_folder, error), end; !error && it != end; it.increment(error))
        supplies.push_back(it->path());
    std::sort(supplies.begin(), supplies.end());

    bool adapterKnown = false, adapterOnline = false;
    std::vector<PowerSourceDescription> batteries;
    std::vector<std::string> statuses;
    for (const fs::path& supply : supplies) {
        const std::string type = line(supply / "type").value_or("");
        if (type == "Mains" || type == "USB" || type == "USB_C" || type == "USB_PD") {
            if (auto online = number(supply / "online")) {
                adapterKnown = true;
                adapterOnline = adapterOnline || *online > 0;
            }
            continue;
        }
        // A mouse's or headset's battery reports the scope "Device": not the machine's own.
        if (type != "Battery" || line(supply / "scope").value_or("") == "Device")
            continue;
        PowerSourceDescription battery;
        battery.type = "InternalBattery";
        const std::string status = line(supply / "status").value_or("");
        statuses.push_back(status);
        battery.isCharging = status == "Charging";
        // Energy (µWh) or charge (µAh) when the battery gives them, else its own percent.
        const char* now = fs::exists(supply / "energy_now") ? "energy_now" : "charge_now";
        const char* full = fs::exists(supply / "energy_full") ? "energy_full" : "charge_full";
        const char* design = fs::exists(supply / "energy_full_design") ? "energy_full_design" : "charge_full_design";
        if (auto percent = number(supply / "capacity")) {
            battery.currentCapacity = *percent;
            battery.maxCapacity = 100;
        } else if (auto current = number(supply / now), maximum = number(supply / full);
                   current && maximum && *maximum > 0) {
            // Without a full capacity the energy left means nothing as a share: no charge is given.
            battery.currentCapacity = *current;
            battery.maxCapacity = *maximum;
        }
        if (auto seconds = number(supply / "time_to_empty_now"))
            battery.timeToEmpty = static_cast<long>(*seconds / 60);
        if (auto seconds = number(supply / "time_to_full_now"))
            battery.timeToFull = static_cast<long>(*seconds / 60);
        battery.nominalChargeCapacity = number(supply / full);
        battery.designCapacity = number(supply / design);
        // Drivers that do not count cycles write 0.
        if (auto cycles = number(supply / "cycle_count"); cycles && *cycles > 0)
            battery.cycleCount = cycles;
        batteries.push_back(std::move(battery));
    }

    bool onAdapter;
    if (adapterKnown)
        onAdapter = adapterOnline;
    else // no adapter listed: a battery that discharges tells that the machine runs on it
        onAdapter = std::none_of(statuses.begin(), statuses.end(), [](const std::string& s) { return s == "Discharging"; });
    PowerSourcesInfo info;
    info.lid = lid();
    // Neither an adapter nor a battery listed (a virtual machine's empty folder): nothing named.
    if (!adapterKnown && batteries.empty())
        return info;
    info.providingType = onAdapter ? "AC Power" : "Battery Power";
    for (auto& battery : batteries)
        battery.powerSourceState = info.providingType;
    info.sources = std::move(batteries);
    return info;
}

} // namespace pelmora
