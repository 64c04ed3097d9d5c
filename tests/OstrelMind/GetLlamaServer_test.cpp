// SPDX-License-Identifier: MIT
// scripts/get-llama-server with a stand-in for npm that hands over a package made here: a git
// bundle of a small C program that builds as the target llama-server. The script's own steps run
// for real (git, CMake, the compiler, the rename into the cache folder); nothing reaches the network.
#include "LocalServers.h"

#include <Base/ChildProcess.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

using namespace local;

namespace {

const char* const kFakeNpm = R"(#!/bin/sh
# Answers "npm pack ... --pack-destination DIR PACKAGE" with the package file named in
# PELMORA_TEST_PACKAGE, or fails as npm does when it cannot fetch.
echo "npm $*" >>"$PELMORA_TEST_CALLS"
destination=""
while [ $# -gt 0 ]; do
  case "$1" in
    --pack-destination) destination=$2; shift ;;
  esac
  shift
done
if [ -z "$PELMORA_TEST_PACKAGE" ]; then
  echo "npm error code ENOTFOUND" >&2
  exit 1
fi
cp "$PELMORA_TEST_PACKAGE" "$destination/node-llama-cpp-0.0.0.tgz"
)";

const char* const kSourceCMake = R"(cmake_minimum_required(VERSION 3.16)
project(stand_in C)
# The copy goes into the package too: never tuned to the processor of the computer it is built on.
if(NOT DEFINED GGML_NATIVE OR GGML_NATIVE)
  message(FATAL_ERROR "built for this computer's processor only")
endif()
add_executable(llama-server server.c)
set_target_properties(llama-server PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
)";

class GetLlamaServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(root() / "bin");
        fs::create_directories(root() / "tmp");
        writeFile(root() / "bin" / "npm", kFakeNpm);
        fs::permissions(root() / "bin" / "npm", fs::perms::owner_all);
    }

    const fs::path& root() const { return temp.path(); }
    fs::path releases() const { return root() / "cache" / "PELMORA" / "llama-server"; }
    fs::path target() const { return releases() / LocalModelRuntime::builtServerVersion(); }

    // Runs a shell command in `folder`; the test fails when it does.
    void shell(const fs::path& folder, const std::string& command)
    {
        base::ChildProcess child({"/bin/sh", "-c", command});
        child.workingDirectory = folder;
        child.environment = std::vector<std::string>{"PATH=/usr/bin:/bin", "HOME=" + root().string(),
                                                     "GIT_CONFIG_NOSYSTEM=1"};
        child.mergeStandardError = true;
        auto ran = child.run();
        ASSERT_TRUE(ran.ok() && ran->succeeded()) << command << "\n" << (ran.ok() ? ran->standardOutput : "");
    }

    // A package as npm would give it: package/llama/gitRelease.bundle holding a program whose
    // source is `server` (none: a package without the bundle).
    fs::path package(const std::string& name, const std::optional<std::string>& server)
    {
        const fs::path folder = root() / ("made-" + name);
        fs::create_directories(folder / "package" / "llama");
        writeFile(folder / "package" / "LICENSE", "MIT\n");
        writeFile(folder / "package" / "package.json", R"({"name":"node-llama-cpp"})");
        if (server) {
            const fs::path source = folder / "source";
            fs::create_directories(source / "gguf-py" / "gguf");
            writeFile(source / "CMakeLists.txt", kSourceCMake);
            writeFile(source / "server.c", *server);
            writeFile(source / "LICENSE", "MIT, the source's own\n");
            writeFile(source / "gguf-py" / "gguf" / "__init__.py", "WRITER = 'stand-in'\n");
            shell(source, "git init -q . && git add -A && "
                          "git -c user.name=t -c user.email=t@example.org commit -q -m source && "
                          "git bundle create -q ../package/llama/gitRelease.bundle --all");
        }
        shell(folder, "tar -czf package.tgz package");
        return folder / "package.tgz";
    }

    struct Run {
        int status = -1;
        std::string out;
        std::string err;
    };

    Run getServer(const std::optional<fs::path>& packageFile, std::vector<std::string> arguments = {})
    {
        std::vector<std::string> argv = {"/bin/bash", std::string(PELMORA_SOURCE_DIR) + "/scripts/get-llama-server"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        base::ChildProcess child(argv);
        child.environment = std::vector<std::string>{
            "PATH=" + (root() / "bin").string() + ":/usr/bin:/bin",
            "HOME=" + root().string(),
            "XDG_CACHE_HOME=" + (root() / "cache").string(),
            "TMPDIR=" + (root() / "tmp").string(),
            "PELMORA_JOBS=2",
            "CCACHE_DISABLE=1",
            "GIT_CONFIG_NOSYSTEM=1",
            "PELMORA_TEST_CALLS=" + (root() / "npm-calls").string(),
            "PELMORA_TEST_PACKAGE=" + (packageFile ? packageFile->string() : std::string()),
        };
        child.timeLimit = std::chrono::minutes(3);
        auto ran = child.run();
        if (!ran.ok())
            return {};
        return {ran->exitCode.value_or(-1), ran->standardOutput, ran->standardError};
    }

    int npmCalls() const
    {
        const std::string calls = readFile(root() / "npm-calls");
        return static_cast<int>(std::count(calls.begin(), calls.end(), '\n'));
    }

    // Nothing of a failed attempt stays: no release folder, no staging folder, no work folder.
    void expectNothingInstalled(const std::string& why) const
    {
        EXPECT_FALSE(fs::exists(target())) << why;
        if (fs::exists(releases())) {
            for (const auto& entry : fs::directory_iterator(releases())) {
                EXPECT_EQ(entry.path().filename(), ".lock") << why;
            }
        }
        EXPECT_TRUE(fs::is_empty(root() / "tmp")) << why;
    }

    TempFolder temp;
};

