// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace pelmora {

// The record exchanged with the machine's management controller, as input and as output.
// Multi-byte integers in host byte order; keys and types are four characters packed with
// the first one in the most significant byte.
struct SmcCallRecord {
    std::uint32_t key = 0;
    std::uint8_t reserved0[24] = {};
    std::uint32_t dataSize = 0; // key information
    std::uint32_t dataType = 0; // key information
    std::uint32_t reserved1 = 0;
    std::uint8_t result = 0;    // the controller's result code
    std::uint8_t reserved2 = 0;
    std::uint8_t command = 0;   // readKeyInfo or readValue
    std::uint8_t reserved3[5] = {};
    std::uint8_t bytes[32] = {};

    static constexpr std::uint8_t readKeyInfo = 9;
    static constexpr std::uint8_t readValue = 5;
};
static_assert(sizeof(SmcCallRecord) == 80, "the controller's record is 80 bytes");

constexpr std::uint32_t smcCode(const char* four) {
    return (std::uint32_t(std::uint8_t(four[0])) << 24) | (std::uint32_t(std::uint8_t(four[1])) << 16) |
           (std::uint32_t(std::uint8_t(four[2])) << 8) | std::uint32_t(std::uint8_t(four[3]));
}

// One open connection to the controller: one exchange per call. False when the exchange
// itself failed; a key the controller lacks answers with a data size of 0.
class SmcConnection {
public:
    virtual ~SmcConnection() = default;
    virtual bool call(const SmcCallRecord& input, SmcCallRecord& output) = 0;
};

// The controller's service. Which one runs is chosen once at start-up.
class SmcService {
public:
    virtual ~SmcService() = default;
    virtual bool exists() const = 0;
    // Nothing when the service exists but cannot be opened.
    virtual std::unique_ptr<SmcConnection> open() = 0;
};

// A controller with fixed keys, for tests and machines without sensors.
class MemorySmc final : public SmcService {
public:
    struct Key {
        std::string type;                // four characters, e.g. "flt ", "sp78"
        std::vector<std::uint8_t> bytes; // the value; its length is the data size
        bool failing = false;            // the exchange fails for this key
    };
    bool exists() const override { return m_exists; }
    std::unique_ptr<SmcConnection> open() override;

    void setExists(bool exists) { m_exists = exists; }
    void setOpenable(bool openable) { m_openable = openable; }
    void setKey(const std::string& key, Key value);
    void setFloat(const std::string& key, float value); // "flt "
    void setSp78(const std::string& key, double value); // "sp78"
    void removeKey(const std::string& key);
    int opens() const { return m_opens; }

private:
    friend class MemorySmcConnection;
    bool m_exists = true;
    bool m_openable = true;
    int m_opens = 0;
    std::shared_ptr<std::map<std::uint32_t, Key>> m_keys = std::make_shared<std::map<std::uint32_t, Key>>();
};

// The machine's sensors under /sys (hwmon devices and thermal zones, below `root`), answering
// the controller's fan and temperature keys: "FNum", "F<i>Ac", "F<i>Mn", "F<i>Mx", "F<i>Tg" in
// "flt ", and the processor temperature under "Tp01" (the package sensor), "Tp05" (the package
// thermal zone), "Tp09" (the ACPI zone) and "TC0P" (the first thermal zone), in "sp78".
// The sensors are found when a connection opens; each exchange reads the file afresh.
class HwmonSmc final : public SmcService {
public:
    explicit HwmonSmc(std::filesystem::path root = "/");
    bool exists() const override;
    std::unique_ptr<SmcConnection> open() override;

private:
    std::filesystem::path m_root;
};

} // namespace pelmora
