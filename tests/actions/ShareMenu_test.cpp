// SPDX-License-Identifier: MIT
// The share menu's entries and what each one does, with recorders standing in for the
// desktop's xdg-open and xdg-email on PATH.
#include "ActionsSupport.h"
#include "../spine/CurrentLanguage.h"

#include "actions/ContextCatalog.h"
#include "actions/ShareMenu.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMimeData>
#include <QUrl>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace pelmora;
using namespace pelmora::test;
namespace fs = std::filesystem;

namespace {

std::vector<std::string> titles(const std::vector<ShareMenu::Entry>& entries) {
    std::vector<std::string> list;
    for (const auto& entry : entries)
        list.push_back(entry.title.text());
    return list;
}

class ShareMenuTest : public ::testing::Test {
protected:
    ShareMenuTest() {
        // Each recorder writes its arguments, one a line, to a file named after it, and its pid,
        // session and folder to another.
        for (const char* name : {"xdg-open", "xdg-email", "x-terminal-emulator"}) {
            const std::string base = (dir / name).string();
            const auto script = dir.write("bin/" + std::string(name),
                                          "#!/bin/sh\nread -r pid comm state ppid group session rest < /proc/$$/stat\n"
                                          "echo \"$pid $session $(pwd)\" > \"" + base + ".session\"\n"
                                          "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" +
                                              base + ".part\"\nmv \"" + base + ".part\" \"" + base + ".args\"\n");
            ::chmod(script.c_str(), 0755);
        }
        m_path = qgetenv("PATH");
        m_bus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        qputenv("PATH", QByteArray::fromStdString((dir / "bin").string()) + ":" + m_path);
    }
    ~ShareMenuTest() override { qputenv("PATH", m_path); }

    // What the recorder was started with; empty when it was not within ten seconds.
    std::vector<std::string> recorded(const std::string& name) {
        const fs::path file = dir / (name + ".args");
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!fs::exists(file) && std::chrono::steady_clock::now() < limit) {
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        std::vector<std::string> lines;
        std::ifstream in(file);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    struct Started {
        long pid = 0;
        long session = 0;
        std::string folder;
    };
    // Where and how the recorder ran; call after recorded().
    Started started(const std::string& name) {
        Started out;
        std::ifstream in(dir / (name + ".session"));
        in >> out.pid >> out.session >> out.folder;
        return out;
    }

    CurrentLanguage language{Language::en};
    ActionsFolder dir;
    QByteArray m_path, m_bus;
};

} // namespace

TEST_F(ShareMenuTest, EntriesFitWhatIsShared) {
    const auto report = dir.write("-report.pdf", "%PDF");
    const auto folder = dir.folder("Photos");
    EXPECT_EQ(titles(ShareMenu::entries(ActionContext(std::nullopt, std::nullopt, std::nullopt, {report, folder}))),
              (std::vector<std::string>{"Copy", "Open with…", "E-mail"}));
    EXPECT_EQ(titles(ShareMenu::entries(ActionContext(std::nullopt, std::nullopt, std::nullopt, {folder}))),
              (std::vector<std::string>{"Copy", "Open with…"}))
        << "a folder cannot be attached";
    EXPECT_EQ(titles(ShareMenu::entries(ActionContext(std::nullopt, std::string("https://x.example")))),
              (std::vector<std::string>{"Copy", "Open with…", "E-mail"}));
    EXPECT_EQ(titles(ShareMenu::entries(ActionContext(std::nullopt, std::nullopt, QImage(4, 4, QImage::Format_RGB32)))),
              std::vector<std::string>{"Copy"});
    EXPECT_TRUE(ShareMenu::entries(ActionContext()).empty());
    {
        CurrentLanguage french(Language::fr);
        EXPECT_EQ(titles(ShareMenu::entries(ActionContext(std::nullopt, std::string("https://x.example")))),
                  (std::vector<std::string>{"Copier", "Ouvrir avec…", "Envoyer par e-mail"}));
    }

    // A name that starts with a dash stays the value of --attach.
    EXPECT_EQ(ShareMenu::emailCommand(ActionContext(std::nullopt, std::nullopt, std::nullopt, {report, folder})),
              (std::vector<std::string>{"xdg-email", "--attach", report.string()}));
}

TEST_F(ShareMenuTest, EachEntryReachesTheDesktop) {
    const auto report = dir.write("report.txt", "hello");
    const ActionContext files(std::nullopt, std::nullopt, std::nullopt, {report});
    auto entries = ShareMenu::entries(files);
    ASSERT_EQ(entries.size(), 3u);

    entries[0].run();
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(data);
    ASSERT_EQ(data->urls().size(), 1);
    EXPECT_EQ(data->urls()[0].toLocalFile().toStdString(), report.string());

    entries[2].run();
    EXPECT_EQ(recorded("xdg-email"), (std::vector<std::string>{"--attach", report.string()}));

    // No desktop portal answers here: the default application opens it.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    entries[1].run();
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_bus);
    EXPECT_EQ(recorded("xdg-open"), std::vector<std::string>{report.string()});

    ShareMenu::entries(ActionContext(std::nullopt, std::string("https://x.example/?a=1&b=2")))[0].run();
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "https://x.example/?a=1&b=2");
}

// A mail program, a browser or a terminal is the person's: it leads its own session, so nothing
// that ends our children (a time limit, our process group) ever reaches it.
TEST_F(ShareMenuTest, ProgramsOpenedForThePersonRunOnTheirOwn) {
    const auto report = dir.write("report.txt", "hello");
    const auto project = dir.folder("Project");
    const ContextServices desktop = ContextCatalog::desktopServices();

    ShareMenu::entries(ActionContext(std::nullopt, std::nullopt, std::nullopt, {report}))[2].run();
    desktop.openURL("https://x.example/page");
    desktop.terminal(project);
    const std::pair<std::string, std::vector<std::string>> launched[] = {
        {"xdg-email", {"--attach", report.string()}},
        {"xdg-open", {"https://x.example/page"}},
        {"x-terminal-emulator", {}},
    };
    for (const auto& [name, arguments] : launched) {
        SCOPED_TRACE(name);
        EXPECT_EQ(recorded(name), arguments);
        const Started run = started(name);
        EXPECT_GT(run.pid, 0);
        EXPECT_EQ(run.session, run.pid) << "not the leader of a session of its own";
        EXPECT_NE(run.session, static_cast<long>(::getsid(0)));
    }
    EXPECT_EQ(started("x-terminal-emulator").folder, fs::canonical(project).string());
}
