/*
 * Builds the effects control column and keeps it in step with two sources: the ProcAmpSettings
 * being edited and the MISOStream that receives the result. The constructor lays out strip, scroll
 * area and footer, subscribes to both sources and then fills the scroll area through showPage.
 * Model and auto-crop changes funnel into scheduleRefresh, which queues a single refresh of the
 * current page and footer. Name-tag edits stay in the model until performApply, or the handler
 * that seedFromStream installs, copies them to the stream. The page pointers that do not match
 * selectedTab_ are null, and refresh relies on that.
 */
#include "ui/effects/pages/ProcAmpControlsPanel.h"

#include "ui/effects/pages/PAColorPage.h"
#include "ui/effects/pages/PACroppingPage.h"
#include "ui/effects/pages/PAOverlaysPage.h"
#include "ui/effects/pages/PAControls.h"

#include "ui/shell/DefaultsBinding.h"
#include "ui/shell/Symbols.h"
#include "ui/shell/Theme.h"

#include "streams/presentation/StreamPresentation.h"

#include "streams/OutputEngine.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace mivo::ui {

// These strings are stored in the user defaults and read back by controlsTabFromRawValue, so
// changing one makes a remembered tab fall back to Color. They also end up in the object names of
// the tab cells and pages.
QString rawValue(PAControlsTab tab)
{
    switch (tab) {
    case PAControlsTab::color:
        return QStringLiteral("color");
    case PAControlsTab::cropping:
        return QStringLiteral("cropping");
    case PAControlsTab::overlays:
        return QStringLiteral("overlays");
    }
    // Reached only by a value outside the enum; the result is then a null string, which matches no
    // tab's name.
    return {};
}

// Goes through rawValue for each tab instead of keeping a second table, so the two directions
// cannot drift apart. The match is exact and case-sensitive: "cropping" gives the Cropping tab,
// while "Cropping" or an empty string gives nullopt.
std::optional<PAControlsTab> controlsTabFromRawValue(const QString& text)
{
    for (PAControlsTab t : kAllControlsTabs)
        if (rawValue(t) == text)
            return t;
    return std::nullopt;
}

QString controlsTabTitle(PAControlsTab tab)
{
    switch (tab) {
    case PAControlsTab::color:
        return QStringLiteral("Color");
    case PAControlsTab::cropping:
        return QStringLiteral("Cropping");
    case PAControlsTab::overlays:
        return QStringLiteral("Overlays");
    }
    return {};
}

// The names are keys for symbolPixmap, which the tab cell calls with the colour of the moment, so
// the icon follows the text through a crossover.
QString controlsTabSymbol(PAControlsTab tab)
{
    switch (tab) {
    case PAControlsTab::color:
        return QStringLiteral("slider.horizontal.3");
    case PAControlsTab::cropping:
        return QStringLiteral("crop.rotate");
    case PAControlsTab::overlays:
        return QStringLiteral("square.3.layers.3d");
    }
    return {};
}

namespace {

using outputengine::rendersWithMetal;

// Sets the size in pixels, not points, so that text keeps its proportion to the pixel offsets used
// in the cell's painting and the footer's paddings.
QFont sized(int px, QFont::Weight weight)
{
    QFont f;
    f.setPixelSize(px);
    f.setWeight(weight);
    return f;
}

} // namespace

// ---- ProcAmpControlsPanelTabs ----

