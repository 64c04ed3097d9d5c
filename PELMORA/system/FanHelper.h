// SPDX-License-Identifier: MIT
#pragma once

// The privileged fan helper: a small program without Qt that runs as root as a system service,
// serves one request line per connection on its Unix socket ("hello", "set N", "auto") to its
// owner and to root only, and drives the hwmon fans. Fans go back to automatic control on
// "auto", after a silence and when the helper stops.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

namespace pelmora {

// One fan the helper can drive, with its own limits in revolutions per minute.
struct DrivenFan {
    std::string name; // "hwmon2/fan1"
    double minimum = 0;
    double maximum = 0;
};

// The fans a helper drives.
class FanDriver {
public:
    virtual ~FanDriver() = default;
    // The fans that can be driven now.
    virtual std::vector<DrivenFan> fans() = 0;
    // Every fan to the speed, each kept within its own limits; false when no fan took it.
    virtual bool hold(int rpm) = 0;
    // Every fan back to automatic control.
    virtual void release() = 0;
};

// The kernel's hwmon fans below a folder (/sys/class/hwmon): a fan with readable limits
// (fanN_min below fanN_max) and a writable fanN_target or pwmN. Holding switches pwmN_enable
// to manual (1) and writes the target, or the duty (0-255) in proportion to the speed;
// releasing puts back the control each fan had, automatic (2) when that was manual or unknown.
class HwmonFans final : public FanDriver {
public:
    explicit HwmonFans(std::filesystem::path root);
    std::vector<DrivenFan> fans() override;
    bool hold(int rpm) override;
    void release() override;

private:
    struct Fan {
        std::filesystem::path folder;
        int index = 0;
        DrivenFan limits;
        bool target = false; // fanN_target exists
    };
    std::vector<Fan> scan() const;
    std::filesystem::path m_root;
    // The pwmN_enable values found before the first hold, by file.
    std::vector<std::pair<std::filesystem::path, std::string>> m_saved;
};

// Fans held in memory: what was asked is kept in the fields.
class MemoryFans final : public FanDriver {
public:
    std::vector<DrivenFan> list;
    std::vector<std::optional<int>> held; // per fan; none: automatic
    std::vector<DrivenFan> fans() override { return list; }
    bool hold(int rpm) override;
    void release() override;
};

// The helper's answers and its silence rule, without the socket.
class FanHelper {
public:
    using Clock = std::chrono::steady_clock;
    FanHelper(FanDriver& driver, std::chrono::seconds silence);
    // The reply line (without its line feed) to one request line.
    std::string answer(std::string_view line, Clock::time_point now);
    // Hands the fans back after the silence; called about once a second.
    void tick(Clock::time_point now);
    // At the end: the fans go back to automatic.
    void stop();
    bool holding() const { return m_holding; }

private:
    FanDriver& m_driver;
    std::chrono::seconds m_silence;
    bool m_holding = false;
    Clock::time_point m_last{};
};

struct FanServeOptions {
    std::string socketPath = "/run/com.pelmora.fans.sock";
    uid_t owner = 0;
    // Set from a signal handler to end the loop.
    const std::atomic<bool>* stop = nullptr;
};

// The helper's command line: "--serve --owner UID", and for tests on a fixture tree also
// "--hwmon FOLDER", "--socket PATH" and "--silence SECONDS".
struct FanHelperCommand {
    uid_t owner = 0;
    std::string hwmon = "/sys/class/hwmon";
    std::string socketPath = "/run/com.pelmora.fans.sock";
    long long silence = 60;
};

// The command read from the arguments after the program's name; none for anything else. Started
// through pkexec (`pkexecUid`, its PKEXEC_UID), only the fixed line "--serve --owner
// <that user>" is taken: that is all the administrator's password was given for.
std::optional<FanHelperCommand> parseFanHelperCommand(const std::vector<std::string_view>& arguments,
                                                      std::optional<std::string_view> pkexecUid);

// Serves the socket until stop is set: 0, or 1 when the socket could not be made (said on
// stderr). The socket is the owner's, mode 0600; a peer that is neither the owner nor root is
// closed without a reply. A socket handed over by the service manager (LISTEN_FDS) is served as
// it is and left to it; otherwise the helper makes its own, replacing only an earlier socket of
// the owner's or its own (never another kind of file), and removes it at the end only while it
// is still the one it made.
int serveFans(FanHelper& helper, const FanServeOptions& options);

} // namespace pelmora
