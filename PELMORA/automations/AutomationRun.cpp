// SPDX-License-Identifier: MIT
// The run side of the engine: one automation's steps in order, its progress in the island, the
// failure told once, and the record of how it went.
#include "automations/AutomationEngine.h"
#include "automations/AutomationText.h"

#include "actions/ActionEngine.h"
#include "actions/ActionFiles.h"
#include "actions/ContextPhrases.h"
#include "island/LiveActivity.h"
#include "island/LiveActivityCenter.h"
#include "platform/Shell.h"
#include "platform/kit/Palette.h"
#include "host/SoundPlayer.h"
#include "spine/FeatureGroup.h"
#include "spine/SuiteSettings.h"

#include <QByteArray>
#include <QUrl>

#include <algorithm>
#include <array>
#include <cctype>
#include <ctime>
#include <thread>

namespace pelmora {

namespace AutomationPhrases {
const Phrase title{"Automations", "Автоматизации", "Автоматизації", "Automatisations"};
const Phrase noFile{"No file to work on", "Нет файла для этого шага", "Немає файлу для цього кроку",
                    "Aucun fichier à traiter"};
const Phrase badLink{"The link isn’t valid", "Неверная ссылка", "Неправильне посилання", "Lien invalide"};
const Phrase noAction{"That action no longer exists", "Такого действия больше нет", "Такої дії більше немає",
                      "Cette action n’existe plus"};
const Phrase badFolder{"Type the folder’s full path", "Укажите полный путь к папке", "Вкажіть повний шлях до теки",
                       "Saisissez le chemin complet du dossier"};

namespace {
constexpr Phrase kNoDevice{"“%@” isn’t connected", "«%@» не подключено", "«%@» не підключено",
                           "« %@ » n’est pas connecté"};
constexpr Phrase kNoApp{"“%@” isn’t installed", "«%@» не установлено", "«%@» не встановлено",
                        "« %@ » n’est pas installé"};
// The person's shortcuts are the programs of their Shortcuts folder, so that is where to look.
constexpr Phrase kNoShortcut{"Shortcut “%@” didn’t run. Check its name in the Shortcuts folder.",
                             "Быстрая команда «%@» не запустилась. Проверьте название в папке Shortcuts.",
                             "Швидка команда «%@» не запустилася. Перевірте назву в теці Shortcuts.",
                             "Le raccourci « %@ » n’a pas tourné. Vérifiez son nom dans le dossier Shortcuts."};
constexpr Phrase kDamaged{"The automations file could not be read; it was kept as “%@”.",
                          "Файл автоматизаций не удалось прочитать; он сохранён как «%@».",
                          "Файл автоматизацій не вдалося прочитати; його збережено як «%@».",
                          "Le fichier des automatisations était illisible ; il a été gardé sous « %@ »."};
constexpr Phrase kFeedEachOther{
    "%@ put files into each other’s folders: each file goes round once and stops there.",
    "%@ кладут файлы в папки друг друга: каждый файл проходит круг один раз и дальше не идёт.",
    "%@ кладуть файли в теки одна одної: кожен файл проходить коло один раз і далі не йде.",
    "%@ se déposent des fichiers l’une à l’autre : chaque fichier fait le tour une fois et s’arrête là."};
} // namespace

std::string feedEachOther(std::string_view names) { return kFeedEachOther(std::string(names)); }
std::string damaged(std::string_view keptAs) { return kDamaged(std::string(keptAs)); }
std::string noDevice(std::string_view name) { return kNoDevice(std::string(name)); }
std::string noApp(std::string_view name) { return kNoApp(std::string(name)); }
std::string noShortcut(std::string_view name) { return kNoShortcut(std::string(name)); }
} // namespace AutomationPhrases

namespace {

using SK = AutomationStep::Kind;
using Done = std::function<void(std::optional<std::string>)>;

constexpr auto kActivityDelay = std::chrono::milliseconds(450);
constexpr std::size_t kHistoryLimit = 30;
constexpr auto kSwitchPause = std::chrono::milliseconds(300);
constexpr int kSwitchSearches = 10;

std::string automationLowered(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// The values of the event put into the text, each passed through `value` first.
std::string automationFilled(std::string_view text, const AutomationEvent& event,
                             const std::function<std::string(const std::string&)>& value) {
    // One pass over the person's text: a value is never read again for placeholders, and a
    // placeholder without a value ("{" lower-case letters "}") goes.
    std::string result;
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == '{') {
            std::size_t end = i + 1;
            while (end < text.size() && text[end] >= 'a' && text[end] <= 'z')
                ++end;
            if (end > i + 1 && end < text.size() && text[end] == '}') {
                const auto found = event.values.find(std::string(text.substr(i + 1, end - i - 1)));
                if (found != event.values.end())
                    result += value(found->second);
                i = end + 1;
                continue;
            }
        }
        result += text[i++];
    }
    // Spaces and middle dots go from the ends first, then white space.
    std::string_view view = result;
    for (bool again = true; again;) {
        again = false;
        if (view.starts_with(' ') || view.starts_with("\u00B7")) {
            view.remove_prefix(view.starts_with(' ') ? 1 : 2);
            again = true;
        }
        if (view.ends_with(' ') || view.ends_with("\u00B7")) {
            view.remove_suffix(view.ends_with(' ') ? 1 : 2);
            again = true;
        }
    }
    return automationTrimmed(view);
}

// The steps whose effect cannot safely happen twice.
bool doneBeforeItsEffect(AutomationStep::Kind kind) {
    using Kind = AutomationStep::Kind;
    return kind == Kind::openApp || kind == Kind::openURL || kind == Kind::shortcut || kind == Kind::shelf;
}

} // namespace

