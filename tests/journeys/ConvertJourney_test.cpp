// SPDX-License-Identifier: MIT
// A picture handed to the running program as a file manager hands it, turned into a JPEG on the
// format wheel by a click on its format, the JPEG beside the picture. A file manager asks the
// program on the session bus (its desktop entry is D-Bus activatable) or runs the entry's command
// line with the file; both reach the wheel.
#include "JourneyDesktop.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

using namespace std::chrono_literals;
using pelmora::test::eventually;
using pelmora::test::Journey;
using pelmora::test::JourneyDesktop;

namespace convert {

// Where a word is on the wheel: its names are coloured on dark glass, too faint for Tesseract
// as the desktop's own reading gives it, so the picture is stretched to black on white first and
// read as scattered words.
std::optional<JourneyDesktop::Rect> findOnWheel(JourneyDesktop& desktop, JourneyDesktop::Rect area,
                                                const std::string& word) {
    // Only what is on the screen can be read.
    const int right = std::min(area.right(), JourneyDesktop::kWidth), bottom = std::min(area.bottom(), JourneyDesktop::kHeight);
    area.x = std::max(area.x, 0);
    area.y = std::max(area.y, 0);
    area.width = right - area.x;
    area.height = bottom - area.y;
    if (area.width <= 0 || area.height <= 0)
        return std::nullopt;
    Display* display = XOpenDisplay(desktop.x11().display().c_str());
    if (!display)
        return std::nullopt;
    XImage* image = XGetImage(display, DefaultRootWindow(display), area.x, area.y, unsigned(area.width),
                              unsigned(area.height), AllPlanes, ZPixmap);
    if (!image) {
        XCloseDisplay(display);
        return std::nullopt;
    }
    const auto file = desktop.home() / "wheel.pgm";
    {
        std::ofstream out(file, std::ios::binary);
        out << "P5\n" << area.width * 2 << " " << area.height * 2 << "\n255\n";
        std::string row(std::size_t(area.width) * 2, '\0');
        for (int j = 0; j < area.height; ++j) {
            for (int i = 0; i < area.width; ++i) {
                const unsigned long p = XGetPixel(image, i, j);
                const unsigned grey = (((p >> 16) & 0xff) * 30 + ((p >> 8) & 0xff) * 59 + (p & 0xff) * 11) / 100;
                // Light letters on the dark wheel become black on white.
                row[std::size_t(i) * 2] = row[std::size_t(i) * 2 + 1] = char(grey > 90 ? 0 : 255);
            }
            out << row << row;
        }
    }
    XDestroyImage(image);
    XCloseDisplay(display);
    std::istringstream rows(desktop.run({"tesseract", file.string(), "stdout", "--psm", "11", "tsv"}, 60s).output);
    std::string wanted = word;
    std::transform(wanted.begin(), wanted.end(), wanted.begin(), [](unsigned char c) { return std::tolower(c); });
    for (std::string row; std::getline(rows, row);) {
        std::istringstream fields(row);
        int level = 0, page = 0, block = 0, paragraph = 0, line = 0, number = 0, left = 0, top = 0, width = 0, height = 0;
        double confidence = 0;
        std::string text;
        if (!(fields >> level >> page >> block >> paragraph >> line >> number >> left >> top >> width >> height >>
              confidence >> text) ||
            level != 5)
            continue;
        std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
        if (text == wanted)
            return JourneyDesktop::Rect{area.x + left / 2, area.y + top / 2, width / 2, height / 2};
    }
    return std::nullopt;
}

// How the file reaches the program: GIO's "open" with the program made the picture's
// application (the bus), GIO launching the entry by its file (the command line) while the
// program runs, or the program started on the file by its command line.
enum class Way { bus, commandLine, firstStart };

class ConvertJourney : public Journey, public ::testing::WithParamInterface<Way> {
protected:
    std::vector<std::string> peers() const override { return {"tesseract", "gio", "ffmpeg"}; }
    static std::string tail(const std::string& text) { return text.size() > 2000 ? text.substr(text.size() - 2000) : text; }
    static std::string listing(const std::filesystem::path& folder) {
        std::string names;
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(folder, ignored))
            names += (names.empty() ? "" : ", ") + entry.path().filename().string();
        return names.empty() ? "nothing" : names;
    }
    // The first JPEG in the folder, by its first bytes.
    std::optional<std::filesystem::path> jpegIn(const std::filesystem::path& folder) {
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
            std::ifstream in(entry.path(), std::ios::binary);
            unsigned char head[3] = {};
            in.read(reinterpret_cast<char*>(head), 3);
            if (in && head[0] == 0xff && head[1] == 0xd8 && head[2] == 0xff)
                return entry.path();
        }
        return std::nullopt;
    }
};

