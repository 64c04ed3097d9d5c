// SPDX-License-Identifier: MIT
#include "calls/CallControls.h"

#include "host/EventTapHost.h"

#include <QDateTime>
#include <QDir>
#include <QString>
#include <QStringList>
#include <QTimeZone>

#include <chrono>
#include <deque>
#include <set>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pelmora {

namespace {

using Words = std::vector<std::string>;

const Words& hangUpWords() {
    static const Words words = {
        "end call", "hang up", "leave call", "leave meeting", "end meeting", "leave huddle",
        "завершить звонок", "завершить вызов", "положить трубку", "покинуть звонок", "покинуть встречу",
        "покинуть видеовстречу", "выйти из конференции", "покинуть конференцию", "выйти из встречи",
        "завершити дзвінок", "завершити виклик", "покласти слухавку", "покинути дзвінок", "вийти з конференції",
        "raccrocher", "terminer l’appel", "quitter l’appel", "quitter la réunion"};
    return words;
}
const Words& leaveConfirmWords() {
    static const Words words = {"leave meeting",        "leave call",       "выйти из конференции", "покинуть конференцию",
                                "выйти из встречи",     "вийти з конференції", "quitter la réunion"};
    return words;
}
const Words& zoomLeaveWords() {
    static const Words words = {"leave", "end", "выйти", "завершить", "вийти", "завершити", "quitter", "fin"};
    return words;
}
const Words& cameraWords() {
    static const Words words = {"camera", "video", "камер", "видео", "відео", "caméra", "vidéo"};
    return words;
}
const Words& micWords() {
    static const Words words = {"mic", "микрофон", "мікрофон", "micro"};
    return words;
}
const Words& muteLabels() {
    static const Words words = {"mute",           "unmute",        "mute audio",     "unmute audio",  "выключить звук",
                                "включить звук",  "вимкнути звук", "увімкнути звук", "couper le son", "réactiver le son"};
    return words;
}
const Words& verbWords() {
    static const Words words = {"start",     "stop",       "turn",      "enable",  "disable", "on",       "off",   "mute",
                                "unmute",    "activer",    "désactiver", "réactiver", "arrêter", "démarrer", "couper"};
    return words;
}
const Words& stemWords() {
    static const Words words = {"включ", "выключ", "отключ", "останов", "начать", "запуст", "увімк", "вимк", "зупин", "почат"};
    return words;
}
const Words& notToggleWords() {
    static const Words words = {"setting", "filter",   "background", "record", "shar",     "effect",  "test",
                                "volume",  "level",    "choose",     "select", "настро",   "фильтр",  "фон",
                                "запис",   "демонстр", "эффект",     "провер", "громк",    "уровень", "выбр",
                                "налашт",  "réglage",  "filtre",     "arrière", "enregistr", "partag", "choisir"};
    return words;
}

const std::set<std::string>& zoomIds() {
    static const std::set<std::string> ids = {"us.zoom.xos", "zoom", "Zoom", "us.zoom.Zoom"};
    return ids;
}
const std::set<std::string>& teamsIds() {
    static const std::set<std::string> ids = {"com.microsoft.teams2", "com.microsoft.teams", "teams-for-linux",
                                              "com.github.IsmaelMartinez.teams_for_linux"};
    return ids;
}
const std::set<std::string>& discordIds() {
    static const std::set<std::string> ids = {"com.hnc.Discord", "com.hnc.DiscordPTB", "com.hnc.DiscordCanary", "discord",
                                              "discord-ptb", "discord-canary", "com.discordapp.Discord",
                                              "com.discordapp.DiscordCanary"};
    return ids;
}
const std::set<std::string>& appleIds() {
    static const std::set<std::string> ids = {"com.apple.FaceTime", "com.apple.mobilephone"};
    return ids;
}
const std::set<std::string>& meetAppIds() {
    static const std::set<std::string> ids = {"com.google.Chrome.app.kjgfgldnnfoeklkmfkjfagphfepbbdan",
                                              "chrome-kjgfgldnnfoeklkmfkjfagphfepbbdan-Default"};
    return ids;
}
const std::set<std::string>& slackIds() {
    static const std::set<std::string> ids = {"com.tinyspeck.slackmacgap", "slack", "com.slack.Slack"};
    return ids;
}

// The vocabulary and the labels compare in one Unicode form, so composed and decomposed
// accented letters match.
QString composed(std::string_view text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size())).normalized(QString::NormalizationForm_C);
}

