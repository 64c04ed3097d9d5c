// SPDX-License-Identifier: MIT
#pragma once

// Every text of the voice assistant: its island row, its spoken replies, its settings rows and
// its problem callout. Texts shown on screen are taken in the application's language
// (Phrase::text()); spoken replies in the language the assistant listens in (Phrase::text(language)).
// A "%@" is filled with fill(), never by a format call: "Volume %@%." keeps its bare percent.

#include "spine/Phrase.h"

#include <string>
#include <string_view>

namespace pelmora {

struct VoicePhrases {
    // The island row.
    static const Phrase listening;
    static const Phrase sayWhat;

    // Spoken replies.
    static const Phrase yes;
    static const Phrase hello;
    static const Phrase okay;
    static const Phrase done;
    static const Phrase welcome;
    static const Phrase goingQuiet;
    static const Phrase paused;
    static const Phrase playing;
    static const Phrase nothingPlaying;
    static const Phrase nextTrack;
    static const Phrase previousTrack;
    static const Phrase volume;
    static const Phrase whichVolume;
    static const Phrase muted;
    static const Phrase unmuted;
    static const Phrase noOutput;
    static const Phrase now;
    static const Phrase today;
    static const Phrase locking;
    static const Phrase displayOff;
    static const Phrase screenshot;
    static const Phrase opening;
    static const Phrase openingApp;
    static const Phrase assistantOff;
    static const Phrase busy;
    static const Phrase sample;

    // Settings rows.
    static const Phrase language;
    static const Phrase automatic;
    static const Phrase sound;
    static const Phrase bestVoice;
    static const Phrase bestVoiceNamed;
    static const Phrase ownVoices;
    static const Phrase macVoices;
    static const Phrase male;
    static const Phrase female;
    static const Phrase listen;
    static const Phrase openVoices;
    static const Phrase privacy;
    static const Phrase license;
    static const Phrase readLicense;
    static const Phrase ownVoice;
    static const Phrase ownVoiceComes;
    static const Phrase ownVoiceUnavailable;
    static const Phrase ownVoiceDownloading;
    static const Phrase ownVoicePreparing;
    static const Phrase ownVoiceReady;
    static const Phrase download;
    static const Phrase stop;

    // Problem callout.
    static const Phrase failed;
    static const Phrase needsMicrophone;
    static const Phrase needsMicrophoneWhy;
    static const Phrase needsSpeech;
    static const Phrase needsSpeechWhy;
    static const Phrase needsLanguage;
    static const Phrase needsLanguageWhy;
    static const Phrase dictationOff;
    static const Phrase noMicrophone;
    static const Phrase noMicrophoneWhy;
    static const Phrase tryAgain;
    static const Phrase openSettings;

    // The spoken confirmation of a new timer of that many minutes, in that language.
    static std::string timer(double minutes, Language spokenIn);
    // The hint that better system voices can be had, naming voices of the listening language,
    // in the application's language.
    static std::string moreVoices(Language listeningIn);
    // The voice model's licence on its public hub page, opened when no installed voice brings
    // its own licence file.
    static constexpr std::string_view licenseLink = "https://huggingface.co/Supertone/supertonic-3/blob/main/LICENSE";

    // The text with every "%@" replaced by the value, which is inserted as it stands.
    static std::string fill(std::string_view text, std::string_view value);
};

} // namespace pelmora
