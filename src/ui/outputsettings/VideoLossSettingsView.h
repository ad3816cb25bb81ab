#pragma once
// The video-loss settings page: the live preview, the delay, the
// per-output switch with its "Output" menu, the mode, the image chooser,
// the profile-picture controls and the output-name switch. The rows below
// the menu are built anew for each edited target, so the colour wells start
// from their defaults and then show that target's colours; building them
// assigns nothing.

#include "ui/outputsettings/AvatarDownload.h"
#include "ui/outputsettings/VideoLossPageModel.h"

#include "core/Clock.h"

#include <QLabel>
#include <QWidget>

#include <memory>

class QComboBox;
class QSlider;
class QVBoxLayout;

namespace mivo::ui {

// The picture an output would show during video loss with `settings`.
class VideoLossPreviewView : public QLabel {
    Q_OBJECT
public:
    static constexpr int kWidth = 400, kHeight = 225;
    explicit VideoLossPreviewView(QWidget* parent = nullptr);
    void setTarget(VideoLossSettingsPtr settings, MISOStreamPtr stream);
    void recompute();
    const QImage& picture() const { return picture_; }
    AvatarDownload& avatar() { return avatar_; }

private:
    QImage content() const;
    std::optional<QImage> avatarImage(QString* name) const;

    VideoLossSettingsPtr settings_;
    std::weak_ptr<MISOStream> stream_;
    QImage picture_;
    AvatarDownload avatar_;
    Subscription settingsSub_, participantSub_, userSub_, avatarSub_;
};

class VideoLossSettingsView : public QWidget {
    Q_OBJECT
public:
    explicit VideoLossSettingsView(std::shared_ptr<StreamManagerModel> manager, QWidget* parent = nullptr);
    ~VideoLossSettingsView() override;
    VideoLossPageModel& model() { return *model_; }
    VideoLossPreviewView* preview() const { return preview_; }
    QSlider* sizeSlider() const;
    QWidget* outputMenuRow() const { return outputRow_; }

    // Slider ticks that took longer than this re-apply on the next turn.
    static constexpr Duration kTickBudget = std::chrono::milliseconds(16);

private:
    void rebuildTargetRows();
    void refreshOutputMenu();

    std::unique_ptr<VideoLossPageModel> model_;
    VideoLossPreviewView* preview_ = nullptr;
    QWidget* outputRow_ = nullptr;
    QComboBox* outputMenu_ = nullptr;
    QWidget* targetRows_ = nullptr;
    QVBoxLayout* targetLayout_ = nullptr;
    QString builtFor_;
    Subscription targetSub_;
};

} // namespace mivo::ui
