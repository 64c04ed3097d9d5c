// SPDX-License-Identifier: MIT
#pragma once

// Every text the phone link shows: the settings card, the pairing window, the service's
// failures and island notices, push lines and Beam arrivals, in the four languages.

#include "spine/Phrase.h"

#include <span>
#include <string>
#include <string_view>

namespace pelmora::CloudPhrases {

// The product web site's domain, named in the sign-in texts; set at build time
// (PELMORA_CLOUD_SITE).
std::string_view site();
// The oldest Node.js the relay script of this program runs on, named in noNode.
inline constexpr int nodeMajor = 18;
inline constexpr int nodeMinor = 0;

extern const Phrase title;
extern const Phrase detail;
extern const Phrase signInHow;
extern const Phrase perksHeading;
extern const Phrase perkSync;
extern const Phrase perkSyncDetail;
extern const Phrase perkUpdates;
extern const Phrase perkUpdatesDetail;
extern const Phrase signIn;
extern const Phrase linkWaiting;
extern const Phrase linkCheck;
extern const Phrase linkOpenAgain;
extern const Phrase linkCancel;
extern const Phrase signedInPerks;
extern const Phrase manage;
extern const Phrase signOut;
extern const Phrase devices;
extern const Phrase thisDevice;
extern const Phrase seen;
extern const Phrase remove;
extern const Phrase mobileGet;
extern const Phrase synced;
extern const Phrase syncing;
extern const Phrase offline;
extern const Phrase mobile;
extern const Phrase mobileDetail;
extern const Phrase clipboard;
extern const Phrase clipboardDetail;
extern const Phrase status;
extern const Phrase statusDetail;
extern const Phrase agents;
extern const Phrase agentsDetail;
extern const Phrase tasks;
extern const Phrase tasksDetail;
extern const Phrase answers;
extern const Phrase answersDetail;
extern const Phrase leave;
extern const Phrase leaveDetail;
extern const Phrase media;
extern const Phrase mediaDetail;
extern const Phrase beam;
extern const Phrase beamDetail;
extern const Phrase pair;
extern const Phrase linkDenied;
extern const Phrase linkExpired;
extern const Phrase address;
extern const Phrase localFailed;
extern const Phrase noNode;
// Another user's relay, or one that cannot show it is this user's, holds the port.
extern const Phrase portTaken;
extern const Phrase signedOutByServer;
// The keychain refused to store the session or the key set.
extern const Phrase keychainFailed;
extern const Phrase keysRenewed;
extern const Phrase keysRenewedDetail;
extern const Phrase waves;
extern const Phrase fromPhone;
extern const Phrase fromPhoneDetail;
extern const Phrase taskFromPhone;
extern const Phrase taskRefused;
extern const Phrase pairTitle;
extern const Phrase pairSteps;
extern const Phrase pairStepsRemote;
extern const Phrase pairSecret;
extern const Phrase copyLink;
extern const Phrase copied;
extern const Phrase pairExpires; // one argument: the time left as a clock text
extern const Phrase pairExpired;
extern const Phrase pairAgain;
extern const Phrase pairDone;
extern const Phrase confirmTitle;
extern const Phrase confirmDetail; // one argument: the phone's name
extern const Phrase allow;
extern const Phrase notMine;
extern const Phrase turnedDown;
extern const Phrase beamLink;
extern const Phrase beamPicture;
extern const Phrase beamPictureDetail;
extern const Phrase beamText;
extern const Phrase open;
extern const Phrase beamFrom; // one argument: the sender's name
extern const Phrase beamOpening;
extern const Phrase beamDrag;
extern const Phrase beamDragDetail;
extern const Phrase beamBringHere;
extern const Phrase beamTouchNow;
// The relay choice of the card while signed out, and the sign-in with e-mail and password on the
// server on this computer or on another server.
extern const Phrase relayCloud;
extern const Phrase relayThisComputer;
extern const Phrase relayOther;
extern const Phrase localHow;
extern const Phrase otherHow;
extern const Phrase emailPrompt;
extern const Phrase passwordPrompt;
extern const Phrase missingCredentials;
extern const Phrase wrongPassword;
extern const Phrase badRelayAddress;
extern const Phrase signingIn;
extern const Phrase localStarting;
extern const Phrase onThisComputer;
// The card while the account is on the server on this computer or on another server.
extern const Phrase detailLocal;
extern const Phrase detailOther;
extern const Phrase mobileGetLocal;
extern const Phrase mobileGetOther;
// Under the phones the keys remember while the relay has not answered with its list.
extern const Phrase pairedBefore;
extern const Phrase badEmail;
extern const Phrase pairClose;

// The visible body line of a push notice for a news kind ("ask", "limit", anything else),
// in the current language.
std::string pushLine(std::string_view kind);

struct Entry {
    std::string_view name;
    const Phrase* phrase;
};
// Every entry with its name, for checks over the whole set.
std::span<const Entry> entries();

} // namespace pelmora::CloudPhrases
