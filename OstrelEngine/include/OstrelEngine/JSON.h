// SPDX-License-Identifier: MIT
// The program's one JSON type, as the application sees it.
#pragma once

#include <OstrelCore/JSONValue.h>

namespace pelmora {
using ostrel::JSONArray;
using ostrel::JSONObject;
using ostrel::JSONValue;
} // namespace pelmora
