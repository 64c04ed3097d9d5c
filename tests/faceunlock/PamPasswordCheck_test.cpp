// SPDX-License-Identifier: MIT
#include "host/PamPasswordCheck.h"

#include <gtest/gtest.h>

#include <fstream>

#include <sys/stat.h>
#include <unistd.h>

using namespace pelmora;

namespace {

// A PAM configuration folder of its own: "permit", "deny", and "match", whose stack hands the
// password to a script on its standard input (never its arguments) that accepts one word.
struct PamFolder {
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("pam-check-" + std::to_string(::getpid()));
    PamFolder() {
        std::filesystem::create_directories(path);
        std::ofstream(path / "permit") << "auth required pam_permit.so\n";
        std::ofstream(path / "deny") << "auth required pam_deny.so\n";
        const auto script = path / "check.sh";
        std::ofstream(script) << "#!/bin/sh\n"
                                 "read -r given\n"
                                 "[ $# -eq 0 ] && [ \"$given\" = 'correct horse' ]\n";
        ::chmod(script.c_str(), 0700);
        std::ofstream(path / "match")
            << "auth required pam_exec.so quiet expose_authtok " << script.string() << "\n";
    }
    ~PamFolder() { std::filesystem::remove_all(path); }
};

} // namespace

TEST(PamPasswordCheckTest, TheServiceStackDecides) {
    PamFolder folder;
    const std::string user = PamPasswordCheck::currentUser();
    ASSERT_FALSE(user.empty());
    struct Case {
        const char* service;
        const char* password;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {"permit", "anything", true},    {"permit", "", false},
        {"deny", "anything", false},     {"match", "correct horse", true},
        {"match", "wrong horse", false}, {"missing", "anything", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PamPasswordCheck(c.service, folder.path).verify(user, c.password), c.accepted)
            << c.service << " " << c.password;
    EXPECT_FALSE(PamPasswordCheck("permit", folder.path).verify("", "anything")) << "no user";
    EXPECT_FALSE(PamPasswordCheck("permit", folder.path).verify(user, std::string("a\0b", 3)));
}
