#pragma once
// The stream manager: owns the stream list's model and runs the capture
// engine (OFF, RUNNING, REQUESTING_PERMISSION). `setState` is the only
// writer of the engine state; the capture toggle, the controller, OSC and
// the capture rights all ask it for a transition. It also grows, shrinks and
// empties the stream list and pins participants to streams.
//
// Main thread only. Its log lines go to the General group; the raw-video
// trace carries the tag "CE".

#include "streams/StreamManagerModel.h"
#include "streams/capture/CaptureTypes.h"

#include "misolib/Resolution.h"
#include "misolib/StreamOutput.h"

#include "core/Observable.h"
#include "core/SharedInstance.h"

#include <QSet>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace mivo {

class MOSCStreamManager : public SharedInstance<MOSCStreamManager> {
public:
    // Makes its own model.
    MOSCStreamManager();
    // Takes the model the composition root made (tests too).
    explicit MOSCStreamManager(std::shared_ptr<StreamManagerModel> model);
    ~MOSCStreamManager();
    MOSCStreamManager(const MOSCStreamManager&) = delete;
    MOSCStreamManager& operator=(const MOSCStreamManager&) = delete;

    static MOSCStreamManager& sharedManager() { return shared(); }

    StreamManagerModel& model() { return *model_; }
    const std::shared_ptr<StreamManagerModel>& modelPtr() const { return model_; }
    MISOStreamManagerState state() const { return model_->state.get(); }

    // Video-loss image URLs already checked (filled by the video-loss handling).
    QSet<QUrl> cachedValidVideoOffImageURLs;

    // ---- the engine ----
    void setState(MISOStreamManagerState newState);

    // ---- observers (meeting start and end, capture ability, raw capture stopped) ----
    void meetingStarted();
    void meetingEnded();
    void recordingStopped();
    void captureAuthorityChanged();

    // ---- the stream list ----
    // Resizes the list to `count` in a later main-thread turn.
    void updateStreamCountTo(int count);
    void updateStreamArrayToCapacity(int count);
    MISOStreamPtr addStreamWithStreamItem(const MISOLibStreamOutputPtr& item = nullptr,
                                          const std::optional<QString>& name = std::nullopt,
                                          const std::optional<MISOLibStreamResolution>& resolution = std::nullopt);
    void deleteStream(const MISOStreamPtr& stream);
    void deleteAllStreams();

    // ---- pins ----
    void pinUser(std::int32_t userID, std::int32_t streamIndex);
    void pinUser(std::int32_t userID, const MISOStreamPtr& stream);

    // The output resolutions, asked once of a new output object.
    static const std::vector<MISOLibStreamResolution>& defaultResolutionOptions();

    // Quit: deletes every stream and every SRT output.
    void appWillTerminate();

private:
    void installObservers();
    void teardownStreams();

    std::shared_ptr<StreamManagerModel> model_;
    std::vector<Subscription> observers_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace mivo
