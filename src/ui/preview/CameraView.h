#pragma once
// The local camera's preview: holds one camera (its model), starts it when
// put on screen, stops it when taken off, and says so when the system
// refuses camera access. Showing the preview again means a new view with a
// new camera.

#include "ui/preview/PreviewSurface.h"

#include "core/Clock.h"
#include "core/Observable.h"

#include <QImage>

#include <memory>

namespace mivo::videoin {
class CameraPreviewModel;
}

namespace mivo::ui {

class CameraView : public PreviewSurface {
public:
    static constexpr Duration kPollInterval = 33ms;
    explicit CameraView(QWidget* parent = nullptr);
    ~CameraView() override;

    videoin::CameraPreviewModel& model() const { return *model_; }
    bool showsAccessWarning() const;
    static QString accessWarningText() { return QStringLiteral("Enable camera access to view the preview"); }

protected:
    void paintContent(QPainter& p) override;
    bool preparePaint() override;
    void paintFinished() override { picture_ = QImage(); }
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    // Pictures of the view's own size are painted unscaled.
    void askForPictureSize();
    void showNewPicture();

    std::unique_ptr<videoin::CameraPreviewModel> model_;
    Subscription authorized_;
    Timer timer_;
    QImage picture_; // of the paint under way: it points into the lane's buffer
    std::uint64_t shown_ = 0;
};

} // namespace mivo::ui
