// SPDX-License-Identifier: MIT
#pragma once

// The music stage's texts and those of its two rows in the features pane.

#include "spine/Phrase.h"

#include <string>

namespace pelmora::StagePhrases {

extern const Phrase nothing;
extern const Phrase nothingDetail;
extern const Phrase lyrics;
extern const Phrase previous;
extern const Phrase next;
extern const Phrase playPause;
extern const Phrase output;
extern const Phrase finding;
extern const Phrase noLyrics;
extern const Phrase lyricsUnreached;
extern const Phrase lyricsOff;
extern const Phrase turnOn;
extern const Phrase leave;
extern const Phrase close;

} // namespace pelmora::StagePhrases

namespace pelmora::StageSettingsPhrases {

extern const Phrase after;
extern const Phrase preview;
extern const Phrase previewHint;
extern const Phrase widgetsHow;
extern const Phrase widgetsMissing;
// The current language's "%@ s" and "%@ min" with the number already written out.
std::string seconds(const std::string& number);
std::string minutes(const std::string& number);

} // namespace pelmora::StageSettingsPhrases
