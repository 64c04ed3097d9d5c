// SPDX-License-Identifier: MIT
#pragma once

#include "actions/ContextModel.h"

#include "island/IslandNotice.h"
#include "island/LiveActivityCenter.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace pelmora {

// The controller of the context-actions panel: opens on a context, lists what fits, runs the
// chosen action with a run of its own (a newer run or a close drops an older one's result),
// and deals with the output. The window, the selection reader, the clipboard history and the
// shelf are reached through `Hooks`; the controller itself is plain and runs on the main thread.
class ContextActionsPanel {
public:
    static constexpr double width = 600;
    static constexpr double height = 440;

    struct Hooks {
        // The window: shown at the spotlight frame taking the keyboard, hidden with a fade.
        std::function<void()> show;
        std::function<void()> hide;
        // Reads the selection and hands the context on (the selection reader).
        std::function<void(std::function<void(ActionContext)>)> readSelection;
        std::function<void(IslandNotice)> notify;
        std::function<void(const std::string&)> copy;
        // Puts the text on the clipboard, gives the window the panel opened over the keyboard
        // back and pastes there once the modifiers are up.
        std::function<void(const std::string&)> paste;
        std::function<void(const std::vector<std::string>& urls)> shelfAddURLs;
        std::function<void(const std::string&)> shelfAddText;
        std::function<void(const std::vector<std::filesystem::path>&)> reveal;
        std::function<void()> openAISettings;
        // Shows the share menu over the panel; `closed` once it is gone, chosen or dismissed.
        std::function<void(const ActionContext& items, std::function<void()> closed)> share;
        LiveActivityCenter* live = nullptr;
    };

    // The keys the panel takes; Ctrl stands for ⌘.
    enum class Key { returnKey, enter, escape, down, up, left, deleteKey, c, digit, other };
    struct KeyPress {
        Key key = Key::other;
        int digit = 0; // for Key::digit
        bool control = false;
        bool onlyControl = false; // Control and no other modifier
        bool noModifiers = true;
        // A text view of the result has a selection of its own (Ctrl+C then copies that).
        bool textSelected = false;
    };

    explicit ContextActionsPanel(Hooks hooks);
    ~ContextActionsPanel();

    ContextModel& model() { return m_model; }
    bool isOpen() const { return m_open; }
    bool sharing() const { return m_sharing; }
    void setSharing(bool sharing) { m_sharing = sharing; }

    void toggle();
    void open();
    void open(const ActionContext& context);
    void close();
    // True when the key is used up.
    bool key(const KeyPress& press);
    void choose(const ActionDefinition& action);
    void submitPrompt();
    void back();
    void copyResult();
    void pasteResult();
    void shelveResult();
    // Shows the result's files in the file manager, all selected, and closes the panel.
    void revealResult();
    void openAISettings();
    // Offers the files, the link or the picture through the share menu over the open panel;
    // the panel stays open through clicks and switches until the menu is gone, then closes.
    void share(const ActionContext& items);
    // A click in another application or another application in front.
    void outsideClick();
    void otherApplication();

private:
    void run(const ActionDefinition& action, std::string input);
    void finish(const ActionDefinition& action, const ActionOutput& output);
    void notify(IslandNotice notice);

    Hooks m_hooks;
    ContextModel m_model;
    std::shared_ptr<ActionRun> m_current;
    bool m_open = false;
    bool m_sharing = false;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace pelmora
