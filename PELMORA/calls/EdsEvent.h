// SPDX-License-Identifier: MIT
#pragma once

// How one occurrence the calendar service gives becomes an event: the event's own texts come
// from whoever sent the invitation, so any of them may be missing or odd.
#include "calls/CalendarStore.h"

#include <libecal/libecal.h>

#include <optional>
#include <set>
#include <string>

namespace pelmora {

// Lower case, without a "mailto:" in front: how addresses are compared.
std::string edsLowered(std::string value);

// The occurrence from `start` to `end` of the component, in the calendar of that title and
// colour; the person's answer is read from the attendee whose address is the calendar's own
// (`addresses`) or one of the person's (`identities`), all lowered.
StoreEvent edsEvent(ICalComponent* component, ICalTime* start, ICalTime* end, const std::string& calendar,
                    const std::optional<QColor>& color, const std::set<std::string>& addresses,
                    const std::set<std::string>& identities);

// Whether a rule of the component repeats it by the second or the minute. The calendar library
// expands such a rule for minutes whatever window it is asked for, so such an event is shown
// once, at its own start, and never expanded.
bool edsRepeatsTooOften(ICalComponent* component);

} // namespace pelmora
