// SPDX-License-Identifier: MIT
// An automation of the person's ("a PDF added to Downloads goes to Documents/PDF") firing when a
// file is copied into the watched folder while the program runs, as the file manager copies one.
#include "JourneyDesktop.h"

#include <fstream>

using namespace std::chrono_literals;
using pelmora::test::eventually;
using pelmora::test::Journey;
using pelmora::test::JourneyDesktop;

namespace automation {

class AutomationJourney : public Journey {
protected:
    std::vector<std::string> peers() const override { return {"gio"}; }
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

} // namespace automation
