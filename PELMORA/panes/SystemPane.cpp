// SPDX-License-Identifier: MIT
#include "panes/SystemPane.h"

#include "panes/PaneParts.h"

#include "panel/AppModel.h"

#include "platform/kit/AppIconView.h"
#include "platform/kit/CardSurface.h"
#include "platform/kit/CardTitle.h"
#include "platform/kit/SampleDesktop.h"
#include "platform/kit/FineSlider.h"
#include "platform/kit/GlassSegmented.h"
#include "platform/kit/InlineNotice.h"
#include "platform/kit/KitFont.h"
#include "platform/kit/LevelBar.h"
#include "platform/kit/Metrics.h"
#include "platform/kit/Palette.h"
#include "platform/kit/PillButton.h"
#include "platform/kit/Spinner.h"

#include <QGridLayout>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace pelmora {

namespace {

constexpr const char* kNoValue = "\u2014";

// A whole number for the formatters; none for a figure that is not one.
std::optional<std::int64_t> whole(double value, bool round) {
    const double cut = round ? std::round(value) : std::trunc(value);
    if (!std::isfinite(cut) || std::abs(cut) >= 9.0e18)
        return std::nullopt;
    return static_cast<std::int64_t>(cut);
}

std::string integerOrDash(const AppModel& model, double value, bool round) {
    const auto number = whole(value, round);
    return number ? model.integer(*number) : std::string(kNoValue);
}

// A view that makes its content again when asked, after the event that asked.
class Rebuilding : public QWidget {
public:
    explicit Rebuilding(std::function<QWidget*()> make) : m_make(std::move(make)) {
        auto* l = new QVBoxLayout(this);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(0);
        refresh();
    }
    void schedule() {
        if (m_pending)
            return;
        m_pending = true;
        QPointer<Rebuilding> self(this);
        QMetaObject::invokeMethod(
            this,
            [self] {
                if (self && self->m_pending)
                    self->refresh();
            },
            Qt::QueuedConnection);
    }
    void refresh() {
        m_pending = false;
        if (m_content) {
            m_content->hide();
            m_content->deleteLater();
        }
        m_content = m_make();
        layout()->addWidget(m_content);
    }

private:
    std::function<QWidget*()> m_make;
    QWidget* m_content = nullptr;
    bool m_pending = false;
};

// One reading: symbol and title, the big figure, and a footer.
QWidget* metricTile(const std::string& symbol, const std::string& title, const std::string& value, const QColor& tint,
                    QWidget* footer) {
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* header = parts::hstack(6);
    header->addWidget(parts::symbol(symbol, 11, tint));
    QLabel* titleView = parts::text(title, KitFont::system(12, KitFont::Medium), Palette::secondary());
    titleView->setObjectName(QStringLiteral("title"));
    header->addWidget(titleView, 1);
    column->addLayout(header);
    auto* reading = parts::text(value, KitFont::rounded(26, KitFont::Semibold), Palette::ink());
    reading->setObjectName(QStringLiteral("reading"));
    column->addWidget(reading);
    column->addStretch(1);
    if (footer)
        column->addWidget(footer);
    auto* tile = new CardSurface(content, 18, 14);
    tile->fillWidth();
    // The content takes the tile's whole height: beside a taller neighbour the title and the
    // figure stay at the top, level with the neighbour's, and the footer at the bottom.
    tile->layout()->setAlignment(content, Qt::Alignment());
    tile->setMinimumHeight(104);
    tile->setAccessibleName(QString::fromStdString(title + " " + value));
    tile->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return tile;
}

QWidget* details(const std::vector<std::pair<std::string, QColor>>& lines) {
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(1);
    // A tile is half the pane wide: a longer line (a computer that reports no fans, in French)
    // goes on under itself rather than past the tile's edge.
    for (const auto& [text, tint] : lines)
        column->addWidget(parts::text(text, KitFont::system(11), tint, true));
    return box;
}

QWidget* tiles(AppModel& model, const SystemView& view) {
    const SystemSnapshot& s = view.snapshot;
    auto* grid = new QWidget;
    auto* layout = new QGridLayout(grid);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setHorizontalSpacing(10);
    layout->setVerticalSpacing(10);
    const QColor cpuTint = SystemText::processorTint(s.cpu);
    layout->addWidget(metricTile("cpu", std::string(model.text(Copy::processor)), SystemText::processorReading(model, s),
                                 cpuTint, new Sparkline(view.cpuHistory, 60, cpuTint)),
                      0, 0);
    layout->addWidget(metricTile("memorychip", std::string(model.text(Copy::memory)),
                                 model.percent(s.memoryFraction() * 100), SystemText::pressureTint(s.pressure),
                                 details(SystemText::memoryLines(model, s))),
                      0, 1);
    std::vector<std::pair<std::string, QColor>> battery{{SystemText::batteryStatus(model, s.battery), Palette::secondary()}};
    if (auto health = SystemText::healthLine(model, s.battery))
        battery.emplace_back(*health, Palette::secondary());
    layout->addWidget(metricTile(s.battery.charging ? "bolt.fill" : "battery.75percent", std::string(model.text(Copy::battery)),
                                 s.battery.present ? model.percent(s.battery.percent) : std::string(kNoValue),
                                 SystemText::batteryTint(s.battery), details(battery)),
                      1, 0);
    std::vector<std::pair<std::string, QColor>> heat{
        {std::string(model.text(s.temperature ? Copy::chipSensor : Copy::noSensor)), Palette::secondary()}};
    if (auto fans = SystemText::fanSummary(model, s.fans))
        heat.emplace_back(*fans, Palette::secondary());
    layout->addWidget(metricTile("thermometer.medium", std::string(model.text(Copy::temperature)),
                                 SystemText::temperatureReading(model, s.temperature),
                                 SystemText::temperatureTint(s.temperature), details(heat)),
                      1, 1);
    layout->setColumnStretch(0, 1);
    layout->setColumnStretch(1, 1);
    return grid;
}

// The busiest programs, with their share of the processor against the first one's.
class BusiestCard : public ModelCard {
public:
    BusiestCard(AppModel& model, SystemSource source) : m_model(model), m_source(std::move(source)) {
        setObjectName(QStringLiteral("busiest"));
        m_observer = model.observe([this](AppModel::Field field) {
            if (field == AppModel::Field::busiest || field == AppModel::Field::language)
                schedule();
        });
        refresh();
    }
    ~BusiestCard() override { m_model.unobserve(m_observer); }

protected:
    void build(QVBoxLayout* column) override {
        AppModel& model = m_model;
        const SystemView view = m_source();
        column->setSpacing(10);
        column->addWidget(new CardTitle(std::string(model.text(Copy::busiestApps))));
        if (view.busiest.empty()) {
            auto* row = parts::hstack(8);
            row->setContentsMargins(0, 4, 0, 4);
            row->addWidget(new Spinner(model.loop(), 12, Palette::secondary()));
            row->addWidget(parts::text(std::string(model.text(Copy::measuring)), KitFont::system(12.5), Palette::secondary()), 1);
            column->addLayout(row);
            return;
        }
        const double top = std::max(1.0, std::isfinite(view.busiest.front().cpu) ? view.busiest.front().cpu : 1.0);
        for (const BusyApp& app : view.busiest) {
            auto* row = parts::hstack(12);
            AppIconOptions icon;
            icon.path = app.appPath;
            icon.size = 26;
            icon.fallback = "gearshape.2";
            auto* iconView = new AppIconView(icon);
            iconView->setFixedSize(26, 26);
            row->addWidget(iconView);
            auto* right = parts::vstack(5);
            auto* line = parts::hstack(6);
            line->addWidget(parts::text(app.name, KitFont::system(13, KitFont::Medium), Palette::ink()), 1);
            line->addWidget(parts::text(model.percent(app.cpu), KitFont::monospaced(12.5, KitFont::Semibold), Palette::secondary()));
            right->addLayout(line);
            right->addWidget(new LevelBar(std::isfinite(app.cpu) ? app.cpu / top : 0, Palette::accent(), 4));
            row->addLayout(right, 1);
            column->addLayout(row);
        }
    }

private:
    AppModel& m_model;
    SystemSource m_source;
    int m_observer = 0;
};

} // namespace

