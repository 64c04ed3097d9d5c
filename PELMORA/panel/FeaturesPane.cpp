// SPDX-License-Identifier: MIT
#include "panel/FeaturesPane.h"

#include "panel/FeaturePhrases.h"

#include "platform/kit/QtText.h"
#include "panel/AppModel.h"
#include "panel/Suite.h"
#include "platform/HotKeyCenter.h"
#include "spine/FeatureRows.h"
#include "spine/SessionLimits.h"

#include "platform/kit/CardSurface.h"
#include "platform/kit/CardTitle.h"
#include "platform/kit/Environment.h"
#include "platform/kit/GlassField.h"
#include "platform/kit/GlassSwitch.h"
#include "platform/kit/InlineNotice.h"
#include "platform/kit/KeyCaps.h"
#include "platform/kit/KitFont.h"
#include "platform/kit/Metrics.h"
#include "platform/kit/Palette.h"
#include "platform/kit/RowIcon.h"
#include "platform/kit/Symbols.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace pelmora {

namespace {


QLabel* label(const QString& text, const QFont& font, const QColor& color, bool wrap = false, QWidget* parent = nullptr) {
    auto* l = new QLabel(text, parent);
    l->setFont(font);
    QPalette palette = l->palette();
    palette.setColor(QPalette::WindowText, color);
    l->setPalette(palette);
    l->setWordWrap(wrap);
    l->setAttribute(Qt::WA_TransparentForMouseEvents);
    return l;
}

// A wrapped text of at most `lines` whole lines at its width; when more would follow, the last
// line ends in "…" and the whole text is the tooltip. Cut by a height instead, the lines would
// show only in part.
class LinesLabel : public QLabel {
public:
    LinesLabel(QString text, const QFont& font, const QColor& color, int lines, QWidget* parent)
        : QLabel(parent), m_full(std::move(text)), m_lines(lines) {
        setFont(font);
        QPalette palette = this->palette();
        palette.setColor(QPalette::WindowText, color);
        setPalette(palette);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        setText(m_full);
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        return fontMetrics().boundingRect(QRect(0, 0, std::max(width, 1), 10000), Qt::AlignLeft, fitted(width)).height() + 1;
    }
    // At the width it has (the layouts above it size by hints): the lines it shows there.
    QSize sizeHint() const override { return {200, heightForWidth(shownWidth())}; }
    QSize minimumSizeHint() const override { return {40, heightForWidth(shownWidth())}; }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        const QString shown = fitted(contentsRect().width());
        if (shown != text()) {
            setText(shown);
            setToolTip(shown == m_full ? QString() : m_full);
        }
        if (event->oldSize().width() != event->size().width())
            updateGeometry();
    }

private:
    int shownWidth() const { return testAttribute(Qt::WA_Resized) && width() > 1 ? width() : 200; }
    QString fitted(int width) const {
        width = std::max(width, 1);
        QTextLayout layout(m_full, font());
        layout.beginLayout();
        QStringList shown;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            if (int(shown.size()) + 1 == m_lines) {
                const QString rest = m_full.mid(line.textStart()).trimmed();
                shown << elideText(rest, font(), width);
                break;
            }
            shown << m_full.mid(line.textStart(), line.textLength()).trimmed();
        }
        layout.endLayout();
        return shown.join('\n');
    }

    QString m_full;
    int m_lines;
};

// A card surface whose content fills its width.
class Card : public QWidget {
public:
    Card(double radius, double padding, QWidget* parent = nullptr) : QWidget(parent), m_radius(radius) {
        auto* column = new QVBoxLayout(this);
        const int m = int(padding);
        column->setContentsMargins(m, m, m, m);
        column->setSpacing(0);
    }
    QVBoxLayout* column() const { return static_cast<QVBoxLayout*>(layout()); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        CardSurface::paint(p, QRectF(rect()), m_radius, Environment::wallpaperBehind(this));
    }

private:
    double m_radius;
};

