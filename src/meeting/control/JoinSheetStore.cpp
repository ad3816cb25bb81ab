/*
 * Reads and writes the join sheet's remembered input through two back ends. Plain fields go
 * through UserDefaults under fixed keys, and secrets go through KeychainWrapper under a service
 * and account pair that the reader and the writer build with the same two helpers. Nothing is
 * cached here, so a read always asks the back end again.
 */
#include "JoinSheetStore.h"

#include "meeting/auth/AuthService.h"
#include "system/Keychain.h"

#include "core/UserDefaults.h"

namespace mivo::JoinSheetStore {

namespace {
const QString kMeetingId = QStringLiteral("meetingId");
const QString kDisplayName = QStringLiteral("displayName");
const QString kSelectedTab = QStringLiteral("selectedJoinMeetingTab");

// Asking contains first separates a key that was never written, which gives the fallback, from a
// stored value, which is returned as it is.
QString stringDefault(const QString& key, const QString& fallback)
{
    const UserDefaults& d = UserDefaults::shared();
    return d.contains(key) ? d.stringForKey(key) : fallback;
}
} // namespace

QString keychainService()
{
    const QString id = bundleIdentifier();
    return id.isEmpty() ? QStringLiteral("MivoISO") : id;
}

// These strings are the lookup keys of items already saved, so changing one leaves the earlier
// item unreadable.
QString account(JoinSheetSecret secret)
{
    switch (secret) {
    case JoinSheetSecret::passcode: return QStringLiteral("passcode");
    case JoinSheetSecret::joinMeetingLink: return QStringLiteral("joinMeetingLink");
    case JoinSheetSecret::makToken: return QStringLiteral("makToken");
    }
    return {};
}

QString meetingId(const QString& fallback) { return stringDefault(kMeetingId, fallback); }
void setMeetingId(const QString& value) { UserDefaults::shared().setString(kMeetingId, value); }
QString displayName(const QString& fallback) { return stringDefault(kDisplayName, fallback); }
void setDisplayName(const QString& value) { UserDefaults::shared().setString(kDisplayName, value); }

JoinMeetingSheetTabs selectedTab()
{
    return joinTabFromRaw(UserDefaults::shared().integerForKey(kSelectedTab)).value_or(JoinMeetingSheetTabs::meetingInfo);
}

void setSelectedTab(JoinMeetingSheetTabs tab) { UserDefaults::shared().setInteger(kSelectedTab, int(tab)); }

QString secret(JoinSheetSecret s)
{
    return KeychainWrapper::shared().get(keychainService(), account(s)).value_or(QString());
}

void setSecret(JoinSheetSecret s, const QString& value) { KeychainWrapper::shared().save(value, keychainService(), account(s)); }

} // namespace mivo::JoinSheetStore
