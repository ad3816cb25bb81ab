/*
 * Builds the auto-crop and manual crop controls and keeps them in step with two models: the
 * window's ProcAmpSettings and the stream's observables. The constructor lays out the widgets and
 * gives them callbacks that read and write a model field directly, so the page holds no copy of a
 * setting. Toggles and sliders are also recorded under their label, and refresh() walks those
 * lists to reread the values. It then works out which controls are hidden, disabled or dimmed from
 * the auto-crop, guide and extend flags. A control that refresh() looks up by label must therefore
 * have been added in the constructor under exactly that text.
 */
#include "ui/effects/pages/PACroppingPage.h"

#include "ui/effects/pages/PAColorPage.h"
#include "ui/effects/pages/PANameTagSection.h"

#include <QButtonGroup>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace mivo::ui {

namespace {

// The 50% in this text and in the two "Extend" texts mirrors the upper bound 0.5 of the amount
// sliders, so change them together.
const QString kHorizontalAmountInfo = QStringLiteral(
    "How much of the output may lie outside the source on the left and right. 0% stays at the edge. 50% lets half the "
    "frame go past it. The preview shades that strip on both sides of the shot.");
const QString kVerticalAmountInfo = QStringLiteral(
    "How much of the output may lie outside the source on the top and bottom. 0% stays at the edge. 50% lets half the "
    "frame go past it. The preview shades that strip on the top and bottom of the shot.");
const QString kTargetSizeInfo = QStringLiteral(
    "How tall the face should be in the frame. Auto-crop scales until the face matches this size, or until the frame "
    "bounds (plus any overscan) are reached.");
const QString kTargetVerticalInfo = QStringLiteral(
    "Where the target box sits. 0% puts its top edge on the top of the frame. 50% centers it. 100% puts its bottom "
    "edge on the bottom of the frame.");
const QString kExtendHorizontalInfo = QStringLiteral(
    "Let the shot move past the left and right of the source. The amount slider sets how much of the frame may fall "
    "outside, up to 50%. Off keeps the crop inside the frame.");
const QString kExtendVerticalInfo = QStringLiteral(
    "Let the shot move past the top and bottom of the source. The amount slider sets how much of the frame may fall "
    "outside, up to 50%. Off keeps the crop inside the frame.");
// The 3.5 seconds is only wording here; nothing on this page sets that delay.
const QString kScaleOutInfo = QStringLiteral(
    "When on, the shot eases back to the full frame 3.5 seconds after the face disappears. When off, the last shot "
    "holds until a face returns.");

// Colours the text through the WindowText role rather than a style sheet, which lets refresh()
// recolour the manual caption later by changing the same role.
QLabel* caption(const QString& text, int pixels, const QColor& color, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    QFont f = l->font();
    f.setPixelSize(pixels);
    f.setWeight(QFont::Medium);
    l->setFont(f);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, color);
    l->setPalette(pal);
    return l;
}

QFrame* divider(QWidget* parent)
{
    auto* d = new QFrame(parent);
    d->setFrameShape(QFrame::HLine);
    d->setStyleSheet(QStringLiteral("color: rgba(255,255,255,30);"));
    return d;
}

// The callbacks hold a raw pointer and do not keep the stream alive. The page's own stream_ does
// that, so a binding must not be called once that is gone.
PADoubleBinding bindStream(const MISOStreamPtr& stream, Observable<double> MISOStream::*field)
{
    MISOStream* s = stream.get();
    return {[s, field] { return (s->*field).get(); }, [s, field](double v) { (s->*field).set(v); }};
}

// The default value is what the slider's reset and modified state are judged against, so it should
// agree with the model's own default for the field.
PAControlSliderSpec sliderSpec(const QString& label, double lower, double upper, double defaultValue,
                               PASliderValueFormat format = PASliderValueFormat::rangePercent, const QString& info = {})
{
    PAControlSliderSpec spec;
    spec.label = label;
    spec.lower = lower;
    spec.upper = upper;
    spec.defaultValue = defaultValue;
    spec.format = format;
    spec.info = info;
    return spec;
}

QColor quaternaryText() { return QColor::fromRgbF(1, 1, 1, 0.25f); }

} // namespace

