/*
 * Builds the content of the effects window: a row holding the left column (warnings, stream
 * picker, preview with its scope grid, toolbar) beside the controls panel. The row is disposable
 * and is built anew when the stream's output object changes, while the settings, analyser and
 * behaviour objects made in the constructor stay. Subscriptions are split the same way: subs_
 * lasts as long as the view, rowSubs_ is emptied before each new row. Analyser results are handed
 * to the scope views as they arrive, but are painted only when the preview's display tick asks for
 * it. Changes in the settings or UI state are pushed into the preview's overlay layers by
 * refreshPreviewLayers.
 */
#include "ui/effects/window/ProcAmpAdjustmentView.h"

#include "ui/effects/pages/PAControls.h"
#include "ui/effects/pages/ProcAmpControlsPanel.h"
#include "ui/effects/preview/ProcAmpCropRegionOverlay.h"
#include "ui/effects/preview/ProcAmpFaceROIOverlay.h"
#include "ui/effects/preview/ProcAmpFullViewOverlaysView.h"
#include "ui/effects/preview/ProcAmpGuidesOverlayView.h"
#include "ui/effects/preview/ProcAmpImageOverlayInteractionView.h"
#include "ui/effects/window/ProcAmpPresets.h"
#include "ui/effects/preview/ProcAmpPreviewToolbar.h"
#include "ui/effects/preview/ProcAmpPreviewVideoView.h"
#include "ui/effects/scopes/ProcAmpScopeViews.h"
#include "ui/effects/window/ProcAmpSettingsWindowController.h"

#include "ui/shell/DefaultsBinding.h"
#include "ui/shell/InterfaceSettings.h"
#include "ui/shell/SharedViews.h"
#include "ui/shell/Symbols.h"
#include "ui/shell/Theme.h"

#include "streams/StreamManagerModel.h"

#include "streams/OutputEngine.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

namespace mivo::ui {

namespace {

using outputengine::rendersWithMetal;

// A square 28-point button with an 11-point symbol. The background alpha of 51 out of 255 is white
// at 20% opacity.
QToolButton* presetButton(const QString& symbol, const QString& help, QWidget* parent)
{
    auto* b = new QToolButton(parent);
    b->setIcon(symbolIcon(symbol, paSecondaryText(), 11));
    b->setIconSize(QSize(11, 11));
    b->setToolTip(help);
    b->setFixedSize(28, 28);
    b->setStyleSheet(QStringLiteral("QToolButton { background: rgba(255,255,255,51); border: none; border-radius: 6px; }"));
    return b;
}

} // namespace

// The order matters: behaviour_ is constructed from settings_ and scopeAnalyzer_, and buildRow
// uses both of these and the layout. The first row is built before the view-wide subscriptions are
// made, so their callbacks find a complete row.
ProcAmpAdjustmentView::ProcAmpAdjustmentView(MISOStreamPtr stream, std::shared_ptr<ProcAmpPreview> previewView,
                                             ProcAmpWindowUIState& uiState, QWidget* parent)
    : QWidget(parent), stream_(std::move(stream)), previewView_(std::move(previewView)), uiState_(uiState)
{
    setObjectName(QStringLiteral("procAmpAdjustmentView"));
    settings_ = std::make_unique<ProcAmpSettings>(stream_->outputStream());
    scopeAnalyzer_ = std::make_shared<ProcAmpScopeAnalyzer>();
    behaviour_ = std::make_unique<ProcAmpBehaviour>(stream_, *settings_, uiState_, scopeAnalyzer_, selectedOverlayID);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    warningsSlide_.setEasingCurve(QEasingCurve::InOutQuad);
    warningsSlide_.setDuration(250);
    // Each animation step stores the current padding in warningsTop_, so a slide interrupted
    // halfway can start again from where it stands.
    connect(&warningsSlide_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        warningsTop_ = v.toInt();
        placeWarnings();
    });
    buildRow();

    // The row is identified by the output object: a replacement rebuilds it.
    subs_.push_back(stream_->outputStreamChanges.observe([this](auto, auto) { buildRow(); }));
    subs_.push_back(uiState_.activeProcAmpScopes.observe([this](const auto&, const auto&) { arrangeScopes(); }));
    subs_.push_back(uiState_.bypass.observe([this](bool on, bool) {
        if (preview_)
            preview_->setShowingInput(on);
    }));
    // One copy of each published analysis, shared by the views; they redraw on the preview's display tick.
    subs_.push_back(scopeAnalyzer_->data.observe([this](const ProcAmpScopeData& data, const ProcAmpScopeData&) {
        // With no scope shown the analysis is not copied at all. A scope opened later fetches the
        // current data itself in arrangeScopes.
        if (scopes_.empty())
            return;
        const auto shared = std::make_shared<const ProcAmpScopeData>(data);
        for (auto& [type, view] : scopes_)
            view->setData(shared);
    }));
    subs_.push_back(outputengine::observeRenderer([this] { refreshRenderer(true); }));
}

