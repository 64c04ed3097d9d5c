// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <memory>
#include <vector>

class QWidget;

namespace pelmora {

class AppModel;

// Brings the energy tab (closed-lid mode and the power facts) and the system tab (the readings,
// the busiest programs and the fans card) and the work tab to the main panel, and the closed-lid card's and the fans card's pictures in
// each of their states for --dump-panels. Installed once by the program's entry.
struct SystemFeature {
    static void install();
    // "panels-energy-states.png": the closed-lid card off, on, on for a while, waiting for the
    // password, asking on battery, with each failure notice and with the timers restored.
    static bool writeEnergy(AppModel& model, const std::filesystem::path& folder);
    // "panels-fans.png": the fans card without the helper, in each mode and with a problem.
    static bool writeFans(AppModel& model, const std::filesystem::path& folder);
    // "panels-system-bare.png" and its "-ru", "-uk" and "-fr": the system tab on a computer that
    // reports no fans, no temperature and no battery, as many desktops and virtual machines do;
    // "panels-energy-bare.png" and its others: the energy tab on that computer, without a lid.
    static bool writeBare(AppModel& model, const std::filesystem::path& folder);
    // "panels-work-states.png": the work tab's typing callout in each of its states and the
    // other apps' group of five, collapsed and expanded.
    static bool writeWork(AppModel& model, const std::filesystem::path& folder);

private:
    // A card at the panel's content width with its height for it, drawn off screen.
    static std::unique_ptr<QWidget> laidOut(QWidget* widget);
    // The cards one under the other on the panel's backdrop.
    static bool writeCards(const std::vector<std::unique_ptr<QWidget>>& cards, const std::filesystem::path& file);
};

} // namespace pelmora
