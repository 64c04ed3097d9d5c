// SPDX-License-Identifier: MIT
#include "system/FanControl.h"

#include <Base/Files.h>

#include "spine/TextTrim.h"

#include <Base/Utf8.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

namespace pelmora {

using namespace std::chrono_literals;

// --- texts

namespace FanPhrases {
const Phrase title{"Fans and cooling", "Вентиляторы и охлаждение", "Вентилятори й охолодження",
                   "Ventilateurs et refroidissement"};
const Phrase enable{"Enable fan control", "Включить управление", "Увімкнути керування", "Activer le contrôle"};
const Phrase enableBody{
    "Your password is asked once to install a small helper. If PELMORA quits or stops responding, the fans go "
    "back to automatic.",
    "Пароль спросят один раз, чтобы поставить небольшой помощник. Если PELMORA закроется или зависнет, "
    "вентиляторы вернутся в автоматический режим.",
    "Пароль запитають один раз, щоб встановити невеликий помічник. Якщо PELMORA закриється або зависне, "
    "вентилятори повернуться в автоматичний режим.",
    "Votre mot de passe est demandé une fois pour installer un petit assistant. Si PELMORA quitte ou ne répond "
    "plus, les ventilateurs repassent en automatique."};
const Phrase remove{"Remove helper", "Удалить помощник", "Видалити помічник", "Retirer l’assistant"};
const Phrase prompt{"PELMORA needs your password to install its fan helper.",
                    "PELMORA нужен пароль, чтобы установить помощник для вентиляторов.",
                    "PELMORA потрібен пароль, щоб встановити помічник для вентиляторів.",
                    "PELMORA a besoin de votre mot de passe pour installer son assistant de ventilation."};
const Phrase removePrompt{"PELMORA needs your password to remove its fan helper.",
                          "PELMORA нужен пароль, чтобы удалить помощник для вентиляторов.",
                          "PELMORA потрібен пароль, щоб видалити помічник для вентиляторів.",
                          "PELMORA a besoin de votre mot de passe pour retirer son assistant de ventilation."};
const Phrase automatic{"The system controls the fans", "Вентиляторами управляет система",
                       "Вентиляторами керує система", "Le système gère les ventilateurs"};
const Phrase smartWaiting{"Fans join in above %@", "Включатся выше %@", "Увімкнуться вище %@",
                          "Démarrent au-dessus de %@"};
const Phrase rise{"Start rising at", "Начинать с", "Починати з", "Monter à partir de"};
const Phrase top{"Full speed at", "Полная скорость при", "Повна швидкість при", "Pleine vitesse à"};
const Phrase speed{"Speed", "Скорость", "Швидкість", "Vitesse"};
const Phrase note{
    "Speeds stay within each fan’s own limits. At 95 °C the fans go to full speed in any mode until the chip "
    "cools to 85 °C.",
    "Скорость не выходит за пределы самого вентилятора. При 95 °C вентиляторы в любом режиме идут на максимум, "
    "пока чип не остынет до 85 °C.",
    "Швидкість не виходить за межі самого вентилятора. При 95 °C вентилятори в будь-якому режимі йдуть на "
    "максимум, доки чип не охолоне до 85 °C.",
    "Les vitesses restent dans les limites de chaque ventilateur. À 95 °C, ils passent à fond quel que soit le "
    "mode, jusqu’à ce que la puce revienne à 85 °C."};
const Phrase noHelper{"The fan helper isn’t answering. Turn fan control on again.",
                      "Помощник вентиляторов не отвечает. Включите управление ещё раз.",
                      "Помічник вентиляторів не відповідає. Увімкніть керування ще раз.",
                      "L’assistant ne répond pas. Réactivez le contrôle."};
const Phrase refused{"This computer didn’t accept the fan speed. The system keeps control.",
                     "Этот компьютер не принял скорость. Управляет система.",
                     "Цей компʼютер не прийняв швидкість. Керує система.",
                     "Cet ordinateur a refusé la vitesse. Le système garde le contrôle."};
const Phrase missingHelper{"The helper is missing from this copy of PELMORA.", "В этой копии PELMORA нет помощника.",
                           "У цій копії PELMORA немає помічника.", "L’assistant manque dans cette copie de PELMORA."};
const Phrase holdingFormat{"Holding %@ rpm", "Держим %@ об/мин", "Тримаємо %@ об/хв", "Maintien à %@ tr/min"};

std::string holding(const std::string& speed) { return holdingFormat(speed); }
} // namespace FanPhrases

namespace {

constexpr const char* kModeKey = "fanMode";
constexpr const char* kLevelKey = "fanLevel";
constexpr const char* kStartKey = "fanCurveStart";
constexpr const char* kFullKey = "fanCurveFull";
constexpr const char* kUnitName = "com.pelmora.fanhelper.service";

const Phrase kModeTitles[] = {
    {"Auto", "Авто", "Авто", "Auto"},
    {"Smart", "Умный", "Розумний", "Intelligent"},
    {"Max", "Максимум", "Максимум", "Max"},
    {"Manual", "Вручную", "Вручну", "Manuel"},
};

double finiteOr(std::optional<double> value, double fallback) {
    return value && std::isfinite(*value) ? *value : fallback;
}

double unit(double fraction) { return fraction <= 0 ? 0 : (fraction > 1 ? 1 : fraction); }

// Whole revolutions, dropping the fraction; none for a value no int holds.
std::optional<int> truncated(double rpm) {
    if (!std::isfinite(rpm) || rpm >= 2147483647.0 || rpm <= -2147483648.0)
        return std::nullopt;
    return static_cast<int>(std::trunc(rpm));
}

} // namespace

std::optional<std::string> FanLink::copyableAsRoot(const std::filesystem::path& file, unsigned owner,
                                                  const std::filesystem::path& top) {
    std::error_code error;
    const std::filesystem::path real = std::filesystem::canonical(file, error);
    if (error || !std::filesystem::is_regular_file(real, error))
        return std::nullopt;
    const std::filesystem::path last = std::filesystem::weakly_canonical(top, error);
    if (error)
        return std::nullopt;
    // The real path has no links left, so each step is the entry itself.
    for (std::filesystem::path step = real;; step = step.parent_path()) {
        struct stat info {};
        if (::lstat(step.c_str(), &info) != 0 || (info.st_uid != 0 && info.st_uid != owner) ||
            (info.st_mode & (S_IWGRP | S_IWOTH)))
            return std::nullopt;
        if (step == last || step == step.parent_path())
            break;
    }
    return real.string();
}

// --- the machine's link

FanLink FanLink::system() {
    FanLink link;
    link.isFile = [](const std::string& path) {
        std::error_code error;
        return std::filesystem::is_regular_file(path, error);
    };
    link.exchange = [](const std::string& line) { return FanControl::exchange(line); };
    link.admin = [](const std::vector<std::string>& command, const std::string& prompt) {
        return Admin::run(command, prompt);
    };
    link.shippedHelper = []() -> std::optional<std::string> {
        for (const std::filesystem::path& candidate : base::shippedProgramPlaces(FanControl::kResource))
            if (auto copyable = copyableAsRoot(candidate))
                return copyable;
        return std::nullopt;
    };
    link.uid = static_cast<unsigned>(::getuid());
    return link;
}

// --- modes

const char* FanControl::rawValue(Mode mode) {
    switch (mode) {
    case Mode::automatic:
        return "auto";
    case Mode::smart:
        return "smart";
    case Mode::max:
        return "max";
    case Mode::manual:
        return "manual";
    }
    return "auto";
}

std::optional<FanControl::Mode> FanControl::modeFromRaw(const std::string& raw) {
    for (Mode mode : kModes)
        if (raw == rawValue(mode))
            return mode;
    return std::nullopt;
}

const Phrase& FanControl::title(Mode mode) { return kModeTitles[static_cast<int>(mode)]; }

// --- life

FanControl::FanControl(RunLoop& main, RunLoop& queue, DefaultsStore& defaults, FanLink link, bool live)
    : m_main(main), m_queue(queue), m_defaults(defaults), m_link(std::move(link)), m_live(live) {
    readSettings();
    if (m_live)
        refreshInstalled();
}

FanControl::~FanControl() = default;

void FanControl::readSettings() {
    if (auto stored = m_defaults.text(kModeKey))
        m_mode = modeFromRaw(*stored).value_or(Mode::automatic);
    m_level = finiteOr(m_defaults.real(kLevelKey), 0.5);
    m_start = finiteOr(m_defaults.real(kStartKey), 60);
    m_full = finiteOr(m_defaults.real(kFullKey), 88);
}

int FanControl::observe(std::function<void()> observer) {
    const int id = m_nextObserver++;
    m_observers.emplace(id, std::move(observer));
    return id;
}

void FanControl::unobserve(int id) { m_observers.erase(id); }

void FanControl::changed() {
    std::vector<std::function<void()>> observers;
    for (const auto& [id, observer] : m_observers)
        observers.push_back(observer);
    for (const auto& observer : observers)
        observer();
}

// --- settings

void FanControl::setMode(Mode mode) {
    m_mode = mode;
    m_defaults.set(kModeKey, std::string(rawValue(mode)));
    m_lastSent.reset();
    changed();
    apply();
}

void FanControl::setLevel(double level) {
    if (!std::isfinite(level))
        return;
    m_level = level;
    m_defaults.set(kLevelKey, level);
    changed();
    apply();
}

void FanControl::setStart(double degrees) {
    if (!std::isfinite(degrees))
        return;
    m_start = degrees;
    m_defaults.set(kStartKey, degrees);
    changed();
    apply();
}

void FanControl::setFull(double degrees) {
    if (!std::isfinite(degrees))
        return;
    m_full = degrees;
    m_defaults.set(kFullKey, degrees);
    changed();
    apply();
}

// --- samples and the target

void FanControl::update(const std::vector<FanReading>& fans, std::optional<double> temperature) {
    // A figure that is not a number counts as no reading.
    if (temperature && !std::isfinite(*temperature))
        temperature.reset();
    m_temperature = temperature;
    if (temperature) {
        if (*temperature >= 95)
            m_hot = true;
        else if (*temperature < 85)
            m_hot = false;
    }
    if (!fans.empty() && fans.front().minimum < fans.front().maximum) {
        Range common{-INFINITY, INFINITY};
        bool sound = true;
        for (const FanReading& fan : fans) {
            if (!std::isfinite(fan.minimum) || !std::isfinite(fan.maximum)) {
                sound = false;
                break;
            }
            common.min = std::max(common.min, fan.minimum);
            common.max = std::min(common.max, fan.maximum);
        }
        // Fans with no speed in common leave the last range in place.
        if (sound && common.min <= common.max)
            m_range = common;
    }
    apply();
}

std::optional<int> FanControl::target() const {
    if (!m_range)
        return std::nullopt;
    const Range range = *m_range;
    switch (m_mode) {
    case Mode::automatic:
        return std::nullopt;
    case Mode::max:
        return truncated(range.max);
    case Mode::smart: {
        if (m_hot)
            return truncated(range.max);
        if (!m_temperature || *m_temperature < m_start)
            return std::nullopt;
        double fraction = *m_temperature - m_start;
        if (m_full - m_start > 1)
            fraction /= m_full - m_start;
        // 60.4 − 60 is 0.39999… in binary: rounded to millionths first, the speed is not one
        // revolution short.
        fraction = std::round(fraction * 1e6) / 1e6;
        return truncated(range.min + (range.max - range.min) * unit(fraction));
    }
    case Mode::manual:
        if (m_hot)
            return truncated(range.max);
        return truncated(range.min + (range.max - range.min) * unit(m_level));
    }
    return std::nullopt;
}

void FanControl::apply() {
    if (!m_live || !m_installed)
        return;
    const std::optional<int> speed = target();
    const base::WallTime now = m_main.now();
    const auto since = [&] { return m_lastSentAt ? now - *m_lastSentAt : base::WallTime::duration::max(); };
    const std::weak_ptr<int> alive = m_alive;
    if (!speed) {
        if (!m_lastSent && !m_holding && since() <= 60s)
            return;
        m_lastSent.reset();
        m_lastSentAt = now;
        request("auto", [this, alive](std::optional<std::string> reply) {
            if (alive.expired())
                return;
            m_connected = reply.has_value();
            m_holding.reset();
            changed();
        });
        return;
    }
    const int n = *speed;
    if (m_lastSent && std::abs(static_cast<long long>(n) - *m_lastSent) < 120 && since() <= 20s)
        return;
    m_lastSent = n;
    m_lastSentAt = now;
    request("set " + std::to_string(n), [this, alive, n](std::optional<std::string> reply) {
        if (alive.expired())
            return;
        m_connected = reply.has_value();
        if (reply && reply->starts_with("ok")) {
            m_holding = n;
            m_problem.reset();
        } else {
            m_holding.reset();
            m_problem = std::string(reply ? FanPhrases::refused.text() : FanPhrases::noHelper.text());
        }
        changed();
    });
}

void FanControl::request(std::string line, std::function<void(std::optional<std::string>)> done) {
    auto exchange = m_link.exchange;
    RunLoop& main = m_main;
    m_queue.post([exchange, line = std::move(line), done = std::move(done), &main] {
        std::optional<std::string> reply = exchange ? exchange(line) : std::nullopt;
        main.post([done, reply = std::move(reply)] { done(reply); });
    });
}

// --- installation

void FanControl::refreshInstalled() {
    const bool installed = m_link.isFile && m_link.isFile(kHelperPath) && m_link.isFile(kUnitPath);
    m_installed = installed;
    if (!installed) {
        m_connected = false;
        changed();
        return;
    }
    changed();
    const std::weak_ptr<int> alive = m_alive;
    request("hello", [this, alive](std::optional<std::string> reply) {
        if (alive.expired())
            return;
        m_connected = reply && reply->starts_with("ok pelmora-fans");
        changed();
    });
}

std::string FanControl::shellQuote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

std::string FanControl::unitText(unsigned uid) {
    return std::string("[Unit]\nDescription=PELMORA fan helper\n\n[Service]\nExecStart=") + kHelperPath +
           " --serve --owner " + std::to_string(uid) + "\nRestart=always\n\n[Install]\nWantedBy=multi-user.target\n";
}

std::string FanControl::installLine(const std::string& shipped, unsigned uid) {
    const std::string helper = kHelperPath;
    const std::string unitPath = kUnitPath;
    const std::vector<std::string> commands = {
        std::string("systemctl disable --now ") + kUnitName + " 2>/dev/null; true",
        "mkdir -p " + std::filesystem::path(helper).parent_path().string(),
        "cp " + shellQuote(shipped) + " " + helper,
        "chown root:root " + helper,
        "chmod 755 " + helper,
        "printf %s " + shellQuote(unitText(uid)) + " > " + unitPath,
        "chown root:root " + unitPath,
        "chmod 644 " + unitPath,
        "systemctl daemon-reload",
        std::string("systemctl enable --now ") + kUnitName,
    };
    std::string line;
    for (const std::string& command : commands)
        line += (line.empty() ? "" : " && ") + command;
    return line;
}

std::string FanControl::removalLine() {
    return std::string("systemctl disable --now ") + kUnitName + " 2>/dev/null; rm -f " + kUnitPath + " " +
           kHelperPath + " " + kSocketPath + "; systemctl daemon-reload 2>/dev/null; true";
}

void FanControl::install() {
    const std::optional<std::string> shipped = m_link.shippedHelper ? m_link.shippedHelper() : std::nullopt;
    if (!shipped) {
        m_problem = std::string(FanPhrases::missingHelper.text());
        changed();
        return;
    }
    m_busy = true;
    m_problem.reset();
    changed();
    const base::Result<void, AdminError> result =
        m_link.admin ? m_link.admin({"/bin/sh", "-c", installLine(*shipped, m_link.uid)},
                                    std::string(FanPhrases::prompt.text()))
                     : base::Result<void, AdminError>(base::Failure{AdminError{AdminError::Kind::failed, "error 0"}});
    m_busy = false;
    if (!result) {
        if (result.error().kind == AdminError::Kind::failed)
            m_problem = result.error().message;
        changed();
        return;
    }
    refreshInstalled();
    m_lastSent.reset();
    changed();
    // A second look catches a helper that was not listening yet at the first.
    const std::weak_ptr<int> alive = m_alive;
    m_recheck = Timer(m_main, m_main.after(1s, [this, alive] {
                          if (alive.expired())
                              return;
                          refreshInstalled();
                          apply();
                      }));
}

void FanControl::uninstall() {
    // The fans go back to the system before the helper stops.
    if (m_installed && m_link.exchange)
        m_link.exchange("auto");
    m_busy = true;
    changed();
    const base::Result<void, AdminError> result =
        m_link.admin ? m_link.admin({"/bin/sh", "-c", removalLine()}, std::string(FanPhrases::removePrompt.text()))
                     : base::Result<void, AdminError>(base::Failure{AdminError{AdminError::Kind::failed, "error 0"}});
    m_busy = false;
    if (!result && result.error().kind == AdminError::Kind::failed)
        m_problem = result.error().message;
    m_holding.reset();
    m_lastSent.reset();
    setMode(Mode::automatic);
    refreshInstalled();
}

void FanControl::shutdown() {
    if (m_installed && (m_holding || m_lastSent) && m_link.exchange)
        m_link.exchange("auto");
}

void FanControl::preview(bool installed, std::optional<int> holding, std::optional<std::string> problem) {
    m_installed = installed;
    m_connected = installed;
    m_holding = holding;
    m_problem = std::move(problem);
    changed();
}

// --- the socket

std::optional<std::string> FanControl::exchange(const std::string& line, const std::string& socketPath) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return std::nullopt;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    const timeval limit{2, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, socketPath.data(), std::min<std::size_t>(socketPath.size(), 103));
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return std::nullopt;
    std::string request = line + "\n";
    request.resize(std::strlen(request.c_str()));
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) <= 0)
        return std::nullopt;
    std::array<char, 512> buffer{};
    const ssize_t got = ::recv(fd, buffer.data(), 511, 0);
    if (got <= 0)
        return std::nullopt;
    return trimWhite(base::makeValidUtf8(std::string_view(buffer.data(), static_cast<std::size_t>(got))));
}

} // namespace pelmora
