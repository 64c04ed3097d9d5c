// SPDX-License-Identifier: MIT
#include "voice/VoiceRow.h"

#include "voice/NeuralVoice.h"
#include "voice/VoicePhrases.h"

#include "host/LinkOpener.h"
#include "host/RunLoop.h"
#include "spine/Say.h"
#include "spine/SuiteSettings.h"

#include "platform/kit/GlassSegmented.h"
#include "platform/kit/InlineNotice.h"
#include "platform/kit/KitFont.h"
#include "platform/kit/LevelBar.h"
#include "platform/kit/Palette.h"
#include "platform/kit/PillButton.h"
#include "platform/kit/QtText.h"
#include "platform/kit/RowIcon.h"
#include "platform/kit/Spinner.h"
#include "platform/kit/Symbols.h"

#include <QFile>
#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <cctype>
#include <initializer_list>

namespace pelmora {

namespace {

QLabel* voiceLabel(const QString& text, const QFont& font, const QColor& color, bool wrap,
                   QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setFont(font);
    QPalette palette = l->palette();
    palette.setColor(QPalette::WindowText, color);
    l->setPalette(palette);
    l->setWordWrap(wrap);
    l->setAttribute(Qt::WA_TransparentForMouseEvents);
    return l;
}

// A symbol drawn in a fixed-width slot, for the notes' leading glyphs.
QLabel* voiceSymbol(std::string_view symbol, double points, const QColor& color, QWidget* parent,
                    double width = 18) {
    auto* icon = new QLabel(parent);
    icon->setPixmap(QPixmap::fromImage(
        Symbols::image(symbol, points, color, parent ? parent->devicePixelRatioF() : 1.0)));
    icon->setFixedWidth(int(width));
    icon->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    return icon;
}

// A plain text button in the accent colour.
class TextButton : public QAbstractButton {
public:
    TextButton(const QString& text, std::function<void()> action, QWidget* parent)
        : QAbstractButton(parent) {
        setText(text);
        setFont(KitFont::system(11.5, KitFont::Semibold));
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(text);
        connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
            if (action)
                action();
        });
    }
    QSize sizeHint() const override {
        const QFontMetricsF metrics(font());
        return {int(std::ceil(metrics.horizontalAdvance(text()))) + 2,
                int(std::ceil(metrics.height()))};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setFont(font());
        p.setPen(Palette::withOpacity(Palette::accent(), isDown() ? 0.6 : 1.0));
        p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, text());
    }
};

// A note: a leading symbol and a column of wrapping text, with an optional button under it.
QWidget* voiceNote(std::string_view symbol, double points, const QColor& tint, const QString& text,
                   QAbstractButton* button, QWidget* parent) {
    auto* note = new QWidget(parent);
    auto* line = new QHBoxLayout(note);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(10);
    line->addWidget(voiceSymbol(symbol, points, tint, note), 0, Qt::AlignTop);
    auto* words = new QVBoxLayout;
    words->setSpacing(6);
    words->addWidget(voiceLabel(keptTogether(text), KitFont::system(11.5), Palette::secondary(), true, note));
    if (button) {
        button->setParent(note);
        words->addWidget(button, 0, Qt::AlignLeft);
    }
    line->addLayout(words, 1);
    return note;
}

QWidget* picker(const QString& title, GlassSegmented* control, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(
        voiceLabel(title, KitFont::system(13, KitFont::Medium), Palette::ink(), false, box));
    control->setParent(box);
    column->addWidget(control);
    return box;
}

std::string regionName(std::string_view region) {
    std::string code(region);
    for (char& c : code)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    const icu::Locale place("", code.c_str());
    icu::UnicodeString name;
    place.getDisplayCountry(icu::Locale::getDefault(), name);
    std::string out;
    name.toUTF8String(out);
    // ICU answers with the code itself when it has no name.
    return out == code ? std::string() : out;
}

} // namespace

// --- OwnVoiceRow

std::string OwnVoiceRow::status(const VoicePack::State& state, std::int64_t bytes) {
    using Kind = VoicePack::State::Kind;
    switch (state.kind) {
    case Kind::downloading:
        return VoicePhrases::fill(VoicePhrases::ownVoiceDownloading.text(),
                                  Say::percent(state.progress * 100));
    case Kind::failed:
        return state.message;
    case Kind::preparing:
        return std::string(VoicePhrases::ownVoicePreparing.text());
    case Kind::ready:
        return std::string(VoicePhrases::ownVoiceReady.text());
    case Kind::missing:
    case Kind::unsupported:
        break;
    }
    return VoicePhrases::fill(VoicePhrases::ownVoiceComes.text(), Say::bytes(bytes));
}

