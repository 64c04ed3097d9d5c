// SPDX-License-Identifier: MIT
#include "commands/CurrencyRates.h"

#include "spine/SettingsDefaults.h"

#include <OstrelCore/JSONValue.h>

#include <cmath>
#include <utility>

namespace pelmora {

namespace {

std::optional<std::map<std::string, double>> ratesFromObject(const ostrel::JSONObject& object,
                                                             bool dropOthers) {
    std::map<std::string, double> table;
    for (const auto& [code, value] : object) {
        const auto number = value.asNumber();
        if (!number || !std::isfinite(*number)) {
            if (!dropOthers)
                return std::nullopt;
            continue;
        }
        table[code] = *number;
    }
    return table;
}

} // namespace

CurrencyRates::CurrencyRates(RunLoop& loop, DefaultsStore& defaults, CurrencyRatesOptions options)
    : m_loop(loop), m_defaults(defaults), m_options(std::move(options)) {
    load();
}

CurrencyRates::CurrencyRates(RunLoop& loop, CurrencyRatesOptions options)
    : CurrencyRates(loop, SettingsDefaults::store(), std::move(options)) {}

CurrencyRates::~CurrencyRates() {
    m_worker.request_stop();
}

void CurrencyRates::load() {
    // One value that is not a number discards the whole stored table.
    if (const auto data = m_defaults.data(std::string(kRatesKey))) {
        const std::string_view json(reinterpret_cast<const char*>(data->bytes.data()), data->bytes.size());
        auto parsed = ostrel::JSONValue::parse(json);
        if (parsed.ok()) {
            if (const auto* object = parsed.value().asObject()) {
                if (auto table = ratesFromObject(*object, false))
                    m_rates = std::move(*table);
            }
        }
    }
    // A time the clock cannot hold counts as never.
    if (const auto seconds = m_defaults.real(std::string(kFetchedAtKey));
        seconds && std::isfinite(*seconds) && std::fabs(*seconds) < 1e11) {
        const auto since = std::chrono::duration<double>(*seconds);
        m_fetchedAt = base::WallTime(std::chrono::duration_cast<base::WallTime::duration>(since));
    }
}

std::map<std::string, double> CurrencyRates::parseTable(std::string_view body) {
    auto parsed = ostrel::JSONValue::parse(body);
    if (!parsed.ok())
        return {};
    const auto* object = parsed.value().asObject();
    if (!object)
        return {};
    const auto* rates = object->find("rates");
    if (!rates || !rates->asObject())
        return {};
    return ratesFromObject(*rates->asObject(), true).value_or(std::map<std::string, double>{});
}

std::optional<double> CurrencyRates::convert(double amount, std::string_view from, std::string_view to) {
    if (m_loop.now() - m_fetchedAt > kMaxAge)
        refresh();
    const auto source = m_rates.find(std::string(from));
    const auto target = m_rates.find(std::string(to));
    if (source == m_rates.end() || target == m_rates.end())
        return std::nullopt;
    if (!(source->second > 0))
        return std::nullopt;
    return amount / source->second * target->second;
}

void CurrencyRates::refresh() {
    if (m_loading)
        return;
    if (m_failedAt && m_loop.now() - *m_failedAt < m_options.retryPause)
        return;
    std::string base = m_options.baseAddress;
    while (!base.empty() && base.back() == '/')
        base.pop_back();
    if (!base.starts_with("https://") && !base.starts_with("http://"))
        return;

    base::HttpRequest request(base + std::string(kPath));
    request.connectTimeout = m_options.connectTimeout;
    request.stallTimeout = m_options.stallTimeout;
    request.totalTimeout = m_options.totalTimeout;
    request.maxBodyBytes = m_options.maxBodyBytes;

    m_loading = true;
    std::weak_ptr<bool> life = m_life;
    // Moving a new thread in joins the last one, which has already handed back its answer.
    m_worker = std::jthread([this, life, request = std::move(request)](std::stop_token stop) {
        std::map<std::string, double> table;
        try {
            auto response = m_client.fetch(request, stop);
            if (response.ok())
                table = parseTable(response.value().body);
        } catch (...) {
            table.clear(); // the answer still goes back, so loading ends
        }
        m_loop.post([this, life, table = std::move(table)]() mutable {
            if (life.lock())
                finish(std::move(table));
        });
    });
}

void CurrencyRates::finish(std::map<std::string, double> table) {
    m_loading = false;
    if (table.empty()) {
        m_failedAt = m_loop.now();
        return;
    }
    m_failedAt.reset();
    m_rates = std::move(table);
    m_fetchedAt = m_loop.now();

    ostrel::JSONObject stored;
    for (const auto& [code, rate] : m_rates)
        stored.set(code, ostrel::JSONValue(rate));
    const std::string json = ostrel::JSONValue(std::move(stored)).serialized();
    m_defaults.set(std::string(kRatesKey), DefaultsData{std::vector<std::uint8_t>(json.begin(), json.end())});
    const auto seconds = std::chrono::duration<double>(m_fetchedAt.time_since_epoch()).count();
    m_defaults.set(std::string(kFetchedAtKey), seconds);

    if (ratesArrived)
        ratesArrived();
}

} // namespace pelmora
