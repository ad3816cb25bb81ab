/*
 * Every change enters through an id. userStatusChanged, addUserWithID and the cleanup look it up
 * in the model's list, fall back to the SDK when it has no record, and then write the record, sync
 * the lists and send. The copy held by the model and the live SDK data are separate sources:
 * record lookups read the first, while target lookups by name or persistent id ask the SDK
 * directly. Leaving a meeting only turns a record offline, and cleanupUsers removes it later. In
 * the lookups id 0 stands for the local user, so code that means one given record must screen it
 * out first.
 */
#include "participants/ParticipantManager.h"

#include "participants/NameMatching.h"
#include "participants/ParticipantOSCServices.h"

#include "core/Logging.h"
#include "core/Notifications.h"
#include "osc/MOSCManager.h"
#include "osc/OscTypes.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace mivo {

namespace {

constexpr std::int64_t kMaxUserID = std::numeric_limits<std::uint32_t>::max();
// SDK ids are unsigned 32-bit but travel as signed ones, so an id such as 3000000000 is valid for
// the SDK and still cannot be sent or returned as a target.
constexpr std::int64_t kMaxOSCInt = std::numeric_limits<std::int32_t>::max();

std::optional<participants::SdkUser> sdkUser(std::int64_t id)
{
    // The range test must come before the cast. Without it 4294967297 would wrap to 1 and fetch
    // another user's data.
    if (id < 0 || id > kMaxUserID)
        return std::nullopt;
    return participants::sdk::userByID(static_cast<std::uint32_t>(id));
}

void postNotification(const char* name, std::any object = {})
{
    NotificationCenter::shared().post(QString::fromLatin1(name), std::move(object));
}

// A number as OSC delivers it (int32, int64, float, double), or none for
// any other value: texts, flags and the like are no numbers here.
std::optional<double> oscNumber(const QVariant& v)
{
    // The stored type decides, not whether a conversion succeeds, because QVariant would also turn
    // the text "12" or the flag true into a number.
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Float:
    case QMetaType::Double:
        return v.toDouble();
    default:
        return std::nullopt;
    }
}

// The number with its fraction dropped, when it fits a signed 32-bit value.
std::optional<std::int32_t> truncatedInt32(double d)
{
    // NaN must be stopped here: both range comparisons below are false for it, so it would reach
    // the integer cast, whose result is undefined.
    if (!std::isfinite(d))
        return std::nullopt;
    // Truncating before the range test lets 2147483647.5 through as 2147483647. Rounding is toward
    // zero, so 3.9 gives 3 and -0.5 gives 0.
    const double t = std::trunc(d);
    if (t < double(std::numeric_limits<std::int32_t>::min()) || t > double(std::numeric_limits<std::int32_t>::max()))
        return std::nullopt;
    return std::int32_t(t);
}

// Keeps an absent text apart from an empty one in the log.
QString optionalText(const std::optional<QString>& s) { return s ? *s : QStringLiteral("(null)"); }

} // namespace

MOSCParticipantManager::MOSCParticipantManager() : model_(std::make_shared<MOSCParticipantManagerModel>())
{
    // The lookup handed over uses the default addIfNotFound, so asking for an SDK user without a
    // record can create one, with the notifications and the list message that go with it.
    layout_ = std::make_shared<MOSCLayoutCapabilities>(model_, [this](std::int64_t id) { return participantWithMivoID(id); });
    layout_->install();
    cleanupTimer_.start(secondsF(kParticipantCleanupInterval), true, [this]() { cleanupUsers(); });
}

MOSCParticipantManager::~MOSCParticipantManager() = default;

