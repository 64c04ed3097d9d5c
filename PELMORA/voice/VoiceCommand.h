// SPDX-License-Identifier: MIT
#pragma once

// The meaning of one spoken request, in English, Russian, Ukrainian or French at once: a fixed,
// ordered decision over the request's words. Anything that is no command becomes `assistant`
// with the whole text, a free question for the assistant. Pure: any thread.

#include <string>
#include <string_view>

namespace pelmora {

struct VoiceCommand {
    enum class Kind {
        music,
        volume,
        timer,
        pelmora,
        open,
        assistant,
        time,
        date,
        lockScreen,
        displayOff,
        screenshot,
        darkMode,
        stopListening,
        cancel,
        hello,
        thanks,
    };
    enum class Music { pause, play, next, previous };
    struct Volume {
        enum class Kind { set, up, down, mute, unmute };
        Kind kind = Kind::up;
        int level = 0; // for set: 0...100
        static Volume set(int level) { return {Kind::set, level}; }
        friend bool operator==(const Volume& a, const Volume& b) {
            return a.kind == b.kind && (a.kind != Kind::set || a.level == b.level);
        }
    };

    Kind kind = Kind::hello;
    Music music = Music::play;  // for music
    Volume volume;              // for volume
    double minutes = 0;         // for timer
    // For pelmora: a built-in suite action id; for open: the application's name as spoken; for
    // assistant: the request trimmed.
    std::string text;

    static VoiceCommand of(Kind kind) {
        VoiceCommand command;
        command.kind = kind;
        return command;
    }
    static VoiceCommand ofMusic(Music music) {
        VoiceCommand command = of(Kind::music);
        command.music = music;
        return command;
    }
    static VoiceCommand ofVolume(Volume volume) {
        VoiceCommand command = of(Kind::volume);
        command.volume = volume;
        return command;
    }
    static VoiceCommand timer(double minutes) {
        VoiceCommand command = of(Kind::timer);
        command.minutes = minutes;
        return command;
    }
    static VoiceCommand place(std::string action) { return withText(Kind::pelmora, std::move(action)); }
    static VoiceCommand open(std::string name) { return withText(Kind::open, std::move(name)); }
    static VoiceCommand assistant(std::string text) { return withText(Kind::assistant, std::move(text)); }

    // Never fails: no words give `hello`, anything not understood `assistant`.
    static VoiceCommand parse(std::string_view text);
    // Whether a request would be carried out as a command rather than asked of the assistant:
    // what the lead aliases of the wake word need before they wake.
    static bool isCommand(std::string_view text) { return parse(text).kind != Kind::assistant; }

    friend bool operator==(const VoiceCommand& a, const VoiceCommand& b);

private:
    static VoiceCommand withText(Kind kind, std::string text) {
        VoiceCommand command = of(kind);
        command.text = std::move(text);
        return command;
    }
};

// "music(pause)", "volume(set 30)", "timer(5)", "open(safari)": for test messages and logs.
std::string describe(const VoiceCommand& command);

} // namespace pelmora
