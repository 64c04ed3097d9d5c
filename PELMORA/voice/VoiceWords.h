// SPDX-License-Identifier: MIT
#pragma once

// The vocabulary of the voice command parser: the filler sets, the tests of one word and the
// readers of a request's word list (numbers, timer durations, the suite's places, questions
// about the time and the date). A word is a heard word of WakeWord::words() with "ё" made "е".
// The tables mix English, Russian, Ukrainian and French. Pure functions: any thread.

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace pelmora::voicewords {

using Words = std::vector<std::string>;
using List = std::initializer_list<std::string_view>;

const std::unordered_set<std::string>& particles();
const std::unordered_set<std::string>& prepositions();
bool isParticle(std::string_view word);
bool isPreposition(std::string_view word);

// Whether the word begins with one of the stems / equals one of the words.
bool begins(std::string_view word, List stems);
bool among(std::string_view word, List words);
// The word without a leading French elision ("l'", "d'", "j'", "n'", "qu'").
std::string_view strippedArticle(std::string_view word);
// begins() applied to the word without its elision.
bool beginsElided(std::string_view word, List stems);
// " words joined " contains " phrase " for one of the phrases: whole words in sequence.
bool phrase(const Words& words, List phrases);

bool isStateWord(std::string_view word);
bool isMediaWord(std::string_view word);
bool isQuestion(std::string_view word);
bool isOffWord(std::string_view word);
bool isPlayingWord(std::string_view word);
bool isHaltWord(std::string_view word);
bool isVolumeWord(std::string_view word);
bool isForeignSound(std::string_view word);
bool isScreenWord(std::string_view word);
bool isPutVerb(std::string_view word);
bool isLoosePlayVerb(std::string_view word);
bool isIntroducer(std::string_view word);
bool isResumeVerb(std::string_view word);
bool isSkipWord(std::string_view word);
bool isSwitchWord(std::string_view word);
bool isAnotherWord(std::string_view word);
bool isExplicitPlay(std::string_view word);
bool isReproduceVerb(std::string_view word);
bool isPreviousWord(std::string_view word);
bool isSoftAdjective(std::string_view word);
bool isGenericMusic(std::string_view word);
bool isUnit(std::string_view word);
bool isTimerVerb(std::string_view word);
bool isLockWord(std::string_view word);
bool isLockedState(std::string_view word);
bool isBlockVerb(std::string_view word);
bool isComputerWord(std::string_view word);
bool isSleepVerb(std::string_view word);
bool isNegation(std::string_view word);
bool wantsPlay(std::string_view word, bool media);
bool mentionsMedia(const Words& words);

// Spoken number words and their values.
const std::unordered_map<std::string, double>& numberWords();
// The value of a word written in ASCII digits; none for any other word, and for a value too
// large to be finite ("inf", "nan", "0x10", "1e30" and signs are no numbers).
std::optional<double> digitsValue(std::string_view word);
// The first number spoken, in digits or words.
std::optional<double> number(const Words& words);
// A volume percent from a number: held to 0...100 before rounding; none when not finite.
std::optional<int> volumeLevel(double number);
// Whether a number of minutes makes a timer: above 0 and at most a day.
bool isTimerMinutes(double minutes);
// The minutes of one unit word.
double unitMultiplier(std::string_view word);
bool mentionsHalfHour(const Words& words);
// The duration of a timer in minutes.
std::optional<double> duration(const Words& words);
bool asksTime(const Words& words);
bool asksDate(const Words& words);
// The built-in suite action of the place a request names.
std::optional<std::string> pelmoraPlace(const Words& words);

} // namespace pelmora::voicewords
