// SPDX-License-Identifier: MIT
#include "system/FanReader.h"

#include "host/SmcHost.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

namespace pelmora {

namespace {

SmcService* g_service = nullptr;
std::unique_ptr<SmcConnection> g_connection;

int openConnection() {
    if (g_connection)
        return 0;
    if (!g_service || !g_service->exists())
        return -1;
    g_connection = g_service->open();
    return g_connection ? 0 : -2;
}

std::uint32_t keyOf(const char* key) {
    char four[4] = {0, 0, 0, 0};
    for (int i = 0; i < 4 && key[i]; ++i)
        four[i] = key[i];
    return smcCode(four);
}

int call_smc(const SmcCallRecord& input, SmcCallRecord& output) {
    if (!g_connection)
        return -1;
    SmcCallRecord reply;
    if (!g_connection->call(input, reply))
        return -3;
    output = reply;
    return 0;
}

int read_key(const char* key, SmcCallRecord& output) {
    SmcCallRecord request;
    request.key = keyOf(key);
    request.command = SmcCallRecord::readKeyInfo;
    SmcCallRecord info;
    if (call_smc(request, info) != 0)
        return -3;
    const std::uint32_t size = info.dataSize, type = info.dataType;
    if (size < 1 || size > 32)
        return -2;
    request = SmcCallRecord{};
    request.key = keyOf(key);
    request.command = SmcCallRecord::readValue;
    request.dataSize = size;
    if (call_smc(request, output) != 0)
        return -3;
    output.dataSize = size;
    output.dataType = type;
    return 0;
}

int read_number(const char* key, float* out) {
    SmcCallRecord record;
    if (read_key(key, record) != 0)
        return -1;
    *out = smcDecode(record.dataType, record.bytes);
    return 0;
}

} // namespace

float smcDecode(std::uint32_t type, const std::uint8_t* b) {
    const std::uint16_t big16 = static_cast<std::uint16_t>((b[0] << 8) | b[1]);
    if (type == smcCode("flt ")) {
        float value;
        std::memcpy(&value, b, 4);
        return value;
    }
    if (type == smcCode("sp78"))
        return static_cast<float>(static_cast<std::int16_t>(big16)) / 256.0f;
    if (type == smcCode("ui8 "))
        return static_cast<float>(b[0]);
    if (type == smcCode("ui16"))
        return static_cast<float>(big16);
    if (type == smcCode("ui32"))
        return static_cast<float>((std::uint32_t(b[0]) << 24) | (std::uint32_t(b[1]) << 16) |
                                  (std::uint32_t(b[2]) << 8) | std::uint32_t(b[3]));
    return static_cast<float>(big16) / 4.0f; // fpe2 and every other type
}

void plm_smc_use(SmcService* service) {
    g_connection.reset();
    g_service = service;
}

int plm_smc_open() { return openConnection(); }

void plm_smc_close() { g_connection.reset(); }

int plm_smc_read_fans(PLMFanReading* out, int capacity) {
    if (!out || capacity < 1)
        return -1;
    if (openConnection() != 0)
        return -1;
    int count = 0;
    float number = 0;
    if (read_number("FNum", &number) == 0 && number > 0 && number < 12) {
        count = static_cast<int>(std::floor(number + 0.5f));
        if (count < 1)
            return -1;
    } else {
        while (count < capacity && count < 10) {
            char key[5] = {'F', char('0' + count), 'A', 'c', 0};
            float speed = 0;
            if (read_number(key, &speed) != 0)
                break;
            ++count;
        }
        if (count < 1)
            return -1;
    }
    if (count > capacity)
        count = capacity;
    for (int j = 0; j < count; ++j) {
        const char digit = static_cast<char>('0' + j);
        auto value = [&](const char* suffix) {
            char key[5] = {'F', digit, suffix[0], suffix[1], 0};
            float read = 0;
            if (read_number(key, &read) != 0)
                read = 0;
            return read;
        };
        const float actual = value("Ac"), minimum = value("Mn"), maximum = value("Mx"), target = value("Tg");
        out[j].actual = actual;
        out[j].minimum = minimum;
        out[j].maximum = maximum > minimum ? maximum : actual;
        out[j].target = target;
    }
    return count;
}

int plm_smc_read_temperature(float* out) {
    if (!out)
        return -1;
    if (openConnection() != 0)
        return -1;
    for (const char* key : {"Tp01", "Tp05", "Tp09", "Tp0P", "TC0P", "Te05"}) {
        float value = 0;
        if (read_number(key, &value) == 0 && value > 15 && value < 110) {
            *out = value;
            return 0;
        }
    }
    return -1;
}

int plm_smc_describe(const char* key, char* buffer, int size) {
    if (!key || !buffer || size < 8)
        return -1;
    if (openConnection() != 0)
        return -1;
    SmcCallRecord record;
    int written;
    if (read_key(key, record) != 0) {
        written = std::snprintf(buffer, static_cast<std::size_t>(size), "unreadable");
    } else {
        const std::uint32_t t = record.dataType;
        written = std::snprintf(buffer, static_cast<std::size_t>(size), "type=%c%c%c%c size=%u value=%.1f result=%u",
                                char(t >> 24), char(t >> 16), char(t >> 8), char(t), record.dataSize,
                                static_cast<double>(smcDecode(t, record.bytes)), unsigned(record.result));
    }
    return written > 0 ? 0 : -1;
}

} // namespace pelmora
