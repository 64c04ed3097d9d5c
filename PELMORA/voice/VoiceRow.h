// SPDX-License-Identifier: MIT
#pragma once

#include "voice/VoiceCatalog.h"
#include "voice/VoicePack.h"
#include "voice/VoiceRowModel.h"
#include "voice/VoiceSettingsLinks.h"

#include <QAbstractButton>
#include <QWidget>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QLabel;
class QMenu;
class QVBoxLayout;

namespace pelmora {

class GlassSegmented;
class PermissionCallout;
class PillButton;
class RunLoop;
class SettingBase;
class SuiteSettings;
struct SegmentItem;

// The neural voice's install row: its state in words and the control that state offers.
class OwnVoiceRow : public QWidget {
public:
    struct Pack {
        VoicePack::State state;
        std::int64_t bytes = 0; // the archive's size
        std::function<void()> install;
        std::function<void()> cancel;
    };
    enum class Trailing { none, progress, download, spinner, check };

    OwnVoiceRow(Pack pack, RunLoop& loop, QWidget* parent = nullptr);

    static std::string status(const VoicePack::State& state, std::int64_t bytes);
    static Trailing trailingFor(VoicePack::State::Kind kind);

    QString statusText() const;
    Trailing trailing() const { return m_trailing; }
    // The download or stop button; none for the other states.
    PillButton* button() const { return m_button; }

private:
    Pack m_pack;
    QLabel* m_status = nullptr;
    Trailing m_trailing = Trailing::none;
    PillButton* m_button = nullptr;
};

// A listening problem with its remedies, as a permission callout.
struct ProblemCallout {
    enum class Remedy { tryAgain, openSettings };
    struct Action {
        Remedy remedy = Remedy::tryAgain;
        bool prominent = false;
        std::optional<VoiceSettingsLinks::Place> place; // openSettings
    };
    struct Look {
        std::string symbol;
        std::string title;
        std::string message;
        std::vector<Action> actions;
    };
    static Look look(const VoiceProblem& problem);
    static PermissionCallout* make(const VoiceProblem& problem, std::function<void()> retry,
                                   std::function<void(VoiceSettingsLinks::Place)> open,
                                   QWidget* parent);
};

// The voice menu's label: the chosen voice's title with its symbols on a dark rounded field;
// a press opens the menu under it.
class VoiceMenuButton : public QAbstractButton {
public:
    VoiceMenuButton(QString label, QMenu* menu, QWidget* parent = nullptr);
    QMenu* menu() const { return m_menu; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QMenu* m_menu;
};

// Reads the licence file of an installed voice for showing as plain text: at most `limit` bytes,
// malformed UTF-8 replaced. None when it cannot be read.
struct VoiceLicense {
    static constexpr std::size_t limit = 1 << 20;
    static std::optional<QString> text(const std::filesystem::path& file);
    // The licence in a read-only text window of the program's own; false when the file cannot be
    // read.
    static bool show(const std::filesystem::path& file);
    // The installed voice's licence when there is one, else the licence's web page.
    static void open(const std::optional<std::filesystem::path>& file);
};

// The voice settings row at the end of the voice card of the features pane: the listening
// problem with its remedies, the neural voice's install row, the listening language and pace
// pickers, the voice menu with Listen, the hint for better voices, the privacy note and the
// licence note. It keeps no state: every choice is written straight into the settings, and it
// redraws when the voice settings or the model change. Main thread only.
class VoiceRow : public QWidget {
public:
    VoiceRow(SuiteSettings& settings, bool enabled, RunLoop& loop,
             VoiceRowModel& model = VoiceRowModel::shared(), QWidget* parent = nullptr);
    ~VoiceRow() override;

    // "PELMORA · " and the male or female phrase with the voice's number ("M2": "Male 2").
    static std::string ownTitle(std::string_view id);
    // The system voice's name, its region in the system locale's words and " · ♂" for a male voice.
    static std::string title(const VoiceCatalog::Option& option);
    // What the voice menu's label reads for a choice.
    static std::string label(std::string_view choice, const VoicePack::State& pack,
                             const std::vector<VoiceCatalog::Option>& options);
    // The listening language's choices (automatic first) and the one selected for the stored text.
    static std::vector<SegmentItem> languageItems(const VoiceRowModel& model);
    static std::string languageSelection(std::string_view stored, const VoiceRowModel& model);
    static std::vector<SegmentItem> paceItems();
    static std::string paceSelection(std::string_view stored);
    // Whether the hint for better system voices shows.
    static bool hintShown(std::string_view choice, const VoicePack::State& pack);

    // What is on screen, for tests and pictures; none for a part that is not shown.
    PermissionCallout* callout() const { return m_callout; }
    OwnVoiceRow* ownVoiceRow() const { return m_own; }
    GlassSegmented* languagePicker() const { return m_languages; }
    GlassSegmented* pacePicker() const { return m_paces; }
    VoiceMenuButton* voiceMenu() const { return m_menu; }
    PillButton* listenButton() const { return m_listen; }
    QAbstractButton* openVoicesButton() const { return m_openVoices; }
    QAbstractButton* readLicenseButton() const { return m_readLicense; }
    QWidget* privacyNote() const { return m_privacy; }
    // Without a model runner: the note that the neural voice is not available here.
    QWidget* unavailableNote() const { return m_unavailable; }
    QString labelText() const;
    // Rebuilds now what a change scheduled.
    void refreshNow();

    // Where the buttons open places and the licence; the desktop's by default.
    std::function<void(VoiceSettingsLinks::Place)> openPlace = [](VoiceSettingsLinks::Place place) {
        VoiceSettingsLinks::open(place);
    };
    std::function<void(const std::optional<std::filesystem::path>&)> openLicense =
        &VoiceLicense::open;

private:
    void schedule();
    void build();

    SuiteSettings& m_settings;
    bool m_enabled;
    RunLoop& m_loop;
    VoiceRowModel& m_model;
    std::vector<std::pair<SettingBase*, int>> m_observers;
    int m_modelObserver = 0;
    bool m_scheduled = false;

    QVBoxLayout* m_column = nullptr;
    QWidget* m_body = nullptr;
    PermissionCallout* m_callout = nullptr;
    OwnVoiceRow* m_own = nullptr;
    GlassSegmented* m_languages = nullptr;
    GlassSegmented* m_paces = nullptr;
    VoiceMenuButton* m_menu = nullptr;
    PillButton* m_listen = nullptr;
    QAbstractButton* m_openVoices = nullptr;
    QAbstractButton* m_readLicense = nullptr;
    QWidget* m_privacy = nullptr;
    QWidget* m_unavailable = nullptr;
};

} // namespace pelmora
