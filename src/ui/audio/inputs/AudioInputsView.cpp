/*
 * Builds the pane of chosen audio inputs and keeps it in step with the shared models. A change of
 * the chosen inputs or a section toggle runs rebuild, which replaces the whole scroll content.
 * Scrolling and resizing run updateFloatingHeader, which turns table positions into at most one
 * extra header over the scroll area. The shared channelModalDeviceID drives the sheet: setting it
 * opens one, clearing it closes it, and edits stay in a working copy until the sheet's callback
 * writes them to the device. As rebuild replaces widgets, queued scrolls look their target up
 * again by device or category.
 */
#include "ui/audio/inputs/AudioInputsView.h"

#include "ui/audio/inputs/AudioInputsHeaderBlock.h"
#include "ui/audio/inputs/AudioInputsLayout.h"

#include "audio/meetingmic/AudioInputsViewModel.h"
#include "audio/meetingmic/MeetingMicrophoneRoutingManager.h"
#include "talkback/gate/AudioInputRoutingManager.h"
#include "ui/audio/DeviceChannelSelectionModal.h"
#include "ui/shell/Symbols.h"
#include "ui/shell/Theme.h"
#include "ui/shell/ViewGuard.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTransform>
#include <QVBoxLayout>

#include <algorithm>

namespace mivo::ui {

using audioin::AudioInputDevice;
using meetingmic::AudioInputsViewModel;
using inputs::inputCategoryTitle;

// Picks the table whose top is nearest to the visible edge from above. Tops of {-300, -40, 260}
// give index 1. With {-300, -1, 260} the nearest is -1, which is not below -1, so nothing floats,
// although table 0 is further up. An empty list also gives nullopt, and of equal tops the first
// wins.
std::optional<std::size_t> floatingHeaderIndex(const std::vector<double>& tops)
{
    std::optional<std::size_t> best;
    for (std::size_t i = 0; i < tops.size(); ++i)
        if (tops[i] <= 0 && (!best || tops[i] > tops[*best]))
            best = i;
    // Its own header is still in view while the top lies between -1 and 0.
    if (best && tops[*best] < -1)
        return best;
    return std::nullopt;
}

// The fold state is fixed at construction; a toggle shows its result through the new header that
// rebuild makes.
AudioInputCategoryHeader::AudioInputCategoryHeader(DeviceCategory category, bool isCollapsed,
                                                   std::function<void()> onToggle, QWidget* parent)
    : QWidget(parent), category_(category), onToggle_(std::move(onToggle))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 4, 0, 0);
    row->setSpacing(6);
    auto* chevron = new QLabel(this);
    QPixmap pix = symbolPixmap(QStringLiteral("chevron.right"), 12, Theme::secondaryLabel());
    // The symbol points right, which stands for folded; a quarter turn clockwise makes it point
    // down for an open section.
    if (!isCollapsed)
        pix = pix.transformed(QTransform().rotate(90), Qt::SmoothTransformation);
    chevron->setPixmap(pix);
    row->addWidget(chevron);
    auto* title = new QLabel(inputCategoryTitle(category), this);
    QFont f = title->font();
    f.setBold(true);
    title->setFont(f);
    row->addWidget(title);
    row->addStretch(1);
    setCursor(Qt::PointingHandCursor);
}

void AudioInputCategoryHeader::mouseReleaseEvent(QMouseEvent* e)
{
    // The release must still lie inside the header, so sliding off the title before letting go
    // cancels the toggle.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onToggle_)
        onToggle_();
}

AudioInputsView::AudioInputsView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("AudioInputsView"));
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);

    // Kept outside the scroll area so that it stays put while the tables scroll, and in one widget
    // so that rebuild can hide it as a whole.
    headerBlock_ = new QWidget(this);
    auto* block = new QVBoxLayout(headerBlock_);
    block->setContentsMargins(0, 0, 0, 0);
    block->setSpacing(0);
    columns_ = new AudioInputColumnHeaders(headerBlock_);
    block->addWidget(columns_);
    // The handle and the column headers are given the same headerHeight_, so one value sets the
    // height for both.
    block->addWidget(new HeaderResizeHandle(headerHeight_, headerBlock_));
    latch_ = new AudioInputTalkToOutputRow(headerBlock_);
    block->addWidget(latch_);
    auto* divider = new QWidget(headerBlock_);
    divider->setFixedHeight(1);
    // A plain widget does not paint its palette's background as a child unless auto-fill is on;
    // without it the line would be invisible.
    divider->setAutoFillBackground(true);
    divider->setPalette(QPalette(QColor(255, 255, 255, 40)));
    block->addWidget(divider);
    ducking_ = new AudioInputDuckingRow(headerBlock_);
    block->addWidget(ducking_);
    column_->addWidget(headerBlock_);

    scroll_ = new QScrollArea(this);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    // Tab goes from control to control (each scrolled into view); the area
    // itself is no stop, as it shows no mark of having the focus.
    scroll_->setFocusPolicy(Qt::NoFocus);
    // A bar that scrolls nothing reads as a broken pane: only when the tables overflow.
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    column_->addWidget(scroll_, 1);
    connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { updateFloatingHeader(); });

    columns_->followHeight(headerHeight_);
    auto& inputs = AudioInputsViewModel::shared();
    watches_.push_back(inputs.selectedInputDevices.observe(whileAlive(this, [this](auto&, auto&) { rebuild(); })));
    watches_.push_back(AudioInputsTableUIState::shared().channelModalDeviceID.observe(
        whileAlive(this, [this](auto&, auto&) { presentSheet(); })));
    rebuild();
    // A sheet asked for while the pane was away opens again.
    QMetaObject::invokeMethod(this, [this] { presentSheet(); }, Qt::QueuedConnection);
}