void MOSCParticipantManager::registerMessages()
{
    postNotification(MOSCParticipantListChangedNotification);
    auto& center = NotificationCenter::shared();
    startObserver_ = center.addObserver(QString::fromLatin1(MOSCMeetingStartNotification),
                                        [this](const Notification&) { meetingStarted(); });
    endObserver_ = center.addObserver(QString::fromLatin1(MOSCMeetingEndNotification),
                                      [this](const Notification&) { meetingEnded(); });
    hostsObserver_ = center.addObserver(QString::fromLatin1(MOSCHostsChangedNotification),
                                        [this](const Notification&) { hostChanged(); });
    MOSCManager::shared().setParticipantServices(std::make_shared<ParticipantOSCServices>());
    model_->registerMessages();
}

// ---- lookups ----

std::int64_t MOSCParticipantManager::fulListIndexOfUserID(std::int64_t id) const
{
    // The failure value is the largest int64, not -1, so a caller must compare with
    // kNotInParticipantList before indexing; a test for >= 0 would pass. Negative ids are not
    // refused here and can match a record that carries one, which is why participantWithMivoID
    // rejects them itself.
    if (id == 0) {
        id = model_->getMyUserID();
        // Outside a meeting there is no local user to find.
        if (id <= 0)
            return kNotInParticipantList;
    }
    const auto& list = model_->participants.get();
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i]->mivoID.get() == id)
            return std::int64_t(i);
    return kNotInParticipantList;
}

MOSCParticipantPtr MOSCParticipantManager::participantWithMivoID(std::int64_t id, bool addIfNotFound)
{
    // By default this lookup has side effects: an id without a record is added from the SDK.
    // Callers that only ask, or that are about to remove, pass false. The result is null for a
    // negative id, for 0 without a local user, and for a user the SDK does not know or has no name
    // for.
    if (id < 0)
        return nullptr;
    const std::int64_t index = fulListIndexOfUserID(id);
    if (index != kNotInParticipantList)
        return model_->participants.get()[std::size_t(index)];
    if (!addIfNotFound)
        return nullptr;
    // Id 0 is resolved a second time because fulListIndexOfUserID replaced only its own copy.
    const std::int64_t sdkID = id == 0 ? model_->getMyUserID() : id;
    if (sdkID <= 0 || sdkID > kMaxUserID)
        return nullptr;
    return addUserWithID(static_cast<std::uint32_t>(sdkID));
}

MOSCParticipantPtr MOSCParticipantManager::participantWithUserName(const QString& pattern) const
{
    // The first online match in join order wins at once. Without one, the last offline match is
    // returned: if Ann1 and Ann2 are both offline, "Ann*" gives Ann2, but an online Ann3 further
    // down the list beats both. Pattern and names are folded alike so that they compare in the
    // same form; records without a name are skipped.
    const QString foldedPattern = mosc_asciiFoldedForNameMatch(pattern);
    MOSCParticipantPtr lastOffline;
    for (const auto& p : model_->participants.get()) {
        const auto& name = p->userName.get();
        if (!name || !asciiWildcardMatch(mosc_asciiFoldedForNameMatch(*name), foldedPattern))
            continue;
        if (p->isOnline.get())
            return p;
        lastOffline = p;
    }
    return lastOffline;
}

MOSCParticipantPtr MOSCParticipantManager::participantWithPersistentID(const QString& persistentID) const
{
    // The comparison is exact and the first match in join order is taken. An empty argument is not
    // refused here, so the caller has to exclude it.
    for (const auto& p : model_->participants.get())
        if (p->persistentID.get() == persistentID)
            return p;
    return nullptr;
}

std::int32_t MOSCParticipantManager::getUserIDFromUserName(const QString& pattern) const
{
    // Searches the SDK's users rather than the model's records, so offline records are never
    // targets. People in the meeting come first and the waiting room is tried only when none of
    // them match; within each group the SDK's order decides between several matches.
    const QString foldedPattern = mosc_asciiFoldedForNameMatch(pattern);
    auto matches = [&](const std::optional<QString>& name) {
        return name && asciiWildcardMatch(mosc_asciiFoldedForNameMatch(*name), foldedPattern);
    };
    // Ids that cannot travel as OSC int32 are never offered as targets.
    for (std::uint32_t id : participants::sdk::participantsList()) {
        if (id > kMaxOSCInt)
            continue;
        const auto u = participants::sdk::userByID(id);
        if (u && matches(u->name))
            return std::int32_t(id);
    }
    for (std::uint32_t id : participants::sdk::waitingRoomUsers()) {
        if (id > kMaxOSCInt)
            continue;
        if (matches(participants::sdk::waitingRoomUserName(id)))
            return std::int32_t(id);
    }
    return -1;
}

