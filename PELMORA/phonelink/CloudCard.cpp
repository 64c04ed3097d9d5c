// SPDX-License-Identifier: MIT
#include "phonelink/CloudCard.h"
#include "spine/Say.h"

#include "phonelink/CloudPhrases.h"

#include "platform/kit/CardSurface.h"
#include "platform/kit/GlassField.h"
#include "platform/kit/GlassSegmented.h"
#include "platform/kit/KitFont.h"
#include "platform/kit/Metrics.h"
#include "platform/kit/Palette.h"
#include "platform/kit/PictureFile.h"
#include "platform/kit/PillButton.h"
#include "platform/kit/QtText.h"
#include "platform/kit/RowIcon.h"
#include "platform/kit/Spinner.h"
#include "platform/kit/Symbols.h"
#include "platform/kit/TextFit.h"
#include "platform/kit/ToggleRow.h"

#include <QApplication>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

namespace pelmora {

namespace {


// Plain text always: device names and relay messages are never read as markup.
QLabel* label(const QString& text, const QFont& font, const QColor& color, bool wrap, QWidget* parent,
              int maxLines = 0) {
    auto* l = new QLabel(parent);
    l->setTextFormat(Qt::PlainText);
    QString shown = text;
    if (maxLines > 0)
        shown = wrapText(text, font, 260, maxLines).join('\n');
    l->setText(shown);
    l->setFont(font);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, color);
    l->setPalette(p);
    l->setWordWrap(wrap);
    return l;
}

QLabel* symbolLabel(const std::string& symbol, double size, const QColor& color, QWidget* parent, int frame = 0) {
    auto* l = new QLabel(parent);
    QPixmap picture = QPixmap::fromImage(Symbols::image(symbol, size, color, 2.0));
    picture.setDevicePixelRatio(2.0);
    l->setPixmap(picture);
    l->setAlignment(Qt::AlignCenter);
    if (frame > 0)
        l->setFixedWidth(frame);
    return l;
}

// A plain text button of the card.
QToolButton* textButton(const QString& text, const QColor& color, std::function<void()> action, QWidget* parent,
                        const char* name) {
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setText(text);
    b->setAutoRaise(true);
    b->setFont(KitFont::system(11.5, KitFont::Semibold));
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(QString("QToolButton { border: none; background: transparent; color: %1; }").arg(color.name(QColor::HexArgb)));
    QObject::connect(b, &QToolButton::clicked, [action = std::move(action)] {
        if (action)
            action();
    });
    return b;
}

const QColor& agentTint() {
    static const QColor c = QColor::fromRgbF(0.85f, 0.47f, 0.34f);
    return c;
}
const QColor& beamTint() {
    static const QColor c = QColor::fromRgbF(0.62f, 0.55f, 0.95f);
    return c;
}

} // namespace

namespace {
std::function<bool()>& updatesHereCheck() {
    static std::function<bool()> check;
    return check;
}
} // namespace

void CloudCard::setUpdatesHere(std::function<bool()> check) { updatesHereCheck() = std::move(check); }

CloudCard::State CloudCard::State::of(const CloudService& service) {
    State s;
    s.updatesHere = updatesHereCheck() && updatesHereCheck()();
    if (const auto& credentials = service.credentials()) {
        s.email = credentials->email;
        s.device = credentials->device;
    }
    s.link = service.link();
    s.activity = service.activity();
    s.showsMobile = service.showsMobile();
    s.hasPhone = service.hasPhone();
    s.devices = service.devices();
    s.listed = !service.credentials() || service.devicesListed();
    if (!s.listed) {
        // A relay that has not answered yet is no proof that no phone is paired: the ones the
        // keys remember stand in for its list until it answers.
        s.devices = {CloudDevice{s.device, service.name(), CloudNewDevice::macKind, std::nullopt, std::nullopt, true}};
        if (const auto& keys = service.keys())
            for (const PairPeer& peer : keys->peers)
                s.devices.push_back(CloudDevice{peer.device, peer.name, "iphone", std::nullopt, std::nullopt, false});
        s.hasPhone = s.devices.size() > 1;
    }
    s.syncClipboard = service.syncClipboard();
    s.syncStatus = service.syncStatus();
    s.syncAgents = service.syncAgents();
    s.agentTasks = service.agentTasks();
    s.syncMedia = service.syncMedia();
    s.beamNear = service.beamNear();
    s.agentAnswers = service.agentAnswers();
    s.relay = service.relayChoice();
    s.remoteAddress = service.remoteAddress();
    s.localState = service.localState();
    s.password = service.password();
    if (const auto& credentials = service.credentials(); credentials && !credentials->servers.empty()) {
        s.server = credentials->servers.front();
        s.onCloud = s.server == service.ostrelCloud();
        s.onThisComputer = service.usesLocalServer();
    }
    return s;
}

