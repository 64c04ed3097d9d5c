// SPDX-License-Identifier: MIT
#include "system/FanReader.h"

#include "host/SmcHost.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

using namespace pelmora;

namespace {

class FanReaderTest : public ::testing::Test {
protected:
    void SetUp() override { plm_smc_use(&smc); }
    void TearDown() override { plm_smc_use(nullptr); }

    void fan(int index, float actual, float minimum, float maximum, float target) {
        const std::string f = "F" + std::to_string(index);
        smc.setFloat(f + "Ac", actual);
        smc.setFloat(f + "Mn", minimum);
        smc.setFloat(f + "Mx", maximum);
        smc.setFloat(f + "Tg", target);
    }

    MemorySmc smc;
};

} // namespace

TEST(SmcDecode, DecodesEachDataType) {
    const std::uint8_t sp78[] = {0xFF, 0x80, 0, 0};
    EXPECT_FLOAT_EQ(smcDecode(smcCode("sp78"), sp78), -0.5f);
    const std::uint8_t fpe2[] = {0x05, 0xDC, 0, 0};
    EXPECT_FLOAT_EQ(smcDecode(smcCode("fpe2"), fpe2), 375.0f);
    const std::uint8_t ui16[] = {0x01, 0x02, 0, 0};
    EXPECT_FLOAT_EQ(smcDecode(smcCode("ui16"), ui16), 258.0f);
    const std::uint8_t ui32[] = {0x00, 0x01, 0x00, 0x00};
    EXPECT_FLOAT_EQ(smcDecode(smcCode("ui32"), ui32), 65536.0f);
    const std::uint8_t ui8[] = {7, 9, 9, 9};
    EXPECT_FLOAT_EQ(smcDecode(smcCode("ui8 "), ui8), 7.0f);
    float value = 1234.5f;
    std::uint8_t flt[4];
    std::memcpy(flt, &value, 4);
    EXPECT_FLOAT_EQ(smcDecode(smcCode("flt "), flt), 1234.5f);
    EXPECT_FLOAT_EQ(smcDecode(smcCode("????"), fpe2), 375.0f); // any other type reads as fpe2
}

TEST_F(FanReaderTest, CountsFansFromFNumOrByProbing) {
    struct Case {
        std::optional<float> fnum;
        int capacity;
        int expected;
    };
    for (int i = 0; i < 8; ++i)
        fan(i, 1000 + i, 900, 5000, 0);
    for (const Case& c : {Case{2.f, 6, 2}, Case{8.f, 6, 6}, Case{0.4f, 6, -1}, Case{std::nullopt, 6, 6},
                          Case{std::nullopt, 3, 3}, Case{20.f, 6, 6}}) {
        if (c.fnum)
            smc.setFloat("FNum", *c.fnum);
        else
            smc.removeKey("FNum");
        PLMFanReading out[8];
        EXPECT_EQ(plm_smc_read_fans(out, c.capacity), c.expected) << (c.fnum ? *c.fnum : -1.f);
    }
    // Probing stops at the first fan that cannot be read.
    smc.removeKey("FNum");
    smc.removeKey("F2Ac");
    PLMFanReading out[6];
    EXPECT_EQ(plm_smc_read_fans(out, 6), 2);
    EXPECT_EQ(plm_smc_read_fans(nullptr, 6), -1);
    EXPECT_EQ(plm_smc_read_fans(out, 0), -1);
}

TEST_F(FanReaderTest, ReadsEachFanAndFallsBackToTheCurrentSpeedForMaximum) {
    smc.setFloat("FNum", 2);
    fan(0, 2100, 1200, 6000, 2000);
    fan(1, 1500, 1200, 0, 1400);
    smc.removeKey("F1Tg");
    PLMFanReading out[6];
    ASSERT_EQ(plm_smc_read_fans(out, 6), 2);
    EXPECT_FLOAT_EQ(out[0].actual, 2100);
    EXPECT_FLOAT_EQ(out[0].minimum, 1200);
    EXPECT_FLOAT_EQ(out[0].maximum, 6000);
    EXPECT_FLOAT_EQ(out[0].target, 2000);
    EXPECT_FLOAT_EQ(out[1].maximum, 1500); // "Mx" 0 is not above "Mn"
    EXPECT_FLOAT_EQ(out[1].target, 0);     // an unreadable key stays 0
}

TEST_F(FanReaderTest, TakesTheFirstPlausibleTemperature) {
    float out = 0;
    EXPECT_EQ(plm_smc_read_temperature(&out), -1);
    smc.setSp78("Tp01", 12);
    smc.setSp78("Tp05", 48);
    smc.setSp78("TC0P", 60);
    ASSERT_EQ(plm_smc_read_temperature(&out), 0);
    EXPECT_FLOAT_EQ(out, 48);
    smc.setSp78("Tp05", 110); // the upper bound is not plausible either
    ASSERT_EQ(plm_smc_read_temperature(&out), 0);
    EXPECT_FLOAT_EQ(out, 60);
    EXPECT_EQ(plm_smc_read_temperature(nullptr), -1);
}

