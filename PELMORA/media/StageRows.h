// SPDX-License-Identifier: MIT
#pragma once

#include <QWidget>

#include <functional>
#include <string>
#include <vector>

class QLabel;

namespace pelmora {

class GlassSegmented;
class PillButton;
class RunLoop;
class SuiteSettings;

// The music stage's row at the end of its card in the features pane: after how long without
// input the stage opens, and a button that shows it now as a preview (the main panel closes
// first, the stage opens a quarter of a second later).
class StageRow : public QWidget {
public:
    struct Actions {
        // Closes the main panel; none: nothing to close.
        std::function<void()> hidePanel = nullptr;
        // Opens the stage's preview.
        std::function<void()> preview = nullptr;
    };
    // The only delays offered, in seconds.
    static const std::vector<int> delays;
    static constexpr int kPreviewDelayMs = 250;

    StageRow(SuiteSettings& settings, bool enabled, RunLoop& loop, Actions actions, QWidget* parent = nullptr);
    ~StageRow() override;

    // A delay's label: whole minutes from 60 s on, else seconds ("20 s", "1 min").
    static std::string title(int seconds);

    GlassSegmented* delayControl() const { return m_segments; }
    PillButton* previewButton() const { return m_preview; }
    void runPreview();

private:
    void refresh();

    SuiteSettings& m_settings;
    RunLoop& m_loop;
    Actions m_actions;
    GlassSegmented* m_segments = nullptr;
    PillButton* m_preview = nullptr;
    QLabel* m_after = nullptr;
    QLabel* m_hint = nullptr;
    std::vector<std::pair<class SettingBase*, int>> m_observers;
};

// The widgets' row at the end of their card: how to add the desktop widgets, or why this copy
// of the program has none.
class WidgetsRow : public QWidget {
public:
    explicit WidgetsRow(bool available, QWidget* parent = nullptr);
    QString text() const;
    std::string symbol() const { return m_symbol; }

private:
    QLabel* m_text = nullptr;
    std::string m_symbol;
};

} // namespace pelmora
