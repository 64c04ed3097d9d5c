// SPDX-License-Identifier: MIT
#include "island/IslandRenders.h"

#include "island/IslandHome.h"
#include "island/IslandMascotSlot.h"
#include "island/IslandRoot.h"
#include "island/PandaView.h"

#include "agents/AgentKind.h"
#include "agents/AgentMonitor.h"
#include "agents/AgentStatus.h"
#include "spine/HubPhrases.h"
#include "island/FeatureHub.h"

#include "platform/kit/Palette.h"

#include <QCoreApplication>
#include <QImage>
#include <QPainter>

#include <cstdio>

namespace pelmora {

namespace {

constexpr double kScale = 2;

// The sound devices' own text for a device that now plays the sound; the sound feature is not
// in this program, so the pictures keep their copy.
constexpr Phrase kConnectedPlaying{"Connected · sound plays here", "Подключено · звук идёт сюда",
                                   "Підключено · звук іде сюди", "Connecté · le son passe ici"};

AgentStatus sampleAgent(std::chrono::system_clock::time_point now) {
    AgentStatus status;
    status.kind = AgentKind::codex;
    status.installed = true;
    status.working = true;
    status.since = std::chrono::time_point_cast<std::chrono::microseconds>(now - std::chrono::seconds(252));
    status.project = "api-server";
    status.model = "gpt-6";
    return status;
}

QColor tintOf(AgentKind kind) {
    const AgentTint t = agentTint(kind);
    return QColor::fromRgbF(float(t.red), float(t.green), float(t.blue));
}

IslandNotice callStartNotice() {
    // The sample call is in "Zoom"; calls are not in this program, so only its notice shows.
    IslandNotice notice("phone.fill", Palette::positive(), Phrases::onCall("Zoom"));
    notice.detail = std::string(Phrases::muteHint.text());
    notice.style = IslandNotice::Style::success;
    notice.duration = 60;
    notice.actionTitle = std::string(Phrases::mute.text());
    notice.action = [] {};
    return notice;
}

IslandNotice deviceNotice() {
    IslandNotice notice("airpodspro", Palette::positive(), "AirPods Pro");
    notice.detail = std::string(kConnectedPlaying.text());
    notice.style = IslandNotice::Style::success;
    notice.level = 0.5;
    notice.duration = 60;
    return notice;
}

IslandNotice agentNotice() {
    const AgentKind codex = AgentKind::codex;
    IslandNotice notice(std::string(agentSymbol(codex)), tintOf(codex), Phrases::agentWorking(agentShortName(codex)));
    notice.detail = "api-server · gpt-6";
    notice.style = IslandNotice::Style::info;
    notice.duration = 60;
    return notice;
}

// Lays out a view that is never put on screen, as a shown one would be.
void layOut(QWidget& view) {
    view.setAttribute(Qt::WA_DontShowOnScreen);
    view.show();
    for (int pass = 0; pass < 3; ++pass)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

QImage picture(QWidget& view, QSize points, QColor background) {
    QImage image(int(points.width() * kScale), int(points.height() * kScale), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(kScale);
    image.fill(background);
    // Only what the views draw: a window's own background would cover the backdrop.
    view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

bool save(const QImage& image, const std::filesystem::path& file) {
    if (!image.isNull() && image.save(QString::fromStdString(file.string()), "PNG"))
        return true;
    std::fprintf(stderr, "PELMORA: cannot write the island's picture %s\n", file.c_str());
    return false;
}

} // namespace

void IslandRenders::reset(FeatureHub& suite) {
    IslandModel& island = suite.island();
    island.dismissNotice();
    island.endHUD();
    island.endVoice();
    suite.setMicMuted(false);
    suite.agents().preview({});
    island.collapse();
}

std::vector<IslandRenders::Shot> IslandRenders::shots(std::chrono::system_clock::time_point now) {
    const AgentStatus agent = sampleAgent(now);
    // Calls are not in this program: the call shots show what the island shows without one.
    return {
        {"call", [agent](FeatureHub& s) { s.agents().preview({agent}); }},
        {"call-muted", [](FeatureHub& s) { s.setMicMuted(true); }},
        {"call-start", [](FeatureHub& s) { s.island().post(callStartNotice()); }},
        {"volume", [](FeatureHub& s) { s.island().show(IslandHUD{"airpodspro", "AirPods Pro", 0.62, false}); }},
        {"airpods", [](FeatureHub& s) { s.island().post(deviceNotice()); }},
        {"call-tab", [](FeatureHub& s) { s.island().expand(IslandTab::call); }},
        {"call-tab-muted",
         [](FeatureHub& s) {
             s.setMicMuted(true);
             s.island().expand(IslandTab::call);
         }},
        {"home-call", [](FeatureHub& s) { s.island().expand(IslandTab::home); }},
        // The voice meter is not in this program: the rows show their text at rest.
        {"voice-listening",
         [](FeatureHub& s) { s.island().show(IslandVoice{IslandVoice::Phase::listening, "поставь музыку на паузу"}); }},
        {"voice-speaking",
         [](FeatureHub& s) { s.island().show(IslandVoice{IslandVoice::Phase::speaking, "Таймер на 5 минут."}); }},
        {"agent-start",
         [agent](FeatureHub& s) {
             s.agents().preview({agent});
             s.island().post(agentNotice());
         }},
    };
}

bool IslandRenders::writeStates(FeatureHub& suite, const std::filesystem::path& folder) {
    IslandRoot root(suite, suite.island());
    root.resize(720, 300);
    layOut(root);
    bool ok = true;
    for (const Shot& shot : shots(std::chrono::system_clock::now())) {
        reset(suite);
        shot.setup(suite);
        root.settle();
        layOut(root);
        if (!save(picture(root, {720, 300}, Qt::transparent), folder / ("panels-island-" + shot.name + ".png")))
            ok = false;
    }
    reset(suite);
    return ok;
}

bool IslandRenders::writeHome(FeatureHub& suite, const std::filesystem::path& folder) {
    // Now playing, lyrics and the calendar are not in this program: the tab shows the blocks
    // of the features it has, with what their models hold.
    QWidget frame;
    frame.setAutoFillBackground(false);
    frame.resize(640, 232);
    auto* home = new IslandHome(suite, &frame);
    home->setGeometry(0, 0, 640, 232);
    layOut(frame);
    return save(picture(frame, {640, 232}, Qt::black), folder / "panels-island-home.png");
}

void IslandRenders::useMascot(RunLoop& loop) {
    IslandMascotSlot::maker() = [&loop](PandaMood mood, double size, const QColor& tint, QWidget* parent) -> QWidget* {
        PandaViewOptions options;
        options.size = size;
        options.tint = tint;
        return new PandaView(loop, mood, options, parent);
    };
}

} // namespace pelmora