// --- what the tab reads

SystemView SystemView::of(const AppModel& model) { return {model.snapshot(), model.cpuHistory(), model.busiest()}; }

SystemView SystemView::preview() {
    SystemView view;
    SystemSnapshot& s = view.snapshot;
    s.cpu = 37.4;
    s.cpuReady = true;
    s.memoryTotal = 16.0 * 1073741824.0;
    s.memoryUsed = 10.6 * 1073741824.0;
    s.swapUsed = 1.2 * 1073741824.0;
    s.temperature = 64;
    s.fans = {FanReading{0, 2410, 1200, 6000}, FanReading{1, 2380, 1300, 5800}};
    s.fansRead = true;
    s.battery = BatteryInfo{true, 76, false, false, 192, std::nullopt, 94, 212};
    for (int i = 0; i < 60; ++i)
        view.cpuHistory.push_back(30 + 18 * std::sin(i / 6.0) + (i % 7) * 1.5);
    view.busiest = {BusyApp{"name:firefox", "Firefox", SampleDesktop::entry("org.mozilla.firefox"), 18.2},
                    BusyApp{"name:soffice.bin", "LibreOffice Writer", SampleDesktop::entry("libreoffice-writer"), 9.6},
                    BusyApp{"name:pipewire", "pipewire", std::nullopt, 2.1}};
    return view;
}

