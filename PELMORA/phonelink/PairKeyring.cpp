// SPDX-License-Identifier: MIT
#include "phonelink/PairKeyring.h"

#include "phonelink/RecordReader.h"

namespace pelmora {

ostrel::JSONValue PairKeyring::toJSON() const {
    return ostrel::JSONObject{{"key", key}, {"epoch", epoch}, {"mac", mac}};
}

ostrel::Result<PairKeyring> PairKeyring::fromJSON(const ostrel::JSONValue& value) {
    RecordReader reader(value, "keyring");
    PairKeyring keyring{reader.text("key"), reader.integer("epoch"), reader.text("mac")};
    if (!reader.ok())
        return reader.error();
    return keyring;
}

} // namespace pelmora