// The sheet was handed a pointer to tempChannelVisibility_. Left to the parent's child cleanup, it
// would be deleted after that member is gone, so it goes first.
AudioInputsView::~AudioInputsView()
{
    if (sheet_)
        delete sheet_.data();
}

void AudioInputsView::rebuild()
{
    const auto& devices = AudioInputsViewModel::shared().selectedInputDevices.get();
    headerBlock_->setVisible(!devices.empty());
    // These lists hold plain pointers into the old content, which setWidget deletes below, so they
    // are emptied first.
    sections_.clear();
    tables_.clear();
    // The floating header is a child of the scroll area, not of the content, so replacing the
    // content would leave it behind. Resetting floatingDevice_ as well makes updateFloatingHeader
    // build a new one even for the same device.
    delete floating_;
    floating_ = nullptr;
    floatingDevice_.reset();
    content_ = new QWidget;
    auto* stack = new QVBoxLayout(content_);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);
    // Until an input is chosen the pane says what to do rather than stay blank.
    emptyHint_ = new QLabel(QString::fromUtf8(kEmptyHintText), content_);
    emptyHint_->setObjectName(QStringLiteral("audioInputsEmptyHint"));
    emptyHint_->setAlignment(Qt::AlignCenter);
    emptyHint_->setWordWrap(true);
    emptyHint_->setForegroundRole(QPalette::PlaceholderText);
    emptyHint_->setMinimumHeight(160);
    emptyHint_->setVisible(devices.empty());
    stack->addWidget(emptyHint_);
    // One strip draws every table's meters: one paint a tick for the whole pane.
    auto* strip = new AudioMeterStrip(content_);
    // Sections come in this fixed order; within one, inputs keep the order in which they were
    // chosen.
    for (DeviceCategory c : {DeviceCategory::macOS, DeviceCategory::hardware, DeviceCategory::ndi}) {
        std::vector<AudioInputDevice::Ptr> inCategory;
        for (const auto& d : devices)
            if (d && AudioInputsViewModel::category(*d) == c)
                inCategory.push_back(d);
        if (inCategory.empty())
            continue; // the section takes no space
        const bool folded = collapsedCategories_.count(c) > 0;
        auto* header = new AudioInputCategoryHeader(c, folded, [this, c] { toggleCategory(c); }, content_);
        stack->addWidget(header);
        sections_.push_back(header);
        // A folded section keeps its header but gets no tables, so tables_ covers open sections
        // only.
        if (folded)
            continue;
        for (const auto& d : inCategory) {
            auto* table = new AudioInputsTable(d, int(d->cachedInputChannelCount.get()),
                                               [this](const AudioInputDevice::Ptr& dev) { scrollToTop(dev); }, content_,
                                               strip);
            stack->addWidget(table);
            tables_.push_back(table);
        }
    }
    stack->addStretch(1);
    scroll_->setWidget(content_); // deletes the previous content
    updateFloatingHeader();
}

// Erasing doubles as the test: it removes 1 entry when the section was folded, which unfolds it,
// and 0 when it was open, which then inserts it.
void AudioInputsView::toggleCategory(DeviceCategory category)
{
    const bool wasFolded = collapsedCategories_.erase(category) > 0;
    if (!wasFolded)
        collapsedCategories_.insert(category);
    rebuild();
    if (!wasFolded) {
        // The folding section's header goes to the top, on a later turn.
        QMetaObject::invokeMethod(this, [this, category] {
            // Searched by category because rebuild has replaced the header that was clicked; if
            // the section has gone meanwhile, nothing scrolls.
            for (auto* h : sections_)
                if (h->category() == category)
                    scrollToWidget(h);
        }, Qt::QueuedConnection);
    }
}

