// SPDX-License-Identifier: MIT
#pragma once

#include "automations/Automation.h"

#include <vector>

namespace pelmora::AutomationTemplates {

// The five ready-made automations, built anew on every call: new ids, texts in the current
// language, paths under the current home folder.
std::vector<Automation> all();

} // namespace pelmora::AutomationTemplates
