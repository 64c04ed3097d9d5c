// SPDX-License-Identifier: MIT
#include "commands/Converter.h"
#include "commands/CurrencyRates.h"

#include "host/DefaultsStore.h"
#include "host/ManualRunLoop.h"

#include <OstrelCore/JSONValue.h>

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

using namespace pelmora;
using namespace std::chrono_literals;

namespace {

// An exchange-rate service on a free loopback port. Its answer can be swapped, and it can be
// told to hold every request until the test lets go.
class RatesServer {
public:
    using Answer = std::function<void(httplib::Response&)>;

    RatesServer() {
        m_server.Get("/v6/latest/USD", [this](const httplib::Request&, httplib::Response& res) {
            ++m_requests;
            Answer answer;
            {
                std::unique_lock lock(m_mutex);
                answer = m_answer;
                m_released.wait(lock, [this] { return !m_holding; });
            }
            answer(res);
        });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        while (!m_server.is_running())
            std::this_thread::yield();
    }
    ~RatesServer() {
        release();
        m_server.stop();
        m_thread.join();
    }

    std::string address() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    int requests() const { return m_requests; }
    void answer(Answer answer) {
        std::lock_guard lock(m_mutex);
        m_answer = std::move(answer);
    }
    void answerJson(std::string body, int status = 200) {
        answer([body = std::move(body), status](httplib::Response& res) {
            res.status = status;
            res.set_content(body, "application/json");
        });
    }
    void hold() {
        std::lock_guard lock(m_mutex);
        m_holding = true;
    }
    void release() {
        {
            std::lock_guard lock(m_mutex);
            m_holding = false;
        }
        m_released.notify_all();
    }

private:
    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;
    std::atomic<int> m_requests{0};
    std::mutex m_mutex;
    std::condition_variable m_released;
    bool m_holding = false;
    Answer m_answer = [](httplib::Response& res) { res.set_content(R"({"rates":{"USD":1}})", "application/json"); };
};

// Work that the request's thread posts arrives in real time; false after ten seconds.
bool runUntil(ManualRunLoop& loop, const std::function<bool()>& done) {
    const auto limit = std::chrono::steady_clock::now() + 10s;
    while (true) {
        loop.runPending();
        if (done())
            return true;
        if (std::chrono::steady_clock::now() > limit)
            return false;
        std::this_thread::sleep_for(2ms);
    }
}

double secondsOf(base::WallTime time) {
    return std::chrono::duration<double>(time.time_since_epoch()).count();
}

void storeTable(MemoryDefaults& defaults, const std::string& json) {
    defaults.set("suite.rates", DefaultsData{{json.begin(), json.end()}});
}

class CurrencyRatesTest : public ::testing::Test {
protected:
    CurrencyRatesTest() {
        options.baseAddress = server.address();
        options.connectTimeout = 2s;
        options.stallTimeout = 2s;
        options.totalTimeout = 400ms;
        options.maxBodyBytes = 64 * 1024;
        options.retryPause = 60s;
    }

    RatesServer server;
    ManualRunLoop loop;
    MemoryDefaults defaults;
    CurrencyRatesOptions options;
};

TEST_F(CurrencyRatesTest, FirstQueryWaitsFetchesOnceStoresAndFillsIn) {
    server.answerJson(R"({"result":"success","base_code":"USD","rates":{"USD":1,"EUR":0.5,"RUB":"90","GBP":null,"JPY":150}})");
    server.hold();
    CurrencyRates rates(loop, defaults, options);
    int arrived = 0;
    rates.ratesArrived = [&] { ++arrived; };
    EXPECT_FALSE(rates.loading()); // nothing is fetched before a query

    const auto first = Converter::convert("100 usd in eur", rates, Language::en);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->output, "… EUR");
    EXPECT_TRUE(rates.loading());
    // Keystrokes while the request runs start no other.
    for (const char* query : {"100 usd in e", "100 usd in eur", "100 usd in €"})
        Converter::convert(query, rates, Language::en);
    server.release();
    ASSERT_TRUE(runUntil(loop, [&] { return !rates.loading(); }));
    EXPECT_EQ(server.requests(), 1);
    EXPECT_EQ(arrived, 1);

