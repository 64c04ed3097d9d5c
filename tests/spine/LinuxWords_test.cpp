// SPDX-License-Identifier: MIT
// The program speaks of the Linux computer in front of the person: no text it shows names a
// macOS thing (Mac, macOS, Finder, Dock, AirDrop, Homebrew, ~/Library, the App Store, System Settings,
// Notification Center, in each language) or draws a macOS key cap (⌘ ⌥ ⌃ ⇧).
// The copy tables are read in every language, and every string literal of the program's sources
// is read too, so the phrase groups, key-cap lists and texts written later are all covered.
#include "spine/CopyTable.h"

#include "host/Paths.h"

#include <gtest/gtest.h>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace pelmora {
namespace {

constexpr std::string_view kMacWholeWords[] = {"Mac",     "Macs",      "macOS",     "Finder",   "brew",
                                               "Homebrew", "Dock",     "AirDrop",   "Spotlight", "Launchpad",
                                               "Keychain",  "keychain", "Face ID"};
// Names of the macOS settings, its permissions, notification list and menu bar as each language writes them.
constexpr std::string_view kMacSigns[] = {
    "~/Library", "/opt/homebrew", "/Applications", "App Store", "⌘", "⌥", "⌃", "⇧", "Screen Recording",
    "Универсальн", "Універсальн",
    "System Settings", "System Preferences", "Notification Center", "menu bar", "Menu bar",
    "Системные настройки", "Системных настройках", "Системных настроек", "Центр уведомлений", "Центре уведомлений",
    "Системні параметри", "Системних параметрах", "Системних параметрів", "Центр сповіщень", "Центрі сповіщень",
    "Réglages Système", "Préférences Système", "centre de notifications", "Centre de notifications"};

bool macScanWordCharacterAt(std::string_view text, std::size_t index, bool before) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    auto i = static_cast<std::int32_t>(index);
    UChar32 c = 0;
    if (before) {
        if (i == 0)
            return false;
        U8_PREV(bytes, 0, i, c);
    } else {
        if (i >= length)
            return false;
        U8_NEXT(bytes, i, length, c);
    }
    return c == '_' || u_isalnum(c);
}

// The macOS words in a text: the names as whole words (so "machine" or "iMac" are not "Mac"),
// the home library folder and the key glyphs wherever they stand.
std::vector<std::string> macWordsIn(std::string_view text) {
    std::vector<std::string> found;
    for (std::string_view word : kMacWholeWords) {
        for (std::size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) {
            if (!macScanWordCharacterAt(text, at, true) && !macScanWordCharacterAt(text, at + word.size(), false)) {
                found.emplace_back(word);
                break;
            }
        }
    }
    for (std::string_view sign : kMacSigns)
        if (text.find(sign) != std::string_view::npos)
            found.emplace_back(sign);
    return found;
}

struct SourceLiteral {
    int line = 0;
    std::string text;
};

int macScanHexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

void macScanAppendCodePoint(std::string& out, std::uint32_t c) {
    char buffer[4];
    std::int32_t length = 0;
    UBool error = false;
    U8_APPEND(reinterpret_cast<std::uint8_t*>(buffer), length, 4, static_cast<UChar32>(c), error);
    if (!error)
        out.append(buffer, static_cast<std::size_t>(length));
}

// The value of an ordinary literal's body, its escapes resolved (\u, \U and \x give the
// characters and bytes the program really holds).
std::string macScanUnescaped(std::string_view body) {
    std::string out;
    for (std::size_t i = 0; i < body.size(); ++i) {
        if (body[i] != '\\' || i + 1 == body.size()) {
            out += body[i];
            continue;
        }
        const char kind = body[++i];
        if (kind == 'u' || kind == 'U' || kind == 'x') {
            const std::size_t most = kind == 'u' ? 4 : kind == 'U' ? 8 : 2;
            std::uint32_t value = 0;
            std::size_t digits = 0;
            while (digits < most && i + 1 < body.size() && macScanHexDigit(body[i + 1]) >= 0) {
                value = value * 16 + static_cast<std::uint32_t>(macScanHexDigit(body[++i]));
                ++digits;
            }
            if (kind == 'x')
                out += static_cast<char>(value);
            else
                macScanAppendCodePoint(out, value);
        } else {
            constexpr std::string_view from = "nt\\\"'", to = "\n\t\\\"'";
            const std::size_t which = from.find(kind);
            out += which == std::string_view::npos ? kind : to[which];
        }
    }
    return out;
}

