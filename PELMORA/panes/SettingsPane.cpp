// SPDX-License-Identifier: MIT
#include "panes/SettingsPane.h"

#include "actions/AIService.h"
#include "island/PandaView.h"
#include "panel/AppModel.h"
#include "panes/PaneParts.h"
#include "phonelink/Graphemes.h"
#include "updates/UpdatePhrases.h"
#include "updates/WhatsNew.h"

#include "platform/kit/CardSurface.h"
#include "platform/kit/CardTitle.h"
#include "platform/kit/GlassField.h"
#include "platform/kit/InlineNotice.h"
#include "platform/kit/KeyCaps.h"
#include "platform/kit/KitFont.h"
#include "platform/kit/Metrics.h"
#include "platform/kit/Palette.h"
#include "platform/kit/PillButton.h"
#include "platform/kit/QtText.h"
#include "platform/kit/RowIcon.h"
#include "platform/kit/Spinner.h"
#include "platform/kit/Mark.h"
#include "platform/kit/Symbols.h"
#include "platform/kit/ToggleRow.h"

#include <QComboBox>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace pelmora {

const Phrase PanesPhrases::keyNotRemembered{
    "No keyring is running: the key is kept only until PELMORA quits.",
    "Связка ключей не запущена: ключ хранится, только пока PELMORA работает.",
    "Сховище ключів не запущене: ключ зберігається, лише поки PELMORA працює.",
    "Aucun trousseau n’est lancé : la clé n’est gardée que jusqu’à la fermeture de PELMORA."};
const Phrase PanesPhrases::keyNotSaved{
    "The key couldn’t be saved; the one saved before is kept.",
    "Не удалось сохранить ключ; прежний ключ остался.",
    "Не вдалося зберегти ключ; попередній ключ залишився.",
    "La clé n’a pas pu être enregistrée ; la précédente est conservée."};
const Phrase PanesPhrases::keyWaiting{
    "Waiting for the keyring… it may ask for its password.",
    "Ожидание связки ключей… она может спросить свой пароль.",
    "Очікування сховища ключів… воно може запитати свій пароль.",
    "En attente du trousseau… il peut demander son mot de passe."};

namespace {

QLabel* paneLabel(const QString& text, const QFont& font, const QColor& color, bool wrap = false) {
    auto* l = new QLabel(text);
    l->setTextFormat(Qt::PlainText);
    l->setFont(font);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, color);
    l->setPalette(p);
    l->setWordWrap(wrap);
    return l;
}

void recolour(QLabel* label, const QColor& color) {
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, color);
    label->setPalette(p);
}

QLabel* symbolLabel(const std::string& name, double size, const QColor& color) {
    auto* l = new QLabel;
    QPixmap pixmap = QPixmap::fromImage(Symbols::image(name, size, color, 2.0));
    pixmap.setDevicePixelRatio(2.0);
    l->setPixmap(pixmap);
    l->setFixedSize(int(size) + 2, int(size) + 2);
    l->setAlignment(Qt::AlignCenter);
    return l;
}

using parts::hstack;
using parts::vstack;

// A widget holding a layout with padding, so padding can be given per side.
QWidget* padded(QWidget* inner, int left, int top, int right, int bottom) {
    auto* box = new QWidget;
    auto* l = new QVBoxLayout(box);
    l->setContentsMargins(left, top, right, bottom);
    l->setSpacing(0);
    l->addWidget(inner);
    return box;
}

// The service box lets a wheel turned over it scroll the pane, as anywhere else in it: taking the
// wheel, the closed box would show a service that was never chosen, and the pane stop under the
// pointer.
class ServiceBox final : public QComboBox {
public:
    using QComboBox::QComboBox;

protected:
    void wheelEvent(QWheelEvent* event) override { event->ignore(); }
};

QColor claudeTint() { return QColor::fromRgbF(0.85f, 0.47f, 0.34f); }

// Draws a view at an opacity; at full opacity it carries no effect at all.
void dimTo(QWidget* view, double opacity) {
    if (opacity >= 1) {
        view->setGraphicsEffect(nullptr);
        return;
    }
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(view->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(view);
        view->setGraphicsEffect(effect);
    }
    effect->setOpacity(opacity);
}

} // namespace

// --- LanguageTile

LanguageTile::LanguageTile(Language language, bool selected, std::function<void()> action, QWidget* parent)
    : QWidget(parent), m_language(language), m_selected(selected), m_action(std::move(action)) {
    setObjectName(qs(rawValue(language)));
    setAccessibleName(qs(nativeName(language)));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMinimumWidth(10);
}

QSize LanguageTile::sizeHint() const {
    const double h = 11 + lineHeight(KitFont::system(19, KitFont::Semibold)) + 3 +
                     lineHeight(KitFont::system(11.5, KitFont::Medium)) + 11;
    return {150, int(std::ceil(h))};
}