// --- texts and colours

namespace SystemText {

std::string processorReading(const AppModel& model, const SystemSnapshot& snapshot) {
    return snapshot.cpuReady ? model.percent(snapshot.cpu) : std::string(kNoValue);
}

QColor processorTint(double cpu) {
    if (cpu >= 85)
        return Palette::danger();
    if (cpu >= 60)
        return Palette::warning();
    return Palette::accent();
}

QColor pressureTint(MemoryPressure pressure) {
    switch (pressure) {
    case MemoryPressure::normal:
        return Palette::positive();
    case MemoryPressure::warning:
        return Palette::warning();
    case MemoryPressure::critical:
        return Palette::danger();
    }
    return Palette::positive();
}

std::vector<std::pair<std::string, QColor>> memoryLines(const AppModel& model, const SystemSnapshot& s) {
    std::vector<std::pair<std::string, QColor>> lines;
    lines.emplace_back(model.format(Copy::memoryOf, {model.gigabytes(s.memoryUsed), model.gigabytes(s.memoryTotal)}),
                       Palette::secondary());
    const Copy pressure = s.pressure == MemoryPressure::critical  ? Copy::pressureCritical
                          : s.pressure == MemoryPressure::warning ? Copy::pressureWarning
                                                                  : Copy::pressureNormal;
    lines.emplace_back(std::string(model.text(pressure)), pressureTint(s.pressure));
    if (s.swapUsed > 67108864.0)
        lines.emplace_back(model.format(Copy::swapUsed, {model.gigabytes(s.swapUsed)}), Palette::secondary());
    return lines;
}

QColor batteryTint(const BatteryInfo& battery) {
    return battery.percent <= 15 && !battery.onAdapter ? Palette::danger() : Palette::positive();
}

std::string batteryStatus(const AppModel& model, const BatteryInfo& battery) {
    if (!battery.present)
        return std::string(model.text(Copy::srcNone));
    if (battery.charging)
        return battery.minutesToFull ? model.format(Copy::timeToFull, {model.duration(*battery.minutesToFull * 60.0)})
                                     : std::string(model.text(Copy::srcCharging));
    if (battery.onAdapter)
        return std::string(model.text(Copy::srcAdapter));
    return battery.minutesToEmpty ? model.format(Copy::timeLeft, {model.duration(*battery.minutesToEmpty * 60.0)})
                                  : std::string(model.text(Copy::srcBattery));
}

std::optional<std::string> healthLine(const AppModel& model, const BatteryInfo& battery) {
    if (!battery.health)
        return std::nullopt;
    return model.format(Copy::healthLine, {model.percent(*battery.health),
                                           battery.cycles ? model.integer(*battery.cycles) : std::string(kNoValue)});
}

std::string temperatureReading(const AppModel& model, std::optional<double> temperature) {
    return temperature ? model.celsius(*temperature) : std::string(kNoValue);
}

QColor temperatureTint(std::optional<double> temperature) {
    if (!temperature || !std::isfinite(*temperature))
        return Palette::ink();
    if (*temperature >= 95)
        return Palette::danger();
    if (*temperature >= 80)
        return Palette::warning();
    return Palette::positive();
}

std::optional<std::string> fanSummary(const AppModel& model, const std::vector<FanReading>& fans) {
    if (fans.empty())
        return std::nullopt;
    double top = -INFINITY;
    for (const FanReading& fan : fans)
        if (std::isfinite(fan.actual))
            top = std::max(top, fan.actual);
    if (!std::isfinite(top))
        return std::string(model.text(Copy::fans)) + ": " + kNoValue;
    if (top < 1)
        return std::string(model.text(Copy::fansIdle));
    return std::string(model.text(Copy::fans)) + ": " + model.format(Copy::fanSpeed, {integerOrDash(model, top, true)});
}

std::string fanSpeed(const AppModel& model, double actual) {
    if (actual < 1)
        return std::string(model.text(Copy::fanStopped));
    return model.format(Copy::fanSpeed, {integerOrDash(model, actual, true)});
}

bool fanSpins(double actual) { return actual > 1; }

double fanFraction(const FanReading& fan) {
    if (!(fan.maximum > 0) || !std::isfinite(fan.maximum) || !std::isfinite(fan.actual))
        return 0;
    return fan.actual / fan.maximum;
}

std::string fanRange(const AppModel& model, const FanReading& fan) {
    return model.format(Copy::fanRange, {integerOrDash(model, fan.minimum, false), integerOrDash(model, fan.maximum, false)});
}

std::optional<std::pair<std::string, bool>> fanStatus(const AppModel& model, const FanControl& control,
                                                      const std::vector<FanReading>& fans) {
    if (!control.installed() || fans.empty())
        return std::nullopt;
    if (auto holding = control.holdingSpeed())
        return std::pair{FanPhrases::holdingFormat.format(model.language(), std::array<FormatArgument, 1>{
                                                                                FormatArgument(model.integer(*holding))}),
                         true};
    if (control.mode() == FanControl::Mode::smart)
        return std::pair{FanPhrases::smartWaiting.format(
                             model.language(), std::array<FormatArgument, 1>{FormatArgument(model.celsius(control.start()))}),
                         false};
    return std::pair{std::string(FanPhrases::automatic.text(model.language())), false};
}

std::string manualSpeed(const AppModel& model, double level, const std::vector<FanReading>& fans) {
    double low = 0;
    double high = 0;
    if (!fans.empty()) {
        low = -INFINITY;
        high = INFINITY;
        for (const FanReading& fan : fans) {
            low = std::max(low, fan.minimum);
            high = std::min(high, fan.maximum);
        }
    }
    if (fans.empty())
        high = low;
    return model.format(Copy::fanSpeed, {integerOrDash(model, low + (high - low) * level, false)});
}

double sliderValue(double value, double upper) { return upper > 1 ? std::round(value) : value; }

void settleStart(FanControl& control) {
    if (control.full() < control.start() + 5)
        control.setFull(std::min(control.start() + 5, 100.0));
}

void settleFull(FanControl& control) {
    if (control.start() > control.full() - 5)
        control.setStart(std::max(control.full() - 5, 45.0));
}

} // namespace SystemText

