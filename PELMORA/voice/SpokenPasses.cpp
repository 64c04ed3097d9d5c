// SPDX-License-Identifier: MIT
// The preparation of a reply for speech: the passes that are not about figures, and their order.
#include "voice/SpokenPatterns.h"
#include "voice/SpokenText.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pelmora {

namespace {

using spokenpass::Groups;
using spokenpass::inLanguage;
using spokenpass::PassRewrite;
using spokenpass::unicode;
using spokenpass::utf8;
using PassPair = std::pair<std::string_view, std::string_view>;

bool passValidUtf8(std::string_view text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    for (std::int32_t i = 0; i < length;) {
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        if (c < 0)
            return false;
    }
    return true;
}

const std::vector<PassPair>& passShortened(Language language) {
    static const std::vector<PassPair> ru = {
        {"т\\.\\s?е\\.", "то есть"},         {"т\\.\\s?д\\.", "так далее"}, {"т\\.\\s?п\\.", "тому подобное"},
        {"и\\s+др\\.", "и другие"},          {"напр\\.", "например"},       {"в\\s+т\\.\\s?ч\\.", "в том числе"}};
    static const std::vector<PassPair> uk = {{"т\\.\\s?д\\.", "так далі"},
                                             {"т\\.\\s?п\\.", "таке інше"},
                                             {"напр\\.", "наприклад"},
                                             {"у\\s+т\\.\\s?ч\\.", "у тому числі"},
                                             {"зокр\\.", "зокрема"}};
    static const std::vector<PassPair> en = {{"e\\.\\s?g\\.", "for example"},
                                             {"i\\.\\s?e\\.", "that is"},
                                             {"etc\\.", "et cetera"},
                                             {"vs\\.?", "versus"},
                                             {"approx\\.", "approximately"}};
    static const std::vector<PassPair> fr = {{"p\\.\\s?ex\\.", "par exemple"},
                                             {"c\\.-à-d\\.", "c’est-à-dire"},
                                             {"etc\\.", "et cetera"},
                                             {"env\\.", "environ"}};
    return inLanguage(language, en, ru, uk, fr);
}

// Written form, then its Russian and Ukrainian readings. Longer names come before the names
// they contain.
struct PassName {
    std::string_view written;
    std::string_view ru;
    std::string_view uk;
};

constexpr std::array<PassName, 64> kPassSlavicNames = {{
    {"PELMORA Mobile", "Пелмо́ра Мобайл", "Пелмора Мобайл"},
    {"PELMORA", "Пелмо́ра", "Пелмора"},
    {"Ostrel Cloud", "Острел Клауд", "Острел Клауд"},
    {"Telegram", "Телеграм", "Телеграм"},
    {"WhatsApp", "Вотсап", "Вотсап"},
    {"Viber", "Вайбер", "Вайбер"},
    {"Discord", "Дискорд", "Діскорд"},
    {"Slack", "Слак", "Слак"},
    {"Zoom", "Зум", "Зум"},
    {"Spotify", "Спотифай", "Спотіфай"},
    {"YouTube Music", "Ютуб Мьюзик", "Ютуб М’юзік"},
    {"YouTube", "Ютуб", "Ютуб"},
    {"Apple Music", "Эпл Мьюзик", "Епл М’юзік"},
    {"Apple TV", "Эпл Ти-Ви", "Епл Ті-Ві"},
    {"Apple", "Эпл", "Епл"},
    {"iPhone", "айфон", "айфон"},
    {"iPad", "айпад", "айпад"},
    {"MacBook Pro", "макбук про", "макбук про"},
    {"MacBook Air", "макбук эйр", "макбук ейр"},
    {"MacBook", "макбук", "макбук"},
    {"iMac", "аймак", "аймак"},
    {"macOS", "мак О-Эс", "мак О-Ес"},
    {"Mac", "Мак", "Мак"},
    {"iCloud", "айклауд", "айклауд"},
    {"AirPods Pro", "эйрподс про", "ейрподс про"},
    {"AirPods Max", "эйрподс макс", "ейрподс макс"},
    {"AirPods", "эйрподс", "ейрподс"},
    {"AirDrop", "эйрдроп", "ейрдроп"},
    {"AirPlay", "эйрплей", "ейрплей"},
    {"Bluetooth", "блютус", "блютуз"},
    {"Wi-Fi", "вай-фай", "вай-фай"},
    {"WiFi", "вай-фай", "вай-фай"},
    {"Finder", "Файндер", "Файндер"},
    {"Safari", "Сафари", "Сафарі"},
    {"Google Chrome", "Гугл Хром", "Гугл Хром"},
    {"Chrome", "Хром", "Хром"},
    {"Google", "Гугл", "Гугл"},
    {"Gmail", "Джимейл", "Джімейл"},
    {"Firefox", "Файрфокс", "Файрфокс"},
    {"Figma", "Фигма", "Фігма"},
    {"Notion", "Ноушн", "Ноушн"},
    {"Xcode", "Икс-код", "Ікс-код"},
    {"VS Code", "Ви-Эс Код", "Ві-Ес Код"},
    {"Visual Studio Code", "Вижуал Студио Код", "Віжуал Студіо Код"},
    {"Cursor", "Курсор", "Курсор"},
    {"Claude Code", "Клод Код", "Клод Код"},
    {"Claude", "Клод", "Клод"},
    {"ChatGPT", "Чат Джи-Пи-Ти", "Чат Джі-Пі-Ті"},
    {"OpenAI", "Оупен Эй-Ай", "Оупен Ей-Ай"},
    {"GitHub", "Гитхаб", "Гітхаб"},
    {"Microsoft", "Майкрософт", "Майкрософт"},
    {"Excel", "Эксель", "Ексель"},
    {"PowerPoint", "Пауэрпоинт", "Паверпойнт"},
    {"Photoshop", "Фотошоп", "Фотошоп"},
    {"Spotlight", "Спотлайт", "Спотлайт"},
    {"Siri", "Сири", "Сірі"},
    {"FaceTime", "Фейстайм", "Фейстайм"},
    {"Keynote", "Кейноут", "Кейноут"},
    {"Instagram", "Инстаграм", "Інстаграм"},
    {"TikTok", "Тикток", "Тікток"},
    {"Netflix", "Нетфликс", "Нетфлікс"},
    {"e-mail", "имейл", "імейл"},
    {"email", "имейл", "імейл"},
    {"OK", "окей", "окей"},
}};

const std::vector<PassPair>& passLexicon(Language language) {
    static const auto slavic = [](bool russian) {
        std::vector<PassPair> out;
        for (const PassName& name : kPassSlavicNames)
            out.emplace_back(name.written, russian ? name.ru : name.uk);
        return out;
    };
    static const std::vector<PassPair> ru = slavic(true);
    static const std::vector<PassPair> uk = slavic(false);
    static const std::vector<PassPair> en = {{"PELMORA", "Pell-moh-rah"}, {"Ostrel", "Osstrel"}, {"macOS", "mac O S"}};
    static const std::vector<PassPair> fr = {{"PELMORA", "Pelmorra"}, {"Ostrel", "Osstrel"}, {"macOS", "mac O S"}};
    return inLanguage(language, en, ru, uk, fr);
}

constexpr std::array<std::string_view, 26> kPassRuLetters = {
    "эй", "би", "си", "ди", "и",  "эф", "джи", "эйч", "ай", "джей",   "кей", "эл",  "эм",
    "эн", "оу", "пи", "кью", "ар", "эс", "ти",  "ю",   "ви", "дабл-ю", "икс", "уай", "зед"};
constexpr std::array<std::string_view, 26> kPassUkLetters = {
    "ей", "бі", "сі", "ді", "і",  "еф", "джі", "ейч", "ай", "джей",   "кей", "ел",  "ем",
    "ен", "оу", "пі", "к’ю", "ар", "ес", "ті",  "ю",   "ві", "дабл-ю", "ікс", "уай", "зед"};

struct PassSymbolWords {
    std::string_view about, equals, conjunction, number;
};

const PassSymbolWords& passSymbolWords(Language language) {
    static constexpr PassSymbolWords en{"about", "equals", "and", "number"};
    static constexpr PassSymbolWords ru{"примерно", "равно", "и", "номер"};
    static constexpr PassSymbolWords uk{"приблизно", "дорівнює", "і", "номер"};
    static constexpr PassSymbolWords fr{"environ", "égale", "et", "numéro"};
    return inLanguage(language, en, ru, uk, fr);
}

// "user:secret@host:8080" is said as "host": a password in a link is never read aloud, and
// neither is a port.
icu::UnicodeString passBareHost(icu::UnicodeString host) {
    if (const int32_t at = host.lastIndexOf(u'@'); at >= 0)
        host.remove(0, at + 1);
    if (host.startsWith(u"[")) {
        if (const int32_t close = host.indexOf(u']'); close >= 0)
            host.truncate(close + 1);
    } else if (const int32_t colon = host.indexOf(u':'); colon >= 0) {
        host.truncate(colon);
    }
    return host;
}

void passLinks(PassRewrite& rewrite, Language language) {
    const icu::UnicodeString dot = u" " + unicode(spokenpass::dotWord(language)) + u" ";
    rewrite.replace(u"https?://([^\\s/?#]+)[^\\s]*", false, [&dot](const Groups& g) -> std::optional<icu::UnicodeString> {
        icu::UnicodeString host = passBareHost(g[1].value_or(icu::UnicodeString()));
        if (host.startsWith(u"www."))
            host.remove(0, 4);
        icu::UnicodeString spoken;
        int32_t start = 0;
        while (start <= host.length()) {
            int32_t end = host.indexOf(u'.', start);
            if (end < 0)
                end = host.length();
            if (end > start) {
                if (!spoken.isEmpty())
                    spoken += dot;
                spoken.append(host, start, end - start);
            }
            start = end + 1;
        }
        return spoken;
    });
}

void passAbbreviations(PassRewrite& rewrite, Language language) {
    for (const auto& [fragment, words] : passShortened(language)) {
        const icu::UnicodeString spoken = unicode(words);
        rewrite.replace(u"(?<![\\p{L}\\p{N}])" + unicode(fragment) + u"(\\s*$|\\s+(?=\\p{Lu}))?", false,
                  [&spoken](const Groups& g) -> std::optional<icu::UnicodeString> {
                      if (g[1])
                          return spoken + u"." + *g[1];
                      return spoken;
                  });
    }
}

icu::UnicodeString passLiteral(const icu::UnicodeString& text) {
    icu::UnicodeString out;
    for (int32_t i = 0; i < text.length(); i = text.moveIndex32(i, 1)) {
        const UChar32 c = text.char32At(i);
        if (c < 0x80 && !u_isalnum(c) && c != ' ')
            out += u'\\';
        out.append(c);
    }
    return out;
}

void passNames(PassRewrite& rewrite, Language language) {
    icu::UnicodeString folded = rewrite.text();
    folded.foldCase();
    for (const auto& [writtenForm, spokenForm] : passLexicon(language)) {
        const icu::UnicodeString written = unicode(writtenForm);
        icu::UnicodeString foldedWritten = written;
        foldedWritten.foldCase();
        if (folded.indexOf(foldedWritten) < 0)
            continue;
        const icu::UnicodeString spoken = unicode(spokenForm);
        const icu::UnicodeString before = rewrite.text();
        rewrite.replace(u"(?<![\\p{L}\\p{N}])" + passLiteral(written) + u"(?![\\p{L}\\p{N}])", writtenForm != "OK",
                  [&spoken](const Groups&) -> std::optional<icu::UnicodeString> { return spoken; });
        if (rewrite.text() != before) {
            folded = rewrite.text();
            folded.foldCase();
        }
    }
}

std::optional<int> passClockField(const std::optional<icu::UnicodeString>& digits) {
    if (!digits || digits->isEmpty() || digits->length() > 2)
        return std::nullopt;
    int value = 0;
    for (int32_t i = 0; i < digits->length(); ++i) {
        const char16_t c = digits->charAt(i);
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c - u'0');
    }
    return value;
}