void LanguageTile::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(3, 3, -3, -3);
    p.translate(box.center());
    p.scale(scale(), scale());
    p.translate(-box.center());
    p.setPen(Qt::NoPen);
    p.setBrush(Palette::white(m_hover ? 0.075 : 0.04));
    p.drawRoundedRect(box, 14, 14);
    if (m_selected) {
        QLinearGradient glow(box.topLeft(), box.bottomRight());
        glow.setColorAt(0, Palette::withOpacity(Palette::accent(), 0.3));
        glow.setColorAt(1, Palette::withOpacity(Palette::accent(), 0.07));
        p.setBrush(glow);
        p.setPen(QPen(Palette::withOpacity(Palette::accent(), 0.75), 1.2));
        p.drawRoundedRect(box.adjusted(0.6, 0.6, -0.6, -0.6), 13.4, 13.4);
        const double size = 14;
        const QPointF centre(box.right() - 8 - size / 2, box.top() + 8 + size / 2);
        p.setPen(Qt::NoPen);
        p.setBrush(Palette::accent());
        p.drawEllipse(centre, size / 2, size / 2);
        Symbols::paint(p, "checkmark", centre, size * 0.6, Palette::onLight());
    }
    const QFont greeting = KitFont::system(19, KitFont::Semibold);
    const QFont name = KitFont::system(11.5, KitFont::Medium);
    const double left = box.left() + 14 - 3;
    double y = box.top() + 11 - 3;
    p.setFont(greeting);
    p.setPen(Palette::withOpacity(Palette::ink(), m_selected ? 1 : 0.8));
    p.drawText(QRectF(left, y, box.width() - 28, lineHeight(greeting)), Qt::AlignLeft | Qt::AlignVCenter,
               qs(pelmora::greeting(m_language)));
    y += lineHeight(greeting) + 3;
    p.setFont(name);
    p.setPen(m_selected ? Palette::accent() : Palette::secondary());
    p.drawText(QRectF(left, y, box.width() - 28, lineHeight(name)), Qt::AlignLeft | Qt::AlignVCenter,
               qs(nativeName(m_language)));
}

void LanguageTile::enterEvent(QEnterEvent* event) {
    m_hover = true;
    update();
    QWidget::enterEvent(event);
}

void LanguageTile::leaveEvent(QEvent* event) {
    m_hover = false;
    update();
    QWidget::leaveEvent(event);
}

void LanguageTile::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_action)
        m_action();
}

// --- LanguageCard

LanguageCard::LanguageCard(AppModel& model, QWidget* parent) : ModelCard(parent), m_model(model) {
    setObjectName(QStringLiteral("language"));
    m_observer = model.observe([this](AppModel::Field field) {
        if (field == AppModel::Field::language)
            schedule();
    });
    m_pandaObserver = model.hub().settings.islandPanda.observe([this] { schedule(); });
    refresh();
}

LanguageCard::~LanguageCard() {
    m_model.unobserve(m_observer);
    m_model.hub().settings.islandPanda.unobserve(m_pandaObserver);
}

void LanguageCard::choose(AppModel& model, Language language) {
    if (language == model.language())
        return;
    model.hub().pandaVoice().speak(PandaMood::hello);
    model.setLanguage(language);
}

void LanguageCard::build(QVBoxLayout* column) {
    column->setSpacing(12);
    auto* header = hstack(6);
    header->addWidget(new CardTitle(std::string(m_model.text(Copy::language))), 1);
    header->addSpacing(8);
    m_mascot = nullptr;
    if (m_model.hub().settings.islandPanda.get()) {
        PandaViewOptions options;
        options.size = 40;
        m_mascot = new PandaView(m_model.loop(), PandaMood::hello, options);
        m_mascot->setObjectName(QStringLiteral("mascot"));
        // The whole square it is drawn in, so its feet are not cut off.
        m_mascot->setFixedSize(40, 40);
        header->addWidget(m_mascot);
    }
    column->addLayout(header);
    auto* grid = new QGridLayout;
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(10);
    int index = 0;
    m_tiles.clear();
    for (Language language : kAllLanguages) {
        AppModel* model = &m_model;
        auto* tile = new LanguageTile(language, language == m_model.language(),
                                      [model, language] { LanguageCard::choose(*model, language); });
        grid->addWidget(tile, index / 2, index % 2);
        m_tiles.push_back(tile);
        ++index;
    }
    column->addLayout(grid);
}

// --- GeneralCard

GeneralCard::GeneralCard(AppModel& model, QWidget* parent) : ModelCard(parent), m_model(model) {
    setObjectName(QStringLiteral("general"));
    m_observer = model.observe([this](AppModel::Field field) {
        switch (field) {
        case AppModel::Field::language:
        case AppModel::Field::showInDock:
        case AppModel::Field::statusVisible:
        case AppModel::Field::pinned:
        case AppModel::Field::hotKeyReady:
        case AppModel::Field::settingsKeeping:
            schedule();
            break;
        default:
            break;
        }
    });
    m_permissionObserver = model.permissions().observe([this](PermissionCenter::Field field) {
        if (field == PermissionCenter::Field::login || field == PermissionCenter::Field::loginError)
            schedule();
    });
    refresh();
}

