// Breakout rooms of the simulated meeting (SimCollaboration.h).

#include "mivosdk/sim/SimCollaboration.h"
#include "mivosdk/sim/SimCore.h"
#include "mivosdk/sim/SimMeeting.h"

#include "core/TextLimits.h"

#include <algorithm>

namespace mivosdk::sim {

namespace {

// createBreakoutRoom refuses once this many rooms exist: the 50th is made, the 51st is not.
constexpr int kMaxRooms = 50;

// A user's status is its place in any room: 1 assigned, 2 in a running room, 0 neither.
class RoomInfo final : public MivoSDKBOMeetingInfo {
public:
    // Holds copies of the room, the placed users and the open flag, so an info object already
    // handed out does not follow later moves, openings or closings. Ask for a new one to see them.
    RoomInfo(SimBreakouts::Room room, QStringList placed, bool open) : room_(std::move(room)), placed_(std::move(placed)), open_(open) {}
    QString getBOID() const override { return room_.id; }
    std::optional<QString> getBOName() const override { return room_.name; }
    std::optional<QStringList> getBOUserlist() const override { return room_.users; }
    MivoSDKBOUserStatus getBOUserStatusWithUserID(const QString& userID) const override
    {
        if (!placed_.contains(userID))
            return 0;
        return open_ ? 2 : 1;
    }

private:
    SimBreakouts::Room room_;
    QStringList placed_;
    bool open_;
};

} // namespace

// The state behind all the controller objects. Data, Creator, Admin, Assistant and Attendee each
// keep only a reference back to this struct, so a change made through one shows at once in the
// others. Actions run check() first, change `rooms` or `open`, then queue callbacks through
// tell().
struct SimBreakouts::Impl {
    explicit Impl(SimMeeting& m, SimBreakouts& o) : m(m), owner(o), data(*this), creator(*this), admin(*this), assistant(*this) {}

    SimMeeting& m;
    SimBreakouts& owner;
    std::vector<Room> rooms;
    bool open = false;
    // Kept when sync() empties the rooms for a new meeting.
    MivoSDKBOOption option;
    QStringList broadcasts;
    // Only ever raised, also across removals and meetings, so an id is not used twice: after bo-3
    // is removed the next room is bo-4.
    int lastRoomNumber = 0;
    // Rooms belong to one meeting: a new local user (a new meeting) finds none.
    const void* meetingOf = nullptr;

    DelegateSlot<MivoSDKBOMeetingDataHelpDelegate> dataSlot;
    DelegateSlot<MivoSDKBOMeetingCreatorDelegate> creatorSlot;
    DelegateSlot<MivoSDKBOMeetingAdminDelegate> adminSlot;

    // Notices a new meeting lazily, by comparing the address of the local user object with the one
    // seen last. Nothing else clears the old rooms, so an entry point has to call this before it
    // looks at `rooms` or `open`. The reset queues no callbacks.
    void sync()
    {
        const void* now = m.core().me.get();
        if (now != meetingOf) {
            meetingOf = now;
            rooms.clear();
            open = false;
            broadcasts.clear();
        }
    }
    // The pointer goes into the vector: adding or removing a room makes it invalid, while changing
    // a room's users does not. Null when no room has the id.
    Room* room(const QString& id)
    {
        auto it = std::find_if(rooms.begin(), rooms.end(), [&](const Room& r) { return r.id == id; });
        return it == rooms.end() ? nullptr : &*it;
    }
    // Someone in the waiting room does not count, and the user must also be found under its
    // meeting user id.
    bool inMeetingUser(const QString& pid) const
    {
        const auto u = m.userWithPersistentId(pid);
        return u && !u->inWaitingRoom && m.user(u->userID);
    }
    // The common gate of the actions; an empty result means go on. Host actions leave the whole
    // decision to simHostActionCheck. For the others an injected error comes before the meeting
    // check, so a test gets its scripted code even outside a meeting.
    std::optional<MivoSDKError> check(const char* call, bool host)
    {
        sync();
        if (host)
            return simHostActionCheck(m, owner.injections, call);
        if (auto code = owner.injections.take(call))
            return code;
        if (!simInMeeting(m))
            return MivoSDKError_NotInMeeting;
        return std::nullopt;
    }
    // Queues a callback as a clock task with no delay, so it runs after the calling action has
    // returned. The task captures the slot by reference and `fn` by value: pass a slot that is a
    // member of Impl, and let `fn` own whatever it needs, as the id captures below do.
    template <class Slot, class Fn>
    void tell(Slot& slot, Fn fn)
    {
        m.scheduleScript(mivo::Duration::zero(), [&slot, fn] { slot.deliver(fn); });
    }
    void roomChanged(const QString& id)
    {
        tell(dataSlot, [id](MivoSDKBOMeetingDataHelpDelegate& d) { d.onBOMeetingInfoUpdated(id); });
    }
    void unassignedChanged()
    {
        tell(dataSlot, [](MivoSDKBOMeetingDataHelpDelegate& d) { d.onUnAssignedUserUpdated(); });
    }
    void listChanged()
    {
        tell(dataSlot, [](MivoSDKBOMeetingDataHelpDelegate& d) { d.onBOListInfoUpdated(); });
    }
    // Takes the user out of every room; reports the rooms that listed it.
    void unlist(const QString& pid)
    {
        for (auto& r : rooms)
            if (r.users.removeAll(pid) > 0)
                roomChanged(r.id);
    }
    // Puts a user into a room, taking it out of its former one, which keeps a user in at most one
    // room. Both arguments are checked before anything changes, so a failed call moves nobody.
    // Moving a user from bo-1 to bo-2 queues an update for bo-1, one for bo-2, then the unassigned
    // change.
    MivoSDKError place(const QString& pid, const QString& boID)
    {
        Room* r = room(boID);
        if (!r || !inMeetingUser(pid))
            return MivoSDKError_InvalidParameter;
        // Already there: success without callbacks, and the user keeps its position in the list.
        if (r->users.contains(pid))
            return MivoSDKError_Success;
        // `r` stays valid here, because unlist() edits the user lists and not the vector of rooms.
        unlist(pid);
        r->users.append(pid);
        roomChanged(boID);
        unassignedChanged();
        return MivoSDKError_Success;
    }
    // Callers check first that the rooms are open. The rooms themselves stay, with ids and names,
    // so startBO can open them again with empty lists. With two users in bo-1 and none in bo-2,
    // only bo-1 is reported, followed by one unassigned change.
    void close()
    {
        open = false;
        for (auto& r : rooms) {
            if (r.users.isEmpty())
                continue;
            r.users.clear();
            roomChanged(r.id);
        }
        unassignedChanged();
        simLog(4, QStringLiteral("breakout rooms closed"));
    }

