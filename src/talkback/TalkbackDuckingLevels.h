#pragma once
// The ducking levels (0 to 1): one per output, and one per output position
// for positions that have no output (yet); their percents for OSC. A
// channel's own level follows its output's. Main thread only.

#include "core/Observable.h"

#include <QSet>
#include <QUuid>

#include <cstdint>
#include <map>
#include <vector>

namespace mivo {

class MISOStream;
class TalkbackChannelIndex;

class TalkbackDuckingLevels {
public:
    static constexpr float kDefaultDuckingLevel = 0.4f;

    explicit TalkbackDuckingLevels(const TalkbackChannelIndex& index) : index_(index) {}

    Observable<std::map<QUuid, float>> channelDuckingVolumes{std::map<QUuid, float>{}};
    Observable<std::map<std::int64_t, float>> slotDuckingVolumes{std::map<std::int64_t, float>{}};

    // The output's level, else its position's, else the default.
    float duckingVolume(const MISOStream& stream) const;
    // The level at a position of the output list (or beyond it).
    float duckingVolume(std::int64_t position) const;
    // The same for an output whose position is known.
    float duckingVolumeAt(const MISOStream& stream, int position) const;
    void setDuckingVolume(float level, std::int64_t position);
    // Channel number n (1 to 16) in whole percent; the default outside.
    int duckingLevelPercent(std::int64_t channelNumber) const;
    std::vector<int> duckingLevelPercents() const;
    // The output's level becomes its own (taken over a level edit that settled).
    void keepLevel(const QUuid& streamID, float level);
    // Drops the levels of outputs that are gone (kept ones stay untouched).
    void keepOnly(const QSet<QUuid>& existing);
    void forget(const QUuid& streamID);

private:
    float slotDuckingVolume(std::int64_t position) const;

    const TalkbackChannelIndex& index_;
};

} // namespace mivo
