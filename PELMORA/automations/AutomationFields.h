// SPDX-License-Identifier: MIT
#pragma once

// The controls of the automation editor: the field groups under the trigger, each condition and
// each step, the value fields inside them, the kind and add menus and the small row buttons.
// Every field shows the value its binding gives and writes each choice through it at once; none
// keeps a value of its own or checks what it is given. Main thread only.

#include "automations/Automation.h"

#include <OstrelMac/MacSystem.h>

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QMenu;

namespace pelmora {

class GlassField;
class GlassSegmented;
class FineSlider;
class RunLoop;
struct ActionDefinition;

// A value that lives elsewhere: read it, write it.
template <typename T> struct Binding {
    std::function<T()> get;
    std::function<void(T)> set;
};

// What the fields reach outside the editor. An empty member is a source this program (or test)
// does not have: its menu offers nothing, its dialog never opens.
struct FieldHosts {
    RunLoop* loop = nullptr;
    // The names of the sound outputs, in the sound service's order.
    std::function<std::vector<std::string>()> outputs;
    // The desktop's running applications, in the system's order.
    std::function<std::vector<ostrel::Workspace::Application>()> applications;
    // This program's own application id, never offered.
    std::string ownId = "com.pelmora.menu";
    // A folder dialog starting in the given folder (empty: anywhere); none when cancelled.
    std::function<std::optional<std::filesystem::path>(const std::filesystem::path& start)> chooseFolder;
    // A file dialog on the applications' desktop entries; the chosen file, none when cancelled.
    std::function<std::optional<std::filesystem::path>()> chooseDesktopEntry;
    // The folders under which desktop entries get their ids ("applications" of each data folder).
    std::vector<std::filesystem::path> applicationFolders;
    // Plays the alert sound of that name once; an unknown name plays nothing.
    std::function<void(const std::string&)> playSound;
    // The shortcuts program's answer to "list"; none when it did not start. Called on a worker
    // thread.
    std::function<std::optional<std::string>()> listShortcuts;
    // The title a suite action is shown with (a timer's with its minutes); none: its own title.
    std::function<std::string(const ActionDefinition&)> actionTitle;
    // The person's home folder, written "~" in paths; empty: $HOME.
    std::filesystem::path home;