struct AutomationEngine::RunState {
    Automation automation;
    AutomationEvent event;
    std::size_t index = 0;
    // Shared with the delayed activity starter.
    std::shared_ptr<LiveActivity> activity;
    bool done = false;
    double progress = 0;
    std::optional<std::string> step;
    Timer activityTimer;
    // Its entry in the folders' file, for a run a file started.
    std::optional<std::uint64_t> journal;
    // The automations whose steps made the file it works on.
    std::set<QUuid> madeBy;
    // The moves a step cut short by a stop had written down, for it to finish.
    std::vector<std::pair<std::filesystem::path, std::filesystem::path>> moves;
};

// --- the pure parts

std::string AutomationEngine::fill(std::string_view text, const AutomationEvent& event) {
    return automationFilled(text, event, [](const std::string& v) { return v; });
}

const std::vector<AutomationEngine::AlertSound>& AutomationEngine::alertSounds() {
    static const std::vector<AlertSound> sounds{
        {"audio-volume-change", "Purr"},
        {"bell", "Bottle"},
        {"camera-shutter", "Tink"},
        {"complete", "Glass"},
        {"device-added", "Pop"},
        {"dialog-information", "Ping"},
        {"dialog-warning", "Frog"},
        {"message", "Morse"},
        {"message-new-instant", "Blow"},
        {"phone-incoming-call", "Submarine"},
        {"service-login", "Hero"},
        {"suspend-error", "Basso"},
        {"window-attention", "Funk"},
        {"window-question", "Sosumi"},
    };
    return sounds;
}

std::string_view AutomationEngine::themedSound(std::string_view name) {
    const std::string wanted = automationLowered(name);
    for (const AlertSound& sound : alertSounds())
        if (automationLowered(sound.name) == wanted || automationLowered(sound.earlier) == wanted)
            return sound.name;
    return {};
}

Setting<bool>* AutomationEngine::featureKey(SuiteSettings& settings, std::string_view name) {
    for (const FeatureGroup& group : FeatureGroup::all()) {
        if (group.main.id == name)
            return settings.switchNamed(name);
        for (const FeatureItem& item : group.options)
            if (item.id == name)
                return settings.switchNamed(name);
    }
    return nullptr;
}

// --- a run

void AutomationEngine::run(const Automation& automation, const AutomationEvent& event) {
    begin(automation, event, std::nullopt, {});
}

