// SPDX-License-Identifier: MIT
#include "panes/ToolsPane.h"

#include "browser/BrowserIntegration.h"

#include "panes/PaneParts.h"

#include "automations/AutomationEngine.h"
#include "automations/AutomationsPane.h"

#include "panel/AppModel.h"
#include "panel/PaneViews.h"
#include "panel/PanelBackdrop.h"
#include "panel/PanelDumps.h"
#include "spine/Phrase.h"

#include "host/DefaultsStore.h"
#include "host/MemoryPermissions.h"

#include "platform/kit/AppIconView.h"
#include "platform/kit/CardTitle.h"
#include "platform/kit/FineSlider.h"
#include "platform/kit/FloatingGlass.h"
#include "platform/kit/GlassField.h"
#include "platform/kit/GlassIconButton.h"
#include "platform/kit/GlassSwitch.h"
#include "platform/kit/InlineNotice.h"
#include "platform/kit/KitFont.h"
#include "platform/kit/Metrics.h"
#include "platform/kit/Palette.h"
#include "platform/kit/PictureFile.h"
#include "platform/kit/PillButton.h"
#include "platform/kit/QtText.h"
#include "platform/kit/RowIcon.h"
#include "platform/kit/SampleDesktop.h"
#include "platform/kit/Spinner.h"
#include "platform/kit/Symbols.h"
#include "platform/kit/TextFit.h"
#include "platform/kit/ToggleRow.h"

#include <QCoreApplication>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace pelmora {

namespace {

ToolsPane::CardFactory& captureCard() {
    static ToolsPane::CardFactory factory;
    return factory;
}

ToolsPane::CardFactory& browserCard() {
    static ToolsPane::CardFactory factory;
    return factory;
}

std::string expandTilde(const std::string& path) {
    if (path == "~" || path.starts_with("~/")) {
        const char* home = std::getenv("HOME");
        return std::string(home ? home : "") + path.substr(1);
    }
    return path;
}

// A label kept to one line, cut in the middle so both ends of a path stay visible.
class MiddleLine : public QWidget {
public:
    MiddleLine(std::string text, QFont font, QColor color) : m_text(qs(text)), m_font(font), m_color(color) {
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        setFixedHeight(int(std::ceil(lineHeight(font))));
        setAccessibleName(m_text);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.setFont(m_font);
        p.setPen(m_color);
        p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetricsF(m_font).elidedText(m_text, Qt::ElideMiddle, width()));
    }

private:
    QString m_text;
    QFont m_font;
    QColor m_color;
};

// The add form's check box: a square that fills in the accent, and its text.
class CommandBox : public QAbstractButton {
public:
    CommandBox(std::string title, std::function<void()> action) : m_title(qs(title)) {
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(m_title);
        setCheckable(true);
        connect(this, &QAbstractButton::clicked, this, [action] { action(); });
    }
    void nextCheckState() override {} // the store decides
    QSize sizeHint() const override {
        const QFont font = KitFont::system(12.5, KitFont::Medium);
        return {int(std::ceil(14 + 6 + textWidth(m_title, font))) + 2, 22};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool on = isChecked();
        Symbols::paint(p, on ? "checkmark.square.fill" : "square", QPointF(7, height() / 2.0), 14,
                       on ? Palette::accent() : Palette::secondary());
        p.setFont(KitFont::system(12.5, KitFont::Medium));
        p.setPen(Palette::ink());
        p.drawText(QRectF(20, 0, width() - 20, height()), Qt::AlignLeft | Qt::AlignVCenter, m_title);
    }

private:
    QString m_title;
};

} // namespace

// --- UtilityTile

namespace {
constexpr double kTileCircle = 48;
constexpr double kTileGap = 7;
} // namespace

UtilityTile::UtilityTile(AppModel& model, BuiltinUtility utility, QWidget* parent)
    : QAbstractButton(parent), m_model(model), m_utility(utility) {
    setObjectName(qs(Utilities::rawValue(utility)));
    setAccessibleName(qs(model.text(Utilities::title(utility))));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    if (!Utilities::desktopIds(utility).empty()) {
        AppIconView::Options options;
        options.size = 30;
        // Without its application's own icon the tile keeps the utility's symbol.
        options.fallback = std::string(Utilities::symbol(utility));
        if (auto entry = model.utilities().entryOf(utility))
            options.bundleID = entry->stem().string();
        auto* icon = new AppIconView(options, nullptr, this);
        icon->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_icon = icon;
    }
    connect(this, &QAbstractButton::clicked, this, [this] { m_model.run(m_utility); });
}

std::string UtilityTile::shownSymbol() const {
    if (m_icon)
        return {};
    if (m_utility == BuiltinUtility::hiddenFiles)
        return m_model.utilities().hiddenFilesVisible() ? "eye" : "eye.slash";
    return std::string(Utilities::symbol(m_utility));
}

QSize UtilityTile::sizeHint() const {
    const QFont font = KitFont::system(10.5, KitFont::Medium);
    return {64, int(std::ceil(kTileCircle + kTileGap + linesHeight(2, font)))};
}

void UtilityTile::resizeEvent(QResizeEvent*) {
    if (m_icon)
        m_icon->setGeometry(int(std::round(width() / 2.0 - 15)), int(std::round(kTileCircle / 2 - 15)), 30, 30);
}

void UtilityTile::enterEvent(QEnterEvent*) {
    m_hover = true;
    update();
}

void UtilityTile::leaveEvent(QEvent*) {
    m_hover = false;
    update();
}

void UtilityTile::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF circle(width() / 2.0 - kTileCircle / 2, 0, kTileCircle, kTileCircle);
    if (isDown()) {
        p.setOpacity(0.86);
    }
    FloatingGlass{GlassShape::circle(), false, 1.0}.paint(p, circle);
    p.setPen(Qt::NoPen);
    p.setBrush(Palette::white(m_hover ? 0.1 : 0.03));
    p.drawEllipse(circle);
    if (const std::string symbol = shownSymbol(); !symbol.empty()) {
        const bool lit = m_utility == BuiltinUtility::hiddenFiles && m_model.utilities().hiddenFilesVisible();
        Symbols::paint(p, symbol, circle.center(), 17, lit ? Palette::accent() : Palette::ink());
    }
    const QFont font = KitFont::system(10.5, KitFont::Medium);
    const QStringList lines = wrapText(qs(m_model.text(Utilities::title(m_utility))), font, width(), 2);
    drawLines(p, lines, font, Palette::secondary(), QRectF(0, kTileCircle + kTileGap, width(), height()),
              Qt::AlignHCenter);
}

