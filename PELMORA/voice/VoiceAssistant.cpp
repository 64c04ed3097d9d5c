// SPDX-License-Identifier: MIT
#include "voice/VoiceAssistant.h"

#include "voice/VoiceCatalog.h"
#include "voice/VoicePack.h"
#include "voice/VoicePhrases.h"
#include "voice/WakeWord.h"

#include <unicode/brkiter.h>
#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/regex.h>
#include <unicode/smpdtfmt.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>

namespace pelmora {

namespace {

using namespace std::chrono_literals;

constexpr Duration kSteady = 850ms;
constexpr Duration kStillSpeaking = 450ms;
constexpr Duration kRestart = 1200ms;
constexpr Duration kUnpause = 350ms;
constexpr Duration kCloseAfterReply = 800ms;
constexpr Duration kSilentReply = 2200ms;
constexpr Duration kYesSilent = 350ms;
constexpr Duration kScreenshotDelay = 550ms;
constexpr Duration kStartPoll = 100ms;
constexpr Duration kStartWait = 20s;
constexpr Duration kAnswerPoll = 200ms;
constexpr Duration kAnswerWait = 180s;
constexpr double kFollowUpSeconds = 6;
constexpr double kChimeVolume = 0.35;

Duration seconds(double value) { return std::chrono::duration_cast<Duration>(std::chrono::duration<double>(value)); }

std::string trimmed(std::string_view text) {
    const auto space = [](unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    std::size_t from = 0, to = text.size();
    while (from < to && space(text[from]))
        ++from;
    while (to > from && space(text[to - 1]))
        --to;
    return std::string(text.substr(from, to - from));
}

std::string lower(std::string_view text) {
    std::string out;
    icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size()))).toLower().toUTF8String(out);
    return out;
}

icu::UnicodeString replaced(const icu::UnicodeString& text, const char* pattern, const char* with) {
    UErrorCode status = U_ZERO_ERROR;
    icu::RegexMatcher matcher(icu::UnicodeString::fromUTF8(pattern), text, 0, status);
    if (U_FAILURE(status))
        return text;
    // Outside text: the matcher may not run for ever on it.
    matcher.setTimeLimit(20000, status);
    status = U_ZERO_ERROR;
    icu::UnicodeString out = matcher.replaceAll(icu::UnicodeString::fromUTF8(with), status);
    return U_FAILURE(status) ? text : out;
}

std::string utf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

} // namespace

const std::vector<std::string>& VoiceAssistant::hints() {
    static const std::vector<std::string> words{"PELMORA", "Pelmora", "Пэлмора", "Пелмора"};
    return words;
}

VoiceAssistant::VoiceAssistant(RunLoop& loop, Devices devices, Links links, VoiceMeter& meter)
    : m_loop(loop), m_devices(devices), m_links(std::move(links)), m_meter(meter),
      m_listener(loop, devices.audio, devices.input, devices.recognizer, meter),
      m_speaker(loop, devices.synthesizer, devices.output, meter) {
    m_listener.onHeard = [this](const std::string& text) { heardText(text); };
    m_listener.onEnded = [this](const std::string& text, bool sure) { ended(text, sure); };
    m_listener.onAborted = [this] { aborted(); };
    m_listener.onProblem = [this](const VoiceListener::Problem& problem) {
        using Kind = VoiceListener::Problem::Kind;
        switch (problem.kind) {
        case Kind::bluetoothOnly: return fail(Problem::of(Problem::Kind::bluetoothOnly));
        case Kind::noOfflineLanguage: return fail(Problem::of(Problem::Kind::language));
        case Kind::dictationOff: return fail(Problem::of(Problem::Kind::dictationOff));
        case Kind::failed: return fail(Problem::failed(problem.message));
        }
    };
    m_listener.onInterrupted = [this] { scheduleRestart(); };
}

VoiceAssistant::~VoiceAssistant() {
    m_alive.reset();
    m_listener.stop();
    m_speaker.stop();
}

// --- plumbing