std::int32_t MOSCParticipantManager::getGalIndexFromUserID(std::int64_t id) const
{
    // The position counts from 0, and -1 tells that the user is not in the gallery order.
    const auto& order = model_->galleryOrder.get();
    for (std::size_t i = 0; i < order.size(); ++i)
        if (order[i] == id)
            return std::int32_t(i);
    return -1;
}

// ---- SDK user events ----

void MOSCParticipantManager::userStatusChanged(std::int64_t id)
{
    // A user counts as present only with both a name and a role other than 0. Anything else,
    // including an id outside the SDK's range, takes the offline path at the end.
    const auto user = sdkUser(id);
    const std::optional<QString> name = user ? user->name : std::nullopt;
    const std::optional<QString> persistentID = user ? user->persistentID : std::nullopt;
    const int role = user ? user->role : 0;

    if (name && role != 0) {
        // No record has this id, so the user is either new or back under a new id. The persistent
        // id is tried first: a match keeps its record and its place in the join order and just
        // takes the new id, instead of leaving an old and a new entry for one person.
        if (fulListIndexOfUserID(id) == kNotInParticipantList) {
            MOSCParticipantPtr record;
            // An empty persistent id names nobody: it would match records
            // that never had one (the anonymous record among them).
            if (persistentID && !persistentID->isEmpty()) {
                record = participantWithPersistentID(*persistentID);
                if (record)
                    record->setMivoID(id); // refreshes it from the SDK
            }
            if (!record && id >= 0 && id <= kMaxUserID)
                record = addUserWithID(static_cast<std::uint32_t>(id));
            if (record)
                record->setIsOnline(true);
            postNotification(MOSCParticipantListChangedNotification);
            sendOSCListForUser(record);
        } else {
            const auto record = participantWithMivoID(id);
            if (record) {
                // Name and role are compared separately, so an event that changes neither sends no
                // list message from here, and one that changes both sends two.
                if (record->userName.get() != name) {
                    record->userName = name;
                    sendOSCListForUser(record);
                    postNotification(MOSCParticipantDetailChangedNotification, record);
                }
                if (record->role.get() != role) {
                    record->role = role;
                    // The subscribe list is synced before the message goes out, since the new role
                    // is already stored in the record.
                    model_->syncUserToSubscribeList(record);
                    sendOSCListForUser(record);
                }
                // Runs even when nothing else changed, because a record that went offline may come
                // back under the same id.
                record->setIsOnline(true);
            }
        }
        return;
    }

    // This lookup may add a record: a user the SDK names but gives role 0 is listed and then
    // marked offline just below.
    const auto record = participantWithMivoID(id);
    MOSCLogging::sharedManager().logMessageWithLevel(
        3, QStringLiteral("got user with id {E}%1{/E} as offline - role is %2 name is {E}%3{/E} participant was %4 "
                          "with username {E}%5{/E} and mivoID {E}%6{/E}")
               .arg(QString::number(id), QString::number(role), optionalText(name),
                    record ? record->description() : QStringLiteral("(null)"),
                    record ? optionalText(record->userName.get()) : QStringLiteral("(null)"),
                    QString::number(record ? record->mivoID.get() : 0)));
    // The record stays in the list so that a return can still find it by persistent id;
    // cleanupUsers drops it when it stays away.
    if (record)
        record->setIsOnline(false);
    model_->updateGallery();
}

