// SPDX-License-Identifier: MIT
// The assistant answering a typed question with a model on this computer: llama-server as
// scripts/get-llama-server builds it, and a tiny model with random weights in the person's models
// folder (it answers " ok" over and over, whatever it is asked).
#include "JourneyDesktop.h"

#include <cstdlib>

using namespace std::chrono_literals;
using pelmora::test::eventually;
using pelmora::test::Journey;
using pelmora::test::JourneyDesktop;

namespace assistant {

class AssistantJourney : public Journey {
protected:
    std::vector<std::string> peers() const override { return {"tesseract", "python3"}; }
    void SetUp() override {
        Journey::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // The server built for the person who runs the tests, found as the build script finds it.
        std::vector<std::string> own;
        for (const char* name : {"HOME", "XDG_CACHE_HOME"})
            if (const char* value = std::getenv(name))
                own.push_back(std::string(name) + "=" + value);
        auto check = desktop->spawn({"/bin/bash", std::string(PELMORA_SOURCE_DIR) + "/scripts/get-llama-server", "--check"},
                                    own);
        const auto line = check ? check->readLine(30s) : std::nullopt;
        if (!check || check->wait(30s) != 0 || !line || line->empty()) {
            if (const char* required = std::getenv("PELMORA_REQUIRE_LLAMA_SERVER"); required && *required == '1')
                FAIL() << "no llama-server built; scripts/get-llama-server builds it";
            GTEST_SKIP() << "no llama-server built; scripts/get-llama-server builds it";
        }
        server = *line;
    }
    std::filesystem::path server;
};

TEST_F(AssistantJourney, ATypedQuestionIsAnsweredByTheLocalModel) {
    // The built server where the program looks for it in the person's cache folder, and the
    // model among the person's models.
    const std::filesystem::path built = server.parent_path();
    const auto cache = desktop->home() / ".cache/PELMORA/llama-server";
    std::filesystem::create_directories(cache);
    std::filesystem::create_directory_symlink(built, cache / built.filename());
    const auto models = desktop->home() / ".local/share/PELMORA/Models";
    std::filesystem::create_directories(models);
    const auto write = desktop->spawn({"/usr/bin/python3", std::string(PELMORA_SOURCE_DIR) + "/tests/OstrelMind/tiny_gguf.py",
                                       (models / "tiny.gguf").string(), "7", "32768"},
                                      {"PYTHONPATH=" + (built / "gguf-py").string()});
    ASSERT_TRUE(write && write->wait(120s) == 0 && std::filesystem::exists(models / "tiny.gguf"))
        << "the tiny model could not be written";

    ASSERT_TRUE(desktop->launch({"--background"}));
    ASSERT_TRUE(desktop->started());
    ASSERT_TRUE(desktop->key("ctrl+alt+h"));
    const auto window = desktop->focusedProgramWindow(300, 300);
    ASSERT_TRUE(window) << "Ctrl+Alt+H showed no assistant with the keyboard; " << desktop->describeWindows();
    ASSERT_TRUE(desktop->type("Is the harbour open"));
    ASSERT_TRUE(desktop->key("Return"));
    std::string read;
    EXPECT_TRUE(eventually([&] {
        read = desktop->screenText(window->frame);
        return read.find("ok ok") != std::string::npos;
    }, 60s)) << "the assistant reads \"" << read << "\"";
    EXPECT_NE(read.find("harbour"), std::string::npos) << "the question is not shown: \"" << read << "\"";
}

} // namespace assistant
