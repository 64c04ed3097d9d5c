// SPDX-License-Identifier: MIT
#include "commands/CommandBar.h"

#include "commands/Fuzzy.h"
#include "platform/kit/Palette.h"
#include "spine/Phrases.h"

namespace pelmora {

CommandBar::CommandBar(RunLoop& loop, std::unique_ptr<FileSearch> files, Hooks hooks, CommandEffects effects)
    : m_loop(loop), m_files(std::move(files)), m_hooks(std::move(hooks)),
      m_effects(std::make_shared<CommandEffects>(std::move(effects))) {
    // The answers copy through the bar, which says so in a notice.
    std::weak_ptr<bool> life = m_life;
    m_effects->copyText = [this, life](const std::string& text) {
        if (!life.expired())
            copyText(text);
    };
    if (m_files)
        m_files->onResults = [this](std::vector<std::filesystem::path> found) {
            m_fileResults = std::move(found);
            m_sources.files = m_fileResults;
            if (m_open)
                rebuild(true);
        };
}

CommandBar::~CommandBar() {
    if (m_files)
        m_files->onResults = nullptr;
}

void CommandBar::open() {
    if (m_open)
        return;
    m_open = true;
    ++m_opening;
    if (m_hooks.refreshApps)
        m_hooks.refreshApps();
    const Front front = m_hooks.front ? m_hooks.front() : Front{};
    m_frontPID = front.pid > 0 ? front.pid : 0;
    m_model.frontApp = m_frontPID ? front.name : std::string();
    m_model.query.clear();
    m_model.selection = 0;
    m_chosen = false;
    m_model.menuReady = false;
    m_menu.clear();
    m_windows.clear();
    m_fileResults.clear();
    takeSources();
    rebuild(false);
    if (m_hooks.show)
        m_hooks.show();
    std::weak_ptr<bool> life = m_life;
    const std::uint64_t opening = m_opening;
    if (m_frontPID > 0 && m_hooks.trusted && m_hooks.trusted() && m_hooks.readMenus) {
        const std::int32_t pid = m_frontPID;
        m_hooks.readMenus(pid, [this, life, opening, pid](std::vector<MenuRecord> records) {
            // Records of a bar since closed, or reopened over another application, are dropped.
            if (life.expired() || !m_open || opening != m_opening || m_frontPID != pid)
                return;
            m_menu = std::move(records);
            m_sources.menu = m_menu;
            m_model.menuReady = true;
            rebuild(true);
        });
    }
    if (m_hooks.readWindows)
        m_hooks.readWindows([this, life, opening](std::vector<CommandWindow> windows) {
            if (life.expired() || !m_open || opening != m_opening)
                return;
            m_windows = std::move(windows);
            m_sources.windows = m_windows;
            rebuild(true);
        });
}

void CommandBar::close() {
    if (!m_open)
        return;
    m_open = false;
    if (m_files)
        m_files->stop();
    m_searchWork.cancel();
    if (m_hooks.hide)
        m_hooks.hide();
}

void CommandBar::toggle() {
    if (m_open)
        close();
    else
        open();
}

void CommandBar::ratesArrived() {
    if (!m_open)
        return;
    takeSources();
    rebuild(true);
}

bool CommandBar::key(const Key& key) {
    if (!m_open)
        return false;
    const int count = static_cast<int>(m_model.results.size());
    switch (key.name) {
    case Key::Name::up:
        m_model.selection = std::max(m_model.selection - 1, 0);
        m_chosen = true;
        changed();
        return true;
    case Key::Name::down:
        m_model.selection = std::min(m_model.selection + 1, std::max(count - 1, 0));
        m_chosen = true;
        changed();
        return true;
    case Key::Name::enter: {
        const CommandResult* selected = m_model.selected();
        if (!selected)
            return true;
        const CommandResult row = *selected;
        if (key.commandHeld && row.reveal) {
            close();
            row.reveal();
        } else {
            execute(row);
        }
        return true;
    }
    case Key::Name::escape:
        if (!m_model.query.empty()) {
            m_model.query.clear();
            queryChanged();
        } else {
            close();
        }
        return true;
    case Key::Name::other:
        break;
    }
    if (!key.commandAlone)
        return false;
    if (key.characters == "c" || key.characters == "C") {
        const CommandResult* selected = m_model.selected();
        if (!selected || !selected->copy)
            return false;
        const std::string text = *selected->copy;
        close();
        copyText(text);
        return true;
    }
    if (key.characters.size() == 1 && key.characters[0] >= '1' && key.characters[0] <= '9') {
        const int n = key.characters[0] - '0';
        if (count < n)
            return false;
        execute(m_model.results[static_cast<std::size_t>(n - 1)]);
        return true;
    }
    return false;
}

void CommandBar::queryChanged() {
    m_model.selection = 0;
    m_chosen = false;
    rebuild(false);
    m_searchWork.cancel();
    std::weak_ptr<bool> life = m_life;
    m_searchWork = Timer(m_loop, m_loop.after(kFileDelay, [this, life, query = m_model.query] {
                             if (life.expired() || !m_open)
                                 return;
                             m_fileResults.clear();
                             m_sources.files.clear();
                             if (m_files)
                                 m_files->search(query);
                         }));
}

void CommandBar::execute(const CommandResult& result) {
    close();
    std::weak_ptr<bool> life = m_life;
    m_loop.after(kRunDelay, [life, run = result.run] {
        if (!life.expired() && run)
            run();
    });
}

void CommandBar::copyText(const std::string& text) {
    if (m_hooks.copy)
        m_hooks.copy(text);
    IslandNotice notice("doc.on.doc.fill", Palette::accent(), std::string(Phrases::copy.text()));
    notice.detail = text;
    notice.style = IslandNotice::Style::info;
    notice.duration = 1.8;
    if (m_hooks.notify)
        m_hooks.notify(std::move(notice));
}

void CommandBar::takeSources() {
    m_sources = m_hooks.sources ? m_hooks.sources() : CommandSources{};
    m_sources.menu = m_menu;
    m_sources.windows = m_windows;
    m_sources.files = m_fileResults;
}

void CommandBar::rebuild(bool keepSelection) {
    std::optional<std::string> remembered;
    if (const CommandResult* selected = m_model.selected())
        remembered = selected->id;
    const std::string query = CommandSearch::trimmed(m_model.query);
    const CommandSources& sources = m_sources;
    std::vector<CommandResult> rows =
        query.empty() ? CommandSearch::suggestions(sources, m_effects) : CommandSearch::search(query, sources, m_effects);
    if (rows.empty() && !query.empty())
        if (const auto other = Fuzzy::otherLayout(query))
            rows = CommandSearch::search(*other, sources, m_effects);
    m_model.results = std::move(rows);
    m_model.selection = 0;
    // Until the person picks a row, the best one is the one Return runs, also when it came late.
    if (keepSelection && m_chosen && remembered)
        for (std::size_t i = 0; i < m_model.results.size(); ++i)
            if (m_model.results[i].id == *remembered) {
                m_model.selection = static_cast<int>(i);
                break;
            }
    changed();
}

void CommandBar::changed() {
    if (m_hooks.changed)
        m_hooks.changed();
}

} // namespace pelmora