OwnVoiceRow::Trailing OwnVoiceRow::trailingFor(VoicePack::State::Kind kind) {
    using Kind = VoicePack::State::Kind;
    switch (kind) {
    case Kind::downloading:
        return Trailing::progress;
    case Kind::failed:
    case Kind::missing:
        return Trailing::download;
    case Kind::preparing:
        return Trailing::spinner;
    case Kind::ready:
        return Trailing::check;
    case Kind::unsupported:
        break;
    }
    return Trailing::none;
}

OwnVoiceRow::OwnVoiceRow(Pack pack, RunLoop& loop, QWidget* parent)
    : QWidget(parent), m_pack(std::move(pack)) {
    using Kind = VoicePack::State::Kind;
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(12);
    line->addWidget(new RowIcon("waveform", Palette::accent(), 30, this), 0, Qt::AlignVCenter);
    auto* words = new QVBoxLayout;
    words->setSpacing(2);
    words->addWidget(voiceLabel(qs(VoicePhrases::ownVoice.text()),
                                KitFont::system(13.5, KitFont::Medium), Palette::ink(), false,
                                this));
    const bool failed = m_pack.state.kind == Kind::failed;
    m_status = voiceLabel(qs(status(m_pack.state, m_pack.bytes)), KitFont::system(11.5),
                          failed ? Palette::warning() : Palette::secondary(), true, this);
    words->addWidget(m_status);
    line->addLayout(words, 1);
    line->addSpacing(10);
    m_trailing = trailingFor(m_pack.state.kind);
    const auto download = [this] {
        m_button = new PillButton(std::string(VoicePhrases::download.text()), m_pack.install,
                                  std::string("arrow.down.circle"), false, Palette::ink(), this);
        return m_button;
    };
    switch (m_trailing) {
    case Trailing::progress: {
        auto* bar = new LevelBar(m_pack.state.progress, Palette::accent(), 5, this);
        bar->setFixedWidth(64);
        line->addWidget(bar, 0, Qt::AlignVCenter);
        m_button = new PillButton(std::string(VoicePhrases::stop.text()), m_pack.cancel,
                                  std::nullopt, false, Palette::ink(), this);
        line->addWidget(m_button, 0, Qt::AlignVCenter);
        break;
    }
    case Trailing::download:
        line->addWidget(download(), 0, Qt::AlignVCenter);
        break;
    case Trailing::spinner:
        line->addWidget(new Spinner(loop, 14, Palette::secondary(), this), 0, Qt::AlignVCenter);
        break;
    case Trailing::check:
        line->addWidget(voiceSymbol("checkmark.circle.fill", 15, Palette::positive(), this, 20), 0,
                        Qt::AlignVCenter);
        break;
    case Trailing::none:
        break;
    }
}

QString OwnVoiceRow::statusText() const {
    return m_status->text();
}

// --- ProblemCallout

ProblemCallout::Look ProblemCallout::look(const VoiceProblem& problem) {
    using Kind = VoiceProblem::Kind;
    using Place = VoiceSettingsLinks::Place;
    const auto text = [](const Phrase& phrase) { return std::string(phrase.text()); };
    const Action again{Remedy::tryAgain, false, std::nullopt};
    const Action prominentAgain{Remedy::tryAgain, true, std::nullopt};
    const auto settings = [](Place place) { return Action{Remedy::openSettings, true, place}; };
    switch (problem.kind) {
    case Kind::failed:
        return {"exclamationmark.triangle.fill",
                text(VoicePhrases::failed),
                problem.message,
                {prominentAgain}};
    case Kind::microphone:
        return {"mic.slash.fill",
                text(VoicePhrases::needsMicrophone),
                text(VoicePhrases::needsMicrophoneWhy),
                {again, settings(Place::microphone)}};
    case Kind::speech:
        return {"waveform.badge.exclamationmark",
                text(VoicePhrases::needsSpeech),
                text(VoicePhrases::needsSpeechWhy),
                {again, settings(Place::speech)}};
    case Kind::language:
        return {"character.bubble.fill",
                text(VoicePhrases::needsLanguage),
                text(VoicePhrases::needsLanguageWhy),
                {again, settings(Place::dictation)}};
    case Kind::bluetoothOnly:
        return {"airpodspro",
                text(VoicePhrases::noMicrophone),
                text(VoicePhrases::noMicrophoneWhy),
                {prominentAgain}};
    case Kind::dictationOff:
        return {"character.bubble.fill",
                text(VoicePhrases::needsLanguage),
                text(VoicePhrases::dictationOff),
                {again, settings(Place::dictation)}};
    }
    return {"exclamationmark.triangle.fill",
            text(VoicePhrases::failed),
            problem.message,
            {prominentAgain}};
}

