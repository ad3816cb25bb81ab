/*
 * Shows an output's live picture in two settings. On the card, the picture place reports its
 * height and the meters are held to it; in the table, a button toggles a popover whose picture is
 * made at the first opening and replaced when the output object changes. The output is held weakly
 * by the button and by the double-click handler, so neither keeps it alive.
 */
#include "ui/outputs/OutputPreview.h"

#include "ui/controls/Popover.h"
#include "ui/outputs/EmbeddedAudioIndicators.h"
#include "ui/outputs/MISOStreamVideoView.h"
#include "ui/outputs/OutputPicturePlace.h"
#include "ui/shell/ViewGuard.h"

#include "streams/MISOStream.h"
#include "streams/ProcAmpLink.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace mivo::ui {

VideoPreviewAndAudioIndicators::VideoPreviewAndAudioIndicators(std::shared_ptr<MISOStream> stream, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("VideoPreviewAndAudioIndicators"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    place_ = new OutputPicturePlace(stream, this);
    row->addWidget(place_, 1);
    meters_ = new EmbeddedAudioIndicators(stream, GaugeOrientation::vertical, AudioMeterDisplay::both, this);
    row->addWidget(meters_, 0, Qt::AlignVCenter);
    // Equal minimum and maximum fix the meters' height: a report of 180 sets both to 180. A report
    // of 0 lifts both limits, and the meters return to their natural height.
    place_->onPictureHeightChanged = [this](int h) {
        previewHeight_ = h;
        meters_->setMaximumHeight(h > 0 ? h : QWIDGETSIZE_MAX);
        meters_->setMinimumHeight(h > 0 ? h : 0);
    };
    place_->onDoubleClick = [weak = std::weak_ptr<MISOStream>(stream)] {
        if (const auto s = weak.lock())
            ProcAmpLink::show(s);
    };
}

OpenVideoPreviewButton::OpenVideoPreviewButton(std::shared_ptr<MISOStream> stream, QWidget* parent)
    : IconButton(QStringLiteral("arrow.up.right.bottomleft.rectangle"),
                 IconButtonStyle{6, 25, false, SymbolScale::medium, false, false}, parent),
      stream_(stream)
{
    setObjectName(QStringLiteral("OpenVideoPreviewButton"));
    setAccessibleName(QStringLiteral("Open Video Preview"));
    connect(this, &QAbstractButton::clicked, this, [this] { setPreviewShown(!isPreviewShown()); });
    if (stream)
        outputChanges_ = stream->outputStreamChanges.observe(whileAlive(this, [this](const auto&...) { rebuildPicture(); }));
}

// Deletes the popover with its button; if it has already gone, the pointer is null and nothing
// happens.
OpenVideoPreviewButton::~OpenVideoPreviewButton() { delete popover_.data(); }

Popover* OpenVideoPreviewButton::popover() const { return popover_.data(); }

bool OpenVideoPreviewButton::isPreviewShown() const { return popover_ && popover_->isVisible(); }

void OpenVideoPreviewButton::setPreviewShown(bool shown)
{
    if (!shown) {
        if (popover_)
            popover_->dismiss();
        return;
    }
    // Holder and popover are made once and kept, so closing only dismisses them and the next
    // opening presents the same popover.
    if (!popover_) {
        pictureHolder_ = new QWidget;
        // Integer division makes the holder 200 by 112, as 200 * 9 / 16 is 112.5.
        pictureHolder_->setFixedSize(kPreviewWidth, kPreviewWidth * 9 / 16);
        auto* l = new QVBoxLayout(pictureHolder_);
        l->setContentsMargins(0, 0, 0, 0);
        popover_ = new Popover(this, PopoverBehavior::transient, PopoverArrowEdge::top, pictureHolder_, 5);
        rebuildPicture();
    }
    popover_->present();
}

void OpenVideoPreviewButton::rebuildPicture()
{
    // Before the first opening there is no holder, so a changed output object needs no work; the
    // opening then takes the current one.
    if (!pictureHolder_)
        return;
    // A new output object is a new picture view.
    delete pictureHolder_->findChild<MISOStreamVideoView*>();
    // If the output has gone, the old picture has still been removed and the holder stays empty.
    if (const auto s = stream_.lock())
        pictureHolder_->layout()->addWidget(new MISOStreamVideoView(s->outputStream(), pictureHolder_));
}

} // namespace mivo::ui
