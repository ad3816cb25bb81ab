#pragma once
// The video-loss picture of each output: which settings decide it (the
// global ones, or an output's own while per-output video loss is on), how
// the choice is pushed to the output object, the expected-loss bookkeeping
// behind the "[VideoLoss] " lines, and the check of a video-loss image.
//
// `VideoLossController` binds one stream model: it re-applies the pictures
// when the global or an output's settings change, keeps the accepted
// images, and logs the library's loss reports. Main thread only.

#include "streams/MISOStream.h"
#include "streams/StreamManagerModel.h"

#include "core/NotificationCenter.h"

#include <QImage>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>

namespace mivo {

// What the output library is given for each video-loss mode.
int libraryVideoLossMode(MISOVideoLossMode mode);

// Where the pictures come from; replaceable (tests).
struct VideoLossSources {
    // The SDK's avatar file of a user, none when unknown.
    std::function<std::optional<QString>(std::int64_t mivoID)> avatarPath;
    // The colour-bars picture file, none when it could not be made.
    std::function<std::optional<QUrl>()> colorBarsURL;
    // The test card shipped with the program, none when missing.
    std::function<std::optional<QString>()> testcardPath;

    static VideoLossSources& shared();
    static VideoLossSources defaults();
};

// ---- one stream ----
// The stream's own settings while per-output video loss is on and it has
// them, else the global ones.
const VideoLossSettingsPtr& effectiveVideoLoss(const MISOStream& stream, const StreamManagerModel& model);
// Gives the stream its own copy of the global settings when it has none.
void materializeVideoLossIfNeeded(MISOStream& stream, const StreamManagerModel& model);
// Pushes the effective choice to the output object; restarts it when asked.
void applyVideoLoss(MISOStream& stream, const StreamManagerModel& model, bool restart);
// Draws and pushes the participant's picture when the effective mode is
// Profile Picture; nothing otherwise.
void updateProfilePictureVideoLossURL(MISOStream& stream, const StreamManagerModel& model);

void enterExpectedVideoLoss(MISOStream& stream, const QString& reason);
void exitExpectedVideoLoss(MISOStream& stream, const QString& reason);

// ---- the model's side ----
class VideoLossController : public std::enable_shared_from_this<VideoLossController> {
public:
    static constexpr int kMaxImageWidth = 3840;
    static constexpr int kMaxImageHeight = 2160;
    // Accepted images remembered at most.
    static constexpr std::size_t kAcceptedImageLimit = 32;
    static constexpr const char* kImageTooLargeAlert = "Video loss image cannot be larger than 3840x2160";

    // Hooks the model's video-loss changes and every stream's own settings.
    static std::shared_ptr<VideoLossController> install(const std::shared_ptr<StreamManagerModel>& model);
    ~VideoLossController();

    // True for an image that loads and is at most 3840 × 2160; accepted
    // images are remembered (by path, size and modification time, so a file
    // replaced since is checked again), the least recently used forgotten
    // beyond the limit.
    bool validateAndCacheVideoOffImageURL(const std::optional<QUrl>& url);
    std::size_t acceptedImageCount() const { return accepted_.size(); }

    // Sets the global image after the check. A refused image shows the alert
    // and leaves the current (valid) image in place.
    void setVideoOffImageURL(const std::optional<QUrl>& url);
    // Shows the refusal to the operator (a modal alert in the window).
    std::function<void(const QString& message)> showAlert;

    // Empties the profile-picture cache (meeting start and end).
    void clearProfilePictureCache();

private:
    explicit VideoLossController(std::weak_ptr<StreamManagerModel> model) : model_(std::move(model)) {}
    void attach();
    void hookStreams(const std::vector<MISOStreamPtr>& streams);
    void applyGlobal();
    void perOutputWritten(bool enabled);
    void lossReported(const Notification& n);

    std::weak_ptr<StreamManagerModel> model_;
    bool lastPerOutput_ = false;
    Subscription streamsSub_;
    Subscription lossSub_, startSub_, endSub_;
    std::deque<QString> accepted_; // most recently used first
    std::set<const MISOStream*> hooked_; // the streams of the last list seen
};

} // namespace mivo