void passClockTimes(PassRewrite& rewrite, Language language) {
    if (language == Language::ru || language == Language::uk) {
        rewrite.replace(u"(?<![\\p{L}\\d:.,])(?:(\\p{L}+)\\s+)?(\\d{1,2}):(\\d{2})(?![\\d:])", false,
                  [language](const Groups& g) -> std::optional<icu::UnicodeString> {
                      const std::optional<int> hour = passClockField(g[2]), minutes = passClockField(g[3]);
                      if (!hour || !minutes || *hour > 23 || *minutes > 59)
                          return std::nullopt;
                      icu::UnicodeString spoken;
                      std::optional<std::string> before;
                      if (g[1]) {
                          spoken = *g[1] + u" ";
                          icu::UnicodeString lower = *g[1];
                          lower.toLower(icu::Locale::getRoot());
                          before = utf8(lower);
                      }
                      return spoken + unicode(SpokenText::time(*hour, *minutes, std::nullopt, before, language));
                  });
        return;
    }
    if (language == Language::fr) {
        rewrite.replace(u"(?<![\\d:.,])(\\d{1,2})(?::|\\s?h\\s?)(\\d{2})(?![\\d:])", false,
                  [](const Groups& g) -> std::optional<icu::UnicodeString> {
                      const std::optional<int> hour = passClockField(g[1]), minutes = passClockField(g[2]);
                      if (!hour || !minutes || *hour > 23 || *minutes > 59)
                          return std::nullopt;
                      return unicode(SpokenText::time(*hour, *minutes, std::nullopt, std::nullopt, Language::fr));
                  });
        return;
    }
    rewrite.replace(u"(?<![\\d:.,])(\\d{1,2}):(\\d{2})(?![\\d:])(\\s*([AaPp])\\.?\\s?[Mm](\\.)?(?![\\p{L}]))?", false,
              [](const Groups& g) -> std::optional<icu::UnicodeString> {
                  const std::optional<int> hour = passClockField(g[1]), minutes = passClockField(g[2]);
                  if (!hour || !minutes || *hour > 23 || *minutes > 59)
                      return std::nullopt;
                  std::optional<char> meridiem;
                  if (g[4])
                      meridiem = static_cast<char>(u_toupper(g[4]->char32At(0)));
                  icu::UnicodeString spoken =
                      unicode(SpokenText::time(*hour, *minutes, meridiem, std::nullopt, Language::en));
                  if (g[5])
                      spoken += u".";
                  return spoken;
              });
}