// --- CustomUtilityRow

std::string CustomUtilityRow::line(const UtilityItem& item) {
    if (!item.isCommand && item.target.ends_with(".desktop"))
        return std::filesystem::path(item.target).filename().string();
    return item.target;
}

CustomUtilityRow::CustomUtilityRow(AppModel& model, UtilityItem item, bool running, QWidget* parent)
    : QWidget(parent), m_item(std::move(item)), m_running(running) {
    setObjectName(qs(m_item.id));
    setAttribute(Qt::WA_Hover);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    if (m_item.isCommand)
        row->addWidget(new RowIcon("terminal", Palette::accent(), 30));
    else {
        AppIconView::Options options;
        options.path = expandTilde(m_item.target);
        options.size = 30;
        row->addWidget(new AppIconView(options));
    }
    auto* texts = parts::vstack(2);
    auto* name = parts::text(m_item.name, KitFont::system(13.5, KitFont::Medium), Palette::ink());
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    texts->addWidget(name);
    texts->addWidget(new MiddleLine(line(m_item),
                                    m_item.isCommand ? KitFont::monospaced(11) : KitFont::system(11),
                                    Palette::tertiary()));
    row->addLayout(texts, 1);
    row->addSpacing(6);
    const std::string id = m_item.id;
    m_remove = new GlassIconButton("trash", std::string(model.text(Copy::remove)),
                                   [&model, id] { model.utilities().remove(id); }, 28, false, Palette::danger());
    m_remove->setObjectName(QStringLiteral("remove"));
    // Space is kept for it, so the row does not shift when it shows.
    QSizePolicy keep = m_remove->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    m_remove->setSizePolicy(keep);
    m_remove->hide();
    row->addWidget(m_remove);
    if (running) {
        auto* frame = new QWidget;
        frame->setFixedSize(30, 30);
        auto* spinner = new Spinner(model.loop(), 14, Palette::ink(), frame);
        spinner->setObjectName(QStringLiteral("spinner"));
        spinner->setGeometry(8, 8, 14, 14);
        row->addWidget(frame);
    } else {
        const UtilityItem copy = m_item;
        m_run = new GlassIconButton("play.fill", std::string(model.text(Copy::run)), [&model, copy] { model.launch(copy); },
                                    30);
        m_run->setObjectName(QStringLiteral("run"));
        row->addWidget(m_run);
    }
}

void CustomUtilityRow::enterEvent(QEnterEvent*) { m_remove->show(); }

void CustomUtilityRow::leaveEvent(QEvent*) { m_remove->hide(); }

// --- AddUtilityForm

AddUtilityForm::AddUtilityForm(AppModel& model, QWidget* parent) : QWidget(parent), m_model(model) {
    setObjectName(QStringLiteral("addForm"));
    UtilityStore& store = model.utilities();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(10);
    m_name = new GlassField(std::string(model.text(Copy::fieldName)), store.draftName(),
                            [&store](const std::string& text) { store.setDraftName(text); });
    m_name->setObjectName(QStringLiteral("name"));
    m_target = new GlassField(std::string(model.text(Copy::fieldTarget)), store.draftTarget(),
                              [&store](const std::string& text) { store.setDraftTarget(text); }, store.draftIsCommand());
    m_target->setObjectName(QStringLiteral("target"));
    column->addWidget(m_name);
    column->addWidget(m_target);
    auto* row = parts::hstack(8);
    m_box = new CommandBox(std::string(model.text(Copy::shellCommand)),
                           [&store] { store.setDraftIsCommand(!store.draftIsCommand()); });
    m_box->setObjectName(QStringLiteral("shellCommand"));
    row->addWidget(m_box);
    row->addStretch(1);
    auto* choose = new PillButton(std::string(model.text(Copy::chooseApp)), [&model] { model.chooseUtilityApp(); });
    choose->setObjectName(QStringLiteral("chooseApp"));
    row->addWidget(choose);
    m_add = new PillButton(std::string(model.text(Copy::addUtility)), [&store] { store.add(); }, std::nullopt, true);
    m_add->setObjectName(QStringLiteral("add"));
    row->addWidget(m_add);
    column->addLayout(row);
    sync();
}

void AddUtilityForm::sync() {
    const UtilityStore& store = m_model.utilities();
    if (m_name->text() != store.draftName())
        m_name->setText(store.draftName());
    if (m_target->text() != store.draftTarget())
        m_target->setText(store.draftTarget());
    m_target->editor()->setFont(store.draftIsCommand() ? KitFont::monospaced(13) : KitFont::system(13));
    m_box->setChecked(store.draftIsCommand());
    m_box->update();
    m_add->setEnabled(store.canAdd());
    // Half opacity while it cannot add; none at all otherwise.
    if (store.canAdd()) {
        m_add->setGraphicsEffect(nullptr);
    } else if (!m_add->graphicsEffect()) {
        auto* fade = new QGraphicsOpacityEffect(m_add);
        fade->setOpacity(0.5);
        m_add->setGraphicsEffect(fade);
    }
}

void AddUtilityForm::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Palette::black(0.18));
    p.drawRoundedRect(QRectF(rect()), 14, 14);
}

// --- UtilitiesCard

UtilitiesCard::UtilitiesCard(AppModel& model, QWidget* parent)
    : ModelCard(parent, Metrics::cardRadius, 16), m_model(model) {
    setObjectName(QStringLiteral("utilities"));
    m_observer = model.observe([this](AppModel::Field field) {
        if (field == AppModel::Field::language)
            schedule();
    });
    m_storeObserver = model.utilities().observe([this](UtilityStore::Field field) {
        // Typing changes the draft only: the form follows in place, keeping its focus.
        if (field == UtilityStore::Field::draft) {
            if (m_form)
                m_form->sync();
            return;
        }
        schedule();
    });
    refresh();
}

UtilitiesCard::~UtilitiesCard() {
    m_model.unobserve(m_observer);
    m_model.utilities().unobserve(m_storeObserver);
}