int VoiceAssistant::observe(std::function<void()> observer) {
    const int id = m_nextObserver++;
    m_observers.emplace(id, std::move(observer));
    return id;
}

void VoiceAssistant::unobserve(int id) { m_observers.erase(id); }

void VoiceAssistant::changed() {
    const auto observers = m_observers;
    for (const auto& [id, observer] : observers)
        if (observer)
            observer();
}

void VoiceAssistant::setPhase(Phase phase) {
    if (m_phase == phase)
        return;
    m_phase = phase;
    changed();
}

void VoiceAssistant::after(Timer& slot, Duration delay, std::function<void()> work) {
    slot = Timer(m_loop, m_loop.after(delay, [alive = std::weak_ptr<bool>(m_alive), work = std::move(work)] {
        if (alive.lock())
            work();
    }));
}

const SuiteSettings& VoiceAssistant::settings() const { return m_links.settings ? *m_links.settings : m_fallbackSettings; }

Language VoiceAssistant::appLanguage() const { return m_links.language ? m_links.language() : currentLanguage(); }

std::string VoiceAssistant::locale(Language language) {
    switch (language) {
    case Language::en: return "en-US";
    case Language::ru: return "ru-RU";
    case Language::uk: return "uk-UA";
    case Language::fr: return "fr-FR";
    }
    return "en-US";
}

bool VoiceAssistant::offline(Language language) {
    if (const auto known = m_offlineCache.find(language); known != m_offlineCache.end())
        return known->second;
    const bool available = m_devices.recognizer.supports(locale(language));
    m_offlineCache[language] = available;
    return available;
}

Language VoiceAssistant::listeningLanguage(std::string_view choice, Language app) {
    if (const auto chosen = languageFromRaw(choice); chosen && offline(*chosen))
        return *chosen;
    if (offline(app))
        return app;
    return Language::en;
}

// --- life

void VoiceAssistant::apply(const SuiteSettings& given) {
    if (!given.voiceWake) {
        if (m_phase != Phase::off || m_listener.isRunning())
            turnOff();
        if (m_problem) {
            m_problem.reset();
            changed();
        }
        m_lastLanguageChoice.clear();
        m_lastAppLanguage.reset();
        if (m_links.releaseVoicePack)
            m_links.releaseVoicePack();
        m_speaker.forget();
        return;
    }
    const Language app = appLanguage();
    const bool languageChanged =
        given.voiceLanguage.get() != m_lastLanguageChoice || !m_lastAppLanguage || *m_lastAppLanguage != app;
    m_lastLanguageChoice = given.voiceLanguage.get();
    m_lastAppLanguage = app;
    const Language listening = listeningLanguage(m_lastLanguageChoice, app);
    if (!m_asking) {
        if (m_phase != Phase::off) {
            if (!m_startedWith || *m_startedWith != rawValue(listening))
                start();
        } else if (languageChanged || !m_problem) {
            start();
        }
    }
    if (given.voiceReplies) {
        if (m_links.wantVoicePack)
            m_links.wantVoicePack();
    } else {
        if (m_links.releaseVoicePack)
            m_links.releaseVoicePack();
        m_speaker.forget();
    }
}