bool macScanIdentifierCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Every string literal of a C++ source with the line it starts on; comments, character
// literals and digit separators are stepped over, raw strings taken as they stand.
std::vector<SourceLiteral> macScanLiterals(std::string_view source) {
    std::vector<SourceLiteral> literals;
    int line = 1;
    std::size_t i = 0;
    const auto advanceTo = [&](std::size_t end) {
        for (; i < end && i < source.size(); ++i)
            if (source[i] == '\n')
                ++line;
    };
    while (i < source.size()) {
        const char c = source[i];
        if (source.substr(i, 2) == "//") {
            advanceTo(source.find('\n', i));
        } else if (source.substr(i, 2) == "/*") {
            const std::size_t end = source.find("*/", i + 2);
            advanceTo(end == std::string_view::npos ? source.size() : end + 2);
        } else if (c >= '0' && c <= '9' && (i == 0 || !macScanIdentifierCharacter(source[i - 1]))) {
            // A number, with its digit separators.
            while (i < source.size() && (macScanIdentifierCharacter(source[i]) || source[i] == '.' || source[i] == '\''))
                ++i;
        } else if (c == '\'') {
            std::size_t end = i + 1;
            while (end < source.size() && source[end] != '\'' && source[end] != '\n')
                end += source[end] == '\\' ? 2 : 1;
            advanceTo(end + 1);
        } else if (c == '"') {
            // R"…", u8R"…", uR"…", UR"…" or LR"…".
            const bool raw = i > 0 && source[i - 1] == 'R' &&
                             (i < 2 || !macScanIdentifierCharacter(source[i - 2]) ||
                              std::string_view("8uUL").find(source[i - 2]) != std::string_view::npos);
            const int start = line;
            if (raw) {
                const std::size_t open = source.find('(', i);
                const std::string close = ")" + std::string(source.substr(i + 1, open - i - 1)) + "\"";
                const std::size_t end = source.find(close, open);
                literals.push_back({start, std::string(source.substr(open + 1, end - open - 1))});
                advanceTo(end + close.size());
            } else {
                std::size_t end = i + 1;
                while (end < source.size() && source[end] != '"' && source[end] != '\n')
                    end += source[end] == '\\' ? 2 : 1;
                literals.push_back({start, macScanUnescaped(source.substr(i + 1, end - i - 1))});
                advanceTo(end + 1);
            }
        } else {
            advanceTo(i + 1);
        }
    }
    return literals;
}

