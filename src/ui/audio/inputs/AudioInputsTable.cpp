/*
 * Builds one input device's card in the inputs pane: a foldable header over one row per visible
 * channel, each row with a microphone cell, one cell per output column and a level meter. Routes,
 * fold state and the device list live in shared models, not in the widgets: a click writes to a
 * routing manager, and the row then reads the result back. AudioInputsTable observes those models
 * and rebuilds its rows when channels or outputs change, or refreshes them in place when routes,
 * mode or connection change. A separate tick moves the meters while the table is shown.
 */
#include "ui/audio/inputs/AudioInputsTable.h"

#include "ui/audio/inputs/AudioInputsLayout.h"
#include "ui/audio/inputs/AudioInputsPaneModel.h"
#include "ui/audio/inputs/SourceAudioDeviceCheckbox.h"

#include "audio/inputs/VideoInputSources.h"
#include "audio/meetingmic/AudioInputsViewModel.h"
#include "audio/meetingmic/MeetingMicrophoneRoutingManager.h"
#include "streams/StreamManagerModel.h"
#include "talkback/TalkbackViewModel.h"
#include "talkback/gate/AudioInputRoutingManager.h"
#include "ui/controls/DisabledReasonTooltip.h"
#include "ui/shell/Navigation.h"
#include "ui/shell/Symbols.h"
#include "ui/shell/Theme.h"
#include "ui/shell/ViewGuard.h"

#include <QCheckBox>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

