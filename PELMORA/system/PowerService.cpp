// SPDX-License-Identifier: MIT
#include "system/PowerService.h"

#include "system/PowerProbe.h"

#include "platform/Shell.h"

#include <algorithm>

namespace pelmora {

using namespace std::chrono_literals;

namespace {

constexpr const char* idleKey = "idleHeld";
constexpr const char* awakeKey = "awakeSince";

// Dates are kept as seconds since 1970, as a real.
std::optional<base::WallTime> storedDate(const DefaultsStore& defaults, const std::string& key) {
    auto seconds = defaults.value(key);
    if (!seconds || !std::holds_alternative<double>(*seconds))
        return std::nullopt;
    return base::WallTime{std::chrono::duration_cast<base::WallTime::duration>(
        std::chrono::duration<double>(std::get<double>(*seconds)))};
}

} // namespace

PowerControls PowerControls::live(SleepAssertionHost& assertions) {
    PowerControls controls;
    controls.assertions = &assertions;
    controls.setSleepDisabled = [](bool disabled, const std::optional<LegacyTimers>&, const std::string& prompt) {
        // Masking the sleep targets switches system sleep off for every path into it (idle,
        // lid, the menu) until they are unmasked; logind keeps no per-source timers to restore.
        return Admin::run({"/usr/bin/systemctl", disabled ? "mask" : "unmask", "sleep.target", "suspend.target",
                           "hibernate.target", "hybrid-sleep.target", "suspend-then-hibernate.target"},
                          prompt);
    };
    controls.probe = [] { return PowerProbe::read(); };
    controls.displaySleep = [] { (void)Shell::run("/usr/bin/xset", {"dpms", "force", "off"}, 5.0); };
    return controls;
}

PowerService::PowerService(RunLoop& main, RunLoop& worker, DefaultsStore& defaults, PowerControls controls)
    : m_main(main), m_worker(worker), m_defaults(defaults), m_controls(std::move(controls)) {}

PowerService::~PowerService() = default;

const std::vector<std::string>& PowerService::legacyKeys() {
    static const std::vector<std::string> keys = {"savedBatterySleep", "savedBatteryDisk", "savedAdapterSleep",
                                                  "savedAdapterDisk", "savedSleepGuessed"};
    return keys;
}

void PowerService::changed() {
    if (onChange)
        onChange();
}

void PowerService::start() {
    m_awakeSince = storedDate(m_defaults, awakeKey);
    if (m_defaults.boolean(idleKey).value_or(false))
        setIdle(true);
    changed();
}

void PowerService::setIdle(bool on) {
    if (on && m_assertion == 0 && m_controls.assertions) {
        if (auto id = m_controls.assertions->preventIdleSleep(assertionName))
            m_assertion = *id;
    }
    if (!on && m_assertion != 0) {
        if (m_controls.assertions)
            m_controls.assertions->release(m_assertion);
        m_assertion = 0;
    }
    m_idleHeld = m_assertion != 0;
    m_defaults.set(idleKey, m_idleHeld);
    changed();
}

void PowerService::update(const SystemSnapshot& snapshot) {
    bool any = false;
    if (snapshot.battery != m_battery) {
        m_battery = snapshot.battery;
        any = true;
    }
    if (any)
        changed();
    if (snapshot.power && !m_busy)
        apply(*snapshot.power);
}

void PowerService::apply(const PowerReading& reading) {
    bool any = false;
    if (m_sleepMinutes != reading.sleepMinutes) {
        m_sleepMinutes = reading.sleepMinutes;
        any = true;
    }
    std::vector<std::string> holders;
    std::copy_if(reading.holders.begin(), reading.holders.end(), std::back_inserter(holders),
                 [](const std::string& name) { return name != "powerd"; });
    if (holders != m_sleepHolders) {
        m_sleepHolders = std::move(holders);
        any = true;
    }
    const bool stateChanged = !m_known || m_lidAwake != reading.sleepDisabled;
    if (!m_known)
        any = true;
    m_known = true;
    if (m_lidAwake != reading.sleepDisabled)
        m_lidAwake = reading.sleepDisabled;
    const auto before = m_awakeSince;
    syncAwakeSince();
    if (any || stateChanged || before != m_awakeSince)
        changed();
    if (stateChanged && onStateChange)
        onStateChange();
}

void PowerService::syncAwakeSince() {
    if (m_lidAwake && !m_awakeSince) {
        m_awakeSince = m_main.now();
        const double seconds = std::chrono::duration<double>(m_awakeSince->time_since_epoch()).count();
        m_defaults.set(awakeKey, seconds);
    } else if (!m_lidAwake && m_awakeSince) {
        m_awakeSince.reset();
        m_defaults.remove(awakeKey);
    }
}

void PowerService::toggleLid(const std::string& promptOn, const std::string& promptOff) {
    m_message.reset();
    m_restoredTimers = false;
    if (m_lidAwake) {
        m_confirmBattery = false;
        change(false, promptOff);
    } else if (m_battery.present && !m_battery.onAdapter && !m_confirmBattery) {
        m_confirmBattery = true;
    } else {
        m_confirmBattery = false;
        change(true, promptOn);
    }
    changed();
}

void PowerService::confirmOnBattery(const std::string& prompt) {
    m_confirmBattery = false;
    change(true, prompt);
    changed();
}

void PowerService::cancelConfirm() {
    m_confirmBattery = false;
    changed();
}

std::optional<LegacyTimers> PowerService::legacyTimers() const {
    if (!m_defaults.contains("savedBatterySleep") && !m_defaults.contains("savedAdapterSleep"))
        return std::nullopt;
    auto minutes = [&](const char* key, int fallback) {
        auto value = m_defaults.integer(key);
        const std::int64_t whole = value ? *value : fallback;
        return static_cast<int>(std::clamp<std::int64_t>(whole, 0, 180));
    };
    return LegacyTimers{minutes("savedBatterySleep", 1), minutes("savedBatteryDisk", 10),
                        minutes("savedAdapterSleep", 1), minutes("savedAdapterDisk", 10)};
}

void PowerService::change(bool enabled, const std::string& prompt) {
    if (m_busy)
        return;
    m_busy = true;
    std::optional<LegacyTimers> timers = enabled ? std::nullopt : legacyTimers();
    std::weak_ptr<Alive> alive = m_alive;
    // A moment for the busy state to show before the dialog takes over.
    m_main.after(80ms, [this, alive, enabled, prompt, timers] {
        if (alive.lock())
            runAdmin(enabled, prompt, timers);
    });
}

void PowerService::runAdmin(bool enabled, const std::string& prompt, std::optional<LegacyTimers> timers) {
    base::Result<void, AdminError> result =
        m_controls.setSleepDisabled ? m_controls.setSleepDisabled(enabled, timers, prompt)
                                    : base::Result<void, AdminError>(base::Failure{AdminError{AdminError::Kind::failed, "error 0"}});
    if (!result) {
        if (result.error().kind == AdminError::Kind::cancelled)
            m_message = PowerMessage{PowerMessage::Kind::cancelled, {}};
        else
            m_message = PowerMessage{PowerMessage::Kind::failed, result.error().message};
        m_busy = false;
        changed();
        return;
    }
    if (timers) {
        for (const std::string& key : legacyKeys())
            m_defaults.remove(key);
        m_restoredTimers = true;
    }
    changed();
    verify(enabled);
}

void PowerService::verify(bool expecting) {
    std::weak_ptr<Alive> alive = m_alive;
    auto probe = m_controls.probe;
    RunLoop& main = m_main;
    m_worker.post([this, alive, probe, expecting, &main] {
        std::optional<PowerReading> reading = probe ? probe() : std::nullopt;
        main.post([this, alive, reading, expecting] {
            if (!alive.lock())
                return;
            m_busy = false;
            if (reading) {
                apply(*reading);
                if (reading->sleepDisabled != expecting)
                    m_message = PowerMessage{PowerMessage::Kind::unverified, {}};
            } else {
                m_message = PowerMessage{PowerMessage::Kind::unverified, {}};
            }
            changed();
            if (onStateChange)
                onStateChange();
        });
    });
}

void PowerService::displayOff() {
    auto sleep = m_controls.displaySleep;
    if (sleep)
        m_worker.post([sleep] { sleep(); });
}

} // namespace pelmora