ProcAmpControlsPanelTabs::ProcAmpControlsPanelTabs(PAControlsTab tab, QWidget* parent)
    : QAbstractButton(parent), tab_(tab)
{
    setObjectName(QStringLiteral("paTab:") + rawValue(tab));
    setText(controlsTabTitle(tab));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// Every cell is told the panel's selected tab and works out for itself whether that is its own.
// The logical state flips at once, while look_ travels to its target through the crossover
// animation.
void ProcAmpControlsPanelTabs::setSelectedTab(PAControlsTab selected, bool animated)
{
    const bool s = rawValue(selected) == rawValue(tab_);
    // Without this return, showPage telling all cells about a change would restart the animation
    // of those whose state stays the same.
    if (s == selected_)
        return;
    selected_ = s;
    // Starting from the present look_ and not from 0 or 1 keeps a reversal smooth: a cell caught
    // at 0.4 on its way in goes from 0.4 back to 0, without a jump.
    const double from = look_, to = s ? 1.0 : 0.0;
    crossover_.setEasingCurve(ClockAnimation::easeInOut());
    crossover_.start(animated ? kSelectionSeconds : 0.0, [this, from, to](double k) {
        look_ = from + (to - from) * k;
        update();
    });
}

void ProcAmpControlsPanelTabs::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (look_ > 0) {
        QPainterPath bg;
        bg.addRoundedRect(QRectF(rect()), 6, 6);
        // The background is white with an alpha of at most 26 out of 255. Adding 0.5 before the
        // cast rounds to the nearest step: at look_ 0.5 the sum is 13.5, which gives 13.
        p.fillPath(bg, QColor(255, 255, 255, int(26 * look_ + 0.5)));
    }
    const QColor from = Theme::secondaryLabel(), to = Theme::primaryLabel();
    // Linear blend of each colour channel, alpha included: look_ 0 gives the secondary label
    // colour and 1 the primary one.
    const auto mix = [this](float a, float b) { return a + (b - a) * float(look_); };
    const QColor c = QColor::fromRgbF(mix(from.redF(), to.redF()), mix(from.greenF(), to.greenF()),
                                      mix(from.blueF(), to.blueF()), mix(from.alphaF(), to.alphaF()));
    const QFont titleFont = sized(9, QFont::Medium);
    const QFontMetrics fm(titleFont);
    // Icon (12), gap (2) and title line are centred as one block. With a title line of 11 in a
    // cell 44 high, the block is 25, top is 9 and the title starts at 9 + 14 = 23.
    const int block = 12 + 2 + fm.height();
    const int top = (height() - block) / 2;
    p.drawPixmap((width() - 12) / 2, top, symbolPixmap(controlsTabSymbol(tab_), 12, c));
    p.setFont(titleFont);
    p.setPen(c);
    p.drawText(QRect(0, top + 14, width(), fm.height()), Qt::AlignHCenter | Qt::AlignTop, text());
}

// ---- ProcAmpControlsPanel ----