// Work is stopped first, then both groups of subscriptions are dropped so that no model change can
// call into a row being deleted. Retired rows whose deleteLater has not run yet are deleted here;
// for those already gone the QPointer is null and the delete does nothing.
ProcAmpAdjustmentView::~ProcAmpAdjustmentView()
{
    disappear();
    subs_.clear();
    rowSubs_.clear();
    // The views inside read the model: they go before it.
    for (const QPointer<QWidget>& old : retiredRows_)
        delete old.data();
    delete row_;
    row_ = nullptr;
    behaviour_.reset();
}

void ProcAmpAdjustmentView::appear() { behaviour_->appear(); }

void ProcAmpAdjustmentView::disappear()
{
    if (behaviour_)
        behaviour_->disappear();
}

void ProcAmpAdjustmentView::savePreset() { mivo::ui::savePreset(*settings_, this); }

void ProcAmpAdjustmentView::loadPreset() { mivo::ui::loadPreset(*settings_, this); }

// The size the guides and face overlay work with. It takes the stream's current size if both sides
// are positive, else the output's configured resolution, else 1920 × 1080. A stream reporting 1280
// × 0, for example, falls through to the output's resolution, so callers get two positive sides in
// every case.
QSizeF ProcAmpAdjustmentView::videoSize() const
{
    if (stream_->currentWidth() > 0 && stream_->currentHeight() > 0)
        return QSizeF(stream_->currentWidth(), stream_->currentHeight());
    if (const auto& out = stream_->outputStream()) {
        const auto res = out->model().resolution.get();
        if (res.width >= 1 && res.height >= 1)
            return QSizeF(res.width, res.height);
    }
    return QSizeF(1920, 1080);
}

// Walks the fixed list of types instead of the active set, so a scope's place in the grid does not
// depend on the order in which the scopes were switched on.
std::vector<ProcAmpScopeType> ProcAmpAdjustmentView::orderedActiveScopes() const
{
    std::vector<ProcAmpScopeType> out;
    for (ProcAmpScopeType t : kAllProcAmpScopeTypes)
        if (uiState_.activeProcAmpScopes.get().count(t))
            out.push_back(t);
    return out;
}

// Looks views up with find rather than operator[], which would insert null entries for types that
// have no view yet.
std::vector<ProcAmpScopeView*> ProcAmpAdjustmentView::scopeViews() const
{
    std::vector<ProcAmpScopeView*> out;
    for (ProcAmpScopeType t : orderedActiveScopes())
        if (auto it = scopes_.find(t); it != scopes_.end())
            out.push_back(it->second);
    return out;
}

// Replaces the whole row. Subscriptions of the old row go first, because their callbacks use the
// member pointers that are about to be reassigned.
void ProcAmpAdjustmentView::buildRow()
{
    rowSubs_.clear();
    if (row_) {
        layout()->removeWidget(row_);
        row_->hide();
        row_->deleteLater(); // a control inside may be running the change that got here
        retiredRows_.push_back(row_);
    }
    // Only the pointers are dropped: the old scope views are descendants of the retired row and
    // are deleted with it. From here on neither new analyses nor display ticks reach them.
    scopes_.clear();
    row_ = new QWidget(this);
    row_->setObjectName(QStringLiteral("procAmpRow"));
    auto* h = new QHBoxLayout(row_);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(0);
    h->addWidget(buildLeftColumn(), 1);
    panel_ = new ProcAmpControlsPanel(stream_, *settings_, row_);
    h->addWidget(panel_);
    layout()->addWidget(row_);
    ++rowBuilds_;
    // These steps need the finished left column. arrangeScopes is what puts preview_ into the
    // grid, and refreshRenderer sets the warnings' visibility and padding at once, without a
    // slide.
    arrangeScopes();
    refreshRenderer(false);
    preview_->setShowingInput(uiState_.bypass.get());
    row_->show();
}