void VoiceAssistant::start() {
    if (m_asking)
        return;
    using State = SpeechPermissions::State;
    SpeechPermissions& permissions = m_devices.permissions;
    const auto refused = [](State state) { return state == State::denied || state == State::restricted; };
    if (refused(permissions.microphone))
        return fail(Problem::of(Problem::Kind::microphone));
    if (refused(permissions.speech))
        return fail(Problem::of(Problem::Kind::speech));
    if (permissions.microphone == State::undetermined || permissions.speech == State::undetermined) {
        m_asking = true;
        permissions.request([this, alive = std::weak_ptr<bool>(m_alive)](bool microphone, bool speech) {
            if (!alive.lock())
                return;
            m_asking = false;
            if (!settings().voiceWake)
                return;
            if (!microphone)
                fail(Problem::of(Problem::Kind::microphone));
            else if (!speech)
                fail(Problem::of(Problem::Kind::speech));
            else
                start();
        });
        return;
    }
    const Language listening = listeningLanguage(settings().voiceLanguage.get(), appLanguage());
    if (const auto problem = m_listener.start(locale(listening), hints())) {
        using Kind = VoiceListener::Problem::Kind;
        switch (problem->kind) {
        case Kind::bluetoothOnly: return fail(Problem::of(Problem::Kind::bluetoothOnly));
        case Kind::noOfflineLanguage: return fail(Problem::of(Problem::Kind::language));
        case Kind::dictationOff: return fail(Problem::of(Problem::Kind::dictationOff));
        case Kind::failed: return fail(Problem::failed(problem->message));
        }
    }
    m_spoken = listening;
    m_startedWith = std::string(rawValue(listening));
    const auto mic = m_listener.microphone();
    m_activeMic = mic ? std::optional(mic->uid) : std::nullopt;
    m_problem.reset();
    m_held = false;
    m_phase = Phase::idle;
    changed();
    tick();
}

void VoiceAssistant::turnOff() {
    m_restart.cancel();
    resetSession();
    m_listener.stop();
    m_speaker.stop();
    m_activeMic.reset();
    m_startedWith.reset();
    if (m_links.endVoice)
        m_links.endVoice();
    setPhase(Phase::off);
}

void VoiceAssistant::fail(Problem problem) {
    m_problem = std::move(problem);
    changed();
    turnOff();
}

void VoiceAssistant::stop() { turnOff(); }

void VoiceAssistant::retry() {
    if (!settings().voiceWake)
        return;
    m_offlineCache.clear();
    m_problem.reset();
    turnOff();
    changed();
    start();
}

void VoiceAssistant::resetSession() {
    m_thinking.cancel();
    ++m_askGeneration;
    m_steady.cancel();
    m_closing.cancel();
    m_silentReply.cancel();
    m_speakWatch.cancel();
    m_unpauseDelay.cancel();
    ++m_replyGeneration;
    m_woke = false;
    m_followUp = false;
    m_pendingRestart = false;
}

void VoiceAssistant::scheduleRestart() {
    if (!settings().voiceWake)
        return;
    after(m_restart, kRestart, [this] {
        if (!settings().voiceWake)
            return;
        if (m_phase == Phase::speaking || m_phase == Phase::thinking) {
            m_pendingRestart = true;
            return;
        }
        resetSession();
        m_speaker.stop();
        m_listener.stop();
        m_activeMic.reset();
        if (m_links.endVoice)
            m_links.endVoice();
        setPhase(Phase::off);
        start();
    });
}

void VoiceAssistant::tick() {
    if (m_phase == Phase::off)
        return;
    const bool hold = (m_links.inCall && m_links.inCall()) || (m_links.micMuted && m_links.micMuted());
    if (hold == m_held)
        return;
    m_held = hold;
    if (m_phase == Phase::idle || m_phase == Phase::listening || m_phase == Phase::thinking)
        m_listener.setPaused(hold);
}

void VoiceAssistant::wokeFromSleep() { scheduleRestart(); }

void VoiceAssistant::recover() {
    m_offlineCache.clear();
    m_problem.reset();
    turnOff();
    changed();
    start();
}

void VoiceAssistant::appBecameActive() {
    if (!settings().voiceWake || m_asking)
        return;
    if (m_phase != Phase::off) {
        const bool sawMissing = std::any_of(m_offlineCache.begin(), m_offlineCache.end(), [](const auto& e) { return !e.second; });
        if (sawMissing) {
            m_offlineCache.clear();
            const Language listening = listeningLanguage(settings().voiceLanguage.get(), appLanguage());
            if (!m_startedWith || *m_startedWith != rawValue(listening))
                scheduleRestart();
        }
        return;
    }
    if (!m_problem)
        return;
    using Kind = Problem::Kind;
    using State = SpeechPermissions::State;
    bool recovered = false;
    switch (m_problem->kind) {
    case Kind::microphone: recovered = m_devices.permissions.microphone == State::granted; break;
    case Kind::speech: recovered = m_devices.permissions.speech == State::granted; break;
    case Kind::language: {
        m_offlineCache.clear();
        const auto chosen = languageFromRaw(settings().voiceLanguage.get());
        recovered = offline(chosen.value_or(appLanguage())) || offline(appLanguage()) || offline(Language::en);
        break;
    }
    case Kind::bluetoothOnly: recovered = m_listener.microphone().has_value(); break;
    case Kind::failed:
    case Kind::dictationOff: recovered = true; break;
    }
    if (recovered)
        recover();
}

