// SPDX-License-Identifier: MIT
#include "browser/BridgeServer.h"

#include "browser/Bridge.h"
#include "browser/DownloadWatcher.h"

#include "island/ShelfStore.h"

#include "OstrelCore/JSONSchema.h"

#include <QUrl>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <csignal>
#include <sys/stat.h>

namespace pelmora::browser {

namespace fs = std::filesystem;
using ostrel::JSONObject;
using ostrel::JSONValue;

namespace {

// The known browsers in their order of testing, and the name a report gets without one.
constexpr std::string_view kReportBrowsers[] = {"Edge", "Opera", "Brave", "Vivaldi", "Arc", "Chrome"};

std::string field(const AppBus::Fields& fields, const char* key) {
    const auto it = fields.find(key);
    return it == fields.end() ? std::string() : it->second;
}

// A value JSON cannot carry stays out of the state.
void setFinite(JSONObject& object, std::string key, double value) {
    if (std::isfinite(value))
        object.set(std::move(key), JSONValue(value));
}

// The file, resolved, when it is a regular file inside the folder (also resolved).
std::optional<fs::path> fileInside(const std::string& path, const fs::path& folder) {
    if (path.empty() || folder.empty())
        return std::nullopt;
    std::error_code error;
    const fs::path root = fs::canonical(folder, error);
    if (error)
        return std::nullopt;
    const fs::path file = fs::canonical(path, error);
    if (error || !fs::is_regular_file(file, error) || error)
        return std::nullopt;
    const std::string prefix = (root / "").string();
    if (!file.string().starts_with(prefix))
        return std::nullopt;
    return file;
}

std::optional<long> parsePid(const std::string& text) {
    long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value <= 0 || value > INT_MAX)
        return std::nullopt;
    return value;
}

} // namespace

BridgeServer::BridgeServer(Model model) : m_model(std::move(model)) {}

BridgeServer::~BridgeServer() {
    for (int id : m_answers)
        m_model.bus.unanswer(id);
    for (auto& [pid, waiter] : m_waiters)
        waiter.decline();
}

bool BridgeServer::sameProgram(long pid) {
    struct stat mine {};
    struct stat theirs {};
    if (::stat("/proc/self/exe", &mine) != 0 || ::stat(("/proc/" + std::to_string(pid) + "/exe").c_str(), &theirs) != 0)
        return false;
    return mine.st_dev == theirs.st_dev && mine.st_ino == theirs.st_ino;
}