// --- the fans card

FansCard::FansCard(AppModel& model, FanControl& control, SystemSource source, QWidget* parent)
    : ModelCard(parent, Metrics::cardRadius, 16), m_model(model), m_control(control), m_source(std::move(source)) {
    setObjectName(QStringLiteral("fans"));
    m_observer = model.observe([this](AppModel::Field field) {
        if ((field == AppModel::Field::snapshot || field == AppModel::Field::language) && !m_dragging)
            schedule();
    });
    // A slider being dragged keeps its own view; the card catches up when the drag ends.
    m_fanObserver = control.observe([this] {
        if (!m_dragging)
            schedule();
    });
    refresh();
}

FansCard::~FansCard() {
    m_model.unobserve(m_observer);
    m_control.unobserve(m_fanObserver);
}

QWidget* FansCard::slider(const std::string& title, double value, double lo, double hi,
                          std::function<std::string()> label, std::function<void(double)> write,
                          std::function<void()> settle) {
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* line = parts::hstack(6);
    line->addWidget(parts::text(title, KitFont::system(12.5, KitFont::Medium), Palette::ink()), 1);
    QLabel* shown = parts::text(label(), KitFont::monospaced(12.5, KitFont::Semibold), Palette::accent());
    line->addWidget(shown);
    column->addLayout(line);
    auto* slider = new FineSlider(value, nullptr, lo, hi, std::nullopt, Palette::accent());
    QPointer<FineSlider> self(slider);
    QPointer<QLabel> labelView(shown);
    // While a drag runs the card is not made again under the pointer: the slider and its label
    // follow here, and the card catches up when the drag ends.
    slider->setOnChange([this, self, labelView, write, label, hi](double raw) {
        m_dragging = true;
        const double stored = SystemText::sliderValue(raw, hi);
        write(stored);
        if (self)
            self->setValue(stored);
        if (labelView)
            labelView->setText(QString::fromStdString(label()));
    });
    slider->setOnEnd([this, settle] {
        m_dragging = false;
        if (settle)
            settle();
        schedule();
    });
    column->addWidget(slider);
    m_sliders.push_back(slider);
    return box;
}

