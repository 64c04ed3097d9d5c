// SPDX-License-Identifier: MIT
// The share menu's entries and what each one does, with recorders standing in for the
// desktop's xdg-open and xdg-email on PATH.
#include "ActionsSupport.h"
#include "../spine/CurrentLanguage.h"

#include "actions/ShareMenu.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMimeData>
#include <QUrl>

#include <gtest/gtest.h>

#include <sys/stat.h>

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
        // Each recorder writes its arguments, one a line, to a file named after it.
        for (const char* name : {"xdg-open", "xdg-email"}) {
            const auto script = dir.write("bin/" + std::string(name),
                                          "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" +
                                              (dir / name).string() + ".part\"\nmv \"" + (dir / name).string() +
                                              ".part\" \"" + (dir / name).string() + ".args\"\n");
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