TEST_F(FanReaderTest, KeysOfUnusableSizeOrFailingExchangesAreUnreadable) {
    smc.setKey("Tp01", MemorySmc::Key{"sp78", {}});                        // size 0
    smc.setKey("Tp05", MemorySmc::Key{"sp78", std::vector<std::uint8_t>(33, 0x30)}); // over 32 bytes
    smc.setKey("Tp09", MemorySmc::Key{"sp78", {0x30, 0}, true});          // the exchange fails
    float out = 0;
    EXPECT_EQ(plm_smc_read_temperature(&out), -1);
    char text[64];
    ASSERT_EQ(plm_smc_describe("Tp05", text, sizeof text), 0);
    EXPECT_STREQ(text, "unreadable");
    smc.setFloat("F0Ac", 1200);
    ASSERT_EQ(plm_smc_describe("F0Ac", text, sizeof text), 0);
    EXPECT_STREQ(text, "type=flt  size=4 value=1200.0 result=0");
    EXPECT_EQ(plm_smc_describe("F0Ac", text, 7), -1);
}

TEST_F(FanReaderTest, OpensOnceAndRetriesAControllerThatWasMissing) {
    smc.setExists(false);
    EXPECT_EQ(plm_smc_open(), -1);
    smc.setExists(true);
    smc.setOpenable(false);
    EXPECT_EQ(plm_smc_open(), -2);
    smc.setOpenable(true);
    smc.setFloat("FNum", 1);
    fan(0, 1000, 800, 4000, 0);
    PLMFanReading out[1];
    EXPECT_EQ(plm_smc_read_fans(out, 1), 1);
    const int opens = smc.opens();
    EXPECT_EQ(plm_smc_open(), 0);
    EXPECT_EQ(plm_smc_read_fans(out, 1), 1);
    EXPECT_EQ(smc.opens(), opens); // the connection is kept
}

namespace {

void write(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << text << "\n";
}

} // namespace

TEST(HwmonSmc, AnswersFanAndTemperatureKeysFromSysfs) {
    const auto root = std::filesystem::path(::testing::TempDir()) / "hwmon-tree";
    std::filesystem::remove_all(root);
    const auto hwmon = root / "sys/class/hwmon";
    write(hwmon / "hwmon0/name", "acpitz");
    write(hwmon / "hwmon0/temp1_input", "41000");
    write(hwmon / "hwmon2/name", "coretemp");
    write(hwmon / "hwmon2/temp1_label", "Core 0");
    write(hwmon / "hwmon2/temp1_input", "55000");
    write(hwmon / "hwmon2/temp2_label", "Package id 0");
    write(hwmon / "hwmon2/temp2_input", "63500");
    write(hwmon / "hwmon10/name", "thinkpad");
    write(hwmon / "hwmon10/fan1_input", "2400");
    write(hwmon / "hwmon10/fan1_min", "1200");
    write(hwmon / "hwmon10/fan1_max", "5600");
    write(hwmon / "hwmon10/fan2_input", "0");
    write(root / "sys/class/thermal/thermal_zone0/type", "iwlwifi_1");
    write(root / "sys/class/thermal/thermal_zone0/temp", "200000"); // implausible, never chosen first

    HwmonSmc service(root);
    plm_smc_use(&service);
    PLMFanReading out[6];
    ASSERT_EQ(plm_smc_read_fans(out, 6), 2);
    EXPECT_FLOAT_EQ(out[0].actual, 2400);
    EXPECT_FLOAT_EQ(out[0].minimum, 1200);
    EXPECT_FLOAT_EQ(out[0].maximum, 5600);
    EXPECT_FLOAT_EQ(out[1].actual, 0);
    EXPECT_FLOAT_EQ(out[1].maximum, 0); // no maximum: the current speed
    float temperature = 0;
    ASSERT_EQ(plm_smc_read_temperature(&temperature), 0);
    EXPECT_NEAR(temperature, 63.5, 0.01); // the package sensor, not the first core

    write(hwmon / "hwmon2/temp2_input", "garbage");
    ASSERT_EQ(plm_smc_read_temperature(&temperature), 0);
    EXPECT_NEAR(temperature, 41, 0.01); // falls through to the ACPI zone

    plm_smc_use(nullptr);
    HwmonSmc none(root / "nowhere");
    plm_smc_use(&none);
    EXPECT_EQ(plm_smc_read_fans(out, 6), -1);
    EXPECT_EQ(plm_smc_read_temperature(&temperature), -1);
    plm_smc_use(nullptr);
}