// Texts of the program that no person reads, each with why.
struct MacWordNotForPeople {
    std::string_view file;
    std::string_view begins;
    std::string_view why;
};
constexpr MacWordNotForPeople kMacWordNotForPeople[] = {
    {"PELMORA/actions/WebPage.cpp", "Mozilla/5.0 (Macintosh;",
     "the browser identity sent to web servers when a page is fetched"},
    // Names a reply may mention, matched to give the voice their reading; the program never shows them.
    {"PELMORA/voice/SpokenPasses.cpp", "macOS", "a name the spoken-text pass finds in a reply to read it aloud"},
    {"PELMORA/voice/SpokenPasses.cpp", "Mac", "a name the spoken-text pass finds in a reply to read it aloud"},
    {"PELMORA/voice/SpokenPasses.cpp", "Finder", "a name the spoken-text pass finds in a reply to read it aloud"},
    {"PELMORA/voice/SpokenPasses.cpp", "AirDrop", "a name the spoken-text pass finds in a reply to read it aloud"},
    {"PELMORA/voice/SpokenPasses.cpp", "Spotlight", "a name the spoken-text pass finds in a reply to read it aloud"},
    // Application names a spoken alias stands for; the finder looks them up among the installed entries.
    {"PELMORA/voice/AppFinder.cpp", "Finder", "an application name a spoken alias stands for, never shown"},
    {"PELMORA/voice/AppFinder.cpp", "System Settings", "an application name a spoken alias stands for, never shown"},
    {"PELMORA/voice/AppFinder.cpp", "App Store", "an application name a spoken alias stands for, never shown"},
    {"PELMORA/host/AtSpiAccessibility.cpp", "menu bar", "the accessibility bus's own role name, matched to find an application's menus"},
    {"PELMORA/calls/CallControls.cpp", "menu bar", "the accessibility bus's role name of a call application's menus, passed over among its windows"},
    {"PELMORA/agents/AgentRisk.cpp", "\\bsecurity", "a pattern that knows another system's password-reading command in a coding agent's request"},
    {"OstrelRuntime/src/ScopedAccessGuard.cpp", "keychain", "file name extensions of key stores, matched to refuse reading them"},
    {"OstrelRuntime/src/ScopedAccessGuard.cpp", "a key or keychain file", "the kind of a refused file, named after those key stores' files"},
};

bool macWordNotForPeople(const std::filesystem::path& relative, std::string_view text) {
    for (const MacWordNotForPeople& entry : kMacWordNotForPeople)
        if (relative == entry.file && text.starts_with(entry.begins))
            return true;
    return false;
}

std::string macScanReadFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The folders of the program's own code: the application, its libraries and the engine.
std::vector<std::filesystem::path> macScanProgramFolders(const std::filesystem::path& root) {
    std::vector<std::filesystem::path> folders;
    for (const auto& entry : std::filesystem::directory_iterator(root)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_directory() && (name == "PELMORA" || name == "PELMORAWidgets" || name == "libPELMORAMedia" ||
                                     name == "Base" || name.starts_with("Ostrel")))
            folders.push_back(entry.path());
    }
    return folders;
}

