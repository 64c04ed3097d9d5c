// SPDX-License-Identifier: MIT
// libFuzzer entry: any bytes through the JSON parser. Whatever parses must write and read back
// to an equal value in both forms, and reading it as a schema and validating must not fail hard.
#include <OstrelCore/JSONSchema.h>
#include <OstrelCore/JSONValue.h>

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto parsed = ostrel::JSONValue::parse(text);
    if (!parsed.ok()) {
        if (parsed.error().description().empty())
            std::abort();
        return 0;
    }
    const ostrel::JSONValue& value = *parsed;
    for (bool pretty : {false, true}) {
        auto again = ostrel::JSONValue::parse(value.serialized(pretty));
        if (!again.ok() || !(*again == value) || again->hash() != value.hash())
            std::abort();
    }
    (void)value.valueAt(text.substr(0, 16));
    (void)value.isTruthy();
    if (auto schema = ostrel::JSONSchema::fromJSON(value); schema.ok()) {
        (void)schema->validate(value);
        auto back = ostrel::JSONSchema::fromJSON(schema->toJSON());
        if (!back.ok())
            std::abort();
    }
    return 0;
}
