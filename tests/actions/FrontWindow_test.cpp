// SPDX-License-Identifier: MIT
// Which programs in front are terminals, known by their desktop entries.
#include "ActionsSupport.h"

#include "actions/FrontWindow.h"

#include <gtest/gtest.h>

using namespace pelmora;
using namespace pelmora::test;

TEST(FrontWindow, ATerminalIsKnownByItsDesktopEntrysCategory) {
    ActionsFolder data;
    data.write("applications/debian-xterm.desktop",
               "[Desktop Entry]\nType=Application\nName=XTerm\nExec=xterm\nCategories=System;TerminalEmulator;\n"
               "StartupWMClass=XTerm\n");
    data.write("applications/org.example.Console.desktop",
               "[Desktop Entry]\nType=Application\nName=Console\nExec=example-console --new\n"
               "Categories=GTK;System;TerminalEmulator;\n");
    data.write("applications/org.example.Editor.desktop",
               "[Desktop Entry]\nType=Application\nName=Editor\nExec=example-editor %F\nCategories=Utility;TextEditor;\n"
               "StartupWMClass=Example-editor\n");
    DesktopEntries entries({data.path()}, {});
    struct Case {
        const char* instance;
        const char* className;
        const char* executable;
        bool terminal;
    };
    const Case cases[] = {
        {"xterm", "XTerm", "", true},                          // by the class the entry names
        {"xterm", "UXTerm", "/usr/bin/xterm", true},           // by the program it runs
        {"console", "Console", "", true},                      // by the last part of the entry's id
        {"", "", "/opt/example/bin/example-console", true},
        {"example-editor", "Example-editor", "/usr/bin/example-editor", false},
        {"unknown", "Unknown", "/usr/bin/unknown", false},
        {"", "", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.instance) + "/" + c.className + " " + c.executable);
        EXPECT_EQ(FrontWindow::terminal(entries, c.instance, c.className, c.executable), c.terminal);
    }
}
