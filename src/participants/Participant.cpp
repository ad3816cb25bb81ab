/*
 * Keeps one participant's record in step with the SDK. Observers set up in the constructor derive
 * the dependent fields when the id, presence or audio status changes, and a refresh copies the
 * SDK's user into the record or marks it offline when there is none. A new id triggers that
 * refresh by itself, except a negative one, which clears flags without asking the SDK.
 */
#include "participants/Participant.h"

#include "core/Clock.h"

#include <limits>

namespace mivo {

bool audioStatusMeansUnmuted(std::int64_t status) { return status == 2 || status == 4 || status == 6; }

MOSCParticipant::MOSCParticipant(std::int64_t id) : mivoID(id)
{
    mivoIDRule_ = mivoID.observe([this](const std::int64_t& now, const std::int64_t&) { onMivoIDChanged(now); });
    onlineRule_ = isOnline.observe([this](const bool& now, const bool&) {
        if (now)
            offlineTime = std::nullopt;
        else
            offlineTime = Clock::shared().currentDateTime();
    });
    audioRule_ = audioStatus.observe([this](const int&, const int&) { applyAudioRule(); });
}

MOSCParticipant::~MOSCParticipant() = default;

void MOSCParticipant::setAudioStatus(int status)
{
    // A changed value runs the rule through the observer; an equal one here.
    if (!audioStatus.set(status))
        applyAudioRule();
}

void MOSCParticipant::applyAudioRule() { audioIsOn = audioStatusMeansUnmuted(audioStatus.get()); }

void MOSCParticipant::onMivoIDChanged(std::int64_t newID)
{
    // An id of 0 is not caught here: it goes on to updateUser, where getUserInfo refuses it and
    // the record goes offline.
    if (newID < 0) {
        audioIsOn = false;
        videoIsOn = false;
        handIsRaised = false;
        isSpotlit = false;
        isPinnedToFirstView = false;
        isPinnedToSecondView = false;
        canBeSpotlighted = false;
        canBePinnedToFirstView = false;
        canBePinnedToSecondView = false;
        persistentID = QString();
        return;
    }
    updateUser();
}

bool MOSCParticipant::isWebinarAttendee() const
{
    return participants::sdk::hasMeetingService() && participants::sdk::meetingType() == 3 && role.get() == 3;
}

std::optional<participants::SdkUser> MOSCParticipant::getUserInfo() const
{
    const std::int64_t id = mivoID.get();
    if (id <= 0 || id > std::int64_t(std::numeric_limits<std::uint32_t>::max()))
        return std::nullopt;
    if (!participants::sdk::hasMeetingService())
        return std::nullopt;
    return participants::sdk::userByID(static_cast<std::uint32_t>(id));
}

bool MOSCParticipant::getIsMyself() const
{
    if (!participants::sdk::hasMeetingService())
        return false;
    const auto me = participants::sdk::myself();
    // An empty persistent id names nobody: every record starts with one.
    if (!me || !me->persistentID || me->persistentID->isEmpty())
        return false;
    return *me->persistentID == persistentID.get();
}

void MOSCParticipant::updateUser()
{
    const auto info = getUserInfo();
    if (!info) {
        isOnline = false;
        return;
    }
    userName = info->name;
    persistentID = info->persistentID.value_or(QString());
    // Goes through the setter because a negative id clears audioIsOn but leaves audioStatus: if
    // the status was 2 and is 2 again, only the setter turns audioIsOn back on.
    setAudioStatus(info->audioStatus);
    videoIsOn = info->videoOn;
    role = info->role;
    // Must follow the persistentID write, since getIsMyself compares the stored one.
    isMyself = getIsMyself();
    handIsRaised = info->raisingHand;
    // Set after the name, role and audio state, so a listener of isOnline already finds the new
    // values.
    isOnline = true;
    isSupportTalkback = info->supportTalkback;
}

QString MOSCParticipant::description() const
{
    // Log lines carry it: the id and the name are personal data.
    return QStringLiteral("<MOSCParticipant mivoID={E}%1{/E} name={E}%2{/E} online=%3>")
        .arg(QString::number(mivoID.get()), userName.get().value_or(QStringLiteral("(none)")),
             isOnline.get() ? QStringLiteral("1") : QStringLiteral("0"));
}

} // namespace mivo
