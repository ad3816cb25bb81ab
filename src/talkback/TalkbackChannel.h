#pragma once
// One talkback channel: the operator's private audio road to the participant
// shown on one ISO output. Made for one output and never moved to another;
// it carries the SDK's channel id once the meeting created the channel, the
// participant it carries (as a rule the output's) and that participant's
// membership in the SDK channel. Main thread only.

#include "core/Observable.h"

#include <QString>
#include <QUuid>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace mivo {

class MISOStream;
class MOSCParticipant;
using MOSCParticipantPtr = std::shared_ptr<MOSCParticipant>;

enum class ChannelMemberStatus : int { invited = 0, joined = 1 };

class TalkbackChannel;
using TalkbackChannelPtr = std::shared_ptr<TalkbackChannel>;

class TalkbackChannel {
public:
    static constexpr float kDefaultDuckingVolume = 0.4f;

    explicit TalkbackChannel(std::shared_ptr<MISOStream> stream);
    TalkbackChannel(const TalkbackChannel&) = delete;
    TalkbackChannel& operator=(const TalkbackChannel&) = delete;

    // Identity of the channel (not the SDK's id).
    const QUuid id = QUuid::createUuid();
    // The output this channel serves for its whole life.
    const std::shared_ptr<MISOStream> stream;

    // Set once the SDK created the channel.
    Observable<std::optional<QString>> sdkChannelID{std::nullopt};
    // The participant the channel carries, or nobody.
    Observable<std::vector<MOSCParticipantPtr>> participants{std::vector<MOSCParticipantPtr>{}};
    // SDK membership by participant `mivoID`.
    Observable<std::map<std::int64_t, ChannelMemberStatus>> memberStatus{std::map<std::int64_t, ChannelMemberStatus>{}};
    // Meeting-audio volume (0 to 1) of the channel's participant while ducked.
    Observable<float> duckingVolume{kDefaultDuckingVolume};
    // Creation retries made after a "permission denied" answer.
    int permissionRetryCount = 0;
    // Dropped before the SDK gave it an id: its late id is destroyed at once.
    bool isCancelled = false;
    // Counts announcements of a change that the fields above do not show
    // (the output was renamed), so that views of the channel refresh.
    Observable<std::uint64_t> announcements{0};

    // The first participant, or null.
    MOSCParticipantPtr participant() const;
    bool hasSDKChannelID() const { return sdkChannelID.get().has_value(); }
    // Sets the only participant (status invited), keeps one already carried
    // (with its status), or clears both lists for none.
    void setParticipant(const MOSCParticipantPtr& participant);
    // Removes every participant with this `mivoID` and its status.
    void removeParticipant(std::int64_t mivoID);
    QString outputName() const;
    // The line a press (`activated`) or its release writes, "Talkback: channel
    // activated 'name'", kept with the channel and made anew when the output
    // is renamed: a press only hands it to the log.
    const QString& pressLine(bool activated) const { return pressLines_[activated ? 0 : 1]; }

private:
    void makePressLines(const QString& name);

    Subscription nameSubscription_;
    QString pressLines_[2];
};

} // namespace mivo
