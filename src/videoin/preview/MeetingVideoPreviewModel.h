#pragma once
// The model behind a meeting video preview: which content to show
// (MeetingPreviewContent.h) from the camera source, the meeting, the local
// participant's video, the operator's switch and the desktop gate, kept up
// to date as they change; and the camera record and capture for the local
// camera. One per preview view; main thread.
//
//   MeetingVideoPreviewModel model;
//   auto s = model.content.observe([](auto now, auto) { rebuild(now); });
//   InputPreviewFeed* feed = inputPreviewFeed(model.content.get());

#include "videoin/preview/CameraCapture.h"
#include "videoin/preview/MeetingPreviewContent.h"

#include "core/Observable.h"

#include <memory>
#include <vector>

namespace mivo::videoin {

class MeetingVideoPreviewModel {
public:
    // The Meeting tab's and the return feed's preview.
    MeetingVideoPreviewModel();
    // The In-meeting settings page's preview, which also needs the settings
    // window shown (`settingsWindowVisible` outlives the model).
    explicit MeetingVideoPreviewModel(Observable<bool>& settingsWindowVisible);
    ~MeetingVideoPreviewModel();
    MeetingVideoPreviewModel(const MeetingVideoPreviewModel&) = delete;
    MeetingVideoPreviewModel& operator=(const MeetingVideoPreviewModel&) = delete;

    Observable<MeetingPreviewContent> content{MeetingPreviewContent::camera};
    // The local participant's name for the video-off card ("" when unknown).
    Observable<QString> localName;

    // The capture the local camera previews use (set by the composition root).
    static void setCaptureBackend(std::shared_ptr<CaptureBackend> backend);
    static std::shared_ptr<CaptureBackend> captureBackend();

private:
    void refresh();
    void followLocalParticipant();

    Observable<bool>* settingsWindowVisible_ = nullptr;
    std::vector<Subscription> subscriptions_;
    std::vector<Subscription> meSubscriptions_;
};

} // namespace mivo::videoin