MOSCParticipantPtr MOSCParticipantManager::addUserWithID(std::uint32_t id)
{
    const std::int64_t index = fulListIndexOfUserID(id);
    if (index == kNotInParticipantList) {
        const auto user = participants::sdk::userByID(id);
        if (!user || !user->name)
            return nullptr;
        // The record is updated before it is listed, so those notified by addToFullList do not
        // meet an empty one. The list message comes last, after the subscribe list knows the
        // record.
        auto record = MOSCParticipant::make(id);
        record->updateUser();
        addToFullList(record);
        model_->syncUserToSubscribeList(record);
        sendOSCListForUser(record);
        return record;
    }
    const auto record = model_->participants.get()[std::size_t(index)];
    const auto user = participants::sdk::userByID(id);
    // A user the SDK no longer knows counts as role 0, so a record with another role is passed on
    // and ends up offline. The two methods cannot call each other endlessly: the id is already
    // listed here, and userStatusChanged calls back only for an unlisted one.
    if (record->role.get() != (user ? user->role : 0))
        userStatusChanged(id);
    return record;
}

void MOSCParticipantManager::removeUserWithID(std::int64_t id)
{
    // False keeps a removal from first creating the record it should remove. Id 0 would remove the
    // local user's record.
    const auto record = participantWithMivoID(id, false);
    if (!record)
        return;
    removeFromFullList(record);
    postNotification(MOSCParticipantListChangedNotification);
}

bool MOSCParticipantManager::gotVideoChangeForUserID(std::int64_t id, bool isOn)
{
    // The old state has to be read before the new one is stored, because the return value tells
    // whether they differ. A user without a record counts as having video off.
    const auto first = participantWithMivoID(id);
    const bool previous = first ? first->videoIsOn.get() : false;
    if (!first && id >= 1 && id <= kMaxUserID)
        addUserWithID(static_cast<std::uint32_t>(id));
    if (const auto record = participantWithMivoID(id, false))
        record->videoIsOn = isOn;
    // Posted even when the state is unchanged, and with an empty object when the first lookup
    // found nobody. The gates are applied afterwards, when the record already holds the new video
    // state.
    postNotification(MOSCParticipantFilterPropertyChangedNotification,
                     first ? std::any(first) : std::any());
    model_->applySpotlightMeetingGates();
    return isOn != previous;
}

void MOSCParticipantManager::addToFullList(const MOSCParticipantPtr& record)
{
    // The list changes first, so both the listeners and the spotlight and pin refreshes work on a
    // list that includes the record. removeFromFullList keeps the same order.
    model_->append(record);
    postNotification(MOSCParticipantListChangedNotification, record);
    model_->applySpotlightMeetingGates();
    model_->refreshSpotlightAndPinCapabilities();
}

void MOSCParticipantManager::removeFromFullList(const MOSCParticipantPtr& record)
{
    model_->remove(record);
    postNotification(MOSCParticipantListChangedNotification, record);
    model_->applySpotlightMeetingGates();
    model_->refreshSpotlightAndPinCapabilities();
}

void MOSCParticipantManager::rebuildAllLists()
{
    model_->removeAll();
    model_->rebuildSubscribeList();
}

void MOSCParticipantManager::doReset()
{
    model_->removeAll();
    postNotification(MOSCParticipantListChangedNotification);
}