ProcAmpControlsPanel::ProcAmpControlsPanel(MISOStreamPtr stream, ProcAmpSettings& settings, QWidget* parent)
    : QWidget(parent), stream_(std::move(stream)), settings_(settings)
{
    setObjectName(QStringLiteral("procAmpControlsPanel"));
    setFixedWidth(kWidth);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor::fromRgbF(0.11f, 0.11f, 0.11f));
    setPalette(pal);
    // A missing or unknown stored name comes back as nullopt and ends as Color. The member is set
    // directly, not through setSelectedTab, which would write the default again and clear the
    // overlay being edited.
    selectedTab_ = controlsTabFromRawValue(defaultString(QString::fromLatin1(keys::outputEffectsSelectedTab)))
                       .value_or(PAControlsTab::color);
    autoApplyEnabled_ = defaultBool(QString::fromLatin1(keys::outputEffectsAutoApply), false);
    // Gives overlaysChanged a true "before" list for its first comparison; it has to be in place
    // before the subscription below can fire.
    lastOverlays_ = settings_.customImageOverlays.get();

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Tab strip.
    auto* strip = new QWidget(this);
    strip->setObjectName(QStringLiteral("paTabStrip"));
    strip->setStyleSheet(QStringLiteral("#paTabStrip { background: rgba(255,255,255,10); border-radius: 8px; }"));
    auto* cells = new QHBoxLayout(strip);
    cells->setContentsMargins(4, 4, 4, 4);
    cells->setSpacing(2);
    for (PAControlsTab t : kAllControlsTabs) {
        auto* cell = new ProcAmpControlsPanelTabs(t, strip);
        connect(cell, &QAbstractButton::clicked, this, [this, t] { setSelectedTab(t); });
        cells->addWidget(cell);
        tabs_.push_back(cell);
    }
    auto* stripBox = new QVBoxLayout;
    stripBox->setContentsMargins(12, 12, 12, 4);
    stripBox->addWidget(strip);
    column->addLayout(stripBox);

    // Page area.
    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("paPageScroll"));
    // The page takes the viewport's width, so its controls lay out to the column and no sideways
    // scrolling is needed.
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A bar that is always present keeps the viewport's width constant, so controls do not shift
    // when a page or an opened section grows past the visible height.
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    column->addWidget(scroll_, 1);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setStyleSheet(QStringLiteral("color: rgba(255,255,255,30);"));
    column->addWidget(divider);

    // Footer.
    footer_ = new QWidget(this);
    footer_->setObjectName(QStringLiteral("paFooter"));
    auto* f = new QHBoxLayout(footer_);
    f->setContentsMargins(12, 10, 12, 10);
    f->setSpacing(6);
    resetAll_ = new QPushButton(symbolIcon(QStringLiteral("arrow.counterclockwise"), Theme::secondaryLabel(), 11),
                                QStringLiteral("Reset All"), footer_);
    resetAll_->setObjectName(QStringLiteral("paResetAll"));
    resetAll_->setFont(sized(12, QFont::Medium));
    resetAll_->setStyleSheet(QStringLiteral("QPushButton { color: rgba(255,255,255,140); background: rgba(255,255,255,15);"
                                            " border: none; border-radius: 6px; padding: 6px 12px; }"));
    connect(resetAll_, &QPushButton::clicked, this, &ProcAmpControlsPanel::resetAll);
    f->addWidget(resetAll_);
    f->addStretch(1);
    applyGroup_ = new QWidget(footer_);
    applyGroup_->setObjectName(QStringLiteral("paApplyGroup"));
    // Lets the plain widget paint its style sheet background, which is the accent-coloured shape
    // shared by the transparent Apply button and the mode button.
    applyGroup_->setAttribute(Qt::WA_StyledBackground);
    applyGroup_->setStyleSheet(QStringLiteral("#paApplyGroup { background: %1; border-radius: 6px; }")
                                   .arg(Theme::accent().name()));
    auto* g = new QHBoxLayout(applyGroup_);
    g->setContentsMargins(0, 0, 0, 0);
    g->setSpacing(0);
    apply_ = new QPushButton(symbolIcon(QStringLiteral("checkmark"), Qt::white, 11), QString(), applyGroup_);
    apply_->setObjectName(QStringLiteral("paApply"));
    apply_->setFont(sized(12, QFont::Medium));
    apply_->setStyleSheet(QStringLiteral("QPushButton { color: white; background: transparent; border: none; padding: 6px 12px; }"));
    connect(apply_, &QPushButton::clicked, this, &ProcAmpControlsPanel::performApply);
    g->addWidget(apply_);
    auto* separator = new QWidget(applyGroup_);
    separator->setFixedSize(1, 20);
    separator->setAttribute(Qt::WA_StyledBackground);
    separator->setStyleSheet(QStringLiteral("background: rgba(255,255,255,77);"));
    g->addWidget(separator);
    modeButton_ = new QToolButton(applyGroup_);
    modeButton_->setObjectName(QStringLiteral("paApplyMode"));
    modeButton_->setIcon(symbolIcon(QStringLiteral("chevron.down"), Qt::white, 9));
    modeButton_->setPopupMode(QToolButton::InstantPopup);
    modeButton_->setStyleSheet(QStringLiteral("QToolButton { border: 1px solid cyan; padding: 6px; background: transparent; }"
                                              "QToolButton::menu-indicator { image: none; }"));
    // QToolButton::setMenu does not take ownership, so the menu gets the button as its parent and
    // is deleted with it.
    modeMenu_ = new QMenu(modeButton_);
    applyMode_ = modeMenu_->addAction(QStringLiteral("Apply"));
    autoApplyMode_ = modeMenu_->addAction(QStringLiteral("Auto Apply"));
    connect(applyMode_, &QAction::triggered, this, [this] { setAutoApplyEnabled(false); });
    connect(autoApplyMode_, &QAction::triggered, this, [this] {
        setAutoApplyEnabled(true);
        performApply();
    });
    modeButton_->setMenu(modeMenu_);
    g->addWidget(modeButton_);
    f->addWidget(applyGroup_);
    column->addWidget(footer_);

    // Reactions.
    subs_.push_back(settings_.objectWillChange.subscribe([this] { scheduleRefresh(); }));
    subs_.push_back(settings_.customImageOverlays.observe(
        [this](const std::vector<CustomImageOverlayItem>& now) { overlaysChanged(now); }));
    // Participant and mode are watched because a change in either can alter the automatic name
    // that the preview falls back to.
    subs_.push_back(stream_->participant.observe([this](const auto&, const auto&) { fallbackNameChanged(); }));
    subs_.push_back(stream_->mode.observe([this](const auto&, const auto&) { fallbackNameChanged(); }));
    // Auto-crop values live in the stream and not in the settings model, so the model's change
    // signal does not stand in for them and each is observed separately.
    for (Observable<bool>* flag : {&stream_->autoCropEnabled, &stream_->autoCropShowGuides,
                                   &stream_->autoCropExtendHorizontal, &stream_->autoCropExtendVertical,
                                   &stream_->autoCropScaleOutOnLostFace, &stream_->autoCropShowFaceGuides,
                                   &stream_->autoCropShowTargetSizeGuide, &stream_->autoCropShowOverscanHorizontalGuide,
                                   &stream_->autoCropShowOverscanVerticalGuide})
        subs_.push_back(flag->observe([this](bool, bool) { scheduleRefresh(); }));
    for (Observable<double>* value : {&stream_->autoCropOverscanHorizontal, &stream_->autoCropOverscanVertical,
                                      &stream_->autoCropTargetSize, &stream_->autoCropTargetVertical})
        subs_.push_back(value->observe([this](double, double) { scheduleRefresh(); }));
    subs_.push_back(stream_->autoCropResponsiveness.observe([this](auto, auto) { scheduleRefresh(); }));
    // The renderer decides only whether the footer is enabled, so the page is left alone.
    subs_.push_back(outputengine::observeRenderer([this] { refreshFooter(); }));
    // The filter sits on the application because a press goes straight to the child control under
    // the pointer; a handler on the panel would miss those that the child accepts.
    qApp->installEventFilter(this);
    showPage();
    refresh();
}

