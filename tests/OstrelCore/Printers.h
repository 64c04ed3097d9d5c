// SPDX-License-Identifier: MIT
#pragma once

#include <OstrelCore/JSONValue.h>
#include <OstrelCore/ToolName.h>

#include <ostream>

// Readable failure messages for the engine's values.
namespace ostrel {

inline void PrintTo(const OstrelError& error, std::ostream* out)
{
    *out << "OstrelError(" << static_cast<int>(error.code()) << ", \"" << error.description() << "\")";
}

inline void PrintTo(const JSONValue& value, std::ostream* out) { *out << value.text(); }

inline void PrintTo(const SchemaViolation& violation, std::ostream* out) { *out << violation.description(); }

inline void PrintTo(const ToolName& name, std::ostream* out) { *out << '"' << name.rawValue() << '"'; }

} // namespace ostrel
