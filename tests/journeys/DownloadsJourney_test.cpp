// SPDX-License-Identifier: MIT
// Downloads: a file fetched from a web server on this computer into the downloads folder, the way
// a browser writes one (a partial file renamed when done), shows in the island's notice, whose
// Open opens it with the person's default application, and in the files tab, whose folder button
// opens the downloads folder.
#include "JourneyDesktop.h"

#include <filesystem>
#include <fstream>

using namespace std::chrono_literals;
using pelmora::test::eventually;
using pelmora::test::Journey;
using pelmora::test::JourneyDesktop;
using pelmora::test::TestProcess;

namespace {

constexpr int kDownloadsIslandCentre = JourneyDesktop::kWidth / 2;
constexpr int kDownloadsIslandTop = JourneyDesktop::kPanelHeight;
constexpr int kDownloadsOpenWidth = 668;

// A web server on a free loopback port (printed first) that serves one file slowly.
constexpr const char* kTrickleServer = R"(
import http.server, os, sys, time
path = sys.argv[1]
class Slow(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        data = open(path, 'rb').read()
        self.send_response(200)
        self.send_header('Content-Length', str(len(data)))
        self.send_header('Content-Type', 'text/plain')
        self.end_headers()
        for at in range(0, len(data), 16384):
            self.wfile.write(data[at:at + 16384])
            self.wfile.flush()
            time.sleep(0.1)
    def log_message(self, *args):
        pass
server = http.server.HTTPServer(('127.0.0.1', 0), Slow)
print(server.server_address[1], flush=True)
server.serve_forever()
)";

class DownloadsJourney : public Journey {
protected:
    std::vector<std::string> peers() const override {
        return {"tesseract", "curl", "/usr/bin/python3", "xdg-open", "xdg-mime"};
    }

    void SetUp() override {
        Journey::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // The person's default application for text and for folders: one that notes what it
        // was asked to open.
        opened = desktop->home() / "opened.txt";
        const auto viewer = desktop->home() / "bin/journey-viewer";
        std::filesystem::create_directories(viewer.parent_path());
        std::ofstream(viewer) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << opened.string() << "'\n";
        std::filesystem::permissions(viewer, std::filesystem::perms::owner_all);
        const auto applications = desktop->home() / ".local/share/applications";
        std::filesystem::create_directories(applications);
        std::ofstream(applications / "journey-viewer.desktop")
            << "[Desktop Entry]\nType=Application\nName=Journey Viewer\nExec=" << viewer.string()
            << " %f\nMimeType=text/plain;inode/directory;\n";
        std::filesystem::create_directories(desktop->home() / ".config");
        std::ofstream(desktop->home() / ".config/mimeapps.list")
            << "[Default Applications]\ntext/plain=journey-viewer.desktop\ninode/directory=journey-viewer.desktop\n";
        downloads = desktop->home() / "Downloads";
        std::filesystem::create_directories(downloads);
    }

    int drawnWidth() {
        const auto w = desktop->programWindow("PELMORA Island");
        const auto shape = w ? desktop->shapeExtents(w->id) : std::nullopt;
        return shape ? shape->width : -1;
    }
    // A web server on this computer serving the file; its address.
    std::string serve(const std::string& name, std::size_t bytes) {
        const auto site = desktop->home() / "site";
        std::filesystem::create_directories(site);
        std::ofstream(site / name, std::ios::binary) << std::string(bytes, 'x');
        // It sends the file in small pieces a tenth of a second apart, as a slow line does.
        server = desktop->spawn({"/usr/bin/python3", "-u", "-c", kTrickleServer, (site / name).string()});
        if (!server)
            return {};
        const auto port = server->readLine(20s);
        if (!port || port->empty())
            return {};
        return "http://127.0.0.1:" + *port + "/" + name;
    }
    // A light button on the dark island, read on its own: Tesseract reads its dark word only
    // where the light surface is most of the picture.
    std::optional<JourneyDesktop::Rect> button(const JourneyDesktop::Rect& row, const std::string& word) {
        constexpr int step = 8;
        // The rightmost run of light columns: the button ends the row.
        int left = -1, right = -1;
        for (int x = row.right() - step; x >= row.x; x -= step) {
            const bool light = desktop->lightPixels({x, row.y, step, row.height}) >= step * 15;
            if (light && right < 0)
                right = x + step;
            if (light)
                left = x;
            else if (right >= 0)
                break;
        }
        if (left < 0)
            return std::nullopt;
        int top = -1, bottom = -1;
        for (int y = row.y; y + 2 <= row.bottom(); y += 2)
            if (desktop->lightPixels({left, y, right - left, 2}) >= (right - left)) {
                if (top < 0)
                    top = y;
                bottom = y + 2;
            }
        if (top < 0)
            return std::nullopt;
        return desktop->findText({left, top, right - left, bottom - top}, word);
    }
    bool openedHolds(const std::string& text) {
        return eventually([&] { return pelmora::test::fileText(opened).find(text) != std::string::npos; }, 20s);
    }

