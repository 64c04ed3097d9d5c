// SPDX-License-Identifier: MIT
#pragma once

#include "panes/SettingsPane.h"

#include "system/FanControl.h"
#include "system/SystemSnapshot.h"

#include <QColor>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pelmora {

class AppModel;
class FineSlider;
class GlassSegmented;

// The figures the system tab shows, read at once.
struct SystemView {
    SystemSnapshot snapshot;
    std::vector<double> cpuHistory;
    std::vector<BusyApp> busiest;

    static SystemView of(const AppModel& model);
    // What the panel pictures show: a laptop with two fans, mid load.
    static SystemView preview();
};
using SystemSource = std::function<SystemView()>;

// What the system tab's tiles and the fans card say and how they are coloured.
namespace SystemText {
std::string processorReading(const AppModel& model, const SystemSnapshot& snapshot);
QColor processorTint(double cpu);
QColor pressureTint(MemoryPressure pressure);
std::vector<std::pair<std::string, QColor>> memoryLines(const AppModel& model, const SystemSnapshot& snapshot);
QColor batteryTint(const BatteryInfo& battery);
std::string batteryStatus(const AppModel& model, const BatteryInfo& battery);
std::optional<std::string> healthLine(const AppModel& model, const BatteryInfo& battery);
std::string temperatureReading(const AppModel& model, std::optional<double> temperature);
QColor temperatureTint(std::optional<double> temperature);
// The temperature tile's fans line; none on a computer that reports no fans (its fans card says so).
std::optional<std::string> fanSummary(const AppModel& model, const std::vector<FanReading>& fans);
// A fan row's speed: stopped below 1 rpm.
std::string fanSpeed(const AppModel& model, double actual);
bool fanSpins(double actual);
double fanFraction(const FanReading& fan);
std::string fanRange(const AppModel& model, const FanReading& fan);
// The fans card's status line and whether it is in the accent; none while the helper is not
// installed or no fan is read.
std::optional<std::pair<std::string, bool>> fanStatus(const AppModel& model, const FanControl& control,
                                                      const std::vector<FanReading>& fans);
// The manual level's speed over the fans' common range.
std::string manualSpeed(const AppModel& model, double level, const std::vector<FanReading>& fans);
// A temperature slider keeps whole degrees; the level slider keeps what it is given.
double sliderValue(double value, double upper);
// When a drag ends, the curve keeps 5 °C between its two ends.
void settleStart(FanControl& control);
void settleFull(FanControl& control);
} // namespace SystemText

// The fans card: each fan's speed and range, who drives the fans, the helper's installation
// and, once installed, the mode with its curve or level.
class FansCard : public ModelCard {
public:
    // The fans and whether they were read come from source; control is the model's own fan
    // control in the program.
    FansCard(AppModel& model, FanControl& control, SystemSource source, QWidget* parent = nullptr);
    ~FansCard() override;
    GlassSegmented* modes() const { return m_modes; }
    const std::vector<FineSlider*>& sliders() const { return m_sliders; }

protected:
    void build(QVBoxLayout* column) override;

private:
    QWidget* slider(const std::string& title, double value, double lo, double hi, std::function<std::string()> label,
                    std::function<void(double)> write, std::function<void()> settle);
    AppModel& m_model;
    FanControl& m_control;
    SystemSource m_source;
    int m_observer = 0;
    int m_fanObserver = 0;
    GlassSegmented* m_modes = nullptr;
    std::vector<FineSlider*> m_sliders;
    bool m_dragging = false;
};

// The system tab: four tiles (processor, memory, battery, temperature), the busiest programs
// and the fans card.
class SystemPane : public QWidget {
public:
    explicit SystemPane(AppModel& model, QWidget* parent = nullptr);
    SystemPane(AppModel& model, FanControl& control, SystemSource source, QWidget* parent = nullptr);
};

} // namespace pelmora