void passAcronyms(PassRewrite& rewrite, Language language) {
    if (language != Language::ru && language != Language::uk)
        return;
    const auto& letters = language == Language::uk ? kPassUkLetters : kPassRuLetters;
    rewrite.replace(u"(?<![\\p{L}\\p{N}])([A-Z]{2,5})(?![\\p{L}\\p{N}])", false,
              [&letters](const Groups& g) -> std::optional<icu::UnicodeString> {
                  const icu::UnicodeString& run = *g[1];
                  bool roman = true;
                  for (int32_t i = 0; i < run.length(); ++i)
                      roman = roman && icu::UnicodeString(u"IVXLC").indexOf(run.charAt(i)) >= 0;
                  if (roman)
                      return std::nullopt;
                  icu::UnicodeString spoken;
                  for (int32_t i = 0; i < run.length(); ++i) {
                      const char16_t c = run.charAt(i);
                      if (c < u'A' || c > u'Z')
                          continue;
                      if (!spoken.isEmpty())
                          spoken += u"-";
                      spoken += unicode(letters[static_cast<std::size_t>(c - u'A')]);
                  }
                  return spoken;
              });
}

void passSymbols(PassRewrite& rewrite, Language language) {
    const PassSymbolWords& words = passSymbolWords(language);
    const auto fixed = [](icu::UnicodeString with) {
        return [with = std::move(with)](const Groups&) -> std::optional<icu::UnicodeString> { return with; };
    };
    rewrite.replace(u"\\s&\\s", false, fixed(u" " + unicode(words.conjunction) + u" "));
    rewrite.text().findAndReplace(u"№", unicode(words.number) + u" ");
    // A sign glued to the word before it still needs a space there, or the word runs into "about".
    rewrite.replace(u"(?<=[\\p{N}\\p{L}])[~≈]\\s?(?=[\\p{N}\\p{L}])", false, fixed(u" " + unicode(words.about) + u" "));
    rewrite.replace(u"[~≈]\\s?(?=[\\p{N}\\p{L}])", false, fixed(unicode(words.about) + u" "));
    rewrite.replace(u"\\s=\\s", false, fixed(u" " + unicode(words.equals) + u" "));
    rewrite.replace(u"\\s\\+\\s", false, fixed(u" " + unicode(SpokenText::plusWord(language)) + u" "));
}