    std::filesystem::path opened, downloads;
    std::unique_ptr<TestProcess> server;
};

TEST_F(DownloadsJourney, AFinishedDownloadShowsAndItsOpenAndTheFolderButtonOpenWithTheDefaultApplication) {
    ASSERT_TRUE(desktop->launch({"--background"}));
    ASSERT_TRUE(desktop->started());
    const std::string url = serve("larkspur-notes.txt", 200 * 1024);
    ASSERT_FALSE(url.empty()) << "the web server did not come up";

    // Fetched as a browser does, into a partial file put in place when complete.
    const auto file = downloads / "larkspur-notes.txt";
    const auto fetched = desktop->run({"curl", "-sS", "-o", file.string() + ".part", url}, 30s);
    ASSERT_EQ(fetched.status, 0) << fetched.output;
    std::filesystem::rename(file.string() + ".part", file);

    // Its notice on the island, with the file's name and Open.
    const JourneyDesktop::Rect notice{kDownloadsIslandCentre - 360, kDownloadsIslandTop, 720, 120};
    std::optional<JourneyDesktop::Rect> open;
    std::string said;
    // Under the pointer, as a person reaching for it, it stays while read.
    ASSERT_TRUE(eventually([&] { return desktop->lightPixels(notice) > 200; }, 30s))
        << "no notice of the download on the island";
    ASSERT_TRUE(desktop->hover(kDownloadsIslandCentre, kDownloadsIslandTop + 50));
    ASSERT_TRUE(eventually([&] {
        said = desktop->screenText(notice);
        // Its name without the first letter: the screen reader takes that "l" for an "i" now and then.
        if (said.find("arkspur") == std::string::npos)
            return false;
        open = button(notice, "open");
        return open.has_value();
    }, 20s)) << "no notice of the download with Open; the island reads \"" << said << "\"";
    ASSERT_TRUE(desktop->hover(open->x + open->width / 2, open->y + open->height / 2));
    ASSERT_TRUE(desktop->click(open->x + open->width / 2, open->y + open->height / 2));
    EXPECT_TRUE(openedHolds(file.string())) << "Open did not open the file; the default application got \""
                                            << pelmora::test::fileText(opened) << "\"";

    // The files tab lists it; its folder button opens the downloads folder.
    ASSERT_TRUE(desktop->hover(200, 700));
    ASSERT_TRUE(eventually([&] { return drawnWidth() < kDownloadsOpenWidth; }, 15s));
    ASSERT_TRUE(desktop->hover(kDownloadsIslandCentre, kDownloadsIslandTop + 3));
    ASSERT_TRUE(eventually([&] { return drawnWidth() == kDownloadsOpenWidth; }, 10s))
        << "the island did not open under the pointer: " << drawnWidth() << " wide";
    ASSERT_TRUE(desktop->hover(kDownloadsIslandCentre - 152, kDownloadsIslandTop + 16));
    ASSERT_TRUE(desktop->click(kDownloadsIslandCentre - 152, kDownloadsIslandTop + 16));
    const JourneyDesktop::Rect body{kDownloadsIslandCentre - 320, kDownloadsIslandTop + 30, 640, 200};
    EXPECT_TRUE(eventually([&] { return (said = desktop->screenText(body)).find("arkspur") != std::string::npos; }, 20s))
        << "the files tab reads \"" << said << "\"";
    // The folder button at the end of the downloads column's header.
    const auto header = desktop->findText(body, "downloads");
    ASSERT_TRUE(header) << "no downloads column; the files tab reads \"" << said << "\"";
    const int folderX = kDownloadsIslandCentre + 293, folderY = header->y + header->height / 2;
    ASSERT_TRUE(desktop->hover(folderX, folderY));
    ASSERT_TRUE(desktop->click(folderX, folderY));
    EXPECT_TRUE(eventually([&] {
        return pelmora::test::fileText(opened).find(downloads.string() + "\n") != std::string::npos ||
               pelmora::test::fileText(opened).find(downloads.string() + "/\n") != std::string::npos;
    }, 20s)) << "the folder button did not open the downloads folder; the default application got \""
             << pelmora::test::fileText(opened) << "\"";
}

} // namespace
