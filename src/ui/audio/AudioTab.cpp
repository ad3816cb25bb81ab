/*
 * Builds the Audio page: a header of buttons over a single pane for the outputs or the inputs. The
 * inputs side and its banners sit in process-wide slots that a tab copies once, in its
 * constructor, so they must be set before the tab is made. A change of the stored selection
 * reaches showSide, which replaces pane and banners and relabels the device button; changes to the
 * device list or the input count only relabel it. The collapse and expand buttons do not touch the
 * pane: they go through the shared AudioTableReorderState.
 */
#include "ui/audio/AudioTab.h"

#include "ui/audio/AudioOutputsView.h"
#include "ui/audio/AudioTableState.h"

#include "audio/outputs/AudioManager.h"

#include "core/ServiceRegistry.h"
#include "ui/shell/FocusRing.h"
#include "ui/shell/DefaultsBinding.h"
#include "ui/shell/LayoutTour.h"
#include "ui/shell/MainShell.h"
#include "ui/shell/Navigation.h"
#include "ui/shell/SharedViews.h"
#include "ui/shell/Symbols.h"
#include "ui/shell/ViewGuard.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include <optional>
#include <utility>

namespace mivo::ui {

namespace {

// One slot for the whole process. The static flag exists for its initialiser, which registers the
// reset once, on the first call.
std::optional<AudioTabInputsSide>& inputsSide()
{
    static std::optional<AudioTabInputsSide> side;
    [[maybe_unused]] static const bool reset =
        ServiceRegistry::registerStateReset("audio tab inputs side", [] { side.reset(); });
    return side;
}

// Held apart from the inputs side, so the two can be supplied in either order; the tab joins them
// when it is built.
std::function<QWidget*(QWidget*)>& inputsBanners()
{
    static std::function<QWidget*(QWidget*)> make;
    [[maybe_unused]] static const bool reset =
        ServiceRegistry::registerStateReset("audio tab inputs banners", [] { make = nullptr; });
    return make;
}

Observable<int>& selectedView()
{
    return defaultIntProperty(QString::fromLatin1(AudioTab::kSelectedViewKey), int(AudioTabViews::outputs));
}

QPushButton* plainButton(const QString& symbol, const QString& text, QWidget* parent)
{
    auto* b = new QPushButton(symbolIcon(symbol), text, parent);
    b->setFlat(true);
    // Flat, the style draws no frame to mark its focus.
    showFocusRingOver(b, 5);
    return b;
}

} // namespace

void AudioTab::setInputsSide(std::optional<AudioTabInputsSide> side) { inputsSide() = std::move(side); }
bool AudioTab::hasInputsSide() { return inputsSide().has_value(); }
void AudioTab::setInputsBanners(std::function<QWidget*(QWidget*)> make) { inputsBanners() = std::move(make); }

AudioTab::AudioTab(MISOAudioManager& manager, QWidget* parent) : QWidget(parent), manager_(manager), inputs_(inputsSide())
{
    setObjectName(QStringLiteral("AudioTab"));
    // The side's own banners win. The fallback is written to this tab's copy alone, so the
    // process-wide slot stays as it was set.
    if (inputs_ && !inputs_->makeBanners)
        inputs_->makeBanners = inputsBanners();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The header: the device button at the left, the all-buttons at the
    // right, the selector (with an inputs side) in the middle.
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    deviceButton_ = plainButton(QStringLiteral("plus"), QString(), header);
    row->addWidget(deviceButton_);
    row->addStretch(1);
    if (inputs_) {
        selector_ = new ViewArrangementSelection(audioTabViewsOptions(), selectedView(), 6, header);
        row->addWidget(selector_);
        row->addStretch(1);
    }
    collapseAll_ = plainButton(QStringLiteral("chevron.up"), QStringLiteral("Collapse All"), header);
    expandAll_ = plainButton(QStringLiteral("chevron.down"), QStringLiteral("Expand All"), header);
    row->addWidget(collapseAll_);
    row->addWidget(expandAll_);
    column->addWidget(header);
    column->addSpacing(8);

    paneHost_ = new QWidget(this);
    auto* paneLayout = new QVBoxLayout(paneHost_);
    paneLayout->setContentsMargins(0, 0, 0, 0);
    column->addWidget(paneHost_, 1);

    connect(deviceButton_, &QPushButton::clicked, this, [this] { openDeviceSheet(); });
    connect(collapseAll_, &QPushButton::clicked, this, [] { AudioTableReorderState::shared().collapseAll(); });
    connect(expandAll_, &QPushButton::clicked, this, [] { AudioTableReorderState::shared().expandAll(); });

    // The same guarded callback serves the device list and the inputs side's own watchers; the
    // subscriptions are kept in watches_ for as long as the tab lives.
    auto refresh = whileAlive(this, [this] { refreshButton(); });
    watches_.push_back(manager_.audioDeviceLister().devices.observe([refresh](auto&, auto&) { refresh(); }));
    if (inputs_) {
        if (inputs_->watchCount)
            for (auto& s : inputs_->watchCount(refresh))
                watches_.push_back(std::move(s));
        watches_.push_back(selectedView().observe(whileAlive(this, [this](int, int) { showSide(); })));
    }
    // Last, because it needs the button, the pane host and the layout made above; shown_ is still
    // empty, so this first call builds a pane.
    showSide();
}

AudioTab::~AudioTab() = default;

AudioTabViews AudioTab::sideOnShow() const
{
    if (!inputs_)
        return AudioTabViews::outputs; // the stored choice is kept for when inputs come
    // Any stored value other than the outputs one counts as inputs, so an unexpected number still
    // gives a side.
    return selectedView().get() == int(AudioTabViews::outputs) ? AudioTabViews::outputs : AudioTabViews::inputs;
}

QString AudioTab::deviceButtonLabel() const
{
    const bool any = sideOnShow() == AudioTabViews::outputs
                         ? !manager_.audioDeviceLister().devices.get().empty()
                         : (inputs_->selectedCount ? inputs_->selectedCount() > 0 : false);
    return any ? QStringLiteral("Update") : QStringLiteral("Add");
}

void AudioTab::refreshButton()
{
    deviceButton_->setText(QStringLiteral("%1 %2 Devices")
                               .arg(deviceButtonLabel(), sideOnShow() == AudioTabViews::outputs
                                                             ? QStringLiteral("Output")
                                                             : QStringLiteral("Input")));
}

// Can be called repeatedly: the button text is refreshed each time, but a side already on show
// keeps its pane and whatever state its widgets hold.
void AudioTab::showSide()
{
    const AudioTabViews side = sideOnShow();
    refreshButton();
    if (shown_ == side)
        return;
    shown_ = side;
    // The pane not on show is not kept: switching builds the other afresh.
    delete pane_;
    delete banners_;
    // Cleared before the factories below run, so pane() and banners() do not hand out deleted
    // widgets; banners_ then stays null on the outputs side.
    pane_ = nullptr;
    banners_ = nullptr;
    if (side == AudioTabViews::outputs) {
        pane_ = new AudioOutputsView(manager_, paneHost_);
    } else {
        pane_ = inputs_->makePane ? inputs_->makePane(paneHost_) : new QWidget(paneHost_);
        if (inputs_->makeBanners) {
            // Between the header and the pane, in the layout: the strips push
            // the pane down rather than cover the header's controls.
            banners_ = inputs_->makeBanners(this);
            // The column holds the header at 0, the gap at 1 and the pane host at 2, so the
            // banners go in at 2 and the host moves to 3.
            auto* column = static_cast<QVBoxLayout*>(layout());
            column->insertWidget(column->indexOf(paneHost_), banners_, 0, Qt::AlignHCenter);
        }
    }
    paneHost_->layout()->addWidget(pane_);
}

// One sheet at a time: while one is open it is returned as it is, even if the side on show has
// changed since. Closing deletes it, which empties the QPointer, and the next call builds a new
// one for the side then on show.
CombinedAudioDeviceSheet* AudioTab::openDeviceSheet()
{
    if (sheet_)
        return sheet_;
    DeviceSheetSide side = sideOnShow() == AudioTabViews::outputs ? outputsSheetSide(manager_) : inputs_->sheetSide();
    sheet_ = new CombinedAudioDeviceSheet(std::move(side), this);
    sheet_->setAttribute(Qt::WA_DeleteOnClose);
    connect(sheet_, &QDialog::finished, sheet_, &QWidget::close);
    sheet_->open();
    return sheet_;
}

void installAudioTab()
{
    ShellScreens::registerScreen(AppScreen::audio, [](QWidget* parent) -> QWidget* {
        return new AudioTab(MISOAudioManager::shared(), parent);
    });
    // The layout tour looks at the inputs side (its rotated column headings), then as the operator left it.
    static std::optional<int> shownBefore;
    // Without an inputs side the first callback returns before storing the choice, so the second
    // has nothing to put back.
    registerLayoutTourStop({QStringLiteral("tab-audio-inputs"),
                            [](QWidget* control) -> QWidget* {
                                if (!AudioTab::hasInputsSide())
                                    return nullptr;
                                shownBefore = selectedView().get();
                                selectedView().set(int(AudioTabViews::inputs));
                                GlobalNavigationController::shared().selectedTab.set(AppScreen::audio);
                                return control;
                            },
                            [] {
                                // The exchange empties shownBefore as it hands over the value, so
                                // a second call does not write an old choice over a newer one.
                                if (shownBefore)
                                    selectedView().set(*std::exchange(shownBefore, std::nullopt));
                            }});
    // The layout tour looks at the device sheet over the tab.
    registerLayoutTourStop({QStringLiteral("audio-device-sheet"),
                            [](QWidget* control) -> QWidget* {
                                GlobalNavigationController::shared().selectedTab.set(AppScreen::audio);
                                auto* tab = control->findChild<AudioTab*>();
                                return tab ? tab->openDeviceSheet() : nullptr;
                            },
                            [] {
                                // The sheet has the tab as its parent but is a window of its own,
                                // so it is found among the top-level widgets.
                                for (QWidget* w : QApplication::topLevelWidgets())
                                    if (auto* sheet = qobject_cast<CombinedAudioDeviceSheet*>(w); sheet && sheet->isVisible())
                                        sheet->reject();
                            }});
}

} // namespace mivo::ui