CloudCard::CloudCard(RunLoop& loop, std::function<State()> read, Actions actions, QWidget* parent)
    : QWidget(parent), m_loop(loop), m_read(std::move(read)), m_actions(std::move(actions)) {
    m_content = new QWidget;
    m_content->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_column = new QVBoxLayout(m_content);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(12);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* surface = new CardSurface(m_content, Metrics::cardRadius, 16, this);
    // Rows end at the card's right edge, as the switches and buttons in them do.
    surface->fillWidth();
    outer->addWidget(surface);
    refresh();
}

CloudCard::~CloudCard() {
    if (m_unobserve)
        m_unobserve();
}

CloudCard* CloudCard::over(RunLoop& loop, CloudService& service, bool preview, std::function<void()> showPairing,
                           std::function<void(const std::string&)> openURL, QWidget* parent) {
    Actions a;
    a.signIn = [&service] { service.signInWithLink(); };
    a.openLink = [&service](const std::string& code) { service.openLink(code); };
    a.cancelLink = [&service] { service.cancelLink(); };
    a.signOut = [&service] { service.signOut(); };
    a.manage = [&service, openURL] {
        if (openURL)
            openURL(service.accountPage());
    };
    a.remove = [&service](const CloudDevice& device) { service.remove(device); };
    a.setBool = [&service](Switch which, bool value) {
        switch (which) {
        case Switch::clipboard: service.setSyncClipboard(value); break;
        case Switch::status: service.setSyncStatus(value); break;
        case Switch::agents: service.setSyncAgents(value); break;
        case Switch::tasks: service.setAgentTasks(value); break;
        case Switch::media: service.setSyncMedia(value); break;
        case Switch::beam: service.setBeamNear(value); break;
        case Switch::answers:
        case Switch::leave: break;
        }
    };
    a.setAnswers = [&service](std::optional<std::string> value) { service.setAgentAnswers(std::move(value)); };
    a.pair = std::move(showPairing);
    a.chooseRelay = [&service](CloudService::Relay relay) { service.chooseRelay(relay); };
    a.signInWithPassword = [&service](const std::string& email, const std::string& password,
                                      const std::string& address) {
        service.signInWithPassword(email, password, address);
    };
    if (!preview) {
        a.prepare = [&service] { service.prepare(); };
        a.retryLocal = [&service] { service.retryLocal(); };
    }
    auto* card = new CloudCard(loop, [&service] { return State::of(service); }, std::move(a), parent);
    // Redrawn after the change, once the service has finished its step.
    const int id = service.observe([card](CloudService::Field) {
        QMetaObject::invokeMethod(card, [card] { card->refresh(); }, Qt::QueuedConnection);
    });
    card->m_unobserve = [&service, id] { service.unobserve(id); };
    return card;
}

std::string CloudCard::symbol(const std::string& kind) {
    if (kind == "mac")
        return "laptopcomputer";
    if (kind == "web")
        return "globe";
    if (kind == "ipad")
        return "ipad";
    if (kind == "other")
        return "puzzlepiece.extension";
    return "iphone.gen3";
}

std::optional<std::string> CloudCard::answersAfterAnswers(const std::optional<std::string>& now) {
    if (now)
        return std::nullopt;
    return std::string("words");
}

std::optional<std::string> CloudCard::answersAfterLeave(const std::optional<std::string>& now) {
    if (now == std::optional<std::string>("all"))
        return std::string("words");
    return std::string("all");
}

std::string CloudCard::time(base::WallTime at, base::WallTime now, Language language) {
    const QLocale locale(qs(localeIdentifier(language)));
    const auto seconds = [](base::WallTime t) {
        return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
    };
    const QDateTime when = QDateTime::fromSecsSinceEpoch(seconds(at));
    const QDateTime today = QDateTime::fromSecsSinceEpoch(seconds(now));
    // The time of day on the program's one hour cycle.
    const std::string hours = Say::time(at, language);
    if (when.date() == today.date())
        return hours;
    return locale.toString(when.date(), QLocale::ShortFormat).toStdString() + ' ' + hours;
}

std::pair<std::string, bool> CloudCard::activityLine(const CloudService::Activity& activity, base::WallTime now,
                                                     Language language) {
    using K = CloudService::Activity::Kind;
    switch (activity.kind) {
    case K::synced:
        return {std::string(CloudPhrases::synced.text(language)) + " \u00b7 " + time(activity.at, now, language), false};
    case K::failed:
        return {activity.text, true};
    case K::offline:
        return {std::string(CloudPhrases::offline.text(language)), true};
    case K::idle:
    case K::working:
        break;
    }
    return {std::string(CloudPhrases::syncing.text(language)), false};
}

