// SPDX-License-Identifier: MIT
#pragma once

#include "panel/FeatureSearch.h"

#include <QWidget>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QLabel;
class QVBoxLayout;

namespace pelmora {

class AppModel;
class GlassField;
class GlassSwitch;
class HotKeyCenter;
struct FeatureItem;
class PermissionCallout;
class Suite;

// The features tab: the overview with the catalogue's tally (and an Accessibility callout when
// a switched-on group lacks it), a search field, and one card per catalogue group with its
// main switch and, opened, its options. The search text and the opened cards are the pane's
// only state; every switch is the setting itself.
class FeaturesPane : public QWidget {
public:
    FeaturesPane(AppModel& model, Suite& suite, QWidget* parent = nullptr);
    ~FeaturesPane() override;

    // The key caps an item shows: the shortcut it holds now (the catalogue's while it holds
    // none), and a line when another program holds one it asked for. Empty caps: no shortcut.
    struct ShownKeys {
        std::vector<std::string> caps;
        std::string note;
    };
    static ShownKeys shownKeys(const FeatureItem& item, const HotKeyCenter& keys);

    // What is on screen, for tests and the panel pictures.
    struct CardView {
        std::string group;
        bool expanded = false;
        bool warning = false;
        QString warningTip;
        // What this session keeps from the group's features, and how to get an X11 session;
        // empty where nothing is kept.
        QString sessionNote;
        QString subtitle;
        QLabel* subtitleLabel = nullptr; // shows the subtitle in at most two lines
        QString footer;
        GlassSwitch* mainSwitch = nullptr;
        QWidget* header = nullptr;
        QWidget* footerButton = nullptr;
        // The rows shown: the main row (when its title differs from the group's) and options.
        std::vector<std::string> rows;
        std::vector<GlassSwitch*> rowSwitches;
        std::vector<QWidget*> rowViews;
        // The group's own row from its feature, at the end of the opened card; none without one.
        QWidget* ownRow = nullptr;
        // The keys shown, by item id, for the items on screen that have a shortcut.
        std::map<std::string, ShownKeys> keys;
    };
    const std::vector<CardView>& cards() const { return m_cards; }
    GlassField* searchField() const { return m_field; }
    QString overviewTitle() const;
    // The overview's word on the session (a Wayland one); empty in an X11 session.
    QString sessionNotice() const;
    double ringFraction() const { return m_ringFraction; }
    PermissionCallout* callout() const { return m_callout; }
    bool showsNothingNote() const;
    const std::set<std::string>& open() const { return m_open; }
    // Rebuilds now what a change scheduled.
    void rebuildNow();

private:
    // A control of a card, named so that the same one is found in the cards built next.
    struct FocusPlace {
        enum class Control { mainSwitch, footer, row };
        std::string group;
        Control control = Control::mainSwitch;
        std::string row;
    };
    std::optional<FocusPlace> focusPlace(const QWidget* focus) const;
    QWidget* control(const FocusPlace& place) const;
    void schedule();
    void rebuildOverview();
    void rebuildCards();
    void toggle(const std::string& group);
    void addCard(const FeatureCard& card);

    AppModel& m_model;
    Suite& m_suite;
    std::string m_query;
    std::set<std::string> m_open;
    bool m_scheduled = false;
    std::vector<std::pair<class SettingBase*, int>> m_settingObservers;
    int m_modelObserver = 0;
    int m_permissionObserver = 0;
    int m_keysObserver = 0;

    QWidget* m_overview = nullptr;
    QVBoxLayout* m_overviewColumn = nullptr;
    class FeatureRing* m_ring = nullptr;
    QLabel* m_overviewTitle = nullptr;
    QLabel* m_overviewText = nullptr;
    QLabel* m_sessionNotice = nullptr;
    PermissionCallout* m_callout = nullptr;
    double m_ringFraction = 0;
    GlassField* m_field = nullptr;
    QWidget* m_nothing = nullptr;
    QWidget* m_cardsHolder = nullptr;
    QVBoxLayout* m_cardsColumn = nullptr;
    std::vector<CardView> m_cards;
};

} // namespace pelmora