void AudioInputsView::scrollToWidget(QWidget* w)
{
    // Positions of freshly added widgets are stale until the layout has run, so it is forced
    // before y() is read. The bar limits the value to its range, so a widget near the end may stop
    // short of the top.
    content_->layout()->activate();
    scroll_->verticalScrollBar()->setValue(w->y());
}

// Queued so that layout changes made by the caller come first. The captured pointer keeps the
// device alive until then, and a device without a table is ignored.
void AudioInputsView::scrollToTop(const AudioInputDevice::Ptr& device)
{
    QMetaObject::invokeMethod(this, [this, device] {
        for (auto* t : tables_)
            if (t->device() == device)
                scrollToWidget(t);
    }, Qt::QueuedConnection);
}

void AudioInputsView::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    // A resize need not move the scroll bar, so its signal alone would leave the floating header
    // at the old width.
    updateFloatingHeader();
}

void AudioInputsView::updateFloatingHeader()
{
    std::vector<double> tops;
    const int offset = scroll_->verticalScrollBar()->value();
    // y() is relative to the content, so a table at 500 with the bar at 540 has its top at -40.
    for (auto* t : tables_)
        tops.push_back(double(t->y() - offset));
    const auto index = floatingHeaderIndex(tops);
    const AudioInputDevice::Ptr device = index ? tables_[*index]->device() : nullptr;
    // The header is remade only when another device takes over; other scroll steps merely place it
    // again.
    if (device != floatingDevice_) {
        delete floating_;
        floating_ = nullptr;
        floatingDevice_ = device;
        if (device) {
            floating_ = new AudioInputSectionHeader(device, [this](const AudioInputDevice::Ptr& d) { scrollToTop(d); },
                                                    scroll_);
            floating_->show();
        }
    }
    if (floating_) {
        // The viewport's rectangle leaves out the scroll bar, so the header does not cover it.
        const QRect vp = scroll_->viewport()->geometry();
        floating_->setGeometry(vp.left(), vp.top(), vp.width(), floating_->sizeHint().height());
        floating_->raise();
    }
}

void AudioInputsView::presentSheet()
{
    auto& ui = AudioInputsTableUIState::shared();
    const auto& wanted = ui.channelModalDeviceID.get();
    if (!wanted) {
        if (sheet_)
            sheet_->close();
        return;
    }
    // One sheet at a time: a request for another device while one is open leaves the open one as
    // it is. The guarded pointer turns null once the closed sheet is deleted.
    if (sheet_)
        return;
    AudioInputDevice::Ptr device;
    for (const auto& d : AudioInputsViewModel::shared().selectedInputDevices.get())
        if (d && inputs::tableStateIdentifier(d->cachedAudioDeviceID.get()) == *wanted)
            device = d;
    if (!device) {
        ui.channelModalDeviceID = std::nullopt; // names no chosen input: nothing to edit
        return;
    }
    const auto id = device->cachedAudioDeviceID.get();
    // Joins the channels routed to the meeting microphone and to talkback; {0, 1} and {1, 2} give
    // {0, 1, 2}.
    std::set<int> active = meetingmic::MeetingMicrophoneRoutingManager::shared().routedInputChannels(id);
    for (int c : talkback::AudioInputRoutingManager::shared().routedInputChannels(id))
        active.insert(c);
    // The sheet edits this copy, so closing it without the callback that writes back leaves the
    // device unchanged.
    tempChannelVisibility_ = device->channelVisibility.get();
    auto close = [] {
        AudioInputsTableUIState::shared().channelModalDeviceID = std::nullopt;
    };
    sheet_ = new DeviceChannelSelectionModal(
        device->cachedName.get(), AudioTabViews::inputs, int(tempChannelVisibility_.size()), &tempChannelVisibility_,
        active, close,
        [this, device, close] {
            // The input's channels may have changed while the sheet was open:
            // the sheet's entries go to the channels it showed, the others keep theirs.
            auto visible = device->channelVisibility.get();
            // If the sheet showed 4 channels and the device now has 8, the first 4 are written and
            // the rest kept; if it now has 2, only 2 are copied.
            std::copy_n(tempChannelVisibility_.begin(), std::min(visible.size(), tempChannelVisibility_.size()),
                        visible.begin());
            device->channelVisibility = visible;
            close();
            scrollToTop(device);
        },
        this);
    sheet_->setAttribute(Qt::WA_DeleteOnClose);
    // Dismissed by the platform (Escape): the shared state follows.
    connect(sheet_, &QDialog::finished, this, [close] { close(); });
    sheet_->open();
}

} // namespace mivo::ui