// A row whose empty parts take a click.
class ClickRow : public QWidget {
public:
    ClickRow(std::function<void()> click, QWidget* parent = nullptr) : QWidget(parent), m_click(std::move(click)) {}

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            m_click();
    }

private:
    std::function<void()> m_click;
};

// A plain text button in the accent colour with a chevron.
class FooterButton : public QAbstractButton {
public:
    FooterButton(QString text, bool expanded, std::function<void()> action, QWidget* parent)
        : QAbstractButton(parent), m_expanded(expanded) {
        setText(text);
        setFixedHeight(10 + 16);
        connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
    }
    QSize sizeHint() const override {
        return {int(textWidth(text(), KitFont::system(11.5, KitFont::Semibold))) + 4 + 10, 26};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QFont font = KitFont::system(11.5, KitFont::Semibold);
        p.setFont(font);
        p.setPen(Palette::accent());
        const double w = textWidth(text(), font);
        p.drawText(QRectF(0, 10, w + 1, 16), Qt::AlignVCenter | Qt::AlignLeft, text());
        Symbols::paint(p, m_expanded ? "chevron.up" : "chevron.down", QPointF(w + 4 + 4.5, 18), 9, Palette::accent());
    }

private:
    bool m_expanded;
};

} // namespace

// The tally ring: a faint full circle, the accent arc of on ÷ total from the top clockwise,
// and the number on in the middle.
class FeatureRing : public QWidget {
public:
    explicit FeatureRing(QWidget* parent) : QWidget(parent) { setFixedSize(50, 50); }
    void set(double fraction, QString number) {
        m_fraction = fraction;
        m_number = std::move(number);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF circle(2.5, 2.5, 45, 45);
        p.setPen(QPen(Palette::white(0.10), 5));
        p.drawEllipse(circle);
        if (m_fraction > 0) {
            QPen arc(Palette::accent(), 5);
            arc.setCapStyle(Qt::RoundCap);
            p.setPen(arc);
            p.drawArc(circle, 90 * 16, -int(std::lround(m_fraction * 360 * 16)));
        }
        p.setFont(KitFont::rounded(15, KitFont::Semibold));
        p.setPen(Palette::ink());
        p.drawText(rect(), Qt::AlignCenter, m_number);
    }

private:
    double m_fraction = 0;
    QString m_number;
};