    struct Data final : MivoSDKBOMeetingDataHelp {
        explicit Data(Impl& d) : d(d) {}
        void setDelegate(MivoSDKBOMeetingDataHelpDelegate* delegate) override { d.dataSlot.set(delegate); }
        std::optional<QStringList> getBOMeetingIDList() override
        {
            d.sync();
            if (!simInMeeting(d.m))
                return std::nullopt;
            QStringList ids;
            for (const auto& r : d.rooms)
                ids << r.id;
            return ids;
        }
        MivoSDKBOMeetingInfoPtr getBOMeetingInfoWithBOID(const QString& boID) override
        {
            d.sync();
            const Room* r = simInMeeting(d.m) ? d.room(boID) : nullptr;
            if (!r)
                return nullptr;
            // Users of all rooms, not just this one, since the status is asked by user. For
            // someone placed in bo-2, the info of bo-1 also answers 1 before the start and 2 while
            // the rooms run.
            QStringList placed;
            for (const auto& other : d.rooms)
                placed += other.users;
            return std::make_shared<RoomInfo>(*r, placed, d.open);
        }
        std::optional<QStringList> getUnassignedUserList() override
        {
            d.sync();
            if (!simInMeeting(d.m))
                return std::nullopt;
            // Worked out afresh from the roster on each call, so people who join or leave need no
            // bookkeeping here. Participants without a persistent id are skipped, as rooms can
            // list users only by that id.
            QStringList out;
            for (const auto& u : d.m.participants()) {
                if (!u->persistentId)
                    continue;
                const bool listed = std::any_of(d.rooms.begin(), d.rooms.end(),
                                                [&](const Room& r) { return r.users.contains(*u->persistentId); });
                if (!listed)
                    out << *u->persistentId;
            }
            return out;
        }
        std::optional<QString> getBOUserNameWithUserID(const QString& userID) override
        {
            const auto u = simInMeeting(d.m) ? d.m.userWithPersistentId(userID) : nullptr;
            // None covers three cases: outside a meeting, an unknown user, and a user without a
            // name.
            return u ? u->name : std::nullopt;
        }
        Impl& d;
    };