bool startsWithAny(const QString& word, const Words& list) {
    for (const std::string& item : list)
        if (word.startsWith(composed(item)))
            return true;
    return false;
}

// Control roles under both naming schemes: the accessibility bus's role names and the AX ones.
bool callControlRole(const std::optional<std::string>& role) {
    static const std::set<std::string> roles = {"AXButton",    "AXCheckBox",      "AXMenuItem",       "AXToggle",
                                                "push button", "toggle button",   "check box",        "menu item",
                                                "check menu item", "radio menu item", "switch"};
    return role && roles.contains(*role);
}
bool callPageRole(const std::optional<std::string>& role) {
    return role && (*role == "AXWebArea" || *role == "document web" || *role == "document frame");
}
bool callButtonRole(const std::optional<std::string>& role) {
    static const std::set<std::string> roles = {"AXButton", "AXCheckBox", "push button", "toggle button", "check box", "switch"};
    return role && roles.contains(*role);
}

constexpr int kWalkLimit = 5000;
constexpr int kPageWalkLimit = 20000;
constexpr int kLogPageControls = 300;
constexpr std::size_t kLogLines = 400;
constexpr int kConfirmTries = 8;

} // namespace

CallControls::CallControls(Hosts hosts) : m_hosts(std::move(hosts)) {}

// --- the label rules

std::string CallControls::normalize(std::string_view label) {
    QString text = composed(label).toLower();
    text.replace(QChar('\''), QChar(0x2019));
    text = text.trimmed();
    if (text.endsWith(')')) {
        const qsizetype open = text.lastIndexOf(QStringLiteral(" ("));
        if (open >= 0)
            text = text.left(open);
    }
    text.remove(QChar(0x2026));
    text.remove(QStringLiteral("..."));
    return text.simplified().toStdString();
}

bool CallControls::matches(std::string_view label, const std::vector<std::string>& whole) {
    const QString text = QString::fromStdString(normalize(label));
    if (text.isEmpty())
        return false;
    for (const std::string& item : whole)
        if (text == composed(item))
            return true;
    return false;
}

bool CallControls::says(const std::string& normalized, const std::vector<std::string>& words) {
    const QString text = composed(normalized);
    const QStringList parts = text.split(' ', Qt::SkipEmptyParts);
    if (parts.isEmpty() || parts.size() > 6)
        return false;
    bool named = false;
    for (const std::string& word : words)
        if (text.contains(composed(word)))
            named = true;
    if (!named)
        return false;
    bool command = false;
    for (const QString& part : parts) {
        if (startsWithAny(part, notToggleWords()))
            return false;
        for (const std::string& verb : verbWords())
            if (part == composed(verb))
                command = true;
        if (startsWithAny(part, stemWords()))
            command = true;
    }
    return command;
}

bool CallControls::isMicToggle(std::string_view label, bool browser) {
    const std::string text = normalize(label);
    if (!browser && matches(text, muteLabels()))
        return true;
    return says(text, micWords());
}

bool CallControls::isCameraToggle(std::string_view label) { return says(normalize(label), cameraWords()); }

std::optional<bool> CallControls::micMutedFromLabel(std::string_view label) {
    const QString text = QString::fromStdString(normalize(label));
    if (text.contains(QStringLiteral("unmute")))
        return true;
    for (const char* start : {"turn on", "включить", "увімкнути", "activer", "réactiver"})
        if (text.startsWith(composed(start)))
            return true;
    for (const char* start : {"mute", "turn off", "выключить", "отключить", "вимкнути", "couper", "désactiver"})
        if (text.startsWith(composed(start)))
            return false;
    return std::nullopt;
}