void AutomationEngine::begin(const Automation& automation, const AutomationEvent& event,
                             std::optional<std::uint64_t> journal, std::set<QUuid> madeBy, std::size_t step,
                             std::vector<std::pair<std::filesystem::path, std::filesystem::path>> moves) {
    if (m_running.contains(automation.id))
        return;
    m_running.insert(automation.id);
    auto state = std::make_shared<RunState>();
    state->automation = automation;
    state->event = event;
    state->journal = journal;
    state->madeBy = std::move(madeBy);
    state->index = step;
    state->moves = std::move(moves);
    std::weak_ptr<int> alive = m_alive;
    if (automation.showInIsland && m_hosts.live) {
        std::weak_ptr<RunState> weak = state;
        state->activityTimer = Timer(m_hosts.loop, m_hosts.loop.after(kActivityDelay, [this, alive, weak] {
                                         auto box = weak.lock();
                                         if (alive.expired() || !box || box->done || box->activity)
                                             return;
                                         box->activity = m_hosts.live->start(
                                             std::string(AutomationTrigger::symbol(box->automation.trigger.kind)),
                                             Palette::accent(), box->automation.name, box->step);
                                         box->activity->update(box->progress, box->step);
                                     }));
    }
    changed();
    m_hosts.loop.post([this, alive, state] {
        if (!alive.expired())
            nextStep(state);
    });
}

void AutomationEngine::nextStep(const std::shared_ptr<RunState>& state) {
    const auto& steps = state->automation.steps;
    if (state->index >= steps.size()) {
        finishRun(state, std::nullopt);
        return;
    }
    const AutomationStep& step = steps[state->index];
    state->progress = static_cast<double>(state->index) / static_cast<double>(std::max<std::size_t>(steps.size(), 1));
    state->step = std::string(AutomationStep::title(step.kind).text());
    if (state->activity)
        state->activity->update(state->progress, state->step);
    // What a second time would do again where the person sees it (a link or an application
    // opened twice, their shortcut run twice, the files shelved twice) is written down as done
    // before it is done: a stop during such a step leaves it out at the next start rather than
    // doing it again. The other steps come to the same again (a volume set, a file moved by the
    // moves written down), or make what the next steps work on (an action), and run again.
    if (state->journal && doneBeforeItsEffect(step.kind))
        if (SeenFolders::Run* entry = m_seen.run(*state->journal)) {
            entry->step = state->index + 1;
            entry->event = state->event;
            entry->moves.clear();
            m_seen.commit();
        }
    std::weak_ptr<int> alive = m_alive;
    perform(state, [this, alive, state, kind = step.kind](std::optional<std::string> failure) {
        if (alive.expired())
            return;
        if (failure) {
            finishRun(state, std::string(AutomationStep::title(kind).text()) + ": " + *failure);
            return;
        }
        ++state->index;
        state->moves.clear();
        if (state->journal)
            if (SeenFolders::Run* entry = m_seen.run(*state->journal)) {
                entry->step = state->index;
                entry->event = state->event;
                entry->moves.clear();
                m_seen.commit();
            }
        nextStep(state);
    });
}

void AutomationEngine::finishRun(const std::shared_ptr<RunState>& state, std::optional<std::string> failure) {
    state->done = true;
    state->activityTimer.cancel();
    const Automation& automation = state->automation;
    m_running.erase(automation.id);
    if (!failure) {
        if (state->activity)
            state->activity->finish();
    } else if (state->activity) {
        state->activity->fail(*failure);
    } else if (m_hosts.notify) {
        IslandNotice notice("exclamationmark.triangle.fill", Palette::warning(), automation.name);
        notice.detail = *failure;
        notice.style = IslandNotice::Style::warning;
        notice.duration = 5.0;
        m_hosts.notify(std::move(notice));
    }
    m_history.insert(m_history.begin(),
                     AutomationRecord(automation.name, now(), !failure, failure ? *failure : state->event.title));
    if (m_history.size() > kHistoryLimit)
        m_history.erase(m_history.begin() + kHistoryLimit, m_history.end());
    auto it = std::find_if(m_items.begin(), m_items.end(), [&](const Automation& a) { return a.id == automation.id; });
    if (it != m_items.end()) {
        it->lastRun = now();
        it->runs += 1;
        save();
    } else {
        changed();
    }
    // Only now is the file done with: a stop before this carries the run on at the next start.
    if (state->journal) {
        m_seen.end(*state->journal);
        m_seen.commit();
    }
    // A file that landed while this automation ran gets its own run now.
    auto queued = m_queued.find(automation.id);
    if (queued != m_queued.end() && !queued->second.empty() && it != m_items.end()) {
        Waiting next = std::move(queued->second.front());
        queued->second.erase(queued->second.begin());
        if (queued->second.empty())
            m_queued.erase(queued);
        begin(*it, next.event, next.journal, std::move(next.madeBy), next.step, std::move(next.moves));
    }
}