void VoiceAssistant::devicesChanged() {
    if (!settings().voiceWake || m_asking)
        return;
    const auto mic = m_listener.microphone();
    if (m_phase != Phase::off) {
        if (!(mic && m_activeMic && mic->uid == *m_activeMic))
            scheduleRestart();
    } else if (m_problem && m_problem->kind == Problem::Kind::bluetoothOnly && mic) {
        recover();
    }
}

void VoiceAssistant::voicePackReady() {
    if (!settings().voiceWake || !settings().voiceReplies)
        return;
    static const Phrase* const replies[] = {&VoicePhrases::yes,           &VoicePhrases::okay,      &VoicePhrases::done,
                                            &VoicePhrases::paused,        &VoicePhrases::playing,   &VoicePhrases::nextTrack,
                                            &VoicePhrases::previousTrack, &VoicePhrases::nothingPlaying,
                                            &VoicePhrases::opening,       &VoicePhrases::locking,   &VoicePhrases::muted,
                                            &VoicePhrases::unmuted,       &VoicePhrases::welcome};
    const Language listening = listeningLanguage(settings().voiceLanguage.get(), appLanguage());
    std::vector<std::string> texts;
    for (const Phrase* phrase : replies)
        texts.emplace_back(phrase->text(listening));
    m_speaker.warm(texts, listening, output(listening));
}

// --- hearing

bool VoiceAssistant::commandRequest(const std::string& rest) const { return VoiceCommand::isCommand(rest); }

void VoiceAssistant::heardText(const std::string& text) {
    if (m_phase != Phase::idle && m_phase != Phase::listening && m_phase != Phase::thinking)
        return;
    std::optional<std::string> request;
    if (m_followUp) {
        request = text;
    } else if (auto found = WakeWord::leadRequest(text, [this](const std::string& rest) { return commandRequest(rest); })) {
        request = std::move(found);
    } else if (m_woke && !text.empty()) {
        if (m_heard.empty() || lower(text).find(lower(m_heard)) != std::string::npos)
            request = text;
    }
    if (!request)
        return;
    if (!m_woke) {
        m_woke = true;
        wake();
    }
    m_heard = *request;
    changed();
    if (m_phase != Phase::thinking)
        show(false, m_heard);
    scheduleSteadyCheck(kSteady);
}

void VoiceAssistant::scheduleSteadyCheck(Duration delay) {
    after(m_steady, delay, [this] {
        if (!(m_woke || m_followUp) || m_heard.empty())
            return;
        if (VoiceCommand::parse(m_heard).kind == VoiceCommand::Kind::assistant)
            return;
        if (m_listener.isSpeaking())
            return scheduleSteadyCheck(kStillSpeaking);
        m_listener.endNow();
    });
}

void VoiceAssistant::ended(const std::string& text, bool sure) {
    m_steady.cancel();
    const bool woke = m_woke;
    const bool followUp = m_followUp;
    m_woke = false;
    m_followUp = false;
    m_sure = sure;
    std::optional<std::string> request;
    if (followUp)
        request = text;
    else
        request = WakeWord::leadRequest(text, [this](const std::string& rest) { return commandRequest(rest); });
    if (!request) {
        if (!woke)
            return;
        // What was heard on the way, never stood by.
        request = m_heard;
        m_sure = false;
    }
    const std::string clean = trimmed(*request);
    if (m_phase == Phase::thinking) {
        if (VoiceCommand::parse(clean).kind == VoiceCommand::Kind::cancel)
            cancelThinking();
        return;
    }
    m_followUp = followUp; // handle() reads whether this was the follow-up window
    handle(clean);
}