std::vector<std::string> CallControls::phrases(Action action, const std::string& bundle) {
    if (action != Action::hangUp)
        return {};
    std::vector<std::string> list = hangUpWords();
    if (appleIds().contains(bundle))
        list.insert(list.end(), {"end", "завершить", "завершити", "terminer"});
    else if (discordIds().contains(bundle))
        list.insert(list.end(), {"disconnect", "отключиться", "відключитися"});
    return list;
}

std::optional<CallControls::Shortcut> CallControls::shortcut(Action action, const std::string& bundle) {
    // The applications' Linux shortcuts, in virtual key codes: Ctrl where other systems use the
    // command key, and Zoom's Alt combinations.
    using namespace InputFlags;
    const bool zoom = zoomIds().contains(bundle), teams = teamsIds().contains(bundle),
               meet = meetAppIds().contains(bundle), slack = slackIds().contains(bundle);
    switch (action) {
    case Action::microphone:
        // None: a microphone key leaves the switch in a state nobody can read back (the
        // application shows no control that says), and it would raise the call's window and then
        // the person's previous one. The suite mutes every microphone instead, which it reads back.
        break;
    case Action::camera:
        if (zoom)
            return Shortcut{9, option, false}; // Alt+V
        if (teams)
            return Shortcut{31, control | shift, false}; // Ctrl+Shift+O
        if (meet)
            return Shortcut{14, control, false}; // Ctrl+E
        break;
    case Action::hangUp:
        if (zoom)
            return Shortcut{12, option, true}; // Alt+Q, which asks before leaving
        if (teams || slack)
            return Shortcut{4, control | shift, false}; // Ctrl+Shift+H
        break;
    }
    return std::nullopt;
}

bool CallControls::closed(const std::string& bundle) {
    return bundle == "ru.keepcoder.Telegram" || bundle == "org.telegram.desktop";
}

std::optional<std::size_t> CallControls::callWindow(const std::vector<WindowFacts>& windows,
                                                    const std::optional<std::string>& appName) {
    std::optional<std::size_t> best;
    std::uint32_t bestId = 0;
    for (std::size_t i = 0; i < windows.size(); ++i) {
        const WindowFacts& w = windows[i];
        if (!w.standard || !w.size || w.size->width < 300 || w.size->height < 300)
            continue;
        if (w.title && appName && *w.title == *appName)
            continue;
        if (!best) {
            best = i;
            bestId = w.id.value_or(0);
        } else if (w.id && *w.id > bestId) {
            best = i;
            bestId = *w.id;
        }
    }
    if (best)
        return best;
    if (windows.empty())
        return std::nullopt;
    return 0;
}

std::string CallControls::logName(Action action) {
    switch (action) {
    case Action::microphone: return "microphone";
    case Action::camera: return "camera";
    case Action::hangUp: return "hang up";
    }
    return {};
}

// --- the tree

std::vector<std::string> CallControls::labels(const AXElement& element) {
    std::vector<std::string> list;
    if (!m_hosts.controls)
        return list;
    for (const char* attribute : {"AXTitle", "AXDescription", "AXHelp"}) {
        const auto value = m_hosts.controls->value(element, attribute);
        if (const std::string* text = value ? value->get<std::string>() : nullptr; text && !text->empty())
            list.push_back(*text);
    }
    return list;
}

namespace {

std::optional<std::string> callRoleOf(AccessibilityHost& host, const AXElement& element) {
    const auto value = host.value(element, "AXRole");
    const std::string* role = value ? value->get<std::string>() : nullptr;
    return role ? std::optional(*role) : std::nullopt;
}

std::vector<AXElement> callChildrenOf(AccessibilityHost& host, const AXElement& element) {
    std::vector<AXElement> list;
    const auto value = host.value(element, "AXChildren");
    if (const auto* array = value ? value->get<AXValue::Array>() : nullptr)
        for (const AXValue& item : *array)
            if (const AXElement* child = item.get<AXElement>(); child && *child)
                list.push_back(*child);
    return list;
}

} // namespace

