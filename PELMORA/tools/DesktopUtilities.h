// SPDX-License-Identifier: MIT
#pragma once

#include "tools/UtilityStore.h"

namespace pelmora {

// The utilities' desktop on Linux: the clipboard through Qt and Qt's file chooser for a
// program. Needs a Qt application.
class DesktopUtilities final : public UtilityDesktop {
public:
    void copyText(const std::string& text) override;
    std::optional<std::filesystem::path> chooseApp(const std::filesystem::path& start) override;
};

} // namespace pelmora
