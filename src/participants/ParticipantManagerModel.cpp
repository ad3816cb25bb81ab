/*
 * Keeps the participant lists and the ids read from the meeting SDK in observable fields, and lets
 * observers carry out what follows from a change. SDK reads replace the gallery order or spotlight
 * list; their observers post notifications, and the spotlight one also updates the records' flags.
 * The subscribe mode decides which participants are in the subscribed list, through a full rebuild
 * or a single-record sync. List edits copy the current list, change the copy and assign it back,
 * so observers see a finished list. Spotlight and pin work is passed on to hooks that may be
 * unset.
 */
#include "participants/ParticipantManagerModel.h"

#include "participants/ParticipantManager.h"

#include "core/MainThread.h"
#include "core/NotificationCenter.h"
#include "core/Notifications.h"
#include "core/settings/StoredValues.h"

#include <QJsonValue>

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_set>

namespace mivo {

namespace {
// Used for writing only; loadSettings spells the same key as a literal, so both must change
// together.
const QString kSubscribeModeKey = QStringLiteral("subscribeMode");
} // namespace

// Both ends are inclusive: 0 and 2147483647 fit, -1 and 2147483648 do not.
bool fitsUserIDList(std::int64_t id) { return id >= 0 && id <= std::numeric_limits<std::int32_t>::max(); }

// The numbers are not contiguous: 1 has no label and gives the empty string like any other
// unlisted value.
QString subscribeModeLabel(int mode)
{
    switch (mode) {
    case 0: return QStringLiteral("None");
    case 2: return QStringLiteral("All");
    case 3: return QStringLiteral("Panelists");
    case 4: return QStringLiteral("Gallery");
    default: return {};
    }
}

bool isSubscribeModeValue(std::int64_t value) { return subscribeModeFromRaw(value).has_value(); }

MOSCParticipantManagerModel::MOSCParticipantManagerModel()
{
    galleryWatch_ = galleryOrder.observe([](const UserIDList& now, const UserIDList&) {
        NotificationCenter::shared().post(QString::fromLatin1(MOSCGalleryChangedNotification), now);
    });
    // A mode written straight into the property (a settings picker bound to
    // it) rebuilds the subscribed list as setSubscribeMode does.
    modeWatch_ = subscribeMode.observe([this](const int&, const int&) { rebuildSubscribeList(); });
    // The notification goes out before the flags change, so a handler that runs inside post still
    // reads the old isSpotlit values.
    spotlightWatch_ = spotlitUsers.observe([this](const UserIDList& now, const UserIDList& old) {
        NotificationCenter::shared().post(QString::fromLatin1(MOSCSpotlightChangedNotification), now);
        onSpotlitUsersChanged(now, old);
    });
}

// The subscriptions are declared last in the class, so they are destroyed first, while the
// observables they watch still exist.
MOSCParticipantManagerModel::~MOSCParticipantManagerModel() = default;

// ---- settings store ----

QJsonObject MOSCParticipantManagerModel::encode() const
{
    // The subscribe mode is the one value saved here; galTrackMode starts at its default of 1
    // again.
    QJsonObject o;
    o.insert(kSubscribeModeKey, subscribeMode.get());
    return o;
}

void MOSCParticipantManagerModel::loadSettings(const QJsonObject& settings)
{
    // Only a whole number that names a mode counts.
    const StoredValues r(QStringLiteral("participantStore"), settings);
    const QString all = QStringLiteral("2 (all) is used");
    const auto stored = r.whole("subscribeMode", -999999999, 999999999, all);
    // With nothing usable stored, neither branch below runs and 2 stays. A whole number that names
    // no mode also leaves 2, but is reported through refuse.
    int mode = 2;
    if (stored && isSubscribeModeValue(*stored))
        mode = int(*stored);
    else if (stored)
        r.refuse("subscribeMode", all);
    // Going through the setter rebuilds the subscribed list even when the stored mode equals the
    // current one.
    setSubscribeMode(static_cast<MOSCSubscribeMode>(mode));
}

void MOSCParticipantManagerModel::setSubscribeMode(MOSCSubscribeMode mode)
{
    // An enum can hold any number cast to it, as loadSettings does, so the value is checked before
    // it reaches the property.
    if (!isSubscribeModeValue(int(mode)))
        return;
    // A new mode rebuilds through the property's observer; the same mode
    // rebuilds here.
    if (!subscribeMode.set(int(mode)))
        rebuildSubscribeList();
}

bool MOSCParticipantManagerModel::userConformsToSubscribeMode(const MOSCParticipant& record) const
{
    // Mode 3 leaves out records whose role is 3; mode 2 does not look at the role at all.
    switch (subscribeMode.get()) {
    case 2: return true;
    case 3: return record.role.get() != 3;
    default: return false; // None and Gallery subscribe nobody
    }
}

// ---- lists ----

std::int64_t MOSCParticipantManagerModel::indexOf(const ParticipantList& list, const MOSCParticipant* record)
{
    // Compares addresses, so two records with equal ids remain different entries. The scan is
    // linear and returns the first match.
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].get() == record)
            return std::int64_t(i);
    return -1;
}