std::vector<AXElement> CallControls::windows(const AXElement& app) {
    if (!m_hosts.controls || !app)
        return {};
    // The accessibility bus lists an application's windows as its children; a host that knows
    // "AXWindows" lists them there.
    const auto value = m_hosts.controls->value(app, "AXWindows");
    if (const auto* array = value ? value->get<AXValue::Array>() : nullptr) {
        std::vector<AXElement> list;
        for (const AXValue& item : *array)
            if (const AXElement* child = item.get<AXElement>(); child && *child)
                list.push_back(*child);
        return list;
    }
    std::vector<AXElement> list;
    for (AXElement& child : callChildrenOf(*m_hosts.controls, app)) {
        const auto role = callRoleOf(*m_hosts.controls, child);
        if (role != "menu bar" && role != "AXMenuBar")
            list.push_back(std::move(child));
    }
    return list;
}

CallControls::Deadline CallControls::deadline() const {
    return (m_hosts.clock ? m_hosts.clock() : std::chrono::steady_clock::now()) + m_hosts.searchTime;
}

bool CallControls::late(Deadline deadline) const {
    return (m_hosts.clock ? m_hosts.clock() : std::chrono::steady_clock::now()) >= deadline;
}

AXElement CallControls::walk(const AXElement& root, std::vector<AXElement>& pages, const Test& test, Deadline deadline) {
    AccessibilityHost& host = *m_hosts.controls;
    std::deque<AXElement> queue{root};
    int seen = 0;
    while (!queue.empty() && seen++ < kWalkLimit && !late(deadline)) {
        const AXElement element = queue.front();
        queue.pop_front();
        const auto role = callRoleOf(host, element);
        if (callPageRole(role)) {
            pages.push_back(element);
            continue;
        }
        if (callControlRole(role))
            for (const std::string& label : labels(element))
                if (test(label))
                    return element;
        for (AXElement& child : callChildrenOf(host, element))
            queue.push_back(std::move(child));
    }
    return nullptr;
}

std::vector<AXElement> CallControls::pressable(const AXElement& page, Deadline deadline) {
    AccessibilityHost& host = *m_hosts.controls;
    if (late(deadline))
        return {};
    // A host that answers the one-call search gives the page's buttons and check boxes at once.
    if (const auto value = host.value(page, "AXButtonsAndCheckBoxes")) {
        std::vector<AXElement> list;
        if (const auto* array = value->get<AXValue::Array>())
            for (const AXValue& item : *array)
                if (const AXElement* element = item.get<AXElement>(); element && *element)
                    list.push_back(*element);
        if (!list.empty())
            return list;
    }
    std::vector<AXElement> list;
    std::deque<AXElement> queue;
    for (AXElement& child : callChildrenOf(host, page))
        queue.push_back(std::move(child));
    int seen = 0;
    while (!queue.empty() && seen++ < kPageWalkLimit && !late(deadline)) {
        const AXElement element = queue.front();
        queue.pop_front();
        if (callButtonRole(callRoleOf(host, element)))
            list.push_back(element);
        for (AXElement& child : callChildrenOf(host, element))
            queue.push_back(std::move(child));
    }
    return list;
}

AXElement CallControls::search(std::int32_t pid, bool menus, const Test& test) {
    if (!m_hosts.controls)
        return nullptr;
    const Deadline until = deadline();
    AccessibilityHost& host = *m_hosts.controls;
    const AXElement app = host.application(pid);
    if (!app)
        return nullptr;
    host.set(app, "AXManualAccessibility", AXValue::boolean(true));
    std::vector<AXElement> pages;
    for (const AXElement& window : windows(app))
        if (AXElement found = walk(window, pages, test, until))
            return found;
    for (const AXElement& page : pages)
        for (const AXElement& element : pressable(page, until)) {
            if (late(until))
                return nullptr;
            for (const std::string& label : labels(element))
                if (test(label))
                    return element;
        }
    if (menus && !late(until)) {
        const auto bar = host.value(app, "AXMenuBar");
        if (const AXElement* element = bar ? bar->get<AXElement>() : nullptr; element && *element) {
            std::vector<AXElement> ignored;
            if (AXElement found = walk(*element, ignored, test, until))
                return found;
        }
    }
    return nullptr;
}

