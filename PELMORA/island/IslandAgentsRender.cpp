// SPDX-License-Identifier: MIT
#include "island/IslandAgentsRender.h"

#include "island/AgentComposer.h"
#include "island/FeatureHub.h"
#include "island/IslandAgents.h"

#include "host/Beep.h"
#include "platform/kit/PictureFile.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cstdio>

namespace pelmora {

namespace {

// The composer's box is rounded at 16 and inset 16 from the composer's sides.
constexpr double kComposerGround = 32;

CodeTally tally(std::int64_t added, std::int64_t removed, int created, int edited) {
    CodeTally code;
    code.added = added;
    code.removed = removed;
    for (int i = 0; i < created; ++i)
        code.created.insert("c" + std::to_string(i));
    for (int i = 0; i < edited; ++i)
        code.edited.insert("e" + std::to_string(i));
    return code;
}

AgentChat sampleChat(std::string id, std::string title, std::string project, AgentSurface surface, std::string model,
                     AgentEffort effort) {
    AgentChat chat(std::move(id));
    chat.title = std::move(title);
    chat.project = std::move(project);
    chat.surface = surface;
    chat.model = std::move(model);
    chat.effort = effort;
    return chat;
}

} // namespace

std::vector<AgentStatus> IslandAgentsRender::samples(AgentDate now) {
    using std::chrono::seconds;
    AgentStatus claude(AgentKind::claude);
    claude.installed = true;
    claude.working = true;
    claude.runs = 2;
    claude.since = now - seconds(733);
    claude.lastActive = now;
    claude.project = "pelmora-site";
    claude.model = "Opus 5.5";
    claude.task = "Polish the hero animation";
    claude.tokensToday = 1'240'000;
    claude.costToday = 14.62;
    claude.code = tally(1284, 96, 3, 9);
    claude.limits = {AgentLimit{AgentLimit::Window::minutes(300), std::nullopt, std::nullopt, 612'000},
                     AgentLimit{AgentLimit::Window::days(7), std::nullopt, std::nullopt, 5'400'000}};
    claude.waiting = true;
    claude.effort = AgentEffort::max;
    AgentChat a = sampleChat("a", "File converter wheel", "pelmora", AgentSurface::vscode, "Opus 5.5", AgentEffort::max);
    a.waiting = true;
    a.waitingFor = "permission prompt";
    a.since = now - seconds(240);
    a.last = now;
    AgentChat b = sampleChat("b", "Hero animation polish", "pelmora-site", AgentSurface::vscode, "Opus 5.5", AgentEffort::xhigh);
    b.working = true;
    b.since = claude.since;
    b.last = now;
    b.task = "Polish the hero animation";
    AgentChat c = sampleChat("c", "Ballistics model", "orbit-lab", AgentSurface::terminal, "Sonnet 5.5", AgentEffort::high);
    c.last = now - seconds(480);
    claude.chats = {a, b, c};

    AgentStatus cursor(AgentKind::cursor);
    cursor.installed = true;
    cursor.lastActive = now - seconds(1560);
    cursor.project = "mobile-app";
    cursor.model = "Sonnet 5.5";
    cursor.code = tally(693, 12, 1, 4);

    AgentStatus codex(AgentKind::codex);
    codex.installed = true;
    codex.working = true;
    codex.runs = 1;
    codex.lastActive = now - seconds(7800);
    codex.project = "api-server";
    codex.model = "gpt-6";
    codex.plan = "Plus";
    codex.tokensToday = 214'000;
    codex.limits = {AgentLimit{AgentLimit::Window::minutes(300), 0.18, std::nullopt, std::nullopt},
                    AgentLimit{AgentLimit::Window::days(7), 0.34, std::nullopt, std::nullopt}};
    AgentChat d = sampleChat("d", "Rate limiter", "api-server", AgentSurface::desktop, "gpt-6", AgentEffort::ultra);
    d.working = true;
    d.since = now - seconds(95);
    codex.chats = {d};

    AgentStatus copilot(AgentKind::copilot);
    copilot.installed = true;
    copilot.lastActive = now - seconds(18'000);
    copilot.project = "design-system";
    copilot.model = "gpt-5.5";
    copilot.code = tally(120, 18, 0, 2);

    return {claude, cursor, codex, copilot};
}

QImage IslandAgentsRender::image(RunLoop& loop, AgentMonitor& monitor, AgentLauncher& launcher, double scale) {
    const TabClock now = loop.now();
    monitor.preview(samples(agentDate(now)));
    const double height = IslandAgents::height(monitor);
    IslandAgents tab(loop, monitor, launcher);
    tab.frozenNow = now;
    tab.resize(int(IslandAgents::tabWidth), int(height));
    QImage picture(QSize(int(IslandAgents::tabWidth * scale), int(height * scale)), QImage::Format_ARGB32_Premultiplied);
    picture.setDevicePixelRatio(scale);
    picture.fill(Qt::black);
    QPainter painter(&picture);
    tab.render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    painter.end();
    return picture;
}

bool IslandAgentsRender::dump(const std::filesystem::path& folder, RunLoop& loop, AgentMonitor& monitor,
                              AgentLauncher& launcher) {
    const QImage picture = image(loop, monitor, launcher);
    const std::filesystem::path file = folder / kFile;
    if (!writePicture(picture, file)) {
        std::fprintf(stderr, "PELMORA: could not write %s\n", file.string().c_str());
        return false;
    }
    return true;
}

bool IslandAgentsRender::dumpComposer(const std::filesystem::path& folder, FeatureHub& suite, RunLoop& loop) {
    AgentLauncher& launcher = suite.launcher();
    const std::string kept = launcher.draft();
    launcher.setDraft("Find why the nightly export skips rows with an empty customer name and add a test for it");
    CountingBeep quiet;
    bool ok = false;
    {
        AgentComposer composer(suite, loop, quiet);
        const int height = std::max(composer.sizeHint().height(), 80);
        composer.setAttribute(Qt::WA_DontShowOnScreen);
        composer.resize(int(IslandAgents::tabWidth), height);
        composer.show();
        QImage picture(QSize(int(IslandAgents::tabWidth * 2), height * 2), QImage::Format_ARGB32_Premultiplied);
        picture.setDevicePixelRatio(2);
        // The island's black within an outline about the box, as concentric as the margins
        // let it be, so no square corners of black show around the rounded box.
        QPainterPath outline;
        outline.addRoundedRect(QRectF(composer.rect()), kComposerGround, kComposerGround);
        fillGround(picture, outline, Qt::black);
        QPainter painter(&picture);
        composer.render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
        painter.end();
        composer.hide();
        const std::filesystem::path file = folder / kComposerFile;
        ok = writePicture(picture, file);
        if (!ok)
            std::fprintf(stderr, "PELMORA: could not write %s\n", file.string().c_str());
    }
    launcher.setDraft(kept);
    return ok;
}

} // namespace pelmora