    struct Creator final : MivoSDKBOMeetingCreator {
        explicit Creator(Impl& d) : d(d) {}
        void setDelegate(MivoSDKBOMeetingCreatorDelegate* delegate) override { d.creatorSlot.set(delegate); }
        bool createBreakoutRoom(const QString& name) override
        {
            // The interface answers only true or false, so whatever error check() returns becomes
            // false, and no creator callback follows a refusal. This is also where
            // refuseCreations() takes effect, through the injected error.
            if (d.check("createBreakoutRoom", true) || d.open || name.isEmpty() || name.size() > mivo::kLongestMeetingName ||
                int(d.rooms.size()) >= kMaxRooms)
                return false;
            // Numbered after the checks, so a refused creation uses up no id. The caller gets just
            // true now; the id arrives later with onCreateBOResponse.
            const QString id = QStringLiteral("bo-%1").arg(++d.lastRoomNumber);
            d.rooms.push_back(Room{id, name, {}});
            d.tell(d.creatorSlot, [id](MivoSDKBOMeetingCreatorDelegate& c) { c.onCreateBOResponse(true, id); });
            d.listChanged();
            simLog(4, QStringLiteral("breakout room %1 \"%2\" created").arg(id, name));
            return true;
        }
        MivoSDKError removeBO(const QString& boID) override
        {
            if (auto code = d.check("removeBO", true))
                return *code;
            if (d.open)
                return MivoSDKError_WrongUsage;
            auto it = std::find_if(d.rooms.begin(), d.rooms.end(), [&](const Room& r) { return r.id == boID; });
            if (it == d.rooms.end())
                return MivoSDKError_InvalidParameter;
            // Read before the erase, which invalidates `it`. Removing an empty room leaves the
            // unassigned list as it was, so that change is reported only when users were set free.
            const bool hadUsers = !it->users.isEmpty();
            d.rooms.erase(it);
            d.tell(d.creatorSlot, [boID](MivoSDKBOMeetingCreatorDelegate& c) { c.onRemoveBOResponse(true, boID); });
            d.listChanged();
            if (hadUsers)
                d.unassignedChanged();
            return MivoSDKError_Success;
        }
        MivoSDKError assignUserToBO(const QString& userID, const QString& boID) override
        {
            if (auto code = d.check("assignUserToBO", true))
                return *code;
            if (d.open)
                return MivoSDKError_WrongUsage;
            return d.place(userID, boID);
        }
        MivoSDKError removeUserFromBO(const QString& userID, const QString& boID) override
        {
            if (auto code = d.check("removeUserFromBO", true))
                return *code;
            // Unlike assignUserToBO, this works whether or not the rooms are open. A user the room
            // does not list makes removeAll return 0 and is answered as an invalid parameter.
            Room* r = d.room(boID);
            if (!r || !r->users.removeAll(userID))
                return MivoSDKError_InvalidParameter;
            d.roomChanged(boID);
            d.unassignedChanged();
            return MivoSDKError_Success;
        }
        MivoSDKError setBOOption(const MivoSDKBOOption& option) override
        {
            if (auto code = d.check("setBOOption", true))
                return *code;
            // Stored for option() to read back; the room logic here does not act on it.
            d.option = option;
            return MivoSDKError_Success;
        }
        Impl& d;
    };

    struct Admin final : MivoSDKBOMeetingAdmin {
        explicit Admin(Impl& d) : d(d) {}
        void setDelegate(MivoSDKBOMeetingAdminDelegate* delegate) override { d.adminSlot.set(delegate); }
        MivoSDKError startBO() override
        {
            if (auto code = d.check("startBO", true))
                return *code;
            // Tested before the open flag, so having no rooms gives its own error.
            if (d.rooms.empty())
                return MivoSDKError_NoBreakoutRoomsCreated;
            if (d.open)
                return MivoSDKError_WrongUsage;
            // The flag alone turns assignments into presence: the lists stay, and each status goes
            // from 1 to 2. Every room is reported, empty ones too, but the unassigned list has not
            // changed and is not.
            d.open = true;
            for (const auto& r : d.rooms)
                d.roomChanged(r.id);
            simLog(4, QStringLiteral("breakout rooms open"));
            return MivoSDKError_Success;
        }
        MivoSDKError stopBO() override
        {
            if (auto code = d.check("stopBO", true))
                return *code;
            if (!d.open)
                return MivoSDKError_WrongUsage;
            d.close();
            return MivoSDKError_Success;
        }
        MivoSDKError broadcastMessage(const QString& message) override
        {
            if (auto code = d.check("broadcastMessage", true))
                return *code;
            if (!d.open || message.isEmpty())
                return MivoSDKError_WrongUsage;
            if (message.size() > mivo::kLongestMeetingMessage)
                return MivoSDKError_InvalidParameter;
            // The newest are kept for tests; a long show sends many.
            if (std::size_t(d.broadcasts.size()) >= SimChat::kSentKept)
                d.broadcasts.removeFirst();
            // Recorded only; no delegate is told of a broadcast.
            d.broadcasts << message;
            return MivoSDKError_Success;
        }
        MivoSDKError assignNewUserToRunningBO(const QString& userID, const QString& boID) override
        {
            if (auto code = d.check("assignNewUserToRunningBO", true))
                return *code;
            if (!d.open)
                return MivoSDKError_WrongUsage;
            // A user whom another room already lists is moved, not refused.
            return d.place(userID, boID);
        }
        MivoSDKError switchAssignedUserToRunningBO(const QString& userID, const QString& boID) override
        {
            if (auto code = d.check("switchAssignedUserToRunningBO", true))
                return *code;
            // Switching needs a user already in some room; an unlisted one goes through
            // assignNewUserToRunningBO instead.
            const bool listed = std::any_of(d.rooms.begin(), d.rooms.end(), [&](const Room& r) { return r.users.contains(userID); });
            if (!d.open || !listed)
                return MivoSDKError_WrongUsage;
            return d.place(userID, boID);
        }
        Impl& d;
    };