// Creates the overlays for the current preview_ and wires up what they depend on. The
// subscriptions belong to the row, so a rebuild does not leave a second set behind. Settings
// changes go through the queued refresh, the other sources refresh directly, and the final call
// gives the new layers their first state.
void ProcAmpAdjustmentView::buildPreviewLayers()
{
    using L = ProcAmpPreviewVideoView;
    guides_ = new ProcAmpGuidesOverlayView;
    preview_->setLayer(L::Guides, guides_);
    crop_ = new ProcAmpCropRegionOverlay(*settings_);
    preview_->setLayer(L::CropRegion, crop_);
    faces_ = new ProcAmpFaceROIOverlay(stream_, *settings_, [this] { return videoSize(); });
    preview_->setLayer(L::FaceROI, faces_);
    fullView_ = new ProcAmpFullViewOverlaysView(*settings_, fullViewCache_);
    preview_->setLayer(L::FullViewOverlays, fullView_);
    handles_ = new ProcAmpImageOverlayInteractionView(*settings_, selectedOverlayID);
    preview_->setLayer(L::ImageOverlayInteraction, handles_);
    rowSubs_.push_back(settings_->objectWillChange.subscribe([this] { schedulePreviewLayersRefresh(); }));
    rowSubs_.push_back(uiState_.activeGuides.observe([this](const auto&, const auto&) { refreshPreviewLayers(); }));
    rowSubs_.push_back(uiState_.aspectRatioOverlay.observe([this](auto, auto) { refreshPreviewLayers(); }));
    rowSubs_.push_back(uiState_.bypass.observe([this](bool, bool) { refreshPreviewLayers(); }));
    rowSubs_.push_back(stream_->autoCropEnabled.observe([this](bool, bool) { refreshPreviewLayers(); }));
    rowSubs_.push_back(InterfaceSettings::shared().customFramingGuideURL.observe(
        [this](const auto&, const auto&) { refreshPreviewLayers(); }));
    refreshPreviewLayers();
}

void ProcAmpAdjustmentView::schedulePreviewLayersRefresh()
{
    // The model announces a change before it stores it: read it a moment later.
    if (layersRefreshQueued_)
        return;
    // Many changes within one event, such as a preset setting several values, thus lead to a
    // single refresh.
    layersRefreshQueued_ = true;
    QMetaObject::invokeMethod(this, [this] { refreshPreviewLayers(); }, Qt::QueuedConnection);
}

void ProcAmpAdjustmentView::refreshPreviewLayers()
{
    // Cleared before the early return, since a flag left set would block every later request. If
    // the row was rebuilt while the call was queued, the refresh simply applies to the new layers.
    layersRefreshQueued_ = false;
    if (!guides_)
        return;
    PAGuidesInput in;
    in.activeGuides = uiState_.activeGuides.get();
    in.aspectRatio = uiState_.aspectRatioOverlay.get();
    in.videoSize = videoSize();
    in.cropPreviewMode = settings_->cropPreviewMode.get();
    in.cropScale = settings_->cropScale.get();
    in.cropPanX = settings_->cropPanX.get();
    in.cropPanY = settings_->cropPanY.get();
    in.cropRotation = settings_->cropRotation.get();
    in.customFramingGuideURL = InterfaceSettings::shared().customFramingGuideURL.get();
    guides_->setInput(in);
    // The crop region can be dragged only while automatic cropping is off.
    crop_->setInteractive(!stream_->autoCropEnabled.get());
    fullView_->setBypass(uiState_.bypass.get());
    handles_->setBypass(uiState_.bypass.get());
}

QWidget* ProcAmpAdjustmentView::buildHeaderRow()
{
    auto* header = new QWidget;
    auto* h = new QHBoxLayout(header);
    h->setContentsMargins(0, 0, 0, 0);
    picker_ = new QToolButton(header);
    picker_->setObjectName(QStringLiteral("procAmpStreamPicker"));
    picker_->setFixedWidth(130);
    picker_->setPopupMode(QToolButton::InstantPopup);
    QFont f = picker_->font();
    f.setPixelSize(13);
    f.setWeight(QFont::Medium);
    picker_->setFont(f);
    picker_->setText(stream_->name.get());
    // Follows renames of the stream while this row exists.
    rowSubs_.push_back(stream_->name.observe([this](const QString& name, const QString&) {
        if (picker_)
            picker_->setText(name);
    }));
    auto* menu = new QMenu(picker_);
    // The list is filled each time the menu opens, so it shows the streams and names of that
    // moment. Clearing first also deletes the old actions, which the menu owns.
    connect(menu, &QMenu::aboutToShow, menu, [menu] {
        menu->clear();
        for (const MISOStreamPtr& s : StreamManagerModel::shared().streams.get()) {
            QAction* a = menu->addAction(s->name.get());
            a->setObjectName(s->id.toString());
            // Held weakly so that an entry left in the menu does not keep a removed stream alive;
            // choosing such an entry does nothing.
            std::weak_ptr<MISOStream> weak = s;
            QObject::connect(a, &QAction::triggered, a, [weak] {
                if (auto chosen = weak.lock())
                    ProcAmpSettingsWindowController::show(chosen);
            });
        }
    });
    picker_->setMenu(menu);
    h->addWidget(picker_);
    save_ = presetButton(QStringLiteral("square.and.arrow.down"), QStringLiteral("Save preset"), header);
    save_->setObjectName(QStringLiteral("procAmpSavePreset"));
    connect(save_, &QToolButton::clicked, this, &ProcAmpAdjustmentView::savePreset);
    load_ = presetButton(QStringLiteral("folder"), QStringLiteral("Load preset"), header);
    load_->setObjectName(QStringLiteral("procAmpLoadPreset"));
    connect(load_, &QToolButton::clicked, this, &ProcAmpAdjustmentView::loadPreset);
    h->addWidget(save_);
    h->addWidget(load_);
    h->addStretch(1);
    return header;
}