    // The desktop's own sources: running applications, the XDG folders, dialogs, the theme's
    // sounds through the player given, the shortcuts program given (empty: none).
    static FieldHosts desktop(RunLoop& loop, std::function<void(const std::string&)> playSound,
                              std::filesystem::path shortcutsProgram);
};

// A small button that opens a menu built afresh each time it opens.
class MenuButton : public QAbstractButton {
public:
    explicit MenuButton(std::function<void(QMenu&)> fill, QWidget* parent = nullptr);
    // The menu filled anew, as a click opens it.
    QMenu* menu();
    // The entry whose text is exactly that, in the menu filled anew; nullptr when none.
    QAction* entry(const QString& text);
    void setFill(std::function<void(QMenu&)> fill) { m_fill = std::move(fill); }

protected:
    void paintEvent(QPaintEvent* event) override = 0;

private:
    void open();
    std::function<void(QMenu&)> m_fill;
    QMenu* m_menu = nullptr;
};

// The drop-down of the trigger's kind and of the value pickers: symbol, title, chevron.
class KindMenu : public MenuButton {
public:
    KindMenu(std::string title, std::string symbol, std::function<void(QMenu&)> items, QWidget* parent = nullptr);
    const std::string& title() const { return m_title; }
    const std::string& symbol() const { return m_symbol; }
    void setLook(std::string title, std::string symbol);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::string m_title;
    std::string m_symbol;
};

// A plus sign and a title that open a menu of kinds to add.
class AddMenu : public MenuButton {
public:
    AddMenu(std::string title, std::function<void(QMenu&)> items, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::string m_title;
};

// The small round buttons of a row: move a step up or down, remove a condition or a step.
class RowButton : public QAbstractButton {
public:
    RowButton(std::string symbol, bool enabled, std::function<void()> action, QWidget* parent = nullptr);
    const std::string& symbol() const { return m_symbol; }
    QSize sizeHint() const override { return {20, 20}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::string m_symbol;
};
struct MoveButton {
    static RowButton* make(std::string symbol, bool enabled, std::function<void()> action);
};
struct RemoveButton {
    static RowButton* make(std::function<void()> action);
};

// --- value fields

class DeviceField : public QWidget {
public:
    DeviceField(Binding<std::string> text, std::string prompt, const FieldHosts& hosts, QWidget* parent = nullptr);
    GlassField* field() const { return m_field; }
    MenuButton* list() const { return m_list; }

private:
    Binding<std::string> m_text;
    GlassField* m_field;
    MenuButton* m_list;
};

class FolderField : public QAbstractButton {
public:
    FolderField(Binding<std::string> path, const FieldHosts& hosts, QWidget* parent = nullptr);
    // The path as shown: expanded, then the home folder written "~"; "Choose a folder" when empty.
    QString shown() const;
    // A full path with the home folder written "~".
    static std::string abbreviate(const std::filesystem::path& path, const std::filesystem::path& home);
    void choose();
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Binding<std::string> m_path;
    const FieldHosts& m_hosts;
};

class AppField : public KindMenu {
public:
    struct App {
        std::string name;
        std::string id;
        bool operator==(const App&) const = default;
    };
    AppField(Binding<std::string> id, Binding<std::string> label, const FieldHosts& hosts, QWidget* parent = nullptr);
    // The ordinary applications of the list other than this program, by name, stably sorted
    // without regard to case in the system's collation.
    static std::vector<App> running(const std::vector<ostrel::Workspace::Application>& apps, const std::string& ownId);
    // The id and Name of a desktop entry file; none for an unreadable, hidden or non-application
    // entry. The id is the file's place below one of the folders, "/" written "-".
    static std::optional<App> readEntry(const std::filesystem::path& file, const std::vector<std::filesystem::path>& folders);
    void chooseOther();

private:
    void fill(QMenu& menu);
    void chose(const std::string& id, const std::string& name);
    Binding<std::string> m_id;
    Binding<std::string> m_label;
    const FieldHosts& m_hosts;
};

class PercentField : public QWidget {
public:
    PercentField(Binding<std::int64_t> value, QWidget* parent = nullptr);
    // A slider position written as a whole multiple of 5 within 0…100.
    static std::int64_t snap(double position);
    FineSlider* slider() const { return m_slider; }
    QString shown() const;

private:
    Binding<std::int64_t> m_value;
    FineSlider* m_slider;
    QLabel* m_label;
};

class FeatureField : public QWidget {
public:
    FeatureField(Binding<std::string> id, Binding<bool> on, QWidget* parent = nullptr);
    KindMenu* menu() const { return m_menu; }
    GlassSegmented* onOff() const { return m_onOff; }

private:
    Binding<std::string> m_id;
    Binding<bool> m_on;
    KindMenu* m_menu;
    GlassSegmented* m_onOff;
};

class ActionField : public KindMenu {
public:
    ActionField(Binding<std::string> id, const FieldHosts& hosts, QWidget* parent = nullptr);
};

class SoundField : public KindMenu {
public:
    SoundField(Binding<std::string> name, const FieldHosts& hosts, QWidget* parent = nullptr);
    static const std::vector<std::string>& sounds();
};

class AgentField : public KindMenu {
public:
    AgentField(Binding<std::string> kind, QWidget* parent = nullptr);
};

// --- time, weekdays, shortcuts

class TimeField : public QWidget {
public:
    TimeField(Binding<std::int64_t> minutes, QWidget* parent = nullptr);
    MenuButton* hours() const { return m_hours; }
    MenuButton* minutes() const { return m_minutes; }
    // The two labels as shown, "07" and "30".
    QString hourText() const;
    QString minuteText() const;

private:
    Binding<std::int64_t> m_value;
    MenuButton* m_hours;
    MenuButton* m_minutes;
};

class WeekdayField : public QWidget {
public:
    WeekdayField(Binding<std::vector<std::int64_t>> days, QWidget* parent = nullptr);
    QAbstractButton* day(int number) const { return m_days.at(std::size_t(number - 1)); }
    bool hintShown() const;
    // Day tapped: every copy of it goes, or it is added and the list sorted.
    static std::vector<std::int64_t> toggled(std::vector<std::int64_t> days, std::int64_t day);

private:
    void sync();
    Binding<std::vector<std::int64_t>> m_value;
    std::vector<QAbstractButton*> m_days;
    QLabel* m_hint;
};

class ShortcutField : public QWidget {
public:
    ShortcutField(Binding<std::string> name, const FieldHosts& hosts, QWidget* parent = nullptr);
    GlassField* field() const { return m_field; }
    MenuButton* list() const { return m_list; }
    const std::vector<std::string>& shortcuts() const { return m_shortcuts; }
    // True once the read started on coming on screen has answered.
    bool loaded() const { return m_loaded; }
    // The program's lines, blank ones dropped, sorted by code point.
    static std::vector<std::string> names(const std::string& printed);

protected:
    void showEvent(QShowEvent* event) override;

private:
    Binding<std::string> m_name;
    const FieldHosts& m_hosts;
    GlassField* m_field;
    MenuButton* m_list;
    std::vector<std::string> m_shortcuts;
    bool m_loaded = false;
    std::shared_ptr<int> m_reading;
};

// --- field groups: the fields an item's kind needs, one below the other

class TriggerFields : public QWidget {
public:
    TriggerFields(Binding<AutomationTrigger> trigger, const FieldHosts& hosts, QWidget* parent = nullptr);
};

class ConditionFields : public QWidget {
public:
    ConditionFields(Binding<AutomationCondition> condition, const FieldHosts& hosts, QWidget* parent = nullptr);
};

class StepFields : public QWidget {
public:
    StepFields(Binding<AutomationStep> step, bool fileTrigger, const FieldHosts& hosts, QWidget* parent = nullptr);
    // The wait stepper's next value up or down from a stored one: 5 apart below 60, else 30,
    // kept within 1…600; a value outside that range comes back into it.
    static std::int64_t waitStep(std::int64_t seconds, bool up);
};

} // namespace pelmora