PermissionCallout* ProblemCallout::make(const VoiceProblem& problem, std::function<void()> retry,
                                        std::function<void(VoiceSettingsLinks::Place)> open,
                                        QWidget* parent) {
    Look shown = look(problem);
    std::vector<CalloutAction> actions;
    for (const Action& action : shown.actions) {
        if (action.remedy == Remedy::tryAgain) {
            actions.push_back(
                {std::string(VoicePhrases::tryAgain.text()), retry, action.prominent});
        } else {
            const auto place = *action.place;
            actions.push_back({std::string(VoicePhrases::openSettings.text()),
                               [open, place] {
                                   if (open)
                                       open(place);
                               },
                               action.prominent});
        }
    }
    return new PermissionCallout(shown.symbol, shown.title, shown.message, std::move(actions),
                                 parent);
}

// --- VoiceMenuButton

VoiceMenuButton::VoiceMenuButton(QString label, QMenu* menu, QWidget* parent)
    : QAbstractButton(parent), m_menu(menu) {
    setText(label);
    setAccessibleName(label);
    setFont(KitFont::system(13, KitFont::Medium));
    setFixedHeight(34);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_menu->setParent(this, m_menu->windowFlags());
    connect(this, &QAbstractButton::clicked, this,
            [this] { m_menu->popup(mapToGlobal(QPoint(0, height()))); });
}

QSize VoiceMenuButton::sizeHint() const {
    const QFontMetricsF metrics(font());
    return {int(std::ceil(12 + 16 + 8 + metrics.horizontalAdvance(text()) + 8 + 12 + 12)), 34};
}

void VoiceMenuButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF field = QRectF(rect()).adjusted(0.3, 0.3, -0.3, -0.3);
    QPainterPath shape;
    shape.addRoundedRect(field, 11, 11);
    p.fillPath(shape, Palette::black(isDown() ? 0.36 : 0.28));
    p.setPen(QPen(Palette::white(0.12), 0.6));
    p.drawPath(shape);
    const double mid = height() / 2.0;
    const std::string_view person =
        Symbols::themeName("person.wave.2.fill") ? "person.wave.2.fill" : "speaker.wave.2.fill";
    Symbols::paint(p, person, QPointF(12 + 8, mid), 12, Palette::accent());
    Symbols::paint(p, "chevron.up.chevron.down", QPointF(width() - 12 - 5, mid), 10,
                   Palette::tertiary());
    const double left = 12 + 16 + 8, right = width() - 12 - 10 - 8;
    p.setFont(font());
    p.setPen(Palette::ink());
    const QFontMetricsF metrics(font());
    p.drawText(QRectF(left, 0, std::max(0.0, right - left), height()),
               Qt::AlignLeft | Qt::AlignVCenter,
               elideText(text(), font(), right - left));
}

// --- VoiceLicense

