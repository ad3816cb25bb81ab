/*
 * Keeps one picture view for the output's current output object and replaces it whenever that
 * object or the preview switch changes. Each rebuild ends in the same layout step that a resize
 * runs, which centres picture and border and passes on a changed height. Double clicks arrive
 * either through the filter on the picture or through the place itself, and both ways end in the
 * same callback.
 */
#include "ui/outputs/OutputPicturePlace.h"

#include "ui/outputs/MISOStreamVideoView.h"
#include "ui/outputs/TallyViews.h"
#include "ui/shell/ViewGuard.h"

#include "core/GlobalProperties.h"
#include "streams/MISOStream.h"

#include <QEvent>
#include <QMouseEvent>

namespace mivo::ui {

OutputPicturePlace::OutputPicturePlace(std::shared_ptr<MISOStream> stream, QWidget* parent)
    : QWidget(parent), stream_(stream)
{
    setObjectName(QStringLiteral("OutputPicturePlace"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    border_ = new TallyBorder(stream, 2, this);
    // The border lies over the picture, so it must let the mouse through for double clicks to
    // reach the picture.
    border_->setAttribute(Qt::WA_TransparentForMouseEvents);
    if (stream)
        subscriptions_.push_back(
            stream->outputStreamChanges.observe(whileAlive(this, [this](const auto&...) { rebuild(); })));
    subscriptions_.push_back(
        GlobalProperties::shared().disablePreviewView.observe(whileAlive(this, [this](const auto&...) { rebuild(); })));
    rebuild();
}

OutputPicturePlace::~OutputPicturePlace() = default;

void OutputPicturePlace::rebuild()
{
    delete picture_;
    picture_ = nullptr;
    const auto stream = stream_.lock();
    if (stream && !GlobalProperties::shared().disablePreviewView.get()) {
        picture_ = new MISOStreamVideoView(stream->outputStream(), this);
        picture_->installEventFilter(this);
        picture_->show();
        // A new child widget is stacked above its siblings, so the border has to be raised again
        // after each new picture.
        border_->raise();
    }
    border_->setVisible(picture_ != nullptr);
    // The size hint and height-for-width depend on whether there is a picture, so the parent
    // layout must ask again. The children are laid out directly as well, since no resize event
    // comes if the size stays the same.
    updateGeometry();
    layoutChildren();
}

bool OutputPicturePlace::hasHeightForWidth() const { return picture_ != nullptr; }
int OutputPicturePlace::heightForWidth(int w) const { return picture_ ? int(w * 9.0 / 16.0) : 0; }
QSize OutputPicturePlace::sizeHint() const { return picture_ ? QSize(320, 180) : QSize(0, 0); }
int OutputPicturePlace::pictureHeight() const { return picture_ ? picture_->height() : 0; }

void OutputPicturePlace::resizeEvent(QResizeEvent*) { layoutChildren(); }

void OutputPicturePlace::layoutChildren()
{
    // 16:9 fitted into the place.
    const QSize fitted = QSize(16, 9).scaled(size(), Qt::KeepAspectRatio);
    // In a place of 400 by 180 the picture is 320 by 180 and starts at x = 40.
    const QRect r(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
    if (picture_)
        picture_->setGeometry(r);
    border_->setGeometry(r);
    const int h = pictureHeight();
    // The height is remembered even when no callback is set, as during the constructor's own
    // layout; a callback set later hears of the next change.
    if (h != reportedHeight_) {
        reportedHeight_ = h;
        if (onPictureHeightChanged)
            onPictureHeightChanged(h);
    }
}

void OutputPicturePlace::mouseDoubleClickEvent(QMouseEvent* e)
{
    QWidget::mouseDoubleClickEvent(e);
    if (picture_ && picture_->geometry().contains(e->position().toPoint()) && onDoubleClick)
        onDoubleClick();
}

bool OutputPicturePlace::eventFilter(QObject* watched, QEvent* event)
{
    // Returning true ends the event here, so it does not travel on to the place and call the
    // callback a second time.
    if (watched == picture_ && event->type() == QEvent::MouseButtonDblClick && onDoubleClick) {
        onDoubleClick();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace mivo::ui
