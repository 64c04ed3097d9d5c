// SPDX-License-Identifier: MIT
// The table of areas holds over the real source tree, and the check names what breaks it.
#include "LayerCheck.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <random>

namespace {

namespace fs = std::filesystem;
using pelmora::layers::check;
using pelmora::layers::readTable;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;
using testing::StartsWith;

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

// A source tree of its own in a temporary folder, with a small table.
class LayersOfATree : public testing::Test {
protected:
    LayersOfATree() {
        std::random_device random;
        root = fs::temp_directory_path() / ("pelmora-layers-" + std::to_string(random()));
        fs::create_directories(root);
        write("layers.txt", "# highest first\n"
                            "app:          panel..\n"
                            "panel:        phonelink..\n"
                            "phonelink:    island agents spine..\n"
                            "island:       agents spine..\n"
                            "agents:       spine..\n"
                            "spine:        platform/kit..\n"
                            "platform/kit: platform..\n"
                            "platform:     host..\n"
                            "host:         OstrelCore..\n"
                            "OstrelCore:   Base\n"
                            "Base:\n");
        // What the table allows: each of these is fine.
        write("PELMORA/app/main.cpp", "#include \"panel/Panel.h\"\n#include \"island/Island.h\"\n");
        write("PELMORA/panel/Panel.h", "#pragma once\n#include \"platform/kit/Glass.h\"\n#include <QWidget>\n");
        write("PELMORA/island/Island.h", "#pragma once\n#include \"agents/Agent.h\"\n#include \"spine/Words.h\"\n");
        write("PELMORA/agents/Agent.h", "#pragma once\n#include <OstrelCore/Value.h>\n#include \"Local.h\"\n");
        write("PELMORA/phonelink/Link.h", "#pragma once\n#include \"island/Island.h\"\n");
        write("PELMORA/spine/Words.h", "#pragma once\n#include \"host/Loop.h\"\n#include <string>\n");
        write("PELMORA/platform/kit/Glass.h", "#pragma once\n#include \"platform/Screen.h\"\n");
        write("PELMORA/platform/Screen.h", "#pragma once\n");
        write("PELMORA/host/Loop.h", "#pragma once\n#include \"Base/Clock.h\"\n");
        write("OstrelCore/include/OstrelCore/Value.h", "#pragma once\n#include <Base/Clock.h>\n");
        write("Base/include/Base/Clock.h", "#pragma once\n#include <chrono>\n");
    }
    ~LayersOfATree() override {
        std::error_code error;
        fs::remove_all(root, error);
    }

    void write(const std::string& relative, const std::string& text) {
        fs::create_directories((root / relative).parent_path());
        std::ofstream(root / relative) << text;
    }

    std::vector<std::string> problems() {
        std::vector<std::string> found;
        const auto table = readTable(root / "layers.txt", found);
        for (const std::string& problem : check(table, root))
            found.push_back(problem);
        return found;
    }

    fs::path root;
};

TEST_F(LayersOfATree, WhatTheTableAllowsPasses) { EXPECT_THAT(problems(), IsEmpty()); }

TEST_F(LayersOfATree, AnIncludeAgainstTheTableIsNamedWithItsFileAndLine) {
    const std::map<std::string, std::pair<std::string, std::string>> cases{
        {"a feature in the spine",
         {"PELMORA/spine/Words.cpp", "PELMORA/spine/Words.cpp:3: spine may not include island"}},
        {"the assembly in a feature",
         {"PELMORA/island/Tab.cpp", "PELMORA/island/Tab.cpp:3: island may not include app"}},
        {"the panel in the kit",
         {"PELMORA/platform/kit/Fade.cpp", "PELMORA/platform/kit/Fade.cpp:3: platform/kit may not include panel"}},
        {"a feature in the engine",
         {"OstrelCore/src/Value.cpp", "OstrelCore/src/Value.cpp:3: OstrelCore may not include agents"}},
        {"a feature in the host layer", {"PELMORA/host/Loop.cpp", "PELMORA/host/Loop.cpp:3: host may not include spine"}},
    };
    const std::map<std::string, std::string> includes{
        {"PELMORA/spine/Words.cpp", "#include \"island/Island.h\""},
        {"PELMORA/island/Tab.cpp", "#  include \"app/Main.h\""},
        {"PELMORA/platform/kit/Fade.cpp", "#include \"panel/Panel.h\""},
        {"OstrelCore/src/Value.cpp", "#include \"agents/Agent.h\""},
        {"PELMORA/host/Loop.cpp", "#include \"spine/Words.h\""},
    };
    for (const auto& [name, expected] : cases) {
        SCOPED_TRACE(name);
        const auto& [file, problem] = expected;
        write(file, "// SPDX-License-Identifier: MIT\n#include <vector>\n" + includes.at(file) + "\n");
        // Each of these also closes a cycle, since the included area includes the other already.
        EXPECT_THAT(problems(), ElementsAre(problem, StartsWith("cycle between areas: ")));
        fs::remove(root / file);
    }
}

TEST_F(LayersOfATree, ACycleBetweenAreasIsNamedWithTheIncludesThatMakeIt) {
    write("PELMORA/agents/Changes.h", "#pragma once\n#include \"phonelink/Link.h\"\n");
    EXPECT_THAT(problems(),
                ElementsAreArray({"PELMORA/agents/Changes.h:2: agents may not include phonelink",
                                  "cycle between areas: agents -> phonelink -> island -> agents "
                                  "(PELMORA/agents/Changes.h:2, PELMORA/phonelink/Link.h:2, PELMORA/island/Island.h:2)"}));
}

TEST_F(LayersOfATree, AnAreaTheTableLacksIsNamed) {
    write("PELMORA/media/Player.h", "#pragma once\n#include \"spine/Words.h\"\n");
    write("OstrelVoice/include/OstrelVoice/Voice.h", "#pragma once\n");
    EXPECT_THAT(problems(), ElementsAreArray({"OstrelVoice: area OstrelVoice is not in the table",
                                              "PELMORA/media: area media is not in the table"}));
}

TEST_F(LayersOfATree, ATableThatIsNotLayeredIsRefused) {
    write("layers.txt", "island: agents\n"
                        "agents: island spine..\n"
                        "agents: spine\n"
                        "spine: kit\n"
                        "a line without its colon\n");
    std::vector<std::string> found;
    readTable(root / "layers.txt", found);
    EXPECT_THAT(found, ElementsAreArray({"layers.txt:3: area agents is named twice",
                                         "layers.txt:5: expected \"area: what it may include\"",
                                         "layers.txt:2: agents may not include island, which is not below it",
                                         "layers.txt:4: area kit is not in the table"}));
}

TEST(Layers, TheSourceTreeKeepsItsLayers) {
    const fs::path root = PELMORA_SOURCE_DIR;
    std::vector<std::string> found;
    const auto table = readTable(root / "cmake" / "layers.txt", found);
    ASSERT_THAT(found, IsEmpty()) << joined(found);
    ASSERT_GT(table.order.size(), 20u);
    found = check(table, root);
    EXPECT_THAT(found, IsEmpty()) << joined(found);
}

} // namespace