// Stacks the column from top to bottom. The four stretches of 1 share the spare height with the
// preview area's 100, so the preview gets about 100/104 of it and the rest becomes small gaps.
// buildPreviewLayers has to follow the creation of preview_, which it fills.
QWidget* ProcAmpAdjustmentView::buildLeftColumn()
{
    leftColumn_ = new QWidget(row_);
    leftColumn_->setObjectName(QStringLiteral("procAmpLeftColumn"));
    leftColumn_->setMinimumSize(kLeftColumnMinimum);
    leftColumn_->setAutoFillBackground(true);
    QPalette pal = leftColumn_->palette();
    pal.setColor(QPalette::Window, Qt::black);
    leftColumn_->setPalette(pal);
    auto* v = new QVBoxLayout(leftColumn_);
    v->setContentsMargins(16, 0, 16, 0);
    v->addStretch(1);
    v->addWidget(buildHeaderRow());
    v->addStretch(1);
    previewArea_ = new QWidget(leftColumn_);
    previewArea_->setObjectName(QStringLiteral("procAmpPreviewArea"));
    previewGrid_ = new QGridLayout(previewArea_);
    previewGrid_->setContentsMargins(0, 0, 0, 0);
    previewGrid_->setSpacing(4);
    preview_ = new ProcAmpPreviewVideoView(previewView_, previewArea_);
    // Reads scopes_ at each tick, so scopes added or removed since then need no rewiring. Views
    // without new data ignore the call.
    preview_->onDisplayTick = [this] {
        for (auto& [type, view] : scopes_)
            view->redrawIfNew();
    };
    v->addWidget(previewArea_, 100); // takes the space
    v->addStretch(1);
    buildPreviewLayers();
    toolbar_ = new ProcAmpPreviewToolbar(uiState_, leftColumn_);
    v->addWidget(toolbar_, 0, Qt::AlignHCenter);
    v->addStretch(1);

    // At the column's top, above the header and the pictures (lying over
    // them, they hid a corner of the scopes): the experimental banner and,
    // without Metal, the renderer warning.
    warnings_ = new QWidget(leftColumn_);
    warnings_->setObjectName(QStringLiteral("procAmpWarnings"));
    auto* w = new QVBoxLayout(warnings_);
    w->setContentsMargins(0, 0, 0, 0);
    w->setSpacing(4);
    banner_ = new ExperimentalWarning(true, false, defaultBoolProperty(QString::fromLatin1(keys::outputEffectsExperimentalWarning), true),
                                      warnings_);
    w->addWidget(banner_, 0, Qt::AlignHCenter);
    metalWarning_ = new QWidget(warnings_);
    metalWarning_->setObjectName(QStringLiteral("procAmpMetalWarning"));
    auto* m = new QHBoxLayout(metalWarning_);
    m->setContentsMargins(0, 0, 0, 0);
    auto* icon = new QLabel(metalWarning_);
    icon->setPixmap(symbolPixmap(QStringLiteral("exclamationmark.triangle.fill"), 14, Theme::color(QStringLiteral("fill-global-warning"))));
    auto* text = new QLabel(QStringLiteral("Output Effects can only be applied in Metal Rendering mode"), metalWarning_);
    text->setStyleSheet(QStringLiteral("color: white;"));
    m->addWidget(icon);
    m->addWidget(text);
    w->addWidget(metalWarning_, 0, Qt::AlignHCenter);
    // The banner is bound to this same setting; when it changes, the room kept for the warnings
    // has to be worked out again.
    onDefaultChanged(warnings_, QString::fromLatin1(keys::outputEffectsExperimentalWarning), [this] { placeWarnings(); });
    // Built last but inserted at index 0, which puts it above the first stretch.
    v->insertWidget(0, warnings_, 0, Qt::AlignHCenter);
    return leftColumn_;
}

