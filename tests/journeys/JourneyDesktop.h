// SPDX-License-Identifier: MIT
#pragma once

#include "X11Session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct _XDisplay;

namespace pelmora::test {

// The whole of a file as bytes; empty when it cannot be read.
std::string fileText(const std::filesystem::path& file);

// A desktop like a person's, started for one journey: an X server (Xvfb, or Xephyr on the
// caller's display with PELMORA_JOURNEY_VISIBLE=1) with Debian's stock openbox configuration and
// its key bindings, a top panel that reserves its strip and holds the system tray, a session bus
// of its own with an unlocked GNOME Keyring, a private PulseAudio with null devices, and
// optionally a compositor. The program runs on it as the person starts it, with a fresh home.
class JourneyDesktop {
public:
    static constexpr int kWidth = 1600;
    static constexpr int kHeight = 1000;
    static constexpr int kPanelHeight = 30;

    struct Options {
        bool keyring = false;
        bool sound = false;
        bool compositor = false;
        // The screen's size.
        int width = kWidth;
        int height = kHeight;
        // The program launch() starts; empty: the one this build made (another build's, for a
        // benchmark's before and after).
        std::string program{};
    };
    struct Rect {
        int x = 0, y = 0, width = 0, height = 0;
        int bottom() const { return y + height; }
        int right() const { return x + width; }
        bool operator==(const Rect&) const = default;
    };

    // The first of the programs that is not installed; none when all are.
    static std::optional<std::string> missing(const std::vector<std::string>& programs);
    // The programs every desktop needs, and those the options add.
    static std::vector<std::string> needs(const Options& options);

    // Starts it; the reason in `failure` when it did not come up.
    static std::unique_ptr<JourneyDesktop> start(const Options& options, std::string& failure);
    ~JourneyDesktop();

    X11Session& x11() { return *m_x11; }
    const std::filesystem::path& home() const { return m_home; }
    // Where the program keeps its settings, as a person's desktop has it.
    std::filesystem::path settingsFile() const { return m_home / ".config/PELMORA/defaults.json"; }
    std::string settings() const;
    // The countdowns as the program keeps them in the settings (JSON kept as data, in base64);
    // empty when none are kept.
    std::string storedTimers() const;
    // Settings before the program starts; the program keeps each setting under "suite.<name>".
    void writeSettings(const std::string& json) const;

    // The environment of a program the person starts on this desktop.
    std::vector<std::string> env() const;
    // Another program started on this desktop; its standard output readable.
    std::unique_ptr<TestProcess> spawn(const std::vector<std::string>& argv, std::vector<std::string> extraEnv = {});
    // Runs a program to its end: its exit status (-1 when it would not end in time) and output.
    struct Outcome {
        int status = -1;
        std::string output;
    };
    Outcome run(const std::vector<std::string>& argv, std::chrono::milliseconds timeout = std::chrono::seconds(20));

    // The program as built, started as a person starts it (arguments such as "--background").
    bool launch(std::vector<std::string> arguments = {"--background"}, std::vector<std::string> extraEnv = {});
    TestProcess* program() { return m_program.get(); }
    // Waits until the program is up as a person sees it: its icon on the top panel and its
    // windows under the window manager.
    bool started(std::chrono::milliseconds timeout = std::chrono::seconds(60));
    // The program's tray icon once docked on the top panel; 0 before.
    unsigned long trayIcon() const;
    // The top panel's own window.
    unsigned long panelWindow() const;

    // Keys and the pointer, through xdotool as a person's hands.
    bool key(const std::string& combo);
    bool type(const std::string& text);
    bool click(int x, int y, int button = 1);
    bool clickWindow(unsigned long window, int x, int y, int button = 1);
    bool movePointer(int x, int y);
    // The pointer brought there by a hand: it ends with a small step, as a warp alone moves
    // no device and sends no raw motion.
    bool hover(int x, int y);

    // The program's windows that are mapped and on the screen, by title ("" for any).
    struct Window {
        unsigned long id = 0;
        std::string name;
        Rect frame;
    };
    std::vector<Window> programWindows(const std::string& name = {});
    std::optional<Window> programWindow(const std::string& name, int minWidth = 1, int minHeight = 1);
    // The same once it has come to rest (its frame unchanged for a moment: windows slide and fade
    // in); none when it did not show or settle in time.
    std::optional<Window> settledWindow(const std::string& name, int minWidth = 1, int minHeight = 1,
                                        std::chrono::milliseconds timeout = std::chrono::seconds(30));
    // The main panel shown by its hot key, come to rest and holding the keyboard; none, with why in
    // `why`, when it did not come.
    std::optional<Window> panelByHotKey(std::string& why);
    // The program's window that has the keyboard and is at least this big, once there is one.
    std::optional<Window> focusedProgramWindow(int minWidth, int minHeight,
                                               std::chrono::milliseconds timeout = std::chrono::seconds(20));
    std::optional<Rect> geometry(unsigned long window);
    // The work area the window manager gives ordinary windows (_NET_WORKAREA).
    std::optional<Rect> workArea();
    // Where the window stands among the screen's top-level windows, bottom first (its frame's
    // place when the window manager framed it); none when it is not on the screen.
    std::optional<int> stackingPlace(unsigned long window);
    // The extents of the window's bounding shape, in its own coordinates (all of it when unshaped).
    std::optional<Rect> shapeExtents(unsigned long window);

