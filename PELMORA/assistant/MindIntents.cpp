// SPDX-License-Identifier: MIT
#include "assistant/MindIntents.h"

#include "assistant/MindPhrases.h"
#include "assistant/MindText.h"
#include "assistant/Stems.h"
#include "spine/FeatureGroup.h"
#include "photos/PhotoSearch.h"
#include "photos/PhotoWords.h"

#include <unicode/locid.h>
#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <memory>
#include <unordered_set>

namespace pelmora::MindIntents {

namespace {

// Every keyword list of the router, the tool choice and the automation parser.
struct Lists {
    // Routing.
    Stems mac{{"мак", "компьют", "компют", "систем", "ноутбук"}, {"mac", "macbook", "computer", "laptop", "system"}};
    Stems check{{"провер", "перевір", "диагност", "діагност", "проскан"}, {"check", "scan", "inspect", "diagnose"}};
    Stems slow{{"тормоз", "лага", "гальм", "тупит", "висн", "зависа", "перегр", "нагрел", "греет", "гріє", "грієть"},
               {"slow", "lag", "lags", "lagging", "hot", "overheating"}};
    Stems what{{},
               {"что", "що", "кто", "хто", "what", "whats", "who", "whos", "which", "почему", "чому", "why"}};
    Stems busy{{"груз", "жр", "нагруж", "занима", "использ", "використ", "хава", "їсть", "ест"},
               {"using", "uses", "eating", "eats", "taking", "hogging"}};
    Stems resources{{"процессор", "процесор", "памят", "батаре", "батар", "акумулятор", "заряд", "диск", "мест", "місц"},
                    {"cpu", "memory", "ram", "battery", "disk", "space", "storage", "processor"}};
    Stems howMuch{{}, {"сколько", "скільки", "how", "much"}};
    Stems sort{{"разбер", "разбир", "разлож", "рассорт", "отсорт", "сортир", "упоряд", "розбер", "розбир", "розклад",
                "відсорт", "посорт", "впорядк", "sort", "organi", "tidy"}};
    Stems downloads{{"загрузк", "завантаж", "download"}};
    Stems desktop{{"desktop"}, {"стол", "столе", "стіл", "столі"}};
    Stems documents{{"documents"}, {"документы", "документах", "документи"}};
    Stems meetings{{"встреч", "зустріч", "meeting", "календар", "calendar", "расписан", "розклад", "schedule",
                    "созвон", "событи", "поді", "event"}};
    Stems plans{{}, {"планы", "план", "плани", "plans", "plan", "дела", "справи"}};
    Stems days{{}, {"сегодня", "завтра", "сьогодні", "today", "tomorrow"}};
    Stems create{{"создай", "создать", "добав", "запланир", "назнач", "створ", "додай", "заплану", "призна", "create",
                  "add", "book", "запиш"}};
    Stems agentNames{{"агент", "agent", "claude", "codex", "cursor", "copilot", "opencode", "клод"}};
    Stems order{{"запуст", "поручи", "дай", "задач", "напиши", "напиш", "попрос", "доруч", "start", "run", "launch",
                 "ask", "tell", "give", "открой", "відкрий", "open"}};
    Stems able{{"умеешь", "умеет", "можешь", "вмієш", "можеш", "могу"}, {"can", "able", "do"}};
    Stems help{{}, {"помощь", "помоги", "допомога", "допоможи", "help", "справка", "инструкция", "інструкція"}};
    Stems on{{"включ", "верни", "вкл", "увімкн", "ввімкн", "поверни", "enable"}};
    Stems off{{"выключ", "отключ", "убер", "убра", "спрячь", "скрой", "вимкн", "відключ", "прибер", "сховай", "disable",
               "hide"},
              {"off"}};
    std::unordered_set<std::string> hello{"привет", "приветик", "здравствуй", "здравствуйте", "хай", "hello", "hi",
                                          "hey", "привіт", "вітаю", "добрый", "доброе", "добрий", "доброго", "день",
                                          "утро", "вечер", "ранку", "вечора", "good", "morning", "evening", "there",
                                          "салют", "йо", "ассистент", "асистент", "pelmora"};
    std::unordered_set<std::string> filler{"показывать", "показувати", "show", "the", "a", "an", "of", "in",
                                           "и", "і", "й", "в", "у", "with", "с", "з"};
    std::unordered_set<std::string> broad{"звук", "sound", "son", "окна", "вікна", "windows", "fenêtres", "dock"};