CallControls::Pressed CallControls::pressInApp(Action action, std::int32_t pid, const std::string& bundle, bool browser) {
    Test test;
    switch (action) {
    case Action::microphone: test = [browser](const std::string& label) { return isMicToggle(label, browser); }; break;
    case Action::camera: test = [](const std::string& label) { return isCameraToggle(label); }; break;
    case Action::hangUp: {
        const auto list = phrases(Action::hangUp, bundle);
        test = [list](const std::string& label) { return matches(label, list); };
        break;
    }
    }
    const AXElement found = search(pid, !browser, test);
    if (found && m_hosts.controls->perform(found, "AXPress"))
        return Pressed::done;
    if (action == Action::hangUp && zoomIds().contains(bundle))
        return zoomLeave(pid);
    return Pressed::missing;
}

CallControls::Pressed CallControls::zoomLeave(std::int32_t pid) {
    if (!m_hosts.controls)
        return Pressed::missing;
    AccessibilityHost& host = *m_hosts.controls;
    const Deadline until = deadline();
    const AXElement app = host.application(pid);
    if (!app)
        return Pressed::missing;
    AXElement leave;
    for (const AXElement& window : windows(app)) {
        AXElement candidate;
        bool camera = false;
        std::deque<AXElement> queue{window};
        int seen = 0;
        while (!queue.empty() && seen++ < kWalkLimit && !(candidate && camera) && !late(until)) {
            const AXElement element = queue.front();
            queue.pop_front();
            const auto role = callRoleOf(host, element);
            if (callPageRole(role))
                continue;
            if (callControlRole(role))
                for (const std::string& label : labels(element)) {
                    if (!candidate && matches(label, zoomLeaveWords()))
                        candidate = element;
                    if (isCameraToggle(label))
                        camera = true;
                }
            for (AXElement& child : callChildrenOf(host, element))
                queue.push_back(std::move(child));
        }
        if (candidate && camera) {
            leave = candidate;
            break;
        }
    }
    if (!leave || !host.perform(leave, "AXPress"))
        return Pressed::missing;
    const Test confirm = [](const std::string& label) { return matches(label, leaveConfirmWords()); };
    for (int attempt = 0; attempt < kConfirmTries; ++attempt) {
        std::this_thread::sleep_for(m_hosts.confirmPause);
        if (AXElement found = search(pid, false, confirm); found && host.perform(found, "AXPress"))
            return Pressed::done;
    }
    return Pressed::waiting;
}

std::optional<bool> CallControls::micMuted(std::int32_t pid, bool browser) {
    if (!m_hosts.controls || !m_hosts.controls->trusted())
        return std::nullopt;
    // The switch is read from the call's start on, long before any press opens the trees.
    if (m_hosts.openTrees)
        m_hosts.openTrees();
    std::lock_guard guard(m_micLock);
    if (m_micButton && m_micPid == pid)
        for (const std::string& label : labels(m_micButton))
            if (auto state = micMutedFromLabel(label))
                return state;
    m_micButton = nullptr;
    m_micPid = 0;
    const AXElement found = search(pid, false, [browser](const std::string& label) {
        return isMicToggle(label, browser) && micMutedFromLabel(label).has_value();
    });
    if (!found)
        return std::nullopt;
    m_micButton = found;
    m_micPid = pid;
    for (const std::string& label : labels(found))
        if (auto state = micMutedFromLabel(label))
            return state;
    return std::nullopt;
}