GeneralCard::~GeneralCard() {
    m_model.unobserve(m_observer);
    m_model.permissions().unobserve(m_permissionObserver);
}

void GeneralCard::build(QVBoxLayout* column) {
    AppModel& model = m_model;
    PermissionCenter& permissions = model.permissions();
    m_notices.clear();
    column->addWidget(padded(new CardTitle(std::string(model.text(Copy::general))), 0, 0, 0, 6));
    if (const auto notKept = model.settingsNotKept()) {
        m_notices.push_back(*notKept);
        column->addWidget(padded(new InlineNotice("exclamationmark.triangle.fill", *notKept), 0, 0, 0, 6));
    }

    const PermissionState login = permissions.login();
    m_login = new ToggleRow(model.loop(), "power", Palette::accent(), std::string(model.text(Copy::openAtLogin)),
                            login != PermissionState::denied,
                            [&permissions] { permissions.setLogin(permissions.login() == PermissionState::denied); },
                            login == PermissionState::requiresApproval
                                ? std::optional<std::string>(std::string(model.text(Copy::stApproval)))
                                : std::nullopt);
    m_login->setObjectName(QStringLiteral("login"));
    column->addWidget(m_login);
    if (const auto& error = permissions.loginError()) {
        const std::string text = model.format(Copy::loginFailed, {*error});
        m_notices.push_back(text);
        column->addWidget(padded(new InlineNotice("exclamationmark.triangle.fill", text), 0, 0, 0, 6));
    }
    column->addWidget(new Hairline(42));

    const bool trayShown = model.statusVisible();
    m_dock = new ToggleRow(model.loop(), "dock.rectangle", Palette::ink(), std::string(model.text(Copy::showInDock)),
                           model.showInDock() || !trayShown, [&model] { model.setShowInDock(!model.showInDock()); },
                           trayShown ? std::nullopt : std::optional<std::string>(std::string(model.text(Copy::dockForced))));
    m_dock->setObjectName(QStringLiteral("dock"));
    column->addWidget(m_dock);
    column->addWidget(new Hairline(42));

    m_keepOpen = new ToggleRow(model.loop(), "pin", Palette::ink(), std::string(model.text(Copy::keepOpen)),
                               model.pinned(), [&model] { model.togglePinned(); },
                               std::string(model.text(Copy::keepOpenDetail)));
    m_keepOpen->setObjectName(QStringLiteral("keepOpen"));
    column->addWidget(m_keepOpen);
    column->addWidget(new Hairline(42));

    auto* shortcut = new QWidget;
    shortcut->setObjectName(QStringLiteral("shortcut"));
    auto* row = new QHBoxLayout(shortcut);
    row->setContentsMargins(0, 7, 0, 7);
    row->setSpacing(12);
    row->addWidget(new RowIcon("command", Palette::ink(), 30));
    auto* texts = vstack(2);
    texts->addWidget(paneLabel(qs(model.text(Copy::shortcut)), KitFont::system(13.5, KitFont::Medium), Palette::ink()));
    const bool ready = model.hotKeyReady();
    m_shortcutDetail = paneLabel(qs(model.text(ready ? Copy::shortcutDetail : Copy::shortcutBusy)), KitFont::system(11.5),
                                 ready ? Palette::secondary() : Palette::warning(), true);
    m_shortcutDetail->setObjectName(QStringLiteral("shortcutDetail"));
    texts->addWidget(m_shortcutDetail);
    row->addLayout(texts, 1);
    row->addSpacing(10);
    // The panel's hot key, Ctrl+Alt+S, as the keyboard shows it.
    m_caps = new KeyCaps({"Ctrl", "Alt", "S"}, 24);
    m_caps->setObjectName(QStringLiteral("keyCaps"));
    dimTo(m_caps, ready ? 1 : 0.45);
    row->addWidget(m_caps);
    column->addWidget(shortcut);

    if (!trayShown) {
        const std::string text(model.text(Copy::menuBarHidden));
        m_notices.push_back(text);
        column->addWidget(padded(new InlineNotice("menubar.rectangle", text), 0, 8, 0, 0));
    }
}

// --- AICard

AICard::AICard(RunLoop& loop, AIService& service, QWidget* parent)
    : ModelCard(parent), m_loop(loop), m_service(service) {
    setObjectName(QStringLiteral("ai"));
    refresh();
    m_observer = service.observe([this] { sync(); });
    sync();
}

AICard::~AICard() { m_service.unobserve(m_observer); }

std::string AICard::worksText(const std::string& reply) {
    std::string text(AIPhrases::works.text());
    if (!reply.empty())
        text += " \u00b7 " + Graphemes::prefix(reply, 24);
    return text;
}

QWidget* AICard::control(const QString& name) const { return findChild<QWidget*>(name); }

