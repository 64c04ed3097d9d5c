// SPDX-License-Identifier: MIT
#pragma once

#include "system/SystemSnapshot.h"

#include "platform/Admin.h"
#include "spine/Phrase.h"

#include "host/DefaultsStore.h"
#include "host/RunLoop.h"

#include <Base/Clock.h>
#include <Base/Result.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pelmora {

// The fan texts in the four languages.
namespace FanPhrases {
extern const Phrase title;
extern const Phrase enable;
extern const Phrase enableBody;
extern const Phrase remove;
extern const Phrase prompt;
extern const Phrase removePrompt;
extern const Phrase automatic;
extern const Phrase smartWaiting;
extern const Phrase rise;
extern const Phrase top;
extern const Phrase speed;
extern const Phrase note;
extern const Phrase noHelper;
extern const Phrase refused;
extern const Phrase missingHelper;
extern const Phrase holdingFormat;
// The status line while a speed is held, the speed already formatted, in the current language.
std::string holding(const std::string& speed);
} // namespace FanPhrases

// What fan control asks of the machine. The program's link talks to the installed helper over
// its socket and runs privileged commands through pkexec; tests record the calls instead.
struct FanLink {
    // The installed helper program and its service unit exist as files.
    std::function<bool(const std::string& path)> isFile;
    // One request to the helper; none when nothing answered. Blocks; runs on any thread.
    std::function<std::optional<std::string>(const std::string& line)> exchange;
    // A command with administrator rights.
    std::function<base::Result<void, AdminError>(const std::vector<std::string>& command, const std::string& prompt)>
        admin;
    // The helper program shipped with this copy of PELMORA, when one is there and safe to copy
    // as root (owned by root, writable by nobody else).
    std::function<std::optional<std::string>()> shippedHelper;
    // The person's user id, whom the installed helper serves.
    unsigned uid = 0;

    // The running machine's link.
    static FanLink system();
    // The file's real path when root may copy it without anyone else having changed it: a
    // regular file that, with every folder above it up to / (or up to `top`, for trees whose
    // upper folders are known), belongs to root (or to `owner`) and that nobody else may write.
    // Otherwise someone could swap it between this check and the copy.
    static std::optional<std::string> copyableAsRoot(const std::filesystem::path& file, unsigned owner = 0,
                                                     const std::filesystem::path& top = "/");
};

// How the fans run: left to the system, on a temperature curve, at full speed or at a fixed
// level, set through the privileged fan helper. It installs the helper once as a system
// service, removes it on request, and sends it one target speed for all fans when it changed
// enough or a repeat is due. Main thread only; socket requests run in order on `queue`.
class FanControl {
public:
    enum class Mode { automatic, smart, max, manual };
    static constexpr Mode kModes[] = {Mode::automatic, Mode::smart, Mode::max, Mode::manual};
    static const char* rawValue(Mode mode); // "auto", "smart", "max", "manual"
    static std::optional<Mode> modeFromRaw(const std::string& raw);
    static const Phrase& title(Mode mode);

    struct Range {
        double min = 0;
        double max = 0;
        bool operator==(const Range&) const = default;
    };

    // Where the helper lives once installed, and its socket.
    static constexpr const char* kSocketPath = "/run/com.pelmora.fans.sock";
    static constexpr const char* kHelperPath = "/usr/local/libexec/com.pelmora.fanhelper";
    static constexpr const char* kUnitPath = "/etc/systemd/system/com.pelmora.fanhelper.service";
    static constexpr const char* kLabel = "com.pelmora.fanhelper";
    // The helper as shipped beside the program.
    static constexpr const char* kResource = "pelmora-fan-helper";

    // live: talk to the helper at all (the program always; pictures never).
    FanControl(RunLoop& main, RunLoop& queue, DefaultsStore& defaults, FanLink link, bool live);
    ~FanControl();
    FanControl(const FanControl&) = delete;
    FanControl& operator=(const FanControl&) = delete;

    bool installed() const { return m_installed; }
    bool connected() const { return m_connected; }
    bool busy() const { return m_busy; }
    const std::optional<std::string>& problem() const { return m_problem; }
    std::optional<int> holdingSpeed() const { return m_holding; }
    Mode mode() const { return m_mode; }
    double level() const { return m_level; }
    double start() const { return m_start; }
    double full() const { return m_full; }
    bool hot() const { return m_hot; }
    const std::optional<Range>& range() const { return m_range; }
    const std::optional<int>& lastSent() const { return m_lastSent; }

    void setMode(Mode mode);
    void setLevel(double level);
    void setStart(double degrees);
    void setFull(double degrees);

    // Each system sample: the fans and the temperature (none without a reading).
    void update(const std::vector<FanReading>& fans, std::optional<double> temperature);
    // The speed to hold for all fans; none while the system should drive them.
    std::optional<int> target() const;
    void refreshInstalled();
    // Both block while the administrator dialog and the commands run.
    void install();
    void uninstall();
    // Once, at quit: hands the fans back to the system if a speed may be held.
    void shutdown();

    // Observers hear of every change of what the fans card shows.
    int observe(std::function<void()> observer);
    void unobserve(int id);

    // One request over the helper's socket: the reply trimmed, none when nothing answered. At
    // most 2 s for sending and 2 s for receiving; only the first read counts (511 bytes).
    static std::optional<std::string> exchange(const std::string& line, const std::string& socketPath = kSocketPath);
    // The text between single quotes for the shell, each inner quote written '\''.
    static std::string shellQuote(const std::string& text);
    // The helper's service unit for the person.
    static std::string unitText(unsigned uid);
    // The privileged command lines: built only from the constants above, the user id and the
    // quoted path of the shipped helper.
    static std::string installLine(const std::string& shipped, unsigned uid);
    static std::string removalLine();

    // Shows a given state without a helper (panel pictures only).
    void preview(bool installed, std::optional<int> holding, std::optional<std::string> problem);

private:
    void changed();
    void apply();
    void request(std::string line, std::function<void(std::optional<std::string>)> done);
    void readSettings();

    RunLoop& m_main;
    RunLoop& m_queue;
    DefaultsStore& m_defaults;
    FanLink m_link;
    bool m_live;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);

    bool m_installed = false;
    bool m_connected = false;
    bool m_busy = false;
    std::optional<std::string> m_problem;
    std::optional<int> m_holding;
    Mode m_mode = Mode::automatic;
    double m_level = 0.5;
    double m_start = 60;
    double m_full = 88;
    std::optional<int> m_lastSent;
    std::optional<base::WallTime> m_lastSentAt; // none: the distant past
    std::optional<double> m_temperature;
    std::optional<Range> m_range;
    bool m_hot = false;
    Timer m_recheck;

    std::map<int, std::function<void()>> m_observers;
    int m_nextObserver = 1;
};

} // namespace pelmora
