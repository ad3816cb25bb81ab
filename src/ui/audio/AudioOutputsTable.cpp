/*
 * Builds one output device's table: a title bar, a collapsible body and a row of controls for each
 * visible channel. The table watches the device's visibility and online state, and a change to
 * either rewrites the title and recreates the rows. Each row watches its own node's mode and swaps
 * its cells only when the new mode needs a different set. While the table is shown and expanded, a
 * timer tick refreshes the live texts and passes fresh levels to the meters through the shared
 * meters_ provider. Visibility edits go to a working copy that reaches the device only on
 * confirmation, which in turn triggers the rebuild.
 */
#include "ui/audio/AudioOutputsTable.h"

#include "ui/audio/AudioMeterStrip.h"
#include "ui/audio/AudioTableState.h"
#include "ui/audio/DeviceChannelSelectionModal.h"

#include "audio/outputs/AudioDeviceLister.h"
#include "participants/ParticipantManager.h"
#include "streams/StreamManagerModel.h"

#include "ui/shell/Theme.h"
#include "ui/shell/ViewGuard.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

namespace mivo::ui {

namespace {

QLabel* secondaryItalic(QWidget* parent)
{
    auto* l = new QLabel(parent);
    QFont f = l->font();
    f.setItalic(true);
    l->setFont(f);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, Theme::secondaryLabel());
    l->setPalette(pal);
    return l;
}

// Which cells a row shows: only label and mode (Off), with a selection
// picker (Output, Participant, Interpretation), or without one.
int rowShape(MISOAudioChannelMode m)
{
    switch (m) {
    case MISOAudioChannelMode::off:
        return 0;
    case MISOAudioChannelMode::output:
    case MISOAudioChannelMode::participant:
    case MISOAudioChannelMode::interpretation:
        return 2;
    // Each mode not named above gets the full controls with an empty selection cell, so a new mode
    // that needs a picker must be listed with the others.
    default:
        return 1;
    }
}

} // namespace

// ---- row ----

AudioOutputRow::AudioOutputRow(std::shared_ptr<MISOAudioOutputNode> node, AudioMeterProvider& provider, QWidget* parent)
    : QWidget(parent), node_(std::move(node)), provider_(provider)
{
    auto* row = audioTableRow(this);
    addAudioTableCell(row, 0, new QLabel(QStringLiteral("Channel %1").arg(node_->channelIndex + 1)));
    // The mode, and beside it what the channel plays when that differs.
    auto* modeCell = new QWidget;
    modeCell->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred); // the picker fills the column
    auto* stack = new QVBoxLayout(modeCell);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(1);
    stack->addWidget(mode_ = new AudioModePicker(node_));
    live_ = new QLabel(modeCell);
    live_->setObjectName(QStringLiteral("liveText"));
    QFont small = live_->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    live_->setFont(small);
    QPalette pal = live_->palette();
    pal.setColor(QPalette::WindowText, Theme::color(QString::fromLatin1(colors::fillGlobalWarning)));
    live_->setPalette(pal);
    stack->addWidget(live_);
    addAudioTableCell(row, 1, modeCell);
    // activated fires only when the user picks an entry, so the text updates at once instead of at
    // the next meter tick. Mode changes made elsewhere arrive through watch_.
    connect(mode_, qOverload<int>(&QComboBox::activated), this, [this] { refreshLive(); });
    layoutForMode();
    refreshLive();
    watch_ = node_->modeProperty().observe(whileAlive(this, [this](auto, auto) {
        layoutForMode();
        refreshLive();
    }));
}

// isHidden tests the label's own flag, so the result is right even while the whole table is off
// screen, where isVisible would be false.
QString AudioOutputRow::liveText() const { return live_->isHidden() ? QString() : live_->text(); }

void AudioOutputRow::refreshLive()
{
    QStringList parts;
    for (const QString& t : {liveRouteText(*node_), liveGainText(*node_)})
        if (!t.isEmpty())
            parts << t;
    const QString text = parts.join(QStringLiteral(", "));
    // This runs on every meter tick, so an unchanged text must not touch the label. The hidden
    // state is compared too: a new label is already empty, and comparing text alone would leave it
    // taking up space instead of hiding it.
    if (text == live_->text() && live_->isHidden() == text.isEmpty())
        return;
    live_->setText(text);
    live_->setHidden(text.isEmpty());
}

