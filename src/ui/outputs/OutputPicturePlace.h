#pragma once
// The live picture of an output on a card: its current output object's
// picture (MISOStreamVideoView) fitted at 16:9 into the place, with the
// tally border over it. A new output object gets a new picture view; while
// "disablePreviewView" is on there is no picture and the place takes no
// room. It reports the height the picture was laid out at and double clicks
// on the picture.

#include "core/Observable.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

namespace mivo {
class MISOStream;
}

namespace mivo::ui {

class MISOStreamVideoView;
class TallyBorder;

class OutputPicturePlace : public QWidget {
    Q_OBJECT
public:
    explicit OutputPicturePlace(std::shared_ptr<MISOStream> stream, QWidget* parent = nullptr);
    ~OutputPicturePlace() override;

    MISOStreamVideoView* picture() const { return picture_; }
    const TallyBorder* border() const { return border_; }
    // The picture's laid-out height (0 without a picture).
    int pictureHeight() const;
    // Makes the picture again (a new output object, previews switched).
    void rebuild();

    std::function<void(int height)> onPictureHeightChanged;
    std::function<void()> onDoubleClick;

    bool hasHeightForWidth() const override;
    int heightForWidth(int w) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void layoutChildren();
    std::weak_ptr<MISOStream> stream_;
    MISOStreamVideoView* picture_ = nullptr;
    TallyBorder* border_ = nullptr;
    int reportedHeight_ = -1;
    std::vector<Subscription> subscriptions_;
};

} // namespace mivo::ui