void AutomationEngine::madeFiles(const std::shared_ptr<RunState>& state, const std::vector<std::filesystem::path>& files) {
    std::set<QUuid> by = state->madeBy;
    by.insert(state->automation.id);
    for (const auto& file : files)
        if (m_watchers.contains(file.parent_path().string()))
            m_seen.made(file, by);
}

void AutomationEngine::placeFiles(const std::shared_ptr<RunState>& state,
                                  std::vector<std::pair<std::filesystem::path, std::filesystem::path>> moves, Done done) {
    // A step a stop cut short finishes the moves it had written down.
    if (!state->moves.empty())
        moves = state->moves;
    std::vector<std::filesystem::path> targets;
    for (const auto& [from, to] : moves)
        if (from != to)
            targets.push_back(to);
    // Written before the files move: after a stop, whatever of them moved is known as this
    // run's work and the rest is moved then.
    madeFiles(state, targets);
    if (state->journal)
        if (SeenFolders::Run* entry = m_seen.run(*state->journal))
            entry->moves = moves;
    m_seen.commit();
    AutomationEvent& event = state->event;
    std::vector<std::filesystem::path> placed;
    std::optional<std::string> failure;
    for (const auto& [from, to] : moves) {
        std::error_code error;
        if (from == to) {
            placed.push_back(from);
        } else if (std::filesystem::exists(std::filesystem::symlink_status(from, error))) {
            auto moved = ActionFiles::place(from, to);
            if (!moved) {
                failure = moved.error().description;
                break;
            }
            placed.push_back(moved.value());
            // Gone before its watcher could tell of it: what made it no longer matters.
            m_seen.told(from);
        } else if (std::filesystem::exists(std::filesystem::symlink_status(to, error))) {
            placed.push_back(to); // moved before the stop
        } else {
            failure = std::make_error_code(std::errc::no_such_file_or_directory).message();
            break;
        }
    }
    // A name taken meanwhile sent a file elsewhere than written down.
    std::vector<std::filesystem::path> elsewhere;
    for (std::size_t i = 0; i < placed.size(); ++i)
        if (placed[i] != moves[i].second && placed[i] != moves[i].first)
            elsewhere.push_back(placed[i]);
    if (!elsewhere.empty()) {
        madeFiles(state, elsewhere);
        m_seen.commit();
    }
    event.files = std::move(placed);
    done(failure);
}

