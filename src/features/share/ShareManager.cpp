/*
 * Carries out share commands that arrive over OSC and tracks who is sharing in the meeting.
 * Commands check their arguments against freshly built screen and window lists, then queue the SDK
 * call that starts a share, so a handler returning no error means queued, not shared. In the other
 * direction, SDK status reports update the participant's record and the two active-share slots,
 * which are written through setSlot so that listeners hear of changes. When a slot's sharer stops,
 * shareEnded tries to refill it from the SDK's list of viewable sharers.
 */
#include "features/share/ShareManager.h"

#include "features/FeatureRecords.h"
#include "features/FeatureQueue.h"

#include "core/Logging.h"
#include "core/NotificationCenter.h"
#include "core/Notifications.h"
#include "osc/MOSCManager.h"
#include "participants/ParticipantManager.h"

#include <QCoreApplication>

namespace mivo {

namespace {

// Looked up afresh for every use and null when there is no meeting service, so callers test the
// result before calling through it.
MivoSDKASController* controller()
{
    auto* ms = features::meetingService();
    return ms ? ms->getASController() : nullptr;
}

template <class Call>
void queueShare(Call call, const char* success, const char* failure)
{
    // The queue gets a way to find the controller instead of a pointer to it, so no controller
    // pointer is held in the queued action.
    features::queueControllerAction([](MivoSDKMeetingService& ms) { return ms.getASController(); }, std::move(call),
                                    QLatin1String(success), QLatin1String(failure));
}

// A 32-bit OSC integer (not a 64-bit one, a float or a flag).
std::optional<std::int32_t> oscInt32(const std::optional<QVariantList>& args, qsizetype index)
{
    const QVariant* v = features::argumentAt(args, index);
    // The type is tested first because QVariant::toInt would also convert: a float 1.0 or a true
    // flag would pass as index 1.
    if (!v || v->typeId() != QMetaType::Int)
        return std::nullopt;
    return v->toInt();
}

// Calls the controller at once, without the queue. The SDK's result is dropped; only a missing
// controller is logged, with `what` naming the command.
void directCall(const char* what, MivoSDKError (MivoSDKASController::*call)())
{
    if (auto* c = controller())
        (void)(c->*call)();
    else
        logMessage(2, QStringLiteral("%1: not in a meeting").arg(QLatin1String(what)));
}

} // namespace

MOSCShareManager::MOSCShareManager()
    : windows_(&x11DesktopWindows), screens_(&desktopScreens), ownPid_(QCoreApplication::applicationPid())
{
    // The slots hold user ids of one meeting, so they are emptied when the next one starts.
    startObserver_ = NotificationCenter::shared().addObserver(QString::fromLatin1(MOSCMeetingStartNotification),
                                                              [this](const Notification&) { meetingStarted(); });
}

MOSCShareManager::~MOSCShareManager() = default;

void MOSCShareManager::setSlot(std::uint32_t& slot, std::uint32_t value)
{
    // Writing the value a slot already has posts nothing, so listeners are told of real changes
    // only.
    if (slot == value)
        return;
    // Stored before posting, so a listener that reads activeShare1() or activeShare2() sees the
    // new value.
    slot = value;
    NotificationCenter::shared().post(QString::fromLatin1(MOSCActiveScreenshareUserChangedNotification));
}

void MOSCShareManager::meetingStarted()
{
    setSlot(activeShare1_, 0);
    setSlot(activeShare2_, 0);
}

std::vector<std::uint32_t> MOSCShareManager::getScreenArray() const
{
    std::vector<std::uint32_t> out;
    // Screens without an id are dropped, which closes the gaps in the numbering: ids {1, none, 3}
    // become {1, 3}, and index 1 then means display 3. An unset source gives an empty list.
    for (const auto& id : screens_ ? screens_() : std::vector<std::optional<std::uint32_t>>{})
        if (id)
            out.push_back(*id);
    return out;
}

std::vector<ShareWindow> MOSCShareManager::getWindowArray(QString* unavailable) const
{
    // An unset source counts as an unavailable desktop with its own reason, so callers can tell it
    // from a desktop that has no windows.
    const DesktopWindowListing listing = windows_ ? windows_() : DesktopWindowListing{{}, QStringLiteral("no window source")};
    if (unavailable)
        *unavailable = listing.unavailable;
    return shareableWindows(listing, ownPid_);
}

std::optional<MOSCError> MOSCShareManager::onOSCStartScreenshare(const MOSCMessage& m)
{
    const auto index = oscInt32(m.arguments, 0);
    if (!index)
        return MOSCError::invalidArgument(QStringLiteral("Invalid argument - must be int"));
    const auto screens = getScreenArray();
    // Valid indexes run from 0 to size - 1: with two screens, 0 and 1 pass and 2 is refused. An
    // empty list refuses every index.
    if (*index < 0 || std::size_t(*index) >= screens.size())
        return MOSCError::invalidArgument(QStringLiteral("No screen at index %1").arg(*index));
    const std::uint32_t display = screens[std::size_t(*index)];
    // The display id is captured by value because the local list is gone once this handler has
    // returned.
    queueShare([display](MivoSDKASController& c) { return c.startMonitorShare(display); }, "Shared screen",
               "Failed to share screen with error");
    return std::nullopt;
}

std::optional<MOSCError> MOSCShareManager::onOSCStartScreensharePrimary()
{
    // Reads the raw source, not getScreenArray(): there a primary screen without an id would be
    // dropped and the second screen would silently take its place. Here that case is an error.
    const auto screens = screens_ ? screens_() : std::vector<std::optional<std::uint32_t>>{};
    if (screens.empty() || !screens.front())
        return MOSCError::invalidArgument(QStringLiteral("Could not get ID for screen"));
    const std::uint32_t display = *screens.front();
    queueShare([display](MivoSDKASController& c) { return c.startMonitorShare(display); }, "Shared screen",
               "Failed to share screen with error");
    return std::nullopt;
}

std::optional<MOSCError> MOSCShareManager::onOSCStartWindowShare(const MOSCMessage& m)
{
    // Built anew for each command, so an index counts windows front to back as they are now. If
    // the stacking has changed since the last listWindows, the same index can mean another window;
    // a name does not shift that way.
    const auto windows = getWindowArray();
    std::uint32_t id = 0;
    // An int32 argument is tried as an index first, and a bad index is refused without falling
    // back to the name.
    if (const auto index = oscInt32(m.arguments, 0)) {
        if (*index < 0 || std::size_t(*index) >= windows.size())
            return MOSCError::invalidArgument(QStringLiteral("index not valid"));
        id = windows[std::size_t(*index)].id;
    } else if (const auto name = features::stringArgument(m.arguments, 0)) {
        // The whole "<title> (<owner>)" text has to match exactly. Of several windows with the
        // same name, the frontmost is taken, since the list runs front to back.
        const auto it = std::find_if(windows.begin(), windows.end(), [&](const ShareWindow& w) { return w.name == *name; });
        // Never share something the operator did not name: an unknown name is refused.
        if (it == windows.end())
            return MOSCError::invalidArgument(QStringLiteral("no window named %1").arg(*name));
        id = it->id;
    } else {
        return MOSCError::invalidArgument(QStringLiteral("invalid argument"));
    }
    queueShare([id](MivoSDKASController& c) { return c.startAppShare(id); }, "shared screen", "failed to share screen with error");
    return std::nullopt;
}

void MOSCShareManager::onOSCListWindows() const
{
    QString unavailable;
    const auto windows = getWindowArray(&unavailable);
    logMessage(4, QStringLiteral("listing available windows to share:"));
    if (!unavailable.isEmpty())
        logMessage(4, QStringLiteral("no windows to list: %1").arg(unavailable));
    // These names are the exact strings startWindowShare accepts, and their order, counted from 0,
    // gives its indexes.
    for (const auto& w : windows)
        logMessage(4, w.name);
}

void MOSCShareManager::onOSCListScreens() const
{
    logMessage(4, QStringLiteral("listing available screens to share:"));
    for (auto id : getScreenArray())
        logMessage(4, QStringLiteral("Screen: %1").arg(id));
}

void MOSCShareManager::setShareOption(bool optimizeVideo, bool enable)
{
    auto* c = controller();
    if (!c)
        return;
    // Tries the variant for a running share first; any result other than success leads to the
    // variant for the next share below.
    const MivoSDKError whileSharing = optimizeVideo ? c->enableOptimizingScreenShareForVideoClipWhenSharing(enable)
                                                    : c->enableShareComputerSoundWhenSharing(enable);
    if (whileSharing == MivoSDKError_Success)
        return;
    // Not sharing now: the option applies to the next share. Fetched again:
    // the first call may have changed the meeting.
    if (auto* again = controller())
        (void)(optimizeVideo ? again->enableOptimizingScreenShareForVideoClip(enable) : again->enableShareComputerSound(enable));
}

void MOSCShareManager::registerMessages()
{
    auto& osc = MOSCManager::shared();
    using HM = MOSCRequireHostMode;
    // Adapts a handler that returns an optional error to the registration's signature: the error
    // goes out through `e`, and the response is always empty, so these commands send no reply of
    // their own.
    auto add = [&osc](const char* word, int minArgs, std::function<std::optional<MOSCError>(const MOSCMessage&)> fn) {
        osc.addOSCMessageActionForFullMessage(QLatin1String(word), HM::none, minArgs,
                                              [fn](const MOSCMessage& m, std::optional<MOSCError>& e) -> MOSCResponse {
                                                  e = fn(m);
                                                  return std::nullopt;
                                              });
    };
    // Finds the shared manager when a command arrives, so the registered handlers capture no
    // pointer to this object.
    auto mgr = []() -> MOSCShareManager& { return MOSCShareManager::shared(); };
    // Wraps a function without a result as a handler that reports no error; failures in it reach
    // the log at most, not the OSC error.
    auto none = [](auto fn) {
        return [fn](const MOSCMessage&) -> std::optional<MOSCError> {
            fn();
            return std::nullopt;
        };
    };
    add("startScreenshare", 1, [mgr](const MOSCMessage& m) { return mgr().onOSCStartScreenshare(m); });
    add("startScreensharePrimary", 0, [mgr](const MOSCMessage&) { return mgr().onOSCStartScreensharePrimary(); });
    add("startWindowShare", 1, [mgr](const MOSCMessage& m) { return mgr().onOSCStartWindowShare(m); });
    add("stopShare", 0, none([] { directCall("stopShare", &MivoSDKASController::stopShare); }));
    add("startAudioShare", 0, none([] {
            queueShare([](MivoSDKASController& c) { return c.startAudioShare(); }, "Started Audio Share", "Failed to start audio share");
        }));
    add("startCameraShare", 0, none([] {
            queueShare([](MivoSDKASController& c) { return c.startShareCamera(); }, "started camera share",
                       "failed to start camera share");
        }));
    add("shareNextCamera", 0, none([] { directCall("shareNextCamera", &MivoSDKASController::switchToShareNextCamera); }));
    add("listWindows", 0, none([mgr] { mgr().onOSCListWindows(); }));
    add("listScreens", 0, none([mgr] { mgr().onOSCListScreens(); }));
    add("enableComputerSoundWhenSharing", 0, none([mgr] { mgr().setShareOption(false, true); }));
    add("disableComputerSoundWhenSharing", 0, none([mgr] { mgr().setShareOption(false, false); }));
    add("enableOptimizeVideo", 0, none([mgr] { mgr().setShareOption(true, true); }));
    add("disableOptimizeVideo", 0, none([mgr] { mgr().setShareOption(true, false); }));
}

// ---------------------------------------------------------------- share reports

void MOSCShareManager::onSharingStatusChanged(const MivoSDKSharingSourceInfo& info)
{
    const std::uint32_t user = info.userID;
    logMessage(4, QStringLiteral("Got status change for userID {E}%1{/E} status %2 content type %3 share source ID %4")
                      .arg(QString::number(user), QString::number(info.status), QString::number(info.contentType),
                           QString::number(info.shareSourceID)));
    // Filtered before the participant lookup, so an ignored status neither creates a record nor
    // changes one.
    switch (info.status) {
    case 1: case 2: case 3: case 4: case 9: case 10: case 11: case 12: case 13:
        break;
    default:
        logMessage(4, QStringLiteral("Ignored share status change for user {E}%1{/E} to status %2").arg(
                QString::number(user), QString::number(info.status)));
        return;
    }
    auto& registry = MOSCParticipantManager::shared();
    // Has to be asked before the next line: that lookup may create the record, after which a new
    // participant could not be told from a known one.
    const bool madeNow = registry.participantWithMivoID(std::int64_t(user), false) == nullptr;
    const auto record = registry.participantWithMivoID(std::int64_t(user));
    // The per-participant messages follow a record made now from the next turn on.
    const auto flag = [&record, madeNow](Observable<bool> MOSCParticipant::*field, bool value) {
        features::writeOnRecord(record, madeNow, [field, value](MOSCParticipant& r) { (r.*field) = value; });
    };
    // `flag` holds the record by reference and is called only below this check, so it never gets a
    // null one.
    if (!record) {
        logMessage(1, QStringLiteral("No user for share with userID  {E}%1{/E} ").arg(user));
        return;
    }
    // Stored for every accepted status, the audio ones and 13 included; for 13 this is the only
    // change made.
    record->shareSourceID = info.shareSourceID;
    auto& center = NotificationCenter::shared();
    const QString detailChanged = QString::fromLatin1(MOSCParticipantDetailChangedNotification);
    switch (info.status) {
    case 1:
    case 3:
        // A user already in a slot keeps it, so repeated reports do not fill both slots with one
        // user. If 5, 6 and 7 start in turn, 5 takes slot 1, 6 takes slot 2, and 7 stays out until
        // a slot is refilled.
        if (activeShare1_ != user && activeShare2_ != user) {
            if (activeShare1_ == 0)
                setSlot(activeShare1_, user);
            else if (activeShare2_ == 0)
                setSlot(activeShare2_, user);
        }
        center.post(detailChanged, record);
        flag(&MOSCParticipant::amSharing, true);
        break;
    case 2:
    case 4:
        // Overrides the id stored just above, and comes before the post so that listeners read 0.
        record->shareSourceID = 0;
        center.post(detailChanged, record);
        shareEnded(user);
        // Even when the slots could not be refilled, the share has ended.
        flag(&MOSCParticipant::amSharing, false);
        break;
    // Audio sharing sets its own flag and leaves the slots alone.
    case 9:
    case 11:
        flag(&MOSCParticipant::amAudioSharing, true);
        break;
    case 10:
    case 12:
        flag(&MOSCParticipant::amAudioSharing, false);
        break;
    default:
        break;
    }
}

// Refills the slot the user leaves, keeping the two slots on different users. With slots 5 and 6,
// user 5 leaving and a viewable list of {6, 7}, slot 1 goes to 0 and then to 7, which posts two
// notifications. A user in neither slot changes nothing here.
void MOSCShareManager::shareEnded(std::uint32_t userID)
{
    auto viewable = [] {
        auto* c = controller();
        auto list = c ? c->getViewableSharingUserList() : std::nullopt;
        if (!list)
            logMessage(1, QStringLiteral("Could not get viewable share list"));
        return list;
    };
    if (activeShare1_ == userID) {
        // Emptied before the list is asked for, so the slot does not keep the old sharer when the
        // list is missing.
        setSlot(activeShare1_, 0);
        const auto list = viewable();
        if (!list)
            return;
        // With the other slot empty there is nobody to avoid, so the first viewable sharer will
        // do. Otherwise a second entry is needed, as a single one may just be the user in slot 2.
        if (activeShare2_ == 0) {
            if (!list->empty())
                setSlot(activeShare1_, list->front());
        } else if (list->size() >= 2) {
            for (auto id : *list)
                if (id != activeShare2_) {
                    setSlot(activeShare1_, id);
                    break;
                }
        }
    }
    if (activeShare2_ == userID) {
        setSlot(activeShare2_, 0);
        const auto list = viewable();
        if (!list)
            return;
        // Slot 2 is refilled only while slot 1 is taken, and with the first id that differs from
        // slot 1's.
        if (activeShare1_ != 0 && list->size() >= 2)
            for (auto id : *list)
                if (id != activeShare1_) {
                    setSlot(activeShare2_, id);
                    break;
                }
    }
}

} // namespace mivo