void UtilitiesCard::build(QVBoxLayout* column) {
    AppModel& model = m_model;
    UtilityStore& store = model.utilities();
    column->setSpacing(14);
    // The counter and the add button at the title's end.
    auto* trailing = new QWidget;
    auto* ends = new QHBoxLayout(trailing);
    ends->setContentsMargins(0, 0, 0, 0);
    ends->setSpacing(8);
    const auto total = std::int64_t(std::size(Utilities::allCases) + store.items().size());
    auto* counter = parts::text(model.integer(total), KitFont::system(11.5, KitFont::Semibold), Palette::secondary());
    counter->setObjectName(QStringLiteral("counter"));
    counter->setAlignment(Qt::AlignCenter);
    counter->setFixedHeight(22);
    counter->setMinimumWidth(22);
    counter->setContentsMargins(8, 0, 8, 0);
    counter->setStyleSheet(QStringLiteral("QLabel { background: rgba(255,255,255,0.08); border-radius: 11px; }"));
    ends->addWidget(counter);
    auto* toggle = new GlassIconButton(store.adding() ? "xmark" : "plus", std::string(model.text(Copy::addUtility)),
                                       [&store] { store.setAdding(!store.adding()); }, 26);
    toggle->setObjectName(QStringLiteral("toggleForm"));
    ends->addWidget(toggle);
    column->addWidget(new CardTitle(std::string(model.text(Copy::utilities)), trailing));

    auto* grid = new QGridLayout;
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(14);
    int index = 0;
    for (BuiltinUtility utility : Utilities::allCases) {
        grid->addWidget(new UtilityTile(model, utility), index / 4, index % 4);
        ++index;
    }
    for (int c = 0; c < 4; ++c)
        grid->setColumnStretch(c, 1);
    column->addLayout(grid);

    if (!store.items().empty()) {
        column->addWidget(new Hairline(0));
        for (const UtilityItem& item : store.items())
            column->addWidget(new CustomUtilityRow(model, item, store.running().contains(item.id)));
    } else if (!store.adding()) {
        column->addWidget(new Footnote(std::string(model.text(Copy::utilitiesEmpty))));
    }
    m_form = nullptr;
    if (store.adding()) {
        m_form = new AddUtilityForm(model);
        column->addWidget(m_form);
    }
}

// --- ThresholdRow

double ThresholdRow::whole(double value) { return std::round(value); }

ThresholdRow::ThresholdRow(std::string title, double value, double lo, double hi, std::string label,
                           std::function<void(double)> set, QWidget* parent)
    : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* top = parts::hstack(8);
    top->addWidget(parts::text(title, KitFont::system(12.5, KitFont::Medium), Palette::ink()));
    top->addStretch(1);
    auto* shown = parts::text(label, KitFont::monospaced(12.5, KitFont::Semibold), Palette::accent());
    shown->setObjectName(QStringLiteral("label"));
    top->addWidget(shown);
    column->addLayout(top);
    m_slider = new FineSlider(value, [set](double v) { set(whole(v)); }, lo, hi);
    column->addWidget(m_slider);
}

// --- AlertsCard

AlertsCard::AlertsCard(AppModel& model, QWidget* parent) : ModelCard(parent, Metrics::cardRadius, 16), m_model(model) {
    setObjectName(QStringLiteral("alerts"));
    m_observer = model.observe([this](AppModel::Field field) {
        if (field == AppModel::Field::language)
            schedule();
        else if (field == AppModel::Field::alerts) {
            // A slider being dragged keeps its place: only its readout follows.
            // The kit's widgets carry no meta-object of their own: their kind is asked of C++.
            for (QWidget* w : findChildren<QWidget*>())
                if (auto* slider = dynamic_cast<FineSlider*>(w); slider && slider->isDragging())
                    return updateLabels();
            schedule();
        }
    });
    m_permissionObserver = model.permissions().observe([this](PermissionCenter::Field field) {
        if (field == PermissionCenter::Field::notifications)
            schedule();
    });
    refresh();
}

AlertsCard::~AlertsCard() {
    m_model.unobserve(m_observer);
    m_model.permissions().unobserve(m_permissionObserver);
}

void AlertsCard::updateLabels() {
    AlertCenter& alerts = m_model.alerts();
    const std::string labels[] = {m_model.percent(alerts.cpuLimit()), m_model.percent(alerts.memoryLimit()),
                                  m_model.percent(alerts.batteryLimit()), m_model.celsius(alerts.heatLimit())};
    std::vector<ThresholdRow*> rows;
    for (QWidget* w : findChildren<QWidget*>())
        if (auto* row = dynamic_cast<ThresholdRow*>(w); row && row->isVisibleTo(this))
            rows.push_back(row);
    for (std::size_t i = 0; i < rows.size() && i < 4; ++i)
        if (auto* label = rows[i]->findChild<QLabel*>(QStringLiteral("label")))
            label->setText(qs(labels[i]));
}

