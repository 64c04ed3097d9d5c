// SPDX-License-Identifier: MIT
#pragma once

#include "panes/SettingsPane.h"

#include "system/PowerService.h"
#include "system/SystemSnapshot.h"

#include "host/RunLoop.h"

#include <Base/Clock.h>

#include <QWidget>

#include <functional>
#include <optional>
#include <vector>
#include <string>

namespace pelmora {

class AppModel;
class GlassSwitch;

// The power service's fields the energy pane shows, read at once.
struct PowerView {
    bool lidAwake = false;
    bool busy = false;
    bool confirmBattery = false;
    std::optional<PowerMessage> message;
    bool restoredTimers = false;
    std::optional<base::WallTime> awakeSince;
    BatteryInfo battery;
    std::optional<int> sleepMinutes;
    std::vector<std::string> sleepHolders;
    bool idleHeld = false;

    static PowerView of(const PowerService& power);
    // What the panel pictures show: a laptop on battery, sleep after 15 minutes.
    static PowerView preview();
};
using PowerSource = std::function<PowerView()>;

// What the energy pane's cards say, from the power service's fields.
namespace EnergyText {
// The closed-lid card's state line at a moment.
std::string lidState(const AppModel& model, bool busy, bool lidAwake, std::optional<base::WallTime> awakeSince,
                     base::WallTime now);
std::string notice(const AppModel& model, const PowerMessage& message);
// The power source row.
std::string batterySymbol(const BatteryInfo& battery);
std::string powerTitle(const AppModel& model, const BatteryInfo& battery);
std::string powerValue(const AppModel& model, const BatteryInfo& battery);
std::string idleSleep(const AppModel& model, bool lidAwake, std::optional<int> sleepMinutes);
} // namespace EnergyText

// The laptop glyph with its badge: awake (bolt, accent) or not (moon).
class LidGlyph : public QWidget {
public:
    explicit LidGlyph(bool awake, QWidget* parent = nullptr);
    bool awake() const { return m_awake; }
    QSize sizeHint() const override { return {52, 52}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_awake;
};

// Closed-lid mode: its switch, state line, explanation, the battery confirmation and notices.
// The state line is read again every 30 s, so the time since it went on keeps counting.
class LidCard : public ModelCard {
public:
    LidCard(AppModel& model, PowerSource source, QWidget* parent = nullptr);
    ~LidCard() override;
    GlassSwitch* lidSwitch() const { return m_switch; }

protected:
    void build(QVBoxLayout* column) override;

private:
    AppModel& m_model;
    PowerSource m_source;
    int m_observer = 0;
    Timer m_tick;
    GlassSwitch* m_switch = nullptr;
};

// The power facts: source, idle sleep, what keeps the computer awake, keep-awake, display off.
class PowerFacts : public ModelCard {
public:
    PowerFacts(AppModel& model, PowerSource source, QWidget* parent = nullptr);
    ~PowerFacts() override;

protected:
    void build(QVBoxLayout* column) override;

private:
    AppModel& m_model;
    PowerSource m_source;
    int m_observer = 0;
};

// The energy tab: the closed-lid card over the power facts.
class EnergyPane : public QWidget {
public:
    // The power service's fields, or in pictures the preview's.
    explicit EnergyPane(AppModel& model, QWidget* parent = nullptr);
    EnergyPane(AppModel& model, PowerSource source, QWidget* parent = nullptr);
};

} // namespace pelmora
