// SPDX-License-Identifier: MIT
#pragma once

#include "panes/SettingsPane.h"

#include "tools/UtilityStore.h"

#include <QAbstractButton>
#include <QImage>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace pelmora {

class AppModel;
class AutomationEngine;
class GlassField;
class GlassIconButton;
class GlassSwitch;
class PillButton;

// One built-in utility as a round tile with its caption; pressing it runs the utility.
class UtilityTile : public QAbstractButton {
public:
    UtilityTile(AppModel& model, BuiltinUtility utility, QWidget* parent = nullptr);
    BuiltinUtility utility() const { return m_utility; }
    bool isHovered() const { return m_hover; }
    // The symbol drawn in the circle (empty when the program's icon is shown).
    std::string shownSymbol() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {10, sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    AppModel& m_model;
    BuiltinUtility m_utility;
    QWidget* m_icon = nullptr;
    bool m_hover = false;
};

// One of the person's own utilities: icon, name, target, and run (a spinner while its command
// runs); the remove button shows while the pointer is over the row.
class CustomUtilityRow : public QWidget {
public:
    CustomUtilityRow(AppModel& model, UtilityItem item, bool running, QWidget* parent = nullptr);
    const UtilityItem& item() const { return m_item; }
    GlassIconButton* removeButton() const { return m_remove; }
    GlassIconButton* runButton() const { return m_run; }
    bool running() const { return m_running; }
    // The line under the name: a command as typed, a program's path, and an application's entry
    // by its file name (where it was found is no part of what it is).
    static std::string line(const UtilityItem& item);

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    UtilityItem m_item;
    bool m_running;
    GlassIconButton* m_remove = nullptr;
    GlassIconButton* m_run = nullptr;
};

// The add form: name, target, the shell-command box, "Choose app…" and "Add".
class AddUtilityForm : public QWidget {
public:
    AddUtilityForm(AppModel& model, QWidget* parent = nullptr);
    // Shows the store's draft without disturbing what is being typed.
    void sync();
    GlassField* nameField() const { return m_name; }
    GlassField* targetField() const { return m_target; }
    QAbstractButton* commandBox() const { return m_box; }
    PillButton* addButton() const { return m_add; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AppModel& m_model;
    GlassField* m_name;
    GlassField* m_target;
    QAbstractButton* m_box;
    PillButton* m_add;
};

// The built-in and own utilities with the form that adds one.
class UtilitiesCard : public ModelCard {
public:
    explicit UtilitiesCard(AppModel& model, QWidget* parent = nullptr);
    ~UtilitiesCard() override;
    AddUtilityForm* form() const { return m_form; }

protected:
    void build(QVBoxLayout* column) override;

private:
    AppModel& m_model;
    int m_observer = 0;
    int m_storeObserver = 0;
    AddUtilityForm* m_form = nullptr;
};

// The smart alerts: their switch, the notification callout, the four thresholds, the alert when
// heavy work ends and a test.
class AlertsCard : public ModelCard {
public:
    explicit AlertsCard(AppModel& model, QWidget* parent = nullptr);
    ~AlertsCard() override;
    GlassSwitch* alertsSwitch() const { return m_switch; }

protected:
    void build(QVBoxLayout* column) override;

private:
    // The thresholds' readouts, in place.
    void updateLabels();
    AppModel& m_model;
    int m_observer = 0;
    int m_permissionObserver = 0;
    GlassSwitch* m_switch = nullptr;
};

// A threshold: its title and value, and a slider that reports whole numbers.
class ThresholdRow : public QWidget {
public:
    ThresholdRow(std::string title, double value, double lo, double hi, std::string label,
                 std::function<void(double)> set, QWidget* parent = nullptr);
    // The value a slider position stands for: the nearest whole number, halves away from zero.
    static double whole(double value);
    class FineSlider* slider() const { return m_slider; }

private:
    class FineSlider* m_slider;
};

// What the capture card shows of the capture service, and what its controls call. The service's
// feature fills it in; `observe` hands back an id for `unobserve` and calls the function after
// every change.
struct CaptureCardLinks {
    enum class Mode { selection, window, screen };
    struct Last {
        std::filesystem::path url;
        bool isVideo = false;
    };
    struct View {
        bool isRecording = false;
        std::optional<Last> last;
        QImage thumbnail;
        bool justCopied = false;
    };
    std::function<View()> read;
    std::function<void(Mode)> shoot;
    std::function<void()> toggleRecording, openToolbar, copyLast, reveal, open;
    std::function<int(std::function<void()>)> observe;
    std::function<void(int)> unobserve;
};

// One round capture button with its caption.
class CaptureButton : public QAbstractButton {
public:
    CaptureButton(std::string symbol, std::string title, QColor tint, bool active, std::function<void()> action,
                  QWidget* parent = nullptr);
    bool active() const { return m_active; }
    const std::string& symbol() const { return m_symbol; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {10, sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    std::string m_symbol;
    QString m_title;
    QColor m_tint;
    bool m_active;
    bool m_hover = false;
};

// Screenshots and recordings in one click, the screen-recording callout and the last capture.
class CaptureCard : public ModelCard {
public:
    CaptureCard(AppModel& model, CaptureCardLinks links, QWidget* parent = nullptr);
    ~CaptureCard() override;

protected:
    void build(QVBoxLayout* column) override;

private:
    AppModel& m_model;
    CaptureCardLinks m_links;
    int m_observer = 0;
    int m_permissionObserver = 0;
    int m_serviceObserver = 0;
};

// What the browser card shows of the browser extension, and what its buttons call.
struct BrowserCardLinks {
    struct View {
        bool installed = false;
        bool live = false;
        std::optional<std::string> browser;
        // The browsers installed here, as the host names them (Firefox last), and where the
        // Firefox build packed for installing for good is.
        std::vector<std::string> browsers = {};
        std::string firefoxPackage = {};
    };
    std::function<View()> read;
    std::function<void()> revealFolder;
    std::function<void(std::optional<std::string> browser)> openExtensionsPage;
    std::function<int(std::function<void()>)> observe;
    std::function<void(int)> unobserve;
};

// The browser extension: connected or not, how to install it, its folder and the browser's page.
class BrowserCard : public ModelCard {
public:
    BrowserCard(AppModel& model, BrowserCardLinks links, QWidget* parent = nullptr);
    ~BrowserCard() override;

protected:
    void build(QVBoxLayout* column) override;

private:
    AppModel& m_model;
    BrowserCardLinks m_links;
    int m_observer = 0;
    int m_serviceObserver = 0;
};

// The tools tab: the automations card, then the capture and browser cards when their features
// bring them, the alerts and the utilities.
class ToolsPane : public QWidget {
public:
    // A card another feature places on the tab; made fresh for each pane.
    using CardFactory = std::function<QWidget*(AppModel& model)>;
    static void setCaptureCard(CardFactory factory);
    static void setBrowserCard(CardFactory factory);

    ToolsPane(AppModel& model, AutomationEngine& engine, QWidget* parent = nullptr);
};

// Brings the tools tab and its pictures.
struct ToolsFeature {
    static void install();
    static QWidget* makePane(AppModel& model);
    // "panels-tools-states.png": the alerts on with notifications refused, and the utilities
    // with own items (one running, one under the pointer) and the add form open;
    // "panels-tools-cards.png": the capture card idle, recording and with last captures, and
    // the browser card before and after it connected, from sample views.
    static bool writeStates(RunLoop& loop, const std::filesystem::path& folder);
};

} // namespace pelmora