TEST(LinuxWords, TheScanFindsMacWordsAsAPersonReadsThem) {
    struct Case {
        std::string_view text;
        std::vector<std::string> words;
    };
    const Case cases[] = {
        {"Show in Finder", {"Finder"}},
        {"this Mac’s screen, on the Mac.", {"Mac"}},
        {"Ce Mac", {"Mac"}},
        {"Everything PELMORA adds to macOS", {"macOS"}},
        {"install it with “brew install llama.cpp”", {"brew"}},
        {"including ~/Library and ⌃⌥S", {"~/Library", "⌥", "⌃"}},
        {"Replace ⌘Tab, ⇧V", {"⌘", "⇧"}},
        {"Machine learning on this machine", {}},
        {"iMac, MacBook, finderCut, mac.health, Homebrewer", {}},
        {"Macон", {}},
        {"Ctrl+Alt+S opens it; Show in Files", {}},
        {"Windows and Dock, AirDrop", {"Dock", "AirDrop"}},
        {"Spotlight and Launchpad", {"Spotlight", "Launchpad"}},
        {"Key saved in Keychain", {"Keychain"}},
        {"kept in your keychain, after Face ID", {"keychain", "Face ID"}},
        {"kept in your keyring; keychains, Face IDs", {}},
        {"it’s free in the App Store", {"App Store"}},
        {"BeamDock, Docker, docking, showInDock, MemoryKeychain.h", {}},
        {"Open System Settings, or System Preferences", {"System Settings", "System Preferences"}},
        {"in Notification Center, from the menu bar", {"Notification Center", "menu bar"}},
        {"Needs Screen Recording and Универсальный доступ", {"Screen Recording", "Универсальн"}},
        {"Screen capture, input and windows, the accessibility bus", {}},
        {"«Системные настройки» и Центр уведомлений", {"Системные настройки", "Центр уведомлений"}},
        {"в Системных настройках, в Центре уведомлений", {"Системных настройках", "Центре уведомлений"}},
        {"«Системні параметри» й Центр сповіщень", {"Системні параметри", "Центр сповіщень"}},
        {"Réglages Système et le centre de notifications", {"Réglages Système", "centre de notifications"}},
        {"/opt/homebrew/bin or /Applications/X.app", {"/opt/homebrew", "/Applications"}},
        {"the system settings, notifications, the taskbar, /home/linuxbrew/.linuxbrew/bin", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(macWordsIn(c.text), c.words) << c.text;

    const std::string source = "// \"this Mac\" in a comment\n"
                               "/* \"⌘\" */ constexpr Phrase hint{\"Press \\u2325\", \"x\\xE2\\x8C\\x98\"};\n"
                               "int n = 1'000'000; char q = '\"'; auto r = R\"raw(a \"Finder\" b)raw\";\n"
                               "const char* s = \"one\" \"two\";\n";
    const auto literals = macScanLiterals(source);
    ASSERT_EQ(literals.size(), 5u);
    EXPECT_EQ(literals[0].text, "Press ⌥");
    EXPECT_EQ(literals[0].line, 2);
    EXPECT_EQ(literals[1].text, "x⌘");
    EXPECT_EQ(literals[2].text, "a \"Finder\" b");
    EXPECT_EQ(literals[2].line, 3);
    EXPECT_EQ(literals[3].text, "one");
    EXPECT_EQ(literals[4].text, "two");
}

TEST(LinuxWords, NoCopyTableNamesAMacThingInAnyLanguage) {
    for (Language language : {Language::en, Language::ru, Language::uk, Language::fr}) {
        ASSERT_FALSE(copyEntries(language).empty());
        for (const CopyEntry& entry : copyEntries(language))
            EXPECT_EQ(macWordsIn(entry.text), std::vector<std::string>{})
                << rawValue(entry.key) << " (" << static_cast<int>(language) << "): " << entry.text;
    }
}

TEST(LinuxWords, NoTextOfTheProgramNamesAMacThing) {
    const std::filesystem::path root = PELMORA_SOURCE_DIR;
    std::size_t files = 0, texts = 0;
    std::vector<std::string> hits;
    for (const auto& folder : macScanProgramFolders(root)) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
            const std::filesystem::path& file = entry.path();
            const std::string extension = file.extension().string();
            const std::filesystem::path relative = file.lexically_relative(root);
            if (!entry.is_regular_file())
                continue;
            std::vector<SourceLiteral> literals;
            if (extension == ".cpp" || extension == ".h" || extension == ".inc") {
                literals = macScanLiterals(macScanReadFile(file));
            } else if (file.filename().string().find(".desktop") != std::string::npos) {
                // A desktop entry is text for people line by line.
                std::istringstream lines(macScanReadFile(file));
                std::string text;
                for (int line = 1; std::getline(lines, text); ++line)
                    literals.push_back({line, text});
            } else {
                continue;
            }
            ++files;
            texts += literals.size();
            for (const SourceLiteral& literal : literals) {
                const auto words = macWordsIn(literal.text);
                if (words.empty() || macWordNotForPeople(relative, literal.text))
                    continue;
                hits.push_back(relative.string() + ":" + std::to_string(literal.line) + ": " + words.front() +
                               " in \"" + literal.text + "\"");
            }
        }
    }
    // The scan really read the program: hundreds of files, tens of thousands of texts.
    EXPECT_GT(files, 500u);
    EXPECT_GT(texts, 10000u);
    std::string report;
    for (const std::string& hit : hits)
        report += hit + "\n";
    EXPECT_TRUE(hits.empty()) << hits.size() << " texts name a macOS thing:\n" << report;
}

// The folder names an earlier version used, from a Mac's layout; only the move from them knows them.
bool earlierFolderName(std::string_view text) {
    if (text.find("Application Support") != std::string_view::npos || text.find("XK93TQ58LM") != std::string_view::npos)
        return true;
    for (std::string_view name : {"Caches", "Preferences"})
        if (text == name || text.find(std::string(name) + "/") != std::string_view::npos ||
            text.find("/" + std::string(name)) != std::string_view::npos)
            return true;
    return false;
}