    // Tool choice.
    Stems files{{"файл", "папк", "folder", "file", "pdf", "загрузк", "завантаж", "download", "desktop", "документ",
                 "document", "архив", "архів", "zip"},
                {"тека", "теку", "теці", "теки", "теках", "стол", "стіл"}};
    Stems change{{"перемест", "переимен", "скопир", "удал", "создай", "собер", "перенес", "переміст", "перейменуй",
                  "скопіюй", "видал", "створ", "збер", "move", "rename", "copy", "delete", "trash", "create", "collect",
                  "make"}};
    Stems read{{"прочит", "прочт", "перескаж", "read", "summar"}};
    Stems automationWords{{"автоматиз", "automation", "сценари", "сценарі", "правил"},
                          {"когда", "коли", "when", "whenever"}};
    Stems clipboard{{"буфер", "clipboard", "скопиров", "скопіюв", "copied"}};
    Stems images{{"картинк", "изображ", "зображ", "png", "jpeg", "jpg", "heic", "конверт", "распозна", "розпізна",
                  "image", "convert", "screenshot", "скрин"}};
    Stems shelf{{"полк", "полиц", "shelf"}};
    Stems memory{{"запомн", "запамят", "вспомн", "згадай", "забуд", "remember", "recall", "forget"}};
    Stems notify{{"островк", "острівц", "уведомлен", "сповіщ", "notif", "island"}};
    Stems apps{{"приложени", "застосунк", "процесс", "процес", "app", "process"}};
    Stems features{{"функци", "функці", "feature", "настройк", "налашту", "setting"}};
    Stems translate{{"переведи", "переведите", "перевед", "переклад", "переклади", "translate"}, {"перевод"}};
    std::vector<std::pair<std::string, Stems>> targets{
        {"Ukrainian", Stems{{"украин", "україн", "ukrain"}}}, {"English", Stems{{"англ", "english"}}},
        {"Russian", Stems{{"русск", "російськ", "russian"}}}, {"French", Stems{{"француз", "french"}}},
        {"German", Stems{{"немец", "німецьк", "german"}}},    {"Spanish", Stems{{"испан", "іспанськ", "spanish"}}},
        {"Italian", Stems{{"итальян", "італійськ", "italian"}}}, {"Polish", Stems{{"польск", "польськ", "polish"}}}};