namespace mivo::ui {

using InputID = audioin::AudioDeviceIdentifier;
using audioin::AudioInputDevice;
using meetingmic::AudioInputsViewModel;
using meetingmic::MeetingMicrophoneRoutingManager;
using talkback::AudioInputRoutingManager;

namespace {

using namespace inputs;

QString plural(int n, const QString& word) { return n == 1 ? word : word + QLatin1Char('s'); }

std::vector<MISOStreamPtr> firstOutputs(const std::vector<MISOStreamPtr>& all)
{
    // Keeps the stream order and stops at the grid's sixteen columns: of 20 streams the first 16
    // are copied, of 3 all three, so the end iterator stays within the list.
    return {all.begin(), all.begin() + outputColumnCount(all.size())};
}

} // namespace

QString routedChannelsText(int routes)
{
    return QStringLiteral("[%1 %2]").arg(QString::number(routes), plural(routes, QStringLiteral("Routed Channel")));
}

// Counts the false entries, so {true, false, false} gives "(2 Hidden Channels)". With nothing
// hidden, or an empty list, the text is empty, which AudioInputSectionHeader::refresh takes as the
// sign to hide the label.
QString hiddenChannelsText(const std::vector<bool>& visibility)
{
    const int hidden = int(std::count(visibility.begin(), visibility.end(), false));
    return hidden == 0 ? QString() : QStringLiteral("(%1 %2)").arg(QString::number(hidden),
                                                                   plural(hidden, QStringLiteral("Hidden Channel")));
}

// Connection is tested before mode, so a disconnected device reports the disconnection even when
// the mode is wrong as well. An empty result means that neither condition stands in the way.
QString meetingMicDisabledReason(bool connected, audioin::AudioManagementMode mode)
{
    if (!connected)
        return QStringLiteral("Device disconnected");
    if (mode != audioin::AudioManagementMode::mivoIsoManaged)
        return QStringLiteral(
            "You must enable MivoISO Managed audio to specify a device and device channels for the meeting mic.");
    return {};
}

QString talkbackCellDisabledReason(bool connected, bool talkbackEnabled)
{
    if (!connected)
        return QStringLiteral("Device disconnected");
    if (!talkbackEnabled)
        return QStringLiteral(
            "You must enable Talkback audio to specify a device and device channels for the Talkback channel.");
    return {};
}

// Looks the device's identifier up among the current video inputs and returns that entry's
// availability. An SDI or AJA input that is not listed counts as available, as does a device of
// another kind, so the header's lock appears only for a source that is listed and marked
// unavailable.
bool isSourceAudioAvailable(const AudioInputDevice& device)
{
    const InputID& id = device.cachedAudioDeviceID.get();
    if (const auto* sdi = id.as<InputID::SDI>()) {
        for (const auto& in : audioin::VideoInputSources::shared().sdiInputs())
            if (in.persistentID == sdi->persistentID)
                return in.isAvailable;
        return true;
    }
    if (const auto* aja = id.as<InputID::AJA>()) {
        for (const auto& c : audioin::VideoInputSources::shared().ajaChannels()) {
            // A channel whose persistent ID yields no token is passed over; for the others, token
            // and channel index must both match.
            const auto token = audioin::AJAPersistentIDToken::string(c.persistentID);
            if (token && *token == aja->persistentIDToken && c.channelIndex == aja->channelIndex)
                return c.isAvailable;
        }
        return true;
    }
    return true;
}

// ---------------------------------------------------------------- header

AudioInputSectionHeader::AudioInputSectionHeader(AudioInputDevice::Ptr device, ScrollToTopAction onRequestScrollToTop,
                                                 QWidget* parent)
    : QWidget(parent), device_(std::move(device)), scrollToTop_(std::move(onRequestScrollToTop))
{
    auto* title = new QWidget;
    auto* row = new QHBoxLayout(title);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    name_ = new QLabel(title);
    QFont bold = name_->font();
    bold.setBold(true);
    name_->setFont(bold);
    row->addWidget(name_);
    lock_ = new HardwareAudioSourceLockedIcon(title);
    row->addWidget(lock_);
    routes_ = new QLabel(title);
    tint(routes_, Theme::secondaryLabel());
    row->addWidget(routes_);
    hidden_ = new QLabel(title);
    QFont italic = hidden_->font();
    italic.setItalic(true);
    hidden_->setFont(italic);
    tint(hidden_, Theme::secondaryLabel());
    row->addWidget(hidden_);
    spinner_ = new QProgressBar(title);
    spinner_->setRange(0, 0); // indeterminate
    spinner_->setTextVisible(false);
    spinner_->setFixedSize(40, 8);
    row->addWidget(spinner_);

    // These callbacks capture this header, so it must outlive the bar's use of them, even though
    // AudioInputsTable shows the bar without the header. The identifier is read when an action
    // runs, not stored here.
    AudioSectionHeader::Actions actions;
    actions.toggleShowTable = [this] { toggleFold(); };
    actions.showDeviceChannelSelectionModal = [this] {
        AudioInputsTableUIState::shared().channelModalDeviceID = tableStateIdentifier(device_->cachedAudioDeviceID.get());
    };
    actions.removeTable = [this] {
        // The header goes with the table; keep what the calls need.
        const InputID id = device_->cachedAudioDeviceID.get();
        AudioInputsViewModel::shared().removeInputDevice(id);
        AudioInputRoutingManager::shared().removeDevice(id);
    };
    const auto key = tableStateIdentifier(device_->cachedAudioDeviceID.get());
    bar_ = new AudioSectionHeader(!AudioInputsTableUIState::shared().collapsedDeviceIDs().count(key), title, actions, this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(bar_);

    auto redraw = whileAlive(this, [this] { refresh(); });
    auto any = [redraw](const auto&...) { redraw(); };
    auto& mic = MeetingMicrophoneRoutingManager::shared();
    watches_.push_back(mic.routingRevision.observe(any));
    watches_.push_back(AudioInputRoutingManager::shared().routingRevision.observe(any));
    watches_.push_back(device_->channelVisibility.observe(any));
    watches_.push_back(device_->cachedInputChannelCount.observe(any));
    watches_.push_back(device_->cachedName.observe(any));
    watches_.push_back(device_->device.observe(any));
    watches_.push_back(AudioInputsViewModel::shared().selectedInputDevices.observe(any));
    watches_.push_back(AudioInputsTableUIState::shared().observeCollapsedDeviceIDs(redraw));
    // The watch function is optional; without it an empty list is walked, and the spinner is then
    // brought up to date only when one of the observables above fires.
    for (auto& s : AudioInputsPaneModel::shared().watch ? AudioInputsPaneModel::shared().watch(redraw)
                                                        : std::vector<Subscription>{})
        watches_.push_back(std::move(s));
    refresh();
}

void AudioInputSectionHeader::refresh()
{
    const bool connected = device_->isConnected();
    name_->setText(device_->displayName());
    tint(name_, connected ? Theme::primaryLabel() : Theme::secondaryLabel());
    lock_->setVisible(!isSourceAudioAvailable(*device_));
    // The figure adds microphone routes to talkback routes: 1 of the first and 2 of the second
    // show as "[3 Routed Channels]".
    const int routes = MeetingMicrophoneRoutingManager::shared().getNumberOfRoutedChannels(*device_) +
                       AudioInputRoutingManager::shared().getNumberOfRoutedChannels(
                           device_->cachedAudioDeviceID.get(), int(device_->cachedInputChannelCount.get()));
    routes_->setText(routedChannelsText(routes));
    const QString hidden = hiddenChannelsText(device_->channelVisibility.get());
    hidden_->setText(hidden);
    hidden_->setVisible(!hidden.isEmpty());
    const auto& pane = AudioInputsPaneModel::shared();
    spinner_->setVisible(pane.pendingChannels() && pane.sessionActive());
    bar_->setShowTable(
        !AudioInputsTableUIState::shared().collapsedDeviceIDs().count(tableStateIdentifier(device_->cachedAudioDeviceID.get())));
}

// Changes the stored fold state; bar and body then follow through the observers of that state. The
// bulk flags are adjusted too, because a table built later reads them in its constructor and would
// otherwise take a bulk state that the operator has since departed from.
void AudioInputSectionHeader::toggleFold()
{
    auto& ui = AudioInputsTableUIState::shared();
    auto& reorder = AudioTableReorderState::shared();
    const auto key = tableStateIdentifier(device_->cachedAudioDeviceID.get());
    const bool wasFolded = ui.collapsedDeviceIDs().count(key) > 0;
    ui.setExpanded(key, wasFolded);
    // Folding one table ends "expand all", and unfolding one ends "collapse all"; unfolding also
    // leaves reordering.
    if (!wasFolded) {
        reorder.doExpandAll = false;
    } else {
        reorder.isReordering = false;
        reorder.doCollapseAll = false;
    }
    if (scrollToTop_)
        scrollToTop_(device_);
}

// ---------------------------------------------------------------- cells and rows

AudioInputRouteCell::AudioInputRouteCell(std::function<void(bool)> toggled, QWidget* parent) : QWidget(parent)
{
    setFixedWidth(kCellWidth);
    auto* l = new QHBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->setAlignment(Qt::AlignCenter);
    box_ = new QCheckBox(this);
    box_->setAccessibleName(QStringLiteral("route"));
    // Listens to clicked and not to toggled: Qt emits toggled for setChecked too, so each refresh
    // through show() would otherwise write the route it has just read back to the manager.
    connect(box_, &QCheckBox::clicked, this, [toggled = std::move(toggled)](bool on) {
        toggled(on);
    });
    l->addWidget(box_);
}

// Asks isHidden and not isVisible, since a mark that is meant to show is still not visible while a
// parent of the cell is hidden.
bool AudioInputRouteCell::showsDottedMark() const { return dotted_ && !dotted_->isHidden(); }

// Chooses between two looks. A route that is set but not live shows the dotted mark in place of
// the box; otherwise the box shows, checked if routed. The box takes its state even while hidden,
// so it is right when it returns.
void AudioInputRouteCell::show(bool routed, bool live, bool enabled)
{
    const bool dotted = routed && !live;
    if (dotted && !dotted_) {
        // Made when first needed: a pane has a thousand cells and few such routes.
        static const QPixmap mark = symbolPixmap(QStringLiteral("checkmark.circle.dotted"), 18, tertiaryLabel());
        dotted_ = new QLabel(this);
        dotted_->setPixmap(mark);
        layout()->addWidget(dotted_);
    }
    if (dotted_)
        dotted_->setVisible(dotted);
    box_->setVisible(!dotted);
    box_->setChecked(routed);
    box_->setEnabled(enabled);
}

AudioInputRow::AudioInputRow(AudioInputDevice::Ptr device, int channelIndex, std::vector<MISOStreamPtr> streams,
                             AudioMeterProvider& meters, QWidget* parent)
    : QWidget(parent), device_(std::move(device)), channel_(channelIndex), streams_(firstOutputs(streams))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 0, 8, 0);
    row->setSpacing(0);
    name_ = new QLabel(QStringLiteral("Channel %1").arg(channelIndex + 1), this);
    name_->setFixedWidth(kLabelWidth);
    row->addWidget(name_);

