// SPDX-License-Identifier: MIT
// The energy and system tabs offscreen: their texts and colours, the fans card in each state,
// its sliders' settle rules, and the actions their controls reach.
#include "panes/EnergyPane.h"
#include "panes/SystemPane.h"

#include "panel/AppModel.h"

#include "host/ManualRunLoop.h"
#include "host/MemorySoundPlayer.h"

#include "platform/kit/FineSlider.h"
#include "platform/kit/GlassSegmented.h"
#include "platform/kit/GlassSwitch.h"
#include "platform/kit/Palette.h"
#include "platform/kit/PillButton.h"
#include "spine/Language.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace pelmora;
using namespace std::chrono_literals;

namespace systempane_test {

BatteryInfo bat(bool present, double percent, bool charging, bool adapter, std::optional<int> empty = std::nullopt,
                std::optional<int> full = std::nullopt) {
    BatteryInfo b;
    b.present = present;
    b.percent = percent;
    b.charging = charging;
    b.onAdapter = adapter;
    b.minutesToEmpty = empty;
    b.minutesToFull = full;
    return b;
}

FanReading fan(int id, double actual, double minimum = 0, double maximum = 0) {
    FanReading f;
    f.id = id;
    f.actual = actual;
    f.minimum = minimum;
    f.maximum = maximum;
    return f;
}

void settle() {
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

QStringList texts(const QWidget* root) {
    QStringList out;
    for (const QLabel* label : root->findChildren<QLabel*>())
        if (!label->text().isEmpty() && label->isVisibleTo(root))
            out << label->text();
    return out;
}

PillButton* button(const QWidget* root, const char* name) { return root->findChild<PillButton*>(QString(name)); }

class SystemPaneTest : public ::testing::Test {
protected:
    SystemPaneTest() {
        setCurrentLanguage(Language::en);
        model = std::make_unique<AppModel>(AppModel::Hosts{loop, store, nullptr, {"PELMORA"}, "1.2", &player}, false);
        FanLink link;
        link.isFile = [this](const std::string&) { return installed; };
        link.admin = [this](const std::vector<std::string>& command, const std::string&) -> base::Result<void, AdminError> {
            commands.push_back(command);
            installed = !installed;
            return {};
        };
        link.shippedHelper = [] { return std::optional<std::string>("/usr/lib/pelmora/pelmora-fan-helper"); };
        control = std::make_unique<FanControl>(loop, loop, fanStore, link, true);
    }
    ~SystemPaneTest() override {
        card.reset();
        settle();
        control.reset();
        model.reset();
    }

    FansCard& make(SystemView view) {
        card = std::make_unique<FansCard>(*model, *control, [view] { return view; });
        card->setFixedWidth(372);
        card->setAttribute(Qt::WA_DontShowOnScreen);
        card->show();
        settle();
        return *card;
    }

    static SystemView withFans(std::vector<FanReading> fans) {
        SystemView view;
        view.snapshot.fans = std::move(fans);
        view.snapshot.fansRead = true;
        return view;
    }

    MemoryDefaults store;
    MemoryDefaults fanStore;
    ManualRunLoop loop;
    MemorySoundPlayer player{loop};
    std::unique_ptr<AppModel> model;
    bool installed = false;
    std::vector<std::vector<std::string>> commands;
    std::unique_ptr<FanControl> control;
    std::unique_ptr<FansCard> card;
};

TEST_F(SystemPaneTest, TileColoursIncludeTheirBounds) {
    EXPECT_EQ(SystemText::processorTint(59.9), Palette::accent());
    EXPECT_EQ(SystemText::processorTint(60), Palette::warning());
    EXPECT_EQ(SystemText::processorTint(85), Palette::danger());
    EXPECT_EQ(SystemText::temperatureTint(79.9), Palette::positive());
    EXPECT_EQ(SystemText::temperatureTint(80), Palette::warning());
    EXPECT_EQ(SystemText::temperatureTint(95), Palette::danger());
    EXPECT_EQ(SystemText::temperatureTint(std::nullopt), Palette::ink());
    EXPECT_EQ(SystemText::batteryTint(bat(true, 15, false, false)), Palette::danger());
    EXPECT_EQ(SystemText::batteryTint(bat(true, 15, false, true)), Palette::positive());
    EXPECT_EQ(SystemText::batteryTint(bat(true, 16, false, false)), Palette::positive());
    EXPECT_EQ(SystemText::batteryTint(BatteryInfo{}), Palette::positive());
}

TEST_F(SystemPaneTest, ReadingsAndTheirLines) {
    AppModel& m = *model;
    SystemSnapshot s;
    EXPECT_EQ(SystemText::processorReading(m, s), "\u2014");
    s.cpuReady = true;
    s.cpu = 42.4;
    EXPECT_EQ(SystemText::processorReading(m, s), "42%");
    s.cpu = NAN;
    EXPECT_EQ(SystemText::processorReading(m, s), "\u2014");
    s.memoryUsed = 8 * 1073741824.0;
    s.memoryTotal = 16 * 1073741824.0;
    s.swapUsed = 67108864;
    EXPECT_EQ(SystemText::memoryLines(m, s).size(), 2u) << "exactly 64 MiB of swap shows no line";
    s.swapUsed = 67108865;
    EXPECT_EQ(SystemText::memoryLines(m, s).back().first, "Swap 0.1 GB");
    EXPECT_EQ(SystemText::memoryLines(m, s).front().first, "8.0 GB of 16.0 GB");
    s.memoryUsed = NAN;
    EXPECT_EQ(SystemText::memoryLines(m, s).front().first, "\u2014 of 16.0 GB");

    struct BatteryCase {
        BatteryInfo battery;
        std::string status;
    };
    for (const BatteryCase& c : {BatteryCase{BatteryInfo{}, "No battery"},
                                 BatteryCase{bat(true, 50, true, true, std::nullopt, std::nullopt), "Charging"},
                                 BatteryCase{bat(true, 50, true, true, std::nullopt, 90), "full in 1h 30m"},
                                 BatteryCase{bat(true, 50, false, true, 120, std::nullopt), "Power adapter"},
                                 BatteryCase{bat(true, 50, false, false, 45, std::nullopt), "45m left"},
                                 BatteryCase{bat(true, 50, false, false, std::nullopt, std::nullopt), "Battery"}})
        EXPECT_EQ(SystemText::batteryStatus(m, c.battery), c.status);
    BatteryInfo worn = bat(true, 50, false, false);
    EXPECT_EQ(SystemText::healthLine(m, worn), std::nullopt);
    worn.health = 91.6;
    EXPECT_EQ(SystemText::healthLine(m, worn), "Health 92% \u00B7 \u2014 cycles");
    worn.cycles = 1200;
    EXPECT_EQ(SystemText::healthLine(m, worn), "Health 92% \u00B7 1,200 cycles");

    EXPECT_EQ(SystemText::temperatureReading(m, std::nullopt), "\u2014");
    EXPECT_EQ(SystemText::temperatureReading(m, 64.5), "65\u00B0C");
    EXPECT_EQ(SystemText::fanSummary(m, {}), std::nullopt) << "the fans card says there are none";
    EXPECT_EQ(SystemText::fanSummary(m, {fan(0, 0.9), fan(1, 0.2)}), "Fans are stopped");
    EXPECT_EQ(SystemText::fanSummary(m, {fan(0, 0.9), fan(1, 2410.6)}), "Fans: 2,411 rpm");
    EXPECT_EQ(SystemText::fanSummary(m, {fan(0, NAN)}), "Fans: \u2014");
}

TEST_F(SystemPaneTest, FanRowsSpeedsAndRanges) {
    AppModel& m = *model;
    struct Case {
        double actual;
        std::string speed;
        bool spins;
    };
    for (const Case& c : {Case{0.9, "Stopped", false}, Case{1, "1 rpm", false}, Case{1.5, "2 rpm", true},
                          Case{NAN, "\u2014 rpm", false}}) {
        EXPECT_EQ(SystemText::fanSpeed(m, c.actual), c.speed) << c.actual;
        EXPECT_EQ(SystemText::fanSpins(c.actual), c.spins) << c.actual;
    }
    EXPECT_EQ(SystemText::fanFraction(fan(0, 1000, 0, 0)), 0);
    EXPECT_EQ(SystemText::fanFraction(fan(0, 1500, 0, 6000)), 0.25);
    EXPECT_EQ(SystemText::fanRange(m, fan(0, 0, 1299.9, 5800.7)), "1,299\u20135,800 rpm");
    // The manual label over the highest minimum and the lowest maximum.
    const std::vector<FanReading> two{fan(0, 0, 1200, 6000), fan(1, 0, 1300, 5800)};
    EXPECT_EQ(SystemText::manualSpeed(m, 0.5, two), "3,550 rpm");
    EXPECT_EQ(SystemText::manualSpeed(m, 1, {fan(0, 0, 1000, 5000)}), "5,000 rpm");
    EXPECT_EQ(SystemText::manualSpeed(m, 0.5, {fan(0, 0, 1000, 5000)}), "3,000 rpm");
    EXPECT_EQ(SystemText::manualSpeed(m, 0.5, {}), "0 rpm");
}

TEST_F(SystemPaneTest, SlidersKeepWholeDegreesAndTheCurveSettles) {
    EXPECT_EQ(SystemText::sliderValue(61.6, 85), 62);
    EXPECT_EQ(SystemText::sliderValue(0.4321, 1), 0.4321);
    struct Case {
        double start, full;
        bool startSlider;
        double startAfter, fullAfter;
    };
    for (const Case& c : {Case{85, 88, true, 85, 90}, Case{60, 88, true, 60, 88}, Case{60, 55, false, 50, 55},
                          Case{60, 88, false, 60, 88}, Case{98, 90, true, 98, 100}, Case{60, 48, false, 45, 48}}) {
        MemoryDefaults s;
        FanControl curve(loop, loop, s, FanLink{}, false);
        curve.setStart(c.start);
        curve.setFull(c.full);
        if (c.startSlider)
            SystemText::settleStart(curve);
        else
            SystemText::settleFull(curve);
        EXPECT_EQ(curve.start(), c.startAfter);
        EXPECT_EQ(curve.full(), c.fullAfter);
    }
}

TEST_F(SystemPaneTest, TheStatusLine) {
    AppModel& m = *model;
    const std::vector<FanReading> fans{fan(0, 2000, 1200, 6000)};
    EXPECT_EQ(SystemText::fanStatus(m, *control, fans), std::nullopt) << "not installed";
    control->preview(true, std::nullopt, std::nullopt);
    EXPECT_EQ(SystemText::fanStatus(m, *control, {}), std::nullopt) << "no fans";
    EXPECT_EQ(SystemText::fanStatus(m, *control, fans), (std::pair<std::string, bool>{"The system controls the fans", false}));
    control->setMode(FanControl::Mode::smart);
    EXPECT_EQ(SystemText::fanStatus(m, *control, fans), (std::pair<std::string, bool>{"Fans join in above 60\u00B0C", false}));
    control->preview(true, 3550, std::nullopt);
    EXPECT_EQ(SystemText::fanStatus(m, *control, fans), (std::pair<std::string, bool>{"Holding 3,550 rpm", true}));
    m.setLanguage(Language::fr);
    const auto french = SystemText::fanStatus(m, *control, fans);
    ASSERT_TRUE(french);
    EXPECT_EQ(french->first, "Maintien à " + m.integer(3550) + " tr/min");
}

TEST_F(SystemPaneTest, TheCardWithoutFansOffersNothing) {
    SystemView none;
    FansCard& c = make(none);
    EXPECT_TRUE(texts(&c).contains("Measuring…"));
    none.snapshot.fansRead = true;
    FansCard& read = make(none);
    EXPECT_TRUE(texts(&read).contains("This computer doesn't report fan speed."));
    EXPECT_EQ(button(&read, "enable"), nullptr);
    EXPECT_EQ(read.modes(), nullptr);
}

TEST_F(SystemPaneTest, EnableInstallsAndTheModesDriveFanControl) {
    FansCard& c = make(withFans({fan(0, 2000, 1200, 6000), fan(1, 0.5, 1300, 5800)}));
    EXPECT_TRUE(texts(&c).contains("Fan 1"));
    EXPECT_TRUE(texts(&c).contains("Stopped"));
    EXPECT_TRUE(texts(&c).contains("1,300\u20135,800 rpm"));
    PillButton* enable = button(&c, "enable");
    ASSERT_NE(enable, nullptr);
    EXPECT_EQ(c.modes(), nullptr);
    enable->click();
    settle();
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_TRUE(control->installed());
    ASSERT_NE(c.modes(), nullptr);
    EXPECT_EQ(c.modes()->selection(), "auto");
    EXPECT_TRUE(texts(&c).contains("The system controls the fans"));
    // Smart: two temperature sliders; manual: the level slider.
    control->setMode(FanControl::Mode::smart);
    settle();
    ASSERT_EQ(c.sliders().size(), 2u);
    EXPECT_EQ(c.sliders()[0]->lo(), 45);
    EXPECT_EQ(c.sliders()[1]->hi(), 100);
    control->setMode(FanControl::Mode::manual);
    settle();
    ASSERT_EQ(c.sliders().size(), 1u);
    EXPECT_TRUE(texts(&c).contains("3,550 rpm"));
    control->setMode(FanControl::Mode::max);
    settle();
    EXPECT_TRUE(c.sliders().empty());
    PillButton* remove = button(&c, "remove");
    ASSERT_NE(remove, nullptr);
    remove->click();
    settle();
    EXPECT_EQ(commands.size(), 2u);
    EXPECT_FALSE(control->installed());
    EXPECT_EQ(control->mode(), FanControl::Mode::automatic);
    EXPECT_NE(button(&c, "enable"), nullptr);
}

TEST_F(SystemPaneTest, AProblemShowsUnderTheControlsOnlyWithFans) {
    control->preview(false, std::nullopt, std::string("The helper is missing from this copy of PELMORA."));
    EXPECT_NE(make(withFans({fan(0, 2000, 1200, 6000)})).findChild<QWidget*>("problem"), nullptr);
    SystemView none;
    none.snapshot.fansRead = true;
    EXPECT_EQ(make(none).findChild<QWidget*>("problem"), nullptr);
}

TEST_F(SystemPaneTest, EnergyTexts) {
    AppModel& m = *model;
    const base::WallTime now = loop.now();
    EXPECT_EQ(EnergyText::lidState(m, false, true, now - 59s, now), "On");
    EXPECT_EQ(EnergyText::lidState(m, false, true, now - 60s, now), "On for 1m");
    EXPECT_EQ(EnergyText::lidState(m, false, true, std::nullopt, now), "On");
    EXPECT_EQ(EnergyText::lidState(m, true, true, now - 600s, now), "Waiting for your password…");
    EXPECT_EQ(EnergyText::lidState(m, false, false, std::nullopt, now), "Off");
    struct SymbolCase {
        BatteryInfo battery;
        std::string symbol;
    };
    for (const SymbolCase& c : {SymbolCase{bat(true, 12.9, false, false), "battery.0percent"},
                                SymbolCase{bat(true, 13, false, false), "battery.25percent"},
                                SymbolCase{bat(true, 50, false, false), "battery.50percent"},
                                SymbolCase{bat(true, 87.9, false, false), "battery.75percent"},
                                SymbolCase{bat(true, 88, false, false), "battery.100percent"},
                                SymbolCase{bat(true, 5, true, true), "battery.100percent.bolt"},
                                SymbolCase{BatteryInfo{}, "powerplug"}})
        EXPECT_EQ(EnergyText::batterySymbol(c.battery), c.symbol);
    EXPECT_EQ(EnergyText::powerTitle(m, BatteryInfo{}), "Power");
    EXPECT_EQ(EnergyText::powerValue(m, BatteryInfo{}), "Power adapter");
    EXPECT_EQ(EnergyText::powerValue(m, bat(true, 40, true, true, std::nullopt, std::nullopt)), "40%");
    EXPECT_EQ(EnergyText::powerValue(m, bat(true, 40, true, true, std::nullopt, 30)), "40% \u00B7 full in 30m");
    EXPECT_EQ(EnergyText::powerValue(m, bat(true, 40, false, false, std::nullopt, std::nullopt)), "40%");
    EXPECT_EQ(EnergyText::powerValue(m, bat(true, 40, false, false, 125, std::nullopt)), "40% \u00B7 2h 5m left");
    EXPECT_EQ(EnergyText::powerValue(m, bat(true, NAN, false, false)), "\u2014");
    EXPECT_EQ(EnergyText::idleSleep(m, false, std::nullopt), "\u2014");
    EXPECT_EQ(EnergyText::idleSleep(m, false, 0), "Never");
    EXPECT_EQ(EnergyText::idleSleep(m, true, 10), "Never");
    EXPECT_EQ(EnergyText::idleSleep(m, false, 10), "After 10m");
    EXPECT_EQ(EnergyText::notice(m, PowerMessage{PowerMessage::Kind::failed, "denied"}),
              "The system didn't apply the change: denied");
    EXPECT_EQ(EnergyText::notice(m, PowerMessage{PowerMessage::Kind::cancelled, ""}),
              "Password entry was cancelled. Nothing changed.");
}

TEST_F(SystemPaneTest, TheEnergyPaneSaysWhatTheMachineDoesNotReport) {
    struct Case {
        bool reported, lid;
        QString power;     // the power row's value
        QString title;     // the sleep card's title
    };
    const Case cases[] = {
        {true, true, "Power adapter", "Closed-lid mode"},
        {false, true, "Not reported", "Closed-lid mode"},
        {false, false, "Not reported", "Never sleep"},
        {true, false, "Power adapter", "Never sleep"},
    };
    for (const Case& c : cases) {
        PowerView view = PowerView::preview();
        view.battery = BatteryInfo{};
        view.battery.reported = c.reported;
        view.battery.lid = c.lid;
        EnergyPane pane(*model, [&view] { return view; });
        pane.setFixedWidth(372);
        pane.setAttribute(Qt::WA_DontShowOnScreen);
        pane.show();
        settle();
        const QStringList shown = texts(&pane);
        EXPECT_EQ(QString::fromStdString(EnergyText::powerValue(*model, view.battery)), c.power) << c.reported << c.lid;
        EXPECT_TRUE(shown.contains(c.title)) << c.reported << c.lid;
        LidCard* card = pane.findChild<LidCard*>();
        ASSERT_NE(card, nullptr);
        EXPECT_EQ(card->lidSwitch()->accessibleName(), c.title);
        if (!c.lid) {
            bool speaksOfALid = false;
            for (const QString& text : shown)
                speaksOfALid = speaksOfALid || (text.contains("lid", Qt::CaseInsensitive) && !text.contains("reports no lid"));
            EXPECT_FALSE(speaksOfALid) << shown.join(" | ").toStdString();
        }
    }
}

TEST_F(SystemPaneTest, TheEnergyPaneShowsItsStatesAndNoHoldersRowWithoutHolders) {
    PowerView view = PowerView::preview();
    view.confirmBattery = true;
    view.message = PowerMessage{PowerMessage::Kind::unverified, ""};
    view.sleepHolders.clear();
    EnergyPane pane(*model, [&view] { return view; });
    pane.setFixedWidth(372);
    pane.setAttribute(Qt::WA_DontShowOnScreen);
    pane.show();
    settle();
    const QStringList shown = texts(&pane);
    EXPECT_TRUE(shown.contains("Running on battery"));
    EXPECT_FALSE(shown.contains("Kept awake by"));
    EXPECT_NE(pane.findChild<QWidget*>("batteryConfirm"), nullptr);
    LidCard* lid = pane.findChild<LidCard*>();
    ASSERT_NE(lid, nullptr);
    ASSERT_NE(lid->lidSwitch(), nullptr);
    EXPECT_EQ(lid->lidSwitch()->accessibleName(), "Closed-lid mode");
}

// The four tiles stand two by two with their edges in line: a row's tiles as tall as each other,
// a column's as wide, and in a row the titles and the figures level, however many lines a
// tile's footer takes, in every language and with the readings a computer may lack.
TEST_F(SystemPaneTest, TheFourTilesLineUp) {
    SystemView full = SystemView::preview();
    SystemView bare = SystemView::preview();
    bare.snapshot.fans.clear();
    bare.snapshot.temperature.reset();
    bare.snapshot.battery = BatteryInfo{};
    for (const Language language : {Language::en, Language::ru, Language::uk, Language::fr})
        for (const SystemView& view : {full, bare}) {
            model->setLanguage(language);
            SystemPane pane(*model, *control, [view] { return view; });
            pane.setFixedWidth(372);
            pane.setAttribute(Qt::WA_DontShowOnScreen);
            pane.show();
            settle();
            pane.resize(372, pane.heightForWidth(372) > 0 ? pane.heightForWidth(372) : pane.sizeHint().height());
            settle();
            std::vector<QRect> tiles;
            std::vector<int> titles;
            std::vector<int> readings;
            for (const QLabel* reading : pane.findChildren<QLabel*>("reading")) {
                const QWidget* tile = reading->parentWidget()->parentWidget();
                tiles.push_back(QRect(tile->mapTo(&pane, QPoint(0, 0)), tile->size()));
                readings.push_back(reading->mapTo(&pane, QPoint(0, 0)).y());
                const QLabel* title = reading->parentWidget()->findChild<QLabel*>("title");
                ASSERT_NE(title, nullptr);
                titles.push_back(title->mapTo(&pane, QPoint(0, 0)).y());
            }
            ASSERT_EQ(tiles.size(), 4u);
            // Reading order: left to right, then down.
            std::vector<std::size_t> order{0, 1, 2, 3};
            std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
                return std::pair(tiles[a].top(), tiles[a].left()) < std::pair(tiles[b].top(), tiles[b].left());
            });
            const auto at = [&](std::size_t i) { return order[i]; };
            const std::string where = std::to_string(int(language)) + (view.snapshot.battery.present ? " full" : " bare");
            for (const auto& [a, b] : {std::pair{0, 1}, std::pair{2, 3}}) {
                EXPECT_EQ(tiles[at(a)].top(), tiles[at(b)].top()) << where;
                EXPECT_EQ(tiles[at(a)].height(), tiles[at(b)].height()) << where;
                EXPECT_EQ(titles[at(a)], titles[at(b)]) << where;
                EXPECT_EQ(readings[at(a)], readings[at(b)]) << where;
            }
            for (const auto& [a, b] : {std::pair{0, 2}, std::pair{1, 3}}) {
                EXPECT_EQ(tiles[at(a)].left(), tiles[at(b)].left()) << where;
                EXPECT_EQ(tiles[at(a)].width(), tiles[at(b)].width()) << where;
            }
            EXPECT_EQ(tiles[at(0)].width(), tiles[at(1)].width()) << where;
        }
}

} // namespace systempane_test