    struct Assistant final : MivoSDKBOMeetingAssistant {
        explicit Assistant(Impl& d) : d(d) {}
        MivoSDKError joinBO(const QString& boID) override
        {
            if (auto code = d.check("joinBO", false))
                return *code;
            // Rooms list persistent ids, so a local user without one cannot join. No host rights
            // are needed, and joining from another room moves the user.
            const auto me = d.m.user(d.m.myUserID());
            if (!d.open || !me || !me->persistentId)
                return MivoSDKError_WrongUsage;
            return d.place(*me->persistentId, boID);
        }
        MivoSDKError leaveBO() override
        {
            if (auto code = d.check("leaveBO", false))
                return *code;
            const auto me = d.m.user(d.m.myUserID());
            if (!d.open || !me || !me->persistentId)
                return MivoSDKError_WrongUsage;
            const QString pid = *me->persistentId;
            // unlist() says nothing when no room lists the user, so that case is caught here
            // before a needless unassigned change is queued.
            if (!std::any_of(d.rooms.begin(), d.rooms.end(), [&](const Room& r) { return r.users.contains(pid); }))
                return MivoSDKError_WrongUsage;
            d.unlist(pid);
            d.unassignedChanged();
            return MivoSDKError_Success;
        }
        Impl& d;
    };

    // The local user while in a room: may always go back to the main session.
    struct Attendee final : MivoSDKBOMeetingAttendee {
        explicit Attendee(Impl& d) : d(d) {}
        bool isCanReturnMainSession() const override { return true; }
        // Takes the assistant's path, so an error injected for "leaveBO" applies here as well.
        MivoSDKError leaveBO() override { return d.assistant.leaveBO(); }
        Impl& d;
    };

    Data data;
    Creator creator;
    Admin admin;
    Assistant assistant;
    Attendee attendee{*this};
};

SimBreakouts::SimBreakouts(SimMeeting& m) : d_(std::make_unique<Impl>(m, *this)) {}
SimBreakouts::~SimBreakouts() = default;

// Being assigned is not enough: before startBO and after closing, this is false.
bool SimBreakouts::isInBOMeeting() const
{
    d_->sync();
    const auto me = d_->m.user(d_->m.myUserID());
    if (!d_->open || !me || !me->persistentId)
        return false;
    return std::any_of(d_->rooms.begin(), d_->rooms.end(), [&](const Room& r) { return r.users.contains(*me->persistentId); });
}

// Points to a permanent member, so a pointer kept after leaving still refers to an object, whose
// leaveBO then answers with an error.
MivoSDKBOMeetingAttendee* SimBreakouts::getBOMeetingAttendee() { return isInBOMeeting() ? &d_->attendee : nullptr; }
MivoSDKBOMeetingDataHelp* SimBreakouts::getBOMeetingDataHelp() { return &d_->data; }
MivoSDKBOMeetingCreator* SimBreakouts::getBOMeetingCreator() { return &d_->creator; }
MivoSDKBOMeetingAdmin* SimBreakouts::getBOMeetingAdmin() { return &d_->admin; }
MivoSDKBOMeetingAssistant* SimBreakouts::getBOMeetingAssistant() { return &d_->assistant; }

const std::vector<SimBreakouts::Room>& SimBreakouts::rooms() const
{
    // A const method can still reset the state, as constness does not reach through the
    // unique_ptr. The returned reference shows later changes too.
    d_->sync();
    return d_->rooms;
}
bool SimBreakouts::isOpen() const { return d_->open; }
const MivoSDKBOOption& SimBreakouts::option() const { return d_->option; }
const QStringList& SimBreakouts::broadcasts() const { return d_->broadcasts; }

// False means there was nothing to close. Otherwise the effects and callbacks are those of stopBO,
// as both use Impl::close().
bool SimBreakouts::closeRooms()
{
    d_->sync();
    if (!d_->open || !simInMeeting(d_->m))
        return false;
    d_->close();
    return true;
}

void SimBreakouts::dropDelegates()
{
    // Only the delegates go; rooms, assignments and the open flag stay.
    d_->dataSlot.set(nullptr);
    d_->creatorSlot.set(nullptr);
    d_->adminSlot.set(nullptr);
}

} // namespace mivosdk::sim