    // The meeting-microphone group: one cell (the microphone has one channel).
    auto* micGroup = new ColumnSlot(kMicGroupWidth, Qt::transparent, this);
    mic_ = new AudioInputRouteCell([this](bool on) {
        auto& mic = MeetingMicrophoneRoutingManager::shared();
        if (on)
            mic.replaceRouting(device_, channel_, 0);
        else
            mic.setRouting(false, device_, channel_, 0);
        // Qt has already flipped the box when this runs. Reading the manager back makes the cell
        // show the route as it is held, whatever became of the request.
        refresh();
    });
    micTip_ = new DisabledReasonTooltip(mic_, [this] {
        return meetingMicDisabledReason(device_->isConnected(), AudioInputsViewModel::shared().audioManagementMode.get());
    });
    // The reason alone leaves the operator to find where the mode is set.
    micTip_->setRemedy([this] {
        // Tests the connection first, as the reason does, so that the remedy appears only beside
        // the reason about the mode.
        return device_->isConnected() &&
                       AudioInputsViewModel::shared().audioManagementMode.get() != audioin::AudioManagementMode::mivoIsoManaged
                   ? QString::fromUtf8(kAudioManagementRemedy)
                   : QString();
    });
    micGroup->row()->addWidget(micTip_);
    micGroup->row()->addStretch(1);
    row->addWidget(micGroup);
    row->addSpacing(kTrailingGap);

