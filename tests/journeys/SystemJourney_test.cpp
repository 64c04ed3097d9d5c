// SPDX-License-Identifier: MIT
// The system pane as a person reads it: the processor's load and the memory in use, read off the
// screen and held against the kernel's own figures in /proc at the same time.
#include "JourneyDesktop.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <regex>
#include <sstream>

using namespace std::chrono_literals;
using pelmora::test::eventually;
using pelmora::test::Journey;
using pelmora::test::JourneyDesktop;

namespace {

// All processors' busy and total ticks since boot, from the first line of /proc/stat.
std::pair<double, double> processorTicks() {
    std::ifstream in("/proc/stat");
    std::string cpu;
    double user = 0, nice = 0, system = 0, idle = 0, iowait = 0, irq = 0, softirq = 0, steal = 0;
    in >> cpu >> user >> nice >> system >> idle >> iowait >> irq >> softirq >> steal;
    const double busy = user + nice + system + irq + softirq + steal;
    return {busy, busy + idle + iowait};
}

// A field of /proc/meminfo in bytes.
double memoryField(const std::string& name) {
    std::ifstream in("/proc/meminfo");
    std::string key;
    double kilobytes = 0;
    std::string unit;
    while (in >> key >> kilobytes) {
        std::getline(in, unit);
        if (key == name + ":")
            return kilobytes * 1024;
    }
    return -1;
}

constexpr double kGigabyte = 1073741824.0;

class SystemJourney : public Journey {
protected:
    std::vector<std::string> peers() const override { return {"tesseract"}; }
};

TEST_F(SystemJourney, TheSystemPaneShowsTheProcessorAndMemoryTheKernelReports) {
    ASSERT_TRUE(desktop->launch({"--background"}));
    ASSERT_TRUE(desktop->started());
    std::string why;
    const auto panel = desktop->panelByHotKey(why);
    ASSERT_TRUE(panel) << why;
    // The third pane.
    ASSERT_TRUE(desktop->key("3"));

    // "Processor 73% · Memory 12%" under the title, "2.7 GB of 23.5 GB" on the memory tile.
    const std::regex load(R"(processor (\d+) ?%[^a-z0-9]{0,5}memory (\d+) ?%)");
    const std::regex amounts(R"((\d+[.,]\d) ?gb of (\d+[.,]\d) ?gb)");
    std::smatch loadRead, amountsRead;
    std::string said;
    double available = 0, processor = -1, shown = -1;
    // The program samples over a window of its own, on a machine whose load moves: its figure
    // is held against the kernel's over the last two readings, until the two agree.
    auto since = processorTicks();
    const bool agreed = eventually([&] {
        said = desktop->screenText(panel->frame);
        const auto now = processorTicks();
        processor = now.second > since.second ? 100 * (now.first - since.first) / (now.second - since.second) : 0;
        since = now;
        available = memoryField("MemAvailable");
        if (!std::regex_search(said, loadRead, load) || !std::regex_search(said, amountsRead, amounts))
            return false;
        shown = std::stod(loadRead[1]);
        return std::abs(shown - processor) <= 25;
    }, 30s);
    ASSERT_TRUE(loadRead.size() == 3 && amountsRead.size() == 3) << "the system pane reads \"" << said << "\"";
    EXPECT_TRUE(agreed) << "the processor's load shows " << shown << " %, the kernel's " << processor
                        << " %; the pane reads \"" << said << "\"";
    EXPECT_LE(shown, 100);

    const auto number = [](std::string text) {
        std::replace(text.begin(), text.end(), ',', '.');
        return std::stod(text);
    };
    const double total = memoryField("MemTotal");
    ASSERT_GT(total, 0);
    EXPECT_NEAR(number(amountsRead[2]), total / kGigabyte, 0.11) << "the memory's total; the pane reads \"" << said << "\"";
    // Others use memory meanwhile: a loose bound.
    EXPECT_NEAR(number(amountsRead[1]), (total - available) / kGigabyte, std::max(1.0, total / kGigabyte * 0.1))
        << "the memory in use; the pane reads \"" << said << "\"";
    EXPECT_NEAR(std::stod(loadRead[2]), 100 * (total - available) / total, 10)
        << "the memory's share; the pane reads \"" << said << "\"";
}

} // namespace
