// SPDX-License-Identifier: MIT
#include "panel/PaneViews.h"

#include "panel/FeaturesPane.h"

#include "panel/AppModel.h"

#include <map>

namespace pelmora {

namespace {

std::map<Pane, PaneViews::Factory>& factories() {
    static std::map<Pane, PaneViews::Factory> map;
    return map;
}

} // namespace

void PaneViews::add(Pane pane, Factory factory) { factories()[pane] = std::move(factory); }

bool PaneViews::has(Pane pane) { return factories().contains(pane); }

QWidget* PaneViews::make(Pane pane, AppModel& model) {
    auto found = factories().find(pane);
    return found == factories().end() ? nullptr : found->second(model);
}

std::optional<Pane> PaneViews::shown(Pane current) {
    if (has(current))
        return current;
    for (Pane pane : kAllPanes)
        if (has(pane))
            return pane;
    return std::nullopt;
}

namespace {

std::function<void()>& aboutWindow() {
    static std::function<void()> show;
    return show;
}

} // namespace

void PaneViews::setAbout(std::function<void()> show) { aboutWindow() = std::move(show); }

bool PaneViews::hasAbout() { return static_cast<bool>(aboutWindow()); }

void PaneViews::showAbout() {
    if (aboutWindow())
        aboutWindow()();
}

void PaneViews::addOwn() {
    if (!has(Pane::features))
        add(Pane::features, [](AppModel& model) -> QWidget* { return new FeaturesPane(model, model.hub()); });
}

} // namespace pelmora
