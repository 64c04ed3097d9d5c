// SPDX-License-Identifier: MIT
// The desktop widgets beside the running program, as a person keeps them: started from the
// launcher's entry, the gallery adds the computer widget, which stands below the other windows and
// shows what the program sees of this computer; dragged elsewhere it stays there after the
// widgets are started again by the login entry; removed from its menu it goes, with its
// placement and the login entry.
#include "JourneyDesktop.h"

#include <OstrelCore/JSONValue.h>

#include <algorithm>
#include <cctype>
#include <sstream>

using namespace std::chrono_literals;
using pelmora::test::eventually;
using pelmora::test::Journey;
using pelmora::test::JourneyDesktop;
using pelmora::test::TestProcess;

namespace {

// The command of a desktop entry's Exec line as a launcher runs it: the file's own escapes
// undone, then split into arguments at spaces outside double quotes (where a backslash keeps the
// next character), field codes left out and "%%" read as "%". Empty when the entry has none.
std::vector<std::string> execOf(const std::filesystem::path& entry) {
    std::istringstream lines(pelmora::test::fileText(entry));
    std::string exec;
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with("Exec="))
            exec = line.substr(5);
    std::string unescaped;
    for (std::size_t i = 0; i < exec.size(); ++i) {
        if (exec[i] == '\\' && i + 1 < exec.size()) {
            const char next = exec[++i];
            unescaped += next == 's' ? ' ' : next == 'n' ? '\n' : next == 't' ? '\t' : next;
            continue;
        }
        unescaped += exec[i];
    }
    std::vector<std::string> argv;
    std::string word;
    bool quoted = false, started = false;
    for (std::size_t i = 0; i < unescaped.size(); ++i) {
        const char c = unescaped[i];
        if (quoted) {
            if (c == '\\' && i + 1 < unescaped.size())
                word += unescaped[++i];
            else if (c == '"')
                quoted = false;
            else
                word += c;
            continue;
        }
        if (c == '"') {
            quoted = started = true;
        } else if (c == ' ') {
            if (started && !(word.size() == 2 && word[0] == '%'))
                argv.push_back(word);
            word.clear();
            started = false;
        } else if (c == '%' && i + 1 < unescaped.size() && unescaped[i + 1] == '%') {
            word += '%';
            ++i;
            started = true;
        } else {
            word += c;
            started = true;
        }
    }
    if (started && !(word.size() == 2 && word[0] == '%'))
        argv.push_back(word);
    return argv;
}

// The place the placements file keeps for the widget of that kind; none when it keeps none.
std::optional<std::pair<int, int>> keptPlace(const std::string& placements, const std::string& kind) {
    const auto parsed = ostrel::JSONValue::parse(placements);
    if (!parsed || !parsed->isArray())
        return std::nullopt;
    for (const ostrel::JSONValue& item : *parsed->asArray())
        if (item["kind"].stringOr("") == kind)
            if (const auto x = item["x"].asInt(), y = item["y"].asInt(); x && y)
                return std::pair{int(*x), int(*y)};
    return std::nullopt;
}

// The last "NN%" in a line of recognised text.
std::optional<int> lastShare(const std::string& text) {
    std::optional<int> last;
    for (std::size_t at = text.find('%'); at != std::string::npos; at = text.find('%', at + 1)) {
        std::size_t start = at;
        while (start > 0 && std::isdigit(static_cast<unsigned char>(text[start - 1])))
            --start;
        if (start < at && at - start < 4)
            last = std::stoi(text.substr(start, at - start));
    }
    return last;
}

std::string joined(const std::vector<std::string>& words) {
    std::string out;
    for (const std::string& w : words)
        out += (out.empty() ? "" : " ") + w;
    return out;
}

class WidgetsJourney : public Journey {
protected:
    std::vector<std::string> peers() const override { return {"tesseract"}; }

    void TearDown() override {
        if (m_widgets)
            m_widgets->stop();
        Journey::TearDown();
    }