    // The width comes from the full stream count, which the helper caps itself: 3 outputs need 90
    // points and get the minimum of 150, while 20 outputs get 16 columns, or 480. The stretch
    // added after the cells fills what they leave.
    group_ = new ColumnSlot(outputRegionWidth(streams.size()), Qt::transparent, this);
    for (std::size_t k = 0; k < streams_.size(); ++k) {
        auto* slot = new ColumnSlot(kCellWidth, outputColumnBackground(int(k)), group_);
        // Copied into the callback, so a click names its output by ID and does not depend on the
        // column's position.
        const QUuid streamID = streams_[k]->id;
        auto* cell = new AudioInputRouteCell([this, streamID](bool on) {
            auto& routing = AudioInputRoutingManager::shared();
            const InputID id = device_->cachedAudioDeviceID.get();
            if (on)
                routing.replaceRouting(id, channel_, streamID);
            else
                routing.setRouting(false, id, channel_, streamID);
            refresh();
        });
        auto* tip = new DisabledReasonTooltip(cell, [this] {
            return talkbackCellDisabledReason(device_->isConnected(), TalkbackViewModel::shared().isTalkbackEnabled.get());
        });
        slot->row()->addWidget(tip);
        slot->setContentsMargins(0, 10, 0, 10);
        static_cast<ColumnSlot*>(group_)->row()->addWidget(slot);
        cells_.push_back(cell);
        tips_.push_back(tip);
    }
    static_cast<ColumnSlot*>(group_)->row()->addStretch(1);
    row->addWidget(group_);
    row->addSpacing(kTrailingGap);

    auto* meterSlot = new ColumnSlot(kMeterWidth, Qt::transparent, this);
    meterSlot->setContentsMargins(0, 10, 8, 10);
    meter_ = new AudioTableMeterCell(channelIndex, meters, meterSlot);
    meterSlot->row()->addWidget(meter_);
    row->addWidget(meterSlot);
    row->addStretch(1);
    refresh();
}

void AudioInputRow::refresh()
{
    const bool connected = device_->isConnected();
    const bool available = isSourceAudioAvailable(*device_);
    auto& mic = MeetingMicrophoneRoutingManager::shared();
    const auto& selected = mic.selectedDevice.get();
    // Devices are compared by identifier, not by pointer, so another object for the same input
    // still matches. With no device selected the cell counts as unrouted.
    const bool micRouted = selected && selected->cachedAudioDeviceID.get() == device_->cachedAudioDeviceID.get() &&
                           mic.isRouted(*device_, channel_, 0);
    const bool micLive =
        AudioInputsViewModel::shared().audioManagementMode.get() == audioin::AudioManagementMode::mivoIsoManaged && connected;
    // Availability affects only whether the cell can be clicked: a live route on an unavailable
    // source keeps its checked box, disabled, while a route that is not live turns into the dotted
    // mark.
    mic_->show(micRouted, micLive, micLive && available);

    auto& routing = AudioInputRoutingManager::shared();
    const bool usable = TalkbackViewModel::shared().isTalkbackEnabled.get() && connected;
    const InputID id = device_->cachedAudioDeviceID.get();
    for (std::size_t k = 0; k < cells_.size(); ++k)
        cells_[k]->show(routing.isRouted(id, channel_, streams_[k]->id), usable, usable && available);
}

// ---------------------------------------------------------------- table