void CloudCard::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (m_actions.prepare)
        m_actions.prepare();
    armRetry();
}

void CloudCard::refresh() {
    m_state = m_read ? m_read() : State{};
    build();
    armRetry();
}

void CloudCard::armRetry() {
    // Signed out, the relay on this computer could not start (another program on its port, say):
    // it is tried again while the card shows why, so it comes back soon after the port is free.
    m_retry.cancel();
    if (m_state.email || m_state.relay != CloudService::Relay::thisComputer ||
        m_state.localState.kind != LocalCloudServer::State::Kind::failed || !m_actions.retryLocal)
        return;
    m_retry = Timer(m_loop, m_loop.after(localRetry, [this] {
        if (isVisible() && m_actions.retryLocal)
            m_actions.retryLocal();
    }));
}

void CloudCard::build() {
    // A redraw while typing keeps the field that had the keyboard.
    QString focused;
    for (QWidget* w = QApplication::focusWidget(); w && w != m_content; w = w->parentWidget())
        if (dynamic_cast<GlassField*>(w)) {
            focused = w->objectName();
            break;
        }
    while (QLayoutItem* item = m_column->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // Out of the card at once; deleted later, since a control of it may be calling.
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        delete item;
    }
    const Language language = currentLanguage();
    const State& s = m_state;
    QWidget* c = m_content;
    auto add = [this](QWidget* w) { m_column->addWidget(w); };
    auto text = [language](const Phrase& phrase) { return qs(phrase.text(language)); };

    using LK = CloudService::LinkState::Kind;
    if (s.email)
        m_face = Face::signedIn;
    else if (s.relay != CloudService::Relay::ostrelCloud)
        m_face = Face::password;
    else if (s.link.kind == LK::waiting)
        m_face = Face::waiting;
    else if (s.link.kind == LK::failed)
        m_face = Face::failure;
    else
        m_face = Face::invitation;
    if (m_face == Face::signedIn)
        m_password.clear();

    // Header.
    {
        auto* words = new QWidget(c);
        auto* v = new QVBoxLayout(words);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(2);
        v->addWidget(label(text(CloudPhrases::title), KitFont::system(13.5, KitFont::Semibold), Palette::ink(), false, words));
        // The cloud's words belong to the cloud; signed in elsewhere, the card names that server.
        const Phrase& detail = m_face != Face::signedIn || s.onCloud ? CloudPhrases::detail
                               : s.onThisComputer                   ? CloudPhrases::detailLocal
                                                                    : CloudPhrases::detailOther;
        if (m_face != Face::password) {
            QLabel* line = label(text(detail), KitFont::system(11.5), Palette::secondary(), true, words);
            line->setObjectName("detail");
            v->addWidget(line);
        }
        auto* header = new QWidget(c);
        auto* h = new QHBoxLayout(header);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(12);
        h->addWidget(new RowIcon("person.crop.circle", Palette::accent(), 30, header), 0, Qt::AlignTop);
        h->addWidget(words, 1);
        add(header);
    }

    if (m_face == Face::invitation || m_face == Face::failure || m_face == Face::password) {
        using Relay = CloudService::Relay;
        const auto value = [](Relay relay) {
            return std::string(relay == Relay::thisComputer ? "thisComputer" : relay == Relay::other ? "other" : "cloud");
        };
        auto* choice = new GlassSegmented({{value(Relay::ostrelCloud), std::string(CloudPhrases::relayCloud.text(language))},
                                           {value(Relay::thisComputer), std::string(CloudPhrases::relayThisComputer.text(language))},
                                           {value(Relay::other), std::string(CloudPhrases::relayOther.text(language))}},
                                          value(s.relay),
                                          [this, now = s.relay, value](const std::string& picked) {
                                              if (!m_actions.chooseRelay)
                                                  return;
                                              for (Relay relay : {Relay::ostrelCloud, Relay::thisComputer, Relay::other})
                                                  if (value(relay) == picked && relay != now)
                                                      m_actions.chooseRelay(relay);
                                          },
                                          c);
        choice->setObjectName("relay");
        add(choice);
    }
    if (m_face == Face::password) {
        buildPassword(s);
        if (!focused.isEmpty())
            if (auto* field = m_content->findChild<GlassField*>(focused)) {
                field->editor()->setFocus();
                field->editor()->end(false);
            }
        return;
    }

    if (m_face == Face::invitation || m_face == Face::failure) {
        auto* perks = new QWidget(c);
        auto* v = new QVBoxLayout(perks);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(9);
        auto perk = [&](const char* sym, const Phrase& title, const Phrase& detail) {
            auto* words = new QWidget(perks);
            auto* wv = new QVBoxLayout(words);
            wv->setContentsMargins(0, 0, 0, 0);
            wv->setSpacing(1);
            wv->addWidget(label(text(title), KitFont::system(12, KitFont::Semibold), Palette::ink(), false, words, 2));
            wv->addWidget(label(text(detail), KitFont::system(11), Palette::secondary(), true, words));
            auto* r = new QWidget(perks);
            auto* h = new QHBoxLayout(r);
            h->setContentsMargins(0, 0, 0, 0);
            h->setSpacing(9);
            h->addWidget(symbolLabel(sym, 13, Palette::accent(), r, 18), 0, Qt::AlignTop);
            h->addWidget(words, 1);
            v->addWidget(r);
        };
        // The perks are what signing in gives: under a heading that says so, the first ("In sync
        // with your account") cannot be read as the card's state.
        QLabel* heading = label(text(CloudPhrases::perksHeading), KitFont::system(11, KitFont::Semibold), Palette::secondary(),
                                false, perks);
        heading->setObjectName("perksHeading");
        v->addWidget(heading);
        perk("arrow.triangle.2.circlepath", CloudPhrases::perkSync, CloudPhrases::perkSyncDetail);
        if (s.updatesHere)
            perk("arrow.down.circle", CloudPhrases::perkUpdates, CloudPhrases::perkUpdatesDetail);
        add(perks);
        add(label(text(CloudPhrases::signInHow), KitFont::system(11.5), Palette::tertiary(), true, c));
        auto* bottom = new QWidget(c);
        auto* h = new QHBoxLayout(bottom);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(8);
        if (m_face == Face::failure) {
            const QFont font = KitFont::system(11.5, KitFont::Medium);
            h->addWidget(symbolLabel("exclamationmark.triangle.fill", 11.5, Palette::warning(), bottom), 0, Qt::AlignTop);
            QLabel* failure = label(qs(s.link.text), font, Palette::warning(), true, bottom, 3);
            failure->setObjectName("failure");
            h->addWidget(failure, 1);
        } else {
            h->addStretch(1);
        }
        auto* signIn = new PillButton(std::string(CloudPhrases::signIn.text(language)), m_actions.signIn,
                                      std::string("arrow.up.right.square"), true, Palette::ink(), bottom);
        signIn->setObjectName("signIn");
        h->addWidget(signIn, 0, Qt::AlignVCenter);
        add(bottom);
        return;
    }

    if (m_face == Face::waiting) {
        auto* box = new QWidget(c);
        auto* v = new QVBoxLayout(box);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(10);
        auto* top = new QWidget(box);
        auto* th = new QHBoxLayout(top);
        th->setContentsMargins(0, 0, 0, 0);
        th->setSpacing(8);
        th->addWidget(new Spinner(m_loop, 12, Palette::accent(), top));
        th->addWidget(label(text(CloudPhrases::linkWaiting), KitFont::system(12.5, KitFont::Medium), Palette::ink(), false, top), 1);
        v->addWidget(top);
        v->addWidget(label(text(CloudPhrases::linkCheck), KitFont::system(11.5), Palette::secondary(), true, box));
        QFont mono = KitFont::monospaced(26, KitFont::Semibold);
        mono.setLetterSpacing(QFont::AbsoluteSpacing, 4);
        QLabel* code = label(qs(s.link.code), mono, Palette::ink(), false, box);
        code->setObjectName("linkCode");
        code->setAlignment(Qt::AlignCenter);
        code->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        code->setContentsMargins(0, 10, 0, 10);
        code->setStyleSheet("QLabel#linkCode { background: rgba(255,255,255,15); border-radius: 12px; }");
        v->addWidget(code);
        const std::string shownCode = s.link.code;
        auto* buttons = new QWidget(box);
        auto* bh = new QHBoxLayout(buttons);
        bh->setContentsMargins(0, 0, 0, 0);
        bh->addWidget(textButton(text(CloudPhrases::linkOpenAgain), Palette::accent(), [this, shownCode] {
            if (m_actions.openLink)
                m_actions.openLink(shownCode);
        }, buttons, "openAgain"));
        bh->addStretch(1);
        bh->addWidget(textButton(text(CloudPhrases::linkCancel), Palette::secondary(), m_actions.cancelLink, buttons, "cancel"));
        v->addWidget(buttons);
        add(box);
        return;
    }

    // Signed in: the account row.
    {
        auto* account = new QWidget(c);
        auto* h = new QHBoxLayout(account);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(10);
        auto* words = new QWidget(account);
        auto* v = new QVBoxLayout(words);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(2);
        v->addWidget(label(qs(*s.email), KitFont::system(13, KitFont::Medium), Palette::ink(), false, words));
        if (s.showsMobile) {
            const auto [line, warns] = activityLine(s.activity, m_loop.now(), language);
            // The status goes on under itself beside "Sign out": French and Russian run past the
            // room the button leaves.
            QLabel* activity = label(qs(line), KitFont::system(11), warns ? Palette::warning() : Palette::tertiary(), true, words);
            activity->setObjectName("activity");
            v->addWidget(activity);
        } else {
            auto* perks = new QWidget(words);
            auto* ph = new QHBoxLayout(perks);
            ph->setContentsMargins(0, 0, 0, 0);
            ph->setSpacing(4);
            ph->addWidget(symbolLabel("checkmark.circle.fill", 11, Palette::tertiary(), perks), 0, Qt::AlignTop);
            // The cloud's perks belong to the cloud; another relay is named instead.
            const QString line = s.onCloud     ? text(s.updatesHere ? CloudPhrases::signedInPerks : CloudPhrases::perkSync)
                                 : s.onThisComputer ? text(CloudPhrases::onThisComputer)
                                               : qs(s.server);
            QLabel* l = label(line, KitFont::system(11), Palette::tertiary(), true, perks);
            l->setObjectName("perks");
            ph->addWidget(l, 1);
            v->addWidget(perks);
        }
        h->addWidget(words, 1);
        h->addWidget(textButton(text(CloudPhrases::signOut), Palette::danger(), m_actions.signOut, account, "signOut"));
        add(account);
    }

    // The devices.
    {
        auto* field = new QWidget(c);
        auto* v = new QVBoxLayout(field);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(5);
        v->addWidget(label(text(CloudPhrases::devices), KitFont::system(11, KitFont::Semibold), Palette::tertiary(), false, field));
        for (const CloudDevice& device : s.devices) {
            const bool current = device.id == s.device;
            auto* r = new QWidget(field);
            r->setObjectName(QString("device:") + qs(device.id));
            auto* h = new QHBoxLayout(r);
            h->setContentsMargins(0, 5, 0, 5);
            h->setSpacing(10);
            QLabel* icon = symbolLabel(symbol(device.kind), 13, Palette::secondary(), r, 18);
            icon->setObjectName(qs("symbol:" + symbol(device.kind)));
            h->addWidget(icon);
            const QFont nameFont = KitFont::system(12.5, KitFont::Medium);
            QLabel* name = label(elideText(qs(device.name), nameFont, 170), nameFont, Palette::ink(), false, r);
            name->setObjectName("name");
            h->addWidget(name);
            h->addStretch(1);
            h->addSpacing(6);
            if (current) {
                QLabel* mine = label(text(CloudPhrases::thisDevice), KitFont::system(11), Palette::tertiary(), false, r);
                mine->setObjectName("thisDevice");
                h->addWidget(mine);
            } else {
                if (device.seen) {
                    const base::WallTime at{std::chrono::seconds(*device.seen)};
                    QLabel* seen = label(text(CloudPhrases::seen) + ' ' + qs(time(at, m_loop.now(), language)),
                                         KitFont::system(11), Palette::tertiary(), false, r);
                    seen->setObjectName("seen");
                    h->addWidget(seen);
                }
                auto* remove = new QToolButton(r);
                remove->setObjectName("remove");
                remove->setAutoRaise(true);
                remove->setStyleSheet("QToolButton { border: none; background: transparent; }");
                remove->setIcon(QPixmap::fromImage(Symbols::image("xmark.circle.fill", 13, Palette::tertiary(), 2)));
                remove->setIconSize(QSize(13, 13));
                remove->setToolTip(text(CloudPhrases::remove));
                QObject::connect(remove, &QToolButton::clicked, [this, device] {
                    if (m_actions.remove)
                        m_actions.remove(device);
                });
                h->addWidget(remove);
            }
            v->addWidget(r);
        }
        const bool quiet = s.activity.kind == CloudService::Activity::Kind::offline ||
                           s.activity.kind == CloudService::Activity::Kind::failed;
        if (s.showsMobile && !s.listed && s.hasPhone && quiet) {
            QLabel* note = label(text(CloudPhrases::pairedBefore), KitFont::system(11), Palette::warning(), true, field);
            note->setObjectName("pairedBefore");
            v->addWidget(note);
        } else if (s.showsMobile && !s.hasPhone) {
            const Phrase& get = s.onCloud ? CloudPhrases::mobileGet
                                : s.onThisComputer ? CloudPhrases::mobileGetLocal
                                                   : CloudPhrases::mobileGetOther;
            QLabel* hint = label(text(get), KitFont::system(11), Palette::tertiary(), true, field);
            hint->setObjectName("mobileGet");
            v->addWidget(hint);
        }
        add(field);
    }

    // Manage, at the right edge: the account page is Ostrel Cloud's.
    if (s.onCloud) {
        auto* r = new QWidget(c);
        auto* h = new QHBoxLayout(r);
        h->setContentsMargins(0, 0, 0, 0);
        h->addStretch(1);
        QToolButton* manage = textButton(text(CloudPhrases::manage), Palette::accent(), m_actions.manage, r, "manage");
        // The arrow at the text's size, not the button's larger icon size, and a few points
        // clear of the first letter: the style sets them next to each other.
        const QImage arrow = Symbols::image("arrow.up.right.square", 11.5, Palette::accent(), 2);
        QImage spaced(arrow.width() + 8, arrow.height(), QImage::Format_ARGB32_Premultiplied);
        spaced.fill(Qt::transparent);
        QPainter(&spaced).drawImage(0, 0, arrow);
        spaced.setDevicePixelRatio(2);
        manage->setIcon(QPixmap::fromImage(spaced));
        manage->setIconSize(spaced.deviceIndependentSize().toSize());
        manage->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        h->addWidget(manage);
        add(r);
    }

    if (!s.showsMobile)
        return;

    // The phone section.
    auto* divider = new QFrame(c);
    divider->setFixedHeight(1);
    divider->setStyleSheet("background: rgba(255,255,255,20);");
    add(divider);
    {
        auto* header = new QWidget(c);
        auto* v = new QVBoxLayout(header);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(2);
        v->addWidget(label(text(CloudPhrases::mobile), KitFont::system(12.5, KitFont::Semibold), Palette::ink(), false, header));
        v->addWidget(label(text(CloudPhrases::mobileDetail), KitFont::system(11), Palette::secondary(), true, header));
        add(header);
    }
    auto toggle = [&](Switch which, const char* name, const char* sym, const QColor& tint, const Phrase& title,
                      const Phrase& detail, bool on, std::function<void()> press) {
        auto* r = new ToggleRow(m_loop, sym, tint, std::string(title.text(language)), on, std::move(press),
                                std::string(detail.text(language)), false, c);
        r->setObjectName(QString("switch:") + name);
        (void)which;
        add(r);
    };
    auto flip = [this](Switch which, bool now) {
        return [this, which, now] {
            if (m_actions.setBool)
                m_actions.setBool(which, !now);
        };
    };
    toggle(Switch::clipboard, "clipboard", "doc.on.clipboard", Palette::accent(), CloudPhrases::clipboard,
           CloudPhrases::clipboardDetail, s.syncClipboard, flip(Switch::clipboard, s.syncClipboard));
    toggle(Switch::status, "status", "gauge.with.dots.needle.33percent", Palette::positive(), CloudPhrases::status,
           CloudPhrases::statusDetail, s.syncStatus, flip(Switch::status, s.syncStatus));
    toggle(Switch::agents, "agents", "sparkles", agentTint(), CloudPhrases::agents, CloudPhrases::agentsDetail,
           s.syncAgents, flip(Switch::agents, s.syncAgents));
    toggle(Switch::tasks, "tasks", "text.bubble", agentTint(), CloudPhrases::tasks, CloudPhrases::tasksDetail,
           s.agentTasks, flip(Switch::tasks, s.agentTasks));
    const std::optional<std::string> answers = s.agentAnswers;
    toggle(Switch::answers, "answers", "hand.raised", agentTint(), CloudPhrases::answers, CloudPhrases::answersDetail,
           answers.has_value(), [this, answers] {
               if (m_actions.setAnswers)
                   m_actions.setAnswers(answersAfterAnswers(answers));
           });
    if (answers)
        toggle(Switch::leave, "leave", "faceid", agentTint(), CloudPhrases::leave, CloudPhrases::leaveDetail,
               *answers == "all", [this, answers] {
                   if (m_actions.setAnswers)
                       m_actions.setAnswers(answersAfterLeave(answers));
               });
    toggle(Switch::media, "media", "play.circle", Palette::warning(), CloudPhrases::media, CloudPhrases::mediaDetail,
           s.syncMedia, flip(Switch::media, s.syncMedia));
    toggle(Switch::beam, "beam", "hand.raised.fingers.spread", beamTint(), CloudPhrases::beam, CloudPhrases::beamDetail,
           s.beamNear, flip(Switch::beam, s.beamNear));
    {
        auto* r = new QWidget(c);
        auto* h = new QHBoxLayout(r);
        h->setContentsMargins(0, 0, 0, 0);
        h->addStretch(1);
        auto* pair = new PillButton(std::string(CloudPhrases::pair.text(language)), m_actions.pair, std::string("qrcode"),
                                    true, Palette::ink(), r);
        pair->setObjectName("pair");
        h->addWidget(pair);
        add(r);
    }
}

