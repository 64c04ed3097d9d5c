// SPDX-License-Identifier: MIT
// The program's floating surfaces as a person sees them on the journeys' desktop, over busy
// windows (a terminal full of text, a photo), without and with a compositing manager (xcompmgr,
// which blends but never blurs), in each language: the main panel, the clipboard panel and the
// command bar, each a screenshot of the whole screen. A program a person runs
// (scripts/live-pictures), not a test: what it draws is for eyes to judge.
//
//   live_pictures <folder> [--languages en,ru,uk,fr] [--photo file]
#include "JourneyDesktop.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

using namespace pelmora::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

std::vector<std::string> split(const std::string& text) {
    std::vector<std::string> out;
    std::string part;
    for (char c : text + ",") {
        if (c != ',') {
            part += c;
        } else if (!part.empty()) {
            out.push_back(part);
            part.clear();
        }
    }
    return out;
}

// The whole screen into file, as the X server shows it (composited or not).
bool shoot(JourneyDesktop& desktop, const fs::path& file) {
    const auto outcome = desktop.run({"import", "-window", "root", file.string()}, 30s);
    if (outcome.status != 0 || !fs::exists(file)) {
        std::fprintf(stderr, "live-pictures: import wrote no %s: %s\n", file.c_str(), outcome.output.c_str());
        return false;
    }
    std::printf("%s\n", file.c_str());
    return true;
}

// A photo-like picture when none is given: a sunset of gradients and hard-edged shapes, made by
// ImageMagick.
fs::path makePhoto(JourneyDesktop& desktop) {
    const fs::path photo = desktop.home() / "photo.png";
    desktop.run({"convert", "-size", "760x900", "gradient:#f6c27a-#2b3d6b", "-fill", "#ffffff", "-draw",
                 "circle 560,200 600,240", "-fill", "#10151f", "-draw", "polygon 0,900 180,520 360,700 520,480 760,760 760,900",
                 "-fill", "#e9e2d0", "-draw", "rectangle 80,80 300,300", photo.string()},
                60s);
    return photo;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: live_pictures <folder> [--languages en,ru,uk,fr] [--photo file]\n");
        return 2;
    }
    const fs::path folder = fs::absolute(argv[1]);
    std::vector<std::string> languages{"en", "ru", "uk", "fr"};
    std::string photoFile;
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--languages")
            languages = split(argv[i + 1]);
        else if (option == "--photo")
            photoFile = argv[i + 1];
    }
    std::error_code error;
    fs::create_directories(folder, error);
    if (!fs::is_directory(folder)) {
        std::fprintf(stderr, "live-pictures: cannot make %s\n", folder.c_str());
        return 2;
    }
    int failures = 0;
    for (const bool compositor : {false, true}) {
        JourneyDesktop::Options options;
        options.compositor = compositor;
        std::vector<std::string> programs = JourneyDesktop::needs(options);
        programs.insert(programs.end(), {"xterm", "display", "import", "convert"});
        if (const auto absent = JourneyDesktop::missing(programs)) {
            std::fprintf(stderr, "live-pictures: %s is not installed\n", absent->c_str());
            return 2;
        }
        for (const std::string& language : languages) {
            std::string failure;
            auto desktop = JourneyDesktop::start(options, failure);
            if (!desktop) {
                std::fprintf(stderr, "live-pictures: no desktop: %s\n", failure.c_str());
                return 2;
            }
            desktop->writeSettings(R"({"language": ")" + language + R"("})");
            // The busy windows: a photo on the left, a terminal full of text on the right, under
            // the main panel.
            auto terminal = desktop->spawn({"xterm", "-geometry", "150x62+560+30", "-fa", "DejaVu Sans Mono", "-fs", "9",
                                            "-bg", "#101214", "-fg", "#e8e8e8", "-e", "sh", "-c",
                                            "ls -l --color=always /usr/bin | head -120; paste -d ' ' - - - < /usr/share/common-licenses/GPL-3; sleep 3600"});
            const fs::path photo = photoFile.empty() ? makePhoto(*desktop) : fs::path(photoFile);
            auto viewer = desktop->spawn({"display", "-geometry", "+0+30", photo.string()});
            std::this_thread::sleep_for(3s);
            if (!desktop->launch({"--background"}) || !desktop->started()) {
                std::fprintf(stderr, "live-pictures: the program did not start (%s)\n", language.c_str());
                ++failures;
                continue;
            }
            const std::string stem = std::string(compositor ? "live-xcompmgr-" : "live-plain-");
            std::string why;
            if (desktop->panelByHotKey(why)) {
                std::this_thread::sleep_for(1500ms);
                failures += shoot(*desktop, folder / (stem + "panel-" + language + ".png")) ? 0 : 1;
                desktop->key("Escape");
            } else {
                std::fprintf(stderr, "live-pictures: no panel (%s): %s\n", language.c_str(), why.c_str());
                ++failures;
            }
            std::this_thread::sleep_for(800ms);
            struct Surface {
                const char* name;
                const char* keys;
                int width, height;
            };
            for (const Surface& surface : {Surface{"clipboard", "ctrl+alt+v", 200, 200},
                                           Surface{"command-bar", "ctrl+alt+space", 600, 300}}) {
                if (desktop->key(surface.keys) && desktop->focusedProgramWindow(surface.width, surface.height)) {
                    std::this_thread::sleep_for(1200ms);
                    failures += shoot(*desktop, folder / (stem + surface.name + "-" + language + ".png")) ? 0 : 1;
                    desktop->key("Escape");
                } else {
                    std::fprintf(stderr, "live-pictures: %s did not open (%s)\n", surface.keys, language.c_str());
                    ++failures;
                }
                std::this_thread::sleep_for(800ms);
            }
        }
    }
    return failures == 0 ? 0 : 1;
}