void AICard::build(QVBoxLayout* column) {
    column->setSpacing(12);
    auto* header = hstack(12);
    header->setAlignment(Qt::AlignTop);
    header->addWidget(new RowIcon("sparkles", claudeTint(), 30), 0, Qt::AlignTop);
    auto* texts = vstack(2);
    texts->addWidget(paneLabel(qs(AIPhrases::title.text()), KitFont::system(13.5, KitFont::Semibold), Palette::ink()));
    texts->addWidget(paneLabel(qs(AIPhrases::detail.text()), KitFont::system(11.5), Palette::secondary(), true));
    header->addLayout(texts, 1);
    column->addLayout(header);

    const auto field = [column](const Phrase& title) {
        auto* stack = vstack(5);
        stack->addWidget(paneLabel(qs(title.text()), KitFont::system(11, KitFont::Semibold), Palette::tertiary()));
        column->addLayout(stack);
        return stack;
    };

    // Service: the providers in their order.
    m_provider = new ServiceBox;
    m_provider->setObjectName(QStringLiteral("provider"));
    m_provider->setFixedHeight(34);
    m_provider->setFont(KitFont::system(13, KitFont::Medium));
    for (AIService::Provider provider : AIService::allProviders)
        m_provider->addItem(qs(AIService::title(provider)));
    QObject::connect(m_provider, QOverload<int>::of(&QComboBox::activated), this, [this](int index) { chooseProvider(index); });
    field(AIPhrases::service)->addWidget(m_provider);

    // API key: a masked field and Save, or the fact that a key is saved and Remove.
    auto* keyStack = field(AIPhrases::key);
    m_keyRow = new QStackedWidget;
    m_keyRow->setObjectName(QStringLiteral("keyRow"));
    auto* typing = new QWidget;
    auto* typingRow = new QHBoxLayout(typing);
    typingRow->setContentsMargins(0, 0, 0, 0);
    typingRow->setSpacing(8);
    m_keyField = new GlassField(std::string(AIPhrases::keyPlaceholder.text()), "", [this](const std::string& text) {
        m_key = text;
        sync();
    }, true);
    m_keyField->setObjectName(QStringLiteral("keyField"));
    m_keyField->editor()->setEchoMode(QLineEdit::Password);
    QObject::connect(m_keyField->editor(), &QLineEdit::returnPressed, this, [this] { saveKey(); });
    typingRow->addWidget(m_keyField, 1);
    m_save = new PillButton(std::string(AIPhrases::save.text()), [this] { saveKey(); });
    m_save->setObjectName(QStringLiteral("save"));
    typingRow->addWidget(m_save);
    m_keyRow->addWidget(typing);
    auto* saved = new QWidget;
    saved->setFixedHeight(34);
    auto* savedRow = new QHBoxLayout(saved);
    savedRow->setContentsMargins(0, 0, 0, 0);
    savedRow->setSpacing(8);
    savedRow->addWidget(symbolLabel("checkmark.seal.fill", 12, Palette::positive()));
    auto* savedText = paneLabel(qs(AIPhrases::keySaved.text()), KitFont::system(12, KitFont::Medium), Palette::positive());
    savedText->setObjectName(QStringLiteral("keySaved"));
    savedRow->addWidget(savedText);
    savedRow->addStretch(1);
    m_remove = new PillButton(std::string(AIPhrases::remove.text()), [this] { removeKey(); }, std::nullopt, false,
                              Palette::danger());
    m_remove->setObjectName(QStringLiteral("remove"));
    savedRow->addWidget(m_remove);
    m_keyRow->addWidget(saved);
    m_keyRow->setFixedHeight(34);
    keyStack->addWidget(m_keyRow);
    m_keyNote = paneLabel(QString(), KitFont::system(11), Palette::warning(), true);
    m_keyNote->setObjectName(QStringLiteral("keyNote"));
    keyStack->addWidget(m_keyNote);

    // Model and address, written to the service with every keystroke.
    m_model = new GlassField("", m_service.model(), [this](const std::string& text) { m_service.setModel(text); }, true);
    m_model->setObjectName(QStringLiteral("model"));
    field(AIPhrases::model)->addWidget(m_model);
    auto* addressStack = field(AIPhrases::address);
    m_address = new GlassField("", m_service.baseURL(), [this](const std::string& text) { m_service.setBaseURL(text); }, true);
    m_address->setObjectName(QStringLiteral("address"));
    addressStack->addWidget(m_address);
    addressStack->addWidget(paneLabel(qs(AIPhrases::addressHint.text()), KitFont::system(11), Palette::tertiary(), true));

    // The test row: the spinner or the last outcome, and Test.
    auto* testRow = hstack(8);
    m_spinner = new Spinner(m_loop, 12, Palette::accent());
    m_spinner->setObjectName(QStringLiteral("spinner"));
    testRow->addWidget(m_spinner);
    m_statusIcon = new QLabel;
    m_statusIcon->setFixedSize(14, 14);
    testRow->addWidget(m_statusIcon);
    m_statusText = paneLabel(QString(), KitFont::system(11.5, KitFont::Medium), Palette::positive(), true);
    m_statusText->setObjectName(QStringLiteral("status"));
    m_statusText->setMaximumHeight(int(std::ceil(2 * lineHeight(KitFont::system(11.5, KitFont::Medium)))) + 2);
    testRow->addWidget(m_statusText, 1);
    testRow->addStretch(0);
    m_test = new PillButton(std::string(AIPhrases::test.text()), [this] { test(); }, std::string("bolt.fill"));
    m_test->setObjectName(QStringLiteral("test"));
    testRow->addWidget(m_test);
    column->addLayout(testRow);
}

