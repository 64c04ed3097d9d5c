// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <functional>
#include <memory>

namespace pelmora {

class AppModel;

// What the application delegate needs of the main panel's controller: its start, showing the
// panel, the quit and the panel pictures. The panel area provides it; the program's entry
// installs the maker before it runs. Main thread only.
class MainPanel {
public:
    virtual ~MainPanel() = default;
    // Starts the model first, then the tray icon, the panel and the hot key; once.
    virtual void start(bool showPanel) = 0;
    virtual void show() = 0;
    // Shuts the model down.
    virtual void shutdown() = 0;
    // Writes the panel pictures into the folder, then calls done with the exit status.
    virtual void dumpPanels(const std::filesystem::path& folder, std::function<void(int status)> done) = 0;

    // Ends the application (the ordinary quit).
    using Maker = std::function<std::unique_ptr<MainPanel>(AppModel& model, std::function<void()> quit)>;
    static void install(Maker maker);
    static const Maker& maker();
};

} // namespace pelmora
