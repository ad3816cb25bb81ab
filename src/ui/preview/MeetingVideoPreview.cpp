/*
 * Keeps one child view in step with the content its model reports. A change of content runs
 * rebuild, which deletes the current view and makes the one that fits; a change of the local name
 * only rewrites the name card's text in place. The child fills the widget, when made and on each
 * resize. The two functions at the end build the whole preview or a single input's view for
 * callers that need just a QWidget.
 */
#include "ui/preview/MeetingVideoPreview.h"

#include "ui/preview/CameraView.h"
#include "ui/preview/InputPreviewView.h"

#include "videoin/preview/InputPreviewFeed.h"
#include "videoin/preview/MeetingVideoPreviewModel.h"

#include <QPainter>

namespace mivo::ui {

using videoin::MeetingPreviewContent;

namespace {

// Black with a centred text: the name card and the placeholders.
class PreviewCard final : public PreviewSurface {
public:
    // With caption true the text wraps in the small secondary type; with false it is one white
    // line, cut with an ellipsis when too wide, and the tooltip keeps it whole.
    PreviewCard(QString text, bool caption, QWidget* parent) : PreviewSurface(parent), text_(std::move(text)), caption_(caption)
    {
        setToolTip(text_);
    }
    void setText(const QString& text)
    {
        text_ = text;
        setToolTip(text);
        update();
    }

protected:
    void paintContent(QPainter& p) override
    {
        const QRect area = rect().adjusted(4, 4, -4, -4);
        if (caption_) {
            p.setFont(captionFont(*this));
            drawCaption(p, area, text_);
            return;
        }
        p.setPen(Qt::white);
        p.drawText(area, Qt::AlignCenter, p.fontMetrics().elidedText(text_, Qt::ElideRight, area.width()));
    }

private:
    QString text_;
    bool caption_;
};

} // namespace

MeetingVideoPreview::MeetingVideoPreview(QWidget* parent)
    : MeetingVideoPreview(std::make_unique<videoin::MeetingVideoPreviewModel>(), parent)
{
}

MeetingVideoPreview::MeetingVideoPreview(Observable<bool>& settingsWindowVisible, QWidget* parent)
    : MeetingVideoPreview(std::make_unique<videoin::MeetingVideoPreviewModel>(settingsWindowVisible), parent)
{
}

MeetingVideoPreview::MeetingVideoPreview(std::unique_ptr<videoin::MeetingVideoPreviewModel> model, QWidget* parent)
    : QWidget(parent), model_(std::move(model))
{
    setObjectName(QStringLiteral("MeetingVideoPreview"));
    setAccessibleName(QStringLiteral("Meeting video preview"));
    subscriptions_.push_back(model_->content.observe([this](MeetingPreviewContent now, MeetingPreviewContent) { rebuild(now); }));
    // The cast holds because rebuild sets content_ and view_ together, and videoOffCard always
    // gets a PreviewCard.
    subscriptions_.push_back(model_->localName.observe([this](const QString& name, const QString&) {
        if (content_ == MeetingPreviewContent::videoOffCard)
            static_cast<PreviewCard*>(view_)->setText(name);
    }));
    rebuild(model_->content.get());
}

MeetingVideoPreview::~MeetingVideoPreview()
{
    // Subscriptions go first, so that no model change can call rebuild during the teardown. The
    // view must go by hand: Qt would delete it as a child only in the base destructor, after
    // model_ is gone.
    subscriptions_.clear();
    delete view_; // before the model whose camera record it follows
    view_ = nullptr;
}

void MeetingVideoPreview::rebuild(MeetingPreviewContent content)
{
    content_ = content;
    // The old view goes first: an input releases its feed, a camera stops.
    delete view_;
    view_ = nullptr;
    switch (content) {
    case MeetingPreviewContent::ndiInput:
    case MeetingPreviewContent::sdiInput:
    case MeetingPreviewContent::ajaInput:
        view_ = makeInputPreviewView(content, this);
        break;
    case MeetingPreviewContent::camera:
        view_ = new CameraView(this);
        break;
    case MeetingPreviewContent::videoOffCard:
        view_ = new PreviewCard(model_->localName.get(), false, this);
        break;
    case MeetingPreviewContent::previewOff:
    case MeetingPreviewContent::previewPaused:
    case MeetingPreviewContent::previewUnavailable:
    case MeetingPreviewContent::settingsPreviewPaused:
        view_ = new PreviewCard(videoin::meetingPreviewPlaceholderText(content), true, this);
        break;
    }
    view_->setGeometry(rect());
    // A child added to a parent already on screen stays hidden until shown.
    view_->show();
}

void MeetingVideoPreview::resizeEvent(QResizeEvent*)
{
    if (view_)
        view_->setGeometry(rect());
}

QWidget* makeMeetingVideoPreview(QWidget* parent, QSize size)
{
    auto* preview = new MeetingVideoPreview(parent);
    // A default QSize is -1 by -1 and so not valid: the size is then left to the layout.
    if (size.isValid())
        preview->setFixedSize(size);
    return preview;
}

QWidget* makeInputPreviewView(MeetingPreviewContent input, QWidget* parent)
{
    videoin::InputPreviewFeed* feed = videoin::inputPreviewFeed(input);
    if (!feed)
        return nullptr;
    return new InputPreviewView(*feed, videoin::inputPreviewCaption(input), parent);
}

} // namespace mivo::ui