    // Automations.
    Stems automationTopic{{"автоматиз", "automation", "сценари", "сценарі"}};
    Stems cue{{},
              {"когда", "коли", "when", "whenever", "каждый", "каждое", "каждую", "ежедневно", "щодня", "щоранку",
               "кожен", "кожного", "every", "daily"}};
    Stems finished{{"закончи", "заверш", "законч", "finish", "done", "готов", "доделал", "зробив"}};
    Stems battery{{"батаре", "батар", "акумулятор", "battery", "заряд"}};
    Stems below{{"ниже", "меньше", "нижче", "менше", "below", "under", "упад", "опуст", "сяде"}};
    Stems headphones{{"наушник", "навушник", "headphone", "earbud", "колонк", "speaker", "bluetooth", "блютуз"},
                     {"airpods"}};
    Stems connect{{"подключ", "підключ", "connect", "plug", "надева", "надяг", "вставл"}};
    Stems disconnect{{"отключ", "відключ", "disconnect", "unplug", "сним", "знім", "зня", "сня", "вынима", "вийма"}};
    Stems charger{{"зарядк", "charger", "power", "адаптер"}, {"зарядку", "заряджання"}};
    Stems volume{{"громкост", "гучніст", "volume"}};
    Stems mics{{"микрофон", "мікрофон", "mic"}};
    Stems mute{{"выключ", "заглуш", "отключ", "вимкн", "mute"}};
    Stems output{{"переключ", "перемкн", "switch", "выведи", "виведи"}};
    Stems notice{{"покажи", "сообщи", "уведом", "напомни", "скажи", "повідом", "нагадай", "notify", "show", "tell"}};
    Stems play{{"проиграй", "сыграй", "програй", "зіграй", "play", "пискни", "сигнал", "beep"}};
};

const Lists& lists() {
    static const Lists built;
    return built;
}

bool has(const std::vector<std::string>& tokens, std::string_view word) {
    return std::find(tokens.begin(), tokens.end(), word) != tokens.end();
}

// ---- The catalogue's switches, as title words per phrase and language.

struct Candidate {
    std::string id;
    // Per phrase, per language: the significant words of the title.
    std::vector<std::array<std::vector<std::string>, 4>> phrases;
};

std::array<std::vector<std::string>, 4> titleWords(const Phrase& phrase) {
    std::array<std::vector<std::string>, 4> out;
    for (Language language : kAllLanguages) {
        auto& words = out[static_cast<std::size_t>(language)];
        for (auto& word : PhotoWords::tokens(phrase.text(language)))
            if (!lists().filler.contains(word))
                words.push_back(std::move(word));
    }
    return out;
}

const std::vector<Candidate>& candidates() {
    static const std::vector<Candidate> built = [] {
        std::vector<Candidate> out;
        const auto& guarded = FeatureGroup::personOnly();
        for (const auto& group : FeatureGroup::all()) {
            if (!guarded.contains(group.main.id))
                out.push_back({group.main.id, {titleWords(group.title), titleWords(group.main.title)}});
            for (const auto& option : group.options)
                if (!guarded.contains(option.id))
                    out.push_back({option.id, {titleWords(option.title)}});
        }
        return out;
    }();
    return built;
}

bool wordMatched(const std::string& word, const std::vector<std::string>& tokens) {
    const std::size_t length = MindText::scalars(word);
    const std::size_t stemLength = std::max<std::size_t>(length >= 2 ? length - 2 : 0, 3);
    const std::string_view stem = MindText::firstScalars(word, stemLength);
    for (const auto& token : tokens) {
        if (token == word)
            return true;
        if (std::string_view(token).starts_with(stem)) {
            const std::size_t tokenLength = MindText::scalars(token);
            const std::size_t difference = tokenLength > length ? tokenLength - length : length - tokenLength;
            if (difference <= 3)
                return true;
        }
    }
    return false;
}

// ---- The private tests of the router.

bool health(const std::vector<std::string>& t) {
    const Lists& l = lists();
    return (l.check.any(t) && l.mac.any(t)) || (l.slow.any(t) && l.mac.any(t)) ||
           (l.what.any(t) && l.busy.any(t) && l.resources.any(t)) || (l.howMuch.any(t) && l.resources.any(t)) ||
           (has(t, "health") && l.mac.any(t));
}

bool calendar(const std::vector<std::string>& t) {
    const Lists& l = lists();
    return (l.meetings.any(t) || (l.days.any(t) && l.plans.any(t))) && !l.create.any(t);
}

bool greeting(const std::vector<std::string>& t) {
    const Lists& l = lists();
    if (t.empty())
        return true;
    if (std::all_of(t.begin(), t.end(), [&](const std::string& token) { return l.hello.contains(token); }))
        return true;
    if (t.size() < 3 && l.help.any(t))
        return true;
    return (l.what.any(t) || has(t, "чем") || has(t, "чим")) && l.able.any(t) && t.size() < 9;
}

std::set<std::string> automationToolNames() {
    return {"automations.create", "automations.list", "automations.set_enabled", "automations.run"};
}

// ---- Regular expressions of the automation sentence.

// Steps a match may take before it is given up; a sentence is short, so this only stops a
// pathological input.
constexpr int32_t kMatchTimeLimit = 200;

struct Patterns {
    std::unique_ptr<icu::RegexPattern> threshold;
    std::unique_ptr<icu::RegexPattern> volume;
    std::unique_ptr<icu::RegexPattern> percent;
    std::unique_ptr<icu::RegexPattern> time;
    std::unique_ptr<icu::RegexPattern> quoted;
};

std::unique_ptr<icu::RegexPattern> compile(const char* pattern) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError error;
    std::unique_ptr<icu::RegexPattern> compiled(
        icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(pattern), 0, error, status));
    return U_SUCCESS(status) ? std::move(compiled) : nullptr;
}

const Patterns& patterns() {
    static const Patterns built{
        // No digit may follow the captured number: "below 100%" names no threshold at all.
        compile("(?:ниже|меньше|нижче|менше|below|under)\\D{0,12}?(\\d{1,2})(?!\\d)"),
        compile("(?:громкост|гучніст|volume)\\D{0,24}?(\\d{1,3})"),
        compile("(\\d{1,3})\\s*%"),
        compile("(\\d{1,2})[:.](\\d{2})"),
        compile("[«\"“](.+?)[»\"”]"),
    };
    return built;
}

