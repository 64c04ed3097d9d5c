// SPDX-License-Identifier: MIT
#include "BrowserSites.h"

#include <sys/socket.h>
#include <unistd.h>

namespace pelmora::test {

std::filesystem::path BrowserSites::picture() {
    return std::filesystem::path(PELMORA_SOURCE_DIR) / "PELMORA/browser/Extension/icons/48.png";
}

std::unique_ptr<TestProcess> BrowserSites::start(JourneyDesktop& desktop, const std::string& browser, int& control,
                                                 std::string& why) {
    const std::vector<std::string> shutIn{"unshare", "--user", "--map-root-user", "--net", "--pid", "--fork",
                                          "--kill-child", "--mount-proc", "/bin/sh", "-c"};
    auto probe = shutIn;
    probe.push_back("ip link set lo up");
    if (desktop.run(probe).status != 0) {
        why = "no network namespace with a loopback can be made here";
        return nullptr;
    }
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        why = "no socket pair";
        return nullptr;
    }
    const std::string server = std::string(PELMORA_BINARY_DIR) + "/tests/journeys/journey_web_server";
    const std::string servers = "'" + server + "' " + std::to_string(kSitePort) + " '" + picture().string() + "' " +
                                std::to_string(kOtherSitePort) + " 3>&- >/dev/null &\n'" + server + "' " +
                                std::to_string(kOtherSitePort) + " '" + picture().string() + "' 3>&- >/dev/null &\n";
    // The sites are up before the browser starts: each answers once it listens.
    std::string ready = "for i in $(seq 100); do";
    for (const int port : {kSitePort, kOtherSitePort})
        ready += " (exec 5<>/dev/tcp/127.0.0.1/" + std::to_string(port) + ") 2>/dev/null &&";
    ready += " break; sleep 0.05; done\n";
    // The browser's processes end with the namespace's first one, which ends with unshare.
    auto argv = shutIn;
    argv[argv.size() - 2] = "/bin/bash";
    argv.push_back("ip link set lo up || exit 90\n" + servers + ready + browser);
    auto process = TestProcess::start(endingWithTheTest(argv), desktop.env(), pair[1], false);
    ::close(pair[1]);
    if (!process) {
        ::close(pair[0]);
        why = "unshare did not start";
        return nullptr;
    }
    control = pair[0];
    return process;
}

} // namespace pelmora::test