// Uses settings_, which is held by reference, so the settings object has to outlive the panel.
ProcAmpControlsPanel::~ProcAmpControlsPanel()
{
    qApp->removeEventFilter(this);
    if (settings_.autoApplyHandler) // the handler this panel installed goes with it
        settings_.autoApplyHandler = nullptr;
}

bool ProcAmpControlsPanel::eventFilter(QObject* watched, QEvent* e)
{
    // A click anywhere in the panel ends overlay editing; the click goes on to its control.
    if (e->type() == QEvent::MouseButtonPress && watched->isWidgetType()) {
        auto* w = static_cast<QWidget*>(watched);
        // isAncestorOf is true only for widgets in the same window, so presses inside the
        // popped-up mode menu do not count as clicks in the panel. Testing the ID first avoids
        // writing to the model when no overlay is being edited.
        if ((w == this || isAncestorOf(w)) && settings_.editingOverlayID.get())
            settings_.editingOverlayID = std::nullopt;
    }
    // False lets the event continue to its receiver; true would swallow the click for the whole
    // application.
    return false;
}

ProcAmpControlsPanelTabs* ProcAmpControlsPanel::tabCell(PAControlsTab tab) const
{
    for (auto* cell : tabs_)
        if (cell->tab() == tab)
            return cell;
    return nullptr;
}

// Reads the defaults on each call and keeps no copy, so the value the colour page's setter has
// just written is what the next read returns. A missing entry counts as open.
bool ProcAmpControlsPanel::basicExpanded() const
{
    return defaultBool(QString::fromLatin1(keys::outputEffectsBasicExpanded), true);
}

bool ProcAmpControlsPanel::advancedExpanded() const
{
    return defaultBool(QString::fromLatin1(keys::outputEffectsAdvancedExpanded), true);
}

// Only layers that were toggled have an entry; a key not in the map is open. Using find instead of
// the index operator avoids inserting a closed entry just by asking.
bool ProcAmpControlsPanel::isOverlayExpanded(const QString& key) const
{
    const auto it = overlayExpandedState_.find(key);
    return it == overlayExpandedState_.end() ? true : it->second;
}

// Kept in memory only, unlike the basic and advanced sections: it survives a switch of tabs, since
// the map belongs to the panel and not to the page, and is gone with the panel.
void ProcAmpControlsPanel::setOverlayExpanded(const QString& key, bool expanded) { overlayExpandedState_[key] = expanded; }

// Stores the choice, ends overlay editing and swaps the page. Choosing the current tab returns
// early, so the page is not rebuilt and keeps its scroll position.
void ProcAmpControlsPanel::setSelectedTab(PAControlsTab tab)
{
    if (tab == selectedTab_)
        return;
    selectedTab_ = tab;
    setDefaultString(QString::fromLatin1(keys::outputEffectsSelectedTab), rawValue(tab));
    // A click on a tab has already ended editing through the event filter; this covers a change of
    // tab made from code.
    settings_.editingOverlayID = std::nullopt;
    showPage();
}

