#pragma once
// The model's per-output and per-channel watchers (private parts of
// TalkbackModel, shared by its files).

#include "talkback/TalkbackModel.h"

#include "core/Clock.h"
#include "core/Observable.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace mivo {

// One output's participant, debounced: a change counts only when it names
// someone else (none, or another `mivoID`) than the last change that counted.
struct TalkbackModel::ParticipantWatch {
    MISOStreamPtr stream; // held while watched
    Subscription subscription;
    Timer settle;
    std::optional<std::int64_t> last;
};

// One channel's ducking level, debounced.
struct TalkbackModel::DuckingWatch {
    Subscription subscription;
    Timer settle;
    float value = 0;
};

} // namespace mivo
