// SPDX-License-Identifier: MIT
#pragma once

#include "host/DefaultsStore.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace pelmora {

class SuiteSettings;

enum class SettingKind { flag, real, integer, text, texts };

// What every setting has, whatever its kind: its name, its key and its observers.
class SettingBase {
public:
    SettingBase(const SettingBase&) = delete;
    SettingBase& operator=(const SettingBase&) = delete;

    std::string_view name() const { return m_name; }
    // "suite." followed by the name.
    std::string key() const;
    virtual SettingKind kind() const = 0;
    // Whether the value in memory is the setting's default.
    virtual bool isDefault() const = 0;

    // Calls `observer` after every write of this one setting; returns its id.
    int observe(std::function<void()> observer);
    void unobserve(int id);

protected:
    SettingBase(SuiteSettings& owner, std::string_view name);
    virtual ~SettingBase() = default;

    // Stores the value under the key, then calls the owner's onChange and the observers.
    void put(DefaultsValue stored);

private:
    friend class SuiteSettings;
    // Reads the stored value, or the default when it is missing or of another kind.
    virtual void load(const DefaultsStore& store) = 0;

    SuiteSettings& m_owner;
    std::string_view m_name;
    std::vector<std::pair<int, std::function<void()>>> m_observers;
    int m_nextObserver = 1;
};

// One persisted setting of kind T: bool, double, std::int64_t, std::string or a list of
// strings. Reading never touches the store; every assignment, even of the value it
// already has, writes the store at once and calls onChange once.
template <typename T> class Setting final : public SettingBase {
public:
    Setting(SuiteSettings& owner, std::string_view name, T fallback)
        : SettingBase(owner, name), m_value(fallback), m_default(std::move(fallback)) {}

    const T& get() const { return m_value; }
    operator const T&() const { return m_value; }
    const T& defaultValue() const { return m_default; }

    void set(T value);
    Setting& operator=(T value) {
        set(std::move(value));
        return *this;
    }
    // Changes the value in place (toggle a switch, edit a list): one write at the end.
    template <typename Change> void update(Change&& change) {
        T value = m_value;
        std::forward<Change>(change)(value);
        set(std::move(value));
    }

    SettingKind kind() const override {
        if constexpr (std::is_same_v<T, bool>)
            return SettingKind::flag;
        else if constexpr (std::is_same_v<T, double>)
            return SettingKind::real;
        else if constexpr (std::is_same_v<T, std::int64_t>)
            return SettingKind::integer;
        else if constexpr (std::is_same_v<T, std::string>)
            return SettingKind::text;
        else
            return SettingKind::texts;
    }
    bool isDefault() const override { return m_value == m_default; }

private:
    void load(const DefaultsStore& store) override;

    T m_value;
    T m_default;
};

// The 77 persisted feature switches and options of the suite, each under "suite." and
// its name in SettingsDefaults::store(). Creating the model stamps the settings version
// and reads every setting once; afterwards the store is only written. Main thread only.
class SuiteSettings {
public:
    SuiteSettings();
    SuiteSettings(const SuiteSettings&) = delete;
    SuiteSettings& operator=(const SuiteSettings&) = delete;

    // The default of `favorites`: ids of built-in actions.
    static const std::vector<std::string>& defaultFavorites();

    // Every setting in declaration order.
    const std::vector<SettingBase*>& all() const { return m_all; }
    // The switch with this name (the features catalogue, the assistant and automations
    // switch features by name); nullptr when no switch has it.
    Setting<bool>* switchNamed(std::string_view name);

private:
    friend class SettingBase;
    std::vector<SettingBase*> m_all; // filled by the settings below as they are built

public:
    // Called once, synchronously, after each write of any setting. Not told which.
    std::function<void()> onChange;