std::optional<QString> VoiceLicense::text(const std::filesystem::path& file) {
    QFile in(QString::fromStdString(file.string()));
    if (!in.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = in.read(qint64(limit));
    if (bytes.isEmpty() && in.error() != QFileDevice::NoError)
        return std::nullopt;
    return QString::fromUtf8(bytes);
}

bool VoiceLicense::show(const std::filesystem::path& file) {
    const auto shown = text(file);
    if (!shown)
        return false;
    static QPointer<QPlainTextEdit> window;
    if (!window) {
        window = new QPlainTextEdit;
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->setReadOnly(true);
        window->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        window->resize(560, 640);
    }
    window->setWindowTitle(qs(VoicePhrases::readLicense.text()));
    window->setPlainText(*shown);
    window->show();
    window->raise();
    window->activateWindow();
    return true;
}

void VoiceLicense::open(const std::optional<std::filesystem::path>& file) {
    // The file came with a downloaded archive: it is read as text here, never handed to the
    // desktop's opener, which would pick a program by its content.
    if (file && show(*file))
        return;
    LinkOpener::open(std::string(VoicePhrases::licenseLink));
}

// --- VoiceRow

std::string VoiceRow::ownTitle(std::string_view id) {
    const Phrase& phrase = id.starts_with('F') ? VoicePhrases::female : VoicePhrases::male;
    return "PELMORA · " + VoicePhrases::fill(phrase.text(), id.empty() ? id : id.substr(1));
}

std::string VoiceRow::title(const VoiceCatalog::Option& option) {
    const std::string& tag = option.language;
    std::string region =
        tag.size() >= 2 ? regionName(std::string_view(tag).substr(tag.size() - 2)) : std::string();
    if (region.empty())
        region = tag;
    return option.name + " · " + region + (option.male ? " · ♂" : "");
}

std::string VoiceRow::label(std::string_view choice, const VoicePack::State& pack,
                            const std::vector<VoiceCatalog::Option>& options) {
    const auto own = VoiceCatalog::ownVoice(choice);
    if (own && pack.kind == VoicePack::State::Kind::ready)
        return choice.empty()
                   ? VoicePhrases::fill(VoicePhrases::bestVoiceNamed.text(), ownTitle(*own))
                   : ownTitle(*own);
    for (const auto& option : options)
        if (option.id == choice)
            return title(option);
    return VoicePhrases::fill(VoicePhrases::bestVoiceNamed.text(),
                              options.empty() ? std::string("—") : title(options.front()));
}

std::vector<SegmentItem> VoiceRow::languageItems(const VoiceRowModel& model) {
    std::vector<SegmentItem> items{{"", std::string(VoicePhrases::automatic.text())}};
    for (Language language : kAllLanguages)
        if (model.canRecognise(language))
            items.push_back({std::string(rawValue(language)), std::string(nativeName(language))});
    return items;
}

std::string VoiceRow::languageSelection(std::string_view stored, const VoiceRowModel& model) {
    const auto language = languageFromRaw(stored);
    return language && model.canRecognise(*language) ? std::string(stored) : std::string();
}

std::vector<SegmentItem> VoiceRow::paceItems() {
    std::vector<SegmentItem> items;
    for (VoiceStyle style : {VoiceStyle::deep, VoiceStyle::calm, VoiceStyle::lively})
        items.push_back({std::string(rawValue(style)), std::string(pelmora::title(style).text())});
    return items;
}

std::string VoiceRow::paceSelection(std::string_view stored) {
    return std::string(rawValue(voiceStyleOrDeep(stored)));
}

bool VoiceRow::hintShown(std::string_view choice, const VoicePack::State& pack) {
    return pack.kind == VoicePack::State::Kind::unsupported || !VoiceCatalog::ownVoice(choice);
}

VoiceRow::VoiceRow(SuiteSettings& settings, bool enabled, RunLoop& loop, VoiceRowModel& model,
                   QWidget* parent)
    : QWidget(parent), m_settings(settings), m_enabled(enabled), m_loop(loop), m_model(model) {
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 8, 0, 8);
    m_column->setSpacing(0);
    // Inert and faded while listening is off.
    setEnabled(enabled);
    if (!enabled) {
        auto* dim = new QGraphicsOpacityEffect(this);
        dim->setOpacity(0.4);
        setGraphicsEffect(dim);
    }
    for (SettingBase* setting :
         std::initializer_list<SettingBase*>{&settings.voiceLanguage, &settings.voiceStyle,
                                             &settings.voiceChoice, &settings.voiceWake})
        m_observers.emplace_back(setting, setting->observe([this] { schedule(); }));
    m_modelObserver = m_model.observe([this] { schedule(); });
    build();
}

VoiceRow::~VoiceRow() {
    for (auto [setting, id] : m_observers)
        setting->unobserve(id);
    m_model.unobserve(m_modelObserver);
}

QString VoiceRow::labelText() const {
    return m_menu ? m_menu->text() : QString();
}

void VoiceRow::schedule() {
    // The click that wrote the setting is still being delivered to a control of this body.
    if (m_scheduled)
        return;
    m_scheduled = true;
    QTimer::singleShot(0, this, [this] {
        if (m_scheduled)
            refreshNow();
    });
}

void VoiceRow::refreshNow() {
    m_scheduled = false;
    build();
}

