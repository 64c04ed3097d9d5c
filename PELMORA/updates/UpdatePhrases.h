// SPDX-License-Identifier: MIT
#pragma once

#include "spine/Phrase.h"

// The updater's texts: its card in the settings tab and its notice. `available` and
// `downloading` are followed by a space and the version wherever they are shown.
namespace pelmora::UpdatePhrases {

extern const Phrase title;
extern const Phrase available;
extern const Phrase detail;
extern const Phrase update;
extern const Phrase check;
extern const Phrase checking;
extern const Phrase upToDate;
extern const Phrase downloading;
extern const Phrase installing;
// Ends with the web site's domain and a full stop.
extern const Phrase failed;
// A check that reached no one.
extern const Phrase offline;
// An archive whose signed copy is not the newer version its release names.
extern const Phrase notNewer;
// A build without a feed and a key of its own: the package manager updates it.
extern const Phrase packaged;
extern const Phrase version;

} // namespace pelmora::UpdatePhrases
