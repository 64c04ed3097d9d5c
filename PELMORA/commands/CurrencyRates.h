// SPDX-License-Identifier: MIT
#pragma once

#include "host/DefaultsStore.h"
#include "host/RunLoop.h"

#include <Base/Clock.h>
#include <Base/HttpClient.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace pelmora {

struct CurrencyRatesOptions {
    // The exchange-rate service; the table is fetched from its "/v6/latest/USD".
    std::string baseAddress = "https://open.er-api.com";
    std::chrono::milliseconds connectTimeout{std::chrono::seconds{10}};
    std::chrono::milliseconds stallTimeout{std::chrono::seconds{15}};
    std::chrono::milliseconds totalTimeout{std::chrono::seconds{30}};
    std::uint64_t maxBodyBytes = 1024 * 1024; // the real table is about 3 KB
    // After a failed fetch no other starts for this long, however many queries ask.
    Duration retryPause{std::chrono::seconds{60}};
};

// Exchange rates against the US dollar for the command bar's currency answers: kept in the
// defaults across launches, fetched again when older than twelve hours. Main thread only;
// the request runs on a thread of its own and its answer comes back through the run loop.
class CurrencyRates {
public:
    static constexpr std::string_view kRatesKey = "suite.rates";
    static constexpr std::string_view kFetchedAtKey = "suite.ratesAt";
    static constexpr std::chrono::seconds kMaxAge{43'200};
    static constexpr std::string_view kPath = "/v6/latest/USD";

    // Reads the stored table; fetches nothing until a conversion asks.
    CurrencyRates(RunLoop& loop, DefaultsStore& defaults, CurrencyRatesOptions options = {});
    // Keeps the table in the settings' store (SettingsDefaults::store()).
    explicit CurrencyRates(RunLoop& loop, CurrencyRatesOptions options = {});
    ~CurrencyRates();
    CurrencyRates(const CurrencyRates&) = delete;
    CurrencyRates& operator=(const CurrencyRates&) = delete;

    // The amount in `to` through the US dollar, or nothing while either code lacks a rate.
    // Starts a refresh when the table is older than twelve hours.
    std::optional<double> convert(double amount, std::string_view from, std::string_view to);
    // Starts one fetch unless one runs or the last failure is too recent; returns at once.
    void refresh();

    // Called after fresh rates were stored: the command bar rebuilds its answers.
    std::function<void()> ratesArrived;

    const std::map<std::string, double>& rates() const { return m_rates; }
    base::WallTime fetchedAt() const { return m_fetchedAt; }
    bool loading() const { return m_loading; }

    // The `rates` object of a service answer, its numeric entries only; empty when the body is
    // not a JSON object with such an object.
    static std::map<std::string, double> parseTable(std::string_view body);

private:
    void load();
    void finish(std::map<std::string, double> table);

    RunLoop& m_loop;
    DefaultsStore& m_defaults;
    CurrencyRatesOptions m_options;
    base::HttpClient m_client;
    std::map<std::string, double> m_rates;
    base::WallTime m_fetchedAt{}; // the distant past
    bool m_loading = false;
    std::optional<base::WallTime> m_failedAt;
    std::shared_ptr<bool> m_life = std::make_shared<bool>(true);
    std::jthread m_worker; // last: joined before the rest goes away
};

} // namespace pelmora
