// SPDX-License-Identifier: MIT
#include "host/PocketSphinxGrammar.h"

#include <cctype>
#include <set>

namespace pelmora::sphinx {

namespace {

// The spoken commands, in words the English dictionary has.
constexpr const char* kCommands = R"(
<polite> = please | hey | okay;
<number> = one | two | three | four | five | six | seven | eight | nine | ten | eleven | twelve | fifteen |
           twenty | twenty five | thirty | forty | forty five | fifty | sixty | seventy | eighty | ninety | a hundred | hundred;
<unit> = second | seconds | minute | minutes | hour | hours;
<music> = (pause | play | stop | resume) [the] [music | song | track] | (next | previous | skip [the]) [track | song];
<volume> = [turn] [the] (volume | sound) (up | down) | louder | quieter | mute [the sound] |
           [set] [the] volume to <number> [percent];
<timer> = [set] [a] timer for <number> <unit> | <number> <unit> timer;
<clock> = what time is it | what's the time | what is the time | what day is it | what is the date |
          what's the date | what is today's date | what's today's date;
<screen> = lock [the] screen | turn off [the] (screen | display) | take a screenshot |
           [turn] (on | off) dark mode | dark mode (on | off);
<command> = <music> | <volume> | <timer> | <clock> | <screen> | stop listening | cancel | never mind |
            hello | hi | thanks | thank you;
)";

} // namespace

// Pronunciations of the hint words the English dictionary lacks, in its phone set.
const std::map<std::string, std::string>& ownWords() {
    static const std::map<std::string, std::string> words{{"pelmora", "P EH L M AO R AH"}};
    return words;
}

std::vector<std::string> hintWords(const std::vector<std::string>& hints) {
    std::set<std::string> seen;
    std::vector<std::string> out;
    for (const std::string& hint : hints) {
        std::string word;
        bool latin = !hint.empty();
        for (unsigned char c : hint) {
            if (c >= 0x80 || !std::isalpha(c))
                latin = false;
            word += char(std::tolower(c));
        }
        if (latin && ownWords().count(word) && seen.insert(word).second)
            out.push_back(word);
    }
    return out;
}

std::string grammar(const std::vector<std::string>& hints) {
    std::string out = "#JSGF V1.0;\ngrammar pelmora;\n";
    const std::vector<std::string> names = hintWords(hints);
    std::string name;
    for (const std::string& word : names)
        name += (name.empty() ? "" : " | ") + word;
    out += "public <utterance> = ";
    out += name.empty() ? "" : "[" + name + "] ";
    out += "[<polite>] [<command>];\n";
    out += kCommands;
    return out;
}

} // namespace pelmora::sphinx