TEST_P(ConvertJourney, APictureOpenedWithTheProgramBecomesAJpegBesideIt) {
    const auto folder = desktop->home() / "Pictures";
    std::filesystem::create_directories(folder);
    const auto picture = folder / "harbour.png";
    ASSERT_EQ(desktop->run({"ffmpeg", "-loglevel", "error", "-f", "lavfi", "-i", "color=c=teal:s=96x64", "-frames:v",
                            "1", picture.string()})
                  .status,
              0);
    // The program's desktop entry as installed for the person.
    const auto entries = desktop->home() / ".local/share/applications";
    std::filesystem::create_directories(entries);
    const auto entry = entries / "com.pelmora.menu.desktop";
    std::filesystem::copy_file(std::string(PELMORA_BINARY_DIR) + "/share/applications/com.pelmora.menu.desktop", entry);

    if (GetParam() == Way::firstStart) {
        ASSERT_TRUE(desktop->launch({"--background", "file://" + picture.string()}));
    } else {
        ASSERT_TRUE(desktop->launch({"--background"}));
        ASSERT_TRUE(desktop->started());
        if (GetParam() == Way::bus) {
            ASSERT_EQ(desktop->run({"gio", "mime", "image/png", entry.filename().string()}).status, 0);
        }
        const auto opened = GetParam() == Way::bus ? desktop->run({"gio", "open", picture.string()})
                                                   : desktop->run({"gio", "launch", entry.string(), picture.string()});
        ASSERT_EQ(opened.status, 0) << opened.output;
    }
    // The wheel: the program's one window that big while the panel stays hidden.
    std::optional<JourneyDesktop::Window> wheel;
    ASSERT_TRUE(eventually([&] { return (wheel = desktop->programWindow("", 400, 400)).has_value(); }, 20s))
        << "no format wheel; " << desktop->describeWindows();
    EXPECT_TRUE(eventually([&] { return desktop->x11().focusedWindow() == wheel->id; }, 10s))
        << "the wheel has no keyboard; " << desktop->describeWindows();
    std::optional<JourneyDesktop::Rect> jpeg;
    ASSERT_TRUE(eventually([&] { return (jpeg = findOnWheel(*desktop, wheel->frame, "jpeg")).has_value(); }, 20s))
        << "no JPEG on the wheel; it reads \"" << desktop->screenText(wheel->frame) << "\"";
    ASSERT_TRUE(desktop->hover(jpeg->x + jpeg->width / 2, jpeg->y + jpeg->height / 2));
    ASSERT_TRUE(desktop->click(jpeg->x + jpeg->width / 2, jpeg->y + jpeg->height / 2));
    std::optional<std::filesystem::path> made;
    EXPECT_TRUE(eventually([&] { return (made = jpegIn(folder)).has_value(); }, 20s))
        << "no JPEG beside the picture; the folder holds " << listing(folder) << "; " << desktop->describeWindows()
        << "; the wheel's place reads \"" << desktop->screenText(wheel->frame) << "\"; the island reads \""
        << desktop->screenText({0, 0, JourneyDesktop::kWidth, 340}) << "\"; the program said: " << tail(desktop->programLog());
    if (made) {
        EXPECT_EQ(made->extension(), ".jpg") << *made;
    }
    EXPECT_TRUE(std::filesystem::exists(picture)) << "the picture itself is gone";
}

INSTANTIATE_TEST_SUITE_P(Launcher, ConvertJourney, ::testing::Values(Way::bus, Way::commandLine, Way::firstStart),
                         [](const ::testing::TestParamInfo<Way>& info) {
                             switch (info.param) {
                             case Way::bus: return std::string("OverTheBus");
                             case Way::commandLine: return std::string("ByCommandLine");
                             case Way::firstStart: return std::string("StartedOnTheFile");
                             }
                             return std::string();
                         });

} // namespace convert
