// SPDX-License-Identifier: MIT
#pragma once

#include "panes/ModelCard.h"
#include "panel/PermissionCenter.h"
#include "spine/Copy.h"
#include "spine/Language.h"
#include "spine/Phrase.h"
#include "updates/Updater.h"

#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QStackedWidget;
class QVBoxLayout;

namespace pelmora {

class AIService;
class AppModel;
class GlassField;
class PandaView;
class PillButton;
class RunLoop;
class Spinner;
class ToggleRow;

// The settings pane's own texts beyond the panel's table.
struct PanesPhrases {
    // The key row when no Secret Service answers: keys live in memory for this run only.
    static const Phrase keyNotRemembered;
    // Storing a key failed; the key that was stored before stays.
    static const Phrase keyNotSaved;
    // While the keyring stores a key (it may be asking for its password first).
    static const Phrase keyWaiting;
};

// One language as a tile: its greeting and native name; the selected one glows in the accent
// with a check mark, an unselected one grows slightly under the pointer.
class LanguageTile : public QWidget {
public:
    LanguageTile(Language language, bool selected, std::function<void()> action, QWidget* parent = nullptr);
    Language language() const { return m_language; }
    bool selected() const { return m_selected; }
    bool hovered() const { return m_hover; }
    double scale() const { return m_hover && !m_selected ? 1.025 : 1.0; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    Language m_language;
    bool m_selected;
    std::function<void()> m_action;
    bool m_hover = false;
};

// The four interface languages as tiles in two columns, and the mascot greeting in the header
// while the island's mascot is on. Choosing a tile switches the whole application.
class LanguageCard : public ModelCard {
public:
    explicit LanguageCard(AppModel& model, QWidget* parent = nullptr);
    ~LanguageCard() override;
    // The tiles in language order.
    std::vector<LanguageTile*> tiles() const { return m_tiles; }
    PandaView* mascot() const { return m_mascot; }
    // A tile's action: the mascot says hello on a real change, then the language changes.
    static void choose(AppModel& model, Language language);

protected:
    void build(QVBoxLayout* column) override;

private:
    AppModel& m_model;
    PandaView* m_mascot = nullptr;
    std::vector<LanguageTile*> m_tiles;
    int m_observer = 0;
    int m_pandaObserver = 0;
};

// Open at login, the taskbar entry, keeping the panel open, the shortcut, and the notices of a
// refused login entry and a hidden tray icon.
class GeneralCard : public ModelCard {
public:
    explicit GeneralCard(AppModel& model, QWidget* parent = nullptr);
    ~GeneralCard() override;
    ToggleRow* loginRow() const { return m_login; }
    ToggleRow* dockRow() const { return m_dock; }
    ToggleRow* keepOpenRow() const { return m_keepOpen; }
    QLabel* shortcutDetail() const { return m_shortcutDetail; }
    QWidget* keyCaps() const { return m_caps; }
    // The notices shown now (their texts), top to bottom.
    std::vector<std::string> notices() const { return m_notices; }

protected:
    void build(QVBoxLayout* column) override;

private:
    AppModel& m_model;
    ToggleRow* m_login = nullptr;
    ToggleRow* m_dock = nullptr;
    ToggleRow* m_keepOpen = nullptr;
    QLabel* m_shortcutDetail = nullptr;
    QWidget* m_caps = nullptr;
    std::vector<std::string> m_notices;
    int m_observer = 0;
    int m_permissionObserver = 0;
};

// The AI client of the actions: provider, key (typed masked, stored in the keychain, never
// shown again), model, address and a test against the provider. Keeps only what is typed, the
// running test and its outcome.
class AICard : public ModelCard {
public:
    AICard(RunLoop& loop, AIService& service, QWidget* parent = nullptr);
    ~AICard() override;

    struct Status {
        bool ok;
        std::string text;
    };
    // What the test row says for an answer: "Works", and the first 24 characters of the reply.
    static std::string worksText(const std::string& reply);

    // The view state and controls, for tests.
    const std::string& typedKey() const { return m_key; }
    bool testing() const { return m_testing; }
    bool saving() const { return m_saving; }
    // The reply Test asks for: a few tokens, so a local model answers at once.
    static constexpr int kTestTokens = 16;
    const std::optional<Status>& status() const { return m_status; }
    QWidget* control(const QString& name) const;

    void chooseProvider(int index);
    void typeKey(const std::string& key);
    void saveKey();
    void removeKey();
    void test();

