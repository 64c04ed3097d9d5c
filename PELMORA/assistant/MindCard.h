// SPDX-License-Identifier: MIT
#pragma once

// The assistant's settings card: the main switch, where requests are answered, personal data
// and the cloud, the local models with the recommended model's download, the cloud model, the
// folders it may work in and its memories. It keeps no state: it redraws from the host and the
// switch on every change. Main thread only.

#include "assistant/MindHost.h"

#include "spine/SuiteSettings.h"

#include <QWidget>

#include <filesystem>
#include <functional>
#include <optional>

class QVBoxLayout;

namespace pelmora {
class PhotoSearch;
}

namespace pelmora {

class MindCard : public QWidget {
public:
    // What the card asks of the desktop; none: the desktop's own.
    struct Actions {
        // A directory-only chooser starting in the home folder; none when cancelled.
        std::function<std::optional<std::filesystem::path>(const std::filesystem::path& home)> pickFolder = nullptr;
        // Shows the folder selected in the file manager.
        std::function<void(const std::filesystem::path& folder)> reveal = nullptr;
    };

    MindCard(RunLoop& loop, SuiteSettings& settings, MindHost& host);
    MindCard(RunLoop& loop, SuiteSettings& settings, MindHost& host, Actions actions, QWidget* parent = nullptr);
    ~MindCard() override;
    MindCard(const MindCard&) = delete;
    MindCard& operator=(const MindCard&) = delete;

    // The texts on the card, top to bottom (labels and button titles).
    QStringList texts() const;
    // A control of the card by its name ("assistant", "mode", "personal", "download",
    // "cancelDownload", "addFolder", "remove:<path>", "mcpName", "mcpCommand", "mcpArguments", "mcpAdd",
    // "mcpRemove:<id>", "journal", "forget"); nullptr when not shown.
    QWidget* control(const QString& name) const;

    // The desktop's chooser and file manager.
    static Actions desktop();
    // The folder as the card shows it: the home folder's path written "~".
    static QString shortPath(const std::filesystem::path& folder, const std::filesystem::path& home);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();
    void models(QVBoxLayout* column);
    void folders(QVBoxLayout* column);
    // The MCP servers of the person's list, how each one's start went, and where the list is.
    void servers(QVBoxLayout* column);
    void meaning(QVBoxLayout* column, PhotoSearch& photos);
    QVBoxLayout* field(QVBoxLayout* column, std::string_view title);

    RunLoop& m_loop;
    SuiteSettings& m_settings;
    MindHost& m_host;
    Actions m_actions;
    QVBoxLayout* m_holder = nullptr;
    QWidget* m_content = nullptr;
    int m_hostObserver = 0;
    int m_switchObserver = 0;
    // Photo search's service, when the program has one: its model row follows the download.
    PhotoSearch* m_photos = nullptr;
    int m_photoObserver = 0;
    bool m_rebuilding = false;
    // The server being added in the settings, and why the last try added none.
    std::string m_serverName;
    std::string m_serverCommand;
    std::string m_serverArguments;
    std::string m_serverProblem;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace pelmora