void AlertsCard::build(QVBoxLayout* column) {
    AppModel& model = m_model;
    AlertCenter& alerts = model.alerts();
    column->setSpacing(12);
    auto* header = parts::hstack(12);
    header->addWidget(new RowIcon("bell.badge", Palette::accent(), 30));
    auto* titles = parts::vstack(2);
    titles->addWidget(parts::text(std::string(model.text(Copy::alertsTitle)), KitFont::system(13.5, KitFont::Semibold),
                                  Palette::ink()));
    auto* body = parts::text(std::string(model.text(Copy::alertsBody)), KitFont::system(11.5), Palette::secondary(), true);
    // As tall as its lines at the width it gets.
    QSizePolicy wraps = body->sizePolicy();
    wraps.setHeightForWidth(true);
    body->setSizePolicy(wraps);
    titles->addWidget(body);
    header->addLayout(titles, 1);
    header->addSpacing(8);
    m_switch = new GlassSwitch(model.loop(), alerts.enabled(), [&model] { model.toggleAlerts(); });
    m_switch->setObjectName(QStringLiteral("alertsSwitch"));
    m_switch->setAccessibleName(qs(model.text(Copy::alertsTitle)));
    header->addWidget(m_switch);
    column->addLayout(header);
    if (!alerts.enabled())
        return;
    if (model.permissions().notifications() == PermissionState::denied) {
        auto* callout = new PermissionCallout(
            "bell.slash", std::string(model.text(Copy::permNotifications)), std::string(model.text(Copy::notifOff)),
            {CalloutAction{std::string(model.text(Copy::openSettings)),
                           [&model] { model.permissions().openSettings(PermissionKind::notifications); }, true}});
        callout->setObjectName(QStringLiteral("notificationsCallout"));
        column->addWidget(callout);
    }
    column->addWidget(new Hairline(0));
    struct Threshold {
        Copy title;
        double value, lo, hi;
        std::string label;
        std::function<void(double)> set;
    };
    const Threshold thresholds[] = {
        {Copy::alertCPU, alerts.cpuLimit(), 50, 100, model.percent(alerts.cpuLimit()),
         [&alerts](double v) { alerts.setCpuLimit(v); }},
        {Copy::alertMemory, alerts.memoryLimit(), 60, 98, model.percent(alerts.memoryLimit()),
         [&alerts](double v) { alerts.setMemoryLimit(v); }},
        {Copy::alertBattery, alerts.batteryLimit(), 5, 50, model.percent(alerts.batteryLimit()),
         [&alerts](double v) { alerts.setBatteryLimit(v); }},
        {Copy::alertHeat, alerts.heatLimit(), 60, 105, model.celsius(alerts.heatLimit()),
         [&alerts](double v) { alerts.setHeatLimit(v); }},
    };
    for (const Threshold& t : thresholds)
        column->addWidget(new ThresholdRow(std::string(model.text(t.title)), t.value, t.lo, t.hi, t.label, t.set));
    column->addWidget(new Hairline(0));
    const bool workDone = alerts.workDone();
    auto* done = new ToggleRow(model.loop(), "flag.checkered", Palette::positive(), std::string(model.text(Copy::alertDone)),
                               workDone, [&alerts, workDone] { alerts.setWorkDone(!workDone); },
                               std::string(model.text(Copy::alertDoneDetail)));
    done->setObjectName(QStringLiteral("workDone"));
    column->addWidget(done);
    auto* last = parts::hstack(8);
    last->addStretch(1);
    auto* test = new PillButton(std::string(model.text(Copy::sendTest)), [&model] { model.sendTestAlert(); },
                                std::string("paperplane.fill"));
    test->setObjectName(QStringLiteral("sendTest"));
    last->addWidget(test);
    column->addLayout(last);
}

// --- CaptureButton

CaptureButton::CaptureButton(std::string symbol, std::string title, QColor tint, bool active,
                             std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent), m_symbol(std::move(symbol)), m_title(qs(title)), m_tint(tint), m_active(active) {
    setAccessibleName(m_title);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, [action] { action(); });
}

QSize CaptureButton::sizeHint() const {
    return {60, int(std::ceil(50 + 7 + lineHeight(KitFont::system(11, KitFont::Medium))))};
}

void CaptureButton::enterEvent(QEnterEvent*) {
    m_hover = true;
    update();
}

void CaptureButton::leaveEvent(QEvent*) {
    m_hover = false;
    update();
}

void CaptureButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (isDown())
        p.setOpacity(0.86);
    const QRectF circle(width() / 2.0 - 25, 0, 50, 50);
    p.setPen(Qt::NoPen);
    p.setBrush(m_active ? Palette::danger() : Palette::white(m_hover ? 0.1 : 0.02));
    p.drawEllipse(circle);
    FloatingGlass{GlassShape::circle(), false, 1.0}.paint(p, circle);
    Symbols::paint(p, m_symbol, circle.center(), 18, m_active ? Palette::onLight() : m_tint);
    QFont font = KitFont::system(11, KitFont::Medium);
    // One line, shrinking to 0.8 of its size before it is cut.
    const double full = textWidth(m_title, font);
    if (full > width() && full > 0)
        font.setPointSizeF(std::max(11 * 0.8, 11 * width() / full));
    p.setFont(font);
    p.setPen(Palette::secondary());
    p.drawText(QRectF(0, 57, width(), height() - 57), Qt::AlignHCenter | Qt::AlignTop,
               elideText(m_title, font, width()));
}

// --- CaptureCard

CaptureCard::CaptureCard(AppModel& model, CaptureCardLinks links, QWidget* parent)
    : ModelCard(parent, Metrics::cardRadius, 16), m_model(model), m_links(std::move(links)) {
    setObjectName(QStringLiteral("capture"));
    m_observer = model.observe([this](AppModel::Field field) {
        if (field == AppModel::Field::language)
            schedule();
    });
    m_permissionObserver = model.permissions().observe([this](PermissionCenter::Field field) {
        if (field == PermissionCenter::Field::screen)
            schedule();
    });
    if (m_links.observe)
        m_serviceObserver = m_links.observe([this] { schedule(); });
    refresh();
}

CaptureCard::~CaptureCard() {
    m_model.unobserve(m_observer);
    m_model.permissions().unobserve(m_permissionObserver);
    if (m_links.unobserve)
        m_links.unobserve(m_serviceObserver);
}

