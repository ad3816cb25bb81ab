/*
 * Shows a stream's embedded audio as a collapsible card with a left and a right row. Changes of
 * the stream's name, audio mode or output all lead to one refresh, which rebuilds the rows only
 * when the held audio object no longer belongs to the stream, and otherwise updates texts and
 * visibility in place. A separate timer, running between show and hide, feeds the two level
 * gauges. The cell vectors hold plain pointers to widgets inside the rows, so they are filled and
 * emptied together with them.
 */
#include "ui/audio/EmbeddedAudioOutputsTable.h"

#include "ui/shell/Theme.h"
#include "ui/shell/ViewGuard.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace mivo::ui {

namespace {
// Ten level reads a second.
constexpr Duration kMeterPeriod = std::chrono::milliseconds(100);
}

QString EmbeddedAudioOutputsTable::audioModeText(MISOAudioMode mode)
{
    switch (mode) {
    case MISOAudioMode::Off:
        return QStringLiteral("Off");
    case MISOAudioMode::ISO:
        return QStringLiteral("Isolated Participant");
    case MISOAudioMode::Mix:
        break;
    }
    return QStringLiteral("Mixed Audio");
}

EmbeddedAudioOutputsTable::EmbeddedAudioOutputsTable(MISOStreamPtr stream, QWidget* parent)
    : QWidget(parent), stream_(std::move(stream))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto* title = new QWidget;
    auto* titleRow = new QHBoxLayout(title);
    titleRow->setContentsMargins(0, 0, 0, 0);
    titleRow->setSpacing(0);
    name_ = new QLabel(title);
    QFont bold = name_->font();
    bold.setBold(true);
    name_->setFont(bold);
    selectDevice_ = new QLabel(QStringLiteral("Select device"), title);
    QFont it = selectDevice_->font();
    it.setItalic(true);
    it.setWeight(QFont::Medium);
    selectDevice_->setFont(it);
    QPalette secondary = selectDevice_->palette();
    secondary.setColor(QPalette::WindowText, Theme::secondaryLabel());
    selectDevice_->setPalette(secondary);
    auto* embedded = new QLabel(QStringLiteral("(Embedded Audio)"), title);
    embedded->setPalette(secondary);
    titleRow->addWidget(name_);
    titleRow->addWidget(selectDevice_);
    titleRow->addSpacing(6);
    titleRow->addWidget(embedded);

    AudioSectionHeader::Actions actions;
    actions.toggleShowTable = [this] { toggleShowTable(); };
    auto* header = new AudioSectionHeader(showTable_, title, actions);
    body_ = new AudioTableBody;
    rowsHost_ = body_->addChannelRowsArea();
    card_ = new AudioTableCard(header, new AudioTableCollapse(body_), this);
    column->addWidget(card_);

    // The observers pass different arguments, so each drops its own and calls the same refresh,
    // which reads the current values from the stream.
    auto again = whileAlive(this, [this] { refresh(); });
    watches_.push_back(stream_->name.observe([again](auto&, auto&) { again(); }));
    watches_.push_back(stream_->audioMode.observe([again](auto, auto) { again(); }));
    watches_.push_back(stream_->outputStreamChanges.observe([again](auto, auto) { again(); }));
    // Builds the first rows and title without waiting for a change in the stream.
    refresh();
}

// The rows go while the object their cells are bound to is still held.
EmbeddedAudioOutputsTable::~EmbeddedAudioOutputsTable() { clearRows(); }

void EmbeddedAudioOutputsTable::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    meterTimer_.start(kMeterPeriod, true, [this] { meterTick(); });
}

void EmbeddedAudioOutputsTable::hideEvent(QHideEvent* e)
{
    QWidget::hideEvent(e);
    meterTimer_.stop();
}

QString EmbeddedAudioOutputsTable::titleText() const
{
    // isHidden asks for the explicit flag set by refresh, not for being on screen, so the text is
    // right before the table is first shown. For a stream "Cam" without a destination it gives
    // "Cam - Select device (Embedded Audio)".
    return name_->text() + (selectDevice_->isHidden() ? QString() : selectDevice_->text()) +
           QStringLiteral(" (Embedded Audio)");
}

bool EmbeddedAudioOutputsTable::hasBody() const { return !card_->body()->isHidden(); }