void CloudCard::buildPassword(const State& s) {
    const Language language = currentLanguage();
    QWidget* c = m_content;
    auto add = [this](QWidget* w) { m_column->addWidget(w); };
    auto text = [language](const Phrase& phrase) { return qs(phrase.text(language)); };
    const bool local = s.relay == CloudService::Relay::thisComputer;
    const bool working = s.password.kind == CloudService::PasswordState::Kind::working;

    add(label(text(local ? CloudPhrases::localHow : CloudPhrases::otherHow), KitFont::system(11.5), Palette::secondary(),
              true, c));
    using LocalKind = LocalCloudServer::State::Kind;
    // A sign-in the server's failure refused says what that failure's line says.
    const bool failedAsTheServer = local && s.localState.kind == LocalKind::failed &&
                                   s.password.kind == CloudService::PasswordState::Kind::failed &&
                                   (s.password.text == s.localState.text ||
                                    s.password.text == CloudPhrases::localFailed.text(language));
    if (local && s.localState.kind == LocalKind::starting) {
        auto* row = new QWidget(c);
        row->setObjectName("localStarting");
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(8);
        h->addWidget(new Spinner(m_loop, 11, Palette::accent(), row));
        h->addWidget(label(text(CloudPhrases::localStarting), KitFont::system(11.5), Palette::tertiary(), false, row), 1);
        add(row);
    } else if (local && s.localState.kind == LocalKind::failed) {
        auto* row = new QWidget(c);
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(8);
        h->addWidget(symbolLabel("exclamationmark.triangle.fill", 11.5, Palette::warning(), row), 0, Qt::AlignTop);
        const std::string why = s.localState.text.empty() ? std::string(CloudPhrases::localFailed.text(language))
                                                          : s.localState.text;
        QLabel* failure = label(qs(why), KitFont::system(11.5, KitFont::Medium), Palette::warning(), true, row, 3);
        failure->setObjectName("localFailure");
        h->addWidget(failure, 1);
        add(row);
    }

    const auto submit = [this, s] {
        if (m_actions.signInWithPassword && s.password.kind != CloudService::PasswordState::Kind::working)
            m_actions.signInWithPassword(m_email, m_password, m_address.value_or(s.remoteAddress));
    };
    if (!local) {
        auto* address = new GlassField(std::string(CloudPhrases::address.text(language)) + " (https)",
                                       m_address.value_or(s.remoteAddress),
                                       [this](const std::string& typed) { m_address = typed; }, false, c);
        address->setObjectName("address");
        address->editor()->setInputMethodHints(Qt::ImhUrlCharactersOnly | Qt::ImhNoAutoUppercase);
        add(address);
    }
    auto* email = new GlassField(std::string(CloudPhrases::emailPrompt.text(language)), m_email,
                                 [this](const std::string& typed) { m_email = typed; }, false, c);
    email->setObjectName("email");
    email->editor()->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
    add(email);
    auto* password = new GlassField(std::string(CloudPhrases::passwordPrompt.text(language)), m_password,
                                    [this](const std::string& typed) { m_password = typed; }, false, c);
    password->setObjectName("password");
    password->editor()->setEchoMode(QLineEdit::Password);
    password->editor()->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    QObject::connect(password->editor(), &QLineEdit::returnPressed, password, submit);
    add(password);

    auto* bottom = new QWidget(c);
    auto* h = new QHBoxLayout(bottom);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(8);
    if (working) {
        h->addWidget(new Spinner(m_loop, 11, Palette::accent(), bottom), 0, Qt::AlignVCenter);
        QLabel* busy = label(text(CloudPhrases::signingIn), KitFont::system(11.5), Palette::tertiary(), false, bottom);
        busy->setObjectName("signingIn");
        h->addWidget(busy, 1);
    } else if (s.password.kind == CloudService::PasswordState::Kind::failed && !failedAsTheServer) {
        h->addWidget(symbolLabel("exclamationmark.triangle.fill", 11.5, Palette::warning(), bottom), 0, Qt::AlignTop);
        QLabel* failure = label(qs(s.password.text), KitFont::system(11.5, KitFont::Medium), Palette::warning(), true,
                                bottom, 3);
        failure->setObjectName("failure");
        h->addWidget(failure, 1);
    } else {
        h->addStretch(1);
    }
    auto* signIn = new PillButton(std::string(CloudPhrases::signIn.text(language)), submit,
                                  std::string("person.crop.circle"), true, Palette::ink(), bottom);
    signIn->setObjectName("passwordSignIn");
    signIn->setEnabled(!working);
    h->addWidget(signIn, 0, Qt::AlignVCenter);
    add(bottom);
}