// Records the mode in the panel, the user defaults and the model. Turning it on also commits the
// edits made so far, which would otherwise wait for the next change; turning it off leaves what
// the output already has.
void ProcAmpControlsPanel::setAutoApplyEnabled(bool on)
{
    if (on == autoApplyEnabled_)
        return;
    autoApplyEnabled_ = on;
    setDefaultBool(QString::fromLatin1(keys::outputEffectsAutoApply), on);
    settings_.autoApply = on;
    if (on)
        performApply();
    refreshFooter();
}

// Builds a new page for selectedTab_ and replaces the old one, so the caller sets selectedTab_
// first. Page state that must outlast a switch therefore lives in the model, the defaults or the
// panel, and reaches the page through get and set callbacks.
void ProcAmpControlsPanel::showPage()
{
    for (auto* cell : tabs_)
        cell->setSelectedTab(selectedTab_, isVisible()); // a change the operator sees crosses over
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("paPage:") + rawValue(selectedTab_));
    auto* v = new QVBoxLayout(page);
    v->setContentsMargins(16, 16, 16, 16);
    // All three are cleared before one is set, because the old page is deleted below and refresh
    // would otherwise call into freed memory.
    colorPage_ = nullptr;
    croppingPage_ = nullptr;
    overlaysPage_ = nullptr;
    switch (selectedTab_) {
    case PAControlsTab::color:
        colorPage_ = new PAColorPage(
            settings_,
            {[this] { return basicExpanded(); },
             [](bool on) { setDefaultBool(QString::fromLatin1(keys::outputEffectsBasicExpanded), on); }},
            {[this] { return advancedExpanded(); },
             [](bool on) { setDefaultBool(QString::fromLatin1(keys::outputEffectsAdvancedExpanded), on); }},
            page);
        v->addWidget(colorPage_);
        break;
    case PAControlsTab::cropping:
        croppingPage_ = new PACroppingPage(stream_, settings_, page);
        v->addWidget(croppingPage_);
        break;
    case PAControlsTab::overlays:
        overlaysPage_ = new PAOverlaysPage(
            settings_,
            {[this](const QString& key) { return isOverlayExpanded(key); },
             [this](const QString& key, bool on) { setOverlayExpanded(key, on); }},
            page);
        v->addWidget(overlaysPage_);
        break;
    }
    // Takes up the spare height so that a short page stays at the top of the viewport.
    v->addStretch(1);
    // takeWidget hands ownership back to the caller, hence the delete. It returns null on the
    // first call, when nothing has been set yet, and deleting null does nothing.
    delete scroll_->takeWidget();
    scroll_->setWidget(page);
    page_ = page;
}

void ProcAmpControlsPanel::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    seedFromStream();
}

// Copies the name-tag mode, text and visibility from the stream into the model. Mode and text are
// written to both the edited and the committed fields, so the two agree after each show. Running
// on every show picks up changes made to the stream while the panel was hidden, and replaces name
// edits that were not applied.
void ProcAmpControlsPanel::seedFromStream()
{
    settings_.overlayNameMode = stream_->overlayNameMode.get();
    settings_.committedOverlayNameMode = stream_->overlayNameMode.get();
    settings_.overlayName = stream_->overlayNameOverride.get();
    settings_.committedOverlayName = stream_->overlayNameOverride.get();
    settings_.showNameTag = stream_->showOverlayName.get();
    settings_.previewFallbackOverlayName = autoOverlayDisplayName(*stream_);
    settings_.autoApply = autoApplyEnabled_;
    // The handler is stored inside the settings, so a shared pointer in it would keep the stream
    // alive for as long as the settings hold the handler. The raw settings pointer refers to the
    // object that owns the handler.
    std::weak_ptr<MISOStream> weak = stream_;
    ProcAmpSettings* settings = &settings_;
    settings_.autoApplyHandler = [weak, settings] {
        const auto stream = weak.lock();
        // The stream has ended since the handler was installed, so there is nothing to write to.
        if (!stream)
            return;
        stream->overlayNameMode = settings->overlayNameMode.get();
        stream->overlayNameOverride = settings->overlayName.get();
        stream->showOverlayName = settings->showNameTag.get();
    };
}