TEST(LinuxWords, TheProgramsFoldersAreNamedAfterTheXdgFoldersTheyStandFor) {
    const Paths rooted = Paths::rootedAt("/tmp/p", "/home/ann");
    EXPECT_EQ(rooted.ownFolders(),
              (std::vector<std::filesystem::path>{"/tmp/p/data", "/tmp/p/cache", "/tmp/p/state", "/tmp/p/config"}));
    EXPECT_EQ(rooted.widgets, "/tmp/p/data/Widgets");
    for (std::string_view text : {"Application Support", "Preferences", "$PELMORA_HOME/Preferences/Shortcuts",
                                  "Caches/x", "XK93TQ58LM.com.pelmora.widgets"})
        EXPECT_TRUE(earlierFolderName(text)) << text;
    for (std::string_view text : {"Logs", "Open the preferences", "Preferences…", "config/Shortcuts"})
        EXPECT_FALSE(earlierFolderName(text)) << text;

    const std::filesystem::path root = PELMORA_SOURCE_DIR;
    std::size_t files = 0;
    std::vector<std::string> hits;
    for (const auto& folder : macScanProgramFolders(root)) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
            const std::filesystem::path& file = entry.path();
            const std::filesystem::path relative = file.lexically_relative(root);
            if (!entry.is_regular_file() || relative == "PELMORA/host/Paths.cpp")
                continue;
            const std::string extension = file.extension().string();
            std::vector<SourceLiteral> texts;
            if (extension == ".cpp" || extension == ".h") {
                texts = macScanLiterals(macScanReadFile(file));
            } else if (extension.empty() && macScanReadFile(file).starts_with("#!")) {
                // A script: every line.
                std::istringstream lines(macScanReadFile(file));
                std::string text;
                for (int line = 1; std::getline(lines, text); ++line)
                    texts.push_back({line, text});
            } else {
                continue;
            }
            ++files;
            for (const SourceLiteral& text : texts)
                if (earlierFolderName(text.text))
                    hits.push_back(relative.string() + ":" + std::to_string(text.line) + ": \"" + text.text + "\"");
        }
    }
    EXPECT_GT(files, 500u);
    std::string report;
    for (const std::string& hit : hits)
        report += hit + "\n";
    EXPECT_TRUE(hits.empty()) << report;
}

} // namespace

// The program's own pictures show the sample data of a Linux desktop (Firefox, Files, Terminal,
// LibreOffice, a Bluetooth headset), never a Mac's applications, devices or file kinds.
constexpr std::string_view kMacSamples[] = {"Safari", "Xcode", "AirPods", "Keynote", "FaceTime", "iMessage", "MacBook",
                                            ".dmg", ".key"};

bool pictureSource(const std::filesystem::path& file) {
    const std::string name = file.filename().string();
    for (std::string_view part : {"Render", "Pictures", "Preview", "Dump", "ClipPhrases"})
        if (name.find(part) != std::string::npos)
            return file.extension() == ".cpp";
    return false;
}

TEST(LinuxWords, ThePicturesSampleDataIsALinuxDesktops) {
    const std::filesystem::path root = PELMORA_SOURCE_DIR;
    std::size_t files = 0;
    std::vector<std::string> hits;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root / "PELMORA")) {
        if (!entry.is_regular_file() || !pictureSource(entry.path()))
            continue;
        ++files;
        for (const SourceLiteral& literal : macScanLiterals(macScanReadFile(entry.path())))
            for (std::string_view sample : kMacSamples)
                if (literal.text.find(sample) != std::string::npos)
                    hits.push_back(entry.path().lexically_relative(root).string() + ":" + std::to_string(literal.line) +
                                   ": " + std::string(sample) + " in \"" + literal.text + "\"");
    }
    EXPECT_GT(files, 10u);
    std::string report;
    for (const std::string& hit : hits)
        report += hit + "\n";
    EXPECT_TRUE(hits.empty()) << report;
}

} // namespace pelmora