std::vector<std::pair<const char*, CloudCard::State>> CloudCard::pictureStates(base::WallTime now) {
    const auto ago = [now](int seconds) {
        return std::chrono::duration_cast<std::chrono::seconds>((now - std::chrono::seconds(seconds)).time_since_epoch()).count();
    };
    State invitation;
    State failure;
    failure.link = CloudService::LinkState::failed("The relay did not answer. Check the connection and try again.");
    State waiting;
    waiting.link = CloudService::LinkState::waiting("KQ7-4MX");
    State signedIn;
    signedIn.email = "anna@example.org";
    signedIn.device = "mac-1";
    signedIn.activity = CloudService::Activity::synced(now - std::chrono::minutes(2));
    signedIn.showsMobile = true;
    signedIn.hasPhone = true;
    signedIn.devices = {{"mac-1", "Studio", "mac", {}, ago(10), true},
                        {"phone-1", "Anna's iPhone", "iphone", {}, ago(600), {}},
                        {"web-1", "Firefox", "web", {}, ago(3 * 86400), {}},
                        {"x-1", "Tablet", "IPAD", {}, {}, {}}};
    signedIn.syncClipboard = true;
    signedIn.syncStatus = true;
    signedIn.syncAgents = true;
    signedIn.agentAnswers = "words";
    State noPhone = signedIn;
    noPhone.devices = {signedIn.devices[0], signedIn.devices[2]};
    noPhone.hasPhone = false;
    noPhone.activity = CloudService::Activity::offline();
    State phoneOff = signedIn;
    phoneOff.showsMobile = false;
    State thisComputer;
    thisComputer.relay = CloudService::Relay::thisComputer;
    thisComputer.localState = LocalCloudServer::State::running();
    State otherServer;
    otherServer.relay = CloudService::Relay::other;
    otherServer.remoteAddress = "https://relay.example.org";
    otherServer.password = CloudService::PasswordState::failed("The e-mail address or the password is wrong");
    const std::vector<std::pair<const char*, State>> shots = {
        {"phone-link-invitation", invitation}, {"phone-link-failure", failure},   {"phone-link-waiting", waiting},
        {"phone-link-signed-in", signedIn},    {"phone-link-no-phone", noPhone}, {"phone-link-phone-off", phoneOff},
        {"phone-link-this-computer", thisComputer}, {"phone-link-other-server", otherServer}};
    return shots;
}