    const std::map<std::string, double> expected = {{"EUR", 0.5}, {"JPY", 150}, {"USD", 1}};
    EXPECT_EQ(rates.rates(), expected);
    EXPECT_EQ(rates.fetchedAt(), loop.now());
    EXPECT_EQ(defaults.real("suite.ratesAt"), secondsOf(loop.now()));
    const auto stored = defaults.data("suite.rates");
    ASSERT_TRUE(stored);
    const auto json = ostrel::JSONValue::parse(std::string(stored->bytes.begin(), stored->bytes.end()));
    ASSERT_TRUE(json.ok());
    EXPECT_EQ(json.value().text(), R"({"EUR":0.5,"JPY":150,"USD":1})");

    const auto filled = Converter::convert("100 usd in eur", rates, Language::en);
    ASSERT_TRUE(filled);
    EXPECT_EQ(filled->output, "50 EUR");
    EXPECT_FALSE(rates.loading());

    // The next launch reads the stored table and asks for nothing while it is young.
    CurrencyRates again(loop, defaults, options);
    EXPECT_EQ(again.rates(), expected);
    EXPECT_EQ(again.convert(3, "EUR", "JPY"), 900);
    EXPECT_FALSE(again.loading());
    EXPECT_EQ(server.requests(), 1);
}