// The groups of every match, in order; at most `limit` matches.
std::vector<std::vector<icu::UnicodeString>> matches(const icu::RegexPattern* pattern, const icu::UnicodeString& text,
                                                      std::size_t limit) {
    std::vector<std::vector<icu::UnicodeString>> out;
    if (!pattern)
        return out;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(text, status));
    if (U_FAILURE(status) || !matcher)
        return out;
    matcher->setTimeLimit(kMatchTimeLimit, status);
    while (out.size() < limit && matcher->find(status) && U_SUCCESS(status)) {
        std::vector<icu::UnicodeString> groups;
        for (int32_t g = 1; g <= matcher->groupCount(); ++g)
            groups.push_back(matcher->group(g, status));
        out.push_back(std::move(groups));
    }
    return out;
}

// ASCII decimal digits only; anything else does not parse.
std::optional<int> decimal(const icu::UnicodeString& digits) {
    if (digits.isEmpty() || digits.length() > 3)
        return std::nullopt;
    int value = 0;
    for (int32_t i = 0; i < digits.length(); ++i) {
        const char16_t c = digits.charAt(i);
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c - u'0');
    }
    return value;
}

std::string utf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

bool isNameTrim(UChar32 c) {
    return u_isWhitespace(c) || c == 0x85 || c == 0xA0 || c == '.' || c == ',' || c == ';' || c == ':' || c == '!' ||
           c == '?' || c == 0x2026;
}

std::string automationName(std::string_view text) {
    icu::UnicodeString name =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    const int32_t colon = name.indexOf(u':');
    if (colon >= 0) {
        icu::UnicodeString after = name.tempSubString(colon + 1);
        if (!after.isEmpty())
            name = after;
        else
            name = name.tempSubString(0, colon);
    }
    int32_t start = 0;
    int32_t end = name.length();
    while (start < end && isNameTrim(name.char32At(start)))
        start = name.moveIndex32(start, 1);
    while (end > start && isNameTrim(name.char32At(name.moveIndex32(end, -1))))
        end = name.moveIndex32(end, -1);
    const std::string trimmed = MindText::firstCharacters(utf8(name.tempSubString(start, end - start)), 80);
    if (trimmed.empty())
        return trimmed;
    // Upper-case the first character as a whole (a letter with its accents).
    const std::string first = MindText::firstCharacters(trimmed, 1);
    icu::UnicodeString head = icu::UnicodeString::fromUTF8(first);
    head.toUpper(icu::Locale::getRoot());
    return utf8(head) + trimmed.substr(first.size());
}

// A cue of repetition ("every", "daily", …) and a time of day that can be one.
bool recurring(const std::vector<std::string>& tokens, std::string_view text) {
    if (!lists().cue.any(tokens) || has(tokens, "when") || has(tokens, "whenever") || has(tokens, "когда") ||
        has(tokens, "коли"))
        return false;
    const icu::UnicodeString typed =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    for (const auto& groups : matches(patterns().time.get(), typed, 1)) {
        const auto hours = decimal(groups.at(0));
        const auto minutes = decimal(groups.at(1));
        return hours && minutes && *hours <= 23 && *minutes <= 59;
    }
    return false;
}

ostrel::JSONValue kindOnly(const char* kind) {
    ostrel::JSONObject object;
    object.set("kind", kind);
    return ostrel::JSONValue(std::move(object));
}

ostrel::JSONValue kindWith(const char* kind, const char* key, ostrel::JSONValue value) {
    ostrel::JSONObject object;
    object.set("kind", kind);
    object.set(key, std::move(value));
    return ostrel::JSONValue(std::move(object));
}

} // namespace

Route Route::runTool(ostrel::ToolName name, ostrel::JSONValue arguments) {
    Route route;
    route.kind = Kind::tool;
    route.tool = std::move(name);
    route.arguments = arguments.isObject() ? std::move(arguments) : ostrel::JSONValue(ostrel::JSONObject{});
    return route;
}

Route Route::reply(std::string text) {
    Route route;
    route.kind = Kind::answer;
    route.answer = std::move(text);
    return route;
}

Route Route::model(std::set<std::string> tools) {
    Route route;
    route.kind = Kind::model;
    route.tools = std::move(tools);
    return route;
}

Route Route::photos() {
    Route route;
    route.kind = Kind::photos;
    return route;
}