// The figure passes; dates and versions give back their input when they are left out.
void passDates(PassRewrite& rewrite, Language language) {
    rewrite.text() = spokenpass::dates(rewrite.text(), language);
}

void passVersions(PassRewrite& rewrite, Language language) {
    rewrite.text() = spokenpass::versions(rewrite.text(), language);
}

void passNumbers(PassRewrite& rewrite, Language language) {
    rewrite.text() = spokenpass::numbers(rewrite.text(), language);
}

icu::UnicodeString passTidySpace(const icu::UnicodeString& text) {
    icu::UnicodeString out;
    bool gap = false;
    for (int32_t i = 0; i < text.length(); i = text.moveIndex32(i, 1)) {
        const UChar32 c = text.char32At(i);
        if (u_isUWhiteSpace(c)) {
            gap = true;
            continue;
        }
        if (gap && !out.isEmpty())
            out += u' ';
        gap = false;
        out.append(c);
    }
    return out;
}

} // namespace

std::string SpokenText::prepare(std::string_view text, Language language) {
    if (!passValidUtf8(text))
        return {};
    icu::UnicodeString spoken = unicode(text);
    for (void (*pass)(PassRewrite&, Language) : {&passLinks, &passAbbreviations, &passNames, &passClockTimes, &passDates,
                                                  &passVersions, &passNumbers, &passAcronyms, &passSymbols}) {
        PassRewrite rewrite(spoken);
        pass(rewrite, language);
        spoken = rewrite.result();
    }
    return utf8(passTidySpace(spoken));
}

} // namespace pelmora