    std::filesystem::path placements() const { return desktop->home() / ".config/PELMORA/widgets.json"; }
    // What the program last wrote for the widgets, for a failure's message.
    std::string snapshot() const {
        return pelmora::test::fileText(desktop->home() / ".local/share/PELMORA/Widgets/snapshot.json");
    }
    std::filesystem::path loginEntry() const {
        return desktop->home() / ".config/autostart/com.pelmora.menu.widgets.desktop";
    }
    // The widgets' program started by a desktop entry's command, as the launcher or the login does.
    bool startFrom(const std::filesystem::path& entry) {
        const std::vector<std::string> argv = execOf(entry);
        if (argv.empty())
            return false;
        m_widgets = desktop->spawn(argv);
        return m_widgets != nullptr;
    }
    // The widgets' program's window of that title on the screen, once there is one.
    std::optional<JourneyDesktop::Window> widgetsWindow(const std::string& title, std::chrono::milliseconds timeout = 20s) {
        std::optional<JourneyDesktop::Window> found;
        eventually([&] {
            found.reset();
            if (!m_widgets)
                return false;
            for (const auto& managed : desktop->x11().managedWindows(m_widgets->pid()))
                if (managed.name == title)
                    if (const auto frame = desktop->geometry(managed.window))
                        found = JourneyDesktop::Window{managed.window, title, *frame};
            return found.has_value();
        }, timeout);
        return found;
    }
    bool widgetsWindowGone(const std::string& title) {
        return eventually([&] {
            for (const auto& managed : desktop->x11().managedWindows(m_widgets->pid()))
                if (managed.name == title)
                    return false;
            return true;
        }, 10s);
    }
    std::vector<std::string> widgetState(unsigned long window) {
        for (const auto& managed : desktop->x11().managedWindows(m_widgets->pid()))
            if (managed.window == window)
                return managed.state;
        return {};
    }
    // The computer widget shows what the program reads of this computer: under its gauges the
    // processor's name and the memory's, the memory's gauge (the last) with a share in use, not
    // the zeros of a sample not yet taken. The names are read as a strip of their own, and the
    // memory's share inside its ring, over its name: text recognition loses words beside the
    // rings, and reads a nearly full ring (a processor busy at 99 %) as dashes.
    bool showsTheComputer(const JourneyDesktop::Rect& area, std::string& said) {
        // The program's first reading reaches the widget at a tick of its feed after it is taken,
        // which a machine busy with many journeys delays past a quarter of a minute.
        return eventually([&] {
            const JourneyDesktop::Rect namesStrip{area.x, area.y + 110, area.width, 56};
            const std::string names = desktop->screenText(namesStrip);
            const std::optional<JourneyDesktop::Rect> memory = desktop->findText(namesStrip, "memory");
            std::string share;
            if (memory)
                share = desktop->screenText({memory->x + memory->width / 2 - 26, area.y + 68, 52, 24});
            said = names + " | " + share;
            const std::optional<int> last = lastShare(share);
            return names.find("processor") != std::string::npos && memory && last && *last > 0;
        }, 45s);
    }

    std::unique_ptr<TestProcess> m_widgets;
};

