// SPDX-License-Identifier: MIT
#include "commands/Converter.h"
#include "commands/CurrencyRates.h"

#include "host/DefaultsStore.h"
#include "host/ManualRunLoop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <span>
#include <string>

using namespace pelmora;

namespace {

// Rates that were fetched a minute ago, so no conversion asks the service.
class ConverterTest : public ::testing::Test {
protected:
    ConverterTest() {
        const std::string table = R"({"USD":1,"EUR":0.9,"RUB":90})";
        defaults.set("suite.rates", DefaultsData{{table.begin(), table.end()}});
        defaults.set("suite.ratesAt",
                     std::chrono::duration<double>((loop.now() - std::chrono::minutes(1)).time_since_epoch()).count());
        // Nothing listens here; a request would show as loading.
        options.baseAddress = "http://127.0.0.1:9";
    }

    ManualRunLoop loop;
    MemoryDefaults defaults;
    CurrencyRatesOptions options;
};

// A query, the language it is read in, and what it converts to.
struct ConversionCase {
    const char* query;
    Language language;
    const char* input;
    const char* output;
    double value;
};

// Each query converts as its case says, the value within `tolerance` of the expected one (relative
// to it once it passes 1).
void expectConversions(std::span<const ConversionCase> cases, CurrencyRates& rates, double tolerance) {
    for (const ConversionCase& c : cases) {
        SCOPED_TRACE(c.query);
        const auto result = Converter::convert(c.query, rates, c.language);
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(result->input, c.input);
        EXPECT_EQ(result->output, c.output);
        EXPECT_NEAR(result->value, c.value, tolerance * std::max(1.0, std::fabs(c.value)));
    }
}

TEST_F(ConverterTest, TablesHoldEveryName) {
    const auto& units = Converter::units();
    EXPECT_EQ(units.size(), 200u);
    std::vector<Converter::Unit> distinct;
    for (const auto& [name, unit] : units) {
        if (std::find(distinct.begin(), distinct.end(), unit) == distinct.end())
            distinct.push_back(unit);
    }
    EXPECT_EQ(distinct.size(), 49u);
    std::set<Converter::UnitClass> classes;
    for (const auto& unit : distinct)
        classes.insert(unit.unitClass);
    EXPECT_EQ(classes.size(), 10u);

    const auto& money = Converter::currencies();
    EXPECT_EQ(money.size(), 57u);
    std::set<std::string> codes;
    for (const auto& [name, code] : money)
        codes.insert(code);
    EXPECT_EQ(codes.size(), 23u);
    EXPECT_EQ(money.at("р"), "RUB");
}

TEST_F(ConverterTest, ConvertsUnitsInEnglishAndRussianWords) {
    CurrencyRates rates(loop, defaults, options);
    const ConversionCase cases[] = {
        {"10 km in mi", Language::en, "10 km", "6.2137 mi", 6.21371192237},
        {"10 KM TO MI", Language::en, "10 km", "6.2137 mi", 6.21371192237},
        {"10km in mi", Language::en, "10 km", "6.2137 mi", 6.21371192237},
        {"  10 km -> mi  ", Language::en, "10 km", "6.2137 mi", 6.21371192237},
        {"10 км в мили", Language::ru, "10 км", "6,2137 ми", 6.21371192237},
        {"10 км в мили", Language::fr, "10 км", "6,2137 ми", 6.21371192237},
        {"10 км в мили", Language::uk, "10 км", "6,2137 ми", 6.21371192237},
        {"72 f to c", Language::en, "72°F", "22.2222°C", 22.2222222222},
        {"72 °f в °c", Language::en, "72°F", "22.2222°C", 22.2222222222},
        {"72 ф в с", Language::en, "72°F", "22.2222°C", 22.2222222222},
        {"300 k to c", Language::en, "300 K", "26.85°C", 26.85},
        {"-40 c to f", Language::en, "-40°C", "-40°F", -40},
        {"10 с в ф", Language::en, "10°C", "50°F", 50},
        {"10 с. в мин", Language::en, "10 s", "0.1667 min", 1.0 / 6},
        {"1,5 kg in lb", Language::en, "1.5 kg", "3.3069 lb", 3.30693393277},
        {"1,000 m in km", Language::en, "1 m", "0.001 km", 0.001},
        {"10 морская в км", Language::en, "10 nmi", "18.52 km", 18.52},
        {"1 gb in mb", Language::en, "1 GB", "1,000 MB", 1000},
        {"1 gib in mib", Language::en, "1 GiB", "1,024 MiB", 1024},
        {"1 gb in mib", Language::en, "1 GB", "953.6743 MiB", 953.67431640625},
        {"1 gal to l", Language::en, "1 gal", "3.7854 L", 3.785411784},
        {"2 cups = ml", Language::en, "2 cup", "473.1765 mL", 473.176473},
        {"100 kmh in mph", Language::en, "100 km/h", "62.1371 mph", 62.1371192237},
        {"10 kn in m/s", Language::en, "10 kn", "5.1444 m/s", 5.14444444444},
        {"2 h in min", Language::en, "2 hr", "120 min", 120},
        {"1 ha in acres", Language::en, "1 ha", "2.4711 ac", 2.47105381467},
        {"100 m² in sqft", Language::en, "100 m²", "1,076.391 ft²", 1076.39104167},
        {"1 kwh in kj", Language::en, "1 kWh", "3,600 kJ", 3600},
        {"1 ккал в кдж", Language::ru, "1 ккал", "4,184 кДж", 4.184},
        {"1 bar in psi", Language::en, "1 bar", "14.5038 psi", 14.5037737730},
        {"760 mmhg in bar", Language::en, "760 mmHg", "1.0133 bar", 1.0132501},
        {"12 \" in cm", Language::en, "12 in", "30.48 cm", 30.48},
    };
    expectConversions(cases, rates, 1e-6);
    EXPECT_FALSE(rates.loading());
}

TEST_F(ConverterTest, GivesNothingForWhatIsNoConversion) {
    CurrencyRates rates(loop, defaults, options);
    const std::string longAmount = std::string(400, '9') + " m in km";
    const std::string longQuery = "1 " + std::string(10000, 'm') + " in km";
    const char* cases[] = {
        "", "10 km", "10 km in", "10 km inmi", "km in mi", "5 kg in km", "5 xyz in km", "10 морская миля в км",
        "1.000,5 m in km", "1e400 m in km", "10 km in mi please", "1-2 km in mi", ". km in mi", "10 usd in km",
        "10 km in usd", longAmount.c_str(), longQuery.c_str(), "10 km in mi\nx",
    };
    for (const char* query : cases) {
        SCOPED_TRACE(std::string(query).substr(0, 40));
        EXPECT_EQ(Converter::convert(query, rates, Language::en), std::nullopt);
    }
    EXPECT_FALSE(rates.loading());
}

TEST_F(ConverterTest, CurrencyPairsGoToTheRates) {
    CurrencyRates rates(loop, defaults, options);
    const ConversionCase cases[] = {
        {"100 usd in eur", Language::en, "100 USD", "90 EUR", 90},
        {"5000 руб в $", Language::ru, "5 000 RUB", "55,56 USD", 5000.0 / 90},
        {"10 usd in $", Language::en, "10 USD", "10 USD", 10},
        {"1,5 € в р", Language::fr, "1,5 EUR", "150 RUB", 150},
        {"0.005 usd to eur", Language::en, "0.005 USD", "0 EUR", 0.0045},
    };
    expectConversions(cases, rates, 1e-9);
    EXPECT_FALSE(rates.loading());

    // A code the table lacks waits for the rates, and asks for them.
    const auto waiting = Converter::convert("1 usd in btc", rates, Language::en);
    ASSERT_TRUE(waiting.has_value());
    EXPECT_EQ(waiting->input, "1 USD");
    EXPECT_EQ(waiting->output, "… BTC");
    EXPECT_TRUE(std::isnan(waiting->value));
    EXPECT_TRUE(rates.loading());
}

} // namespace