FeaturesPane::FeaturesPane(AppModel& model, Suite& suite, QWidget* parent)
    : QWidget(parent), m_model(model), m_suite(suite) {
    setAttribute(Qt::WA_TranslucentBackground);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    auto* overview = new Card(Metrics::cardRadius, 18, this);
    m_overview = overview;
    m_overviewColumn = overview->column();
    m_overviewColumn->setSpacing(12);
    auto* top = new QHBoxLayout;
    top->setSpacing(14);
    m_ring = new FeatureRing(overview);
    top->addWidget(m_ring, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    m_overviewTitle = label({}, KitFont::system(15, KitFont::Semibold), Palette::ink(), false, overview);
    m_overviewText = label({}, KitFont::system(12), Palette::secondary(), true, overview);
    texts->addWidget(m_overviewTitle);
    texts->addWidget(m_overviewText);
    top->addLayout(texts, 1);
    m_overviewColumn->addLayout(top);
    m_sessionNotice = label({}, KitFont::system(12), Palette::warning(), true, overview);
    m_overviewColumn->addWidget(m_sessionNotice);
    column->addWidget(overview);

    m_field = new GlassField(std::string(FeaturePhrases::search.text()), {}, [this](const std::string& text) {
        m_query = text;
        schedule();
    });
    column->addWidget(m_field);
    m_nothing = new Footnote(std::string(FeaturePhrases::nothing.text()), this);
    m_nothing->setContentsMargins(4, 0, 4, 0);
    column->addWidget(m_nothing);
    m_cardsHolder = new QWidget(this);
    m_cardsColumn = new QVBoxLayout(m_cardsHolder);
    m_cardsColumn->setContentsMargins(0, 0, 0, 0);
    m_cardsColumn->setSpacing(12);
    column->addWidget(m_cardsHolder);

    for (SettingBase* setting : suite.settings.all()) {
        if (setting->kind() == SettingKind::flag)
            m_settingObservers.emplace_back(setting, setting->observe([this] { schedule(); }));
    }
    m_modelObserver = model.observe([this](AppModel::Field field) {
        if (field == AppModel::Field::language)
            schedule();
    });
    m_permissionObserver = model.permissions().observe([this](PermissionCenter::Field field) {
        if (field == PermissionCenter::Field::accessibility)
            schedule();
    });
    // The settings pass takes the keys after the switches change, and the desktop may refuse them.
    m_keysObserver = HotKeyCenter::shared().observe([this] { schedule(); });
    rebuildNow();
}

FeaturesPane::~FeaturesPane() {
    for (auto [setting, id] : m_settingObservers)
        setting->unobserve(id);
    m_model.unobserve(m_modelObserver);
    m_model.permissions().unobserve(m_permissionObserver);
    HotKeyCenter::shared().unobserve(m_keysObserver);
}

FeaturesPane::ShownKeys FeaturesPane::shownKeys(const FeatureItem& item, const HotKeyCenter& keys) {
    ShownKeys shown{item.keys, {}};
    if (item.hotKey.empty() || item.keys.empty())
        return shown;
    const std::optional<KeyCombo> held = keys.combo(item.hotKey);
    std::vector<KeyCombo> refused = keys.refused(item.hotKey);
    // The family's others after the one the caps show.
    if (!item.hotKeyFamily.empty())
        for (const KeyCombo& combo : keys.refusedUnder(item.hotKeyFamily))
            if (std::find(refused.begin(), refused.end(), combo) == refused.end())
                refused.push_back(combo);
    if (held)
        shown.caps = held->glyphs();
    if (refused.empty())
        return shown;
    std::vector<std::string> taken;
    for (const KeyCombo& combo : refused)
        taken.push_back(combo.label());
    shown.note = held ? FeaturePhrases::heldElsewhere(taken, held->label()) : FeaturePhrases::heldElsewhere(taken);
    return shown;
}

void FeaturesPane::schedule() {
    // A switch's own click is still being delivered: rebuild after it.
    if (m_scheduled)
        return;
    m_scheduled = true;
    QTimer::singleShot(0, this, [this] {
        if (m_scheduled)
            rebuildNow();
    });
}

void FeaturesPane::rebuildNow() {
    m_scheduled = false;
    rebuildOverview();
    rebuildCards();
}

QString FeaturesPane::overviewTitle() const { return m_overviewTitle->text(); }

QString FeaturesPane::sessionNotice() const { return m_sessionNotice->isHidden() ? QString() : m_sessionNotice->text(); }

bool FeaturesPane::showsNothingNote() const { return !m_nothing->isHidden(); }

void FeaturesPane::rebuildOverview() {
    const FeatureTally tally(m_suite.settings);
    m_ringFraction = tally.total < 1 ? 0 : double(tally.on) / tally.total;
    m_ring->set(m_ringFraction, QString::fromStdString(m_model.integer(tally.on)));
    m_overviewTitle->setText(
        QString::fromStdString(m_model.format(Copy::featuresSubtitle, {m_model.integer(tally.on), m_model.integer(tally.total)})));
    m_overviewText->setText(qs(FeaturePhrases::overview.text()));
    m_field->editor()->setPlaceholderText(qs(FeaturePhrases::search.text()));
    const QString notice = QString::fromStdString(SessionLimits::overview(m_model.session()));
    m_sessionNotice->setText(notice);
    m_sessionNotice->setVisible(!notice.isEmpty());
    bool needed = false;
    if (!m_model.permissions().accessibilityGranted()) {
        for (const auto& group : FeatureGroup::all()) {
            if (group.needs == FeatureGroup::Needs::accessibility && group.main.read(m_suite.settings)) {
                needed = true;
                break;
            }
        }
    }
    if (m_callout) {
        m_callout->deleteLater();
        m_callout->hide();
        m_callout = nullptr;
    }
    if (needed) {
        PermissionCenter* permissions = &m_model.permissions();
        m_callout = new PermissionCallout("hand.raised.fill", std::string(m_model.text(Copy::permAccessibility)),
                                          std::string(FeaturePhrases::needsAccess.text()),
                                          {CalloutAction{std::string(m_model.text(Copy::allow)),
                                                         [permissions] { permissions->requestAccessibility(); }, true}},
                                          m_overview);
        m_overviewColumn->addWidget(m_callout);
    }
}

void FeaturesPane::toggle(const std::string& group) {
    if (!m_open.erase(group))
        m_open.insert(group);
    schedule();
}

std::optional<FeaturesPane::FocusPlace> FeaturesPane::focusPlace(const QWidget* focus) const {
    for (const CardView& card : m_cards) {
        if (focus == card.mainSwitch)
            return FocusPlace{card.group, FocusPlace::Control::mainSwitch, {}};
        if (focus == card.footerButton)
            return FocusPlace{card.group, FocusPlace::Control::footer, {}};
        for (std::size_t i = 0; i < card.rowSwitches.size(); ++i)
            if (focus == card.rowSwitches[i])
                return FocusPlace{card.group, FocusPlace::Control::row, card.rows[i]};
    }
    return std::nullopt;
}

QWidget* FeaturesPane::control(const FocusPlace& place) const {
    for (const CardView& card : m_cards) {
        if (card.group != place.group)
            continue;
        switch (place.control) {
        case FocusPlace::Control::mainSwitch:
            return card.mainSwitch;
        case FocusPlace::Control::footer:
            return card.footerButton;
        case FocusPlace::Control::row:
            for (std::size_t i = 0; i < card.rows.size(); ++i)
                if (card.rows[i] == place.row)
                    return card.rowSwitches[i];
            return nullptr;
        }
    }
    return nullptr;
}

namespace {

// The new height at once, so the list keeps its place, at the width the widget was given: a row
// that would like more room (a long note beside its keys) wraps there instead of widening the
// pane past the panel.
void keepWidthFitHeight(QWidget* widget) {
    if (!widget->testAttribute(Qt::WA_Resized) || widget->width() < 1) {
        widget->adjustSize();
        return;
    }
    const int width = widget->width();
    const int height = widget->hasHeightForWidth() ? widget->heightForWidth(width) : -1;
    widget->resize(width, height > 0 ? height : widget->sizeHint().height());
}

} // namespace

void FeaturesPane::rebuildCards() {
    // A focused control that is hidden hands the focus on to the next one, and the panel's
    // scroll area scrolls to that: the focus leaves first and comes back to the same control
    // of the new card.
    std::optional<FocusPlace> focused;
    if (QWidget* focus = QApplication::focusWidget(); focus && m_cardsHolder->isAncestorOf(focus)) {
        focused = focusPlace(focus);
        focus->clearFocus();
    }
    // The old cards go once the event that changed them has been delivered.
    for (QObject* child : m_cardsHolder->children()) {
        if (auto* widget = qobject_cast<QWidget*>(child)) {
            widget->hide();
            widget->deleteLater();
        }
    }
    m_cards.clear();
    const auto list = FeatureSearch::cards(m_query, currentLanguage());
    m_nothing->setVisible(list.empty());
    for (const auto& card : list)
        addCard(card);
    keepWidthFitHeight(m_cardsHolder);
    keepWidthFitHeight(this);
    updateGeometry();
    if (focused)
        if (QWidget* again = control(*focused))
            again->setFocus(Qt::OtherFocusReason);
}

void FeaturesPane::addCard(const FeatureCard& entry) {
    const FeatureGroup& group = *entry.group;
    SuiteSettings& settings = m_suite.settings;
    const bool mainOn = group.main.read(settings);
    const bool expanded = FeatureSearch::expanded(m_query, m_open.contains(group.id));
    const FeatureGroup::Tally tally = group.tally(settings);
    CardView view;
    view.group = group.id;
    view.expanded = expanded;

    auto* card = new Card(Metrics::cardRadius, 16, m_cardsHolder);
    const std::string id = group.id;
    auto* header = new ClickRow([this, id] { toggle(id); }, card);
    view.header = header;
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    auto* icon = new RowIcon(group.symbol, mainOn ? Palette::accent() : Palette::secondary(), 34, header);
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(icon, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(6);
    // A long title (French names run long) takes a second line rather than widening the card
    // past the panel.
    titleRow->addWidget(new LinesLabel(qs(group.title.text()), KitFont::system(14, KitFont::Semibold), Palette::ink(), 2, header), 1);
    const bool axMissing = !m_model.permissions().accessibilityGranted();
    if (group.needs == FeatureGroup::Needs::accessibility && mainOn && axMissing) {
        auto* warning = new QLabel(header);
        warning->setPixmap(QPixmap::fromImage(Symbols::image("exclamationmark.triangle.fill", 10, Palette::warning(), 2)));
        warning->setFixedSize(10, 10);
        warning->setScaledContents(true);
        warning->setToolTip(qs(FeaturePhrases::needsAccess.text()));
        titleRow->addWidget(warning, 0, Qt::AlignVCenter);
        view.warning = true;
        view.warningTip = warning->toolTip();
    }
    const std::optional<Phrase> limit = SessionLimits::forGroup(group.id, m_model.session(), m_model.keysThroughDesktop());
    if (limit) {
        view.sessionNote = qs(limit->text()) + ' ' + qs(SessionLimits::howToGetX11(m_model.session()).text());
        if (!view.warning) {
            auto* warning = new QLabel(header);
            warning->setPixmap(QPixmap::fromImage(Symbols::image("exclamationmark.triangle.fill", 10, Palette::warning(), 2)));
            warning->setFixedSize(10, 10);
            warning->setScaledContents(true);
            titleRow->addWidget(warning, 0, Qt::AlignVCenter);
            warning->setToolTip(view.sessionNote);
        }
    }
    texts->addLayout(titleRow);
    view.subtitle = mainOn ? QString::fromStdString(FeaturePhrases::count(m_model.integer(tally.on), m_model.integer(tally.total)))
                           : qs(group.detail.text());
    auto* subtitle = new LinesLabel(view.subtitle, KitFont::system(11.5), Palette::secondary(), 2, header);
    view.subtitleLabel = subtitle;
    texts->addWidget(subtitle);
    const ShownKeys mainKeys = shownKeys(group.main, HotKeyCenter::shared());
    if (!mainKeys.note.empty()) {
        auto* note = label(qs(mainKeys.note), KitFont::system(11), Palette::warning(), true, header);
        texts->addWidget(note);
    }
    row->addLayout(texts, 1);
    row->addSpacing(8);
    if (!mainKeys.caps.empty()) {
        view.keys[group.main.id] = mainKeys;
        auto* caps = new KeyCaps(mainKeys.caps, 18, header);
        caps->setAttribute(Qt::WA_TransparentForMouseEvents);
        if (!mainOn) {
            auto* faded = new QGraphicsOpacityEffect(caps);
            faded->setOpacity(0.5);
            caps->setGraphicsEffect(faded);
        }
        row->addWidget(caps, 0, Qt::AlignVCenter);
    }
    const FeatureItem* main = &group.main;
    auto* mainSwitch = new GlassSwitch(m_model.loop(), mainOn, [main, &settings] { main->toggle(settings); }, false, header);
    mainSwitch->setAccessibleName(qs(main->title.text()));
    view.mainSwitch = mainSwitch;
    row->addWidget(mainSwitch, 0, Qt::AlignVCenter);
    card->column()->addWidget(header);
    if (!view.sessionNote.isEmpty()) {
        auto* note = label(view.sessionNote, KitFont::system(11), Palette::warning(), true, card);
        note->setContentsMargins(46, 6, 0, 0);
        card->column()->addWidget(note);
    }

    if (expanded) {
        auto* rows = new QWidget(card);
        auto* rowsColumn = new QVBoxLayout(rows);
        rowsColumn->setContentsMargins(0, 8, 0, 0);
        rowsColumn->setSpacing(0);
        rowsColumn->addWidget(new Hairline(0, rows));
        rowsColumn->addSpacing(8);
        const auto addRow = [&](const FeatureItem* item, bool enabled) {
            auto* optionRow = new QWidget(rows);
            auto* line = new QHBoxLayout(optionRow);
            line->setContentsMargins(0, 7, 0, 7);
            line->setSpacing(10);
            auto* words = new QVBoxLayout;
            words->setSpacing(2);
            words->addWidget(label(qs(item->title.text()), KitFont::system(13, KitFont::Medium), Palette::ink(), true, optionRow));
            // An option this desktop cannot carry out says so instead of showing a switch that does nothing.
            const std::string unavailable = FeatureRows::unavailable(item->id);
            if (!unavailable.empty()) {
                enabled = false;
                words->addWidget(label(qs(unavailable), KitFont::system(11), Palette::secondary(), true, optionRow));
            } else if (item->detail) {
                words->addWidget(label(qs(item->detail->text()), KitFont::system(11), Palette::secondary(), true, optionRow));
            }
            const ShownKeys itemKeys = shownKeys(*item, HotKeyCenter::shared());
            if (!itemKeys.note.empty())
                words->addWidget(label(qs(itemKeys.note), KitFont::system(11), Palette::warning(), true, optionRow));
            line->addLayout(words, 1);
            line->addSpacing(8);
            if (!itemKeys.caps.empty()) {
                view.keys[item->id] = itemKeys;
                line->addWidget(new KeyCaps(itemKeys.caps, 18, optionRow), 0, Qt::AlignVCenter);
            }
            auto* optionSwitch = new GlassSwitch(m_model.loop(), unavailable.empty() && item->read(settings),
                                                 [item, &settings] { item->toggle(settings); }, false, optionRow);
            optionSwitch->setAccessibleName(qs(item->title.text()));
            line->addWidget(optionSwitch, 0, Qt::AlignVCenter);
            if (!enabled) {
                optionRow->setEnabled(false);
                auto* dim = new QGraphicsOpacityEffect(optionRow);
                dim->setOpacity(0.4);
                optionRow->setGraphicsEffect(dim);
            }
            rowsColumn->addWidget(optionRow);
            view.rows.push_back(item->id);
            view.rowSwitches.push_back(optionSwitch);
            view.rowViews.push_back(optionRow);
        };
        if (group.main.title.text() != group.title.text()) {
            addRow(&group.main, true);
            rowsColumn->addWidget(new Hairline(0, rows));
        }
        for (std::size_t i = 0; i < entry.items.size(); ++i) {
            addRow(entry.items[i], mainOn);
            if (i + 1 < entry.items.size())
                rowsColumn->addWidget(new Hairline(0, rows));
        }
        // The group's own row, which its feature brings, closes the opened card.
        AppModel* model = &m_model;
        const FeatureRows::Place place{settings, m_model.loop(), mainOn,
                                       [model] {
                                           if (model->onHide)
                                               model->onHide();
                                       },
                                       rows};
        if (QWidget* own = FeatureRows::make(group.id, place)) {
            if (FeatureRows::ruled(group.id))
                rowsColumn->addWidget(new Hairline(0, rows));
            rowsColumn->addWidget(own);
            view.ownRow = own;
        }
        card->column()->addWidget(rows);
    }
    view.footer = expanded ? qs(FeaturePhrases::less.text())
                           : QString::fromStdString(FeaturePhrases::options(m_model.integer(std::int64_t(entry.items.size()))));
    auto* footer = new FooterButton(view.footer, expanded, [this, id] { toggle(id); }, card);
    view.footerButton = footer;
    card->column()->addWidget(footer, 0, Qt::AlignLeft);
    m_cardsColumn->addWidget(card);
    // Shown now rather than after this event, so the pane keeps its height in between and the
    // list keeps its place.
    if (m_cardsHolder->isVisible())
        card->show();
    m_cards.push_back(std::move(view));
}

} // namespace pelmora