TEST_F(CurrencyRatesTest, StaleRatesAnswerWhileTheyAreFetchedAgain) {
    storeTable(defaults, R"({"USD":1,"EUR":2})");
    defaults.set("suite.ratesAt", secondsOf(loop.now()) - 43'100);
    CurrencyRates rates(loop, defaults, options);
    EXPECT_EQ(rates.convert(1, "USD", "EUR"), 2);
    EXPECT_FALSE(rates.loading());

    loop.advance(101s); // now 43,201 s old
    server.answerJson(R"({"rates":{"USD":1,"EUR":4}})");
    EXPECT_EQ(rates.convert(1, "USD", "EUR"), 2);
    EXPECT_TRUE(rates.loading());
    ASSERT_TRUE(runUntil(loop, [&] { return !rates.loading(); }));
    EXPECT_EQ(rates.convert(1, "USD", "EUR"), 4);
    EXPECT_EQ(server.requests(), 1);
}

TEST_F(CurrencyRatesTest, StoredRatesOfTheWrongKindAreIgnored) {
    const std::vector<std::pair<const char*, std::function<void(MemoryDefaults&)>>> cases = {
        {"a text", [](MemoryDefaults& d) { d.set("suite.rates", std::string(R"({"USD":1})")); }},
        {"a number", [](MemoryDefaults& d) { d.set("suite.rates", 1.0); }},
        {"not JSON", [](MemoryDefaults& d) { storeTable(d, "{USD:1"); }},
        {"an array", [](MemoryDefaults& d) { storeTable(d, R"([1,2])"); }},
        {"one text value", [](MemoryDefaults& d) { storeTable(d, R"({"USD":1,"EUR":"0.9"})"); }},
        {"one null value", [](MemoryDefaults& d) { storeTable(d, R"({"USD":1,"EUR":null})"); }},
        {"a nested object", [](MemoryDefaults& d) { storeTable(d, R"({"rates":{"USD":1}})"); }},
    };
    for (const auto& [label, write] : cases) {
        SCOPED_TRACE(label);
        MemoryDefaults store;
        write(store);
        store.set("suite.ratesAt", secondsOf(loop.now()));
        CurrencyRates rates(loop, store, options);
        EXPECT_TRUE(rates.rates().empty());
        EXPECT_EQ(rates.convert(1, "USD", "USD"), std::nullopt);
    }

    // A time of the wrong kind, or none, or one no clock can hold, is the distant past.
    for (auto write : std::vector<std::function<void(MemoryDefaults&)>>{
             [](MemoryDefaults&) {},
             [](MemoryDefaults& d) { d.set("suite.ratesAt", std::string("yesterday")); },
             [](MemoryDefaults& d) { d.set("suite.ratesAt", 1e300); },
             [](MemoryDefaults& d) { d.set("suite.ratesAt", std::numeric_limits<double>::quiet_NaN()); },
         }) {
        MemoryDefaults store;
        storeTable(store, R"({"USD":1,"EUR":2})");
        write(store);
        CurrencyRates rates(loop, store, options);
        EXPECT_EQ(rates.fetchedAt(), base::WallTime{});
        EXPECT_EQ(rates.convert(1, "USD", "EUR"), 2); // used while it is fetched again
        EXPECT_TRUE(rates.loading());
        ASSERT_TRUE(runUntil(loop, [&] { return !rates.loading(); }));
    }
}

TEST_F(CurrencyRatesTest, EveryBadAnswerKeepsTheOldTableEndsLoadingAndPausesRetries) {
    const std::string megabytes(3 * 1024 * 1024, ' ');
    const std::vector<std::pair<const char*, std::function<void()>>> cases = {
        {"an array", [&] { server.answerJson(R"([{"rates":{"USD":1}}])"); }},
        {"rates with texts and nulls", [&] { server.answerJson(R"({"rates":{"USD":"1","EUR":null}})"); }},
        {"rates an array", [&] { server.answerJson(R"({"rates":[1,2]})"); }},
        {"rates empty", [&] { server.answerJson(R"({"rates":{}})"); }},
        {"no rates", [&] { server.answerJson(R"({"result":"error","error-type":"quota-reached"})"); }},
        {"not JSON", [&] { server.answerJson("<html>busy</html>"); }},
        {"a server error", [&] { server.answerJson("", 500); }},
        {"megabytes", [&] { server.answerJson(R"({"rates":{"USD":1,"EUR":9}, "pad":")" + megabytes + "\"}"); }},
        {"a hang", [&] { server.hold(); }},
    };
    for (const auto& [label, arrange] : cases) {
        SCOPED_TRACE(label);
        MemoryDefaults store;
        storeTable(store, R"({"USD":1,"EUR":2})");
        store.set("suite.ratesAt", 1.0);
        CurrencyRates rates(loop, store, options);
        int arrived = 0;
        rates.ratesArrived = [&] { ++arrived; };
        arrange();
        const int before = server.requests();

        EXPECT_EQ(rates.convert(1, "USD", "EUR"), 2);
        EXPECT_TRUE(rates.loading());
        ASSERT_TRUE(runUntil(loop, [&] { return !rates.loading(); }));
        server.release();
        EXPECT_EQ(arrived, 0);
        EXPECT_EQ(rates.rates().at("EUR"), 2);
        EXPECT_EQ(rates.fetchedAt(), base::WallTime(std::chrono::seconds(1)));
        EXPECT_EQ(store.real("suite.ratesAt"), 1.0);

        // Each keystroke after a failure does not start another request until the pause is over.
        loop.advance(59s);
        EXPECT_EQ(Converter::convert("1 usd in btc", rates, Language::en)->output, "… BTC");
        EXPECT_EQ(rates.convert(1, "USD", "EUR"), 2);
        EXPECT_FALSE(rates.loading());
        EXPECT_EQ(server.requests(), before + 1);

        server.answerJson(R"({"rates":{"USD":1,"EUR":3}})");
        loop.advance(1s);
        rates.convert(1, "USD", "EUR");
        EXPECT_TRUE(rates.loading());
        ASSERT_TRUE(runUntil(loop, [&] { return !rates.loading(); }));
        EXPECT_EQ(arrived, 1);
        EXPECT_EQ(rates.convert(1, "USD", "EUR"), 3);
        EXPECT_EQ(store.real("suite.ratesAt"), secondsOf(loop.now()));
    }
}