std::vector<std::string> CallControls::dump(Action action, std::int32_t pid, const std::string& bundle) {
    std::vector<std::string> lines;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    lines.push_back(now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString() + " +0000 " + bundle + " " +
                    logName(action) + ": nothing matched");
    if (!m_hosts.controls)
        return lines;
    const Deadline until = deadline();
    AccessibilityHost& host = *m_hosts.controls;
    const AXElement app = host.application(pid);
    if (!app)
        return lines;
    std::vector<AXElement> pages;
    for (const AXElement& window : windows(app)) {
        std::deque<AXElement> queue{window};
        int seen = 0;
        bool full = false;
        while (!queue.empty() && seen++ < kWalkLimit && !full && !late(until)) {
            const AXElement element = queue.front();
            queue.pop_front();
            const auto role = callRoleOf(host, element);
            if (callPageRole(role)) {
                pages.push_back(element);
                continue;
            }
            if (callControlRole(role))
                for (const std::string& label : labels(element)) {
                    lines.push_back(*role + "\t" + label);
                    if (lines.size() > kLogLines) {
                        full = true;
                        break;
                    }
                }
            for (AXElement& child : callChildrenOf(host, element))
                queue.push_back(std::move(child));
        }
    }
    for (const AXElement& page : pages) {
        int count = 0;
        for (const AXElement& element : pressable(page, until)) {
            if (count++ >= kLogPageControls || late(until))
                break;
            const std::string role = callRoleOf(host, element).value_or("?");
            for (const std::string& label : labels(element))
                lines.push_back("web " + role + "\t" + label);
        }
    }
    return lines;
}

// --- the flow

void CallControls::background(std::function<void()> work) {
    if (m_hosts.worker)
        m_hosts.worker(std::move(work));
    else
        std::thread(std::move(work)).detach();
}

void CallControls::attempt(Action action, std::int32_t pid, const std::string& bundle, bool browser,
                           std::function<void(Pressed)> then) {
    std::weak_ptr<CallControls> self = weak_from_this();
    auto keep = shared_from_this();
    background([keep, self, action, pid, bundle, browser, then = std::move(then)] {
        const Pressed pressed = keep->pressInApp(action, pid, bundle, browser);
        keep->m_hosts.loop.post([self, then, pressed] {
            if (!self.expired())
                then(pressed);
        });
    });
}

void CallControls::perform(Action action, const CallMonitor::Call& call, std::function<void(Outcome)> done) {
    const std::optional<std::int32_t> pid = m_hosts.findApp ? m_hosts.findApp(call.pid, call.bundle) : std::nullopt;
    if (!pid) {
        done(action == Action::microphone ? Outcome::notFound : Outcome::openedApp);
        return;
    }
    if (closed(call.bundle)) {
        if (action == Action::microphone) {
            done(Outcome::notFound);
            return;
        }
        if (m_hosts.bringForward)
            m_hosts.bringForward(*pid, false, call.name);
        done(Outcome::inAppOnly);
        return;
    }
    if (!m_hosts.controls || !m_hosts.controls->trusted()) {
        if (action != Action::microphone && m_hosts.activate)
            m_hosts.activate(*pid);
        done(Outcome::needsAccess);
        return;
    }
    if (m_hosts.openTrees)
        m_hosts.openTrees();
    const std::string bundle = call.bundle;
    const std::string name = call.name;
    const bool browser = call.browser;
    std::weak_ptr<CallControls> self = weak_from_this();
    attempt(action, *pid, bundle, browser, [self, action, pid = *pid, bundle, name, browser, done](Pressed pressed) {
        auto controls = self.lock();
        if (!controls)
            return;
        switch (pressed) {
        case Pressed::waiting:
            if (controls->m_hosts.bringForward)
                controls->m_hosts.bringForward(pid, false, name);
            done(Outcome::confirmInApp);
            return;
        case Pressed::done:
            done(Outcome::done);
            return;
        case Pressed::missing:
            break;
        }
        if (!browser || !controls->m_hosts.selectTab) {
            controls->finish(action, pid, bundle, name, browser, done);
            return;
        }
        // The call's controls may be on a tab behind: once the browser shows the call's tab (and
        // has drawn it), the search runs again.
        controls->m_hosts.selectTab(bundle, [self, action, pid, bundle, name, browser, done](bool selected) {
            auto chosen = self.lock();
            if (!chosen)
                return;
            if (!selected) {
                chosen->finish(action, pid, bundle, name, browser, done);
                return;
            }
            chosen->m_hosts.loop.after(chosen->m_hosts.tabDelay, [self, action, pid, bundle, name, browser, done] {
                auto again = self.lock();
                if (!again)
                    return;
                again->attempt(action, pid, bundle, browser, [self, action, pid, bundle, name, browser, done](Pressed second) {
                    auto last = self.lock();
                    if (!last)
                        return;
                    if (second == Pressed::done)
                        done(Outcome::done);
                    else
                        last->finish(action, pid, bundle, name, browser, done);
                });
            });
        });
    });
}