void AICard::sync() {
    if (!m_provider)
        return;
    const AIService::Provider provider = m_service.provider();
    int index = 0;
    for (std::size_t i = 0; i < AIService::allProviders.size(); ++i)
        if (AIService::allProviders[i] == provider)
            index = int(i);
    if (m_provider->currentIndex() != index)
        m_provider->setCurrentIndex(index);
    m_keyRow->setCurrentIndex(m_service.hasKey() ? 1 : 0);
    // Spaces and tabs only cannot be saved; line breaks are the service's to trim.
    const bool blank = m_key.find_first_not_of(" \t") == std::string::npos;
    m_save->setEnabled(!blank && !m_saving);
    m_save->setProminent(!m_key.empty());
    std::string note;
    if (m_saving)
        note = std::string(PanesPhrases::keyWaiting.text());
    else if (m_saveFailed)
        note = std::string(PanesPhrases::keyNotSaved.text());
    else if (m_service.keysRemembered() == false)
        note = std::string(PanesPhrases::keyNotRemembered.text());
    m_keyNote->setText(qs(note));
    m_keyNote->setVisible(!note.empty());
    recolour(m_keyNote, m_saveFailed && !m_saving ? Palette::warning() : Palette::secondary());
    // A field being typed in is already showing what the service holds.
    if (m_model->text() != m_service.model())
        m_model->setText(m_service.model());
    if (m_address->text() != m_service.baseURL())
        m_address->setText(m_service.baseURL());
    const std::string_view model = AIService::defaultModel(provider);
    m_model->editor()->setPlaceholderText(qs(model.empty() ? AIPhrases::modelPlaceholder.text() : model));
    const std::string_view base = AIService::defaultBase(provider);
    m_address->editor()->setPlaceholderText(base.empty() ? QStringLiteral("https://") : qs(base));
    m_spinner->setVisible(m_testing);
    const bool showStatus = !m_testing && m_status.has_value();
    m_statusIcon->setVisible(showStatus);
    m_statusText->setVisible(showStatus);
    if (showStatus) {
        const QColor colour = m_status->ok ? Palette::positive() : Palette::warning();
        QPixmap icon = QPixmap::fromImage(Symbols::image(
            m_status->ok ? "checkmark.circle.fill" : "exclamationmark.triangle.fill", 12, colour, 2.0));
        icon.setDevicePixelRatio(2.0);
        m_statusIcon->setPixmap(icon);
        m_statusText->setText(qs(m_status->text));
        recolour(m_statusText, colour);
    }
    const bool ready = m_service.ready();
    m_test->setEnabled(ready && !m_testing);
    dimTo(m_test, ready ? 1 : 0.5);
}

void AICard::chooseProvider(int index) {
    if (index < 0 || index >= int(AIService::allProviders.size()))
        return;
    m_service.select(AIService::allProviders[std::size_t(index)]);
    m_status.reset();
    m_saveFailed = false;
    sync();
}

void AICard::typeKey(const std::string& key) {
    m_keyField->setText(key);
    m_key = key;
    sync();
}

void AICard::saveKey() {
    if (m_saving || m_key.find_first_not_of(" \t") == std::string::npos)
        return;
    const std::string key = std::exchange(m_key, std::string());
    m_keyField->setText("");
    m_status.reset();
    m_saving = true;
    sync();
    std::weak_ptr<int> alive = m_alive;
    m_service.saveKey(key, [this, alive](KeychainStatus status) {
        if (alive.expired())
            return;
        m_saving = false;
        m_saveFailed = status != KeychainStatus::success;
        sync();
    });
}

void AICard::removeKey() {
    m_service.removeKey();
    m_status.reset();
    m_saveFailed = false;
    sync();
}

void AICard::test() {
    if (m_testing || !m_service.ready())
        return;
    m_testing = true;
    m_status.reset();
    sync();
    std::weak_ptr<int> alive = m_alive;
    m_request = m_service.ask("Reply with the single word OK.", "Test",
                              [this, alive](base::Result<std::string, ActionError> result) {
                                  if (alive.expired())
                                      return;
                                  if (result)
                                      m_status = Status{true, worksText(result.value())};
                                  else
                                      m_status = Status{false, result.error().description()};
                                  m_testing = false;
                                  m_request.reset();
                                  sync();
                              },
                              kTestTokens);
}