void MOSCParticipantManager::cleanupUsers()
{
    // Works in two passes, first collecting ids and then removing, so that no list is changed
    // while it is being walked.
    const std::vector<std::uint32_t> sdkIDs = participants::sdk::participantsList();
    const QDateTime now = Clock::shared().currentDateTime();

    std::unordered_set<std::int64_t> known;
    std::vector<std::int64_t> marked;
    const ParticipantList records = model_->participants.get();
    known.reserve(records.size());
    for (const auto& p : records) {
        const auto& since = p->offlineTime.get();
        // The limit is strict: 5000 ms offline stays, 5001 ms goes. With runs at 5 s and 10 s, a
        // record that went offline at 1 s survives the first run at 4 s and goes in the second at
        // 9 s.
        if (since && since->msecsTo(now) > qint64(kParticipantCleanupInterval * 1000))
            marked.push_back(p->mivoID.get());
        // Records about to be removed are noted too, so the last loop does not add them straight
        // back in this run even if the SDK still lists them.
        known.insert(p->mivoID.get());
    }
    for (std::int64_t id : marked) {
        // Id 0 would name the local user, not this record; a negative id
        // names no record at all. The line says only what really goes.
        if (id <= 0 || !participantWithMivoID(id, false))
            continue;
        MOSCLogging::sharedManager().logMessageWithLevel(4, QStringLiteral("cleanup is removing user %1").arg(id));
        removeUserWithID(id);
    }
    // Catches users the SDK lists but no record covers, such as those whose event never came.
    // Users without a name are still left out by addUserWithID.
    for (std::uint32_t id : sdkIDs)
        if (!known.count(id))
            addUserWithID(id);
}

void MOSCParticipantManager::sendOSCListForUser(const MOSCParticipantPtr& record) { model_->sendListMessageFor(record); }

void MOSCParticipantManager::meetingStarted()
{
    if (meetingActive_) {
        reconcileWithMeeting();
        return;
    }
    // Old records are cleared before the gallery and the spotlight state are computed, so no id
    // from an earlier meeting enters them. meetingEnded resets the flag, which makes the next
    // start take this path again.
    meetingActive_ = true;
    doReset();
    rebuildAllLists();
    model_->updateGallery();
    model_->refreshSpotlightAndPinState();
}

void MOSCParticipantManager::meetingEnded()
{
    meetingActive_ = false;
    doReset();
}

void MOSCParticipantManager::reconcileWithMeeting()
{
    // With records 5 and 7 and SDK users 7 and 9, record 5 goes offline, 7 is refreshed and 9 is
    // added. The gallery and spotlight state follow only after that, once the records are up to
    // date.
    const std::vector<std::uint32_t> sdkIDs = participants::sdk::participantsList();
    const std::unordered_set<std::int64_t> present(sdkIDs.begin(), sdkIDs.end());
    // Users gone meanwhile go offline (the cleanup drops them later)...
    const ParticipantList records = model_->participants.get();
    // Records with id 0 or a negative id are left alone, as no SDK user could confirm or deny
    // them.
    for (const auto& p : records)
        if (p->mivoID.get() > 0 && !present.count(p->mivoID.get()))
            p->setIsOnline(false);
    // ...and everyone in the meeting is listed and refreshed.
    for (std::uint32_t id : sdkIDs)
        userStatusChanged(id);
    model_->updateGallery();
    model_->refreshSpotlightAndPinState();
}

void MOSCParticipantManager::hostChanged() { model_->applySpotlightMeetingGates(); }

// ---- OSC targets ----

