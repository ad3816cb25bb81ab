#pragma once
// The disk-recording services a test runs against: fresh shared recording
// settings recording into a given folder, a stream list they follow and a
// shared recording manager; and their removal, recordings stopped first.
// The volume is reported half free, so that a test machine's nearly full disk
// (which the manager rightly refuses to record on) does not decide a test.

#include "recording/RecordingManager.h"
#include "recording/RecordingSettings.h"
#include "streams/StreamManagerModel.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

namespace mivo::test {

struct RecordingServices {
    std::shared_ptr<RecordingSettings> settings;
    std::shared_ptr<StreamManagerModel> model;
    std::shared_ptr<RecordingManager> manager;
};

using VolumeFigures = std::optional<std::pair<std::uint64_t, std::uint64_t>>;

inline VolumeFigures ampleVolume(const QString&)
{
    return std::pair<std::uint64_t, std::uint64_t>{500'000'000'000ULL, 1'000'000'000'000ULL};
}

inline RecordingServices installRecordingServices(const QString& outputDirectory)
{
    RecordingServices s;
    s.settings = std::make_shared<RecordingSettings>();
    s.settings->volumeQuery = ampleVolume;
    RecordingSettings::setShared(s.settings);
    s.settings->outputDirectory.set(outputDirectory);
    s.model = StreamManagerModel::create();
    s.settings->setStreamModel(s.model);
    s.manager = std::make_shared<RecordingManager>();
    RecordingManager::setShared(s.manager);
    return s;
}

// Stops recording (waiting for the files), ends the streams' outputs and
// drops the shared manager and settings.
inline void removeRecordingServices(StreamManagerModel& model, std::shared_ptr<RecordingManager>& manager)
{
    manager->stopRecordingSync();
    for (auto& s : model.streams.get())
        s->outputStream()->destroy();
    RecordingManager::resetShared();
    manager.reset();
    RecordingSettings::resetShared();
}

} // namespace mivo::test