Route route(std::string_view text) {
    const Lists& l = lists();
    const auto tokens = PhotoWords::tokens(text);
    if (tokens.empty())
        return Route::model({});
    if (PhotoSearch::isPhotoRequest(text))
        return Route::photos();
    if (auto described = automation(tokens, text))
        return Route::runTool("automations.create", std::move(*described));
    // Something to do at a time every day that the sentence parser cannot make: the model makes
    // it with the automation tools, rather than a word of it ("schedule") reading as a look-up.
    if (recurring(tokens, text))
        return Route::model(automationToolNames());
    if (auto wanted = feature(tokens))
        return Route::runTool("pelmora.feature", ostrel::JSONObject{{"id", wanted->id}, {"on", wanted->on}});
    if (l.sort.any(tokens)) {
        const char* folder = l.downloads.any(tokens)   ? "~/Downloads"
                             : l.desktop.any(tokens)   ? "~/Desktop"
                             : l.documents.any(tokens) ? "~/Documents"
                                                       : nullptr;
        if (folder)
            return Route::runTool("files.sort_folder", ostrel::JSONObject{{"folder", folder},
                                                                          {"by", "type"},
                                                                          {"names", MindPhrases::folderNames()}});
    }
    if (health(tokens))
        return Route::runTool("mac.health", ostrel::JSONObject{});
    if (calendar(tokens))
        return Route::runTool("calendar.upcoming", ostrel::JSONObject{{"limit", 8}});
    if (l.agentNames.any(tokens) && !l.order.any(tokens) && !l.create.any(tokens))
        return Route::runTool("agents.status", ostrel::JSONObject{});
    if (greeting(tokens))
        return Route::reply(std::string(MindPhrases::capabilities.text()));
    return Route::model(tools(tokens));
}

std::optional<FeatureSwitch> feature(const std::vector<std::string>& tokens) {
    const Lists& l = lists();
    bool on = false;
    if (l.off.any(tokens) || (has(tokens, "turn") && has(tokens, "off")))
        on = false;
    else if (l.on.any(tokens) || (has(tokens, "turn") && has(tokens, "on")))
        on = true;
    else
        return std::nullopt;

    const std::string* best = nullptr;
    std::size_t bestScore = 0;
    for (const auto& candidate : candidates()) {
        for (const auto& phrase : candidate.phrases) {
            for (const auto& words : phrase) {
                if (words.empty())
                    continue;
                if (words.size() == 1 && l.broad.contains(words.front()))
                    continue;
                std::size_t score = 0;
                bool all = true;
                for (const auto& word : words) {
                    if (!wordMatched(word, tokens)) {
                        all = false;
                        break;
                    }
                    score += MindText::scalars(word);
                }
                if (all && score >= 1 && score > bestScore) {
                    bestScore = score;
                    best = &candidate.id;
                }
            }
        }
    }
    if (!best)
        return std::nullopt;
    return FeatureSwitch{*best, on};
}