TEST_F(WidgetsJourney, AnAddedWidgetStaysBelowWhereItWasDraggedAcrossARestartAndGoesWhenRemoved) {
    ASSERT_TRUE(desktop->launch({"--background"}));
    ASSERT_TRUE(desktop->started());

    // "PELMORA Widgets" from the launcher: its gallery, as nothing is placed yet.
    const std::filesystem::path launcherEntry =
        std::filesystem::path(PELMORA_BINARY_DIR) / "share/applications/com.pelmora.menu.widgets.desktop";
    ASSERT_TRUE(startFrom(launcherEntry)) << "no command in " << launcherEntry;
    const auto gallery = widgetsWindow("Widgets");
    ASSERT_TRUE(gallery) << "the launcher's entry (" << joined(execOf(launcherEntry)) << ") showed no gallery";

    // The computer's card ends its description with "as PELMORA sees them"; its sizes' Add
    // buttons are under it, the medium one second.
    std::optional<JourneyDesktop::Rect> description, small, medium;
    ASSERT_TRUE(eventually([&] { return (description = desktop->findText(gallery->frame, "sees them")).has_value(); }, 15s))
        << "no computer card in the gallery; it reads \"" << desktop->screenText(gallery->frame) << "\"";
    const JourneyDesktop::Rect sizes{gallery->frame.x, description->bottom(), gallery->frame.width, 160};
    ASSERT_TRUE(eventually([&] {
        small = desktop->findText(sizes, "add");
        medium = small ? desktop->findText({small->right() + 8, small->y - 6, gallery->frame.right() - small->right() - 8,
                                            small->height + 12}, "add")
                       : std::nullopt;
        return medium.has_value();
    }, 10s)) << "not two Add buttons under the computer card; they read \"" << desktop->screenText(sizes) << "\"";
    ASSERT_TRUE(desktop->hover(medium->x + medium->width / 2, medium->y + medium->height / 2));
    ASSERT_TRUE(desktop->click(medium->x + medium->width / 2, medium->y + medium->height / 2));

    // The widget: the medium size's window, below the gallery although it came after it.
    auto widget = widgetsWindow("Computer", 10s);
    ASSERT_TRUE(widget) << "the Add button put no computer widget on the desktop";
    EXPECT_EQ(widget->frame.width, 364);
    EXPECT_EQ(widget->frame.height, 170);
    const auto state = widgetState(widget->id);
    EXPECT_NE(std::find(state.begin(), state.end(), "BELOW"), state.end()) << "the widget is not kept below the others";
    const auto widgetPlace = desktop->stackingPlace(widget->id), galleryPlace = desktop->stackingPlace(gallery->id);
    ASSERT_TRUE(widgetPlace && galleryPlace);
    EXPECT_LT(*widgetPlace, *galleryPlace) << "the widget stands over the gallery";
    ASSERT_TRUE(eventually([&] { return pelmora::test::fileText(placements()).find("\"PELMORAMac\"") != std::string::npos; }, 10s))
        << "the placement was not kept: \"" << pelmora::test::fileText(placements()) << "\"";
    EXPECT_TRUE(std::filesystem::exists(loginEntry())) << "no login entry while a widget is placed";

    // The gallery closed as a person closes a window: the widget shows the program's view.
    ASSERT_TRUE(desktop->activate(gallery->id) && desktop->key("alt+F4"));
    ASSERT_TRUE(widgetsWindowGone("Widgets")) << "Alt+F4 left the gallery open";
    std::string said;
    EXPECT_TRUE(showsTheComputer(widget->frame, said)) << "the widget reads \"" << said << "\"; the program wrote " << snapshot();

    // Dragged by a hand to another place of the desktop.
    const int fromX = widget->frame.x + widget->frame.width / 2, fromY = widget->frame.y + widget->frame.height / 2;
    const int dx = 640, dy = 420;
    ASSERT_EQ(desktop->x11().xdotool({"mousemove", std::to_string(fromX), std::to_string(fromY), "sleep", "0.1", "mousedown", "1",
                                      "sleep", "0.1", "mousemove", std::to_string(fromX + 20), std::to_string(fromY + 10),
                                      "sleep", "0.1", "mousemove", std::to_string(fromX + dx / 2), std::to_string(fromY + dy / 2),
                                      "sleep", "0.1", "mousemove", std::to_string(fromX + dx), std::to_string(fromY + dy),
                                      "sleep", "0.1", "mouseup", "1"}),
              0);
    const JourneyDesktop::Rect moved{widget->frame.x + dx, widget->frame.y + dy, widget->frame.width, widget->frame.height};
    std::string stored;
    ASSERT_TRUE(eventually([&] {
        const auto now = desktop->geometry(widget->id);
        stored = pelmora::test::fileText(placements());
        return now && *now == moved && keptPlace(stored, "PELMORAMac") == std::pair{moved.x, moved.y};
    }, 10s)) << "after the drag the widget stands at " << desktop->geometry(widget->id).value_or(JourneyDesktop::Rect{}).x << ","
             << desktop->geometry(widget->id).value_or(JourneyDesktop::Rect{}).y << " and its placement reads \"" << stored << "\"";

    // The widgets ended (the person logs out) and started by the login entry: the widget is back
    // where it was left, drawn, with no gallery.
    ASSERT_TRUE(m_widgets->terminate(10s)) << "the widgets' program did not end";
    ASSERT_TRUE(startFrom(loginEntry())) << "no command in the login entry: \"" << pelmora::test::fileText(loginEntry()) << "\"";
    widget = widgetsWindow("Computer");
    ASSERT_TRUE(widget) << "the login entry (" << joined(execOf(loginEntry())) << ") brought no widget back";
    EXPECT_TRUE(eventually([&] { return desktop->geometry(widget->id) == std::optional(moved); }, 10s))
        << "after the restart the widget stands at " << widget->frame.x << "," << widget->frame.y << ", not at " << moved.x
        << "," << moved.y;
    EXPECT_TRUE(showsTheComputer(moved, said)) << "after the restart the widget reads \"" << said << "\"; the program wrote " << snapshot();
    EXPECT_FALSE(widgetsWindow("Widgets", 0ms)) << "the gallery came with placed widgets";

    // Its menu, by the right button, removes it.
    const int atX = moved.x + 60, atY = moved.y + 40;
    ASSERT_TRUE(desktop->hover(atX, atY) && desktop->click(atX, atY, 3));
    const JourneyDesktop::Rect menu{atX - 10, atY - 10, 320, 120};
    std::optional<JourneyDesktop::Rect> remove;
    ASSERT_TRUE(eventually([&] { return (remove = desktop->findText(menu, "remove")).has_value(); }, 10s))
        << "no \"Remove widget\" in its menu; it reads \"" << desktop->screenText(menu) << "\"";
    ASSERT_TRUE(desktop->hover(remove->x + remove->width / 2, remove->y + remove->height / 2));
    ASSERT_TRUE(desktop->click(remove->x + remove->width / 2, remove->y + remove->height / 2));
    EXPECT_TRUE(widgetsWindowGone("Computer")) << "the widget stayed on the desktop";
    EXPECT_TRUE(eventually([&] { return pelmora::test::fileText(placements()).find("PELMORAMac") == std::string::npos; }, 10s))
        << "its placement stayed: \"" << pelmora::test::fileText(placements()) << "\"";
    EXPECT_TRUE(eventually([&] { return !std::filesystem::exists(loginEntry()); }, 10s))
        << "the login entry stayed with no widget placed";
}

} // namespace