void CaptureCard::build(QVBoxLayout* column) {
    AppModel& model = m_model;
    const CaptureCardLinks::View view = m_links.read ? m_links.read() : CaptureCardLinks::View{};
    const CaptureCardLinks links = m_links;
    column->setSpacing(14);
    column->addWidget(new CardTitle(std::string(model.text(Copy::capture))));
    auto* buttons = parts::hstack(0);
    using Mode = CaptureCardLinks::Mode;
    const auto shoot = [links](Mode mode) {
        return [links, mode] {
            if (links.shoot)
                links.shoot(mode);
        };
    };
    const auto call = [](const std::function<void()>& f) {
        return [f] {
            if (f)
                f();
        };
    };
    buttons->addWidget(new CaptureButton("rectangle.dashed", std::string(model.text(Copy::capSelection)), Palette::ink(),
                                         false, shoot(Mode::selection)));
    buttons->addWidget(
        new CaptureButton("macwindow", std::string(model.text(Copy::capWindow)), Palette::ink(), false, shoot(Mode::window)));
    buttons->addWidget(
        new CaptureButton("display", std::string(model.text(Copy::capScreen)), Palette::ink(), false, shoot(Mode::screen)));
    auto* record = new CaptureButton(view.isRecording ? "stop.fill" : "record.circle",
                                     std::string(model.text(view.isRecording ? Copy::capStop : Copy::capRecord)),
                                     Palette::danger(), view.isRecording, call(links.toggleRecording));
    record->setObjectName(QStringLiteral("record"));
    buttons->addWidget(record);
    buttons->addWidget(new CaptureButton("camera.viewfinder", std::string(model.text(Copy::capToolbar)), Palette::ink(),
                                         false, call(links.openToolbar)));
    column->addLayout(buttons);
    PermissionCenter& permissions = model.permissions();
    if (!permissions.screenGranted() && !model.preview()) {
        const bool asked = permissions.screen() != PermissionState::notDetermined;
        std::string message(model.text(Copy::screenBody));
        if (asked)
            message += " " + std::string(model.text(Copy::screenAfter));
        auto* callout = new PermissionCallout(
            "rectangle.dashed.badge.record", std::string(model.text(Copy::screenTitle)), message,
            {asked ? CalloutAction{std::string(model.text(Copy::openSettings)),
                                   [&permissions] { permissions.openSettings(PermissionKind::screen); }, true}
                   : CalloutAction{std::string(model.text(Copy::allow)),
                                   [&permissions] { permissions.requestScreenRecording(); }, true}});
        callout->setObjectName(QStringLiteral("screenAccess"));
        column->addWidget(callout);
    }
    if (view.last) {
        auto* last = new QWidget;
        last->setObjectName(QStringLiteral("lastCapture"));
        last->setAttribute(Qt::WA_StyledBackground);
        last->setStyleSheet(QStringLiteral("#lastCapture { background: rgba(0,0,0,0.18); border-radius: 14px; }"));
        auto* row = new QHBoxLayout(last);
        row->setContentsMargins(10, 10, 10, 10);
        row->setSpacing(12);
        auto* thumb = new QLabel;
        thumb->setFixedSize(54, 38);
        {
            QPixmap picture(54 * 2, 38 * 2);
            picture.setDevicePixelRatio(2);
            picture.fill(Qt::transparent);
            QPainter p(&picture);
            p.setRenderHint(QPainter::Antialiasing);
            QPainterPath shape;
            shape.addRoundedRect(QRectF(0, 0, 54, 38), 8, 8);
            p.setClipPath(shape);
            p.fillPath(shape, Palette::black(0.3));
            if (!view.thumbnail.isNull()) {
                const QSizeF scaled = QSizeF(view.thumbnail.size()).scaled(QSizeF(54, 38), Qt::KeepAspectRatioByExpanding);
                p.drawImage(QRectF((54 - scaled.width()) / 2, (38 - scaled.height()) / 2, scaled.width(), scaled.height()),
                            view.thumbnail);
            } else {
                Symbols::paint(p, view.last->isVideo ? "film" : "photo", QPointF(27, 19), 16, Palette::tertiary());
            }
            p.setClipping(false);
            p.setPen(QPen(Palette::white(0.12), 0.5));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(QRectF(0.25, 0.25, 53.5, 37.5), 8, 8);
            p.end();
            thumb->setPixmap(picture);
        }
        row->addWidget(thumb);
        auto* texts = parts::vstack(2);
        texts->addWidget(parts::text(std::string(model.text(Copy::lastCapture)), KitFont::system(11.5, KitFont::Medium),
                                     Palette::secondary()));
        texts->addWidget(new MiddleLine(view.last->url.stem().string(), KitFont::system(12.5, KitFont::Medium), Palette::ink()));
        row->addLayout(texts, 1);
        row->addSpacing(6);
        row->addWidget(new GlassIconButton(view.justCopied ? "checkmark" : "doc.on.doc",
                                           std::string(model.text(view.justCopied ? Copy::copied : Copy::copyAgain)),
                                           call(links.copyLast), 30));
        row->addWidget(new GlassIconButton("folder", std::string(model.text(Copy::revealInFinder)), call(links.reveal), 30));
        row->addWidget(
            new GlassIconButton("arrow.up.forward.app", std::string(model.text(Copy::openFile)), call(links.open), 30));
        column->addWidget(last);
    }
}

// --- BrowserCard

namespace {

// A numbered step of the extension's installation.
QWidget* stepRow(int number, const std::string& text) {
    auto* row = new QWidget;
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(10);
    auto* badge = parts::text(std::to_string(number), KitFont::monospaced(10.5, KitFont::Bold), Palette::accent());
    badge->setAlignment(Qt::AlignCenter);
    badge->setFixedSize(18, 18);
    badge->setStyleSheet(QStringLiteral("QLabel { background: rgba(%1,%2,%3,0.14); border-radius: 9px; }")
                             .arg(Palette::accent().red())
                             .arg(Palette::accent().green())
                             .arg(Palette::accent().blue()));
    line->addWidget(badge, 0, Qt::AlignTop);
    auto* body = parts::text(text, KitFont::system(12), Palette::secondary(), true);
    QSizePolicy wraps = body->sizePolicy();
    wraps.setHeightForWidth(true);
    body->setSizePolicy(wraps);
    line->addWidget(body, 1);
    return row;
}

// The card's steps for Firefox: its add-ons page for developers loads the extension's Firefox
// build until Firefox quits; Firefox ESR installs the packed build for good once it is told not
// to require a signature.
constexpr Phrase kFirefoxCardStep1{
    "In Firefox, open about:debugging, then “This Firefox”, click “Load Temporary Add-on…” and choose "
    "manifest.json in the Extension-Firefox folder. It stays until Firefox quits.",
    "В Firefox откройте about:debugging, затем «Этот Firefox», нажмите «Загрузить временное дополнение…» и "
    "выберите manifest.json в папке Extension-Firefox. Оно останется до выхода из Firefox.",
    "У Firefox відкрийте about:debugging, потім «Цей Firefox», натисніть «Тимчасово завантажити додаток…» і "
    "виберіть manifest.json у теці Extension-Firefox. Він лишиться до виходу з Firefox.",
    "Dans Firefox, ouvrez about:debugging, puis « Ce Firefox », cliquez sur « Charger un module complémentaire "
    "temporaire… » et choisissez manifest.json dans le dossier Extension-Firefox. Il reste jusqu’à la fermeture "
    "de Firefox."};
constexpr Phrase kFirefoxCardStep2{
    "To keep it: in about:config set xpinstall.signatures.required to false, then in about:addons choose "
    "“Install Add-on From File…” and pick %@.",
    "Чтобы оставить его: в about:config задайте xpinstall.signatures.required значение false, затем в "
    "about:addons выберите «Установить дополнение из файла…» и файл %@.",
    "Щоб лишити його: в about:config задайте xpinstall.signatures.required значення false, потім в "
    "about:addons виберіть «Встановити додаток з файлу…» і файл %@.",
    "Pour le garder : dans about:config, mettez xpinstall.signatures.required à false, puis dans about:addons "
    "choisissez « Installer un module depuis un fichier… » et prenez %@."};

// The steps for the browsers of one family, under its browsers' names when there are two families.
void addSteps(QVBoxLayout* column, const std::string& heading, const std::vector<std::string>& texts) {
    auto* steps = parts::vstack(9);
    if (!heading.empty()) {
        auto* title = parts::text(heading, KitFont::system(11.5, KitFont::Semibold), Palette::ink());
        title->setObjectName(QStringLiteral("family"));
        steps->addWidget(title);
    }
    for (std::size_t i = 0; i < texts.size(); ++i)
        steps->addWidget(stepRow(int(i) + 1, texts[i]));
    column->addLayout(steps);
}

std::string firefoxKeepStep(Language language, const std::string& package) {
    const FormatArgument arguments[] = {FormatArgument(package.empty() ? std::string("pelmora-bridge.xpi") : package)};
    return kFirefoxCardStep2.format(language, arguments);
}

} // namespace

