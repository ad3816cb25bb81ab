/*
 * Shows camera pictures while the widget is visible, with a warning line on top when access to the
 * camera is not authorized. Showing starts the model and a timer that polls for a new picture
 * number; hiding stops both. A new number forces a repaint, for which preparePaint() fetches the
 * picture that paintContent() draws.
 */
#include "ui/preview/CameraView.h"

#include "videoin/preview/CameraPreviewModel.h"

#include <QPainter>

namespace mivo::ui {

CameraView::CameraView(QWidget* parent)
    : PreviewSurface(parent), model_(std::make_unique<videoin::CameraPreviewModel>())
{
    authorized_ = model_->observeAuthorization([this] { update(); });
}

CameraView::~CameraView() = default; // the model stops the camera

// Without a camera there is nothing to authorize, so no warning appears.
bool CameraView::showsAccessWarning() const { return model_->camera() && !model_->isAuthorized(); }

void CameraView::askForPictureSize()
{
    // The model is asked for device pixels: 320 by 180 at a ratio of 1.5 becomes 480 by 270.
    const qreal ratio = devicePixelRatioF();
    model_->setPictureSize(QSize(qRound(width() * ratio), qRound(height() * ratio)));
}

void CameraView::resizeEvent(QResizeEvent*)
{
    // A resize while hidden can be skipped, because showEvent() asks for the size again.
    if (isVisible())
        askForPictureSize();
}

void CameraView::showEvent(QShowEvent*)
{
    askForPictureSize();
    model_->start();
    timer_.start(kPollInterval, true, [this] { showNewPicture(); });
}

void CameraView::showNewPicture()
{
    // If the number goes from 4 to 7 between two polls, a single repaint follows.
    const std::uint64_t now = model_->pictureSerial();
    if (now == shown_)
        return;
    shown_ = now;
    repaint(); // now, not in another turn of the event loop
}

void CameraView::hideEvent(QHideEvent*)
{
    timer_.stop();
    model_->stop();
}

bool CameraView::preparePaint()
{
    picture_ = model_->picture();
    return !picture_.isNull(); // filling the area
}

void CameraView::paintContent(QPainter& p)
{
    drawFitted(p, rect(), picture_, true);
    if (!showsAccessWarning())
        return;
    // A red warning sign and the white line, centred.
    const QFont font = captionFont(*this);
    p.setFont(font);
    const QFontMetrics fm(font);
    const QString text = accessWarningText();
    const QString sign = QStringLiteral("\u26A0");
    const int signWidth = fm.horizontalAdvance(sign) + 4;
    // Leaves 8 pixels spare: at width 200 with a sign of 20, the text gets at most 172 and is
    // elided beyond that.
    const int textWidth = std::min(fm.horizontalAdvance(text), width() - signWidth - 8);
    QRect row(0, 0, signWidth + textWidth, fm.height());
    row.moveCenter(rect().center());
    p.setPen(QColor(0xff, 0x3b, 0x30));
    p.drawText(QRect(row.left(), row.top(), signWidth, row.height()), Qt::AlignLeft | Qt::AlignVCenter, sign);
    p.setPen(Qt::white);
    p.drawText(QRect(row.left() + signWidth, row.top(), textWidth, row.height()), Qt::AlignLeft | Qt::AlignVCenter,
               fm.elidedText(text, Qt::ElideRight, textWidth));
    // The full text is offered as a tooltip just when it was cut; otherwise the empty string
    // clears an earlier one.
    setToolTip(textWidth < fm.horizontalAdvance(text) ? text : QString());
}

} // namespace mivo::ui
