/*
 * Puts together the card of one output and makes the single controls that other views ask for.
 * `OutputCard` builds a title bar, the preview and an `OutputCardControls` block from one
 * `OutputViewContext`, passing each part the stream and, where needed, the model and rename flag.
 * `OutputCardViews` is the factory side: `makeCard` returns the whole card, while `makeControl`
 * returns one control, in the compact form used outside the card. The parts do not talk to each
 * other here; they meet only in what the context gives them.
 */
#include "ui/outputs/OutputCard.h"

#include "ui/outputs/EmbeddedAudioIndicators.h"
#include "ui/outputs/EmbeddedAudioPicker.h"
#include "ui/outputs/FormatPicker.h"
#include "ui/outputs/ModePicker.h"
#include "ui/outputs/OutputDevicePicker.h"
#include "ui/outputs/OutputOptions.h"
#include "ui/outputs/OutputPreview.h"
#include "ui/outputs/OutputSelectionPicker.h"
#include "ui/outputs/ParticipantControls.h"
#include "ui/outputs/StreamStatus.h"
#include "ui/outputs/StreamTitle.h"
#include "ui/outputs/StreamToggleView.h"
#include "ui/recording/RecordingBadge.h"
#include "ui/shell/Theme.h"

#include "recording/RecordingManager.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace mivo::ui {

// Three rows in a column: the two pickers, the status with the participant controls, and the
// destination popups. The widgets get `this` as their parent, so Qt deletes them with the block
// and the stored pointers are only for access.
OutputCardControls::OutputCardControls(const OutputViewContext& c, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("OutputCardControls"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    // Adds the row to the column before returning it, so the order of the calls is the order on
    // screen.
    auto row = [&] {
        auto* h = new QHBoxLayout;
        h->setSpacing(2);
        column->addLayout(h);
        return h;
    };
    auto* pickers = row();
    mode_ = new FillingModePicker(c.stream, c.model, this);
    selection_ = new FillingOutputSelectionPicker(c.stream, c.model, this);
    // Equal stretch factors share the width evenly between the two popups.
    pickers->addWidget(mode_, 1);
    pickers->addWidget(selection_, 1);

    auto* status = row();
    status_ = new StreamStatusView(c.stream, this);
    participant_ = new ParticipantControls(c.stream, c.model, this);
    status->addWidget(status_, 0, Qt::AlignVCenter);
    // The stretch takes the free width, which keeps the status at the left and the participant
    // controls at the right.
    status->addStretch(1);
    status->addWidget(participant_, 0, Qt::AlignVCenter);

    auto* destination = row();
    // The `true` asks for the caption above the popup; `makeControl` passes `false` for the same
    // choice.
    device_ = new FillingOutputDevicePicker(c.stream, c.model, true, this);
    format_ = new FillingFormatPicker(c.stream, true, this);
    audio_ = new FillingEmbeddedAudioPicker(c.stream, true, this);
    // The casts give the braced list a single element type, which it needs because the three
    // classes differ. Aligning to the top keeps the captions level if the popups differ in height.
    for (QWidget* w : {static_cast<QWidget*>(device_), static_cast<QWidget*>(format_), static_cast<QWidget*>(audio_)})
        destination->addWidget(w, 1, Qt::AlignTop);
}

// The title and the options menu get the same rename flag, which is their only link in this class;
// giving them different flags would cut it.
OutputCard::OutputCard(const OutputViewContext& c, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("OutputCard"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    column->setSpacing(8);

    auto* titleBar = new QHBoxLayout;
    titleBar->setSpacing(6);
    titleBar->setContentsMargins(0, 0, 0, 1);
    title_ = new StreamTitle(c.stream, c.model, c.renameFlag, this);
    titleBar->addWidget(title_, 1);
    titleBar->addWidget(new RecordingBadge(c.stream, RecordingManager::shared(), this));
    titleBar->addStretch(0);
    toggle_ = new StreamToggleView(c.stream, this);
    effects_ = new OpenOutputEffectsButton(c.stream, this);
    options_ = new OutputStreamOptions(c.model, c.stream, c.renameFlag, this);
    titleBar->addWidget(toggle_);
    titleBar->addWidget(effects_);
    titleBar->addWidget(options_);
    column->addLayout(titleBar);

    preview_ = new VideoPreviewAndAudioIndicators(c.stream, this);
    column->addWidget(preview_);
    controls_ = new OutputCardControls(c, this);
    column->addWidget(controls_);
    // Spare height goes below the controls, so the content stays at the top when the card is made
    // taller.
    column->addStretch(1);
}

QColor OutputCard::shadowColor(bool dark)
{
    return dark ? QColor(Qt::transparent) : Theme::color(QString::fromLatin1(colors::outputCardShadow));
}

// The height is worked out for the same width that is returned, so both uses of 320 must change
// together.
QSize OutputCard::sizeHint() const { return {320, layout()->heightForWidth(320)}; }

// Fills only the rounded shape; the corners outside it are left unpainted and show what lies
// behind the card.
void OutputCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    card.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
    p.fillPath(card, Theme::color(QString::fromLatin1(colors::outputCardBg)));
}

QWidget* OutputCardViews::makeCard(const OutputViewContext& context, QWidget* parent)
{
    return new OutputCard(context, parent);
}

// Makes a new control on each call, with `parent` passed on to it. The placement matters only to
// the meters, which stand upright in a multiview tile and lie flat elsewhere.
QWidget* OutputCardViews::makeControl(OutputControl which, const OutputViewContext& c, QWidget* parent)
{
    const bool tile = c.placement == OutputPlacement::tile;
    switch (which) {
    case OutputControl::modePicker: return new ModePicker(c.stream, c.model, parent);
    case OutputControl::selectionPicker: return new OutputSelectionPicker(c.stream, c.model, parent);
    case OutputControl::participantControls: return new ParticipantControls(c.stream, c.model, parent);
    case OutputControl::devicePicker: return new OutputDevicePicker(c.stream, c.model, false, parent);
    case OutputControl::formatPicker: return new FormatPicker(c.stream, false, parent);
    case OutputControl::embeddedAudioPicker: return new EmbeddedAudioPicker(c.stream, false, parent);
    case OutputControl::previewButton: return new OpenVideoPreviewButton(c.stream, parent);
    case OutputControl::meters:
        return new EmbeddedAudioIndicators(c.stream, tile ? GaugeOrientation::vertical : GaugeOrientation::horizontal,
                                           AudioMeterDisplay::both, parent);
    case OutputControl::effectsButton: return new OpenOutputEffectsButton(c.stream, parent);
    case OutputControl::optionsMenu: return new OutputStreamOptions(c.model, c.stream, c.renameFlag, parent);
    }
    // Reached only for a value that no case handles. `MultiviewTile` tests for null and leaves
    // such a control out.
    return nullptr;
}

} // namespace mivo::ui
