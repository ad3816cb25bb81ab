#pragma once
// One output in the multiview: its live picture (keyed by the output
// object: a new object, a new picture view), the NDI tally border, and an
// overlay padded 6 points: the name capsule and the effects button on top,
// the meters at the right edge, and the mode and selection pickers (with the
// participant controls while the selection is a participant) at the bottom.
// The overlay is invisible and lets clicks through unless the pointer is
// over the tile or "Show Overlays" is on; once faded out it is hidden. Corners of 4: the picture rounds
// its own over the window colour, and the tile takes no mask, which would
// send every new picture down the painter's slow, clipped path.

#include "ui/outputs/OutputViews.h"

#include "core/Observable.h"

#include <QWidget>

#include <memory>
#include <vector>

class QGraphicsOpacityEffect;
class QLabel;
class QPropertyAnimation;

namespace mivo::ui {

class MISOStreamVideoView;
class TallyBorder;

class MultiviewTile : public QWidget {
    Q_OBJECT
public:
    static constexpr double kCornerRadius = 4;
    static constexpr int kOverlayPadding = 6;

    MultiviewTile(std::shared_ptr<MISOStream> stream, StreamManagerModel& model, bool showOverlays,
                  QWidget* parent = nullptr);
    ~MultiviewTile() override;

    void setShowOverlays(bool show);
    // The overlay can be seen and clicked now.
    bool overlayShown() const;
    bool hovered() const { return hovered_; }
    QWidget* overlay() const { return overlay_; }
    QLabel* nameCapsule() const { return name_; }
    MISOStreamVideoView* picture() const { return picture_; }
    const TallyBorder& tallyBorder() const { return *border_; }
    const std::shared_ptr<MISOStream>& stream() const { return stream_; }

protected:
    void resizeEvent(QResizeEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void rebuildPicture();
    void updateOverlay(int durationMs);
    // Hides the overlay once it has faded out; under an open menu (which
    // hiding would close) it waits for the menu to close.
    void hideFadedOverlay();
    void updateParticipantControls();
    std::shared_ptr<MISOStream> stream_;
    Observable<bool> renaming_{false};
    MISOStreamVideoView* picture_ = nullptr;
    TallyBorder* border_ = nullptr;
    QWidget* overlay_ = nullptr;
    QLabel* name_ = nullptr;
    QWidget* participantControls_ = nullptr;
    QGraphicsOpacityEffect* opacity_ = nullptr;
    QPropertyAnimation* fade_ = nullptr;
    bool showOverlays_ = false;
    bool hovered_ = false;
    std::vector<Subscription> subscriptions_;
};

} // namespace mivo::ui
