// SPDX-License-Identifier: MIT
#include "platform/Admin.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace pelmora;

namespace {

// Stand-ins for the system's authorisation program: real child processes that answer as it
// does (126 when the person dismissed the dialog, 127 when refused, else the command's status).
class AdminTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = std::filesystem::temp_directory_path() / ("admin-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }
    std::string launcher(const std::string& name, const std::string& body) {
        const auto path = folder / name;
        std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
        return path.string();
    }
    std::filesystem::path folder;
};

TEST_F(AdminTest, TheCommandRunsAsAnArgumentVector) {
    const std::string granted = launcher("granted", "exec \"$@\"");
    const auto out = folder / "out.txt";
    const std::vector<std::string> command{"/bin/sh", "-c", "printf '%s|' \"$@\" > \"$0\"", out.string(),
                                           "two words", "a \"quote\"", "back\\slash", "$(touch hacked)"};
    auto result = Admin::run(command, "PELMORA wants to \"install\" a helper", granted);
    ASSERT_TRUE(result) << result.error().message;
    std::ifstream in(out);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text, "two words|a \"quote\"|back\\slash|$(touch hacked)|");
    EXPECT_FALSE(std::filesystem::exists("hacked"));
}

TEST_F(AdminTest, CancelAndFailuresMapToTheirErrors) {
    const std::string granted = launcher("granted", "exec \"$@\"");
    struct Case {
        std::string launcher;
        std::vector<std::string> command;
        AdminError::Kind kind;
        std::string message;
    };
    const std::vector<Case> cases{
        {launcher("dismissed", "exit 126"), {"/bin/true"}, AdminError::Kind::cancelled, ""},
        {launcher("refused", "echo 'Error executing command as another user: Not authorized' >&2; exit 127"),
         {"/bin/true"}, AdminError::Kind::failed, "Error executing command as another user: Not authorized"},
        {granted, {"/bin/sh", "-c", "echo 'cannot write /etc/thing' >&2; exit 1"}, AdminError::Kind::failed,
         "cannot write /etc/thing"},
        {granted, {"/bin/sh", "-c", "exit 4"}, AdminError::Kind::failed, "error 4"},
        {granted, {}, AdminError::Kind::failed, "error 0"},
    };
    for (const Case& c : cases) {
        auto result = Admin::run(c.command, "prompt", c.launcher);
        ASSERT_FALSE(result) << c.launcher;
        EXPECT_EQ(result.error().kind, c.kind) << c.launcher;
        EXPECT_EQ(result.error().message, c.message) << c.launcher;
    }
    auto missing = Admin::run({"/bin/true"}, "prompt", (folder / "no-launcher").string());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, AdminError::Kind::failed);
    EXPECT_FALSE(missing.error().message.empty());
}

} // namespace
