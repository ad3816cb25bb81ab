/*
 * Derives a route plan of one audio route, or none, from the microphone's state and applies it to
 * the media core under one owner. Each setter copies the state, alters its own fields and passes
 * the copy to change(), which stores it before applying it. When the core refuses a route,
 * change() warns and applies the plan again without the refused part.
 */
#include "audio/meetingmic/MeetingMicRoute.h"

#include "core/Logging.h"

namespace mivo::meetingmic {

media::RoutePlan meetingMicPlan(const MeetingMicRouteState& state, media::EndpointId microphone)
{
    media::RoutePlan plan;
    if (!state.input || !microphone)
        return plan;
    media::AudioRouteSettings settings;
    settings.gain = state.suppressed ? 0.0f : 1.0f;
    settings.choice = {state.feed, state.active};
    plan.audio.push_back({state.input, microphone, settings, state.key});
    return plan;
}

MeetingMicRoute::MeetingMicRoute(std::shared_ptr<media::MediaCore> core, media::EndpointId microphone)
    : core_(std::move(core)), microphone_(microphone), owner_(core_->newOwner())
{
}

void MeetingMicRoute::setFeed(media::EndpointId input, std::int64_t key, std::uint64_t feed)
{
    MeetingMicRouteState next = state_;
    // Key and feed are zeroed without an input, so leftovers of the last one cannot make two unfed
    // states differ.
    next.input = input;
    next.key = input ? key : 0;
    next.feed = input ? feed : 0;
    change(next);
}

void MeetingMicRoute::setActive(std::uint64_t code)
{
    MeetingMicRouteState next = state_;
    next.active = code;
    change(next);
}

void MeetingMicRoute::setSuppressed(bool on)
{
    MeetingMicRouteState next = state_;
    next.suppressed = on;
    change(next);
}

void MeetingMicRoute::change(MeetingMicRouteState next)
{
    // A refused state is told once; the same state again waits for a change.
    if (next == state_ && !last_.ok())
        return;
    state_ = next;
    // last_ keeps the report of this apply, not of the second one below, so after a refusal ok()
    // stays false and the early return catches a repeat of the same state.
    last_ = core_->apply(owner_, meetingMicPlan(state_, microphone_));
    if (last_.ok())
        return;
    for (const auto& r : last_.refused) {
        const auto source = core_->descriptor(r.source);
        logMessage(MISOLibLogLevelWarning,
                   QStringLiteral("[MeetingMicRouting] route to the meeting microphone refused (%1): {E}%2{/E} key %3; "
                                  "the microphone carries no input until the routing changes")
                       .arg(QString::fromLatin1(media::routeRefusalText(r.why)),
                            source ? QString::fromStdString(source->name) : QStringLiteral("unknown source"),
                            QString::number(r.key)));
    }
    // Whatever it carried before is not what the routing asks for now.
    core_->apply(owner_, media::withoutRefused(meetingMicPlan(state_, microphone_), last_.refused));
}

} // namespace mivo::meetingmic