// Reuses the opacity effect from an earlier call. If the widget has none, or one of another type,
// a new one is installed; the widget owns it, and Qt deletes the effect it replaces.
void paSetDimmed(QWidget* w, bool dimmed)
{
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(w->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(w);
        w->setGraphicsEffect(effect);
    }
    effect->setOpacity(dimmed ? 0.4 : 1.0);
    effect->setEnabled(dimmed); // no offscreen pass while fully opaque
}

// A disabled effect draws nothing differently, so it counts as 1.0 whatever opacity it stores.
double paOpacity(const QWidget* w)
{
    const auto* effect = qobject_cast<const QGraphicsOpacityEffect*>(w->graphicsEffect());
    return effect && effect->isEnabled() ? effect->opacity() : 1.0;
}

// The settings are held by reference and must outlive the page. Each block is built before the
// final refresh(), which dereferences the widgets made here without null checks.
PACroppingPage::PACroppingPage(MISOStreamPtr stream, ProcAmpSettings& settings, QWidget* parent)
    : QWidget(parent), stream_(std::move(stream)), settings_(settings)
{
    setObjectName(QStringLiteral("paCroppingPage"));
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(18);

    // Preview mode.
    auto* modeBlock = new QVBoxLayout;
    modeBlock->setSpacing(6);
    modeBlock->addWidget(caption(QStringLiteral("Preview Mode"), 12, paSecondaryText(), this), 0, Qt::AlignLeft);
    // The button id is cast straight to PACropPreviewMode here and back to an id in refresh(), so
    // the order of the labels must follow the enum's values.
    modeBlock->addWidget(paSegmentedPicker({QStringLiteral("Cropped Output"), QStringLiteral("Full View")}, modes_,
                                           [this](int id) { settings_.cropPreviewMode = PACropPreviewMode(id); }, this));
    page->addLayout(modeBlock);
    page->addWidget(divider(this));

    // Auto-crop.
    auto* autoBlock = new QVBoxLayout;
    autoBlock->setSpacing(12);
    addToggle(autoBlock, QStringLiteral("Auto-cropping"), &MISOStream::autoCropEnabled);
    // The guides toggle and the face eye share one container so that refresh() can disable and dim
    // them together while auto-crop is off.
    guidesRow_ = new QWidget(this);
    auto* row = new QHBoxLayout(guidesRow_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    addToggle(row, QStringLiteral("Show guides"), &MISOStream::autoCropShowGuides);
    row->addWidget(caption(QStringLiteral("Faces"), 11, paTertiaryText(), guidesRow_));
    MISOStream* s = stream_.get();
    faceEye_ = new PAGuideVisibilityButton([s] { return s->autoCropShowFaceGuides.get(); },
                                           [s](bool on) { s->autoCropShowFaceGuides = on; }, guidesRow_);
    row->addWidget(faceEye_);
    row->addStretch(1);
    autoBlock->addWidget(guidesRow_);

    // Holds the settings that only matter with auto-crop on; refresh() hides it as a whole, while
    // the guides row above merely dims.
    autoControls_ = new QWidget(this);
    auto* ac = new QVBoxLayout(autoControls_);
    ac->setContentsMargins(0, 0, 0, 0);
    ac->setSpacing(12);
    // Fills the spec in place, so it has to run before addSlider(), which takes the spec by value;
    // a later change to the local would not reach the slider.
    auto eye = [s](Observable<bool> MISOStream::*field, PAControlSliderSpec& spec) {
        spec.guideVisibleGet = [s, field] { return (s->*field).get(); };
        spec.guideVisibleSet = [s, field](bool on) { (s->*field).set(on); };
    };
    addToggle(ac, QStringLiteral("Crop past horizontal bounds"), &MISOStream::autoCropExtendHorizontal,
              kExtendHorizontalInfo);
    PAControlSliderSpec h = sliderSpec(QStringLiteral("Horizontal amount"), 0, 0.5, 0, PASliderValueFormat::unitPercent,
                                       kHorizontalAmountInfo);
    eye(&MISOStream::autoCropShowOverscanHorizontalGuide, h);
    addSlider(ac, h, bindStream(stream_, &MISOStream::autoCropOverscanHorizontal));
    addToggle(ac, QStringLiteral("Crop past vertical bounds"), &MISOStream::autoCropExtendVertical, kExtendVerticalInfo);
    PAControlSliderSpec v = sliderSpec(QStringLiteral("Vertical amount"), 0, 0.5, 0, PASliderValueFormat::unitPercent,
                                       kVerticalAmountInfo);
    eye(&MISOStream::autoCropShowOverscanVerticalGuide, v);
    addSlider(ac, v, bindStream(stream_, &MISOStream::autoCropOverscanVertical));
    PAControlSliderSpec size = sliderSpec(QStringLiteral("Target size"), 0.25, 0.6, 0.55, PASliderValueFormat::unitPercent,
                                          kTargetSizeInfo);
    eye(&MISOStream::autoCropShowTargetSizeGuide, size);
    addSlider(ac, size, bindStream(stream_, &MISOStream::autoCropTargetSize));
    // This slider gets no guide callbacks, hence no eye button, and refresh() leaves it out of the
    // guide handling.
    addSlider(ac, sliderSpec(QStringLiteral("Target vertical"), 0, 1, 0.15, PASliderValueFormat::unitPercent,
                             kTargetVerticalInfo), bindStream(stream_, &MISOStream::autoCropTargetVertical));
    responsiveness_ = new PAResponsivenessPicker([s] { return s->autoCropResponsiveness.get(); },
                                                 [s](PAAutoCropResponsiveness r) { s->autoCropResponsiveness = r; },
                                                 autoControls_);
    ac->addWidget(responsiveness_);
    addToggle(ac, QStringLiteral("Scale out when no face"), &MISOStream::autoCropScaleOutOnLostFace, kScaleOutInfo);
    autoBlock->addWidget(autoControls_);
    page->addLayout(autoBlock);
    page->addWidget(divider(this));

    // Manual transform.
    manual_ = new QWidget(this);
    auto* mb = new QVBoxLayout(manual_);
    mb->setContentsMargins(0, 0, 0, 0);
    mb->setSpacing(18);
    auto* header = new QHBoxLayout;
    header->setSpacing(4);
    manualCaption_ = caption(QStringLiteral("Manual Transform"), 12, paSecondaryText(), manual_);
    header->addWidget(manualCaption_);
    // Resets the crop fields in one call, whereas each slider below has its own reset for a single
    // field.
    resetCrop_ = new PAResetButton([this] { settings_.resetCrop(); }, manual_);
    resetCrop_->setToolTip(QStringLiteral("Reset crop"));
    header->addWidget(resetCrop_);
    header->addStretch(1);
    mb->addLayout(header);
    using S = ProcAmpSettings;
    addSlider(mb, sliderSpec(QStringLiteral("Scale"), 1, 3, 1), bindDouble(settings_, &S::cropScale));
    addSlider(mb, sliderSpec(QStringLiteral("Pan X"), -0.5, 0.5, 0), bindDouble(settings_, &S::cropPanX));
    addSlider(mb, sliderSpec(QStringLiteral("Pan Y"), -0.5, 0.5, 0), bindDouble(settings_, &S::cropPanY));
    addSlider(mb, sliderSpec(QStringLiteral("Rotation"), -180, 180, 0), bindDouble(settings_, &S::cropRotation));
    page->addWidget(manual_);
    page->addStretch(1);

    // While shown, a commit leaves the crop to auto-crop.
    settings_.skipCropApply = stream_->autoCropEnabled.get();
    // The line above sets the starting value, and this subscription follows later changes,
    // including those made outside the page. The callback captures the page, so the subscription
    // is kept as a member.
    skipSub_ = stream_->autoCropEnabled.observe([this](bool on, bool) { settings_.skipCropApply = on; });
    // Runs last, since it needs the complete widget set and gives the controls their first
    // enabled, dimmed and visible state.
    refresh();
}

PAControlToggle* PACroppingPage::addToggle(QLayout* into, const QString& label, Observable<bool> MISOStream::*field,
                                           const QString& info)
{
    MISOStream* s = stream_.get();
    auto* t = new PAControlToggle(label, [s, field] { return (s->*field).get(); },
                                  [s, field](bool on) { (s->*field).set(on); }, info, this);
    // The control is created as a child of the page, but adding it to a layout already installed
    // on a container moves it into that container. That is how it comes to be hidden, disabled or
    // dimmed with its block.
    into->addWidget(t);
    namedToggles_.emplace_back(label, t);
    return t;
}

PAControlSlider* PACroppingPage::addSlider(QLayout* into, PAControlSliderSpec spec, PADoubleBinding value)
{
    // Copied before the spec is moved into the slider, because the label is still needed as the
    // lookup key.
    const QString label = spec.label;
    auto* sl = new PAControlSlider(std::move(spec), std::move(value), this);
    into->addWidget(sl);
    sliders_.emplace_back(label, sl);
    return sl;
}

// Gives null if the group has no button with that id.
QAbstractButton* PACroppingPage::previewModeSegment(PACropPreviewMode mode) const { return modes_->button(int(mode)); }

// Compares the exact label text; the first match wins and an unknown label gives null.
PAControlToggle* PACroppingPage::toggle(const QString& label) const
{
    for (const auto& [name, t] : namedToggles_)
        if (name == label)
            return t;
    return nullptr;
}

PAControlSlider* PACroppingPage::slider(const QString& label) const
{
    for (const auto& [name, s] : sliders_)
        if (name == label)
            return s;
    return nullptr;
}

// Values are reread first, then the availability of the controls is derived from the flags. It
// must be called again after a flag changes, as nothing here observes the guide or extend flags.
void PACroppingPage::refresh()
{
    const MISOStream& s = *stream_;
    const bool autoCrop = s.autoCropEnabled.get(), guides = s.autoCropShowGuides.get();
    if (auto* b = modes_->button(int(settings_.cropPreviewMode.get())); b && !b->isChecked())
        b->setChecked(true);
    for (const auto& [name, t] : namedToggles_)
        t->refresh();
    for (const auto& [name, sl] : sliders_)
        sl->refresh();
    responsiveness_->refresh();

    guidesRow_->setEnabled(autoCrop);
    paSetDimmed(guidesRow_, !autoCrop);
    // The eye needs both flags: with auto-crop on but guides off, the row stays enabled while the
    // eye alone is turned off.
    faceEye_->setGuideEnabled(autoCrop && guides);
    faceEye_->setToolTip(s.autoCropShowFaceGuides.get() ? QStringLiteral("Hide face guides")
                                                        : QStringLiteral("Show face guides"));
    autoControls_->setVisible(autoCrop);
    const bool extendH = s.autoCropExtendHorizontal.get(), extendV = s.autoCropExtendVertical.get();
    PAControlSlider* h = slider(QStringLiteral("Horizontal amount"));
    PAControlSlider* v = slider(QStringLiteral("Vertical amount"));
    // The extend flag gates the slider, and the eye also needs the guides. With guides on and
    // extend off, the slider is disabled, the row is drawn at 0.4 and the eye is off. The stored
    // amount is left untouched.
    h->setSliderDisabled(!extendH);
    paSetDimmed(h, !extendH);
    h->guideButton()->setGuideEnabled(guides && extendH);
    v->setSliderDisabled(!extendV);
    paSetDimmed(v, !extendV);
    v->guideButton()->setGuideEnabled(guides && extendV);
    slider(QStringLiteral("Target size"))->guideButton()->setGuideEnabled(guides);

    // The reverse of the auto-crop block: this one stays visible but cannot be used while
    // auto-crop drives the crop.
    manual_->setEnabled(!autoCrop);
    paSetDimmed(manual_, autoCrop);
    // The weaker colour adds to the block's dimming: alpha 0.25 under opacity 0.4 leaves the
    // caption at about 0.1.
    QPalette pal = manualCaption_->palette();
    pal.setColor(QPalette::WindowText, autoCrop ? quaternaryText() : paSecondaryText());
    manualCaption_->setPalette(pal);
    // Hidden during auto-crop even if manual values differ from their defaults; it reappears once
    // auto-crop is off and a crop field is still modified.
    resetCrop_->setModified(settings_.anyCropModified() && !autoCrop);
}

} // namespace mivo::ui
