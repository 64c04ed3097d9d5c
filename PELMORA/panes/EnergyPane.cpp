// SPDX-License-Identifier: MIT
#include "panes/EnergyPane.h"

#include "panes/PaneParts.h"

#include "panel/AppModel.h"

#include "platform/kit/CardTitle.h"
#include "platform/kit/GlassSwitch.h"
#include "platform/kit/InlineNotice.h"
#include "platform/kit/KitFont.h"
#include "platform/kit/Metrics.h"
#include "platform/kit/Palette.h"
#include "platform/kit/PillButton.h"
#include "platform/kit/RowIcon.h"
#include "platform/kit/ToggleRow.h"
#include "platform/kit/ValueRow.h"

#include <QAbstractButton>
#include <QPainter>
#include <QPainterPath>

namespace pelmora {

using namespace std::chrono_literals;

// --- what the cards read

PowerView PowerView::of(const PowerService& power) {
    PowerView view;
    view.lidAwake = power.lidAwake();
    view.busy = power.busy();
    view.confirmBattery = power.confirmBattery();
    view.message = power.message();
    view.restoredTimers = power.restoredTimers();
    view.awakeSince = power.awakeSince();
    view.battery = power.battery();
    view.sleepMinutes = power.sleepMinutes();
    view.sleepHolders = power.sleepHolders();
    view.idleHeld = power.idleHeld();
    return view;
}

PowerView PowerView::preview() {
    PowerView view;
    view.battery = BatteryInfo{true, 76, false, false, 192, std::nullopt, 94, 212};
    view.sleepMinutes = 15;
    view.sleepHolders = {"Firefox"};
    return view;
}

// --- texts

namespace EnergyText {

std::string lidState(const AppModel& model, bool busy, bool lidAwake, std::optional<base::WallTime> awakeSince,
                     base::WallTime now) {
    if (busy)
        return std::string(model.text(Copy::lidWaiting));
    if (!lidAwake)
        return std::string(model.text(Copy::lidOff));
    if (awakeSince && now - *awakeSince >= 60s) {
        const double seconds = std::chrono::duration<double>(now - *awakeSince).count();
        return model.format(Copy::lidOnFor, {model.duration(seconds)});
    }
    return std::string(model.text(Copy::lidOn));
}

std::string notice(const AppModel& model, const PowerMessage& message) {
    switch (message.kind) {
    case PowerMessage::Kind::failed:
        return model.format(Copy::errFailed, {message.text});
    case PowerMessage::Kind::cancelled:
        return std::string(model.text(Copy::errCancelled));
    case PowerMessage::Kind::unverified:
        return std::string(model.text(Copy::errVerify));
    }
    return {};
}

std::string batterySymbol(const BatteryInfo& battery) {
    if (!battery.present)
        return battery.reported ? "powerplug" : "info.circle";
    if (battery.charging)
        return "battery.100percent.bolt";
    const double charge = battery.percent;
    if (charge < 13)
        return "battery.0percent";
    if (charge < 38)
        return "battery.25percent";
    if (charge < 63)
        return "battery.50percent";
    if (charge < 88)
        return "battery.75percent";
    return "battery.100percent";
}

std::string powerTitle(const AppModel& model, const BatteryInfo& battery) {
    if (!battery.present)
        return std::string(model.text(Copy::rowPower));
    if (battery.charging)
        return std::string(model.text(Copy::srcCharging));
    if (battery.onAdapter)
        return std::string(model.text(Copy::srcAdapter));
    return std::string(model.text(Copy::srcBattery));
}

std::string powerValue(const AppModel& model, const BatteryInfo& battery) {
    // A machine without /sys/class/power_supply (or an empty one) tells nothing of an adapter.
    if (!battery.present)
        return std::string(model.text(battery.reported ? Copy::srcAdapter : Copy::srcUnreported));
    std::string value = model.percent(battery.percent);
    if (battery.charging && battery.minutesToFull)
        value += " · " + model.format(Copy::timeToFull, {model.duration(*battery.minutesToFull * 60.0)});
    else if (!battery.onAdapter && battery.minutesToEmpty)
        value += " · " + model.format(Copy::timeLeft, {model.duration(*battery.minutesToEmpty * 60.0)});
    return value;
}

std::string idleSleep(const AppModel& model, bool lidAwake, std::optional<int> sleepMinutes) {
    if (lidAwake)
        return std::string(model.text(Copy::sleepNever));
    if (!sleepMinutes)
        return "\u2014";
    if (*sleepMinutes == 0)
        return std::string(model.text(Copy::sleepNever));
    return model.format(Copy::sleepAfter, {model.duration(*sleepMinutes * 60.0)});
}

} // namespace EnergyText

// --- the glyph

LidGlyph::LidGlyph(bool awake, QWidget* parent) : QWidget(parent), m_awake(awake) {
    setFixedSize(54, 54);
    setAccessibleName(QString());
}

void LidGlyph::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF circle(0, 0, 50, 50);
    p.setPen(Qt::NoPen);
    p.setBrush(m_awake ? Palette::withOpacity(Palette::accent(), 0.16) : Palette::white(0.06));
    p.drawEllipse(circle);
    p.setPen(QPen(Palette::white(0.12), 0.6));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(circle.adjusted(0.3, 0.3, -0.3, -0.3));
    const QColor main = m_awake ? Palette::accent() : Palette::withOpacity(Palette::ink(), 0.8);
    const QImage laptop = Symbols::image("laptopcomputer", 21, main, 2.0);
    const QSizeF laptopSize = QSizeF(laptop.size()) / 2.0;
    p.drawImage(QRectF(circle.center() - QPointF(laptopSize.width() / 2, laptopSize.height() / 2), laptopSize), laptop);
    // The badge at the bottom-trailing corner, 2 points out.
    const QRectF badge(50 - 19 + 2, 50 - 19 + 2, 19, 19);
    p.setPen(Qt::NoPen);
    p.setBrush(m_awake ? Palette::accent() : QColor::fromRgbF(0.28f, 0.28f, 0.28f));
    p.drawEllipse(badge);
    p.setPen(QPen(Palette::black(0.35), 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(badge.adjusted(0.75, 0.75, -0.75, -0.75));
    const QImage mark = Symbols::image(m_awake ? "bolt.fill" : "moon.fill", 9, m_awake ? Palette::onLight() : Palette::ink(), 2.0);
    const QSizeF markSize = QSizeF(mark.size()) / 2.0;
    p.drawImage(QRectF(badge.center() - QPointF(markSize.width() / 2, markSize.height() / 2), markSize), mark);
}

// --- the closed-lid card

namespace {

// The in-card question before closed-lid mode goes on while on battery.
QWidget* batteryConfirm(AppModel& model) {
    class Box : public QWidget {
    public:
        using QWidget::QWidget;

    protected:
        void paintEvent(QPaintEvent*) override {
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            const QRectF r = QRectF(rect()).adjusted(0.3, 0.3, -0.3, -0.3);
            p.setPen(QPen(Palette::withOpacity(Palette::warning(), 0.22), 0.6));
            p.setBrush(Palette::withOpacity(Palette::warning(), 0.08));
            p.drawRoundedRect(r, 16, 16);
        }
    };
    auto* box = new Box;
    box->setObjectName(QStringLiteral("batteryConfirm"));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(10);
    auto* title = parts::hstack(8);
    title->addWidget(parts::symbol("battery.50percent", 13, Palette::warning()));
    title->addWidget(parts::text(std::string(model.text(Copy::batteryConfirmTitle)), KitFont::system(13, KitFont::Semibold),
                                 Palette::ink()),
                     1);
    column->addLayout(title);
    column->addWidget(parts::text(std::string(model.text(Copy::batteryConfirmBody)), KitFont::system(12),
                                  Palette::secondary(), true));
    auto* buttons = parts::hstack(8);
    buttons->addStretch(1);
    PowerService& power = model.power();
    buttons->addWidget(new PillButton(std::string(model.text(Copy::cancel)), [&power] { power.cancelConfirm(); }));
    buttons->addWidget(new PillButton(
        std::string(model.text(Copy::turnOn)),
        [&model] { model.power().confirmOnBattery(model.awakePrompt()); }, std::nullopt, true));
    column->addLayout(buttons);
    return box;
}

// The display-off row: the whole line is the button.
class DisplayOffRow : public QAbstractButton {
public:
    DisplayOffRow(std::string title, std::function<void()> action) : m_title(std::move(title)) {
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(QString::fromStdString(m_title));
        connect(this, &QAbstractButton::clicked, this, [action] { action(); });
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override { return {200, 44}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (isDown())
            p.setOpacity(0.86);
        const double h = height();
        RowIcon::paint(p, QRectF(0, (h - 30) / 2, 30, 30), "moon.zzz", Palette::ink());
        p.setFont(KitFont::system(13.5, KitFont::Medium));
        p.setPen(Palette::ink());
        p.drawText(QRectF(42, 0, width() - 60, h), Qt::AlignVCenter | Qt::AlignLeft, QString::fromStdString(m_title));
        const QImage chevron = Symbols::image("chevron.right", 11, Palette::tertiary(), 2.0);
        const QSizeF size = QSizeF(chevron.size()) / 2.0;
        p.drawImage(QRectF(width() - size.width(), (h - size.height()) / 2, size.width(), size.height()), chevron);
    }

private:
    std::string m_title;
};

} // namespace

LidCard::LidCard(AppModel& model, PowerSource source, QWidget* parent)
    : ModelCard(parent, Metrics::cardRadius, 18), m_model(model), m_source(std::move(source)) {
    setObjectName(QStringLiteral("lid"));
    m_observer = model.observe([this](AppModel::Field field) {
        if (field == AppModel::Field::power || field == AppModel::Field::language)
            schedule();
    });
    m_tick = Timer(model.loop(), model.loop().every(30s, [this] { schedule(); }));
    refresh();
}

LidCard::~LidCard() { m_model.unobserve(m_observer); }

void LidCard::build(QVBoxLayout* column) {
    AppModel& model = m_model;
    const PowerView power = m_source();
    column->setSpacing(14);
    auto* header = parts::hstack(14);
    header->addWidget(new LidGlyph(power.lidAwake));
    auto* titles = parts::vstack(3);
    // Without a lid the same switch keeps the computer from sleeping at all: named so.
    const Copy title = power.battery.lid ? Copy::lidTitle : Copy::lidNoneTitle;
    titles->addWidget(parts::text(std::string(model.text(title)), KitFont::system(15, KitFont::Semibold), Palette::ink(), true));
    auto* state = parts::text(EnergyText::lidState(model, power.busy, power.lidAwake, power.awakeSince, model.loop().now()),
                              KitFont::system(12, KitFont::Medium), power.lidAwake ? Palette::accent() : Palette::secondary());
    state->setObjectName(QStringLiteral("state"));
    titles->addWidget(state);
    header->addLayout(titles, 1);
    header->addSpacing(8);
    m_switch = new GlassSwitch(
        model.loop(), power.lidAwake,
        [&model] {
            model.power().toggleLid(model.awakePrompt(), std::string(model.text(Copy::adminPromptOff)));
        },
        power.busy);
    m_switch->setAccessibleName(QString::fromStdString(std::string(model.text(title))));
    header->addWidget(m_switch, 0, Qt::AlignVCenter);
    column->addLayout(header);
    column->addWidget(parts::text(std::string(model.text(power.lidAwake          ? Copy::lidExplainOn
                                                         : power.battery.lid ? Copy::lidExplainOff
                                                                             : Copy::lidNoneExplainOff)),
                                  KitFont::system(12.5), Palette::secondary(), true));
    if (power.confirmBattery)
        column->addWidget(batteryConfirm(model));
    if (power.message)
        column->addWidget(new InlineNotice("exclamationmark.triangle.fill", EnergyText::notice(model, *power.message)));
    if (power.restoredTimers)
        column->addWidget(new InlineNotice("checkmark.circle.fill", std::string(model.text(Copy::restoredTimers)),
                                           Palette::positive()));
}

// --- the power facts

PowerFacts::PowerFacts(AppModel& model, PowerSource source, QWidget* parent)
    : ModelCard(parent, Metrics::cardRadius, 14), m_model(model), m_source(std::move(source)) {
    setObjectName(QStringLiteral("facts"));
    m_observer = model.observe([this](AppModel::Field field) {
        if (field == AppModel::Field::power || field == AppModel::Field::language)
            schedule();
    });
    refresh();
}

PowerFacts::~PowerFacts() { m_model.unobserve(m_observer); }

void PowerFacts::build(QVBoxLayout* column) {
    AppModel& model = m_model;
    const PowerView power = m_source();
    column->setSpacing(0);
    column->addWidget(new ValueRow(EnergyText::batterySymbol(power.battery), EnergyText::powerTitle(model, power.battery),
                                   EnergyText::powerValue(model, power.battery), Palette::positive()));
    column->addWidget(new Hairline(42));
    column->addWidget(new ValueRow("moon", std::string(model.text(Copy::rowIdleSleep)),
                                   EnergyText::idleSleep(model, power.lidAwake, power.sleepMinutes)));
    if (!power.sleepHolders.empty()) {
        std::string names;
        for (const std::string& name : power.sleepHolders)
            names += (names.empty() ? "" : ", ") + name;
        column->addWidget(new Hairline(42));
        column->addWidget(new ValueRow("cup.and.saucer", std::string(model.text(Copy::rowHeldBy)), names, Palette::warning()));
    }
    column->addWidget(new Hairline(42));
    const bool held = power.idleHeld;
    column->addWidget(new ToggleRow(model.loop(), "sun.max", Palette::accent(), std::string(model.text(Copy::idleTitle)), held,
                                    [&model, held] { model.power().setIdle(!held); },
                                    std::string(model.text(power.battery.lid ? Copy::idleDetail : Copy::idleDetailNoLid))));
    column->addWidget(new Hairline(42));
    auto* off = new DisplayOffRow(std::string(model.text(Copy::menuDisplayOff)), [&model] { model.power().displayOff(); });
    off->setObjectName(QStringLiteral("displayOff"));
    column->addWidget(off);
}

// --- the pane

EnergyPane::EnergyPane(AppModel& model, QWidget* parent)
    : EnergyPane(model,
                 model.preview() ? PowerSource([] { return PowerView::preview(); })
                                 : PowerSource([&model] { return PowerView::of(model.power()); }),
                 parent) {}

EnergyPane::EnergyPane(AppModel& model, PowerSource source, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("energyPane"));
    setAttribute(Qt::WA_TranslucentBackground);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    for (QWidget* card : std::initializer_list<QWidget*>{new LidCard(model, source), new PowerFacts(model, source)}) {
        QSizePolicy policy = card->sizePolicy();
        policy.setHorizontalPolicy(QSizePolicy::Ignored);
        card->setSizePolicy(policy);
        column->addWidget(card);
    }
}

} // namespace pelmora