std::int32_t MOSCParticipantManager::getUserFromPart(const QString& kind, const QVariant& argument)
{
    auto& log = MOSCLogging::sharedManager();
    // The kinds differ in how much they check. A mivoID is only truncated and returned, so 7.9
    // gives 7 and an id nobody has passes through; the caller must still look it up. The other
    // kinds return only ids found in the SDK or the gallery order.
    std::int64_t id = -1;
    if (kind.compare(QLatin1String("mivoID"), Qt::CaseInsensitive) == 0) {
        const auto number = oscNumber(argument);
        const auto value = number ? truncatedInt32(*number) : std::nullopt;
        if (!value) {
            log.logMessageWithLevel(1, QStringLiteral("no valid arguments sent with mivoID message"));
            return -1;
        }
        id = *value;
        log.logMessageWithLevel(4, QStringLiteral("Got userID from mivoID"));
    } else if (kind.compare(QLatin1String("pID"), Qt::CaseInsensitive) == 0) {
        if (argument.typeId() != QMetaType::QString) {
            log.logMessageWithLevel(1, QStringLiteral("no valid arguments sent with persistent ID message"));
            return -1;
        }
        const QString wanted = argument.toString();
        bool found = false;
        for (std::uint32_t candidate : participants::sdk::participantsList()) {
            const auto u = participants::sdk::userByID(candidate);
            // Persistent ids must match exactly, unlike names, which are folded and may hold
            // wildcards.
            if (u && u->persistentID && *u->persistentID == wanted && candidate <= kMaxOSCInt) {
                id = candidate;
                found = true;
                break;
            }
        }
        if (!found) {
            log.logMessageWithLevel(1, QStringLiteral("no user for sent persistent ID"));
            return -1;
        }
    } else if (kind.compare(QLatin1String("galIndex"), Qt::CaseInsensitive) == 0) {
        const auto number = oscNumber(argument);
        if (!number) {
            log.logMessageWithLevel(1, QStringLiteral("no valid arguments sent with galIndex message"));
            return -1;
        }
        const auto index = truncatedInt32(*number);
        const auto& order = model_->galleryOrder.get();
        // With three gallery entries, 2.9 becomes 2 and is valid, while 3, -1 and 3000000000 are
        // out of bounds. The negative test precedes the cast to size_t, which would turn -1 into a
        // huge index.
        if (!index || *index < 0 || std::size_t(*index) >= order.size()) {
            log.logMessageWithLevel(1, QStringLiteral("index out of bounds with galIndex request"));
            return -1;
        }
        id = order[std::size_t(*index)];
    } else if (kind.compare(QLatin1String("userName"), Qt::CaseInsensitive) == 0) {
        if (argument.typeId() != QMetaType::QString) {
            log.logMessageWithLevel(1, QStringLiteral("no valid arguments sent with username message"));
            return -1;
        }
        const QString name = argument.toString();
        // An empty name gets its own result, so a caller can tell it from a name that matched
        // nobody.
        if (name.isEmpty()) {
            log.logMessageWithLevel(2, QStringLiteral("empty username sent so returning -2"));
            return -2;
        }
        id = getUserIDFromUserName(name);
        if (id == -1) {
            // A sender's text: cut as the OSC lines cut their arguments.
            log.logOSCMessageWithLevel(
                2, QStringLiteral("no user with sent userName {E}%1{/E}").arg(cutForLog(name, kLoggedArgumentCharacters)));
            return -1;
        }
    } else {
        return -1;
    }

    if (id > 0) {
        // However the local user was named, the answer is the one id the model uses for them.
        const auto u = sdkUser(id);
        if (u && u->isMySelf)
            return model_->getMyUserID();
    }
    return std::int32_t(id);
}

ParticipantOSCMessage MOSCParticipantManager::makeUserMessage(const MOSCParticipant& record, const QString& lastPart,
                                                              const OscValues& args) const
{
    static const QString kAnonymous = QStringLiteral("Anonymous Attendee");
    // These defaults stay when there is no meeting or the record has no SDK id: the address says
    // "me", the id is -1, and the real name is replaced by "USER OFFLINE" unless it is the
    // anonymous one.
    QString word = QStringLiteral("me");
    std::int64_t id = -1;
    std::optional<QString> name =
        record.userName.get() == kAnonymous ? kAnonymous : QStringLiteral("USER OFFLINE");

    if (participants::sdk::meetingStatus() != 0 && record.mivoID.get() != -1) {
        id = record.mivoID.get();
        const auto u = sdkUser(id);
        word = (u && u->isMySelf) ? QStringLiteral("me") : QStringLiteral("user");
        name = record.userName.get();
    }
    // Ids travel as OSC int32; one that does not fit is sent as "none".
    if (id < -1 || id > kMaxOSCInt)
        id = -1;

    ParticipantOSCMessage m;
    // The word tells receivers whether the message concerns the local user. For another user with
    // id 1024 at gallery position 2, last part "list" gives /mivoosc/user/list with the persistent
    // id, the name, 2 and 1024, followed by the extra values. Receivers read these by position, so
    // the order must not change.
    m.address = QStringLiteral("/%1/%2/%3").arg(QStringLiteral("mivoosc"), word, lastPart);
    m.values.reserve(4 + args.size());
    m.values.push_back(OscValue::string(record.persistentID.get()));
    m.values.push_back(OscValue::string(mosc_asciiFoldedForOSCEncoding(name.value_or(QStringLiteral("-missing name")))));
    // An id dropped for its size loses its gallery index as well: 3000000000 is sent as -1 for
    // both, though the address still says "user".
    m.values.push_back(OscValue::int32(id == -1 ? -1 : getGalIndexFromUserID(id)));
    m.values.push_back(OscValue::int32(std::int32_t(id)));
    const OscValues extras = participantMessageValues(args);
    m.values.insert(m.values.end(), extras.begin(), extras.end());
    return m;
}