void VoiceRow::build() {
    if (m_body) {
        m_body->hide();
        m_body->deleteLater();
    }
    m_callout = nullptr;
    m_own = nullptr;
    m_openVoices = nullptr;
    m_readLicense = nullptr;

    using Kind = VoicePack::State::Kind;
    const Language language =
        m_model.listeningLanguage(m_settings.voiceLanguage.get(), currentLanguage());
    const auto options = VoiceCatalog::options(language, m_model.systemVoices());
    const VoicePack::State pack = m_model.pack();
    const std::string& choice = m_settings.voiceChoice.get();
    const VoiceRowModel* model = &m_model;

    m_body = new QWidget(this);
    auto* column = new QVBoxLayout(m_body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    // A problem only counts while listening is meant to run.
    if (const auto problem = m_model.currentProblem(); problem && m_settings.voiceWake.get()) {
        m_callout = ProblemCallout::make(
            *problem, [model] { model->runRetry(); },
            [this](VoiceSettingsLinks::Place place) {
                if (openPlace)
                    openPlace(place);
            },
            m_body);
        column->addWidget(m_callout);
    }
    if (pack.kind != Kind::unsupported) {
        m_own = new OwnVoiceRow({pack, m_model.bytes(), [model] { model->runInstall(); },
                                 [model] { model->runCancel(); }},
                                m_loop, m_body);
        column->addWidget(m_own);
    } else {
        m_unavailable = voiceNote("info.circle", 12, Palette::secondary(),
                                  qs(VoicePhrases::ownVoiceUnavailable.text()), nullptr, m_body);
        column->addWidget(m_unavailable);
    }

    SuiteSettings* settings = &m_settings;
    m_languages = new GlassSegmented(
        languageItems(m_model), languageSelection(m_settings.voiceLanguage.get(), m_model),
        [settings](const std::string& value) { settings->voiceLanguage = value; });
    column->addWidget(picker(qs(VoicePhrases::language.text()), m_languages, m_body));
    m_paces =
        new GlassSegmented(paceItems(), paceSelection(m_settings.voiceStyle.get()),
                           [settings](const std::string& value) { settings->voiceStyle = value; });
    column->addWidget(picker(qs(VoicePhrases::sound.text()), m_paces, m_body));

    auto* menu = new QMenu;
    menu->addAction(qs(VoicePhrases::bestVoice.text()),
                    [settings] { settings->voiceChoice = std::string(); });
    if (pack.kind == Kind::ready) {
        menu->addSection(qs(VoicePhrases::ownVoices.text()));
        for (std::string_view id : NeuralVoice::voices)
            menu->addAction(qs(ownTitle(id)), [settings, id] {
                settings->voiceChoice = std::string(VoiceCatalog::own) + std::string(id);
            });
    }
    menu->addSection(qs(VoicePhrases::macVoices.text()));
    for (const auto& option : options)
        menu->addAction(qs(title(option)),
                        [settings, id = option.id] { settings->voiceChoice = id; });
    auto* voiceLine = new QHBoxLayout;
    voiceLine->setSpacing(10);
    m_menu = new VoiceMenuButton(qs(label(choice, pack, options)), menu, m_body);
    voiceLine->addWidget(m_menu, 1, Qt::AlignVCenter);
    m_listen = new PillButton(
        std::string(VoicePhrases::listen.text()), [model] { model->runPreview(); },
        std::string("play.fill"), true, Palette::ink(), m_body);
    voiceLine->addWidget(m_listen, 0, Qt::AlignVCenter);
    column->addLayout(voiceLine);

    if (hintShown(choice, pack)) {
        m_openVoices = new TextButton(
            qs(VoicePhrases::openVoices.text()),
            [this] {
                if (openPlace)
                    openPlace(VoiceSettingsLinks::Place::voices);
            },
            m_body);
        column->addWidget(voiceNote("arrow.down.circle.fill", 13, Palette::accent(),
                                    qs(VoicePhrases::moreVoices(language)), m_openVoices, m_body));
    }
    m_privacy = voiceNote("lock.fill", 12, Palette::secondary(), qs(VoicePhrases::privacy.text()),
                          nullptr, m_body);
    column->addWidget(m_privacy);
    if (pack.kind != Kind::unsupported) {
        m_readLicense = new TextButton(
            qs(VoicePhrases::readLicense.text()),
            [this, model] {
                if (openLicense)
                    openLicense(model->licenseFile());
            },
            m_body);
        column->addWidget(voiceNote("doc.text", 12, Palette::secondary(),
                                    qs(VoicePhrases::license.text()), m_readLicense, m_body));
    }
    m_column->addWidget(m_body);
    m_body->show();
    updateGeometry();
}

} // namespace pelmora
