#pragma once
// What the output monitor reads of each ISO output once a second, through
// one small interface: the program feeds it from the outputs' statistics;
// tests feed it figures of their own.

#include <QString>
#include <QUuid>

#include <cstdint>
#include <memory>
#include <vector>

namespace mivo {
class StreamManagerModel;
}

namespace mivo::perf {

struct OutputDrops {
    QString cause; // "superseded by a newer frame", ...
    std::uint64_t count = 0;
};

struct OutputFigures {
    QUuid id;
    QString name;
    QString receiveStatus; // "1280 x 720 - 25.0 fps in", or the state's text
    // The configured output format.
    int outgoingWidth = 0;
    int outgoingHeight = 0;
    QString outgoingDisplayName;
    float targetFramerate = 0;
    // The lane's mean processing time per cycle over the last second (ms).
    double engineCycleTime = 0;
    // From a frame's hand-over to its delivery, averaged over the last second (ms).
    double engineLatency = 0;
    // Frames dropped in the last second, by cause (causes with none left out).
    std::vector<OutputDrops> drops;
};

class OutputFiguresSource {
public:
    virtual ~OutputFiguresSource() = default;
    // Every output, in list order. Main thread, once per monitor pass.
    virtual std::vector<OutputFigures> read() = 0;
    // The monitor starts again after a pause: the next reading has no
    // "last second" to compare with (what happened meanwhile is not the last second's).
    virtual void startOver() {}
};

// The program's outputs (the stream manager's list), from each output
// object's statistics in the media core's registry.
std::shared_ptr<OutputFiguresSource> streamOutputFigures();
// The same for the outputs of `model`.
std::shared_ptr<OutputFiguresSource> streamOutputFigures(std::shared_ptr<StreamManagerModel> model);

} // namespace mivo::perf
