// SPDX-License-Identifier: MIT
// The agent monitor: a coding agent's chat written where the agent keeps it shows on the island's
// agents tab, and a permission request from the agent's hook is answered on the island, once
// Deny and once Allow, with the answer printed to the hook as the agent reads it.
#include "JourneyDesktop.h"

#include <QDateTime>
#include <QUuid>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

using namespace std::chrono_literals;
using pelmora::test::eventually;
using pelmora::test::Journey;
using pelmora::test::JourneyDesktop;
using pelmora::test::TestProcess;

namespace {

constexpr int kAgentsIslandCentre = JourneyDesktop::kWidth / 2;
constexpr int kAgentsIslandTop = JourneyDesktop::kPanelHeight;
// The open island's outline: its width with the ears.
constexpr int kAgentsOpenWidth = 668;

class AgentsJourney : public Journey {
protected:
    std::vector<std::string> peers() const override { return {"tesseract"}; }

    // The island's drawn width: wider once open.
    int drawnWidth() {
        const auto w = desktop->programWindow("PELMORA Island");
        const auto shape = w ? desktop->shapeExtents(w->id) : std::nullopt;
        return shape ? shape->width : -1;
    }

    // A chat as the agent writes it: a person's prompt and the agent's answer, just now, in
    // <home>/.claude/projects/<folder>/<session>.jsonl.
    void writeChat(const std::string& session, const std::string& prompt) {
        const std::string now = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toStdString();
        const std::string cwd = (desktop->home() / "code/larkspur").string();
        std::string folder = cwd;
        std::replace(folder.begin(), folder.end(), '/', '-');
        const auto file = desktop->home() / ".claude/projects" / folder / (session + ".jsonl");
        std::filesystem::create_directories(file.parent_path());
        std::filesystem::create_directories(cwd);
        std::ofstream out(file, std::ios::binary);
        out << R"({"type":"user","isSidechain":false,"entrypoint":"cli","sessionId":")" << session
            << R"(","cwd":")" << cwd << R"(","timestamp":")" << now << R"(","uuid":")" << uuid()
            << R"(","message":{"role":"user","content":")" << prompt << R"("}})" << "\n";
        out << R"({"type":"assistant","isSidechain":false,"entrypoint":"cli","sessionId":")" << session
            << R"(","cwd":")" << cwd << R"(","timestamp":")" << now << R"(","uuid":")" << uuid()
            << R"(","message":{"role":"assistant","model":"claude-sonnet-4-5","stop_reason":"end_turn",)"
            << R"("content":[{"type":"text","text":"Done."}],"usage":{"input_tokens":12,"output_tokens":3}}})"
            << "\n";
    }
    static std::string uuid() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString(); }

    // The hook as the agent runs it, the request on its standard input.
    std::unique_ptr<TestProcess> askPermission(const std::string& session, const std::string& command) {
        const auto event = desktop->home() / ("request-" + uuid() + ".json");
        std::ofstream(event, std::ios::binary)
            << R"({"session_id":")" << session << R"(","cwd":")" << (desktop->home() / "code/larkspur").string()
            << R"(","permission_mode":"default","hook_event_name":"PermissionRequest","tool_name":"Bash",)"
            << R"("tool_input":{"command":")" << command << R"(","description":"A journey's command"}})";
        return desktop->spawn({"/bin/sh", "-c", "exec \"$0\" --agent-hook <'" + event.string() + "'", PELMORA_PROGRAM});
    }

    // The request's notice on the island once it reads the word, and one of its buttons clicked
    // once: Allow or Deny. Text recognition reads the buttons' words badly, so they are found by
    // colour beside the request's title.
    bool answer(const std::string& word, bool allow, std::string& why) {
        const JourneyDesktop::Rect notice{kAgentsIslandCentre - 360, kAgentsIslandTop, 720, 160};
        std::optional<JourneyDesktop::NoticeButtons> buttons;
        std::string said;
        if (!eventually([&] {
                if (desktop->lightPixels(notice) < 200)
                    return false;
                said = desktop->screenText(notice);
                if (said.find(word) == std::string::npos)
                    return false;
                const auto title = desktop->findText(notice, "asks");
                buttons = title ? desktop->noticeButtons(notice, *title) : std::nullopt;
                return buttons.has_value();
            }, 30s)) {
            why = "no request of \"" + word + "\" with Deny and Allow on the island; it reads \"" + said + "\"";
            return false;
        }
        const JourneyDesktop::Rect at = allow ? buttons->main : buttons->second;
        const int x = at.x + at.width / 2, y = at.y + at.height / 2;
        // A notice's buttons take clicks half a second after it came; it came before it was read.
        std::this_thread::sleep_for(500ms);
        if (!desktop->hover(x, y) || !desktop->click(x, y)) {
            why = "xdotool could not click";
            return false;
        }
        return true;
    }
    // What the hook printed and how it ended.
    static std::pair<std::string, std::optional<int>> outcome(TestProcess& hook) {
        std::string printed;
        while (const auto line = hook.readLine(15s))
            printed += *line;
        return {printed, hook.wait(10s)};
    }
};

TEST_F(AgentsJourney, AChatShowsOnTheAgentsTabAndARequestIsDeniedThenAllowedFromTheIsland) {
    ASSERT_TRUE(desktop->launch({"--background"}));
    ASSERT_TRUE(desktop->started());
    const std::string session = uuid();
    writeChat(session, "Sort the larkspur seed list");

    // The island opened under the pointer, its agents tab (the chip after home) clicked: the chat
    // is listed by its prompt.
    const JourneyDesktop::Rect body{kAgentsIslandCentre - 320, kAgentsIslandTop + 30, 640, 200};
    ASSERT_TRUE(desktop->hover(kAgentsIslandCentre, kAgentsIslandTop + 3));
    ASSERT_TRUE(eventually([&] { return drawnWidth() == kAgentsOpenWidth; }, 10s))
        << "the island did not open under the pointer: " << drawnWidth() << " wide";
    ASSERT_TRUE(desktop->hover(kAgentsIslandCentre - 183, kAgentsIslandTop + 16));
    ASSERT_TRUE(desktop->click(kAgentsIslandCentre - 183, kAgentsIslandTop + 16));
    std::string said;
    EXPECT_TRUE(eventually([&] { return (said = desktop->screenText(body)).find("larkspur seed") != std::string::npos; }, 30s))
        << "the agents tab reads \"" << said << "\"";
    ASSERT_TRUE(desktop->hover(200, 700));

    // A request denied on the island: the hook tells the agent so.
    auto first = askPermission(session, "rm -r build/tulips");
    ASSERT_TRUE(first);
    std::string why;
    ASSERT_TRUE(answer("tulips", false, why)) << why;
    auto [denied, deniedStatus] = outcome(*first);
    EXPECT_EQ(deniedStatus, 0);
    EXPECT_NE(denied.find(R"("behavior":"deny")"), std::string::npos) << "the hook printed \"" << denied << "\"";

    // The next one allowed.
    ASSERT_TRUE(desktop->hover(200, 700));
    auto second = askPermission(session, "ls build/marigold");
    ASSERT_TRUE(second);
    ASSERT_TRUE(answer("marigold", true, why)) << why;
    auto [allowed, allowedStatus] = outcome(*second);
    EXPECT_EQ(allowedStatus, 0);
    EXPECT_NE(allowed.find(R"("behavior":"allow")"), std::string::npos) << "the hook printed \"" << allowed << "\"";
}

} // namespace
