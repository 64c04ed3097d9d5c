// SPDX-License-Identifier: MIT
#include <Base/SystemReader.h>

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <unistd.h>

using namespace base;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

class SystemReaderFixture : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "base-proc-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
        fs::create_directories(m_root / "proc");
        put("proc/stat", "cpu  100 5 50 1000 20 1 2 3 0 0\ncpu0 50 2 25 500 10 0 1 1 0 0\n"
                         "intr 12345\nbtime 1800000000\nprocesses 999\n");
        put("proc/meminfo",
            "MemTotal:       16000 kB\nMemFree:         4000 kB\nMemAvailable:    9000 kB\n"
            "Buffers:          100 kB\nCached:          3000 kB\nSwapTotal:       2048 kB\n"
            "SwapFree:        1024 kB\n");
        // A shell, started 250 ticks (2.5 s) after boot.
        addProcess(1200, "1200 (bash) S 1 1200 1200 0 -1 4194560 " + ticksFields(250), "bash\n",
                   std::string("/bin/bash\0--login\0", 18), "/usr/bin/bash");
        // A name with a space and a parenthesis, which must not shift the fields.
        addProcess(1300, "1300 (my (odd) app) R 1200 1300 1200 0 -1 0 " + ticksFields(1000),
                   "my (odd) app\n", std::string("./app\0", 6), "/opt/app");
        // A kernel thread: no command line, no readable executable.
        addProcess(2, "2 (kthreadd) S 0 0 0 0 -1 2129984 " + ticksFields(0), "kthreadd\n", "", "");
        fs::create_directories(m_root / "proc/self");
        fs::create_directories(m_root / "proc/4000"); // vanished half way: no stat
    }
    void TearDown() override { fs::remove_all(m_root); }

    // The fields from minflt (10th) to starttime (22nd), with the start time given.
    static std::string ticksFields(int start) {
        return "0 0 0 0 0 0 0 0 20 0 1 0 " + std::to_string(start) + " 1000 100\n";
    }

    void put(const std::string& relative, const std::string& text) {
        fs::create_directories((m_root / relative).parent_path());
        std::ofstream(m_root / relative, std::ios::binary) << text;
    }
    void addProcess(int pid, const std::string& stat, const std::string& comm,
                    const std::string& cmdline, const std::string& exe) {
        std::string folder = "proc/" + std::to_string(pid);
        put(folder + "/stat", stat);
        put(folder + "/comm", comm);
        put(folder + "/cmdline", cmdline);
        if (!exe.empty())
            fs::create_symlink(exe, m_root / folder / "exe");
    }

    fs::path m_root;
};

} // namespace

