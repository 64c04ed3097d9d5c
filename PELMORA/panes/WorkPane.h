// SPDX-License-Identifier: MIT
#pragma once

#include "system/AppUsage.h"

#include "agents/AgentEffort.h"
#include "agents/AgentStatus.h"
#include "agents/CodeTally.h"

#include "spine/Copy.h"
#include "spine/Phrase.h"

#include "panel/PermissionCenter.h"

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelmora {

class AppModel;

// The work tab's own texts.
struct WorkPhrases {
    static const Phrase note;
    static const Phrase typedHelp;
    static const Phrase aiTokens;
    static const Phrase tokensHelp;
    static const Phrase code;
    static const Phrase typedChars; // "%@ chars typed"
    static const Phrase tokens;     // "%@ tokens"
    static const Phrase cacheHelp;  // "Plus %@ read from cache"
};

// The coding agents' surface whose usage belongs to an editor application; none for any other.
std::optional<AgentSurface> editorSurface(std::string_view bundleID);

// What the typing callout says, if anything.
struct TypingCallout {
    Copy message;
    Copy button;
    friend bool operator==(const TypingCallout&, const TypingCallout&) = default;
};
std::optional<TypingCallout> typingCallout(bool preview, bool granted, PermissionState state, bool typingFailed);
std::optional<TypingCallout> typingCallout(AppModel& model);
// The callout's card, its button wired to the model.
QWidget* typingCalloutView(AppModel& model, const TypingCallout& callout);

// The coding agents' figures the pane shows: the agent monitor's, or in pictures a sample.
struct WorkAgents {
    std::function<std::int64_t(bool week)> tokens;
    std::function<CodeTally(bool week)> code;
    std::function<SurfaceUsage(AgentSurface, bool week)> usage;
    // Notified when the figures change; gives what stops the notices.
    std::function<std::function<void()>(std::function<void()>)> observe;
    static WorkAgents of(AppModel& model);
    // Cursor and VS Code with tokens, a model and code, for the panel pictures.
    static WorkAgents preview();
};

// One group of the lists: its rows of one category, the other apps' four longest until expanded.
QWidget* usageGroupView(AppModel& model, const WorkAgents& agents, Copy title, AppCategory category,
                        const std::vector<AppUsage>& rows, bool week, bool expanded, std::function<void()> toggle);

// The work tab: the range switch, the summary (time in editors, typing, the agents' tokens and
// code, time in AI apps), the typing callout and the applications grouped into editors, AI
// assistants and other apps, today or over the last seven days. Redraws when the tracker
// publishes, the range, the language, the permissions or the agents change.
class WorkPane : public QWidget {
public:
    explicit WorkPane(AppModel& model, QWidget* parent = nullptr);
    WorkPane(AppModel& model, WorkAgents agents, QWidget* parent = nullptr);
    ~WorkPane() override;
    bool showAllOther() const { return m_showAllOther; }
    void toggleOther();
    // Makes the content again now.
    void refresh();

private:
    void schedule();
    QWidget* build();
    AppModel& m_model;
    WorkAgents m_agents;
    std::function<void()> m_stopAgents;
    bool m_showAllOther = false;
    bool m_pending = false;
    QWidget* m_content = nullptr;
    int m_modelObserver = 0;
    int m_trackerObserver = 0;
    int m_permissionObserver = 0;
};

} // namespace pelmora
