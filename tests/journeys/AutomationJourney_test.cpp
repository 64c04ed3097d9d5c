// SPDX-License-Identifier: MIT
// An automation of the person's ("a PDF added to Downloads goes to Documents/PDF") firing when a
// file is copied into the watched folder while the program runs, as the file manager copies one.
#include "JourneyDesktop.h"

#include <QUuid>

#include <algorithm>
#include <csignal>
#include <ctime>
#include <fstream>
#include <thread>

using namespace std::chrono_literals;
using pelmora::test::eventually;
using pelmora::test::Journey;
using pelmora::test::JourneyDesktop;

namespace automation {

// A step of the automations file.
std::string stepJson(const std::string& kind, const std::string& text, int number = 35) {
    return R"({"flag": false, "id": ")" + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString() +
           R"(", "kind": ")" + kind + R"(", "label": "", "number": )" + std::to_string(number) + R"(, "text": ")" + text +
           R"("})";
}

class AutomationJourney : public Journey {
protected:
    std::vector<std::string> peers() const override { return {"gio"}; }
    std::filesystem::path automationsFile() const { return desktop->home() / ".local/share/PELMORA/automations.json"; }
    // One automation of the person's on PDFs landing in the folder, with these steps.
    void writeAutomation(const std::filesystem::path& watched, const std::vector<std::string>& steps) {
        std::string list;
        for (const std::string& step : steps)
            list += (list.empty() ? "" : ", ") + step;
        std::filesystem::create_directories(automationsFile().parent_path());
        std::ofstream(automationsFile()) << R"([{"conditions": [], "enabled": true,
  "id": "7A2C3B55-1C8F-4D2E-8B4C-3F6A7E8D9C01", "name": "PDF in Downloads", "runs": 0, "showInIsland": true,
  "steps": [)" + list + R"(],
  "trigger": {"extensions": "pdf", "kind": "fileAdded", "label": "", "number": 20, "text": ")" +
                                            watched.string() + R"(", "weekdays": []}}]
)";
    }
    // The runs the program counted, as it keeps them; none before it wrote the file.
    std::optional<long> runs() const {
        std::ifstream in(automationsFile());
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const auto at = text.find("\"runs\"");
        if (at == std::string::npos)
            return std::nullopt;
        return std::strtol(text.c_str() + text.find(':', at) + 1, nullptr, 10);
    }
    static std::vector<std::string> namesIn(const std::filesystem::path& folder) {
        std::vector<std::string> out;
        std::error_code error;
        for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
            out.push_back(it->path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    // The person's automations as the program keeps them, with one that sorts PDFs.
    void writeAutomation(const std::filesystem::path& watched) {
        const auto file = desktop->home() / ".local/share/PELMORA/automations.json";
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file) << R"([
  {
    "conditions": [],
    "enabled": true,
    "id": "6F1C2A44-0B7E-4C1D-9A3B-2E5F6D7C8B90",
    "name": "Sort PDFs",
    "runs": 0,
    "showInIsland": true,
    "steps": [
      {
        "flag": false,
        "id": "AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE",
        "kind": "moveFile",
        "label": "",
        "number": 35,
        "text": "~/Documents/PDF"
      }
    ],
    "trigger": {
      "extensions": "pdf",
      "kind": "fileAdded",
      "label": "",
      "number": 20,
      "text": ")" + watched.string() + R"(",
      "weekdays": []
    }
  }
]
)";
    }
};

TEST_F(AutomationJourney, APdfCopiedIntoDownloadsIsMovedToDocuments) {
    const auto downloads = desktop->home() / "Downloads";
    std::filesystem::create_directories(downloads);
    // Something already there when the program starts is no arrival.
    std::ofstream(downloads / "old.pdf") << "%PDF-1.4\n%old\n";
    writeAutomation(downloads);
    const auto source = desktop->home() / "harbour-timetable.pdf";
    std::ofstream(source) << "%PDF-1.4\n% harbour timetable\n%%EOF\n";
    const auto note = desktop->home() / "notes.txt";
    std::ofstream(note) << "not a PDF\n";

    ASSERT_TRUE(desktop->launch({"--background"}));
    ASSERT_TRUE(desktop->started());
    ASSERT_EQ(desktop->run({"gio", "copy", note.string(), downloads.string() + "/"}).status, 0);
    ASSERT_EQ(desktop->run({"gio", "copy", source.string(), downloads.string() + "/"}).status, 0);
    const auto sorted = desktop->home() / "Documents/PDF/harbour-timetable.pdf";
    EXPECT_TRUE(eventually([&] { return std::filesystem::exists(sorted); }, 20s))
        << "the PDF was not moved";
    EXPECT_FALSE(std::filesystem::exists(downloads / "harbour-timetable.pdf")) << "the PDF is still in Downloads";
    // Only the new PDF: the text file and the PDF from before stay.
    EXPECT_TRUE(std::filesystem::exists(downloads / "notes.txt"));
    EXPECT_TRUE(std::filesystem::exists(downloads / "old.pdf"));
    EXPECT_FALSE(std::filesystem::exists(desktop->home() / "Documents/PDF/old.pdf"));
}

