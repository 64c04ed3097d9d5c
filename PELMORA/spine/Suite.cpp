// SPDX-License-Identifier: MIT
#include "spine/Suite.h"

#include "spine/AppModel.h"
#include "spine/Pane.h"

#include "platform/kit/Toast.h"

#include <algorithm>
#include <chrono>

namespace pelmora {

namespace {

Suite* g_shared = nullptr;

constexpr std::string_view kQaNotification = "com.pelmora.qa";
constexpr auto kTickInterval = std::chrono::seconds(1);
constexpr auto kScrollDelay = std::chrono::milliseconds(800);

std::vector<std::string> wordsOf(std::string_view command) {
    std::vector<std::string> words;
    std::size_t start = 0;
    while (start <= command.size()) {
        const std::size_t end = std::min(command.find('.', start), command.size());
        if (end > start)
            words.emplace_back(command.substr(start, end - start));
        start = end + 1;
    }
    return words;
}

Toast::Tone toneOf(IslandNotice::Style style) {
    switch (style) {
    case IslandNotice::Style::warning:
    case IslandNotice::Style::alert:
        return Toast::Tone::warning;
    case IslandNotice::Style::info:
    case IslandNotice::Style::success:
        break;
    }
    return Toast::Tone::success;
}

} // namespace

Suite::Suite(Hosts hosts) : m_loop(hosts.loop), m_bus(hosts.bus), m_arguments(std::move(hosts.arguments)) {
    // The features, in their order; each creation only builds state.
    // (None is built into this program yet; each joins here at its place.)

    // The settings-to-feature table, in the order apply() runs it.

    // What shutdown() stops, in order.

    if (!g_shared)
        g_shared = this;
}

Suite::~Suite() {
    if (m_qaObserver && m_bus)
        m_bus->unobserve(m_qaObserver);
    if (g_shared == this)
        g_shared = nullptr;
}

Suite* Suite::shared() { return g_shared; }

void Suite::setLanguage(Language language) {
    if (language == m_language)
        return;
    m_language = language;
    setCurrentLanguage(language);
    changed(Field::language);
}

void Suite::setSpectrumLevels(std::vector<float> levels) {
    if (levels == m_spectrumLevels)
        return;
    m_spectrumLevels = std::move(levels);
    changed(Field::spectrumLevels);
}

void Suite::setMicMuted(bool muted) {
    if (muted == m_micMuted)
        return;
    m_micMuted = muted;
    changed(Field::micMuted);
}

int Suite::observe(std::function<void(Field)> observer) {
    const int id = m_nextObserver++;
    m_observers.emplace(id, std::move(observer));
    return id;
}

void Suite::unobserve(int id) { m_observers.erase(id); }

void Suite::changed(Field field) {
    std::vector<std::function<void(Field)>> observers;
    for (const auto& [id, observer] : m_observers)
        observers.push_back(observer);
    for (const auto& observer : observers)
        observer(field);
}

void Suite::start(AppModel& app) {
    if (m_started)
        return;
    m_started = true;
    m_app = &app;
    setLanguage(app.language());
    settings.onChange = [alive = alive(), this] {
        if (!alive.expired())
            scheduleApply();
    };
    wireEvents();
    // The always-on features start here.
    m_tick = Timer(m_loop, m_loop.every(kTickInterval, [alive = alive(), this] {
                       if (!alive.expired())
                           housekeeping();
                   }));
    apply();
    const bool scripted = std::find(m_arguments.begin(), m_arguments.end(), "--qa") != m_arguments.end();
    if (scripted && m_bus)
        m_qaObserver = m_bus->observe(std::string(kQaNotification), [alive = alive(), this](const std::string& object) {
            if (!alive.expired())
                qa(object);
        });
}

void Suite::scheduleApply() {
    if (m_applying)
        return;
    m_applying = true;
    m_loop.post([alive = alive(), this] {
        if (alive.expired())
            return;
        m_applying = false;
        apply();
    });
}

void Suite::apply() {
    for (const ApplyStep& step : m_applySteps)
        step.run(settings);
}

void Suite::wireEvents() {
    // Each feature's events become notices here, holding the hub weakly.
}

void Suite::housekeeping() {
    for (const auto& step : m_housekeeping)
        step();
}

void Suite::shutdown() {
    if (m_shutDown)
        return;
    m_shutDown = true;
    for (const ShutdownStep& step : m_shutdownSteps)
        step.run();
}

void Suite::openSettings() {
    if (!m_app)
        return;
    m_app->select(Pane::features);
    if (m_app->onShow)
        m_app->onShow();
}

std::vector<std::string> Suite::applyStepNames() const {
    std::vector<std::string> names;
    for (const auto& step : m_applySteps)
        names.push_back(step.name);
    return names;
}

std::vector<std::string> Suite::shutdownStepNames() const {
    std::vector<std::string> names;
    for (const auto& step : m_shutdownSteps)
        names.push_back(step.name);
    return names;
}

bool Suite::noticesShow() const {
    // Notices show in the island, and this program has no island yet.
    return false;
}

void Suite::notify(IslandNotice notice) {
    if (settings.islandPanda && !notice.mascot && !notice.level)
        notice.mascot = pandaMood(notice);
    if (!m_app)
        return;
    std::string text = notice.title;
    if (notice.detail)
        text += " \u00B7 " + *notice.detail;
    m_app->showToast(Toast(notice.symbol, std::move(text), toneOf(notice.style)));
}

PandaMood Suite::pandaMood(const IslandNotice& notice) {
    if (notice.symbol.starts_with("battery.0") || notice.symbol.starts_with("battery.25"))
        return PandaMood::sleepy;
    if (notice.symbol == "timer")
        return PandaMood::alarm;
    switch (notice.style) {
    case IslandNotice::Style::info: return PandaMood::hello;
    case IslandNotice::Style::success: return PandaMood::done;
    case IslandNotice::Style::warning: return PandaMood::limit;
    case IslandNotice::Style::alert: return PandaMood::alarm;
    }
    return PandaMood::hello;
}

void Suite::qa(std::string_view command) {
    const std::vector<std::string> words = wordsOf(command);
    if (words.size() < 2 || !m_app)
        return;
    // The island and context-action commands act on features this program does not have yet.
    if (words[0] != "panel")
        return;
    AppModel& app = *m_app;
    if (words[1] == "hide") {
        if (app.onHide)
            app.onHide();
        return;
    }
    const auto pane = paneFromRaw(words[1]);
    if (!pane)
        return;
    app.select(*pane);
    if (app.onShow)
        app.onShow();
    if (words.size() > 2 && words[2] == "end")
        m_loop.after(kScrollDelay, [alive = alive(), this] {
            if (!alive.expired() && m_app)
                m_app->requestScrollToEnd();
        });
}

} // namespace pelmora
