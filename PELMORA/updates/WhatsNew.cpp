// SPDX-License-Identifier: MIT
#include "updates/WhatsNew.h"

#include "updates/Updater.h"
#include "updates/WhatsNewView.h"

#include "platform/kit/Environment.h"
#include "platform/kit/QtText.h"

#include <QGuiApplication>
#include <QScreen>

namespace pelmora {

namespace WhatsNewPhrases {

namespace {
constexpr Phrase kTitle{"What’s new in PELMORA %@", "Что нового в PELMORA %@", "Що нового в PELMORA %@",
                        "Nouveautés de PELMORA %@"};
constexpr Phrase kInVersion{"In %@", "В версии %@", "У версії %@", "Dans la %@"};
} // namespace

std::string title(const std::string& version) { return kTitle(version); }
std::string inVersion(const std::string& version) { return kInVersion(version); }

const Phrase installed{"The update is installed. Here’s what changed.", "Обновление установлено. Вот что изменилось.",
                       "Оновлення встановлено. Ось що змінилося.", "La mise à jour est installée. Voici ce qui change."};
const Phrase recent{"Here’s what changed in recent versions.", "Вот что изменилось в последних версиях.",
                    "Ось що змінилося в останніх версіях.", "Voici ce qui a changé dans les dernières versions."};
const Phrase done{"Continue", "Продолжить", "Продовжити", "Continuer"};
const Phrase open{"What’s new", "Что нового", "Що нового", "Nouveautés"};

} // namespace WhatsNewPhrases

namespace {

WhatsNew* g_whatsNew = nullptr;
bool g_whatsNewRanBefore = false;

WhatsNew::Links& storedLinks() {
    static WhatsNew::Links links;
    return links;
}

} // namespace

WhatsNew::WhatsNew(RunLoop& loop, std::string current, std::function<bool()> reduceMotion)
    : m_loop(loop), m_current(std::move(current)), m_reduceMotion(std::move(reduceMotion)) {
    if (!m_reduceMotion)
        m_reduceMotion = &Environment::reduceMotion;
    g_whatsNew = this;
}

WhatsNew::~WhatsNew() {
    m_pending.cancel();
    delete m_window.data();
    if (g_whatsNew == this)
        g_whatsNew = nullptr;
}

WhatsNew* WhatsNew::shared() { return g_whatsNew; }

void WhatsNew::noteLaunch(const DefaultsStore& defaults) { g_whatsNewRanBefore = defaults.contains("suite.settingsVersion"); }

bool WhatsNew::updatedThisLaunch() { return g_whatsNewRanBefore; }

std::vector<ReleaseNote> WhatsNew::due(const std::string& current, DefaultsStore& defaults,
                                       std::optional<bool> ranBefore) {
    const bool ran = ranBefore.value_or(g_whatsNewRanBefore);
    // A value of another kind or an empty one counts as never seen.
    std::optional<std::string> last = defaults.text(std::string(kSeenKey));
    if (last && last->empty())
        last.reset();
    defaults.set(std::string(kSeenKey), current);
    if (last)
        return Updater::isNewer(current, *last) ? ReleaseNotes::since(last, current) : std::vector<ReleaseNote>{};
    // Settings without a seen version: an update from a version that did not keep one.
    return ran ? ReleaseNotes::since(std::nullopt, current) : std::vector<ReleaseNote>{};
}

void WhatsNew::setLinks(Links links) { storedLinks() = std::move(links); }

const WhatsNew::Links& WhatsNew::links() { return storedLinks(); }

const std::function<void()>& WhatsNew::target(ReleaseNote::Action action) {
    const Links& links = storedLinks();
    switch (action) {
    case ReleaseNote::Action::assistant:
        return links.assistant;
    case ReleaseNote::Action::features:
        return links.features;
    case ReleaseNote::Action::updates:
        return links.updates;
    case ReleaseNote::Action::downloadModel:
        return links.downloadModel;
    case ReleaseNote::Action::downloadPhotoModel:
        return links.downloadPhotoModel;
    case ReleaseNote::Action::about:
        return links.about;
    }
    return links.about;
}

bool WhatsNew::modelInstalled() {
    const auto& check = storedLinks().modelInstalled;
    return check && check();
}

bool WhatsNew::photoModelInstalled() {
    const auto& check = storedLinks().photoModelInstalled;
    return check && check();
}

bool WhatsNew::offers(ReleaseNote::Action action) {
    if (!target(action))
        return false;
    if (action == ReleaseNote::Action::downloadModel)
        return !modelInstalled();
    if (action == ReleaseNote::Action::downloadPhotoModel)
        return !photoModelInstalled();
    return true;
}

void WhatsNew::launched(DefaultsStore& defaults) {
    auto notes = due(m_current, defaults);
    if (notes.empty())
        return;
    m_pending = Timer(m_loop, m_loop.after(kDelay, [this, notes = std::move(notes)] { show(notes); }));
}

void WhatsNew::show(std::optional<std::vector<ReleaseNote>> notes) {
    if (m_window) {
        m_window->show();
        m_window->raise();
        m_window->activateWindow();
        return;
    }
    std::vector<ReleaseNote> list = notes ? std::move(*notes) : newest();
    if (list.empty())
        return;
    const std::string title = WhatsNewPhrases::title(list.front().version);
    auto* view = new WhatsNewView(m_loop, std::move(list), [this] { close(); }, m_reduceMotion && m_reduceMotion());
    // Opened by hand, nothing was just installed: the notes are only the recent versions'.
    if (!notes)
        view->setOpenedByHand();
    view->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    view->setAttribute(Qt::WA_DeleteOnClose);
    view->setWindowTitle(qs(title));
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        view->move(area.center() - QPoint(view->width() / 2, view->height() / 2));
    }
    // Forgotten as it closes: a show right after builds a new window.
    view->onClosed = [this] { m_window.clear(); };
    m_window = view;
    view->show();
    view->raise();
    view->activateWindow();
}

void WhatsNew::close() {
    // Deleted on close: the next show builds a new window.
    if (m_window)
        m_window->close();
}

} // namespace pelmora
