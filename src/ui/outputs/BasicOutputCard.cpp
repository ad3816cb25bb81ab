/*
 * Builds one output's card as a column of title row, picture and status line, and paints the
 * rounded background behind them. Each part receives the stream from the context and does its own
 * work; the card only arranges the parts and hands out pointers to them. The parts are child
 * widgets, so Qt deletes them with the card.
 */
#include "ui/outputs/BasicOutputCard.h"

#include "ui/outputs/MISOStreamVideoView.h"
#include "ui/outputs/OutputPicturePlace.h"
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
    // The title takes the spare width, which keeps the badge and the switch at the right edge.
    titleBar->addWidget(title_, 1);
    titleBar->addWidget(new RecordingBadge(context.stream, RecordingManager::shared(), this));
    toggle_ = new StreamToggleView(context.stream, this);
    titleBar->addWidget(toggle_);
    column->addLayout(titleBar);
    place_ = new OutputPicturePlace(context.stream, this);
    column->addWidget(place_);
    status_ = new StreamStatusView(context.stream, this);
    column->addWidget(status_);
    // Takes up any height beyond what the rows need, so they stay together at the top.
    column->addStretch(1);
}

BasicOutputCard::~BasicOutputCard() = default;

// Asked of the place at each call, since the card keeps no picture pointer that could go stale.
MISOStreamVideoView* BasicOutputCard::picture() const { return place_->picture(); }

// The height is the layout's answer for the hint's own width of 300, margins included, so the two
// belong together.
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