// --- PermissionRow

QColor PermissionRow::colour(std::optional<PermissionState> state) {
    if (!state)
        return Palette::accent();
    switch (*state) {
    case PermissionState::granted:
        return Palette::positive();
    case PermissionState::denied:
    case PermissionState::requiresApproval:
        return Palette::warning();
    case PermissionState::notDetermined:
        return Palette::secondary();
    }
    return Palette::accent();
}

Copy PermissionRow::word(std::optional<PermissionState> state) {
    if (!state)
        return Copy::stAskEachTime;
    switch (*state) {
    case PermissionState::granted:
        return Copy::stAllowed;
    case PermissionState::denied:
        return Copy::stOff;
    case PermissionState::notDetermined:
        return Copy::stNotAsked;
    case PermissionState::requiresApproval:
        return Copy::stApproval;
    }
    return Copy::stAskEachTime;
}

namespace {

// A small capsule with a coloured dot and a word.
class StatusBadge : public QWidget {
public:
    StatusBadge(QString text, QColor tint) : m_text(std::move(text)), m_tint(std::move(tint)) {
        setObjectName(QStringLiteral("badge"));
        setAccessibleName(m_text);
        const double width = 9 + 6 + 5 + textWidth(m_text, KitFont::system(11, KitFont::Semibold)) + 9;
        setFixedSize(int(std::ceil(width)), 22);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect());
        p.setPen(Qt::NoPen);
        p.setBrush(Palette::withOpacity(m_tint, 0.14));
        p.drawRoundedRect(box, 11, 11);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(Palette::withOpacity(m_tint, 0.28), 0.5));
        p.drawRoundedRect(box.adjusted(0.25, 0.25, -0.25, -0.25), 10.75, 10.75);
        p.setPen(Qt::NoPen);
        p.setBrush(m_tint);
        p.drawEllipse(QPointF(9 + 3, box.center().y()), 3, 3);
        p.setFont(KitFont::system(11, KitFont::Semibold));
        p.setPen(Palette::withOpacity(Palette::ink(), 0.9));
        p.drawText(QRectF(9 + 6 + 5, 0, box.width() - 20, box.height()), Qt::AlignLeft | Qt::AlignVCenter, m_text);
    }

private:
    QString m_text;
    QColor m_tint;
};

class Dot : public QWidget {
public:
    explicit Dot(QColor colour) : m_colour(std::move(colour)) { setFixedSize(5, 5); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(m_colour);
        p.drawEllipse(QRectF(rect()));
    }

private:
    QColor m_colour;
};

} // namespace

PermissionRow::PermissionRow(AppModel& model, std::string symbol, Copy title, Copy use,
                             std::optional<PermissionState> state, std::function<void()> action, QWidget* parent)
    : QWidget(parent) {
    m_offers = action && state != PermissionState::granted;
    const QColor tint = colour(state);
    const QString wordText = qs(model.text(word(state)));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 8, 0, 8);
    row->setSpacing(12);
    row->addWidget(new RowIcon(std::move(symbol), tint, 30));
    auto* texts = vstack(2);
    texts->addWidget(paneLabel(qs(model.text(title)), KitFont::system(13.5, KitFont::Medium), Palette::ink()));
    texts->addWidget(paneLabel(qs(model.text(use)), KitFont::system(11.5), Palette::secondary(), true));
    if (m_offers) {
        auto* line = hstack(5);
        line->setContentsMargins(0, 2, 0, 0);
        line->addWidget(new Dot(tint));
        auto* stateWord = paneLabel(wordText, KitFont::system(11, KitFont::Semibold), tint);
        stateWord->setObjectName(QStringLiteral("state"));
        line->addWidget(stateWord);
        line->addStretch(1);
        texts->addLayout(line);
    }
    row->addLayout(texts, 1);
    row->addSpacing(8);
    if (m_offers) {
        const Copy titleKey = state == PermissionState::notDetermined ? Copy::allow : Copy::openSettings;
        m_button = new PillButton(std::string(model.text(titleKey)), std::move(action), std::nullopt, true);
        row->addWidget(m_button);
    } else {
        row->addWidget(new StatusBadge(wordText, tint));
    }
}

// --- PermissionsCard

PermissionsCard::PermissionsCard(AppModel& model, QWidget* parent) : ModelCard(parent), m_model(model) {
    setObjectName(QStringLiteral("permissions"));
    m_observer = model.permissions().observe([this](PermissionCenter::Field field) {
        if (field != PermissionCenter::Field::login && field != PermissionCenter::Field::loginError)
            schedule();
    });
    m_languageObserver = model.observe([this](AppModel::Field field) {
        if (field == AppModel::Field::language)
            schedule();
    });
    refresh();
}

PermissionsCard::~PermissionsCard() {
    m_model.permissions().unobserve(m_observer);
    m_model.unobserve(m_languageObserver);
}