void VoiceAssistant::handle(const std::string& request) {
    const bool inFollowUp = m_followUp;
    m_followUp = false;
    if (request.empty() && inFollowUp) {
        setPhase(Phase::idle);
        closeIsland(0ms);
        return;
    }
    if (request.empty()) {
        m_followUp = true;
        respond(std::string(VoicePhrases::yes.text(m_spoken)), std::nullopt, kYesSilent, [this] { openFollowUp(); });
        return;
    }
    run(VoiceCommand::parse(request), request);
}

void VoiceAssistant::openFollowUp() {
    if (m_phase != Phase::idle || !m_followUp)
        return;
    if (m_held) {
        m_followUp = false;
        closeIsland(0ms);
        return;
    }
    setPhase(Phase::listening);
    m_heard.clear();
    changed();
    show(false, "");
    if (!m_listener.listenNow(kFollowUpSeconds)) {
        m_followUp = false;
        setPhase(Phase::idle);
        closeIsland(0ms);
    }
}

void VoiceAssistant::aborted() {
    m_steady.cancel();
    m_woke = false;
    m_followUp = false;
    if (m_phase == Phase::listening) {
        setPhase(Phase::idle);
        closeIsland(0ms);
    }
}

void VoiceAssistant::wake() {
    m_closing.cancel();
    if (m_phase != Phase::thinking)
        setPhase(Phase::listening);
    if (settings().voiceChime && m_links.chime)
        m_links.chime();
}

void VoiceAssistant::show(bool speaking, const std::string& text) {
    m_closing.cancel();
    if (settings().island && m_links.showVoice)
        m_links.showVoice(speaking, text);
}

void VoiceAssistant::closeIsland(Duration delay) {
    after(m_closing, delay, [this] {
        if ((m_phase == Phase::idle || m_phase == Phase::off) && m_links.endVoice)
            m_links.endVoice();
    });
}

// --- replies

VoiceSpeaker::Output VoiceAssistant::output(Language language) {
    return VoiceCatalog::output(language, settings().voiceChoice.get(), voiceStyleOrDeep(settings().voiceStyle.get()),
                                m_devices.synthesizer);
}

void VoiceAssistant::respond(const Phrase& phrase, std::function<void()> then) {
    respond(std::string(phrase.text(m_spoken)), std::nullopt, kSilentReply, std::move(then));
}

void VoiceAssistant::respond(const std::string& text, std::optional<Language> language, Duration silentDelay,
                             std::function<void()> then) {
    m_closing.cancel();
    m_silentReply.cancel();
    m_unpauseDelay.cancel();
    m_speaker.stop();
    const std::uint64_t generation = ++m_replyGeneration;
    m_reply = text;
    m_phase = Phase::speaking;
    changed();
    show(true, text);
    m_listener.setPaused(true);
    if (settings().voiceReplies) {
        const Language in = language.value_or(m_spoken);
        m_speaker.speak(text, in, output(in), [this, generation, then, alive = std::weak_ptr<bool>(m_alive)] {
            if (alive.lock() && m_replyGeneration == generation)
                spoke(then, true);
        });
        const double watch = std::min(20.0 + 0.15 * double(icu::UnicodeString::fromUTF8(text).countChar32()), 90.0);
        after(m_speakWatch, seconds(watch), [this, generation, then] {
            if (m_replyGeneration == generation && m_phase == Phase::speaking) {
                m_speaker.stop();
                spoke(then, true);
            }
        });
    } else {
        after(m_silentReply, silentDelay, [this, generation, then] {
            if (m_replyGeneration == generation)
                spoke(then, false);
        });
    }
}