void CallControls::finish(Action action, std::int32_t pid, const std::string& bundle, const std::string& name,
                          bool browser, std::function<void(Outcome)> done) {
    if (const auto keys = shortcut(action, bundle)) {
        std::weak_ptr<CallControls> self = weak_from_this();
        send(*keys, pid, name, [self, action, pid, bundle, confirms = keys->confirms, done](bool sent) {
            auto controls = self.lock();
            if (!controls)
                return;
            if (sent) {
                done(confirms ? Outcome::confirmInApp : Outcome::done);
                return;
            }
            controls->record(action, pid, bundle);
            done(action == Action::microphone ? Outcome::notFound : Outcome::openedApp);
        });
        return;
    }
    record(action, pid, bundle);
    if (action == Action::microphone) {
        done(Outcome::notFound);
        return;
    }
    if (m_hosts.bringForward)
        m_hosts.bringForward(pid, browser, name);
    done(Outcome::openedApp);
}

void CallControls::send(const Shortcut& keys, std::int32_t pid, const std::string& name, std::function<void(bool)> sent) {
    const std::optional<std::int32_t> before = m_hosts.frontmost ? m_hosts.frontmost() : std::nullopt;
    if (m_hosts.bringForward)
        m_hosts.bringForward(pid, false, name);
    std::weak_ptr<CallControls> self = weak_from_this();
    m_hosts.loop.after(m_hosts.keyDelay, [self, keys, pid, before, sent] {
        auto controls = self.lock();
        if (!controls)
            return;
        const auto front = controls->m_hosts.frontmost ? controls->m_hosts.frontmost() : std::nullopt;
        // A key is never typed into another application than the call's.
        if (!front || *front != pid || !controls->m_hosts.tap) {
            sent(false);
            return;
        }
        controls->m_hosts.tap(keys);
        sent(true);
        if (!keys.confirms && before && *before != pid && *before != controls->m_hosts.ownPid)
            controls->m_hosts.loop.after(controls->m_hosts.returnDelay, [self, back = *before] {
                auto again = self.lock();
                if (again && again->m_hosts.activate)
                    again->m_hosts.activate(back);
            });
    });
}

void CallControls::record(Action action, std::int32_t pid, const std::string& bundle) {
    if (m_hosts.logs.empty())
        return;
    auto keep = shared_from_this();
    background([keep, action, pid, bundle] {
        const std::vector<std::string> lines = keep->dump(action, pid, bundle);
        const std::filesystem::path folder = keep->m_hosts.logs;
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        QByteArray text;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (i)
                text.append('\n');
            text.append(lines[i].data(), qsizetype(lines[i].size()));
        }
        // The labels may hold the names of the call's participants: written for the person's
        // eyes only (0600 from its creation), then moved over the last failure's log.
        const std::filesystem::path path = folder / "call-controls.txt";
        const std::filesystem::path temporary = folder / ".call-controls.txt.new";
        ::unlink(temporary.c_str());
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0)
            return;
        qsizetype written = 0;
        while (written < text.size()) {
            const ssize_t n = ::write(fd, text.constData() + written, std::size_t(text.size() - written));
            if (n <= 0)
                break;
            written += n;
        }
        const bool whole = written == text.size() && ::fsync(fd) == 0;
        ::close(fd);
        if (!whole || ::rename(temporary.c_str(), path.c_str()) != 0)
            ::unlink(temporary.c_str());
    });
}

} // namespace pelmora
