// SPDX-License-Identifier: MIT
#include "media/StageRows.h"

#include "media/StagePhrases.h"

#include "spine/SuiteSettings.h"

#include "platform/kit/GlassSegmented.h"
#include "platform/kit/KitFont.h"
#include "platform/kit/Palette.h"
#include "platform/kit/PillButton.h"
#include "platform/kit/QtText.h"
#include "platform/kit/Symbols.h"

#include "host/RunLoop.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <chrono>
#include <string>

namespace pelmora {

namespace {

QLabel* stageRowLabel(const QString& text, const QFont& font, const QColor& color, bool wrap, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setFont(font);
    QPalette palette = l->palette();
    palette.setColor(QPalette::WindowText, color);
    l->setPalette(palette);
    l->setWordWrap(wrap);
    return l;
}

void stageRowDim(QWidget* widget, bool dim) {
    if (!dim) {
        widget->setGraphicsEffect(nullptr);
        return;
    }
    auto* effect = new QGraphicsOpacityEffect(widget);
    effect->setOpacity(0.4);
    widget->setGraphicsEffect(effect);
}

} // namespace

const std::vector<int> StageRow::delays{20, 30, 60, 120, 300};

std::string StageRow::title(int seconds) {
    if (seconds > 59)
        return StageSettingsPhrases::minutes(std::to_string(seconds / 60));
    return StageSettingsPhrases::seconds(std::to_string(seconds));
}

StageRow::StageRow(SuiteSettings& settings, bool enabled, RunLoop& loop, Actions actions, QWidget* parent)
    : QWidget(parent), m_settings(settings), m_loop(loop), m_actions(std::move(actions)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 8, 0, 8);
    column->setSpacing(8);
    m_after = stageRowLabel({}, KitFont::system(13, KitFont::Medium), Palette::ink(), true, this);
    column->addWidget(m_after);
    m_segments = new GlassSegmented({}, {}, [this](const std::string& value) {
        m_settings.stageIdleSeconds = std::stoll(value);
    });
    column->addWidget(m_segments);
    auto* line = new QHBoxLayout;
    m_hint = stageRowLabel({}, KitFont::system(11), Palette::secondary(), true, this);
    line->addWidget(m_hint, 1);
    line->addSpacing(8);
    m_preview = new PillButton({}, [this] { runPreview(); }, std::string("play.rectangle.fill"), true, Palette::ink(), this);
    line->addWidget(m_preview, 0, Qt::AlignVCenter);
    column->addLayout(line);
    // Inert and faded while the stage's group is off.
    setEnabled(enabled);
    stageRowDim(this, !enabled);
    for (SettingBase* setting : std::initializer_list<SettingBase*>{&settings.stageIdleSeconds, &settings.stageWhenIdle})
        m_observers.emplace_back(setting, setting->observe([this] { refresh(); }));
    refresh();
}

StageRow::~StageRow() {
    for (auto [setting, id] : m_observers)
        setting->unobserve(id);
}

void StageRow::refresh() {
    m_after->setText(qs(StageSettingsPhrases::after.text()));
    m_hint->setText(qs(StageSettingsPhrases::previewHint.text()));
    m_preview->setTitle(std::string(StageSettingsPhrases::preview.text()));
    std::vector<SegmentItem> items;
    for (int d : delays)
        items.push_back({std::to_string(d), title(d)});
    m_segments->setItems(std::move(items));
    // A stored delay that is none of the choices selects nothing.
    m_segments->setSelection(std::to_string(m_settings.stageIdleSeconds.get()));
    const bool idle = m_settings.stageWhenIdle;
    m_segments->setEnabled(idle);
    stageRowDim(m_segments, !idle);
}

void StageRow::runPreview() {
    if (!isEnabled())
        return;
    if (m_actions.hidePanel)
        m_actions.hidePanel();
    if (auto preview = m_actions.preview)
        m_loop.after(std::chrono::milliseconds(kPreviewDelayMs), [preview] { preview(); });
}

WidgetsRow::WidgetsRow(bool available, QWidget* parent) : QWidget(parent) {
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(0, 8, 0, 8);
    line->setSpacing(10);
    m_symbol = available ? "hand.point.up.left.fill" : "info.circle.fill";
    auto* icon = new QLabel(this);
    icon->setPixmap(QPixmap::fromImage(
        Symbols::image(m_symbol, 13, available ? Palette::accent() : Palette::secondary(), devicePixelRatioF())));
    icon->setFixedWidth(18);
    icon->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    line->addWidget(icon, 0, Qt::AlignTop);
    m_text = stageRowLabel(qs((available ? StageSettingsPhrases::widgetsHow : StageSettingsPhrases::widgetsMissing).text()),
                           KitFont::system(11.5), Palette::secondary(), true, this);
    line->addWidget(m_text, 1, Qt::AlignTop);
}

QString WidgetsRow::text() const { return m_text->text(); }

} // namespace pelmora