void AutomationEngine::perform(const std::shared_ptr<RunState>& state, Done done) {
    const AutomationStep step = state->automation.steps[state->index];
    AutomationEvent& event = state->event;
    const Automation& automation = state->automation;
    std::weak_ptr<int> alive = m_alive;
    switch (step.kind) {
    case SK::notice: {
        const std::string text = fill(step.text, event);
        if (m_hosts.notify) {
            IslandNotice notice(std::string(AutomationTrigger::symbol(automation.trigger.kind)), Palette::accent(),
                                text.empty() ? automation.name : text);
            if (!text.empty())
                notice.detail = automation.name;
            notice.style = IslandNotice::Style::success;
            notice.duration = 3.2;
            m_hosts.notify(std::move(notice));
        }
        return done(std::nullopt);
    }
    case SK::sound: {
        const std::string_view themed = themedSound(step.text.empty() ? std::string_view("complete") : step.text);
        if (!themed.empty() && m_hosts.sounds && m_hosts.soundFile)
            if (const auto file = m_hosts.soundFile(themed); !file.empty())
                if (auto clip = m_hosts.sounds->load(file))
                    clip->play();
        return done(std::nullopt);
    }
    case SK::setVolume:
        if (m_hosts.setVolume && m_hosts.outputs && m_hosts.outputs())
            m_hosts.setVolume(static_cast<double>(std::clamp<std::int64_t>(step.number, 0, 100)) / 100.0);
        return done(std::nullopt);
    case SK::switchOutput:
        if (!m_hosts.outputs || !m_hosts.outputs())
            return done(std::nullopt);
        return switchOutput(state, step.text, 1, std::move(done));
    case SK::muteMics:
    case SK::unmuteMics: {
        const bool wanted = step.kind == SK::muteMics;
        if (m_hosts.micMuted && m_hosts.setMicMuted && m_hosts.micMuted() != wanted)
            m_hosts.setMicMuted(wanted);
        return done(std::nullopt);
    }
    case SK::openApp:
        if (step.text.empty() || !m_hosts.openApp || !m_hosts.openApp(step.text))
            return done(AutomationPhrases::noApp(step.label.empty() ? step.text : step.label));
        return done(std::nullopt);
    case SK::quitApp:
        if (m_hosts.quitApp && !step.text.empty())
            m_hosts.quitApp(step.text);
        return done(std::nullopt);
    case SK::openURL: {
        // The scheme is the person's own: values put into the link are encoded and can never
        // choose what opens it, and only web and mail links open.
        const std::string typed = automationTrimmed(step.text);
        const auto colon = typed.find(':');
        const std::string scheme = colon == std::string::npos ? std::string() : automationLowered(typed.substr(0, colon));
        const std::string link = automationFilled(typed, event, [](const std::string& v) {
            return QUrl::toPercentEncoding(QString::fromStdString(v)).toStdString();
        });
        const QUrl url(QString::fromStdString(link), QUrl::StrictMode);
        const bool allowed = scheme == "http" || scheme == "https" || scheme == "mailto";
        if (!allowed || !url.isValid() || url.scheme().toLower().toStdString() != scheme ||
            (scheme != "mailto" && url.host().isEmpty()))
            return done(std::string(AutomationPhrases::badLink.text()));
        if (m_hosts.openLink)
            m_hosts.openLink(url.toString(QUrl::FullyEncoded).toStdString());
        return done(std::nullopt);
    }
    case SK::shortcut: {
        const std::string name = automationTrimmed(step.text);
        const std::string program = m_hosts.shortcuts.string();
        if (program.empty() || name.empty())
            return done(AutomationPhrases::noShortcut(name));
        const double limit = m_hosts.shortcutSeconds;
        // The program runs off the main thread; the step waits for its answer.
        std::thread([link = m_link, alive, program, name, limit, done = std::move(done)]() mutable {
            const auto output = Shell::run(program, {"run", name}, limit);
            const bool ok = output && output->status == 0;
            std::lock_guard lock(link->mutex);
            if (link->loop)
                link->loop->post([alive, ok, name, done = std::move(done)] {
                    if (!alive.expired())
                        done(ok ? std::nullopt : std::optional<std::string>(AutomationPhrases::noShortcut(name)));
                });
        }).detach();
        return;
    }
    case SK::feature:
        if (m_hosts.settings)
            if (Setting<bool>* key = featureKey(*m_hosts.settings, step.text))
                key->set(step.flag);
        return done(std::nullopt);
    case SK::action: {
        const auto action = ActionRegistry::action(step.text);
        if (!action)
            return done(std::string(AutomationPhrases::noAction.text()));
        ActionContext context;
        context.text = event.text;
        context.files = event.files;
        context.source = ActionSource::island;
        std::weak_ptr<RunState> weak = state;
        ActionEngine::execute(*action, context, std::nullopt, nullptr,
                              [this, alive, weak, done = std::move(done)](ActionResult result) {
                                  auto box = weak.lock();
                                  if (alive.expired() || !box)
                                      return;
                                  if (!result)
                                      return done(result.error().description());
                                  const ActionOutput& output = result.value();
                                  if (const auto* text = std::get_if<ActionOutput::Text>(&output.value)) {
                                      if (m_hosts.copyText)
                                          m_hosts.copyText(text->text);
                                  } else if (const auto* files = std::get_if<ActionOutput::Files>(&output.value)) {
                                      madeFiles(box, files->files);
                                      box->event.files = files->files;
                                      box->event.values["file"] =
                                          files->files.empty() ? std::string() : files->files.front().filename().string();
                                  }
                                  done(std::nullopt);
                              });
        return;
    }
    case SK::renameFile: {
        if (event.files.empty())
            return done(std::string(AutomationPhrases::noFile.text()));
        std::vector<std::pair<std::filesystem::path, std::filesystem::path>> moves;
        std::optional<std::string> unnamed;
        if (state->moves.empty()) {
            const auto names = AutomationRename::targets(event.files, step.text, now());
            for (std::size_t i = 0; i < names.places.size(); ++i)
                moves.emplace_back(event.files[i], names.places[i] == event.files[i] ? event.files[i]
                                                                                     : ActionFiles::free(names.places[i]));
            unnamed = names.failure;
        }
        std::weak_ptr<RunState> weak = state;
        return placeFiles(state, std::move(moves),
                          [weak, unnamed, done = std::move(done)](std::optional<std::string> failure) {
                              // Renamed up to the file the pattern gives no name, which ends the run.
                              if (!failure && unnamed)
                                  failure = unnamed;
                              if (auto box = weak.lock(); box && !failure && !box->event.files.empty())
                                  box->event.values["file"] = box->event.files.front().filename().string();
                              done(std::move(failure));
                          });
    }
    case SK::moveFile: {
        if (event.files.empty())
            return done(std::string(AutomationPhrases::noFile.text()));
        // An empty or relative folder would land in whatever folder the program happens to run in.
        const std::filesystem::path folder = expand(step.text);
        if (folder.empty() || !folder.is_absolute())
            return done(std::string(AutomationPhrases::badFolder.text()));
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        if (error)
            return done(error.message());
        std::vector<std::pair<std::filesystem::path, std::filesystem::path>> moves;
        if (state->moves.empty())
            for (const auto& file : event.files)
                moves.emplace_back(file, ActionFiles::free(folder / file.filename()));
        return placeFiles(state, std::move(moves), std::move(done));
    }
    case SK::shelf:
        if (!event.files.empty()) {
            if (m_hosts.shelveFiles)
                m_hosts.shelveFiles(event.files);
        } else if (event.text && m_hosts.shelveText) {
            m_hosts.shelveText(*event.text);
        }
        return done(std::nullopt);
    case SK::wait: {
        const auto seconds = std::clamp<std::int64_t>(step.number, 0, 600);
        m_hosts.loop.after(std::chrono::seconds(seconds), [alive, done = std::move(done)] {
            if (!alive.expired())
                done(std::nullopt);
        });
        return;
    }
    }
    done(std::nullopt);
}

void AutomationEngine::switchOutput(const std::shared_ptr<RunState>& state, std::string name, int search, Done done) {
    const auto listed = m_hosts.outputs ? m_hosts.outputs() : std::nullopt;
    std::optional<std::string> found;
    if (listed && !name.empty())
        for (const std::string& output : *listed)
            if (QString::fromStdString(output).contains(QString::fromStdString(name), Qt::CaseInsensitive)) {
                found = output;
                break;
            }
    std::weak_ptr<int> alive = m_alive;
    if (found) {
        if (m_hosts.selectOutput)
            m_hosts.selectOutput(*found);
        m_hosts.loop.after(kSwitchPause, [alive, done = std::move(done)] {
            if (!alive.expired())
                done(std::nullopt);
        });
        return;
    }
    m_hosts.loop.after(kSwitchPause, [this, alive, state, name, search, done = std::move(done)]() mutable {
        if (alive.expired())
            return;
        if (m_hosts.reloadOutputs)
            m_hosts.reloadOutputs();
        if (search >= kSwitchSearches)
            return done(AutomationPhrases::noDevice(name));
        switchOutput(state, std::move(name), search + 1, std::move(done));
    });
}

} // namespace pelmora