AudioInputsTable::AudioInputsTable(AudioInputDevice::Ptr device, int channelCount, ScrollToTopAction onRequestScrollToTop,
                                   QWidget* parent, AudioMeterStrip* strip)
    : QWidget(parent), device_(std::move(device)), channelCount_(std::max(channelCount, 0)),
      key_(tableStateIdentifier(device_->cachedAudioDeviceID.get()))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    header_ = new AudioInputSectionHeader(device_, std::move(onRequestScrollToTop));
    body_ = new AudioTableBody;
    rowsHost_ = new QWidget(body_);
    auto* rowsColumn = new QVBoxLayout(rowsHost_);
    rowsColumn->setContentsMargins(0, 0, 0, 0);
    rowsColumn->setSpacing(0);
    body_->column()->addWidget(rowsHost_);
    meters_.strip = strip ? strip : new AudioMeterStrip(rowsHost_);
    dim_ = new QGraphicsOpacityEffect(body_);
    body_->setGraphicsEffect(dim_);
    // The header sits in the card; the card's own header bar is the section header's.
    card_ = new AudioTableCard(header_->bar(), new AudioTableCollapse(body_), this);
    column->addWidget(card_);
    // The header was made without a parent, so the table adopts it here. It has to stay alive
    // though hidden, because it keeps the title up to date and its methods serve the bar's
    // actions.
    header_->setParent(this);
    header_->hide(); // its bar lives in the card

    // Coming on screen after a bulk fold or unfold takes that state.
    auto& ui = AudioInputsTableUIState::shared();
    auto& reorder = AudioTableReorderState::shared();
    const auto key = tableStateIdentifier(device_->cachedAudioDeviceID.get());
    // If both flags are set, collapsing wins. This runs before the fold observer is registered
    // below, so the state is applied once, without animation, by followFold(false) at the end.
    if (reorder.doCollapseAll.get())
        ui.setExpanded(key, false);
    else if (reorder.doExpandAll.get())
        ui.setExpanded(key, true);
    watches_.push_back(reorder.collapseAllEpoch.observe(
        whileAlive(this, [this](auto, auto) {
            AudioInputsTableUIState::shared().setExpanded(tableStateIdentifier(device_->cachedAudioDeviceID.get()), false);
        })));
    watches_.push_back(reorder.expandAllEpoch.observe(
        whileAlive(this, [this](auto, auto) {
            AudioInputsTableUIState::shared().setExpanded(tableStateIdentifier(device_->cachedAudioDeviceID.get()), true);
        })));
    watches_.push_back(ui.observeCollapsedDeviceIDs(whileAlive(this, [this] { followFold(true); })));

    // Rebuilding is for changes in which rows or columns exist, refreshing for changes in what the
    // cells show. Routing changes must stay with refresh: a cell's click handler writes the route
    // and then calls its row's refresh, and a rebuild during that write would delete the row while
    // its handler is still running.
    auto rebuild = whileAlive(this, [this] { rebuildRows(); });
    auto refresh = whileAlive(this, [this] { refreshRows(); });
    watches_.push_back(device_->channelVisibility.observe([rebuild](auto&, auto&) { rebuild(); }));
    // The input's channels change under the table (a source reloaded with
    // another layout, a card's embedded channels once it runs): the rows follow.
    watches_.push_back(device_->cachedInputChannelCount.observe(whileAlive(this, [this](std::uint32_t now, std::uint32_t) {
        channelCount_ = int(std::min<std::uint32_t>(now, std::numeric_limits<int>::max()));
        rebuildRows();
    })));
    // A row's cells are fixed when it is built, so a change in the outputs needs new rows.
    watches_.push_back(StreamManagerModel::shared().streams.observe([rebuild](auto&, auto&) { rebuild(); }));
    auto any = [refresh](const auto&...) { refresh(); };
    watches_.push_back(MeetingMicrophoneRoutingManager::shared().routingRevision.observe(any));
    watches_.push_back(MeetingMicrophoneRoutingManager::shared().selectedDevice.observe(any));
    watches_.push_back(AudioInputRoutingManager::shared().routingRevision.observe(any));
    watches_.push_back(AudioInputsViewModel::shared().audioManagementMode.observe(any));
    watches_.push_back(AudioInputsViewModel::shared().selectedInputDevices.observe(any));
    watches_.push_back(TalkbackViewModel::shared().isTalkbackEnabled.observe(any));
    watches_.push_back(device_->device.observe(any));
    rebuildRows();
    followFold(false);
    // The table is the tick's parent and deletes it, so no pointer is kept. The filter is in place
    // before the table is first shown.
    new AudioTickWhileShown(this, [this] { meterTick(); });
}