TEST_F(GetLlamaServer, EachFailurePartWaySaysWhereAndInstallsNothing)
{
    struct Case {
        std::string name;
        std::optional<fs::path> packageFile;
        std::string says;
    };
    const std::vector<Case> cases = {
        {"npm cannot fetch", std::nullopt, "npm could not fetch node-llama-cpp@"},
        {"no source bundle", package("empty", std::nullopt), "holds no llama.cpp source bundle"},
        {"source that does not build", package("broken", "int main(void) { return }\n"), "building llama-server failed"},
        {"a program that does not start", package("dead", "int main(void) { return 3; }\n"),
         "the built llama-server does not start"},
    };
    for (const Case& c : cases) {
        const Run run = getServer(c.packageFile);
        EXPECT_EQ(run.status, 1) << c.name << "\n" << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << c.name << "\n" << run.err;
        EXPECT_NE(run.err.find("nothing was installed"), std::string::npos) << c.name << "\n" << run.err;
        EXPECT_EQ(run.out, "") << c.name;
        expectNothingInstalled(c.name);
    }
    // And with nothing there, --check fails without building.
    const Run check = getServer(std::nullopt, {"--check"});
    EXPECT_EQ(check.status, 1);
    EXPECT_NE(check.err.find("run scripts/get-llama-server to build it"), std::string::npos) << check.err;
    EXPECT_EQ(npmCalls(), static_cast<int>(cases.size()));
}

TEST_F(GetLlamaServer, BuildsOnceIntoItsVersionsFolderAndThenOnlyPrintsThePath)
{
    // Another release's copy and a half-made folder of this one, as an earlier run may leave.
    fs::create_directories(releases() / "0.0.1");
    writeFile(releases() / "0.0.1" / "llama-server", "#!/bin/sh\nexit 0\n");
    writeFile(releases() / "0.0.1" / "complete", "0.0.1\n");
    fs::create_directories(target());
    writeFile(target() / "llama-server", "#!/bin/sh\nexit 0\n");
    fs::permissions(target() / "llama-server", fs::perms::owner_all);
    EXPECT_EQ(getServer(std::nullopt, {"--check"}).status, 1) << "a folder without its completion mark counts";
    // A complete copy of this release built for one computer's processor (as earlier runs made them).
    writeFile(target() / "complete", LocalModelRuntime::builtServerVersion() + "\n");
    EXPECT_EQ(getServer(std::nullopt, {"--check"}).status, 1) << "a copy tuned to this computer counts";
    fs::remove(target() / "complete");

    const fs::path packageFile =
        package("good", "#include <stdio.h>\nint main(void) { puts(\"version: stand-in\"); return 0; }\n");
    const Run first = getServer(packageFile);
    ASSERT_EQ(first.status, 0) << first.err;
    const fs::path server = target() / "llama-server";
    EXPECT_EQ(first.out, server.string() + "\n");
    EXPECT_NE(first.err.find("llama-server " + LocalModelRuntime::builtServerVersion() + " is ready"), std::string::npos)
        << first.err;
    EXPECT_EQ(::access(server.c_str(), X_OK), 0);
    EXPECT_EQ(readFile(target() / "gguf-py" / "gguf" / "__init__.py"), "WRITER = 'stand-in'\n");
    EXPECT_EQ(readFile(target() / "LICENSE"), "MIT, the source's own\n");
    EXPECT_EQ(readFile(target() / "complete"), LocalModelRuntime::builtServerVersion() + "\n");
    EXPECT_EQ(readFile(target() / "build-options"), "portable\n");
    EXPECT_TRUE(fs::is_empty(root() / "tmp"));
    EXPECT_EQ(readFile(releases() / "0.0.1" / "complete"), "0.0.1\n");
    EXPECT_EQ(npmCalls(), 1);
    const std::string calls = readFile(root() / "npm-calls");
    EXPECT_NE(calls.find("--ignore-scripts"), std::string::npos) << calls;
    EXPECT_NE(calls.find("node-llama-cpp@" + LocalModelRuntime::builtServerVersion()), std::string::npos) << calls;

    // Again, with npm failing now: the copy is reused, npm is not asked.
    const Run second = getServer(std::nullopt);
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(second.out, server.string() + "\n");
    const Run check = getServer(std::nullopt, {"--check"});
    EXPECT_EQ(check.status, 0) << check.err;
    EXPECT_EQ(check.out, server.string() + "\n");
    EXPECT_EQ(npmCalls(), 1);

    // The program finds that copy.
    EXPECT_EQ(LocalModelRuntime::builtServer((root() / "cache").string(), std::nullopt), server.string());
}

TEST_F(GetLlamaServer, AnUnknownArgumentIsRefused)
{
    const Run run = getServer(std::nullopt, {"--force"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("unknown argument: --force"), std::string::npos) << run.err;
    EXPECT_EQ(npmCalls(), 0);
}

} // namespace
