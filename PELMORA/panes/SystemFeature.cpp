// SPDX-License-Identifier: MIT
#include "panes/SystemFeature.h"

#include "panes/EnergyPane.h"
#include "panes/SystemPane.h"
#include "panes/WorkPane.h"

#include "panel/AppModel.h"
#include "panel/PaneViews.h"
#include "panel/PanelBackdrop.h"
#include "panel/PanelDumps.h"

#include "platform/kit/Metrics.h"
#include "platform/kit/PictureFile.h"
#include "platform/kit/TextFit.h"

#include <QCoreApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace pelmora {

namespace {

struct FanState {
    bool installed;
    FanControl::Mode mode;
    std::optional<int> holding;
    bool problem;
};

} // namespace

void SystemFeature::install() {
    PaneViews::add(Pane::energy, [](AppModel& model) -> QWidget* {
        if (model.preview()) {
            AppModel* preview = &model;
            PanelDumps::add("energy-states", [preview](const std::filesystem::path& folder) { return writeEnergy(*preview, folder); });
        }
        return new EnergyPane(model);
    });
    PaneViews::add(Pane::system, [](AppModel& model) -> QWidget* {
        // Pictures are drawn by a model of their own, alive while the dump runs.
        if (model.preview()) {
            AppModel* preview = &model;
            model.paneLine = [preview](Pane pane) {
                return pane == Pane::system ? preview->systemLine(SystemView::preview().snapshot) : std::string();
            };
            PanelDumps::add("fans", [preview](const std::filesystem::path& folder) { return writeFans(*preview, folder); });
            PanelDumps::add("system-bare", [preview](const std::filesystem::path& folder) { return writeBare(*preview, folder); });
        }
        return new SystemPane(model);
    });
    PaneViews::add(Pane::work, [](AppModel& model) -> QWidget* {
        if (model.preview()) {
            AppModel* preview = &model;
            PanelDumps::add("work-states", [preview](const std::filesystem::path& folder) { return writeWork(*preview, folder); });
        }
        return new WorkPane(model);
    });
}

bool SystemFeature::writeFans(AppModel& model, const std::filesystem::path& folder) {
    const FanState states[] = {
        {false, FanControl::Mode::automatic, std::nullopt, false},
        {true, FanControl::Mode::automatic, std::nullopt, false},
        {true, FanControl::Mode::smart, std::nullopt, false},
        {true, FanControl::Mode::max, 5800, false},
        // The helper not answering holds no speed: the system keeps the fans.
        {true, FanControl::Mode::manual, std::nullopt, true},
    };
    std::vector<std::unique_ptr<MemoryDefaults>> stores;
    std::vector<std::unique_ptr<FanControl>> controls;
    std::vector<std::unique_ptr<QWidget>> cards;
    for (const FanState& state : states) {
        stores.push_back(std::make_unique<MemoryDefaults>());
        controls.push_back(std::make_unique<FanControl>(model.loop(), model.loop(), *stores.back(), FanLink{}, false));
        FanControl& control = *controls.back();
        control.setMode(state.mode);
        control.preview(state.installed, state.holding,
                        state.problem ? std::optional<std::string>(std::string(FanPhrases::noHelper.text(model.language())))
                                      : std::nullopt);
        // A held speed is drawn as the fans turn once they reach it.
        const std::optional<int> held = state.holding;
        cards.push_back(laidOut(new FansCard(model, control, [held] {
            SystemView view = SystemView::preview();
            if (held)
                for (FanReading& fan : view.snapshot.fans)
                    fan.actual = std::clamp(double(*held), fan.minimum, fan.maximum);
            return view;
        })));
    }
    return writeCards(cards, folder / "panels-fans.png");
}

bool SystemFeature::writeBare(AppModel& model, const std::filesystem::path& folder) {
    const SystemSource bare = [] {
        SystemView view = SystemView::preview();
        view.snapshot.fans.clear();
        view.snapshot.fansRead = true;
        view.snapshot.temperature.reset();
        view.snapshot.battery = BatteryInfo{};
        return view;
    };
    const PowerSource bareEnergy = [] {
        PowerView view = PowerView::preview();
        view.battery = BatteryInfo{};
        view.battery.reported = false;
        view.battery.lid = false;
        view.sleepHolders.clear();
        return view;
    };
    const Language kept = model.language();
    bool ok = true;
    for (const auto& [language, suffix] : {std::pair{Language::en, ""}, std::pair{Language::ru, "-ru"},
                                           std::pair{Language::uk, "-uk"}, std::pair{Language::fr, "-fr"}}) {
        model.setLanguage(language);
        std::vector<std::unique_ptr<QWidget>> cards;
        cards.push_back(laidOut(new SystemPane(model, model.fans(), bare)));
        ok = writeCards(cards, folder / ("panels-system-bare" + std::string(suffix) + ".png")) && ok;
        // The energy tab on the same computer: no battery, no adapter reported and no lid.
        std::vector<std::unique_ptr<QWidget>> energy;
        energy.push_back(laidOut(new EnergyPane(model, bareEnergy)));
        ok = writeCards(energy, folder / ("panels-energy-bare" + std::string(suffix) + ".png")) && ok;
    }
    model.setLanguage(kept);
    return ok;
}