BrowserCard::BrowserCard(AppModel& model, BrowserCardLinks links, QWidget* parent)
    : ModelCard(parent, Metrics::cardRadius, 16), m_model(model), m_links(std::move(links)) {
    setObjectName(QStringLiteral("browser"));
    m_observer = model.observe([this](AppModel::Field field) {
        if (field == AppModel::Field::language)
            schedule();
    });
    if (m_links.observe)
        m_serviceObserver = m_links.observe([this] { schedule(); });
    refresh();
}

BrowserCard::~BrowserCard() {
    m_model.unobserve(m_observer);
    if (m_links.unobserve)
        m_links.unobserve(m_serviceObserver);
}

void BrowserCard::build(QVBoxLayout* column) {
    AppModel& model = m_model;
    const BrowserCardLinks::View link = m_links.read ? m_links.read() : BrowserCardLinks::View{};
    const BrowserCardLinks links = m_links;
    column->setSpacing(12);
    auto* header = parts::hstack(12);
    header->addWidget(new RowIcon("menubar.rectangle", Palette::accent(), 30));
    auto* titles = parts::vstack(2);
    titles->addWidget(parts::text(std::string(model.text(Copy::browserTitle)), KitFont::system(13.5, KitFont::Semibold),
                                  Palette::ink()));
    auto* state = link.installed
                      ? parts::text(model.format(Copy::browserConnected, {link.browser.value_or("Chrome")}),
                                    KitFont::system(11.5), Palette::positive(), true)
                      : parts::text(std::string(model.text(model.power().battery().lid ? Copy::browserIdle
                                                                                       : Copy::browserIdleNoLid)),
                                    KitFont::system(11.5), Palette::secondary(), true);
    state->setObjectName(QStringLiteral("state"));
    QSizePolicy wraps = state->sizePolicy();
    wraps.setHeightForWidth(true);
    state->setSizePolicy(wraps);
    titles->addWidget(state);
    header->addLayout(titles, 1);
    header->addSpacing(8);
    if (link.live) {
        auto* dot = new QLabel;
        dot->setObjectName(QStringLiteral("live"));
        dot->setFixedSize(15, 15);
        QPixmap glow(30, 30);
        glow.setDevicePixelRatio(2);
        glow.fill(Qt::transparent);
        QPainter p(&glow);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Palette::withOpacity(Palette::positive(), 0.25));
        p.drawEllipse(QPointF(7.5, 7.5), 6, 6);
        p.setBrush(Palette::positive());
        p.drawEllipse(QPointF(7.5, 7.5), 3.5, 3.5);
        p.end();
        dot->setPixmap(glow);
        header->addWidget(dot);
    }
    column->addLayout(header);
    // The browsers installed, one entry a name; Firefox comes last.
    std::vector<std::string> installed;
    for (const std::string& name : link.browsers)
        if (std::find(installed.begin(), installed.end(), name) == installed.end())
            installed.push_back(name);
    const bool firefox = std::find(installed.begin(), installed.end(), "Firefox") != installed.end();
    std::vector<std::string> chromiums = installed;
    std::erase(chromiums, "Firefox");
    // The steps of the families still to set up: before any browser spoke, those installed
    // (Chromium's when none is found); once one did, the other family where it is installed.
    bool chromiumSteps = false, firefoxSteps = false;
    if (!link.installed) {
        firefoxSteps = firefox;
        chromiumSteps = !firefox || !chromiums.empty();
    } else if (link.browser) {
        const bool spokeFirefox = *link.browser == "Firefox";
        firefoxSteps = firefox && !spokeFirefox;
        chromiumSteps = spokeFirefox && !chromiums.empty();
    }
    if (chromiumSteps || firefoxSteps) {
        column->addWidget(new Hairline(0));
        const std::string use(model.text(Copy::browserStep3));
        // Under the browsers' names where the card speaks of two families.
        const bool named = link.installed || (chromiumSteps && firefoxSteps);
        if (chromiumSteps) {
            std::string names;
            for (const std::string& name : chromiums)
                names += (names.empty() ? "" : ", ") + name;
            addSteps(column, named ? names : std::string(),
                     {std::string(model.text(Copy::browserStep1)), std::string(model.text(Copy::browserStep2)), use});
        }
        if (firefoxSteps)
            addSteps(column, named ? std::string("Firefox") : std::string(),
                     {std::string(kFirefoxCardStep1.text(model.language())),
                      firefoxKeepStep(model.language(), link.firefoxPackage), use});
    }
    auto* actions = parts::hstack(8);
    actions->addStretch(1);
    auto* reveal = new PillButton(std::string(model.text(Copy::browserReveal)),
                                  [links] {
                                      if (links.revealFolder)
                                          links.revealFolder();
                                  },
                                  std::string("folder"));
    reveal->setObjectName(QStringLiteral("reveal"));
    actions->addWidget(reveal);
    // One button while at most one browser is installed; else one for each, named after it, so
    // that each opens its own steps, the one already connected plain.
    if (installed.size() < 2) {
        auto* open = new PillButton(std::string(model.text(Copy::browserOpen)),
                                    [links, browser = link.browser] {
                                        if (links.openExtensionsPage)
                                            links.openExtensionsPage(browser);
                                    },
                                    std::string("puzzlepiece.extension"), !link.installed);
        open->setObjectName(QStringLiteral("extensions"));
        actions->addWidget(open);
    } else {
        for (const std::string& name : installed) {
            auto* open = new PillButton(name,
                                        [links, name] {
                                            if (links.openExtensionsPage)
                                                links.openExtensionsPage(name);
                                        },
                                        std::string("puzzlepiece.extension"),
                                        !(link.installed && link.browser == name));
            open->setObjectName(QStringLiteral("extensions:") + qs(name));
            actions->addWidget(open);
        }
    }
    column->addLayout(actions);
}