std::optional<ostrel::JSONValue> automation(const std::vector<std::string>& tokens, std::string_view text) {
    const Lists& l = lists();
    if (!l.automationTopic.any(tokens) && !l.cue.any(tokens))
        return std::nullopt;

    const icu::UnicodeString typed =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    icu::UnicodeString lower = typed;
    lower.toLower(icu::Locale::getRoot());
    const Patterns& p = patterns();

    std::optional<int> threshold;
    if (auto found = matches(p.threshold.get(), lower, 1); !found.empty())
        threshold = decimal(found.front().at(0));
    std::optional<int> volume;
    if (auto found = matches(p.volume.get(), lower, 1); !found.empty())
        volume = decimal(found.front().at(0));
    if (!volume) {
        for (const auto& groups : matches(p.percent.get(), lower, 64)) {
            auto value = decimal(groups.at(0));
            if (value && (!threshold || *value != *threshold)) {
                volume = value;
                break;
            }
        }
    }

    const bool airpods = has(tokens, "airpods");
    ostrel::JSONValue trigger;
    std::string triggerKind;
    if (l.agentNames.any(tokens) && l.finished.any(tokens)) {
        triggerKind = "agentFinished";
        trigger = kindOnly("agentFinished");
    } else if (l.battery.any(tokens) && l.below.any(tokens) && threshold && *threshold >= 1 && *threshold <= 99) {
        triggerKind = "batteryBelow";
        trigger = kindWith("batteryBelow", "number", *threshold);
    } else if (l.headphones.any(tokens) && (l.connect.any(tokens) || l.disconnect.any(tokens))) {
        triggerKind = l.disconnect.any(tokens) ? "deviceDisconnected" : "deviceConnected";
        trigger = kindWith(triggerKind.c_str(), "text", airpods ? "AirPods" : "");
    } else if (l.charger.any(tokens) && (l.connect.any(tokens) || l.disconnect.any(tokens))) {
        triggerKind = l.disconnect.any(tokens) ? "powerDisconnected" : "powerConnected";
        trigger = kindOnly(triggerKind.c_str());
    } else if (auto found = matches(p.time.get(), typed, 1); !found.empty()) {
        auto hours = decimal(found.front().at(0));
        auto minutes = decimal(found.front().at(1));
        if (!hours || !minutes || *hours > 23 || *minutes > 59)
            return std::nullopt;
        triggerKind = "schedule";
        trigger = kindWith("schedule", "number", *hours * 60 + *minutes);
    } else {
        return std::nullopt;
    }

    ostrel::JSONArray steps;
    if (l.volume.any(tokens) && volume && *volume <= 100)
        steps.push_back(kindWith("setVolume", "number", *volume));
    if (l.mics.any(tokens))
        steps.push_back(kindOnly(l.mute.any(tokens) ? "muteMics" : "unmuteMics"));
    if (l.output.any(tokens) && (l.headphones.any(tokens) || has(tokens, "звук")))
        steps.push_back(kindWith("switchOutput", "text", airpods ? "AirPods" : ""));
    if (l.play.any(tokens))
        steps.push_back(kindWith("sound", "text", "complete"));
    if (l.notice.any(tokens)) {
        std::string noticeText;
        if (auto found = matches(p.quoted.get(), typed, 1); !found.empty())
            noticeText = utf8(found.front().at(0));
        else
            noticeText = triggerKind == "agentFinished" ? "{agent} · {project}" : "{device}";
        steps.push_back(kindWith("notice", "text", noticeText));
    }
    if (steps.empty())
        return std::nullopt;

    ostrel::JSONObject result;
    result.set("name", automationName(text));
    result.set("trigger", std::move(trigger));
    result.set("steps", std::move(steps));
    return ostrel::JSONValue(std::move(result));
}

std::set<std::string> tools(const std::vector<std::string>& tokens) {
    const Lists& l = lists();
    if (l.automationTopic.any(tokens))
        return automationToolNames();
    std::set<std::string> out;
    auto add = [&](std::initializer_list<const char*> names) { out.insert(names.begin(), names.end()); };
    if (l.files.any(tokens)) {
        if (l.change.any(tokens))
            add({"files.move", "files.rename", "files.copy", "files.trash", "files.make_folder", "files.collect",
                 "files.rename_by_date", "files.search", "files.list"});
        else if (l.read.any(tokens))
            add({"files.read_text", "files.search", "files.list"});
        else if (l.sort.any(tokens))
            add({"files.sort_folder", "files.list"});
        else
            add({"files.search", "files.list", "files.info", "files.large_files"});
    }
    if (l.automationWords.any(tokens))
        out.merge(automationToolNames());
    if (l.clipboard.any(tokens))
        add({"clipboard.search", "clipboard.copy"});
    if (l.images.any(tokens))
        add({"images.recognize_text", "images.convert", "photos.find"});
    if (l.shelf.any(tokens))
        add({"shelf.add"});
    if (l.memory.any(tokens))
        add({"memory.remember", "memory.recall", "memory.forget"});
    if (l.resources.any(tokens) || l.mac.any(tokens) || l.apps.any(tokens))
        add({"mac.health", "mac.processes", "mac.apps", "mac.disks"});
    if (l.meetings.any(tokens))
        add({"calendar.upcoming"});
    if (l.agentNames.any(tokens))
        add({"agents.status"});
    if (l.features.any(tokens) || l.on.any(tokens) || l.off.any(tokens))
        add({"pelmora.feature"});
    if (l.notify.any(tokens))
        add({"island.notify"});
    return out;
}

std::optional<std::string> instructions(const std::vector<std::string>& tokens) {
    const Lists& l = lists();
    if (!l.translate.any(tokens))
        return std::nullopt;
    std::string language = "English";
    for (const auto& [name, stems] : l.targets) {
        if (stems.any(tokens)) {
            language = name;
            break;
        }
    }
    return "This request asks for a translation into " + language + ". Reply with the " + language +
           " translation only, written entirely in the " + language + " alphabet, without quotes or comments.";
}

} // namespace pelmora::MindIntents
