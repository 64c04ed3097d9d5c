// SPDX-License-Identifier: MIT
#pragma once

#include "phonelink/CloudTransport.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelmora {

// The relay this machine runs for the phone link: the Node.js script started as a child with its
// data folder and port, watched until it answers, stopped, and the addresses under which phones
// on the local network reach it. The phone-link service owns the one instance.
//
// `start()` blocks the calling thread while it waits (health checks 0.1 s apart, the Node.js
// version checks): the owner calls it off its main thread. `state`, `stop()` and the rest may be
// used from any thread. `onChange` runs on the thread that made the change (the starting thread,
// the caller of `stop()`, or the child's watcher when it ends on its own), outside any lock.
//
// The child dies with this program (parent-death signal, and the script's own watch of
// "--parent"), so releasing the object without `stop()` never leaves a relay behind for long.
//
// The port is shared by every user of the computer: a relay that answers on it is taken as this
// one only when it proves to know the secret the script keeps in its data folder ("owner.key",
// readable by this user alone). Any other relay there fails the start as `portTaken`.
class LocalCloudServer {
public:
    struct State {
        enum class Kind { off, starting, running, failed };
        Kind kind = Kind::off;
        std::string text; // shown to the person when failed

        static State off() { return {}; }
        static State starting() { return {Kind::starting, {}}; }
        static State running() { return {Kind::running, {}}; }
        static State failed(std::string text) { return {Kind::failed, std::move(text)}; }
        bool operator==(const State&) const = default;
    };

    // One network interface as addresses() sees it.
    struct Interface {
        std::string name;
        std::string ipv4; // numeric form
        bool up = false;
        bool loopback = false;
    };

    struct Options {
        // Where Node.js is looked for, in order.
        std::vector<std::filesystem::path> nodeCandidates = {"/usr/local/bin/node", "/usr/bin/node"};
        // The address the relay listens on; phones on the network need "0.0.0.0".
        std::string host = "0.0.0.0";
        // The pause before each health check.
        std::function<void()> pause;
        int checks = 60;
        // The computer's name and network interfaces behind addresses(); none: the system's.
        std::function<std::string()> hostName;
        std::function<std::vector<Interface>()> interfaces;
        // How long a pairing code, and a phone that claimed one, waits for the person; none:
        // the relay's own.
        std::optional<int> pairingLifeSeconds;
    };

    static constexpr int defaultPort = 8790;
    // The port in PELMORA_RELAY_PORT (1 to 65535), so two copies side by side, or a test beside
    // a person's own copy, need not share one; else the default.
    static int configuredPort();

    LocalCloudServer(std::filesystem::path folder, int port,
                     std::optional<std::filesystem::path> script);
    LocalCloudServer(std::filesystem::path folder, int port,
                     std::optional<std::filesystem::path> script, Options options);
    ~LocalCloudServer();
    LocalCloudServer(const LocalCloudServer&) = delete;
    LocalCloudServer& operator=(const LocalCloudServer&) = delete;

    // The script in the program's data folder (share/PELMORA/Cloud/server.mjs beside its bin folder),
    // when it is there.
    static std::optional<std::filesystem::path> bundledScript();

    State state() const;
    void setOnChange(std::function<void(const State&)> onChange);
    const std::filesystem::path& folder() const { return m_folder; }
    int port() const { return m_port; }
    const std::optional<std::filesystem::path>& script() const { return m_script; }
    // The child's process id while this object keeps one.
    std::optional<int> processId() const;

    // "http://127.0.0.1:<port>", the address this machine's own client uses.
    std::string address() const;
    // The trimmed content of "invite.txt", or nothing when missing, unreadable or empty.
    std::optional<std::string> invite() const;

    void start();
    void stop();

    // Up to three addresses under which other devices on the local network reach the relay.
    std::vector<std::string> addresses() const;
    // The choice behind addresses(), from a host name and the interface list in system order.
    static std::vector<std::string> addressesFrom(std::string_view hostName,
                                                  const std::vector<Interface>& interfaces, int port);

    // The Node.js program to use: the first candidate that runs and reports a version the script
    // runs on.
    std::optional<std::filesystem::path> node() const;
    // Whether a "--version" output names a Node.js the script runs on.
    static bool acceptsVersion(std::string_view output);

    // Whether this user's relay answers on the port: one that proves to know the secret in
    // the data folder.
    bool answers() const;

    // `inner` with the session's token kept from this relay's port unless the relay there proved
    // itself in its current run: a request with a token to it fails as unreachable, unsent, while
    // the state is anything but running (the run watched ended, or no start proved it yet).
    std::shared_ptr<const CloudTransport> guard(std::shared_ptr<const CloudTransport> inner) const;

    // Whether the relay should serve the local network (phones there), as the owner wants it
    // now; off until said otherwise. Only records the wish: `tellNetwork()` or the next start
    // carries it to the relay.
    void setServesNetwork(bool serves);
    bool servesNetwork() const;
    // Tells the running relay the wish last set, after it proved to be this user's; true when
    // the relay took it. Blocks like start().
    bool tellNetwork() const;

    static constexpr const char* ownerFileName = "owner.key";

private:
    struct Shared;
    struct Child;
    struct Watch;

    // Who answers on the port, and the process id its proof covers.
    enum class Answer { nobody, other, stranger, ours };
    struct Probe {
        Answer answer = Answer::nobody;
        int pid = 0;
    };
    Probe probe() const;
    // Running on a relay of an earlier run, watched until its process ends.
    bool adopt(int pid, std::uint64_t generation);
    std::optional<std::string> ownerSecret() const;

    void setState(const State& state);
    void fail(const std::string& text, std::uint64_t generation);
    static void terminate(const std::shared_ptr<Child>& child);

    std::filesystem::path m_folder;
    int m_port;
    std::optional<std::filesystem::path> m_script;
    Options m_options;
    std::shared_ptr<Shared> m_shared;
};

} // namespace pelmora