void FansCard::build(QVBoxLayout* column) {
    AppModel& model = m_model;
    FanControl& control = m_control;
    const SystemView view = m_source();
    const std::vector<FanReading>& fans = view.snapshot.fans;
    const Language language = model.language();
    m_modes = nullptr;
    m_sliders.clear();
    column->setSpacing(12);

    QWidget* status = nullptr;
    if (auto line = SystemText::fanStatus(model, control, fans)) {
        QLabel* label = parts::text(line->first, KitFont::system(11, KitFont::Semibold),
                                    line->second ? Palette::accent() : Palette::secondary());
        label->setObjectName(QStringLiteral("status"));
        status = label;
    }
    column->addWidget(new CardTitle(std::string(FanPhrases::title.text(language)), status));
    if (fans.empty())
        column->addWidget(parts::text(std::string(model.text(view.snapshot.fansRead ? Copy::fanNone : Copy::measuring)),
                                      KitFont::system(12.5), Palette::secondary(), true));
    for (const FanReading& fan : fans) {
        auto* row = parts::vstack(7);
        auto* line = parts::hstack(6);
        line->addWidget(parts::symbol("fanblades", 12, Palette::accent()));
        line->addWidget(parts::text(model.format(Copy::fanName, {model.integer(fan.id + 1)}), KitFont::system(13, KitFont::Medium),
                                    Palette::ink()),
                        1);
        line->addWidget(parts::text(SystemText::fanSpeed(model, fan.actual), KitFont::monospaced(13, KitFont::Semibold),
                                    fan.actual < 1 ? Palette::secondary() : Palette::ink()));
        row->addLayout(line);
        row->addWidget(new LevelBar(SystemText::fanFraction(fan), Palette::accent(), 4));
        row->addWidget(parts::text(SystemText::fanRange(model, fan), KitFont::system(11), Palette::secondary()));
        column->addLayout(row);
    }
    if (!fans.empty()) {
        column->addWidget(new Hairline(0));
        if (control.installed()) {
            std::vector<SegmentItem> items;
            for (FanControl::Mode mode : FanControl::kModes)
                items.push_back({FanControl::rawValue(mode), std::string(FanControl::title(mode).text(language))});
            m_modes = new GlassSegmented(items, FanControl::rawValue(control.mode()), [&control](const std::string& raw) {
                if (auto mode = FanControl::modeFromRaw(raw))
                    control.setMode(*mode);
            });
            column->addWidget(m_modes);
            if (control.mode() == FanControl::Mode::smart) {
                auto* curve = parts::vstack(12);
                curve->addWidget(slider(std::string(FanPhrases::rise.text(language)), control.start(), 45, 85,
                                        [&model, &control] { return model.celsius(control.start()); }, [&control](double v) { control.setStart(v); },
                                        [&control] { SystemText::settleStart(control); }));
                curve->addWidget(slider(std::string(FanPhrases::top.text(language)), control.full(), 55, 100,
                                        [&model, &control] { return model.celsius(control.full()); }, [&control](double v) { control.setFull(v); },
                                        [&control] { SystemText::settleFull(control); }));
                column->addLayout(curve);
            } else if (control.mode() == FanControl::Mode::manual) {
                column->addWidget(slider(std::string(FanPhrases::speed.text(language)), control.level(), 0, 1,
                                         [&model, &control, fans] { return SystemText::manualSpeed(model, control.level(), fans); },
                                         [&control](double v) { control.setLevel(v); }, nullptr));
            }
            auto* row = parts::hstack(6);
            row->addStretch(1);
            auto* remove = new PillButton(std::string(FanPhrases::remove.text(language)), [&control] { control.uninstall(); },
                                          std::string("trash"));
            remove->setObjectName(QStringLiteral("remove"));
            remove->setEnabled(!control.busy());
            row->addWidget(remove);
            column->addLayout(row);
        } else {
            auto* block = parts::vstack(10);
            block->addWidget(parts::text(std::string(FanPhrases::enableBody.text(language)), KitFont::system(12),
                                         Palette::secondary(), true));
            auto* row = parts::hstack(6);
            row->addStretch(1);
            if (control.busy())
                row->addWidget(new Spinner(model.loop(), 12, Palette::secondary()));
            auto* enable = new PillButton(std::string(FanPhrases::enable.text(language)), [&control] { control.install(); },
                                          std::string("fanblades.fill"), true);
            enable->setObjectName(QStringLiteral("enable"));
            enable->setEnabled(!control.busy());
            row->addWidget(enable);
            block->addLayout(row);
            column->addLayout(block);
        }
        if (control.problem()) {
            auto* notice = new InlineNotice("exclamationmark.triangle.fill", *control.problem());
            notice->setObjectName(QStringLiteral("problem"));
            column->addWidget(notice);
        }
    }
    column->addWidget(new Footnote(control.installed() ? std::string(FanPhrases::note.text(language))
                                                       : std::string(model.text(Copy::fanNote))));
}