bool CloudCard::dump(RunLoop& loop, const std::filesystem::path& folder) {
    const auto shots = pictureStates(loop.now());
    bool ok = true;
    // Not a structured binding: clang 14 cannot capture one in a lambda.
    // Each face is read in every language at the width the settings tab gives it; its picture is
    // drawn in the one the dump draws in.
    const Language drawn = currentLanguage();
    constexpr int kInPane = int(Metrics::panelWidth - 2 * Metrics::gutter);
    for (const Language language : {Language::en, Language::ru, Language::uk, Language::fr}) {
        setCurrentLanguage(language);
        for (const auto& shot : shots) {
            const State& state = shot.second;
            CloudCard card(loop, [state] { return state; }, {});
            card.setFixedWidth(kInPane);
            card.ensurePolished();
            card.layout()->activate();
            card.resize(kInPane, std::max(card.layout()->totalHeightForWidth(kInPane), card.sizeHint().height()));
            card.layout()->activate();
            // Drawn, as the picture is, so its rows are laid out at their widths.
            QImage scratch(card.size(), QImage::Format_ARGB32_Premultiplied);
            card.render(&scratch, QPoint(), QRegion(), QWidget::DrawChildren);
            TextFit::check(&card, std::string(shot.first) + "-" + std::string(rawValue(language)));
        }
    }
    setCurrentLanguage(drawn);
    for (const auto& shot : shots) {
        const char* const name = shot.first;
        const State& state = shot.second;
        CloudCard card(loop, [state] { return state; }, {});
        card.setFixedWidth(420);
        card.ensurePolished();
        card.layout()->activate();
        // Wrapped texts take the height they need at the card's width.
        const int height = card.layout()->totalHeightForWidth(420);
        card.resize(420, std::max(height, card.sizeHint().height()));
        card.layout()->activate();
        QImage picture(card.size() * 2, QImage::Format_ARGB32_Premultiplied);
        picture.setDevicePixelRatio(2);
        // The panel's ground within the card's rounded outline only.
        QPainterPath outline;
        outline.addRoundedRect(QRectF(card.rect()), Metrics::cardRadius, Metrics::cardRadius);
        fillGround(picture, outline, QColor(28, 29, 33));
        card.render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
        TextFit::check(&card, name);
        ok = writePicture(picture, folder / (std::string(name) + ".png")) && ok;
    }
    return ok;
}

} // namespace pelmora