AudioInputsTable::~AudioInputsTable() = default;

bool AudioInputsTable::isExpanded() const { return !AudioInputsTableUIState::shared().collapsedDeviceIDs().count(key_); }

double AudioInputsTable::bodyOpacity() const { return dim_->isEnabled() ? dim_->opacity() : 1.0; }

// Brings bar and body in line with the stored state. The observer watches the whole set of folded
// devices, so this also runs when another table folds; the comparison keeps the body from being
// set again to the state it has.
void AudioInputsTable::followFold(bool animated)
{
    const bool show = isExpanded();
    header_->bar()->setShowTable(show);
    if (card_->body()->showTable() != show)
        card_->body()->setShowTable(show, animated);
}

void AudioInputsTable::rebuildRows()
{
    // These lists hold plain pointers and channel numbers for widgets the loop below deletes, so
    // they are emptied first. The layout gives up only its item, hence the separate delete for the
    // widget.
    rows_.clear();
    divided_.clear();
    while (QLayoutItem* item = rowsHost_->layout()->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const auto& visibility = device_->channelVisibility.get();
    const auto streams = StreamManagerModel::shared().streams.get();
    auto& pane = AudioInputsPaneModel::shared();
    // One value per channel, hidden ones included, so that a channel number is a valid index. With
    // 4 channels and the second hidden there are three rows, and the last still uses entry 3.
    gauges_.assign(std::size_t(channelCount_), 0.0);
    const InputID id = device_->cachedAudioDeviceID.get();
    for (int i = 0; i < channelCount_; ++i) {
        // A channel beyond the visibility list has no row and is not counted as hidden.
        if (std::size_t(i) >= visibility.size() || !visibility[std::size_t(i)])
            continue;
        auto* row = new AudioInputRow(device_, i, streams, meters_, rowsHost_);
        rowsHost_->layout()->addWidget(row);
        rows_.push_back(row);
        // A rise from 0 takes effect at once, so a new row opens at the present level, capped at
        // full scale, instead of with an empty bar.
        gauges_[std::size_t(i)] = InputMeterBallistics::next(0, pane.levelOf(id, i));
        row->meter()->setValue(gauges_[std::size_t(i)]);
        // The test uses the channel number: with four visible channels, lines follow channels 0, 1
        // and 2, and divided_ records those numbers.
        if (i < channelCount_ - 1) {
            auto* line = new QFrame(rowsHost_);
            line->setFrameShape(QFrame::HLine);
            line->setFixedHeight(1);
            tint(line, QColor(255, 255, 255, 30));
            rowsHost_->layout()->addWidget(line);
            divided_.push_back(i);
        }
    }
    const bool connected = device_->isConnected();
    // A disconnected device's rows are drawn at half strength. The effect is switched off when
    // connected, since an enabled one makes Qt draw the body through an extra step even at full
    // opacity.
    dim_->setOpacity(connected ? 1.0 : 0.5);
    dim_->setEnabled(!connected);
    card_->updateGeometry();
}

// Leaves the row widgets in place, and the meter values with them; only the dimming and the cells
// are read afresh.
void AudioInputsTable::refreshRows()
{
    const bool connected = device_->isConnected();
    dim_->setOpacity(connected ? 1.0 : 0.5);
    dim_->setEnabled(!connected);
    for (auto* r : rows_)
        r->refresh();
}

void AudioInputsTable::meterTick()
{
    if (GlobalNavigationController::shared().selectedTab.get() != AppScreen::audio || !isExpanded())
        return; // the bars stay where they are
    const auto& pane = AudioInputsPaneModel::shared();
    const InputID& id = device_->cachedAudioDeviceID.get();
    for (AudioInputRow* r : rows_) {
        // The reference updates the stored value in place, so each tick continues from the last
        // one: a bar at 10 whose input falls silent shows 8.8, then 7.744. The index is in range
        // because rebuildRows sizes gauges_ and creates the rows from the same channel count.
        double& shown = gauges_[std::size_t(r->channelIndex())];
        shown = InputMeterBallistics::next(shown, pane.levelOf(id, r->channelIndex()));
        r->meter()->setValue(shown);
    }
}

} // namespace mivo::ui