    Setting<bool> island{*this, "island", true};
    Setting<bool> islandHover{*this, "islandHover", true};
    Setting<bool> islandMusic{*this, "islandMusic", true};
    Setting<bool> islandLyrics{*this, "islandLyrics", true};
    Setting<bool> islandEqualizer{*this, "islandEqualizer", true};
    Setting<bool> islandCalendar{*this, "islandCalendar", true};
    Setting<bool> islandTimers{*this, "islandTimers", true};
    Setting<bool> islandDownloads{*this, "islandDownloads", true};
    Setting<bool> islandAgents{*this, "islandAgents", true};
    Setting<bool> islandPanda{*this, "islandPanda", true};
    Setting<bool> pandaSounds{*this, "pandaSounds", true};
    Setting<bool> agentApprovals{*this, "agentApprovals", true};
    Setting<bool> islandCamera{*this, "islandCamera", true};
    Setting<bool> islandShelf{*this, "islandShelf", true};
    Setting<bool> islandNotices{*this, "islandNotices", true};
    Setting<bool> islandHaptics{*this, "islandHaptics", true};
    Setting<bool> islandPower{*this, "islandPower", true};
    Setting<bool> islandDevices{*this, "islandDevices", true};
    Setting<bool> islandCalls{*this, "islandCalls", true};
    Setting<bool> islandVolume{*this, "islandVolume", true};
    Setting<bool> mixer{*this, "mixer", false};
    Setting<bool> outputHotkey{*this, "outputHotkey", true};
    Setting<bool> headphoneGuard{*this, "headphoneGuard", true};
    Setting<double> headphoneLevel{*this, "headphoneLevel", 0.25};
    Setting<bool> micHotkey{*this, "micHotkey", true};
    Setting<std::string> pinnedInput{*this, "pinnedInput", ""};
    Setting<bool> switcher{*this, "switcher", true};
    Setting<bool> switcherCommandTab{*this, "switcherCommandTab", false};
    Setting<bool> switcherPreviews{*this, "switcherPreviews", true};
    Setting<bool> snapping{*this, "snapping", true};
    Setting<bool> modifierDrag{*this, "modifierDrag", true};
    Setting<bool> edgeSnap{*this, "edgeSnap", false};
    Setting<bool> dockPreview{*this, "dockPreview", true};
    Setting<bool> greenButton{*this, "greenButton", true};
    Setting<bool> quitGuard{*this, "quitGuard", true};
    Setting<bool> quitGuardDouble{*this, "quitGuardDouble", false};
    Setting<bool> quitOnClose{*this, "quitOnClose", false};
    Setting<std::vector<std::string>> quitOnCloseApps{
        *this,
        "quitOnCloseApps",
        {"org.gnome.Evince", "org.gnome.TextEditor", "org.gnome.Totem"}};
    Setting<bool> clipboard{*this, "clipboard", true};
    Setting<std::int64_t> clipboardLimit{*this, "clipboardLimit", 1000};
    Setting<bool> plainPaste{*this, "plainPaste", true};
    Setting<bool> shelf{*this, "shelf", true};
    Setting<bool> shelfShake{*this, "shelfShake", true};
    // Off: Linux file managers already move with Ctrl+X, Ctrl+V and rename with F2.
    Setting<bool> finderCut{*this, "finderCut", false};
    Setting<bool> finderRename{*this, "finderRename", false};
    Setting<bool> finderImages{*this, "finderImages", true};
    Setting<bool> dmgInstaller{*this, "dmgInstaller", true};
    Setting<bool> dmgTrash{*this, "dmgTrash", true};
    Setting<bool> commandBar{*this, "commandBar", true};
    Setting<bool> radial{*this, "radial", true};
    Setting<bool> radialMouse{*this, "radialMouse", false};
    Setting<bool> quickPanel{*this, "quickPanel", true};
    Setting<bool> contextActions{*this, "contextActions", true};
    Setting<bool> formatWheel{*this, "formatWheel", true};
    Setting<bool> automations{*this, "automations", true};
    Setting<std::vector<std::string>> favorites{*this, "favorites", defaultFavorites()};
    Setting<bool> agentChime{*this, "agentChime", true};
    Setting<bool> agentAutoAllow{*this, "agentAutoAllow", false};
    Setting<bool> agentAutoAllowRisky{*this, "agentAutoAllowRisky", false};
    Setting<double> agentMinimumMinutes{*this, "agentMinimumMinutes", 1.0};
    Setting<bool> assistant{*this, "assistant", true};
    Setting<bool> assistantHotkey{*this, "assistantHotkey", true};
    Setting<bool> faceUnlock{*this, "faceUnlock", false};
    Setting<bool> faceUnlockBlink{*this, "faceUnlockBlink", false};
    Setting<bool> faceUnlockRightAway{*this, "faceUnlockRightAway", true};
    Setting<bool> voiceWake{*this, "voiceWake", false};
    Setting<bool> voiceReplies{*this, "voiceReplies", true};
    Setting<bool> voiceChime{*this, "voiceChime", true};
    Setting<std::string> voiceStyle{*this, "voiceStyle", "deep"};
    Setting<std::string> voiceChoice{*this, "voiceChoice", ""};
    Setting<std::string> voiceLanguage{*this, "voiceLanguage", ""};
    Setting<bool> musicStage{*this, "musicStage", true};
    Setting<bool> stageOnLock{*this, "stageOnLock", true};
    Setting<bool> stageWhenIdle{*this, "stageWhenIdle", true};
    Setting<std::int64_t> stageIdleSeconds{*this, "stageIdleSeconds", 30};
    Setting<bool> stageVinyl{*this, "stageVinyl", true};
    Setting<bool> widgets{*this, "widgets", true};
};

extern template class Setting<bool>;
extern template class Setting<double>;
extern template class Setting<std::int64_t>;
extern template class Setting<std::string>;
extern template class Setting<std::vector<std::string>>;

} // namespace pelmora