bool SystemFeature::writeEnergy(AppModel& model, const std::filesystem::path& folder) {
    using namespace std::chrono_literals;
    const base::WallTime now = model.loop().now();
    std::vector<PowerView> views;
    const auto add = [&views](auto change) {
        PowerView view = PowerView::preview();
        change(view);
        views.push_back(view);
    };
    add([](PowerView&) {});
    add([now](PowerView& view) {
        view.lidAwake = true;
        view.awakeSince = now;
    });
    add([now](PowerView& view) {
        view.lidAwake = true;
        view.awakeSince = now - 5min;
    });
    add([](PowerView& view) { view.busy = true; });
    add([](PowerView& view) { view.confirmBattery = true; });
    for (const PowerMessage& message : {PowerMessage{PowerMessage::Kind::failed, "systemctl exited with status 1"},
                                        PowerMessage{PowerMessage::Kind::cancelled, {}},
                                        PowerMessage{PowerMessage::Kind::unverified, {}}})
        add([&message](PowerView& view) { view.message = message; });
    add([](PowerView& view) { view.restoredTimers = true; });
    std::vector<std::unique_ptr<QWidget>> cards;
    for (const PowerView& view : views)
        cards.push_back(laidOut(new LidCard(model, [view] { return view; })));
    return writeCards(cards, folder / "panels-energy-states.png");
}

bool SystemFeature::writeCards(const std::vector<std::unique_ptr<QWidget>>& cards, const std::filesystem::path& file) {
    constexpr double kWidth = Metrics::panelWidth - 2 * Metrics::gutter;
    constexpr double kGap = 12;
    double height = kGap;
    for (const auto& card : cards)
        height += card->height() + kGap;
    const QSizeF size(kWidth + 2 * kGap, height);
    QImage picture(int(size.width() * 2), int(size.height() * 2), QImage::Format_ARGB32_Premultiplied);
    picture.setDevicePixelRatio(2);
    picture.fill(Qt::transparent);
    {
        QPainter p(&picture);
        p.setRenderHint(QPainter::Antialiasing);
        PanelBackdrop::paintSheet(p, QRectF(QPointF(0, 0), size));
    }
    double y = kGap;
    const std::string name = file.stem().string();
    for (const auto& card : cards) {
        {
            TextFit::Reading reading(name);
            card->render(&picture, QPoint(int(kGap), int(y)), QRegion(), QWidget::DrawChildren);
        }
        // Read as a person sees the sheet: what is not opaque shows a viewer's light ground.
        QImage drawn = picture.copy(QRect(int(kGap * 2), int(y * 2), card->width() * 2, card->height() * 2));
        drawn.setDevicePixelRatio(2);
        TextFit::check(card.get(), name, drawn, Qt::white);
        y += card->height() + kGap;
    }
    if (!writePicture(picture, file)) {
        std::fprintf(stderr, "PELMORA: cannot write %s\n", file.c_str());
        return false;
    }
    return true;
}

std::unique_ptr<QWidget> SystemFeature::laidOut(QWidget* widget) {
    constexpr double kWidth = Metrics::panelWidth - 2 * Metrics::gutter;
    std::unique_ptr<QWidget> card(widget);
    card->setAttribute(Qt::WA_DontShowOnScreen);
    card->setFixedWidth(int(kWidth));
    card->show();
    QCoreApplication::processEvents();
    const int wanted = card->hasHeightForWidth() ? card->heightForWidth(int(kWidth)) : -1;
    card->setFixedHeight(wanted > 0 ? wanted : card->sizeHint().height());
    return card;
}

bool SystemFeature::writeWork(AppModel& model, const std::filesystem::path& folder) {
    std::vector<std::unique_ptr<QWidget>> cards;
    const TypingCallout callouts[] = {{Copy::keysBody, Copy::allow},
                                      {Copy::keysWaiting, Copy::openSettings},
                                      {Copy::keysFailed, Copy::reopen}};
    for (const TypingCallout& callout : callouts)
        cards.push_back(laidOut(typingCalloutView(model, callout)));
    const std::vector<AppUsage> others = {
        AppUsage::make("libreoffice-writer", "LibreOffice Writer", 3350), AppUsage::make("org.telegram.desktop", "Telegram", 1420),
        AppUsage::make("org.gnome.Nautilus", "Files", 610),        AppUsage::make("org.gnome.Terminal", "Terminal", 540),
        AppUsage::make("org.mozilla.firefox", "Firefox", 95)};
    const WorkAgents agents = WorkAgents::preview();
    for (bool expanded : {false, true})
        cards.push_back(laidOut(
            usageGroupView(model, agents, Copy::groupOther, AppCategory::other, others, false, expanded, [] {})));
    return writeCards(cards, folder / "panels-work-states.png");
}

} // namespace pelmora
