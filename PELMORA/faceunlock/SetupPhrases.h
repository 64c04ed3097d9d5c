// SPDX-License-Identifier: MIT
#pragma once

// Every text of the face set-up window, its scan hints and the face unlock settings row.

#include "spine/Phrase.h"

namespace pelmora::SetupPhrases {

extern const Phrase introBody;
extern const Phrase introSafety;
extern const Phrase introPrivacy;
extern const Phrase start;
extern const Phrase cancel;
extern const Phrase close;
extern const Phrase look;
extern const Phrase closer;
extern const Phrase move;
extern const Phrase farther;
extern const Phrase onlyYou;
extern const Phrase scanBody;
extern const Phrase scanned;
extern const Phrase passwordTitle;
extern const Phrase passwordBody;
extern const Phrase passwordPrompt;
extern const Phrase wrongPassword;
extern const Phrase couldNotSave;
extern const Phrase continueTitle;
extern const Phrase doneTitle;
extern const Phrase doneBody;
extern const Phrase done;
extern const Phrase noRecognizer;
extern const Phrase downloadNetwork;
extern const Phrase downloadingNetwork;
extern const Phrase networkOffline;
extern const Phrase networkDamaged;
extern const Phrase networkUnfit;
extern const Phrase networkNotStored;
extern const Phrase noCamera;
extern const Phrase openSettings;
extern const Phrase saved;
extern const Phrase notSaved;
// Why switching face unlock on did not take.
extern const Phrase cannotNoNetwork;
extern const Phrase cannotNoCamera;
extern const Phrase scanAgain;
extern const Phrase setUp;
extern const Phrase remove;

} // namespace pelmora::SetupPhrases