void AudioOutputRow::layoutForMode()
{
    const int shape = rowShape(node_->mode());
    // shape_ starts at -1, which no mode yields, so the first call always goes on to build the
    // cells.
    if (shape == shape_) {
        if (selection_)
            selection_->comeIntoView(); // Output, Participant and Interpretation keep one picker
        return;
    }
    shape_ = shape;
    auto* row = static_cast<QHBoxLayout*>(layout());
    // Deleting a widget also removes its item from the layout. The mode picker is not in this
    // list, so it survives a mode change that it started itself.
    for (QWidget* cell : modeCells_)
        delete cell;
    modeCells_.clear();
    // These pointed into the cells just deleted. The accessors hand them out, so they must be null
    // for modes that lack the control.
    selection_ = nullptr;
    pan_ = nullptr;
    gain_ = nullptr;
    delay_ = nullptr;
    meter_ = nullptr;
    if (shape == 0)
        return;
    const int before = row->count();
    if (shape == 2) {
        StreamManagerModel* streams = MISOAudioDevice::streamModel();
        MOSCParticipantManagerModel* participants =
            MOSCParticipantManager::hasShared() ? &MOSCParticipantManager::shared().model() : nullptr;
        addAudioTableCell(row, 2, selection_ = new AudioOutputSelectionPicker(node_, streams, participants));
    } else {
        addAudioTableCell(row, 2, nullptr);
    }
    addAudioTableCell(row, 3, pan_ = new AudioPanPicker(node_));
    addAudioTableCell(row, 4, gain_ = new AudioGainPicker(node_));
    addAudioTableCell(row, 5, delay_ = DelaySliderView::forChannel(node_));
    addAudioTableCell(row, 6, meter_ = new AudioTableMeterCell(node_->channelIndex, provider_));
    for (QComboBox* picker : std::initializer_list<QComboBox*>{selection_, pan_, gain_})
        if (picker)
            connect(picker, qOverload<int>(&QComboBox::activated), this, [this] { refreshLive(); });
    // New cells sit before the row's last item, which stays last. If before is 3 and five cells
    // are added, count becomes 8 and i runs from 2 to 6, which collects exactly those five for the
    // next deletion.
    for (int i = before - 1; i < row->count() - 1; ++i)
        modeCells_.push_back(row->itemAt(i)->widget());
}

// ---- table ----

AudioOutputsTable::AudioOutputsTable(MISOAudioDeviceLister& lister, MISOAudioDevicePtr device, QWidget* parent)
    : QWidget(parent), lister_(lister), device_(std::move(device))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    tempChannelVisibility_ = device_->channelVisibility.get();

    auto* title = new QWidget;
    auto* titleRow = new QHBoxLayout(title);
    titleRow->setContentsMargins(0, 0, 0, 0);
    name_ = new QLabel(title);
    QFont bold = name_->font();
    bold.setBold(true);
    name_->setFont(bold);
    disconnected_ = secondaryItalic(title);
    disconnected_->setText(QStringLiteral("(Disconnected)"));
    hidden_ = secondaryItalic(title);
    titleRow->addWidget(name_);
    titleRow->addWidget(disconnected_);
    titleRow->addWidget(hidden_);

    AudioSectionHeader::Actions actions;
    actions.toggleShowTable = [this] { toggleShowTable(); };
    actions.showDeviceChannelSelectionModal = [this] { openChannelSheet(); };
    // The copy keeps the device alive through the call even if its removal deletes this table and
    // the device_ member with it.
    actions.removeTable = [this] { lister_.removeDevice(MISOAudioDevicePtr(device_)); };
    auto* header = new AudioSectionHeader(showTable_, title, actions);
    // The starter is looked up when the drag begins, so it can be set after construction.
    header->setStartDrag([this] {
        if (dragStarter_)
            dragStarter_(this);
    });

    body_ = new AudioTableBody;
    rowsHost_ = body_->addChannelRowsArea();
    meters_.strip = new AudioMeterStrip(rowsHost_);
    dim_ = new QGraphicsOpacityEffect(body_);
    body_->setGraphicsEffect(dim_);

    card_ = new AudioTableCard(header, new AudioTableCollapse(body_), this);
    column->addWidget(card_);

    auto& reorder = AudioTableReorderState::shared();
    // Only the fact that an epoch changed matters, so both values are ignored.
    watches_.push_back(reorder.collapseAllEpoch.observe(whileAlive(this, [this](auto, auto) { setShowTable(false, true); })));
    watches_.push_back(reorder.expandAllEpoch.observe(whileAlive(this, [this](auto, auto) { setShowTable(true, true); })));
    auto redraw = whileAlive(this, [this] {
        refreshTitle();
        rebuildRows();
    });
    watches_.push_back(device_->channelVisibility.observe([redraw](auto&, auto&) { redraw(); }));
    watches_.push_back(device_->onlineProperty().observe([redraw](auto, auto) { redraw(); }));
    refreshTitle();
    rebuildRows();
}

AudioOutputsTable::~AudioOutputsTable() = default;