// Brings the views and the grid in line with the active scopes. Views that stay active are kept
// with their data and picture; only their cells change. It runs after every row build and whenever
// the active set changes.
void ProcAmpAdjustmentView::arrangeScopes()
{
    if (!previewGrid_)
        return;
    const auto active = orderedActiveScopes();
    for (auto it = scopes_.begin(); it != scopes_.end();) {
        if (std::find(active.begin(), active.end(), it->first) == active.end()) {
            delete it->second;
            // erase returns the next entry, so the loop advances the iterator itself only when
            // nothing was removed.
            it = scopes_.erase(it);
        } else {
            ++it;
        }
    }
    while (previewGrid_->count() > 0)
        delete previewGrid_->takeAt(0); // the item, not its widget
    std::vector<QWidget*> cells;
    for (ProcAmpScopeType t : active) {
        // operator[] adds a null entry for a type not seen before, and that null is the sign that
        // a view must be made.
        auto& view = scopes_[t];
        if (!view) {
            view = new ProcAmpScopeView(t, previewArea_);
            // Shows the latest analysis straight away instead of waiting for the next one. setData
            // alone does not repaint, hence the update.
            view->setData(scopeAnalyzer_->data.get());
            view->update();
        }
        cells.push_back(view);
    }
    // A grid layout remembers its stretches after its items are gone. Without this reset, going
    // from three scopes to none would leave an empty second column and row taking half the space.
    for (int r = 0; r < 2; ++r) {
        previewGrid_->setRowStretch(r, 0);
        previewGrid_->setColumnStretch(r, 0);
    }
    switch (cells.size()) {
    case 0:
        previewGrid_->addWidget(preview_, 0, 0);
        break;
    case 1: // the preview above the scope
        previewGrid_->addWidget(preview_, 0, 0);
        previewGrid_->addWidget(cells[0], 1, 0);
        break;
    case 2: // the preview above a row of the two
        // Spans both columns, so the preview is as wide as the two scopes beneath it together.
        previewGrid_->addWidget(preview_, 0, 0, 1, 2);
        previewGrid_->addWidget(cells[0], 1, 0);
        previewGrid_->addWidget(cells[1], 1, 1);
        previewGrid_->setColumnStretch(1, 1);
        break;
    default: // two by two, the preview at the top left
        previewGrid_->addWidget(preview_, 0, 0);
        previewGrid_->addWidget(cells[0], 0, 1);
        previewGrid_->addWidget(cells[1], 1, 0);
        previewGrid_->addWidget(cells[2], 1, 1);
        previewGrid_->setColumnStretch(1, 1);
        break;
    }
    previewGrid_->setColumnStretch(0, 1);
    previewGrid_->setRowStretch(0, 1);
    if (!cells.empty())
        previewGrid_->setRowStretch(1, 1);
    // A child added to a parent that is already visible stays hidden until it is shown explicitly.
    for (QWidget* c : cells)
        c->show();
}

// Shows or hides the Metal warning and sets the padding above the warnings: 15 with Metal, 8
// without. When the renderer changes from Metal to another, the padding slides from 15 to 8 in 250
// ms and each step calls placeWarnings; without animation, or with the padding already right, it
// is called once directly.
void ProcAmpAdjustmentView::refreshRenderer(bool animate)
{
    const bool metal = rendersWithMetal();
    if (metalWarning_)
        metalWarning_->setVisible(!metal);
    const int target = metal ? 15 : 8;
    if (animate && target != warningsTop_) {
        warningsSlide_.stop();
        warningsSlide_.setStartValue(warningsTop_);
        warningsSlide_.setEndValue(target);
        warningsSlide_.start();
        return;
    }
    warningsTop_ = target;
    placeWarnings();
}

// Uses isHidden rather than isVisible because it reports a widget's own hidden state. isVisible
// would also be false while the window itself is not shown yet, and the warnings would then lose
// their room.
void ProcAmpAdjustmentView::placeWarnings()
{
    if (!warnings_ || !leftColumn_)
        return;
    // The padding above them slides; with neither shown they take no room.
    warnings_->setVisible(!banner_->isHidden() || !metalWarning_->isHidden());
    const QMargins m = leftColumn_->layout()->contentsMargins();
    // Only the top margin changes; the other three are written back as read.
    leftColumn_->layout()->setContentsMargins(m.left(), warnings_->isHidden() ? 0 : warningsTop_, m.right(), m.bottom());
}

void ProcAmpAdjustmentView::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    placeWarnings();
}

} // namespace mivo::ui