TEST_F(CurrencyRatesTest, AnswerIgnoresTheStatusAndKeepsOnlyNumbers) {
    server.answerJson(R"({"rates":{"USD":1,"EUR":0.25,"XAU":"gold","BTC":1e-5,"ZZZ":[1]}})", 503);
    CurrencyRates rates(loop, defaults, options);
    rates.refresh();
    ASSERT_TRUE(runUntil(loop, [&] { return !rates.loading(); }));
    const std::map<std::string, double> expected = {{"BTC", 1e-5}, {"EUR", 0.25}, {"USD", 1}};
    EXPECT_EQ(rates.rates(), expected);
    EXPECT_EQ(rates.convert(2, "EUR", "USD"), 8);
}

TEST_F(CurrencyRatesTest, GoingAwayDuringARequestNeitherWaitsNorRunsItsAnswer) {
    server.hold();
    options.totalTimeout = std::chrono::milliseconds(0); // only the cancellation can end it
    options.stallTimeout = std::chrono::milliseconds(0);
    {
        CurrencyRates rates(loop, defaults, options);
        rates.refresh();
        EXPECT_TRUE(rates.loading());
        while (server.requests() == 0)
            std::this_thread::sleep_for(1ms);
    }
    loop.runPending(); // the cancelled request's answer finds nothing to write to
    EXPECT_FALSE(defaults.contains("suite.rates"));
    server.release();
}

TEST_F(CurrencyRatesTest, AServiceWhoseCertificateIsNotTrustedGivesNoRates) {
    // A certificate made for this test and signed by itself: no trusted authority vouches for it.
    EVP_PKEY* key = EVP_EC_gen("P-256");
    ASSERT_NE(key, nullptr);
    X509* certificate = X509_new();
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
    X509_gmtime_adj(X509_getm_notBefore(certificate), 0);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 3600);
    X509_set_pubkey(certificate, key);
    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    X509_set_issuer_name(certificate, name);
    ASSERT_GT(X509_sign(certificate, key, EVP_sha256()), 0);

    int served = 0;
    {
        httplib::SSLServer tls(certificate, key);
        ASSERT_TRUE(tls.is_valid());
        tls.Get("/v6/latest/USD", [&](const httplib::Request&, httplib::Response& res) {
            ++served;
            res.set_content(R"({"rates":{"USD":1,"EUR":2}})", "application/json");
        });
        const int port = tls.bind_to_any_port("127.0.0.1");
        std::thread thread([&] { tls.listen_after_bind(); });
        while (!tls.is_running())
            std::this_thread::yield();

        options.baseAddress = "https://127.0.0.1:" + std::to_string(port);
        CurrencyRates rates(loop, defaults, options);
        rates.refresh();
        EXPECT_TRUE(runUntil(loop, [&] { return !rates.loading(); }));
        EXPECT_TRUE(rates.rates().empty());
        tls.stop();
        thread.join();
    }
    EXPECT_EQ(served, 0);
    X509_free(certificate);
    EVP_PKEY_free(key);
}

TEST_F(CurrencyRatesTest, AnAddressThatCannotBeFormedStartsNothing) {
    for (const char* address : {"", "open.er-api.com", "ftp://127.0.0.1", "file:///etc/passwd"}) {
        options.baseAddress = address;
        CurrencyRates rates(loop, defaults, options);
        rates.refresh();
        EXPECT_FALSE(rates.loading()) << address;
    }
    EXPECT_EQ(server.requests(), 0);
}

TEST_F(CurrencyRatesTest, ZeroOrNegativeSourceRatesGiveNothing) {
    storeTable(defaults, R"({"USD":1,"AAA":0,"BBB":-2})");
    defaults.set("suite.ratesAt", secondsOf(loop.now()));
    CurrencyRates rates(loop, defaults, options);
    EXPECT_EQ(rates.convert(1, "AAA", "USD"), std::nullopt);
    EXPECT_EQ(rates.convert(1, "BBB", "USD"), std::nullopt);
    EXPECT_EQ(rates.convert(1, "USD", "BBB"), -2); // the target rate is used as it is
}

} // namespace