void VoiceAssistant::spoke(std::function<void()> then, bool delayUnpause) {
    m_speakWatch.cancel();
    if (m_phase != Phase::speaking)
        return;
    setPhase(Phase::idle);
    if (m_pendingRestart) {
        m_followUp = false;
        m_pendingRestart = false;
        scheduleRestart();
        closeIsland(0ms);
        if (then)
            then();
        return;
    }
    // The island's close comes first, so that a continuation that closes it sooner (the
    // screenshot's) is not put off again.
    if (!m_followUp)
        closeIsland(kCloseAfterReply);
    auto resume = [this, then] {
        if (m_phase != Phase::off)
            m_listener.setPaused(m_held);
        if (then)
            then();
    };
    if (delayUnpause)
        after(m_unpauseDelay, kUnpause, resume);
    else
        resume();
}

std::string VoiceAssistant::timeText(bool date) const {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale where(std::string(localeIdentifier(m_spoken)).c_str());
    std::unique_ptr<icu::DateFormat> format;
    if (date) {
        std::unique_ptr<icu::DateTimePatternGenerator> generator(icu::DateTimePatternGenerator::createInstance(where, status));
        if (U_SUCCESS(status)) {
            const icu::UnicodeString pattern = generator->getBestPattern(icu::UnicodeString("EEEEdMMMM"), status);
            if (U_SUCCESS(status))
                format = std::make_unique<icu::SimpleDateFormat>(pattern, where, status);
        }
    } else {
        format.reset(icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, where));
    }
    if (!format || U_FAILURE(status))
        return {};
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(m_loop.now().time_since_epoch()).count();
    icu::UnicodeString out;
    format->format(UDate(millis), out);
    return utf8(out);
}

void VoiceAssistant::volume(const VoiceCommand::Volume& change) {
    const auto device = m_links.currentOutput ? m_links.currentOutput() : std::nullopt;
    if (!device)
        return respond(VoicePhrases::noOutput);
    using Kind = VoiceCommand::Volume::Kind;
    if (change.kind == Kind::mute || change.kind == Kind::unmute) {
        const bool mute = change.kind == Kind::mute;
        if (m_links.setMuted)
            m_links.setMuted(mute, device->id);
        return respond(mute ? VoicePhrases::muted : VoicePhrases::unmuted);
    }
    if (change.kind == Kind::set && !m_sure) {
        // A level the recogniser was not sure it heard is asked for, never set: a mis-heard
        // request must not change the sound.
        m_followUp = true;
        return respond(VoicePhrases::whichVolume, [this] { openFollowUp(); });
    }
    const double now = device->volume.value_or(0.5);
    double level = now;
    if (change.kind == Kind::set)
        level = std::clamp(double(change.level) / 100.0, 0.0, 1.0);
    else if (change.kind == Kind::up)
        level = std::min(now + 0.15, 1.0);
    else
        level = std::max(now - 0.15, 0.0);
    if (device->muted.value_or(false) && m_links.setMuted)
        m_links.setMuted(false, device->id);
    if (m_links.setVolume)
        m_links.setVolume(level, device->id);
    const long percent = std::lround(level * 100.0);
    respond(VoicePhrases::fill(VoicePhrases::volume.text(m_spoken), std::to_string(percent)), std::nullopt, kSilentReply);
}

