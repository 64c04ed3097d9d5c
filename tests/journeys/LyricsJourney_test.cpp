// SPDX-License-Identifier: MIT
// The synced lyrics of the song mpv plays, looked up on a stand-in of the lyrics service on
// loopback and sung line by line in the island's home tab as the song goes on.
#include "JourneyDesktop.h"

#include <httplib.h>

#include <atomic>
#include <thread>

using namespace std::chrono_literals;
using pelmora::test::eventually;
using pelmora::test::Journey;
using pelmora::test::JourneyDesktop;

namespace lyrics {

constexpr int kIslandCentre = JourneyDesktop::kWidth / 2;
constexpr int kIslandTop = JourneyDesktop::kPanelHeight;
constexpr const char* kMprisScript = "/usr/lib/mpv-mpris/mpris.so";

// The service's answer for the one song it knows; any other lookup is not found.
class LyricsStandIn {
public:
    LyricsStandIn() {
        const auto handle = [this](const httplib::Request& request, httplib::Response& response) {
            ++m_asked;
            const bool known = request.get_param_value("track_name") == "Harbour Lights" &&
                               request.get_param_value("artist_name") == "Quay Band";
            if (!known) {
                response.status = 404;
                response.set_content(R"({"code":404})", "application/json");
                return;
            }
            // The first line at once, the second two seconds in; the third long after the journey.
            const std::string synced = "[00:00.00]Lanterns sway\\n[00:02.00]Boats come home\\n[01:40.00]Gulls at dawn";
            const std::string answer = R"({"trackName":"Harbour Lights","artistName":"Quay Band","duration":120,)"
                                       R"("syncedLyrics":")" + synced + R"(","plainLyrics":"Lanterns sway"})";
            response.status = 200;
            response.set_content(request.path == "/api/search" ? "[" + answer + "]" : answer, "application/json");
        };
        m_server.Get("/api/get", handle);
        m_server.Get("/api/search", handle);
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        eventually([&] { return m_server.is_running(); }, 10s);
    }
    ~LyricsStandIn() {
        m_server.stop();
        m_thread.join();
    }
    std::string address() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    int asked() const { return m_asked; }

private:
    httplib::Server m_server;
    int m_port = 0;
    std::atomic<int> m_asked{0};
    std::thread m_thread;
};

class LyricsJourney : public Journey {
protected:
    std::vector<std::string> peers() const override { return {"tesseract", "mpv", "ffmpeg", "playerctl"}; }
    void SetUp() override {
        if (!std::filesystem::exists(kMprisScript))
            GTEST_SKIP() << "mpv-mpris is not installed; the journey needs it";
        Journey::SetUp();
    }
};

TEST_F(LyricsJourney, TheSungLineFollowsTheSongOnTheIsland) {
    LyricsStandIn service;
    desktop->writeSettings(R"({"lyrics.address": ")" + service.address() + R"("})");
    const auto song = desktop->home() / "harbour.ogg";
    ASSERT_EQ(desktop->run({"ffmpeg", "-loglevel", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=120",
                            "-metadata", "title=Harbour Lights", "-metadata", "artist=Quay Band", song.string()})
                  .status,
              0)
        << "no song made";
    ASSERT_TRUE(desktop->launch({"--background"}));
    ASSERT_TRUE(desktop->started());
    // mpv holds the song at its start until the person plays it.
    auto mpv = desktop->spawn({"mpv", "--no-config", "--no-input-terminal", "--really-quiet", "--no-video",
                               "--pause", "--ao=pulse", std::string("--script=") + kMprisScript, song.string()});
    ASSERT_TRUE(mpv);
    ASSERT_TRUE(eventually([&] { return service.asked() > 0; }, 20s)) << "the program never asked for the lyrics";

    // The person rests the pointer on the island: its home tab shows the first line with the
    // next one under it, and once the song plays it moves on to the second at two seconds.
    ASSERT_TRUE(desktop->hover(kIslandCentre, kIslandTop + 3));
    const JourneyDesktop::Rect card{kIslandCentre - 360, kIslandTop, 720, 260};
    std::string said;
    ASSERT_TRUE(eventually([&] {
        said = desktop->screenText(card);
        return said.find("lanterns sway") != std::string::npos;
    }, 20s)) << "before playing the home tab reads \"" << said << "\"";
    ASSERT_EQ(desktop->run({"playerctl", "play"}).status, 0);
    EXPECT_TRUE(eventually([&] {
        said = desktop->screenText(card);
        return said.find("boats come home") != std::string::npos && said.find("lanterns sway") == std::string::npos;
    }, 20s)) << "while playing the home tab reads \"" << said << "\"";
}

} // namespace lyrics