    // Shows the service's state in the controls made once (a field being typed in keeps its focus).
    void sync();

protected:
    void build(QVBoxLayout* column) override;

private:
    RunLoop& m_loop;
    AIService& m_service;
    QComboBox* m_provider = nullptr;
    QStackedWidget* m_keyRow = nullptr;
    GlassField* m_keyField = nullptr;
    PillButton* m_save = nullptr;
    PillButton* m_remove = nullptr;
    QLabel* m_keyNote = nullptr;
    GlassField* m_model = nullptr;
    GlassField* m_address = nullptr;
    Spinner* m_spinner = nullptr;
    QLabel* m_statusIcon = nullptr;
    QLabel* m_statusText = nullptr;
    PillButton* m_test = nullptr;
    std::string m_key;
    bool m_testing = false;
    std::optional<Status> m_status;
    bool m_saveFailed = false;
    bool m_saving = false;
    std::shared_ptr<class AIStream> m_request;
    int m_observer = 0;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

// One permission: its icon and use, and either its state as a badge or a dot line and a button
// that asks for it.
class PermissionRow : public QWidget {
public:
    PermissionRow(AppModel& model, std::string symbol, Copy title, Copy use, std::optional<PermissionState> state,
                  std::function<void()> action, QWidget* parent = nullptr);
    // The row's colour and its state's key.
    static QColor colour(std::optional<PermissionState> state);
    static Copy word(std::optional<PermissionState> state);
    // A button stands at the right (else a badge).
    bool offersAction() const { return m_offers; }
    PillButton* button() const { return m_button; }

private:
    bool m_offers;
    PillButton* m_button = nullptr;
};

// The program's version and the updater's state in one line, What's new, and Check while the
// updater is not busy, or Update once a newer version is available.
class UpdateCard : public ModelCard {
public:
    UpdateCard(AppModel& model, Updater& updater, QWidget* parent = nullptr);
    ~UpdateCard() override;
    // The status line for a state, in the current language.
    static std::string status(const Updater::State& state);
    QLabel* versionLine() const { return m_version; }
    QLabel* statusLine() const { return m_status; }
    // Check or Update; none while busy.
    PillButton* button() const { return m_button; }
    // Opens the release notes; hidden when there is no What's New window or no note for this version.
    PillButton* whatsNewButton() const { return m_whatsNew; }

protected:
    void build(QVBoxLayout* column) override;

private:
    AppModel& m_model;
    Updater& m_updater;
    QLabel* m_version = nullptr;
    QLabel* m_status = nullptr;
    PillButton* m_button = nullptr;
    PillButton* m_whatsNew = nullptr;
    int m_observer = 0;
    int m_languageObserver = 0;
};

// The four permissions and the note that they update live.
class PermissionsCard : public ModelCard {
public:
    explicit PermissionsCard(AppModel& model, QWidget* parent = nullptr);
    ~PermissionsCard() override;
    std::vector<PermissionRow*> rows() const { return m_rows; }

protected:
    void build(QVBoxLayout* column) override;

private:
    AppModel& m_model;
    std::vector<PermissionRow*> m_rows;
    int m_observer = 0;
    int m_languageObserver = 0;
};

// The thin bar under the cards: the mark with the name and version, which opens the About
// window, and the quit button.
class AboutFooter : public QWidget {
public:
    AboutFooter(AppModel& model, std::function<void()> about, std::function<void()> quit, QWidget* parent = nullptr);
    QWidget* nameButton() const { return m_name; }
    PillButton* quitButton() const { return m_quit; }

private:
    QWidget* m_name = nullptr;
    PillButton* m_quit = nullptr;
};

// The settings tab: the cards in their order (language, phone link, general, wallpaper, updates, AI,
// assistant, permissions, footer); a card whose feature is not in the program leaves no gap.
class SettingsPane : public QWidget {
public:
    struct Cards {
        std::function<QWidget*()> cloud;
        std::function<QWidget*()> mind;
        AIService* ai = nullptr;
        Updater* updater = nullptr;
        std::function<void()> about;
        std::function<void()> quit;
    };
    SettingsPane(AppModel& model, Cards cards, QWidget* parent = nullptr);
    // The live wallpaper's card, fourth after the general card; none until its feature sets it.
    static void setWallpaperCard(std::function<QWidget*(AppModel&)> maker);
    // The cards top to bottom, by name ("language", "cloud", "general", "wallpaper", "updates", "ai", "mind",
    // "permissions", "footer").
    std::vector<std::pair<std::string, QWidget*>> cards() const { return m_cards; }
    QWidget* card(const std::string& name) const;

private:
    std::vector<std::pair<std::string, QWidget*>> m_cards;
};

} // namespace pelmora
