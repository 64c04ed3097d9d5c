// SPDX-License-Identifier: MIT
#include "faceunlock/LockScreen.h"

#include "faceunlock/FaceVault.h"

#include <QString>
#include <QTextBoundaryFinder>

#include <cstring>
#include <limits>
#include <unistd.h>

namespace pelmora {

namespace {

void wipe(std::u16string& text) {
    if (!text.empty())
        std::memset(static_cast<void*>(text.data()), 0, text.size() * sizeof(char16_t));
    text.clear();
}

void wipe(QString& text) {
    if (!text.isEmpty())
        std::memset(static_cast<void*>(text.data()), 0,
                    static_cast<std::size_t>(text.size()) * sizeof(QChar));
    text.clear();
}

} // namespace

LockScreen::LockScreen(std::shared_ptr<SessionPresence> presence,
                       std::shared_ptr<LockKeyboard> keyboard)
    : m_presence(std::move(presence)), m_keyboard(std::move(keyboard)) {}

bool LockScreen::locked() const {
    return m_presence && m_presence->locked().value_or(false);
}

bool LockScreen::lockedBySystem() const {
    return m_presence && m_presence->lockedBySystem().value_or(false);
}

bool LockScreen::passwordFieldIsUp() const {
    if (!lockedBySystem() || !m_keyboard || m_keyboard->holder() != LockKeyboard::Holder::other)
        return false;
    const auto locker = m_keyboard->focusProcess();
    return locker && *locker > 0 && *locker != static_cast<std::int32_t>(::getpid());
}

std::string LockScreen::keyboardOwner() const {
    std::string owner = locked() ? (lockedBySystem() ? "locked" : "locked (screen saver only)") : "not locked";
    const auto holder = m_keyboard ? m_keyboard->holder() : LockKeyboard::Holder::unknown;
    switch (holder) {
    case LockKeyboard::Holder::other:
        return owner + ", keyboard held by another client";
    case LockKeyboard::Holder::none:
        return owner + ", keyboard held by nobody";
    case LockKeyboard::Holder::unknown:
        break;
    }
    return owner + ", keyboard holder unknown";
}

double LockScreen::secondsSinceInput() const {
    const auto idle = m_presence ? m_presence->idleSeconds() : std::nullopt;
    return idle ? *idle : std::numeric_limits<double>::infinity();
}

void LockScreen::wake() {
    if (m_keyboard)
        m_keyboard->wake();
}

bool LockScreen::type(std::string_view text) {
    if (!m_keyboard || !passwordFieldIsUp())
        return false;
    if (!m_keyboard->clearField())
        return false;
    auto pieces = chunks(text, 20);
    bool done = true;
    for (auto& piece : pieces) {
        if (!done || !passwordFieldIsUp() || !m_keyboard->typeText(piece))
            done = false;
        wipe(piece);
    }
    return done && passwordFieldIsUp() && m_keyboard->pressReturn();
}

void LockScreen::settle() {
    if (m_keyboard)
        m_keyboard->settle();
}

std::vector<std::u16string> LockScreen::chunks(std::string_view text, std::size_t size) {
    std::vector<std::u16string> result;
    QString all = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, all);
    std::u16string current;
    // Room enough that the pieces are not moved (and left behind) while they grow.
    current.reserve(size + 16);
    qsizetype start = 0;
    for (qsizetype end = finder.toNextBoundary(); end != -1; end = finder.toNextBoundary()) {
        const auto* units = reinterpret_cast<const char16_t*>(all.constData() + start);
        const auto length = static_cast<std::size_t>(end - start);
        if (!current.empty() && current.size() + length > size) {
            result.push_back(std::move(current));
            current = {};
            current.reserve(size + 16);
        }
        current.append(units, length);
        start = end;
    }
    if (!current.empty())
        result.push_back(std::move(current));
    wipe(all);
    return result;
}

} // namespace pelmora