// --- the pane

SystemPane::SystemPane(AppModel& model, QWidget* parent)
    : SystemPane(model, model.fans(),
                 model.preview() ? SystemSource([] { return SystemView::preview(); })
                                 : SystemSource([&model] { return SystemView::of(model); }),
                 parent) {}

SystemPane::SystemPane(AppModel& model, FanControl& control, SystemSource source, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("systemPane"));
    setAttribute(Qt::WA_TranslucentBackground);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto* grid = new Rebuilding([&model, source] { return tiles(model, source()); });
    grid->setObjectName(QStringLiteral("tiles"));
    const int observer = model.observe([grid](AppModel::Field field) {
        if (field == AppModel::Field::snapshot || field == AppModel::Field::cpuHistory || field == AppModel::Field::language)
            grid->schedule();
    });
    AppModel* owner = &model;
    QObject::connect(grid, &QObject::destroyed, [owner, observer] { owner->unobserve(observer); });
    for (QWidget* part : std::initializer_list<QWidget*>{grid, new BusiestCard(model, source),
                                                         new FansCard(model, control, source)}) {
        QSizePolicy policy = part->sizePolicy();
        policy.setHorizontalPolicy(QSizePolicy::Ignored);
        part->setSizePolicy(policy);
        column->addWidget(part);
    }
}

} // namespace pelmora
