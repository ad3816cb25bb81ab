#pragma once
// The logic of the video-loss settings page, without widgets: which
// settings the controls edit (the global ones, or one output's own while
// per-output video loss is on), the output menu's selection, the delay
// choice and the size slider's steps. Showing the page, or a target,
// assigns nothing: no output's picture is applied again by opening it.
// Main thread only.

#include "streams/StreamManagerModel.h"
#include "streams/VideoLossSettings.h"

#include "core/Observable.h"

#include <QString>
#include <QUuid>

#include <memory>
#include <optional>

namespace mivo::ui {

enum class VideoLossDelayMode { low, medium, high };
QString videoLossDelayLabel(VideoLossDelayMode mode); // "Low", "Medium", "High"
double videoLossDelaySeconds(VideoLossDelayMode mode); // 0.5, 1.0, 2.0
// The case a library time falls into: up to 0.5 s low, up to 1.0 s medium, else high.
VideoLossDelayMode videoLossDelayModeFor(double seconds);

// The size slider: 15 positions from 0.1 to 0.8 in steps of 0.05.
inline constexpr int kProfilePictureSizeSteps = 15;
double profilePictureSizeForStep(int step);
int profilePictureSizeStep(double size); // the nearest position, clamped

class VideoLossPageModel {
public:
    explicit VideoLossPageModel(std::shared_ptr<StreamManagerModel> manager);
    ~VideoLossPageModel();

    StreamManagerModel& manager() { return *manager_; }
    // The page was shown: picks the first output when per-output is on.
    void shown();

    Observable<std::optional<QUuid>> selectedStreamID{std::nullopt};
    // The output chosen in the "Output" menu (it gets settings of its own).
    void chooseOutput(const QUuid& id);

    MISOStreamPtr editingStream() const;
    VideoLossSettingsPtr editingSettings() const;
    // "global", "none" or the edited output's id in upper case.
    QString targetID() const;
    // The menu's label: the selected output's name, or "No outputs".
    QString outputMenuLabel() const;

    // Told when the edited target may have changed (switch, list, menu).
    Observable<std::uint64_t> targetChanges{0, NotifyPolicy::OnEveryAssignment};

    // An image the library accepts (at most 3840 × 2160), assigned to the
    // edited settings; false, with nothing assigned, otherwise.
    bool chooseImage(const QUrl& url);

private:
    void ensureSelection();
    void materializeEditing();
    void touched() { targetChanges.set(targetChanges.get() + 1); }

    std::shared_ptr<StreamManagerModel> manager_;
    Subscription perOutputSub_, streamsSub_, selectionSub_;
    std::size_t lastCount_ = 0;
};

} // namespace mivo::ui