// --- ToolsPane

void ToolsPane::setCaptureCard(CardFactory factory) { captureCard() = std::move(factory); }
void ToolsPane::setBrowserCard(CardFactory factory) { browserCard() = std::move(factory); }

ToolsPane::ToolsPane(AppModel& model, AutomationEngine& engine, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("toolsPane"));
    setAttribute(Qt::WA_TranslucentBackground);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(new AutomationsEntry(engine, [&model] { model.select(Pane::automations); }));
    if (captureCard())
        if (QWidget* card = captureCard()(model))
            column->addWidget(card);
    if (browserCard())
        if (QWidget* card = browserCard()(model))
            column->addWidget(card);
    column->addWidget(new AlertsCard(model));
    column->addWidget(new UtilitiesCard(model));
    column->addStretch(1);
}

// --- the feature

namespace {

// The engine of a pane whose program has none (pictures): nothing read, written or watched.
class PicturesEngine : public QObject {
public:
    explicit PicturesEngine(RunLoop& loop) {
        AutomationEngine::Hosts hosts{loop};
        hosts.inMemory = true;
        engine = std::make_unique<AutomationEngine>(std::move(hosts));
    }
    std::unique_ptr<AutomationEngine> engine;
};

// Cards one under another on the panel's backdrop, at scale 2.
bool writeCardSheet(std::vector<std::unique_ptr<QWidget>>& cards, const std::filesystem::path& file,
                    const std::function<void()>& beforeDrawing) {
    constexpr double kWidth = Metrics::panelWidth - 2 * Metrics::gutter;
    constexpr double kGap = 12;
    double height = kGap;
    for (const auto& card : cards) {
        card->setAttribute(Qt::WA_DontShowOnScreen);
        card->setFixedWidth(int(kWidth));
        card->show();
        // Wrapped lines know their height only once they have their width: a few passes settle it.
        for (int pass = 0; pass < 3; ++pass) {
            QCoreApplication::processEvents();
            card->layout()->activate();
            const int h = card->heightForWidth(int(kWidth));
            card->setFixedHeight(std::max(h, card->layout()->totalMinimumSize().height()));
        }
        QCoreApplication::processEvents();
        height += card->height() + kGap;
    }
    if (beforeDrawing)
        beforeDrawing();
    const QSizeF size(kWidth + 2 * kGap, height);
    QImage picture(int(size.width() * 2), int(size.height() * 2), QImage::Format_ARGB32_Premultiplied);
    picture.setDevicePixelRatio(2);
    picture.fill(Qt::transparent);
    {
        QPainter p(&picture);
        p.setRenderHint(QPainter::Antialiasing);
        PanelBackdrop::paintSheet(p, QRectF(QPointF(0, 0), size));
    }
    double y = kGap;
    const std::string name = file.stem().string();
    for (const auto& card : cards) {
        {
            TextFit::Reading reading(name);
            card->render(&picture, QPoint(int(kGap), int(y)), QRegion(), QWidget::DrawChildren);
        }
        // Read as a person sees the sheet: what is not opaque shows a viewer's light ground.
        QImage drawn = picture.copy(QRect(int(kGap * 2), int(y * 2), card->width() * 2, card->height() * 2));
        drawn.setDevicePixelRatio(2);
        TextFit::check(card.get(), name, drawn, Qt::white);
        y += card->height() + kGap;
    }
    cards.clear();
    if (!writePicture(picture, file)) {
        std::fprintf(stderr, "PELMORA: cannot write %s\n", file.c_str());
        return false;
    }
    return true;
}

} // namespace

QWidget* ToolsFeature::makePane(AppModel& model) {
    AutomationEngine* engine = AutomationEngine::shared();
    PicturesEngine* own = nullptr;
    if (!engine) {
        own = new PicturesEngine(model.loop());
        engine = own->engine.get();
    }
    auto* pane = new ToolsPane(model, *engine);
    if (own)
        own->setParent(pane);
    return pane;
}

