#pragma once
// The small picture of what the meeting receives as this machine's camera:
// a capture input's live preview, the local camera, or a card (the local
// participant's name while the video is off in the meeting, "Preview off",
// or the paused card while the control window is on another desktop). It
// follows its model and swaps its content as the facts change.
//
//   auto* preview = makeMeetingVideoPreview(parent);               // the Meeting tab's panel
//   auto* small = makeMeetingVideoPreview(parent, QSize(145, 82)); // the return feed

#include "videoin/preview/MeetingPreviewContent.h"

#include "core/Observable.h"

#include <QWidget>

#include <memory>
#include <vector>

namespace mivo::videoin {
class MeetingVideoPreviewModel;
}

namespace mivo::ui {

class MeetingVideoPreview : public QWidget {
public:
    explicit MeetingVideoPreview(QWidget* parent = nullptr);
    // The In-meeting settings page's preview (MeetingVideoPreviewModel.h).
    MeetingVideoPreview(Observable<bool>& settingsWindowVisible, QWidget* parent);
    ~MeetingVideoPreview() override;

    videoin::MeetingPreviewContent content() const { return content_; }
    // The view showing the content now.
    QWidget* contentView() const { return view_; }

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    MeetingVideoPreview(std::unique_ptr<videoin::MeetingVideoPreviewModel> model, QWidget* parent);
    void rebuild(videoin::MeetingPreviewContent content);

    std::unique_ptr<videoin::MeetingVideoPreviewModel> model_;
    std::vector<Subscription> subscriptions_;
    videoin::MeetingPreviewContent content_ = videoin::MeetingPreviewContent::camera;
    QWidget* view_ = nullptr;
};

// The meeting preview; `size`, when given, fixes its size (the return feed's 145 by 82).
QWidget* makeMeetingVideoPreview(QWidget* parent, QSize size = {});
// An input's own preview (the In-meeting settings page); null for a
// content that is not an input.
QWidget* makeInputPreviewView(videoin::MeetingPreviewContent input, QWidget* parent);

} // namespace mivo::ui