TEST_F(SystemReaderFixture, ReadsTheProcessTable) {
    SystemReader reader(m_root, 100);
    auto table = reader.processes();
    ASSERT_EQ(table.size(), 3u);
    EXPECT_EQ(table[0].pid, 2);
    EXPECT_EQ(table[0].name, "kthreadd");
    EXPECT_TRUE(table[0].commandLine.empty());
    EXPECT_EQ(table[0].executablePath, "");
    EXPECT_EQ(table[0].startTime, WallTime{1'800'000'000s});

    const ProcessInfo& shell = table[1];
    EXPECT_EQ(shell.pid, 1200);
    EXPECT_EQ(shell.parentPid, 1);
    EXPECT_EQ(shell.name, "bash");
    EXPECT_EQ(shell.commandLine, (std::vector<std::string>{"/bin/bash", "--login"}));
    EXPECT_EQ(shell.executablePath, "/usr/bin/bash");
    EXPECT_EQ(shell.startTime, WallTime{1'800'000'000s} + 2500ms);

    const ProcessInfo& odd = table[2];
    EXPECT_EQ(odd.name, "my (odd) app");
    EXPECT_EQ(odd.parentPid, 1200);
    EXPECT_EQ(odd.startTime, WallTime{1'800'000'010s});

    EXPECT_EQ(reader.process(1300)->name, "my (odd) app");
    EXPECT_FALSE(reader.process(4000).has_value());
    EXPECT_FALSE(reader.process(77).has_value());
}

TEST_F(SystemReaderFixture, ReadsCpuAndMemoryTotals) {
    SystemReader reader(m_root, 100);
    auto cpu = reader.cpuTimes();
    ASSERT_TRUE(cpu.has_value());
    EXPECT_EQ(cpu->user, 100u);
    EXPECT_EQ(cpu->steal, 3u);
    EXPECT_EQ(cpu->total(), 1181u);
    EXPECT_EQ(cpu->busy(), 161u);

    auto memory = reader.memory();
    ASSERT_TRUE(memory.has_value());
    EXPECT_EQ(memory->totalBytes, 16000u * 1024);
    EXPECT_EQ(memory->availableBytes, 9000u * 1024);
    EXPECT_EQ(memory->cachedBytes, 3000u * 1024);
    EXPECT_EQ(memory->swapFreeBytes, 1024u * 1024);

    put("proc/meminfo", "MemTotal: 8 kB\nMemFree: 2 kB\n"); // an old kernel without MemAvailable
    EXPECT_EQ(reader.memory()->availableBytes, 2048u);
    put("proc/stat", "garbage\n");
    EXPECT_FALSE(reader.cpuTimes().has_value());
    EXPECT_TRUE(reader.processes().empty()); // no boot time, no honest start times
    EXPECT_FALSE(SystemReader(m_root / "nowhere").memory().has_value());
}

TEST(SystemReader, FindsThisProcessOnTheLiveSystem) {
    SystemReader reader;
    auto self = reader.process(::getpid());
    ASSERT_TRUE(self.has_value());
    EXPECT_EQ(self->parentPid, ::getppid());
    EXPECT_EQ(self->name, "base_tests");
    ASSERT_FALSE(self->commandLine.empty());
    EXPECT_EQ(self->executablePath, fs::read_symlink("/proc/self/exe").string());
    auto now = std::chrono::system_clock::now();
    EXPECT_LE(self->startTime, now + 2s);
    EXPECT_GT(self->startTime, now - 10min);
    EXPECT_GT(reader.cpuTimes()->total(), 0u);
    EXPECT_GT(reader.memory()->totalBytes, 0u);
}

TEST_F(SystemReaderFixture, ReadsEachProcesssProcessorTimeAndTheMemoryPressure) {
    // utime 70 and stime 30 ticks.
    addProcess(1400, "1400 (busy) R 1 1400 1400 0 -1 0 0 0 0 0 70 30 0 0 20 0 1 0 5 1000 100\n", "busy\n", "", "/usr/bin/busy");
    SystemReader reader(m_root, 100);
    auto times = reader.processTimes();
    std::map<int, std::uint64_t> byPid;
    for (const auto& time : times)
        byPid[time.pid] = time.ticks;
    EXPECT_EQ(byPid, (std::map<int, std::uint64_t>{{2, 0}, {1200, 0}, {1300, 0}, {1400, 100}}));
    // Kernel threads are told apart: kthreadd, a worker with the kernel-thread flag (and a name
    // with a space), and a child of kthreadd; a program whose parent is the shell is not one.
    addProcess(1500, "1500 (kworker/0:1 events) I 2 0 0 0 -1 69238880 0 0 0 0 9 3 0 0 20 0 1 0 5 0 0\n", "kworker/0:1\n", "", "");
    addProcess(1600, "1600 (rcu_gp) I 2 0 0 0 -1 0 0 0 0 0 4 4 0 0 20 0 1 0 5 0 0\n", "rcu_gp\n", "", "");
    addProcess(1700, "1700 (ksoftirqd/0) S 0 0 0 0 -1 2129984 0 0 0 0 1 1 0 0 20 0 1 0 5 0 0\n", "ksoftirqd/0\n", "", "");
    std::map<int, bool> kernel;
    for (const auto& time : reader.processTimes())
        kernel[time.pid] = time.kernel;
    EXPECT_EQ(kernel, (std::map<int, bool>{{2, true}, {1200, false}, {1300, false}, {1400, false}, {1500, true},
                                           {1600, true}, {1700, true}}));
    EXPECT_EQ(reader.executablePath(1400), "/usr/bin/busy");
    EXPECT_EQ(reader.executablePath(2), "");
    EXPECT_EQ(reader.processName(1300), "my (odd) app");
    EXPECT_EQ(reader.ticksPerSecond(), 100);
    EXPECT_TRUE(SystemReader(m_root / "nowhere").processTimes().empty());

    EXPECT_FALSE(reader.memoryPressure().has_value());
    put("proc/pressure/memory", "some avg10=12.50 avg60=3.00 avg300=1.00 total=99\n"
                                "full avg10=0.75 avg60=0.00 avg300=0.00 total=7\n");
    auto pressure = reader.memoryPressure();
    ASSERT_TRUE(pressure);
    EXPECT_DOUBLE_EQ(pressure->someAvg10, 12.5);
    EXPECT_DOUBLE_EQ(pressure->fullAvg10, 0.75);
    put("proc/pressure/memory", "some avg10=x\n");
    EXPECT_FALSE(reader.memoryPressure().has_value());
}
