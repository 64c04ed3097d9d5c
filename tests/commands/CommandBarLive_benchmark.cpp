// SPDX-License-Identifier: MIT
// The command bar as the program shows it, on a private X server with a window manager (Xvfb,
// openbox): its window opened over 300 applications read from desktop entries (with the desktop's
// own icons), the suite's actions, 1,000 clipboard entries, the emoji index and the calculator,
// then keys typed into it with xdotool. Each keystroke is timed on the main thread from Qt's
// delivery of the key to the end of the window's first paint after it (the rows drawn and the
// frame handed to the X server); the 50th and 99th percentiles over all keystrokes are the figures.
#include "X11Session.h"

#include "commands/Calculator.h"
#include "commands/CommandBar.h"
#include "commands/CommandsSuite.h"
#include "commands/EmojiIndex.h"
#include "commands/SuiteActions.h"

#include "host/QtRunLoop.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>
#include <QWindow>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

using namespace pelmora;
using namespace pelmora::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// Times each key from its delivery to the end of the first paint of the bar's window after it.
class TimingApplication : public QApplication {
public:
    using QApplication::QApplication;
    QWindow* window = nullptr;
    std::vector<double> keystrokes; // milliseconds
    int keys = 0;

    bool notify(QObject* receiver, QEvent* event) override {
        const QEvent::Type type = event->type();
        const bool key = type == QEvent::KeyPress && receiver->isWidgetType() && window &&
                         static_cast<QWidget*>(receiver)->window()->windowHandle() == window;
        if (key && !m_pending) {
            m_pending = true;
            m_start = Clock::now();
            ++keys;
        }
        // Qt's widgets ask the top-level widget or its window to paint.
        const bool paint = type == QEvent::UpdateRequest && window &&
                           (receiver == window || (receiver->isWidgetType() && static_cast<QWidget*>(receiver)->windowHandle() == window));
        const auto began = Clock::now();
        const bool result = QApplication::notify(receiver, event);
        if (key)
            m_keyPart = std::chrono::duration<double, std::milli>(Clock::now() - began).count();
        if (paint && m_pending)
            m_paintPart = std::chrono::duration<double, std::milli>(Clock::now() - began).count();
        if (paint && m_pending) {
            m_pending = false;
            keystrokes.push_back(std::chrono::duration<double, std::milli>(Clock::now() - m_start).count());
            if (std::getenv("BAR_KEYS_SHOWN"))
                std::fprintf(stderr, "key %d: %.2f ms (the key %.2f, the paint %.2f)\n", keys, keystrokes.back(), m_keyPart, m_paintPart);
        }
        return result;
    }
    bool pending() const { return m_pending; }

private:
    bool m_pending = false;
    Clock::time_point m_start;
    double m_keyPart = 0, m_paintPart = 0;
};

void pump(int ms = 10) { QCoreApplication::processEvents(QEventLoop::AllEvents, ms); }

bool eventuallyTrue(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto end = Clock::now() + timeout;
    while (Clock::now() < end) {
        if (condition())
            return true;
        pump();
    }
    return condition();
}

// 300 applications in XDG_DATA_HOME/applications, their icons named from the system's themes.
fs::path writeApplications() {
    std::string pattern = (fs::temp_directory_path() / "commandbar-live-XXXXXX").string();
    const fs::path data = ::mkdtemp(pattern.data());
    fs::create_directories(data / "applications");
    static const char* const words[] = {"Text", "Editor", "Files", "Terminal", "Очень", "Привет", "école",
                                        "Settings", "Monitor", "Player", "Viewer", "Studio"};
    static const char* const icons[] = {"chromium", "firefox-esr", "gvim", "mpv", "openbox", "org.xfce.mousepad",
                                        "system-file-manager", "user-desktop", "utilities-terminal", "text-x-generic",
                                        "no-such-icon-anywhere", "display-im6.q16"};
    std::mt19937 random(11);
    for (int i = 0; i < 300; ++i) {
        std::ofstream(data / "applications" / ("org.bench.App" + std::to_string(i) + ".desktop"))
            << "[Desktop Entry]\nType=Application\nName=" << words[random() % std::size(words)] << ' '
            << words[random() % std::size(words)] << "\nExec=true\nIcon=" << icons[random() % std::size(icons)] << "\n";
    }
    return data;
}

double percentile(std::vector<double> values, double p) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t at = std::min(values.size() - 1, static_cast<std::size_t>(p * double(values.size() - 1) + 0.5));
    return values[at];
}

} // namespace

