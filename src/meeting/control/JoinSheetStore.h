#pragma once
// Where the join sheet keeps what was typed: the meeting number, display
// name and chosen tab in the user defaults, the passcode, invite link and
// meeting access key in the keychain under the program's service. Values
// are written on every edit and never at the moment of joining.

#include "JoinSheetRules.h"

#include <QString>

namespace mivo {

enum class JoinSheetSecret { passcode, joinMeetingLink, makToken };

namespace JoinSheetStore {

// The keychain service: the application's identifier, or "MivoISO".
QString keychainService();
// "passcode", "joinMeetingLink", "makToken".
QString account(JoinSheetSecret secret);

// The user default "meetingId" ("displayName"), or `fallback` while it was never written.
QString meetingId(const QString& fallback);
void setMeetingId(const QString& value);
QString displayName(const QString& fallback);
void setDisplayName(const QString& value);
// "selectedJoinMeetingTab": Meeting Info when absent or not a tab.
JoinMeetingSheetTabs selectedTab();
void setSelectedTab(JoinMeetingSheetTabs tab);

// A missing item reads as "". Saving "" deletes the item.
QString secret(JoinSheetSecret secret);
void setSecret(JoinSheetSecret secret, const QString& value);

} // namespace JoinSheetStore

} // namespace mivo