void PermissionsCard::build(QVBoxLayout* column) {
    AppModel& model = m_model;
    PermissionCenter& center = model.permissions();
    m_rows.clear();
    column->addWidget(padded(new CardTitle(std::string(model.text(Copy::permissions))), 0, 0, 0, 6));
    struct Spec {
        const char* symbol;
        Copy title;
        Copy use;
        std::optional<PermissionState> state;
        std::function<void()> action;
    };
    const Spec specs[] = {
        {"keyboard", Copy::permAccessibility, Copy::permAccessibilityUse, center.accessibility(),
         [&center] { center.requestAccessibility(); }},
        {"rectangle.dashed.badge.record", Copy::permScreen, Copy::permScreenUse, center.screen(),
         [&center] { center.requestScreenRecording(); }},
        {"bell.badge", Copy::permNotifications, Copy::permNotificationsUse, center.notifications(),
         [&center] { center.requestNotifications([](bool) {}); }},
        // The password is asked for the lid card, whose name follows the lid.
        {"lock.shield", Copy::permAdmin, model.power().battery().lid ? Copy::permAdminUse : Copy::permAdminUseNoLid,
         std::nullopt, nullptr},
    };
    bool first = true;
    for (const Spec& spec : specs) {
        if (!first)
            column->addWidget(new Hairline(42));
        first = false;
        auto* row = new PermissionRow(model, spec.symbol, spec.title, spec.use, spec.state, spec.action);
        m_rows.push_back(row);
        column->addWidget(row);
    }
    column->addWidget(padded(new Footnote(std::string(model.text(Copy::permissionsNote))), 0, 10, 0, 0));
}

// --- UpdateCard

namespace {

// A status that wraps: once its width is known it asks for the height all its lines need, so the
// card grows with a long text (a failure in Russian) instead of cutting its last line.
class StatusLine : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        const int needed = heightForWidth(width());
        if (needed > 0 && minimumHeight() != needed)
            setMinimumHeight(needed);
    }
};

} // namespace

UpdateCard::UpdateCard(AppModel& model, Updater& updater, QWidget* parent)
    : ModelCard(parent), m_model(model), m_updater(updater) {
    setObjectName(QStringLiteral("updates"));
    m_observer = updater.observe([this] { schedule(); });
    m_languageObserver = model.observe([this](AppModel::Field field) {
        if (field == AppModel::Field::language)
            schedule();
    });
    refresh();
}

UpdateCard::~UpdateCard() {
    m_updater.unobserve(m_observer);
    m_model.unobserve(m_languageObserver);
}

std::string UpdateCard::status(const Updater::State& state) {
    using Kind = Updater::State::Kind;
    switch (state.kind) {
    case Kind::idle:
        return std::string(UpdatePhrases::detail.text());
    case Kind::checking:
        return std::string(UpdatePhrases::checking.text());
    case Kind::upToDate:
        return std::string(UpdatePhrases::upToDate.text());
    case Kind::available:
        return std::string(UpdatePhrases::available.text()) + " " + state.version;
    case Kind::downloading:
        return std::string(UpdatePhrases::downloading.text()) + " " + state.version + "…";
    case Kind::installing:
        return std::string(UpdatePhrases::installing.text());
    case Kind::failed:
        switch (state.problem) {
        case Updater::State::Problem::offline:
            return std::string(UpdatePhrases::offline.text());
        case Updater::State::Problem::notNewer:
            return std::string(UpdatePhrases::notNewer.text());
        default:
            return std::string(UpdatePhrases::failed.text());
        }
    }
    return {};
}

void UpdateCard::build(QVBoxLayout* column) {
    column->setSpacing(10);
    column->addWidget(new CardTitle(std::string(UpdatePhrases::title.text())));
    auto* row = hstack(12);
    row->setAlignment(Qt::AlignVCenter);
    auto* texts = vstack(2);
    m_version = paneLabel(qs(std::string(UpdatePhrases::version.text()) + " " + Updater::current()),
                          KitFont::system(13.5, KitFont::Medium), Palette::ink());
    m_version->setObjectName(QStringLiteral("updateVersion"));
    texts->addWidget(m_version);
    // A build without its own feed and key is updated by whatever installed it: nothing to check.
    const bool ours = m_updater.configured();
    m_status = new StatusLine(qs(ours ? status(m_updater.state()) : std::string(UpdatePhrases::packaged.text())));
    m_status->setTextFormat(Qt::PlainText);
    m_status->setFont(KitFont::system(11.5));
    recolour(m_status, Palette::secondary());
    m_status->setWordWrap(true);
    m_status->setObjectName(QStringLiteral("updateStatus"));
    texts->addWidget(m_status);
    row->addLayout(texts, 1);
    row->addSpacing(10);
    // The release notes: the newest ones, in their window.
    m_whatsNew = new PillButton(std::string(WhatsNewPhrases::open.text()), [] {
        if (WhatsNew* owner = WhatsNew::shared())
            owner->show();
    }, std::string("gift"));
    m_whatsNew->setObjectName(QStringLiteral("whatsNewButton"));
    // A version older than every note has nothing to open.
    m_whatsNew->setVisible(WhatsNew::shared() && !WhatsNew::shared()->newest().empty());
    row->addWidget(m_whatsNew, 0, Qt::AlignVCenter);
    Updater* updater = &m_updater;
    m_button = nullptr;
    if (ours && m_updater.state().kind == Updater::State::Kind::available)
        m_button = new PillButton(std::string(UpdatePhrases::update.text()), [updater] { updater->install(); },
                                  std::nullopt, true);
    else if (ours && !m_updater.busy())
        m_button = new PillButton(std::string(UpdatePhrases::check.text()), [updater] { updater->check(false); });
    if (m_button) {
        m_button->setObjectName(QStringLiteral("updateButton"));
        row->addWidget(m_button, 0, Qt::AlignVCenter);
    }
    column->addLayout(row);
}