namespace {

// The capture card reads and drives the panel model's screen capture.
CaptureCardLinks captureLinks(AppModel& model) {
    CaptureService& capture = model.capture();
    CaptureCardLinks links;
    links.read = [&capture] {
        CaptureCardLinks::View view;
        view.isRecording = capture.isRecording();
        if (const auto& last = capture.last())
            view.last = CaptureCardLinks::Last{last->url, last->isVideo};
        view.thumbnail = capture.thumbnail();
        view.justCopied = capture.justCopied();
        return view;
    };
    links.shoot = [&model](CaptureCardLinks::Mode mode) {
        switch (mode) {
        case CaptureCardLinks::Mode::selection: model.shoot(CaptureMode::selection); break;
        case CaptureCardLinks::Mode::window: model.shoot(CaptureMode::window); break;
        case CaptureCardLinks::Mode::screen: model.shoot(CaptureMode::screen); break;
        }
    };
    links.toggleRecording = [&model] { model.toggleRecording(); };
    links.openToolbar = [&model] { model.openCaptureToolbar(); };
    links.copyLast = [&capture] { capture.copyLast(); };
    links.reveal = [&capture] { capture.reveal(); };
    links.open = [&capture] { capture.open(); };
    links.observe = [&capture](std::function<void()> observer) { return capture.observe(std::move(observer)); };
    links.unobserve = [&capture](int id) { capture.unobserve(id); };
    return links;
}

// The help page's steps when it opens in Firefox, which loads the extension's Firefox build from
// its add-ons page for developers; the last of the card's own steps follows them.
constexpr Phrase kFirefoxStep1{"Type this address in Firefox’s address bar.",
                               "Введите этот адрес в адресной строке Firefox.",
                               "Введіть цю адресу в адресному рядку Firefox.",
                               "Saisissez cette adresse dans la barre d’adresse de Firefox."};
constexpr Phrase kFirefoxStep2{
    "Click “Load Temporary Add-on…” and choose this file. Firefox keeps the add-on until it quits.",
    "Нажмите «Загрузить временное дополнение…» и выберите этот файл. Firefox держит дополнение до выхода.",
    "Натисніть «Тимчасово завантажити додаток…» і виберіть цей файл. Firefox тримає додаток до виходу.",
    "Cliquez sur « Charger un module complémentaire temporaire… » et choisissez ce fichier. Firefox garde le "
    "module jusqu’à sa fermeture."};

// The browser card reads the panel model's link to the extension and installs the extension.
BrowserCardLinks browserLinks(AppModel& model) {
    browser::BrowserLink& link = model.browserLink();
    BrowserCardLinks links;
    links.read = [&link] {
        BrowserCardLinks::View view{link.installed(), link.live(), link.browser()};
        for (const auto& [browser, program] : browser::BrowserIntegration::installedBrowsers())
            view.browsers.push_back(browser.name);
        view.firefoxPackage = browser::BrowserIntegration::firefoxPackage(browser::BrowserIntegration::places()).string();
        return view;
    };
    links.revealFolder = [] { browser::BrowserIntegration::revealFolder(); };
    links.openExtensionsPage = [&model](std::optional<std::string> browser) {
        browser::BrowserIntegration::Help help;
        help.title = std::string(model.text(Copy::browserTitle));
        for (Copy step : {Copy::browserStep1, Copy::browserStep2, Copy::browserStep3})
            help.steps.emplace_back(model.text(step));
        help.language = std::string(rawValue(model.language()));
        help.firefoxSteps = {std::string(kFirefoxStep1.text(model.language())),
                             std::string(kFirefoxStep2.text(model.language())),
                             firefoxKeepStep(model.language(),
                                             browser::BrowserIntegration::firefoxPackage(browser::BrowserIntegration::places())
                                                 .string()),
                             help.steps.back()};
        browser::BrowserIntegration::openExtensionsPage(browser, help);
    };
    links.observe = [&link](std::function<void()> observer) { return link.observe(std::move(observer)); };
    links.unobserve = [&link](int id) { link.unobserve(id); };
    return links;
}

} // namespace

void ToolsFeature::install() {
    if (!captureCard())
        ToolsPane::setCaptureCard([](AppModel& model) -> QWidget* { return new CaptureCard(model, captureLinks(model)); });
    // Pictures draw the card's states from made-up links; the program's card reads the link.
    if (!browserCard())
        ToolsPane::setBrowserCard([](AppModel& model) -> QWidget* {
            if (model.preview())
                return nullptr;
            return new BrowserCard(model, browserLinks(model));
        });
    PaneViews::add(Pane::tools, [](AppModel& model) -> QWidget* {
        if (model.preview()) {
            RunLoop* loop = &model.loop();
            PanelDumps::add("tools-states", [loop](const std::filesystem::path& folder) { return writeStates(*loop, folder); });
        }
        return makePane(model);
    });
}

bool ToolsFeature::writeStates(RunLoop& loop, const std::filesystem::path& folder) {
    // A model of its own, in memory: nothing the person set is read or written.
    MemoryDefaults defaults;
    MemoryPermissions permissions;
    permissions.notification = NotificationAuthorization::denied;
    AppModel model(AppModel::Hosts{.loop = loop, .defaults = defaults, .bus = nullptr, .arguments = {"PELMORA"}, .version = {}, .sounds = nullptr, .clips = {}, .permissions = &permissions}, true);
    model.permissions().assumeGranted = false;
    model.permissions().refresh();
    model.alerts().setEnabled(true);
    UtilityStore& store = model.utilities();
    const std::pair<const char*, const char*> items[] = {
        {"Rebuild site", "cd ~/site && make deploy"}, {"Backups", "org.gnome.DejaDup"}};
    for (const auto& [name, target] : items) {
        store.setDraftName(name);
        // The application's entry on the pictures' own desktop, with its icon.
        const bool command = std::string_view(target).starts_with("cd ");
        store.setDraftTarget(command ? std::string(target) : SampleDesktop::entry(target));
        store.setDraftIsCommand(std::string_view(target).starts_with("cd "));
        store.add();
    }
    store.previewRunning(store.items()[0].id);
    store.setAdding(true);
    store.setDraftName("Notes");
    store.setDraftTarget("/usr/bin/gnote");

    std::vector<std::unique_ptr<QWidget>> cards;
    cards.push_back(std::make_unique<AlertsCard>(model));
    cards.push_back(std::make_unique<UtilitiesCard>(model));
    const bool states = writeCardSheet(cards, folder / "panels-tools-states.png", [&cards] {
        // The pointer rests on the second row: its remove button shows.
        std::vector<CustomUtilityRow*> rows;
        for (QWidget* w : cards[1]->findChildren<QWidget*>())
            if (auto* row = dynamic_cast<CustomUtilityRow*>(w); row && row->isVisibleTo(cards[1].get()))
                rows.push_back(row);
        if (rows.size() > 1)
            rows[1]->removeButton()->show();
    });

    // The capture card never asks for screen access in pictures; its other states and the browser's.
    const auto capture = [](CaptureCardLinks::View view) {
        CaptureCardLinks links;
        links.read = [view] { return view; };
        return links;
    };
    CaptureCardLinks::View recording;
    recording.isRecording = true;
    recording.last = CaptureCardLinks::Last{"/home/me/Pictures/PELMORA/PELMORA 2026-12-18 10-04-12.png", false};
    recording.justCopied = true;
    CaptureCardLinks::View video;
    video.last = CaptureCardLinks::Last{"/home/me/Videos/Recording 2026-12-18.mov", true};
    const auto browser = [](BrowserCardLinks::View view) {
        BrowserCardLinks links;
        links.read = [view] { return view; };
        return links;
    };
    cards.push_back(std::make_unique<CaptureCard>(model, capture({})));
    cards.push_back(std::make_unique<CaptureCard>(model, capture(video)));
    cards.push_back(std::make_unique<CaptureCard>(model, capture(recording)));
    cards.push_back(std::make_unique<BrowserCard>(model, browser({})));
    cards.push_back(std::make_unique<BrowserCard>(model, browser({true, true, std::string("Brave")})));
    return writeCardSheet(cards, folder / "panels-tools-cards.png", nullptr) && states;
}

} // namespace pelmora
