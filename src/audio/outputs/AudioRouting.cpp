/*
 * Works out the audio routes to ask for from a snapshot of render nodes and video outputs. The
 * participants heard on their own are collected first, because the mix of all outputs is built
 * from that finished list. Routes for the streams follow, then those for the nodes, which also
 * number the interpretation languages as they are met.
 */
#include "audio/outputs/AudioRouting.h"

#include <algorithm>

namespace mivo {

bool AudioVoices::isAssigned(std::int64_t userID) const
{
    // The search relies on the ascending order `planAudioRoutes` gives the list; on an unsorted
    // one it could miss an id.
    return std::binary_search(assigned.begin(), assigned.end(), userID);
}

std::int64_t AudioVoices::languageKey(const QString& language) const
{
    for (std::size_t i = 0; i < languages.size(); ++i)
        if (languages[i] == language)
            return std::int64_t(i) + 1;
    return 0;
}

AudioRoutingPlan planAudioRoutes(const AudioRoutingState& state)
{
    AudioRoutingPlan plan;
    AudioVoices& voices = plan.voices;
    voices.localUserID = state.localUserID;
    // A stream counts here even when it is disabled or has no sink; those checks apply to its own
    // route below.
    for (const auto& s : state.streams)
        if (s.participantInputMode && s.participantID != 0)
            voices.assigned.push_back(s.participantID);
    for (const auto& n : state.nodes)
        if (n.mode == MISOAudioChannelMode::participant)
            voices.assigned.push_back(n.mivoID);
    std::sort(voices.assigned.begin(), voices.assigned.end());
    // `unique` drops neighbours only, hence the sort before it. A participant left in twice would
    // get two routes into the same mix.
    voices.assigned.erase(std::unique(voices.assigned.begin(), voices.assigned.end()), voices.assigned.end());

    auto& routes = plan.routes;
    for (const auto& s : state.streams) {
        if (!s.enabled || !s.sink)
            continue;
        const media::AudioRouteSettings own{.gain = s.gain, .delay = s.delay};
        // The order of the tests decides: with mode 1 and a share type, the share wins even if a
        // participant id is set. Mode 1 with nobody shown gets no route.
        if (s.audioMode == 2)
            routes.push_back({AudioPath::Mix, 0, s.sink, own});
        else if (s.audioMode == 1 && s.shareType)
            routes.push_back({AudioPath::Share, 0, s.sink, own});
        else if (s.audioMode == 1 && s.participantID != 0)
            routes.push_back({AudioPath::Participant, s.participantID, s.sink, own});
    }
    for (const auto& n : state.nodes) {
        if (!n.sink)
            continue;
        switch (n.underlying) {
        case MISOAudioChannelMode::mix:
            routes.push_back({AudioPath::Mix, 0, n.sink, {}});
            break;
        case MISOAudioChannelMode::participant:
            if (n.userID > 0)
                routes.push_back({AudioPath::Participant, n.userID, n.sink, {}});
            break;
        case MISOAudioChannelMode::mixOfAllOutputs:
            // With 0, 7 and 9 assigned and 9 the local user, only 7 gets a route. Each voice is a
            // route of its own into the one sink, hence `mix`.
            for (std::int64_t id : voices.assigned)
                if (id > 0 && id != voices.localUserID)
                    routes.push_back({AudioPath::Participant, id, n.sink, {.mix = true}});
            break;
        case MISOAudioChannelMode::mixOfUnassignedParticipants:
            routes.push_back({AudioPath::UnassignedVoices, 0, n.sink, {.mix = true}});
            break;
        case MISOAudioChannelMode::uniqueSpeaker:
            routes.push_back({AudioPath::Speaker, 0, n.sink, {.mix = true}});
            break;
        case MISOAudioChannelMode::activeShare:
            routes.push_back({AudioPath::Share, 0, n.sink, {}});
            break;
        case MISOAudioChannelMode::interpretation: {
            if (!n.language)
                break;
            // The first language asked for gets key 1, the next new one 2, and a later node asking
            // for the first again reuses 1.
            std::int64_t key = voices.languageKey(*n.language);
            if (key == 0) {
                voices.languages.push_back(*n.language);
                key = std::int64_t(voices.languages.size());
            }
            routes.push_back({AudioPath::Interpretation, key, n.sink, {}});
            break;
        }
        default:
            break;
        }
    }
    return plan;
}

} // namespace mivo
