// SPDX-License-Identifier: MIT
#pragma once

// The fan and temperature reader: plain functions over one connection to the machine's
// management controller, kept for the whole process. Not safe from several threads at once;
// the sampler calls them only from its own queue. Negative results are failures.

#include <cstdint>

namespace pelmora {

class SmcService;
struct SmcCallRecord;

struct PLMFanReading {
    float actual = 0;  // revolutions per minute
    float minimum = 0;
    float maximum = 0; // the current speed when the controller gives no maximum above the minimum
    float target = 0;
};

// Chooses the controller the functions open (chosen once at start-up; tests choose their
// own). Closes the connection to the previous one.
void plm_smc_use(SmcService* service);

// 0 when open (already or now); -1 when there is no controller; -2 when it cannot be opened.
int plm_smc_open();
void plm_smc_close();
// Fills up to `capacity` fans and returns how many (at least 1), or -1.
int plm_smc_read_fans(PLMFanReading* out, int capacity);
// The first plausible processor temperature (above 15 and below 110 °C): 0, or -1.
int plm_smc_read_temperature(float* out);
// "type=flt  size=4 value=1200.0 result=0" or "unreadable" for the key: 0, or -1.
int plm_smc_describe(const char* key, char* buffer, int size);

// The value bytes of a reply decoded by their data type (exposed for tests).
float smcDecode(std::uint32_t dataType, const std::uint8_t* bytes);

} // namespace pelmora
