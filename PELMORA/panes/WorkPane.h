// SPDX-License-Identifier: MIT
#pragma once

#include "system/AppUsage.h"

#include "agents/AgentEffort.h"

#include "spine/Copy.h"
#include "spine/Phrase.h"

#include <QPointer>
#include <QWidget>

#include <optional>
#include <string>
#include <string_view>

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
std::optional<TypingCallout> typingCallout(AppModel& model);

// The work tab: the range switch, the summary (time in editors, typing, the agents' tokens and
// code, time in AI apps), the typing callout and the applications grouped into editors, AI
// assistants and other apps, today or over the last seven days. Redraws when the tracker
// publishes, the range, the language, the permissions or the agents change.
class WorkPane : public QWidget {
public:
    explicit WorkPane(AppModel& model, QWidget* parent = nullptr);
    ~WorkPane() override;
    bool showAllOther() const { return m_showAllOther; }
    void toggleOther();
    // Makes the content again now.
    void refresh();

private:
    void schedule();
    QWidget* build();
    AppModel& m_model;
    bool m_showAllOther = false;
    bool m_pending = false;
    QWidget* m_content = nullptr;
    int m_modelObserver = 0;
    int m_trackerObserver = 0;
    int m_permissionObserver = 0;
    int m_agentObserver = 0;
};

} // namespace pelmora