// The downloads template without its move step: its rename leaves the file in the watched
// folder, under a name it gave it, which must not set it off again.
TEST_F(AutomationJourney, ARenameThatLeavesTheFileInTheWatchedFolderRunsOnce) {
    const auto downloads = desktop->home() / "Downloads";
    std::filesystem::create_directories(downloads);
    writeAutomation(downloads, {stepJson("renameFile", "{date} {name}"), stepJson("notice", "{file}")});
    const auto source = desktop->home() / "report.pdf";
    std::ofstream(source) << "%PDF-1.4\n% report\n%%EOF\n";

    ASSERT_TRUE(desktop->launch({"--background"}));
    ASSERT_TRUE(desktop->started());
    ASSERT_EQ(desktop->run({"gio", "copy", source.string(), downloads.string() + "/"}).status, 0);
    EXPECT_TRUE(eventually([&] { return runs() == 1; }, 20s)) << "the automation did not run: " << runs().value_or(-1);
    // Long enough for several more rounds, had its own file set it off again (each took about 2 s).
    std::this_thread::sleep_for(10s);
    EXPECT_EQ(runs(), 1) << "it ran on its own file again";
    char date[16];
    const std::time_t now = std::time(nullptr);
    std::strftime(date, sizeof date, "%Y-%m-%d", std::localtime(&now));
    EXPECT_EQ(namesIn(downloads), std::vector<std::string>{std::string(date) + " report.pdf"});
}

// The program killed while a file's run waits in its steps: the next start carries the run on,
// and the file is moved once.
TEST_F(AutomationJourney, AKillDuringARunLeavesItToTheNextStartWhichRunsItOnce) {
    const auto downloads = desktop->home() / "Downloads";
    std::filesystem::create_directories(downloads);
    writeAutomation(downloads, {stepJson("wait", "", 8), stepJson("moveFile", "~/Documents/PDF")});
    const auto source = desktop->home() / "invoice.pdf";
    std::ofstream(source) << "%PDF-1.4\n% invoice\n%%EOF\n";

    ASSERT_TRUE(desktop->launch({"--background"}));
    ASSERT_TRUE(desktop->started());
    ASSERT_EQ(desktop->run({"gio", "copy", source.string(), downloads.string() + "/"}).status, 0);
    // Its run has begun once the folders' file names it.
    const auto folders = desktop->home() / ".local/share/PELMORA/automations-folders.json";
    ASSERT_TRUE(eventually([&] {
        std::ifstream in(folders);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return text.find("\"origin\"") != std::string::npos && text.find("invoice.pdf") != std::string::npos;
    }, 20s)) << "the run did not begin";
    ASSERT_TRUE(desktop->program());
    ASSERT_EQ(::kill(desktop->program()->pid(), SIGKILL), 0);
    ASSERT_TRUE(desktop->program()->wait(10s));
    EXPECT_TRUE(std::filesystem::exists(downloads / "invoice.pdf")) << "moved before the kill";

    ASSERT_TRUE(desktop->launch({"--background"}));
    ASSERT_TRUE(desktop->started());
    const auto sorted = desktop->home() / "Documents/PDF";
    EXPECT_TRUE(eventually([&] { return namesIn(sorted) == std::vector<std::string>{"invoice.pdf"}; }, 40s))
        << "the run was not carried on after the restart";
    EXPECT_TRUE(eventually([&] { return runs() == 1; }, 10s)) << "runs: " << runs().value_or(-1);
    std::this_thread::sleep_for(12s);
    EXPECT_EQ(namesIn(sorted), std::vector<std::string>{"invoice.pdf"});
    EXPECT_TRUE(namesIn(downloads).empty());
    EXPECT_EQ(runs(), 1) << "it ran twice";
}

} // namespace automation