void MOSCParticipantManager::sendUserMessage(const MOSCParticipantPtr& record, const QString& lastPart,
                                             const OscValues& args)
{
    // Subscribe mode 0 silences these messages before anything is built, also for a replaced sink.
    if (!record || model_->subscribeMode.get() == 0)
        return;
    const ParticipantOSCMessage m = makeUserMessage(*record, lastPart, args);
    if (sink_)
        sink_(m);
    else
        MOSCManager::shared().doSendOSC(m);
}

OscValues participantMessageValues(const OscValues& values)
{
    // Gives exactly one output value per input value, which the QVariant overload relies on when
    // it takes front().
    OscValues out;
    out.reserve(values.size());
    for (const auto& v : values) {
        if (v.tag == 'T' || v.tag == 'F')
            out.push_back(OscValue::int32(v.tag == 'T' ? 1 : 0));
        else if (v.tag == 'h')
            out.push_back(OscValue::integer(v.i));
        else
            out.push_back(v);
    }
    return out;
}

OscValues participantMessageValues(const QVariantList& values)
{
    OscValues out;
    out.reserve(std::size_t(values.size()));
    for (const auto& v : values) {
        switch (v.metaType().id()) {
        case QMetaType::Bool:
            out.push_back(OscValue::int32(v.toBool() ? 1 : 0));
            break;
        case QMetaType::Int:
        case QMetaType::Long:
        case QMetaType::LongLong:
        case QMetaType::Short:
            out.push_back(OscValue::integer(v.toLongLong()));
            break;
        case QMetaType::UInt:
        case QMetaType::ULong:
        case QMetaType::ULongLong:
        case QMetaType::UShort: {
            const qulonglong u = v.toULongLong();
            // An unsigned value beyond int64 is capped instead of wrapping to a negative:
            // 18446744073709551615 becomes 9223372036854775807.
            out.push_back(OscValue::integer(u > qulonglong(std::numeric_limits<std::int64_t>::max())
                                                ? std::numeric_limits<std::int64_t>::max()
                                                : std::int64_t(u)));
            break;
        }
        case QMetaType::Float:
        case QMetaType::Double:
            // Doubles lose precision here: 16777217.0 arrives as 16777216.
            out.push_back(OscValue::float32(v.toFloat()));
            break;
        case QMetaType::QString:
            out.push_back(OscValue::string(v.toString()));
            break;
        default:
            if (v.canConvert<OscValue>() && v.metaType() == QMetaType::fromType<OscValue>()) {
                const OscValues one = participantMessageValues(OscValues{v.value<OscValue>()});
                out.push_back(one.front());
            } else {
                // A value of an unsupported type is replaced rather than dropped, so the values
                // after it keep their positions.
                out.push_back(OscValue::string(QStringLiteral("NOT VALID OSC")));
            }
        }
    }
    return out;
}

} // namespace mivo