void MOSCParticipantManagerModel::rebuildSubscribeList()
{
    // Emptied first, then filled: an unchanged rebuild still counts as a
    // change for list observers, which then re-send every entry.
    subscribed = ParticipantList{};
    ParticipantList rebuilt;
    rebuilt.reserve(participants.get().size());
    // The result follows the order of participants. The single-record paths add at the end
    // instead, so a rebuild can move a record to another index.
    for (const auto& p : participants.get())
        if (p && userConformsToSubscribeMode(*p))
            rebuilt.push_back(p);
    subscribed = std::move(rebuilt);
}

void MOSCParticipantManagerModel::syncUserToSubscribeList(const MOSCParticipantPtr& record)
{
    if (!record)
        return;
    // The list is written only when membership and mode disagree. In mode 3, a record whose role
    // changes from 3 to 1 conforms but is absent, so it is added at the end; the reverse change
    // takes it out. In the other two cases observers hear nothing.
    const bool conforms = userConformsToSubscribeMode(*record);
    const bool present = indexOf(subscribed.get(), record.get()) >= 0;
    if (conforms && !present) {
        ParticipantList next = subscribed.get();
        next.push_back(record);
        subscribed = std::move(next);
    } else if (!conforms && present) {
        ParticipantList next = subscribed.get();
        std::erase(next, record);
        subscribed = std::move(next);
    }
}

void MOSCParticipantManagerModel::append(const MOSCParticipantPtr& record)
{
    if (!record)
        return;
    // The two lists are checked separately, so appending a known record can still subscribe it if
    // it now conforms. The subscribed list is changed first, so observers of participants already
    // find the record there.
    if (indexOf(subscribed.get(), record.get()) < 0 && userConformsToSubscribeMode(*record)) {
        ParticipantList next = subscribed.get();
        next.push_back(record);
        subscribed = std::move(next);
    }
    if (indexOf(participants.get(), record.get()) < 0) {
        ParticipantList next = participants.get();
        next.push_back(record);
        participants = std::move(next);
        // Runs only for a record that was not yet listed, and after it is in participants, so
        // repeated appends do not seed it again.
        seedLayoutCapabilities(record);
    }
}

void MOSCParticipantManagerModel::remove(const MOSCParticipantPtr& record)
{
    if (!record)
        return;
    // Takes the record out of participants before subscribed, the reverse of append. A record that
    // is in neither list triggers no list change.
    if (indexOf(participants.get(), record.get()) >= 0) {
        ParticipantList next = participants.get();
        std::erase(next, record);
        participants = std::move(next);
    }
    if (indexOf(subscribed.get(), record.get()) >= 0) {
        ParticipantList next = subscribed.get();
        std::erase(next, record);
        subscribed = std::move(next);
    }
    // Done even when the record was in neither list, so no remembered state is left for its
    // mivoID.
    lastSDKSpotlightAllowedByMivoID.erase(record->mivoID.get());
}