bool BridgeServer::processExists(long pid) {
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

void BridgeServer::start() {
    if (!m_answers.empty())
        return;
    auto add = [this](std::string_view name, void (BridgeServer::*handler)(const AppBus::Fields&, const AppBus::Reply&)) {
        std::weak_ptr<int> alive = m_alive;
        m_answers.push_back(m_model.bus.answer(std::string(name), [this, alive, handler](const AppBus::Fields& fields,
                                                                                         AppBus::Reply reply) {
            if (alive.expired())
                return reply.decline();
            if (!trusted(reply))
                return reply.decline();
            (this->*handler)(fields, reply);
        }));
    };
    add(BridgeNote::request, &BridgeServer::receive);
    add(BridgeNote::bye, &BridgeServer::bye);
    add(BridgeNote::push, &BridgeServer::waitForPush);
    add(BridgeNote::shelf, &BridgeServer::shelfIntake);
    add(BridgeNote::saved, &BridgeServer::captureIntake);
}

// Another user's calls never arrive (the bus refuses them); another program of this user, which
// could send requests, forge answers or name files, is refused here.
bool BridgeServer::trusted(const AppBus::Reply& reply) const {
    const auto caller = reply.caller();
    return caller && m_model.ourProgram(*caller);
}

void BridgeServer::receive(const AppBus::Fields& fields, const AppBus::Reply& reply) {
    // The bus says which process calls; what it claims of itself does not count.
    const std::string pid = std::to_string(*reply.caller());
    if (field(fields, "pid").empty())
        return reply.decline();
    m_hosts[pid] = m_model.loop.now();
    m_model.link.mark(field(fields, "browser"));
    watch();

    const auto body = fields.find("body");
    const JSONObject message =
        BridgeJSON::decode(body == fields.end() ? std::nullopt : std::optional<std::string>(body->second))
            .value_or(JSONObject{});
    const JSONValue* type = message.find("type");
    if (type && type->asString() && *type->asString() == "download") {
        const JSONValue* given = message.find("download");
        JSONObject report = given && given->isObject() ? *given->asObject() : JSONObject{};
        const std::string browser = field(fields, "browser");
        std::string name = browser.empty() ? "Chrome" : browser;
        for (std::string_view known : kReportBrowsers)
            if (browser.find(known) != std::string::npos) {
                name = std::string(known);
                break;
            }
        report.set("browser", JSONValue(name));
        if (m_model.downloads)
            if (DownloadWatcher* downloads = m_model.downloads())
                downloads->browserUpdate(JSONValue(std::move(report)));
        return reply.answer({{"body", *BridgeJSON::encode(JSONObject{{"ok", JSONValue(true)}})}});
    }
    if (type && type->asString() && *type->asString() == "selected") {
        const JSONValue* ask = message.find("ask");
        const JSONValue* found = message.find("found");
        if (ask && ask->asInt() && found && found->isBool())
            selected(pid, *ask->asInt(), found->boolOr(false));
    }
    if (type && type->asString() && *type->asString() == "page") {
        const JSONValue* url = message.find("url");
        if (url && url->asString())
            m_pages[field(fields, "browser")] = {pid, *url->asString()};
    }
    apply(message);
    const JSONObject document = state();
    m_signature = signature(document);
    const auto text = BridgeJSON::encode(JSONObject{{"ok", JSONValue(true)}, {"state", JSONValue(document)}});
    if (!text)
        return reply.decline();
    reply.answer({{"body", *text}});
}

void BridgeServer::apply(const JSONObject& message) {
    const JSONValue* typeValue = message.find("type");
    const std::string type = typeValue && typeValue->asString() ? *typeValue->asString() : std::string();
    if (type == "set") {
        const JSONValue* keyValue = message.find("key");
        const std::string key = keyValue && keyValue->asString() ? *keyValue->asString() : std::string();
        const JSONValue* value = message.find("value");
        const bool isFlag = value && value->isBool();
        const bool flag = isFlag && value->boolOr(false);
        const std::uint32_t output = m_model.audio.defaultOutput();
        if (key == "lid" && isFlag) {
            if (flag != m_model.power.lidAwake() && !m_model.power.busy() && m_model.toggleLid)
                m_model.toggleLid();
        } else if (key == "idle" && isFlag) {
            m_model.power.setIdle(flag);
        } else if (key == "mute" && isFlag) {
            if (output != 0)
                m_model.audio.setMuted(flag, output, AudioScope::output);
        } else if (key == "volume" && value && value->asNumber() && std::isfinite(*value->asNumber())) {
            const double volume = *value->asNumber();
            if (output != 0) {
                const auto current = m_model.audio.currentOutput();
                if (volume > 0 && current && current->muted.value_or(false))
                    m_model.audio.setMuted(false, output, AudioScope::output);
                m_model.audio.setVolume(volume, output, AudioScope::output);
            }
        }
    } else if (type == "lidConfirm") {
        if (m_model.confirmLid)
            m_model.confirmLid();
    } else if (type == "lidCancel") {
        m_model.power.cancelConfirm();
    } else if (type == "displayOff") {
        m_model.power.displayOff();
    } else if (type == "open") {
        if (onOpen)
            onOpen();
    } else if (type == "shelfAdd") {
        const JSONValue* text = message.find("text");
        if (text && text->asString() && !text->asString()->empty() &&
            ostrel::characterCount(*text->asString()) <= kShelfTextLimit && m_model.shelf)
            if (ShelfStore* shelf = m_model.shelf())
                shelf->add(*text->asString());
    }
}

JSONObject BridgeServer::state() {
    m_model.audio.reload(false);
    const SystemSnapshot snapshot = m_model.snapshot ? m_model.snapshot() : SystemSnapshot{};
    const auto output = m_model.audio.currentOutput();
    PowerService& power = m_model.power;
    const Language language = m_model.language ? m_model.language() : Language::en;

    JSONObject audio{{"hasVolume", JSONValue(output && output->volume.has_value())},
                     {"muted", JSONValue(output && output->muted.value_or(false))}};
    if (output) {
        audio.set("device", JSONValue(output->name));
        if (output->volume)
            setFinite(audio, "volume", *output->volume);
    }
    const BatteryInfo& battery = power.battery();
    JSONObject cell{{"present", JSONValue(battery.present)},
                    {"charging", JSONValue(battery.charging)},
                    // A machine that reports no power supply at all is not known to be on one.
                    {"adapter", JSONValue(battery.reported && battery.onAdapter)}};
    cell.set("percent", JSONValue(std::isfinite(battery.percent) ? battery.percent : 0.0));
    JSONObject document{
        {"app", JSONValue(JSONObject{{"running", JSONValue(true)},
                                     {"version", JSONValue(m_model.version.empty() ? "0.0" : m_model.version)},
                                     {"language", JSONValue(rawValue(language))}})},
        {"lid", JSONValue(JSONObject{{"on", JSONValue(power.lidAwake())},
                                     {"busy", JSONValue(power.busy())},
                                     {"confirm", JSONValue(power.confirmBattery())},
                                     {"known", JSONValue(power.known())}})},
        {"idle", JSONValue(JSONObject{{"on", JSONValue(power.idleHeld())}})},
        {"audio", JSONValue(std::move(audio))},
        {"battery", JSONValue(std::move(cell))},
    };
    const double memory = 100 * snapshot.memoryFraction();
    document.set("memory", JSONValue(std::isfinite(memory) ? memory : 0.0));
    if (snapshot.cpuReady)
        setFinite(document, "cpu", snapshot.cpu);
    if (snapshot.temperature)
        setFinite(document, "temperature", *snapshot.temperature);
    return document;
}

std::string BridgeServer::signature(const JSONObject& state) {
    JSONObject copy = state;
    copy.erase("cpu");
    copy.erase("memory");
    copy.erase("temperature");
    if (JSONValue* battery = copy.find("battery"); battery && battery->isObject()) {
        const JSONValue* percent = battery->find("percent");
        double value = percent ? percent->numberOr(0) : 0;
        if (!std::isfinite(value))
            value = 0;
        battery->asObject()->set("percent", JSONValue(static_cast<std::int64_t>(std::round(value))));
    }
    return BridgeJSON::encode(copy).value_or(std::string());
}

void BridgeServer::watch() {
    if (m_timer.active())
        return;
    std::weak_ptr<int> alive = m_alive;
    m_timer = Timer(m_model.loop, m_model.loop.every(kPushInterval, [this, alive] {
        if (!alive.expired())
            tick();
    }));
}

void BridgeServer::tick() {
    const auto now = m_model.loop.now();
    std::vector<std::string> gone;
    for (const auto& [host, seen] : m_hosts) {
        const auto pid = parsePid(host);
        if (!pid || !m_model.alive(*pid) || now - seen >= kHostSilence)
            gone.push_back(host);
    }
    for (const std::string& host : gone)
        dropHost(host);
    if (m_hosts.empty()) {
        m_timer.cancel();
        m_model.link.setLive(false);
        return;
    }
    const JSONObject document = state();
    const std::string mark = signature(document);
    if (mark == m_signature)
        return;
    const auto text = BridgeJSON::encode(JSONObject{{"state", JSONValue(document)}});
    if (!text)
        return;
    m_signature = mark;
    ++m_pushes;
    m_lastPush = *text;
    auto waiting = std::move(m_waiters);
    m_waiters.clear();
    for (auto& [pid, waiter] : waiting)
        waiter.answer({{"seq", std::to_string(m_pushes)}, {"body", m_lastPush}});
}

std::optional<std::string> BridgeServer::page(const std::string& windowClass) const {
    const auto browser = browserOfWindowClass(windowClass);
    if (!browser)
        return std::nullopt;
    const auto found = m_pages.find(std::string(*browser));
    if (found == m_pages.end() || !m_hosts.contains(found->second.first))
        return std::nullopt;
    return found->second.second;
}

void BridgeServer::selectTab(const std::vector<std::string>& sites, std::function<void(bool found)> done) {
    if (m_hosts.empty())
        return done(false);
    const std::uint64_t ask = ++m_asks;
    ostrel::JSONArray list(sites.begin(), sites.end());
    const auto body = BridgeJSON::encode(
        JSONObject{{"select", JSONValue(JSONObject{{"ask", JSONValue(ask)}, {"sites", JSONValue(std::move(list))}})}});
    if (!body)
        return done(false);
    Selection& selection = m_selections[ask];
    selection.done = std::move(done);
    for (const auto& [pid, seen] : m_hosts)
        selection.hosts.insert(pid);
    std::weak_ptr<int> alive = m_alive;
    // A browser without the extension's newest version, or a host gone quiet, never answers.
    selection.timer = Timer(m_model.loop, m_model.loop.after(kSelectTime, [this, alive, ask] {
                                if (!alive.expired())
                                    settle(ask, false);
                            }));
    for (const std::string& pid : std::set<std::string>(selection.hosts))
        deliver(pid, ask, *body);
}

void BridgeServer::deliver(const std::string& pid, std::uint64_t ask, const std::string& body) {
    // No sequence number: the host's place among the state pushes stays where it is.
    if (auto waiter = m_waiters.find(pid); waiter != m_waiters.end()) {
        AppBus::Reply reply = waiter->second;
        m_waiters.erase(waiter);
        reply.answer({{"body", body}});
        return;
    }
    auto& queued = m_outbox[pid];
    if (queued.size() < 8)
        queued.emplace_back(ask, body);
}

void BridgeServer::selected(const std::string& pid, std::int64_t ask, bool found) {
    const auto it = ask > 0 ? m_selections.find(static_cast<std::uint64_t>(ask)) : m_selections.end();
    // Only a host that was asked answers; a late answer finds the question gone.
    if (it == m_selections.end() || !it->second.hosts.erase(pid))
        return;
    if (found || it->second.hosts.empty())
        settle(it->first, found);
}

void BridgeServer::settle(std::uint64_t ask, bool found) {
    const auto it = m_selections.find(ask);
    if (it == m_selections.end())
        return;
    auto done = std::move(it->second.done);
    m_selections.erase(it);
    for (auto& [pid, queued] : m_outbox)
        std::erase_if(queued, [ask](const auto& entry) { return entry.first == ask; });
    if (done)
        done(found);
}

void BridgeServer::dropHost(const std::string& pid) {
    m_hosts.erase(pid);
    m_outbox.erase(pid);
    // A host that goes takes its answer with it.
    std::vector<std::uint64_t> unanswered;
    for (auto& [ask, selection] : m_selections)
        if (selection.hosts.erase(pid) && selection.hosts.empty())
            unanswered.push_back(ask);
    for (std::uint64_t ask : unanswered)
        settle(ask, false);
}

void BridgeServer::forget(const std::string& pid) {
    dropHost(pid);
    if (m_hosts.empty())
        m_model.link.setLive(false);
}

void BridgeServer::bye(const AppBus::Fields&, const AppBus::Reply& reply) {
    forget(std::to_string(*reply.caller()));
    reply.answer({});
}

void BridgeServer::waitForPush(const AppBus::Fields& fields, const AppBus::Reply& reply) {
    const std::string pid = std::to_string(*reply.caller());
    const std::string after = field(fields, "after");
    // A host that missed a push while it asked again gets it at once.
    if (!after.empty() && !m_lastPush.empty() && after != std::to_string(m_pushes))
        return reply.answer({{"seq", std::to_string(m_pushes)}, {"body", m_lastPush}});
    if (auto queued = m_outbox.find(pid); queued != m_outbox.end() && !queued->second.empty()) {
        const std::string body = std::move(queued->second.front().second);
        queued->second.pop_front();
        return reply.answer({{"body", body}});
    }
    if (auto old = m_waiters.find(pid); old != m_waiters.end()) {
        old->second.decline();
        m_waiters.erase(old);
    }
    if (m_waiters.size() >= kWaitersLimit)
        return reply.decline();
    m_waiters.emplace(pid, reply);
}

void BridgeServer::shelfIntake(const AppBus::Fields& fields, const AppBus::Reply& reply) {
    reply.answer({});
    const auto file = fileInside(field(fields, "path"), m_model.shelfFolder);
    if (!file || !m_model.shelf)
        return;
    if (ShelfStore* shelf = m_model.shelf())
        shelf->add(std::vector<QUrl>{QUrl::fromLocalFile(QString::fromStdString(file->string()))});
}

void BridgeServer::captureIntake(const AppBus::Fields& fields, const AppBus::Reply& reply) {
    reply.answer({});
    const auto file = fileInside(field(fields, "path"), m_model.picturesFolder);
    if (file && m_model.adopt)
        m_model.adopt(*file);
}

} // namespace pelmora::browser
