// SPDX-License-Identifier: MIT
#pragma once

// The hub's texts, shared with the island's call and timer views, the context actions,
// the Finder cut marker and the island's preview renderer.

#include "spine/Phrases.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace pelmora::Phrases {

extern const Phrase timerDone;
extern const Phrase plusMinute;
// A file being converted, titled by the format it becomes: the format wheel's activity.
extern const Phrase converting;
extern const Phrase join;
extern const Phrase downloaded;
extern const Phrase onShelf;
extern const Phrase charging;
extern const Phrase onPower;
extern const Phrase onBattery;
extern const Phrase charged;
extern const Phrase batteryLow;
extern const Phrase callEnded;
extern const Phrase onCallNow;
extern const Phrase muteHint;
extern const Phrase micsStillOff;
extern const Phrase mute;
extern const Phrase unmute;
extern const Phrase camera;
extern const Phrase cameraButton;
extern const Phrase soundButton;
extern const Phrase outputButton;
extern const Phrase hangUp;
extern const Phrase callNeedsAccess;

// Each formats its phrase in the current language with the one value.
std::string agentDone(std::string_view agent);
std::string agentLimit(std::string_view agent);
std::string agentWorking(std::string_view agent);
std::string startsIn(std::int64_t minutes);
std::string items(std::int64_t count);
std::string callIn(std::string_view app);
std::string onCall(std::string_view app);
std::string confirmIn(std::string_view app);
std::string finishIn(std::string_view app);
std::string cameraIn(std::string_view app);
std::string noButtons(std::string_view app);

} // namespace pelmora::Phrases