void VoiceAssistant::run(const VoiceCommand& command, const std::string& text) {
    using Kind = VoiceCommand::Kind;
    const auto action = [this](std::string id) {
        return [this, id = std::move(id)] {
            if (m_links.runAction)
                m_links.runAction(id);
        };
    };
    switch (command.kind) {
    case Kind::music: {
        const std::optional<bool> playing = m_links.playing ? m_links.playing() : std::nullopt;
        using Music = VoiceCommand::Music;
        switch (command.music) {
        case Music::pause:
            if (!playing.value_or(false))
                return respond(VoicePhrases::nothingPlaying);
            if (m_links.toggleMusic)
                m_links.toggleMusic();
            return respond(VoicePhrases::paused);
        case Music::play:
            if (playing && !*playing && m_links.toggleMusic)
                m_links.toggleMusic();
            return respond(playing ? VoicePhrases::playing : VoicePhrases::nothingPlaying);
        case Music::next:
            if (!playing)
                return respond(VoicePhrases::nothingPlaying);
            if (m_links.nextTrack)
                m_links.nextTrack();
            return respond(VoicePhrases::nextTrack);
        case Music::previous:
            if (!playing)
                return respond(VoicePhrases::nothingPlaying);
            if (m_links.previousTrack)
                m_links.previousTrack();
            return respond(VoicePhrases::previousTrack);
        }
        return;
    }
    case Kind::volume: return volume(command.volume);
    case Kind::timer:
        if (m_links.addTimer)
            m_links.addTimer(command.minutes);
        return respond(VoicePhrases::timer(command.minutes, m_spoken), std::nullopt, kSilentReply);
    case Kind::pelmora: return respond(VoicePhrases::opening, action(command.text));
    case Kind::open: {
        const auto found = m_links.findApp ? m_links.findApp(command.text) : AppFinder::find(command.text);
        if (!found)
            return ask(text);
        const AppFinder::Target app = *found;
        return respond(VoicePhrases::fill(VoicePhrases::openingApp.text(m_spoken), app.name), std::nullopt, kSilentReply,
                       [this, app] {
                           if (m_links.openApp)
                               m_links.openApp(app);
                           else
                               AppFinder::open(app);
                       });
    }
    case Kind::assistant: return ask(command.text);
    case Kind::time:
        return respond(VoicePhrases::fill(VoicePhrases::now.text(m_spoken), timeText(false)), std::nullopt, kSilentReply);
    case Kind::date:
        return respond(VoicePhrases::fill(VoicePhrases::today.text(m_spoken), timeText(true)), std::nullopt, kSilentReply);
    case Kind::lockScreen: return respond(VoicePhrases::locking, action("screen.lock"));
    case Kind::displayOff: return respond(VoicePhrases::displayOff, action("display.off"));
    case Kind::screenshot:
        return respond(VoicePhrases::screenshot, [this] {
            closeIsland(0ms);
            after(m_unpauseDelay, kScreenshotDelay, [this] {
                if (m_links.runAction)
                    m_links.runAction("capture.screen");
            });
        });
    case Kind::darkMode:
        if (m_links.runAction)
            m_links.runAction("dark.mode");
        return respond(VoicePhrases::done);
    case Kind::stopListening:
        return respond(VoicePhrases::goingQuiet, [this] {
            if (!m_links.settings)
                return;
            m_links.settings->voiceWake = false;
            if (m_links.applySettings)
                m_links.applySettings();
            else
                apply(*m_links.settings);
        });
    case Kind::cancel: return respond(VoicePhrases::okay);
    case Kind::hello: return respond(VoicePhrases::hello);
    case Kind::thanks: return respond(VoicePhrases::welcome);
    }
}

// --- questions

void VoiceAssistant::ask(const std::string& question) {
    const Mind& mind = m_links.mind;
    const auto phase = mind.phase ? mind.phase() : Mind::Phase::failed;
    if (!settings().assistant || !mind.phase || phase == Mind::Phase::failed)
        return respond(VoicePhrases::assistantOff);
    if (mind.busy && mind.busy())
        return respond(VoicePhrases::busy);
    setPhase(Phase::thinking);
    if (m_links.endVoice)
        m_links.endVoice();
    m_thinking.cancel();
    const std::uint64_t generation = ++m_askGeneration;
    if (phase == Mind::Phase::off && mind.start)
        mind.start();
    m_pendingQuestion = question;
    askStep(generation, 0ms);
}

void VoiceAssistant::askStep(std::uint64_t generation, Duration waited) {
    if (generation != m_askGeneration)
        return;
    const Mind& mind = m_links.mind;
    const auto phase = mind.phase ? mind.phase() : Mind::Phase::failed;
    if (phase == Mind::Phase::starting && waited < kStartWait) {
        after(m_thinking, kStartPoll, [this, generation, waited] { askStep(generation, waited + kStartPoll); });
        return;
    }
    if (m_phase != Phase::thinking)
        return;
    if (phase == Mind::Phase::ready) {
        if (mind.busy && mind.busy()) {
            setPhase(Phase::idle);
            return respond(VoicePhrases::busy);
        }
        const std::size_t before = mind.items ? mind.items() : 0;
        if (mind.ask)
            mind.ask(m_pendingQuestion);
        answerStep(generation, before, 0ms);
        return;
    }
    setPhase(Phase::idle);
    if (m_pendingRestart) {
        m_pendingRestart = false;
        scheduleRestart();
        return;
    }
    const std::string message = phase == Mind::Phase::failed && mind.failure ? mind.failure() : std::string();
    if (!message.empty()) {
        const std::string text = speakable(message);
        return respond(text, VoiceCatalog::language(text, m_spoken), kSilentReply);
    }
    respond(VoicePhrases::assistantOff);
}