void EmbeddedAudioOutputsTable::refresh()
{
    // This comes first because the destination read below must be that of the stream's present
    // audio object.
    if (!audio_.isOf(*stream_))
        rebuildRows();
    const auto destination = audio_.destination();
    name_->setText(stream_->name.get() + QStringLiteral(" - ") + destination.value_or(QString()));
    selectDevice_->setHidden(destination.has_value());
    // While the embedded audio is Off the table is its header alone.
    const bool on = stream_->audioMode.get() != MISOAudioMode::Off;
    // Off hides the body but leaves showTable_ alone, so the operator's expanded or collapsed
    // choice is still there when the mode changes back.
    card_->body()->setHidden(!on);
    card_->updateGeometry();
    // A mode change alone does not rebuild the rows, so their mode labels are rewritten here.
    for (QLabel* l : modeTexts_)
        l->setText(audioModeText(stream_->audioMode.get()));
}

void EmbeddedAudioOutputsTable::clearRows()
{
    // Deleting a layout item does not delete its widget, so both are deleted. Each row takes its
    // cells with it, which is why the vectors below must be emptied before anything reads them
    // again.
    while (QLayoutItem* item = rowsHost_->layout()->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    rows_.clear();
    gains_.clear();
    delays_.clear();
    meters_.clear();
    modeTexts_.clear();
}

void EmbeddedAudioOutputsTable::rebuildRows()
{
    // The old cells were built on the old audio_, so they go before it is replaced.
    clearRows();
    audio_ = EmbeddedAudioOutput(stream_->outputStream());
    // Without an output the vectors stay empty; the row getters then return null and meterTick
    // does nothing.
    if (!audio_.hasOutput())
        return;
    for (int c = 0; c < 2; ++c) {
        auto* row = new QWidget(rowsHost_);
        auto* h = audioTableRow(row);
        addAudioTableCell(h, 0, new QLabel(QStringLiteral("Channel %1").arg(c + 1)));
        addAudioTableCell(h, 1, new QLabel(QStringLiteral("Embedded Audio")));
        auto* mode = new QLabel(audioModeText(stream_->audioMode.get()));
        modeTexts_.push_back(mode);
        addAudioTableCell(h, 2, mode);
        addAudioTableCell(h, 3, new QLabel(c == 0 ? QStringLiteral("Left") : QStringLiteral("Right")));
        // Both rows get a picker on the same audio_, and unlike the delay neither is disabled.
        auto* gain = new EmbeddedAudioGainPicker(audio_);
        gains_.push_back(gain);
        addAudioTableCell(h, 4, gain);
        DelaySliderView* delay = embeddedAudioDelayCell(audio_);
        // One delay for both sides, edited on the left row; the right one
        // shows the same value through its own binding.
        if (c == 1)
            delay->setEnabled(false);
        delays_.push_back(delay);
        addAudioTableCell(h, 5, delay);
        auto* meter = new LevelGauge(GaugeOrientation::horizontal, 20.0);
        meters_.push_back(meter);
        addAudioTableCell(h, 6, meter);
        AudioTableBody::addChannelRow(rowsHost_, row);
        rows_.push_back(row);
    }
}

EmbeddedAudioGainPicker* EmbeddedAudioOutputsTable::gainPicker(int row) const
{
    // The sign is tested before the cast, since -1 would turn into a huge index. With two rows, 0
    // and 1 give a picker and 2 gives null; the two getters below work the same way.
    return row >= 0 && std::size_t(row) < gains_.size() ? gains_[std::size_t(row)] : nullptr;
}
DelaySliderView* EmbeddedAudioOutputsTable::delayCell(int row) const
{
    return row >= 0 && std::size_t(row) < delays_.size() ? delays_[std::size_t(row)] : nullptr;
}
LevelGauge* EmbeddedAudioOutputsTable::meter(int row) const
{
    return row >= 0 && std::size_t(row) < meters_.size() ? meters_[std::size_t(row)] : nullptr;
}

void EmbeddedAudioOutputsTable::toggleShowTable()
{
    // While Off the body is hidden, so a click on the header must not flip the remembered state
    // unseen.
    if (stream_->audioMode.get() == MISOAudioMode::Off)
        return;
    showTable_ = !showTable_;
    card_->header()->setShowTable(showTable_);
    card_->body()->setShowTable(showTable_, true);
}

void EmbeddedAudioOutputsTable::meterTick()
{
    // The size test guards the fixed indexes 0 and 1 below. A collapsed table returns before
    // lastUpdate_ is touched, so the first tick after expanding compares against the stamp from
    // before the collapse.
    if (!showTable_ || meters_.size() != 2 || !audio_.hasOutput())
        return;
    const auto levels = audio_.levels();
    // No audio since the last tick: the output is silent now.
    const bool fresh = levels.lastUpdate != lastUpdate_;
    // Stamps of 5.0, 5.1 and 5.1 on successive ticks show levels on the second and zero on the
    // third.
    lastUpdate_ = levels.lastUpdate;
    meters_[0]->setValue(fresh ? levels.left : 0.0);
    meters_[1]->setValue(fresh ? levels.right : 0.0);
}

} // namespace mivo::ui