void AudioOutputsTable::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    meterTimer_.start(kMeterPeriod, true, [this] { meterTick(); });
}

void AudioOutputsTable::hideEvent(QHideEvent* e)
{
    QWidget::hideEvent(e);
    meterTimer_.stop();
}

QString AudioOutputsTable::displayName() const { return device_->name(); }

QString AudioOutputsTable::titleText() const
{
    QStringList parts{name_->text()};
    if (!disconnected_->isHidden())
        parts << disconnected_->text();
    if (!hidden_->isHidden())
        parts << hidden_->text();
    return parts.join(QLatin1Char(' '));
}

void AudioOutputsTable::refreshTitle()
{
    const bool bound = device_->device() != nullptr;
    name_->setText(displayName());
    QPalette pal = name_->palette();
    pal.setColor(QPalette::WindowText, bound ? Theme::primaryLabel() : Theme::secondaryLabel());
    name_->setPalette(pal);
    disconnected_->setHidden(bound);
    const auto& vis = device_->channelVisibility.get();
    // Counts the false entries: {true, false, false} gives "(2 Hidden Channels)".
    const auto hiddenCount = std::count(vis.begin(), vis.end(), false);
    hidden_->setText(QStringLiteral("(%1 Hidden Channels)").arg(hiddenCount));
    hidden_->setHidden(hiddenCount == 0);
    dim_->setOpacity(bound ? 1.0 : 0.5);
    dim_->setEnabled(!bound); // at full opacity the effect would only cost every repaint a detour

}

double AudioOutputsTable::bodyOpacity() const { return dim_->opacity(); }

void AudioOutputsTable::rebuildRows()
{
    rows_.clear(); // deleted with the layout's widgets below
    // takeAt hands over the layout item but not its widget, so both are deleted here.
    while (QLayoutItem* item = rowsHost_->layout()->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const auto& nodes = device_->outputNodes();
    const auto& vis = device_->channelVisibility.get();
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        // A channel beyond the end of the visibility list counts as hidden, which also keeps the
        // index in range.
        if (i >= vis.size() || !vis[i])
            continue; // hidden: it keeps playing, it only has no row
        auto* row = new AudioOutputRow(nodes[i], meters_, rowsHost_);
        AudioTableBody::addChannelRow(rowsHost_, row);
        rows_.push_back(row);
    }
    card_->updateGeometry();
}

// Keeps the flag, the header and the body in step. Collapse-all and expand-all come straight here,
// so they leave reorder mode as it is.
void AudioOutputsTable::setShowTable(bool show, bool animated)
{
    showTable_ = show;
    card_->header()->setShowTable(show);
    card_->body()->setShowTable(show, animated);
}

void AudioOutputsTable::toggleShowTable()
{
    setShowTable(!showTable_, true);
    // Expanding a table by its own button ends the tables' reorder mode.
    if (showTable_)
        AudioTableReorderState::shared().isReordering = false;
}

DeviceChannelSelectionModal* AudioOutputsTable::openChannelSheet()
{
    if (channelSheet_ && channelSheet_->isVisible())
        return channelSheet_;
    const int count = int(device_->outputNodes().size());
    // Gives the sheet one entry per channel. With 2 stored entries and 4 channels, the last two
    // are added as visible; surplus entries are dropped.
    tempChannelVisibility_.resize(std::size_t(count), true);
    // The sheet edits tempChannelVisibility_ through the pointer. The first callback discards the
    // edits by reloading the device's list; the second stores them in the device, whose observer
    // then rebuilds the rows.
    channelSheet_ = new DeviceChannelSelectionModal(
        displayName(), AudioTabViews::outputs, count, &tempChannelVisibility_, std::nullopt,
        [this] {
            channelSheet_->close();
            tempChannelVisibility_ = device_->channelVisibility.get();
        },
        [this] {
            channelSheet_->close();
            device_->channelVisibility = tempChannelVisibility_;
        },
        this);
    // Closing deletes the sheet later, from the event loop, so the callbacks above can finish
    // after calling close. The QPointer then becomes null.
    channelSheet_->setAttribute(Qt::WA_DeleteOnClose);
    channelSheet_->open();
    return channelSheet_;
}

void AudioOutputsTable::meterTick()
{
    if (!showTable_)
        return; // collapsed: nothing read, the meters keep their values
    // What a channel plays can change without any picker being used, so the texts are polled along
    // with the levels.
    for (AudioOutputRow* r : rows_)
        r->refreshLive();
    const std::vector<float> read = device_->ingestor().getAllOutputLevels();
    std::vector<double> levels(read.begin(), read.end());
    meters_.levels = std::move(levels); // an equal list tells nobody
}

} // namespace mivo::ui