void MOSCParticipantManagerModel::removeAll()
{
    participants = ParticipantList{};
    subscribed = ParticipantList{};
    lastSDKSpotlightAllowedByMivoID.clear();
}

void MOSCParticipantManagerModel::sendListMessageFor(const MOSCParticipantPtr& record)
{
    if (!listAction || !record)
        return;
    // A copy, so the lists handed to the action stay intact even if it changes the subscribed
    // list. Passing it as both new and previous list, with no element state, describes a resend
    // rather than a change; the index is -1 for a record that is not subscribed.
    const ParticipantList current = subscribed.get();
    listAction(record, indexOf(current, record.get()), std::nullopt, current, current);
}

// ---- gallery and spotlight ----

void MOSCParticipantManagerModel::updateGallery()
{
    const auto order = participants::sdk::hasMeetingService() ? participants::sdk::localVideoOrder() : std::nullopt;
    // Without an order the last known gallery order is kept, and its observer does not run.
    if (!order) {
        printLine("[MOSCParticipantManager] got nil local video order");
        return;
    }
    galleryOrder = userIDListFromSDK(*order);
}

void MOSCParticipantManagerModel::updateSpotlitUsers()
{
    const auto list = participants::sdk::hasMeetingService() ? participants::sdk::spotlightedUsers() : std::nullopt;
    // Unlike the gallery order, a missing answer empties the list, and the observer then clears
    // the flag of everyone who was spotlit.
    spotlitUsers = list ? userIDListFromSDK(*list) : UserIDList{};
}

void MOSCParticipantManagerModel::onSpotlitUsersChanged(const UserIDList& now, const UserIDList& old)
{
    // Only differences touch records. With old {5, 7, 7} and now {7, 9}, 5 is switched off, 7 is
    // left alone and 9 is switched on. Flags are cleared before new ones are set, and ids without
    // a record are passed over.
    const std::unordered_set<std::int32_t> nowSet(now.begin(), now.end());
    const std::unordered_set<std::int32_t> oldSet(old.begin(), old.end());
    auto& registry = MOSCParticipantManager::shared();
    std::unordered_set<std::int32_t> done;
    for (std::int32_t id : old) {
        // The failed insert marks a repeated id, so its record is looked up and written once per
        // loop.
        if (nowSet.count(id) || !done.insert(id).second)
            continue;
        if (auto p = registry.participantWithMivoID(id))
            p->isSpotlit = false;
    }
    done.clear();
    for (std::int32_t id : now) {
        if (oldSet.count(id) || !done.insert(id).second)
            continue;
        if (auto p = registry.participantWithMivoID(id))
            p->isSpotlit = true;
    }
}

QVariantList MOSCParticipantManagerModel::getGalleryTrackingInfo(const UserIDList& baseOrder) const
{
    QVariantList out;
    out.reserve(qsizetype(baseOrder.size()));
    // Mode 1 passes the ids on without a lookup; any other value takes the persistent-id path.
    if (galTrackMode.get() == 1) {
        for (std::int32_t id : baseOrder)
            out.push_back(QVariant::fromValue<int>(id));
        return out;
    }
    auto& registry = MOSCParticipantManager::shared();
    for (std::int32_t id : baseOrder) {
        const auto p = registry.participantWithMivoID(id);
        // The placeholder keeps the output as long as the input, so positions still match the base
        // order: an unknown second id gives "--" in second place.
        out.push_back(p ? QVariant(p->persistentID.get()) : QVariant(QStringLiteral("--")));
    }
    return out;
}

