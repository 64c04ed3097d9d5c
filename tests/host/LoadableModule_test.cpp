// SPDX-License-Identifier: MIT
// The program's modules found where the build and the installation put them, and the errors
// when they are not there.
#include "host/LoadableModule.h"

#include <Base/ChildProcess.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

using namespace pelmora;
namespace fs = std::filesystem;

namespace {

const std::string camera = "libpelmora-camera.so";

struct Folder {
    fs::path path;
    Folder() {
        std::string pattern = (fs::temp_directory_path() / "pelmora-modules-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~Folder() { fs::remove_all(path); }
};

base::ChildProcessResult probe(const fs::path& program, const std::string& file, const std::string& entry) {
    auto ran = base::ChildProcess({program.string(), file, entry}).run();
    EXPECT_TRUE(ran.ok());
    return ran.ok() ? *ran : base::ChildProcessResult{};
}

} // namespace

TEST(LoadableModule, AModuleTheTestIsLinkedWithOpensAndGivesItsEntry) {
    const auto found = modules::entry(camera, "pelmora_camera_make");
    ASSERT_TRUE(found) << found.error();
    EXPECT_NE(*found, nullptr);
    // Asked again, the same module answers.
    EXPECT_EQ(*modules::entry(camera, "pelmora_camera_make"), *found);
}

TEST(LoadableModule, AMissingEntryOrModuleIsAnErrorThatNamesIt) {
    const auto entry = modules::entry(camera, "pelmora_no_such_entry");
    ASSERT_FALSE(entry);
    EXPECT_NE(entry.error().find("pelmora_no_such_entry"), std::string::npos) << entry.error();

    const auto module = modules::entry("libpelmora-no-such-module.so", "pelmora_camera_make");
    ASSERT_FALSE(module);
    EXPECT_NE(module.error().find("libpelmora-no-such-module.so is not installed"), std::string::npos)
        << module.error();
}

// A copy of a program in a folder of its own finds the module by its own place, as the installed
// program (bin/ and lib/) does, and says where it looked when the module is in neither place.
TEST(LoadableModule, TheProgramsLibraryFolderThenItsOwnFolder) {
    const fs::path probeProgram = fs::path(PELMORA_BINARY_DIR) / "tests/host/module_probe";
    const fs::path module = fs::path(PELMORA_BINARY_DIR) / "lib" / camera;
    struct Case {
        const char* what;
        const char* moduleFolder; // under the root; none: no module
        bool found;
    };
    const Case cases[] = {
        {"in the library folder", "lib", true},
        {"beside the program", "bin", true},
        {"nowhere", nullptr, false},
        {"in another folder", "share", false},
    };
    for (const Case& test : cases) {
        Folder root;
        fs::create_directories(root.path / "bin");
        fs::copy_file(probeProgram, root.path / "bin/module_probe");
        if (test.moduleFolder) {
            fs::create_directories(root.path / test.moduleFolder);
            fs::copy_file(module, root.path / test.moduleFolder / camera);
        }
        const auto ran = probe(root.path / "bin/module_probe", camera, "pelmora_camera_make");
        if (test.found) {
            EXPECT_EQ(ran.exitCode, 0) << test.what << ": " << ran.standardOutput;
            EXPECT_EQ(ran.standardOutput, "found\n") << test.what;
        } else {
            EXPECT_EQ(ran.exitCode, 1) << test.what;
            EXPECT_NE(ran.standardOutput.find((root.path / "lib").string()), std::string::npos) << ran.standardOutput;
            EXPECT_NE(ran.standardOutput.find((root.path / "bin").string()), std::string::npos) << ran.standardOutput;
        }
    }
}

// A module that is there but cannot be opened says so, not that it is missing.
TEST(LoadableModule, AModuleThatDoesNotLoadSaysWhy) {
    Folder root;
    fs::create_directories(root.path / "bin");
    fs::create_directories(root.path / "lib");
    fs::copy_file(fs::path(PELMORA_BINARY_DIR) / "tests/host/module_probe", root.path / "bin/module_probe");
    { std::ofstream(root.path / "lib" / camera) << "not a shared object"; }
    const auto ran = probe(root.path / "bin/module_probe", camera, "pelmora_camera_make");
    EXPECT_EQ(ran.exitCode, 1);
    EXPECT_NE(ran.standardOutput.find("cannot be opened"), std::string::npos) << ran.standardOutput;
}
