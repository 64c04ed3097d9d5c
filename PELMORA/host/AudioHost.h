// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelmora {

class AudioTaps;

// The two sides of a sound device: what it plays and what it records.
enum class AudioScope { output, input };

// What carries a device's sound, as far as the sound server says.
enum class AudioTransport {
    unknown,
    builtIn,   // the computer's own card (a PCI or platform bus, or an internal form factor)
    usb,
    bluetooth,
    display,   // HDMI or DisplayPort: sound through a screen
    network,   // a server elsewhere on the network plays it
    aggregate, // several devices played together
    virtualDevice, // no hardware behind it (a null sink, a remapped or filtered device)
};

// One device seen from one side. Ids are the server's index plus one, so that 0 means no device;
// an output and an input may carry the same id, so every id goes with its scope.
struct AudioDevice {
    std::uint32_t id = 0;
    std::string uid;  // the server's name for it, which stays across restarts and replugging
    std::string name; // its description, as the person knows it
    AudioTransport transport = AudioTransport::unknown;
    std::string port;             // the active port's name; empty without ports
    bool headphonePort = false;   // the active port is a headphone jack
    std::optional<double> volume; // 0…1; absent without a volume control
    std::optional<bool> muted;    // absent without a mute control
    std::optional<double> balance; // 0 left … 1 right; absent when the channels cannot be balanced
    bool operator==(const AudioDevice&) const = default;
};

// One stream of a program that plays or records.
struct AudioProcess {
    std::uint32_t object = 0; // the stream, as an id of its own kind
    std::int32_t pid = -1;    // -1 when unknown
    bool output = false;      // it plays now
    bool input = false;       // it records now
    bool playback = false;    // a stream that plays (else one that records), running or not
    std::optional<std::string> appId; // the id the program gives itself, often its desktop id
    std::string appName;      // the name the program gives itself
    bool operator==(const AudioProcess&) const = default;
};

// The whole picture at one moment. A read that fails gives the neutral picture: no devices,
// defaults 0, no processes.
struct AudioSystem {
    bool connected = false;
    std::uint32_t defaultOutput = 0;
    std::uint32_t defaultInput = 0;
    std::vector<AudioDevice> outputs; // in the server's order
    std::vector<AudioDevice> inputs;  // monitors of outputs are left out
    std::vector<AudioProcess> processes;

    const std::vector<AudioDevice>& devices(AudioScope scope) const {
        return scope == AudioScope::output ? outputs : inputs;
    }
    std::uint32_t defaultDevice(AudioScope scope) const {
        return scope == AudioScope::output ? defaultOutput : defaultInput;
    }
    // nullptr when the scope has no device of that id.
    const AudioDevice* find(AudioScope scope, std::uint32_t id) const;
    // The first device of the scope with exactly this uid; none for an empty or unknown one.
    std::optional<std::uint32_t> device(AudioScope scope, std::string_view uid) const;
    // The device's shown name (shownName); "Device " and the id when the device is not known.
    std::string name(AudioScope scope, std::uint32_t id) const;
    // Whether the output is headphones (see isHeadphones); false when it is not known.
    bool isHeadphones(std::uint32_t output) const;
    // The process ids of the streams that record now, in order; unknown ones left out.
    std::vector<std::int32_t> inputPids() const;
};

// The name a person sees: the device's own, or "Device " and the id when it has none (the server
// could not read it, or it is blank).
std::string shownName(const AudioDevice& device);

// Headphones: any Bluetooth device; the computer's own card while its active port is the
// headphone jack; a USB device whose name speaks of a headset, headphones or earbuds (English,
// Russian or Ukrainian words, any case).
bool isHeadphones(const AudioDevice& device);

// The computer's sound devices as the sound features need them: one fresh picture at a time,
// writes that say whether the server took them, and the changes. Writes clamp their values to
// 0…1. Main thread only; observers are called on the main thread.
class AudioHost {
public:
    struct Change {
        enum class Kind {
            defaultOutput,
            defaultInput,
            devices, // a device came or went
            device,  // one device's volume, mute, balance or port
            processes, // a stream started, stopped or changed
        };
        Kind kind;
        AudioScope scope = AudioScope::output; // for `device`
        std::uint32_t id = 0;                  // for `device`
        bool operator==(const Change&) const = default;
    };

    virtual ~AudioHost() = default;

    virtual AudioSystem read() = 0;
    // Each is false when the server refused it, the device has no such control or is gone, or
    // there is no server.
    virtual bool setDefault(AudioScope scope, std::uint32_t id) = 0;
    virtual bool setVolume(AudioScope scope, std::uint32_t id, double volume) = 0;
    virtual bool setMuted(AudioScope scope, std::uint32_t id, bool muted) = 0;
    virtual bool setBalance(AudioScope scope, std::uint32_t id, double balance) = 0;
    // The taps on what programs play, on the same server; they live as long as the host.
    virtual AudioTaps& taps() = 0;

    int observe(std::function<void(const Change&)> observer);
    void unobserve(int id);

protected:
    // Tells every observer, on the main thread.
    void changed(const Change& change);

private:
    std::map<int, std::function<void(const Change&)>> m_observers;
    int m_nextObserver = 1;
};

// The permission to record what other programs play. The Linux sound server asks for none, so
// it is always granted; the other states are the answers of systems that ask.
namespace AudioCapturePermission {

enum class State { unknown, granted, denied };

State state();
// Calls `done` with whether capture is allowed, at once, on the calling thread.
void request(const std::function<void(bool)>& done);

} // namespace AudioCapturePermission

} // namespace pelmora
