/*
 * Builds a fixed-size, window-modal dialog with one checkbox per channel and edits the caller's
 * visibility list in place. A click or a bulk button changes a tick, the tick's observer writes
 * the value into the list, and Save is then enabled or disabled from that list. Cancel and Save
 * only call the given actions: nothing here closes the dialog or puts earlier values back.
 */
#include "ui/audio/DeviceChannelSelectionModal.h"

#include "ui/shell/ControlBindings.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace mivo::ui {

// The working list is kept as a bare pointer, so it must be non-null and outlive the dialog. A
// negative channel count is taken as zero.
DeviceChannelSelectionModal::DeviceChannelSelectionModal(QString deviceName, AudioTabViews viewType, int channelCount,
                                                         std::vector<bool>* tempChannelVisibility,
                                                         std::optional<std::set<int>> activeChannelIndices,
                                                         std::function<void()> cancelAction,
                                                         std::function<void()> saveAction, QWidget* parent)
    : QDialog(parent), deviceName_(std::move(deviceName)), viewType_(viewType), channelCount_(std::max(0, channelCount)),
      working_(tempChannelVisibility), active_(std::move(activeChannelIndices))
{
    // A shorter working list reads as hidden channels; it grows when ticked.
    if (working_->size() < std::size_t(channelCount_))
        working_->resize(std::size_t(channelCount_), false);
    setWindowModality(Qt::WindowModal);
    setFixedSize(kWidth, kHeight);
    setWindowTitle(title());
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(32, 32, 32, 32);

    auto* titleRow = new QHBoxLayout;
    auto* titleLabel = new QLabel(title(), this);
    QFont f = titleLabel->font();
    f.setPointSizeF(f.pointSizeF() * 1.35);
    f.setWeight(QFont::Medium);
    titleLabel->setFont(f);
    titleRow->addWidget(titleLabel);
    titleRow->addStretch(1);
    column->addLayout(titleRow);

    auto* selectRow = new QHBoxLayout;
    selectRow->addStretch(1);
    selectAll_ = new QPushButton(QStringLiteral("Select all"), this);
    deselectAll_ = new QPushButton(QStringLiteral("Deselect all"), this);
    selectRow->addWidget(selectAll_);
    selectRow->addWidget(deselectAll_);
    column->addLayout(selectRow);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* list = new QWidget(scroll);
    auto* rows = new QVBoxLayout(list);
    rows->setSpacing(0);
    for (int i = 0; i < channelCount_; ++i) {
        auto* box = new QCheckBox(QStringLiteral("Channel %1").arg(i + 1), list);
        box->setContentsMargins(0, 3, 0, 3);
        if (active(i)) {
            box->setText(box->text() + QStringLiteral("  (Active Route)"));
            QFont it = box->font();
            it.setItalic(true);
            box->setFont(it);
            box->setEnabled(false);
        }
        // The tick lives on the heap, so the reference handed to the binding stays good while
        // ticks_ grows. It starts from the working list even for a locked channel, which therefore
        // may be locked unticked.
        auto& tick = *ticks_.emplace_back(std::make_unique<Observable<bool>>(bool((*working_)[std::size_t(i)])));
        ticksWatch_.push_back(tick.observe([this, i](bool on, bool) {
            (*working_)[std::size_t(i)] = on;
            refresh();
        }));
        // The text is read back from the box, so a locked channel passes its "(Active Route)"
        // suffix along.
        bindToggle(box, tick, box->text());
        rows->addWidget(box);
        boxes_.push_back(box);
    }
    rows->addStretch(1);
    scroll->setWidget(list);
    column->addWidget(scroll, 1);

    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    if (cancelAction) {
        cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
        connect(cancel_, &QPushButton::clicked, this, [cancelAction] { cancelAction(); });
        actions->addWidget(cancel_);
    }
    if (saveAction) {
        save_ = new QPushButton(QStringLiteral("Save"), this);
        connect(save_, &QPushButton::clicked, this, [saveAction] { saveAction(); });
        actions->addWidget(save_);
    }
    column->addLayout(actions);

    connect(selectAll_, &QPushButton::clicked, this, [this] { selectAll(); });
    connect(deselectAll_, &QPushButton::clicked, this, [this] { deselectAll(); });
    // Sets Save's first state, as no tick need change before the dialog is shown.
    refresh();
}

QString DeviceChannelSelectionModal::title() const
{
    // Both arguments go in with one arg call, so a "%2" inside a device name is not taken for a
    // placeholder.
    return QStringLiteral("%1 %2 Channel Visibility")
        .arg(deviceName_, viewType_ == AudioTabViews::outputs ? QStringLiteral("Output") : QStringLiteral("Input"));
}

void DeviceChannelSelectionModal::selectAll()
{
    for (auto& tick : ticks_)
        tick->set(true);
}

void DeviceChannelSelectionModal::deselectAll()
{
    // Locked channels are skipped rather than ticked, so they keep the value they had.
    for (int i = 0; i < channelCount_; ++i)
        if (!active(i))
            ticks_[std::size_t(i)]->set(false);
}

void DeviceChannelSelectionModal::refresh()
{
    // Only the first channelCount_ entries count: with two channels and a list of {false, false,
    // true}, Save is disabled. The constructor's resize makes this range valid, so the list must
    // not be shrunk while the dialog lives. Zero channels also disable Save.
    if (save_)
        save_->setEnabled(std::any_of(working_->begin(), working_->begin() + channelCount_, [](bool on) { return on; }));
}

} // namespace mivo::ui