std::int32_t MOSCParticipantManagerModel::getMyUserID() const
{
    // The result is -1 for a missing service, a missing local user and an id that is too large;
    // callers cannot tell these apart.
    if (!participants::sdk::hasMeetingService())
        return -1;
    const auto me = participants::sdk::myself();
    // An id that does not fit a signed 32-bit value cannot travel over OSC.
    if (!me || me->userID > std::uint32_t(std::numeric_limits<std::int32_t>::max()))
        return -1;
    return std::int32_t(me->userID);
}

bool MOSCParticipantManagerModel::myselfHasHostPriv() const
{
    if (!participants::sdk::hasMeetingService())
        return false;
    const auto me = participants::sdk::myself();
    // Role 1 or 2 is enough here, while ParticipantOSCServices::myselfIsHost accepts 1 alone.
    return me && (me->role == 1 || me->role == 2);
}

// Returns the first usable id that is not otherThan: {-1, 42, 7} with otherThan 42 gives 7. Zero
// counts as an id, and an empty or exhausted list gives no value. The upper limit is the unsigned
// 32-bit one, wider than that of fitsUserIDList.
std::optional<std::uint32_t> MOSCParticipantManagerModel::firstOccupant(const std::vector<std::int64_t>& list,
                                                                        std::optional<std::int64_t> otherThan)
{
    for (std::int64_t v : list) {
        if (otherThan && v == *otherThan)
            continue;
        // Entries that are no SDK user id are skipped.
        if (v < 0 || v > std::int64_t(std::numeric_limits<std::uint32_t>::max()))
            continue;
        return std::uint32_t(v);
    }
    return std::nullopt;
}

MOSCParticipantPtr MOSCParticipantManagerModel::getAnonymousParticipant()
{
    if (anonymousParticipant)
        return anonymousParticipant;
    // Made on the first call and reused afterwards. It is named before it enters participants, so
    // list observers see the finished name. It bypasses append, so it is neither subscribed at
    // once nor given layout capabilities, though a later rebuild in mode 2 includes it.
    auto p = MOSCParticipant::make(-1);
    p->userName = QStringLiteral("-- ANONYMOUS PARTICIPANT --");
    ParticipantList next = participants.get();
    next.push_back(p);
    participants = std::move(next);
    anonymousParticipant = p;
    return p;
}

// ---- capability hooks ----

void MOSCParticipantManagerModel::seedLayoutCapabilities(const MOSCParticipantPtr& record)
{
    // Calling an empty std::function throws std::bad_function_call, so this and the forwarders
    // below test their hook first.
    if (capabilityHooks.seedLayoutCapabilities)
        capabilityHooks.seedLayoutCapabilities(record);
}
void MOSCParticipantManagerModel::applySpotlightMeetingGates()
{
    if (capabilityHooks.applySpotlightMeetingGates)
        capabilityHooks.applySpotlightMeetingGates();
}
void MOSCParticipantManagerModel::refreshSpotlightAndPinCapabilities()
{
    if (capabilityHooks.refreshSpotlightAndPinCapabilities)
        capabilityHooks.refreshSpotlightAndPinCapabilities();
}
void MOSCParticipantManagerModel::refreshSpotlightAndPinState()
{
    if (capabilityHooks.refreshSpotlightAndPinState)
        capabilityHooks.refreshSpotlightAndPinState();
}
void MOSCParticipantManagerModel::setVideoLayout(int kind, const MOSCParticipantPtr& record, bool on)
{
    // The kind and the record are passed on unchecked, so the hook has to deal with an unknown
    // kind or a null record.
    if (capabilityHooks.setVideoLayout)
        capabilityHooks.setVideoLayout(kind, record, on);
}
void MOSCParticipantManagerModel::updatePinnedUsers(bool forceFromSDK)
{
    if (capabilityHooks.updatePinnedUsers)
        capabilityHooks.updatePinnedUsers(forceFromSDK);
}
void MOSCParticipantManagerModel::enqueuePinnedUserListRefresh(bool forceFromSDK)
{
    if (capabilityHooks.enqueuePinnedUserListRefresh)
        capabilityHooks.enqueuePinnedUserListRefresh(forceFromSDK);
}

} // namespace mivo