// Commits in a fixed order: crop flag, end of editing, picture values, then the name tag. The
// edited name is copied to the committed fields last, after the stream has it, so "committed"
// means what was handed over.
void ProcAmpControlsPanel::performApply()
{
    // Has to be set before applyToStream: while auto-crop runs it steers the crop itself, and the
    // manual crop must not overwrite it. Reading the flag at each apply keeps it current.
    settings_.skipCropApply = stream_->autoCropEnabled.get();
    settings_.editingOverlayID = std::nullopt;
    settings_.applyToStream();
    stream_->overlayNameMode = settings_.overlayNameMode.get();
    stream_->overlayNameOverride = settings_.overlayName.get();
    stream_->showOverlayName = settings_.showNameTag.get();
    settings_.committedOverlayNameMode = settings_.overlayNameMode.get();
    settings_.committedOverlayName = settings_.overlayName.get();
    ++applies_;
    scheduleRefresh();
}

// The first five tests look at the settings model and the last at the stream's auto-crop values,
// matching the two resets that resetAll makes. The footer shows the button only while one of them
// is true.
bool ProcAmpControlsPanel::canResetAll() const
{
    return settings_.anyBasicModified() || settings_.anyAdvancedModified() || settings_.anyColorGradingModified() ||
           settings_.anyCropModified() || settings_.anyOverlayModified() || autoCropSettingsModified(*stream_);
}

void ProcAmpControlsPanel::resetAll()
{
    // Only the model's reset runs inside the animation mark, which lets the sliders glide to their
    // defaults; the auto-crop values are reset after it.
    PADisplayAnimation::run(PADisplayAnimation::resetSpec(), [this] { settings_.resetAll(); });
    resetAutoCropSettings(*stream_);
    scheduleRefresh();
}

// Ends editing when a layer other than the edited one changes. Lists are compared by position:
// with A edited in the list A, B, a change to A leaves editing on, a change to B ends it, and
// swapping the two ends it as well, because the second place no longer holds B.
void ProcAmpControlsPanel::overlaysChanged(const std::vector<CustomImageOverlayItem>& now)
{
    // The exchange comes before the early returns, so the remembered list stays current even when
    // nobody is editing or a layer was added or removed.
    const std::vector<CustomImageOverlayItem> old = std::exchange(lastOverlays_, now);
    const auto editing = settings_.editingOverlayID.get();
    if (!editing || old.size() != now.size())
        return;
    for (std::size_t i = 0; i < old.size(); ++i) {
        if (old[i] == now[i])
            continue;
        if (old[i].id != *editing) { // another overlay changed: editing ends
            settings_.editingOverlayID = std::nullopt;
            return;
        }
    }
}

void ProcAmpControlsPanel::fallbackNameChanged()
{
    settings_.previewFallbackOverlayName = autoOverlayDisplayName(*stream_);
    settings_.objectWillChange.send(); // the preview draws the name tag again
}

// Joins any number of changes in one turn into one refresh. The queued call runs from the event
// loop, after the present writes are finished, and Qt drops it if the panel is destroyed first.
void ProcAmpControlsPanel::scheduleRefresh()
{
    if (refreshQueued_)
        return;
    refreshQueued_ = true;
    QMetaObject::invokeMethod(this, [this] { refresh(); }, Qt::QueuedConnection);
}

void ProcAmpControlsPanel::refresh()
{
    // Cleared before the work, so that a change caused by the refresh itself can queue another
    // one.
    refreshQueued_ = false;
    if (colorPage_)
        colorPage_->refresh();
    if (croppingPage_)
        croppingPage_->refresh();
    if (overlaysPage_)
        overlaysPage_->refresh();
    refreshFooter();
}

void ProcAmpControlsPanel::refreshFooter()
{
    footer_->setEnabled(rendersWithMetal());
    resetAll_->setVisible(canResetAll());
    apply_->setText(autoApplyEnabled_ ? QStringLiteral("Auto Apply") : QStringLiteral("Apply"));
    applyGroup_->setToolTip(autoApplyEnabled_ ? QStringLiteral("Changes are applied automatically")
                                              : QStringLiteral("Apply settings to video output"));
    // Only the mode not in use can be chosen, so the greyed entry shows the present mode.
    applyMode_->setEnabled(autoApplyEnabled_);
    autoApplyMode_->setEnabled(!autoApplyEnabled_);
}

} // namespace mivo::ui
