#include "ui/outputs/BasicOutputCard.h"

#include "ui/outputs/MISOStreamVideoView.h"
#include "ui/outputs/OutputStyles.h"
#include "ui/outputs/StreamStatus.h"
#include "ui/outputs/StreamTitle.h"
#include "ui/outputs/StreamToggleView.h"
#include "ui/outputs/TallyViews.h"
#include "ui/recording/RecordingBadge.h"
#include "ui/shell/Theme.h"
#include "ui/shell/ViewGuard.h"

#include "core/GlobalProperties.h"
#include "recording/RecordingManager.h"
#include "streams/MISOStream.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace mivo::ui {

// The picture of the current output object at 16:9, with the tally border
// over it; empty while previews are switched off.
class PicturePlace : public QWidget {
public:
    explicit PicturePlace(std::shared_ptr<MISOStream> stream, QWidget* parent) : QWidget(parent), stream_(stream)
    {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        border_ = new TallyBorder(stream, 2, this);
        rebuild();
    }
    void rebuild()
    {
        delete picture_;
        picture_ = nullptr;
        const auto stream = stream_.lock();
        if (stream && !GlobalProperties::shared().disablePreviewView.get()) {
            picture_ = new MISOStreamVideoView(stream->outputStream(), this);
            picture_->show();
            border_->raise();
        }
        border_->setVisible(picture_ != nullptr);
        updateGeometry();
        layoutChildren();
    }
    MISOStreamVideoView* picture() const { return picture_; }
    bool hasHeightForWidth() const override { return picture_ != nullptr; }
    int heightForWidth(int w) const override { return picture_ ? int(w * 9.0 / 16.0) : 0; }
    QSize sizeHint() const override { return picture_ ? QSize(320, 180) : QSize(0, 0); }

protected:
    void resizeEvent(QResizeEvent*) override { layoutChildren(); }

private:
    void layoutChildren()
    {
        // 16:9 fitted into the place.
        const QSize fitted = QSize(16, 9).scaled(size(), Qt::KeepAspectRatio);
        const QRect r(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
        if (picture_)
            picture_->setGeometry(r);
        border_->setGeometry(r);
    }
    std::weak_ptr<MISOStream> stream_;
    MISOStreamVideoView* picture_ = nullptr;
    TallyBorder* border_ = nullptr;
};

BasicOutputCard::BasicOutputCard(const OutputViewContext& context, QWidget* parent)
    : QWidget(parent), stream_(context.stream)
{
    setObjectName(QStringLiteral("OutputCard"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(8);
    auto* titleBar = new QHBoxLayout;
    titleBar->setSpacing(6);
    title_ = new StreamTitle(context.stream, context.model, context.renameFlag, this);
    titleBar->addWidget(title_, 1);
    titleBar->addWidget(new RecordingBadge(context.stream, RecordingManager::shared(), this));
    toggle_ = new StreamToggleView(context.stream, this);
    titleBar->addWidget(toggle_);
    column->addLayout(titleBar);
    place_ = new PicturePlace(context.stream, this);
    column->addWidget(place_);
    status_ = new StreamStatusView(context.stream, this);
    column->addWidget(status_);
    column->addStretch(1);
    if (context.stream) {
        subscriptions_.push_back(context.stream->outputStreamChanges.observe(
            whileAlive(this, [this](const auto&...) { rebuildPicture(); })));
    }
    subscriptions_.push_back(GlobalProperties::shared().disablePreviewView.observe(
        whileAlive(this, [this](const auto&...) { rebuildPicture(); })));
}

BasicOutputCard::~BasicOutputCard() = default;

MISOStreamVideoView* BasicOutputCard::picture() const { return place_->picture(); }

void BasicOutputCard::rebuildPicture() { place_->rebuild(); }

QSize BasicOutputCard::sizeHint() const { return {300, layout()->heightForWidth(300)}; }

void BasicOutputCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    card.addRoundedRect(QRectF(rect()), 10, 10);
    p.fillPath(card, Theme::color(QString::fromLatin1(colors::outputCardBg)));
}

} // namespace mivo::ui
