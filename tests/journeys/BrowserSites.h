// SPDX-License-Identifier: MIT
#pragma once

#include "JourneyDesktop.h"

#include <filesystem>
#include <memory>
#include <string>

namespace pelmora::test {

// A browser of the browser journeys, shut in a network of its own that holds only its loopback,
// with two sites beside it on 127.0.0.1 that let no other origin read them: the journeys' site,
// whose page shows its own picture and the other site's, and that other site.
class BrowserSites {
public:
    // Inside the browser's own network, where no other program listens.
    static constexpr int kSitePort = 18080;
    static constexpr int kOtherSitePort = 18081;
    static std::string site() { return "http://127.0.0.1:" + std::to_string(kSitePort); }
    static std::string otherSite() { return "http://127.0.0.1:" + std::to_string(kOtherSitePort); }
    // The picture both sites serve.
    static std::filesystem::path picture();

    // Runs `browser` (shell lines, the browser last; its descriptor 3 one end of a socket pair)
    // in that network once its loopback is up and the sites listen. The other end in `control`;
    // none, with the reason in `why`, when it did not start. A reason that starts with "no network
    // namespace" means this machine cannot make one: the journey is skipped then.
    static std::unique_ptr<TestProcess> start(JourneyDesktop& desktop, const std::string& browser, int& control,
                                              std::string& why);
};

} // namespace pelmora::test
