// SPDX-License-Identifier: MIT
#pragma once

// The automations tab: the list of automations with their switches, the templates and the
// latest runs, and the editor that replaces the list for one automation and writes every change
// through the engine at once. Main thread only.

#include "automations/Automation.h"
#include "automations/AutomationFields.h"

#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

class QVBoxLayout;

namespace pelmora {

class AutomationEngine;
class SuiteSettings;

// A sample the panel's pictures show the editor on, without touching the person's automations.
class AutomationsPreview {
public:
    static AutomationsPreview& shared();
    const std::optional<Automation>& automation() const { return m_automation; }
    void setAutomation(std::optional<Automation> automation);
    // The tab's header line over the stored automations: the editor opens only stored ones, so
    // the sample it shows counts among them.
    std::string subtitle(const std::vector<Automation>& stored) const;
    int observe(std::function<void()> observer);
    void unobserve(int id);

private:
    std::optional<Automation> m_automation;
    std::vector<std::pair<int, std::function<void()>>> m_observers;
    int m_next = 1;
};

// One automation being edited: a working copy that goes to the engine whole after each change.
class AutomationEditor : public QWidget {
public:
    AutomationEditor(AutomationEngine& engine, Automation draft, std::function<void()> close, const FieldHosts& hosts,
                     QWidget* parent = nullptr);
    const Automation& draft() const { return m_draft; }
    // The new step of a kind, as the add menu makes it.
    static AutomationStep fresh(AutomationStep::Kind kind);
    static AutomationTrigger freshTrigger(AutomationTrigger::Kind kind);
    static AutomationCondition freshCondition(AutomationCondition::Kind kind);

    // What the controls do, also reached by tests.
    void chooseTrigger(AutomationTrigger::Kind kind);
    void addCondition(AutomationCondition::Kind kind);
    void removeCondition(const QUuid& id);
    void addStep(AutomationStep::Kind kind);
    void moveStep(std::size_t index, bool up);
    void removeStep(std::size_t index);
    void runNow();
    void duplicate();
    void remove();
    void back();

    // Rebuilds now instead of after the current event.
    void rebuildNow();

private:
    void change(bool rebuild);
    void schedule();
    void build();
    QWidget* section(const std::string& title, std::string_view symbol, const std::string& note, const std::vector<QWidget*>& content);

    AutomationEngine& m_engine;
    Automation m_draft;
    std::function<void()> m_close;
    const FieldHosts& m_hosts;
    QVBoxLayout* m_column;
    QWidget* m_body = nullptr;
    bool m_pending = false;
};

class AutomationsPane : public QWidget {
public:
    struct Links {
        // The feature's switch; none: always on.
        SuiteSettings* settings = nullptr;
        // Told whenever the list changed (the panel's header line follows).
        std::function<void()> changed;
    };
    AutomationsPane(AutomationEngine& engine, FieldHosts hosts, Links links, QWidget* parent = nullptr);
    ~AutomationsPane() override;

    // The automation the editor is open on; none while the list shows.
    std::optional<QUuid> shownEditor() const;
    AutomationEditor* editor() const { return m_editor; }
    const std::optional<QUuid>& editing() const { return m_editing; }
    // "New automation" and the templates: adds it and opens the stored copy.
    void create(const Automation& automation);
    void open(const QUuid& id);
    // The automation that "New automation" adds.
    static Automation untitled();
    // Brings the view up to date now instead of after the current event.
    void syncNow();

private:
    void schedule();
    void showList();
    void showEditor(const Automation& automation, bool preview);

    AutomationEngine& m_engine;
    FieldHosts m_hosts;
    Links m_links;
    std::optional<QUuid> m_editing;
    QVBoxLayout* m_column;
    QWidget* m_content = nullptr;
    AutomationEditor* m_editor = nullptr;
    std::optional<QUuid> m_editorId;
    bool m_editorIsPreview = false;
    bool m_pending = false;
    int m_engineObserver = 0;
    int m_previewObserver = 0;
    int m_switchObserver = 0;
};

// The tools tab's card: title, the tab's subtitle, a chevron; a click opens the tab.
class AutomationsEntry : public QWidget {
public:
    AutomationsEntry(AutomationEngine& engine, std::function<void()> open, QWidget* parent = nullptr);
    ~AutomationsEntry() override;
    QString subtitle() const;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    AutomationEngine& m_engine;
    std::function<void()> m_open;
    class QLabel* m_subtitle;
    int m_observer = 0;
};

} // namespace pelmora