void VoiceAssistant::answerStep(std::uint64_t generation, std::size_t before, Duration waited) {
    if (generation != m_askGeneration)
        return;
    const Mind& mind = m_links.mind;
    if (mind.busy && mind.busy() && waited < kAnswerWait) {
        after(m_thinking, kAnswerPoll, [this, generation, before, waited] { answerStep(generation, before, waited + kAnswerPoll); });
        return;
    }
    if (m_phase != Phase::thinking)
        return;
    const std::size_t count = mind.items ? mind.items() : 0;
    const std::optional<std::string> text = mind.replySince ? mind.replySince(count < before ? 0 : before) : std::nullopt;
    if (text) {
        const std::string clean = speakable(*text);
        return respond(clean, VoiceCatalog::language(clean, m_spoken), kSilentReply);
    }
    respond(VoicePhrases::okay);
}

void VoiceAssistant::cancelThinking() {
    if (m_links.mind.cancel)
        m_links.mind.cancel();
    m_thinking.cancel();
    ++m_askGeneration;
    setPhase(Phase::idle);
    respond(VoicePhrases::okay);
}

std::string VoiceAssistant::speakable(std::string_view text) {
    icu::UnicodeString s = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
    s = replaced(s, R"(\[([^\]]+)\]\([^)]+\))", "$1");
    s = replaced(s, R"([*_`#>|]+)", "");
    s = replaced(s, R"((?m)^\s*[-•]\s+)", "");
    s = replaced(s, R"(\s+)", " ");
    const std::string whole = trimmed(utf8(s));
    const icu::UnicodeString clean = icu::UnicodeString::fromUTF8(whole);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> sentences(icu::BreakIterator::createSentenceInstance(icu::Locale::getRoot(), status));
    std::string joined;
    if (U_SUCCESS(status)) {
        sentences->setText(clean);
        std::int32_t from = sentences->first();
        for (std::int32_t to = sentences->next(); to != icu::BreakIterator::DONE; from = to, to = sentences->next()) {
            icu::UnicodeString piece;
            clean.extractBetween(from, to, piece);
            const std::string candidate = joined + utf8(piece);
            const auto length = icu::UnicodeString::fromUTF8(candidate).countChar32();
            if (!joined.empty() && length > 220)
                break;
            joined = candidate;
            if (length > 140)
                break;
        }
    }
    joined = trimmed(joined);
    if (!joined.empty())
        return joined;
    icu::UnicodeString head;
    clean.extractBetween(0, clean.moveIndex32(0, 220), head);
    return utf8(head);
}

void VoiceAssistant::preview() {
    if (m_phase != Phase::idle && m_phase != Phase::off)
        return;
    m_unpauseDelay.cancel();
    const Language listening = listeningLanguage(settings().voiceLanguage.get(), appLanguage());
    const bool wasIdle = m_phase == Phase::idle;
    if (wasIdle)
        m_listener.setPaused(true);
    m_speaker.speak(VoicePhrases::sample.text(listening), listening, output(listening),
                    [this, wasIdle, alive = std::weak_ptr<bool>(m_alive)] {
                        if (!alive.lock() || !wasIdle || m_phase != Phase::idle)
                            return;
                        after(m_unpauseDelay, kUnpause, [this] {
                            if (m_phase == Phase::idle)
                                m_listener.setPaused(m_held);
                        });
                    });
}

} // namespace pelmora