    // Text on screen within the rectangle, read by Tesseract; lower-cased, spaces folded.
    std::string screenText(const Rect& area, const std::string& language = "eng");
    // Where a word is on screen within the rectangle, read by Tesseract (case folded); the first
    // of several. Words with spaces between are looked for as a run on one line; the first word's
    // place is given.
    std::optional<Rect> findText(const Rect& area, const std::string& word, const std::string& language = "eng");
    // As findText, and where that reads nothing, the area again in black and white: for faint
    // text in a light box, such as a field's placeholder. Twice the time when it is not there.
    std::optional<Rect> findFaintText(const Rect& area, const std::string& word, const std::string& language = "eng");
    // How many pixels within the rectangle are light (grey above the middle): cheap to poll for
    // something appearing on a dark surface.
    int lightPixels(const Rect& area);
    // The colour 0xRRGGBB at a point of the screen.
    std::optional<unsigned> pixel(int x, int y);
    // An island notice's buttons beside its title (the title found by text, within `area`). Text
    // recognition reads their words badly (the main one light on the accent colour, the second a
    // light outline on the dark island), so they are found by colour: the main one the warm pill
    // right of the title, none until it is offered (it is faint before); the second the light
    // words left of it.
    struct NoticeButtons {
        Rect second, main;
    };
    // A notice of another tint (0xRRGGBB) has its main button found by that colour instead.
    std::optional<Rect> noticeMainButton(const Rect& area, const Rect& title, std::optional<unsigned> tint = std::nullopt);
    std::optional<NoticeButtons> noticeButtons(const Rect& area, const Rect& title);

    // The journeys' small editor (journey_text_window), in front with the keyboard.
    struct TextWindow {
        std::unique_ptr<TestProcess> process;
        unsigned long window = 0;
        std::string text; // what it holds, as it last said
        int bold = 0;     // how many of its characters are bold
        bool quit = false;
        std::string textAtQuit; // what it held when Ctrl+Q reached it
        // Where on the screen it last took a drag held over it, its answer already sent.
        std::optional<std::pair<int, int>> dragOver;
        // Reads what it said since; waits up to `wait` for the first line.
        void pump(std::chrono::milliseconds wait = std::chrono::milliseconds(0));
    };
    std::optional<TextWindow> openTextWindow(const std::string& title, const std::string& html = {});
    // Brings a window to the front with the keyboard, as a click on it would.
    bool activate(unsigned long window);

    // The clipboard, through xclip as another program: a copy of text of a type, and what it holds.
    bool copy(const std::string& text, const std::string& type = "UTF8_STRING");
    std::string clipboard(const std::string& type = "UTF8_STRING");

    // What the program shows, for a failure's message: its mapped windows and their places.
    std::string describeWindows();
    // The program's standard error so far (it goes to a file in the journey's folder).
    std::string programLog() const;

private:
    JourneyDesktop() = default;
    bool startBus();
    bool startKeyring();
    bool startSound();
    // The area as a picture Tesseract reads well; its file.
    // Black and white at `threshold` (0-255, dark text on light) when it is not negative.
    std::filesystem::path picture(const Rect& area, int threshold = -1);
    std::optional<Rect> findTextIn(const Rect& area, const std::string& word, const std::string& language,
                                   int threshold);
    Rect clamped(const Rect& area) const;

    std::filesystem::path m_root, m_home, m_runtime;
    // The journey's own connection, for reading windows and the screen.
    ::_XDisplay* m_display = nullptr;
    std::unique_ptr<X11Session> m_x11;
    std::unique_ptr<TrayHost> m_panel;
    std::unique_ptr<TestProcess> m_bus, m_keyring, m_pulse, m_compositor, m_program;
    std::string m_busAddress, m_pulseServer;
    std::string m_programPath;
};

// A process's processor time in seconds, utime and stime of /proc/<pid>/stat; 0 when unreadable.
double processorSeconds(pid_t pid);
// The same of a process or a thread, from its stat file (/proc/<pid>/stat, /proc/<pid>/task/<id>/stat).
double processorSeconds(const std::string& statFile);

// A journey: its desktop is started in SetUp with the fixture's options, and the journey is
// skipped, naming the program, when a peer it needs is missing.
class Journey : public ::testing::Test {
protected:
    virtual JourneyDesktop::Options options() const { return {}; }
    // The other programs the journey drives or reads with.
    virtual std::vector<std::string> peers() const { return {}; }
    void SetUp() override;
    void TearDown() override;
    std::unique_ptr<JourneyDesktop> desktop;
};

} // namespace pelmora::test