int main(int argc, char** argv) {
    auto session = X11Session::start();
    if (!session) {
        std::fprintf(stderr, "Xvfb did not come up\n");
        return 1;
    }
    ::setenv("DISPLAY", session->display().c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    const fs::path data = writeApplications();
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    int rounds = 8;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--rounds")
            rounds = std::max(1, std::atoi(argv[i + 1]));
    TimingApplication app(argc, argv);
    {
        QtRunLoop loop;
        std::shared_ptr<AppIndex> apps = CommandsSuite::desktopApps(loop);
        eventuallyTrue([&] { return apps->apps().size() >= 300; }, 20s);
        std::vector<ClipboardFeed::Entry> clips;
        std::mt19937 random(7);
        static const char* const words[] = {"Lorem", "ipsum", "text", "editor", "Привет", "école", "value", "return"};
        for (int i = 0; i < 1000; ++i) {
            ClipboardFeed::Entry entry;
            entry.id = "ID" + std::to_string(i);
            entry.kind = "text";
            std::string text;
            for (int w = 0; w < 40; ++w)
                text += std::string(w ? " " : "") + words[random() % std::size(words)];
            entry.text = text;
            entry.title = text.substr(0, 60);
            clips.push_back(std::move(entry));
        }
        auto bar = CommandBar::onDesktop(
            loop,
            [apps, clips] {
                CommandSources sources;
                sources.apps = apps->apps();
                sources.actions = SuiteActions::all(SuiteActions::Effects{});
                sources.actionTitle = [](const ActionDefinition& action) { return SuiteActions::title(action); };
                sources.clipboard = clips;
                sources.calculate = [](const std::string& q) { return Calculator::evaluate(q); };
                sources.formatNumber = [](double v) { return Calculator::format(v); };
                sources.emoji = [](const std::string& term, std::size_t limit) { return EmojiIndex::search(term, limit); };
                sources.home = "/home/ann";
                return sources;
            },
            [apps] { apps->refresh(); });
        bar->open();
        QWidget* window = nullptr;
        eventuallyTrue([&] {
            for (QWidget* top : QApplication::topLevelWidgets())
                if (top->isVisible() && top->width() == CommandBar::width && top->height() == CommandBar::height)
                    window = top;
            return window != nullptr;
        }, 10s);
        if (!window) {
            std::fprintf(stderr, "the bar's window did not show\n");
            return 1;
        }
        app.window = window->windowHandle();
        // The fade-in over, the window given the keyboard.
        const auto settle = Clock::now() + 1s;
        while (Clock::now() < settle)
            pump();
        eventuallyTrue([&] {
            session->xdotool({"windowactivate", "--sync", std::to_string(window->winId())});
            return eventuallyTrue([&] { return QGuiApplication::focusWindow() == app.window; }, 1s);
        }, 10s);
        if (QGuiApplication::focusWindow() != app.window) {
            std::fprintf(stderr, "the bar's window did not take the keyboard\n");
            return 1;
        }
        // Words typed a key at a time, each cleared with Escape (itself a keystroke that shows the
        // suggestions again).
        const char* const typed[] = {"text ed", "terminal", "2+2*3", "files", ":fire", "10 km in mi", "lorem", "xq"};
        for (int round = 0; round < rounds && bar->isOpen(); ++round)
            for (const char* word : typed) {
                const QString letters = QString::fromUtf8(word);
                for (const QChar letter : letters) {
                    const std::size_t before = app.keystrokes.size();
                    session->xdotool({"type", "--delay", "0", QString(letter).toStdString()});
                    eventuallyTrue([&] { return app.keystrokes.size() > before && !app.pending(); }, 2s);
                    // The loop's idle work between keys (the file search after its delay).
                    pump(30);
                    if (std::getenv("BAR_KEYS_SHOWN"))
                        std::fprintf(stderr, "  query \"%s\", %zu rows\n", bar->model().query.c_str(), bar->model().results.size());
                }
                if (bar->model().query.empty())
                    continue; // Escape would close the bar
                const std::size_t before = app.keystrokes.size();
                session->xdotool({"key", "Escape"});
                eventuallyTrue([&] { return app.keystrokes.size() > before && !app.pending(); }, 2s);
                pump(30);
            }
        bar->close();
        pump(50);
    }
    std::error_code ignored;
    fs::remove_all(data, ignored);
    const double p50 = percentile(app.keystrokes, 0.5);
    const double p99 = percentile(app.keystrokes, 0.99);
    std::printf("%zu keystrokes timed of %d keys; slowest %.1f ms\n", app.keystrokes.size(), app.keys,
                percentile(app.keystrokes, 1.0));
    std::printf("command bar keystroke, live: p50 %.1f ms, p99 %.1f ms, goal p99 under 8 ms: %s\n", p50, p99,
                p99 < 8 ? "met" : "NOT met");
    std::fflush(stdout);
    return 0;
}
