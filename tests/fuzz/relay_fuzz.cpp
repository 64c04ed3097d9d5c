// SPDX-License-Identifier: MIT
// libFuzzer entry: any bytes as an answer of the relay. Every kind of answer is read from what
// decodes; a record that reads writes back to JSON that reads again the same.
#include "phonelink/CloudCoding.h"
#include "phonelink/CloudWire.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace pelmora;

namespace {
template <class Record> void readAs(const ostrel::JSONValue& value)
{
    auto record = Record::fromJSON(value);
    if (!record.ok())
        return;
    const ostrel::JSONValue written = record->toJSON();
    auto again = Record::fromJSON(written);
    if (!again.ok() || !(again->toJSON() == written))
        std::abort();
    (void)CloudCoding::encode(written);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto value = CloudCoding::decode(text);
    if (!value.ok())
        return 0;
    readAs<CloudAccount>(*value);
    readAs<CloudNewDevice>(*value);
    readAs<CloudDevice>(*value);
    readAs<CloudSession>(*value);
    readAs<CloudAccountInfo>(*value);
    readAs<CloudLink>(*value);
    readAs<CloudLinkAnswer>(*value);
    readAs<CloudPairing>(*value);
    readAs<CloudHealth>(*value);
    readAs<CloudRecord>(*value);
    readAs<CloudChanges>(*value);
    (void)CloudCoding::readDate(*value);
    return 0;
}