// --- AboutFooter

namespace {

// The mark and "PELMORA <version>", brighter under the pointer.
class FooterName : public QWidget {
public:
    FooterName(QString text, std::function<void()> action) : m_text(std::move(text)), m_action(std::move(action)) {
        setObjectName(QStringLiteral("aboutName"));
        setCursor(Qt::PointingHandCursor);
        const double width = 18 + 10 + textWidth(m_text, KitFont::system(11.5, KitFont::Semibold)) + 2;
        setFixedSize(int(std::ceil(width)), 22);
    }
    bool hovered() const { return m_hover; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor colour = m_hover ? Palette::ink() : Palette::secondary();
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        for (const QRectF& tile : Mark::rects(QRectF(0, (height() - 15) / 2.0, 18, 15))) {
            const double r = 0.14 * std::min(tile.width(), tile.height());
            p.drawRoundedRect(tile, r, r);
        }
        p.setFont(KitFont::system(11.5, KitFont::Semibold));
        p.setPen(colour);
        p.drawText(QRectF(28, 0, width() - 28, height()), Qt::AlignLeft | Qt::AlignVCenter, m_text);
    }
    void enterEvent(QEnterEvent* event) override {
        m_hover = true;
        update();
        QWidget::enterEvent(event);
    }
    void leaveEvent(QEvent* event) override {
        m_hover = false;
        update();
        QWidget::leaveEvent(event);
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_action)
            m_action();
    }

private:
    QString m_text;
    std::function<void()> m_action;
    bool m_hover = false;
};

} // namespace

AboutFooter::AboutFooter(AppModel& model, std::function<void()> about, std::function<void()> quit, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("footer"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 2, 6, 0);
    row->setSpacing(10);
    auto* name = new FooterName(qs("PELMORA " + model.version()), std::move(about));
    name->setToolTip(qs(model.text(Copy::mmAbout)));
    m_name = name;
    row->addWidget(name);
    row->addStretch(1);
    m_quit = new PillButton(std::string(model.text(Copy::menuQuit)), std::move(quit), std::string("power"));
    m_quit->setObjectName(QStringLiteral("quit"));
    row->addWidget(m_quit);
}

// --- SettingsPane

namespace {

std::function<QWidget*(AppModel&)>& wallpaperCard() {
    static std::function<QWidget*(AppModel&)> maker;
    return maker;
}

} // namespace

void SettingsPane::setWallpaperCard(std::function<QWidget*(AppModel&)> maker) { wallpaperCard() = std::move(maker); }

SettingsPane::SettingsPane(AppModel& model, Cards cards, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("settingsPane"));
    setAttribute(Qt::WA_TranslucentBackground);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    const auto add = [this, column](std::string name, QWidget* card) {
        if (!card)
            return;
        if (card->objectName().isEmpty())
            card->setObjectName(qs(name));
        // Every card takes the panel's width: one whose texts ask for more (a long translation)
        // wraps or shortens them instead of widening the whole column past the panel's edge.
        QSizePolicy policy = card->sizePolicy();
        policy.setHorizontalPolicy(QSizePolicy::Ignored);
        card->setSizePolicy(policy);
        column->addWidget(card);
        m_cards.emplace_back(std::move(name), card);
    };
    add("language", new LanguageCard(model));
    if (cards.cloud)
        add("cloud", cards.cloud());
    add("general", new GeneralCard(model));
    if (wallpaperCard())
        add("wallpaper", wallpaperCard()(model));
    if (cards.updater)
        add("updates", new UpdateCard(model, *cards.updater));
    if (cards.ai)
        add("ai", new AICard(model.loop(), *cards.ai));
    if (cards.mind)
        add("mind", cards.mind());
    add("permissions", new PermissionsCard(model));
    add("footer", new AboutFooter(model, std::move(cards.about), std::move(cards.quit)));
}

QWidget* SettingsPane::card(const std::string& name) const {
    for (const auto& [n, w] : m_cards)
        if (n == name)
            return w;
    return nullptr;
}

} // namespace pelmora
