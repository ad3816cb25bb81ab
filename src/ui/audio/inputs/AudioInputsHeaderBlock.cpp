/*
 * Draws the strips above the audio inputs table: slanted column titles, a handle that resizes
 * them, a row of latch buttons and a row of ducking indicators. The strips take their columns from
 * the same leading part of the stream list and use the same horizontal offsets, so a column lines
 * up from strip to strip. A change of the stream list rebuilds the cells, while other changes only
 * refresh what is already there. The title strip and the handle meet through an observable height:
 * the handle writes it, and the strip follows it and may raise it to fit its titles.
 */
#include "ui/audio/inputs/AudioInputsHeaderBlock.h"

#include "ui/audio/inputs/AudioInputsLayout.h"
#include "ui/audio/inputs/AudioInputsPaneModel.h"

#include "audio/meetingmic/AudioInputsViewModel.h"
#include "streams/StreamManagerModel.h"
#include "talkback/TalkbackViewModel.h"
#include "talkback/gate/AudioInputRoutingManager.h"
#include "ui/controls/DisabledReasonTooltip.h"
#include "ui/controls/TalkbackButton.h"
#include "ui/controls/InfoPopover.h"
#include "ui/shell/Navigation.h"
#include "ui/shell/Symbols.h"
#include "ui/shell/Theme.h"
#include "ui/shell/ViewGuard.h"

#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace mivo::ui {

using namespace inputs;
using meetingmic::AudioInputsViewModel;

namespace {

constexpr int kRowInset = 8; // the table rows' inset, matched by every strip

// One 30-point output column with its alternating background.
QWidget* columnCell(int position, QWidget* content, QWidget* parent)
{
    auto* slot = new ColumnSlot(kCellWidth, outputColumnBackground(position), parent);
    slot->row()->addWidget(content, 0, Qt::AlignCenter);
    return slot;
}

// The layout of the latch and ducking rows: the label, the room under the
// meeting-microphone group, the output region (its cells from `fill`), then
// clear space as wide as the table's trailing columns.
QWidget* outputRow(QWidget* row, const QString& label)
{
    // The returned widget already has its own horizontal layout, which clearCells and both rebuild
    // methods rely on. Its width is left to the caller, because it depends on the number of
    // outputs.
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(kRowInset, 0, kRowInset, 0);
    h->setSpacing(0);
    auto* title = new QLabel(label, row);
    title->setFixedWidth(kLabelWidth);
    h->addWidget(title);
    // The same distance separates the two group titles in the header strip, so a change here must
    // be made there too.
    h->addSpacing(kMicGroupWidth + kTrailingGap);
    auto* cells = new QWidget(row);
    auto* c = new QHBoxLayout(cells);
    c->setContentsMargins(0, 0, 0, 0);
    c->setSpacing(0);
    h->addWidget(cells);
    h->addSpacing(80 + 150);
    h->addStretch(1);
    row->setFixedHeight(40);
    return cells;
}

void clearCells(QWidget* cells)
{
    // Spacers and stretches have no widget, and deleting null does nothing, so the trailing
    // stretch of an earlier rebuild is cleared the same way as the cells.
    while (QLayoutItem* item = cells->layout()->takeAt(0)) {
        delete item->widget();
        delete item;
    }
}

std::vector<MISOStreamPtr> outputColumns()
{
    // Returns a copy of the first streams in list order, so the position in it is the column
    // number. outputColumnCount must not exceed the size it is given, or the range would run past
    // the end.
    const auto& all = StreamManagerModel::shared().streams.get();
    return {all.begin(), all.begin() + outputColumnCount(all.size())};
}

} // namespace

// Dragging down makes the strip taller, within 120 to 250: from 200, a move of +80 gives 250 and a
// move of -100 gives 120.
double resizedHeaderHeight(double startHeight, double dy) { return std::min(std::max(startHeight + dy, 120.0), 250.0); }

// The level matters only while ducked. Thresholds are tested from the highest down and include
// their own value: 10 gives "waveform", 9.9 gives "waveform.mid" and 2.9 gives "waveform.low".
QString duckingSymbol(bool ducked, float level)
{
    if (!ducked)
        return QStringLiteral("waveform.badge.minus");
    if (level >= 10)
        return QStringLiteral("waveform");
    if (level >= 3)
        return QStringLiteral("waveform.mid");
    return QStringLiteral("waveform.low");
}

// A participant whose user name is unset still adds the brackets, with nothing between them.
QString outputColumnLabel(const MISOStream& stream)
{
    QString text = stream.name.get();
    if (const auto& p = stream.participant.get())
        text += QStringLiteral(" (%1)").arg(p->userName.get().value_or(QString()));
    return text;
}

// ---------------------------------------------------------------- column headers

AudioInputColumnHeaders::AudioInputColumnHeaders(QWidget* parent) : QWidget(parent)
{
    micTitle_ = new QLabel(QStringLiteral("MEETING MIC"), this);
    talkbackTitle_ = new QLabel(QStringLiteral("TALKBACK OUTPUTS"), this);
    for (QLabel* l : {micTitle_, talkbackTitle_}) {
        QFont f = l->font();
        f.setPointSizeF(f.pointSizeF() * 0.85);
        f.setBold(true);
        l->setFont(f);
    }
    // The titles are placed by hand, outside a layout, so they need adjustSize in refresh to get
    // their width.
    micTitle_->move(kRowInset + kLabelWidth, 0);
    talkbackTitle_->move(kRowInset + kLabelWidth + kMicGroupWidth + kTrailingGap, 0);

    auto redraw = whileAlive(this, [this] { refresh(); });
    auto any = [redraw](const auto&...) { redraw(); };
    watches_.push_back(AudioInputsViewModel::shared().audioManagementMode.observe(any));
    // A new stream list brings other objects to follow, so the per-output watches are renewed
    // before the redraw.
    watches_.push_back(StreamManagerModel::shared().streams.observe(whileAlive(this, [this](auto&, auto&) {
        watchOutputs();
        refresh();
    })));
    auto& talkback = TalkbackViewModel::shared();
    watches_.push_back(talkback.channelByStreamID.observe(any));
    watches_.push_back(talkback.isTalkbackEnabled.observe(any));
    // The pane's watch hook may be unset, so it is tested before the call. The temporary vector
    // lives until the loop ends, which lets its subscriptions be moved out.
    for (auto& s : AudioInputsPaneModel::shared().watch ? AudioInputsPaneModel::shared().watch(redraw)
                                                        : std::vector<Subscription>{})
        watches_.push_back(std::move(s));
    setFixedHeight(int(height_));
    watchOutputs();
    refresh();
}

void AudioInputColumnHeaders::watchOutputs()
{
    // Names and participants of the outputs in columns.
    outputWatches_.clear();
    // The clear above drops the old subscriptions first, so an output is not followed twice when
    // this runs again.
    auto redraw = whileAlive(this, [this](const auto&...) { refresh(); });
    for (const auto& s : outputColumns()) {
        outputWatches_.push_back(s->name.observe(redraw));
        // Another participant: its user name is the one to follow now.
        outputWatches_.push_back(s->participant.observe(whileAlive(this, [this](const auto&...) {
            // Renewing the watches clears the list that holds the subscription now calling, so it
            // is queued until this callback has returned. The refresh below does not wait, and
            // shows the new participant at once.
            QMetaObject::invokeMethod(this, [this] { watchOutputs(); }, Qt::QueuedConnection);
            refresh();
        })));
        if (const auto& p = s->participant.get())
            outputWatches_.push_back(p->userName.observe(redraw));
    }
}

// A 45° line through a strip of height h is about 1.4 × h long, so a height of 200 gives 280. The
// lower bound of 30 takes over for very low strips.
int AudioInputColumnHeaders::labelWidth() const { return int(std::max(30.0, 1.4 * height_)); }

QTransform AudioInputColumnHeaders::labelTransform(const Label& label) const
{
    // From the column's middle at the bottom, rising to the right.
    QTransform t;
    // Qt applies the last call first: a point is turned about the label's own origin and then
    // moved to the foot of the column. Swapping the two calls would turn the column offset as
    // well.
    t.translate(label.rect.left() + kCellWidth / 2.0, height() - fontMetrics().height() / 2.0 - 2);
    t.rotate(-45);
    return t;
}

int AudioInputColumnHeaders::labelRoom(double height) const
{
    // A 45° label rises by its length over √2: past the room under the
    // group titles it would be cut mid-letter at the strip's top.
    const QFontMetrics fm = fontMetrics();
    // What is left above the label's foot once the band of the group titles is taken off. The foot
    // offset here must stay equal to the one in labelTransform.
    const double rise = height - fm.height() / 2.0 - 2 - kSectionLabelHeight;
    // The label's box reaches half a line above its centre line, so its upper corner rises by
    // (length + half line) / √2, and that half line is taken off. With a rise of 94 and a line
    // height of 16 this is 132.9 - 8, floored to 124. A very low strip can give a negative result.
    return int(std::floor(rise * std::sqrt(2.0) - fm.height() / 2.0));
}

// The smaller of the label's frame and its room decides, and a negative room counts as zero.
QString AudioInputColumnHeaders::paintedText(const Label& label) const
{
    // Past its room a label ends with an ellipsis (the tooltip has it whole).
    return fontMetrics().elidedText(label.text, Qt::ElideRight, std::max(0, std::min(labelWidth(), labelRoom(height_))));
}

// The lowest height at which every title is painted whole, up to the maximum. Without labels it is
// 0.
double AudioInputColumnHeaders::fittingHeight() const
{
    const QFontMetrics fm = fontMetrics();
    double fit = 0;
    for (const Label& l : labels_) {
        // This is labelRoom solved for the height, with one point added to the width against its
        // rounding down. For a text 100 wide and a line height of 16: 109 / √2 + 8 + 2, about 87,
        // plus kSectionLabelHeight.
        const int w = fm.horizontalAdvance(l.text);
        // The room along the turned label and its frame (1.4 × the height).
        double h = (w + 1 + fm.height() / 2.0) / std::sqrt(2.0) + fm.height() / 2.0 + 2 + kSectionLabelHeight;
        h = std::max(h, w / 1.4);
        while (labelRoom(h) < w)
            h += 1; // the room is floored: a point more where it falls short
        // Rounded up because the widget's height is cut to a whole number, which would otherwise
        // take back part of the room.
        fit = std::max(fit, std::ceil(h));
    }
    return std::min(fit, kMaximumHeaderHeight);
}

// Ties the strip to a shared height, which is kept by address and so must stay alive while the
// strip uses it.
void AudioInputColumnHeaders::followHeight(Observable<double>& height)
{
    followed_ = &height;
    // The starting height counts as fitted, not as the operator's choice, so the strip may still
    // grow from it.
    fitted_ = height.get();
    heightWatch_ = height.observe(whileAlive(this, [this](double h, double) {
        // A height this strip did not set to fit its titles is the operator's.
        if (h != fitted_)
            operatorSized_ = true;
        setHeaderHeight(h);
    }));
    // Applied directly, because fitHeight changes nothing when the titles already fit.
    setHeaderHeight(height.get());
    fitHeight();
}

// Raises the shared height until the titles fit, and stops doing so once the operator has chosen
// one.
void AudioInputColumnHeaders::fitHeight()
{
    if (!followed_ || operatorSized_)
        return;
    // The strip only grows: if it was fitted to 150 and the titles need 180 it goes to 180, and it
    // stays there when shorter titles would need just 140.
    const double fit = std::max(fitted_, fittingHeight());
    if (fit == followed_->get())
        return;
    // Must be stored before the set below, or the height watch would take this change for the
    // operator's.
    fitted_ = fit;
    followed_->set(fit);
}

QPolygonF AudioInputColumnHeaders::paintedOutline(const Label& label) const
{
    const QFontMetrics fm = fontMetrics();
    const int lh = fm.height();
    // Measures the text as painted, ellipsis included, so the outline can be shorter than the
    // label's frame. It uses the same transform as the painting.
    return labelTransform(label).map(QPolygonF(QRectF(0, -lh / 2, fm.horizontalAdvance(paintedText(label)), lh)));
}

void AudioInputColumnHeaders::setHeaderHeight(double height)
{
    height_ = height;
    setFixedHeight(int(height_));
    update();
}

QSize AudioInputColumnHeaders::sizeHint() const
{
    const int region = outputRegionWidth(StreamManagerModel::shared().streams.get().size());
    // The sum follows the strip from left to right and must match the offsets used in refresh and
    // paintedTexts.
    return {kRowInset + kLabelWidth + kMicGroupWidth + kTrailingGap + region + kTrailingGap + kMeterWidth + kRowInset,
            int(height_)};
}

void AudioInputColumnHeaders::refresh()
{
    const bool isoManaged =
        AudioInputsViewModel::shared().audioManagementMode.get() == audioin::AudioManagementMode::mivoIsoManaged;
    tint(micTitle_, isoManaged ? Theme::primaryLabel() : Theme::secondaryLabel());
    // Comes before the lock icon is placed, since that is set against the title's right edge.
    micTitle_->adjustSize();
    talkbackTitle_->adjustSize();
    // The lock exists only while the microphones are not ISO managed. Testing lock_ as well keeps
    // repeated refreshes from making a second one.
    if (!isoManaged && !lock_) {
        lock_ = new InfoPopoverIcon(QString::fromLatin1(kLockText), 410, 12, this);
        lock_->setPixmap(symbolPixmap(QStringLiteral("lock.fill"), 12, Theme::secondaryLabel()));
        lock_->move(micTitle_->geometry().right() + 4, 2);
        // A child added to a parent that is already visible stays hidden until it is shown
        // explicitly.
        lock_->show();
    } else if (isoManaged && lock_) {
        delete lock_;
        // Cleared so that the next change of mode creates a new icon.
        lock_ = nullptr;
    }

    labels_.clear();
    const int micX = kRowInset + kLabelWidth;
    labels_.push_back({QStringLiteral("Meeting Mic"), QRect(micX, 0, kCellWidth, int(height_)), isoManaged, !isoManaged});
    const auto& pane = AudioInputsPaneModel::shared();
    const auto& channels = TalkbackViewModel::shared().channelByStreamID.get();
    const int x0 = micX + kMicGroupWidth + kTrailingGap;
    int k = 0;
    for (const auto& s : outputColumns()) {
        // Emphasised while the output's talkback is live.
        const bool live = pane.sessionActive() && channels.count(s->id) && pane.sdkChannel(s->id);
        // Output k starts k cell widths after x0. The microphone label was pushed first, so in
        // labels_ this output has index k + 1.
        labels_.push_back({outputColumnLabel(*s), QRect(x0 + k * kCellWidth, 0, kCellWidth, int(height_)), live, false});
        ++k;
    }
    // Measures labels_, so it has to come after they are complete.
    fitHeight();
    // The size hint depends on the number of streams, so the surrounding layout must ask for it
    // again.
    updateGeometry();
    update();
}

// Lists everything the strip paints itself, with its geometry. paintEvent draws exactly this list,
// so a change here changes the picture too.
std::vector<PaintedText> AudioInputColumnHeaders::paintedTexts() const
{
    std::vector<PaintedText> out;
    const QFont f = font();
    const auto add = [&](const QString& text, QRect box, int flags, QColor color) {
        PaintedText t;
        t.text = text;
        t.font = f;
        t.color = color;
        t.rect = box;
        t.flags = flags;
        out.push_back(std::move(t));
    };
    add(QStringLiteral("Device Channel"), QRect(kRowInset, 0, kLabelWidth, height() - 2), Qt::AlignLeft | Qt::AlignBottom,
        Theme::secondaryLabel());
    const int metersX =
        kRowInset + kLabelWidth + kMicGroupWidth + kTrailingGap + outputRegionWidth(StreamManagerModel::shared().streams.get().size()) +
        kTrailingGap;
    add(QStringLiteral("Meters"), QRect(metersX, 0, kMeterWidth, height() - 2), Qt::AlignLeft | Qt::AlignBottom,
        Theme::secondaryLabel());
    const int lh = fontMetrics().height();
    for (const Label& l : labels_) {
        // The box is in the label's own turned coordinates: it starts at the foot of the column
        // and lies half a line to each side of the baseline axis. Tertiary wins over primary when
        // the colour is chosen.
        add(paintedText(l), QRect(0, -lh / 2, labelWidth(), lh), Qt::AlignLeft | Qt::AlignVCenter,
            l.tertiary ? tertiaryLabel() : l.primary ? Theme::primaryLabel() : Theme::secondaryLabel());
        out.back().whole = l.text;
        out.back().transform = labelTransform(l);
        out.back().wholeOnHover = true; // event() shows it over the column
        // Cut only where the strip can grow no further, or at the height the
        // operator dragged it to: names longer than the tallest strip holds.
        out.back().userData = operatorSized_ || height_ >= kMaximumHeaderHeight;
    }
    return out;
}

void AudioInputColumnHeaders::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setClipRect(rect());
    for (const PaintedText& t : paintedTexts())
        drawPaintedText(p, t);
}

bool AudioInputColumnHeaders::event(QEvent* e)
{
    if (e->type() == QEvent::ToolTip) {
        // The rotated labels may be cut short: the whole text on hover of a column.
        auto* help = static_cast<QHelpEvent*>(e);
        // The hit test uses the upright column, not the slanted text, and leaves out the band of
        // the group titles.
        for (const Label& l : labels_)
            if (l.rect.contains(help->pos()) && help->pos().y() >= kSectionLabelHeight) {
                QToolTip::showText(help->globalPos(), l.text, this);
                return true;
            }
        QToolTip::hideText();
        // An ignored tooltip event goes on to the parent widget, which may have a tooltip of its
        // own.
        e->ignore();
        return true;
    }
    return QWidget::event(e);
}

// ---------------------------------------------------------------- resize handle

HeaderResizeHandle::HeaderResizeHandle(Observable<double>& height, QWidget* parent) : QWidget(parent), height_(height)
{
    setFixedHeight(5); // the divider and the 4 points above it
    setCursor(Qt::SizeVerCursor);
    setToolTip(QStringLiteral("Drag to resize the column headers"));
}

void HeaderResizeHandle::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(QRect(0, height() - 1, width(), 1), QColor(255, 255, 255, 40));
}

void HeaderResizeHandle::mousePressEvent(QMouseEvent* e)
{
    // Kept in global coordinates, because the handle itself moves as the strip above it changes
    // height.
    pressY_ = e->globalPosition().y();
    e->accept();
}

void HeaderResizeHandle::mouseMoveEvent(QMouseEvent* e)
{
    if (!(e->buttons() & Qt::LeftButton))
        return;
    // The start height is taken on the first move, and later moves are measured from it instead of
    // being added up. From 200 with the press at y 500, the pointer at 560 gives the limit of 250,
    // and back at 530 it gives 230, so the edge does not drift from the pointer.
    if (!dragStartHeight_)
        dragStartHeight_ = height_.get();
    height_ = resizedHeaderHeight(*dragStartHeight_, e->globalPosition().y() - pressY_);
}

// Without this the next drag would start from the height of the previous one.
void HeaderResizeHandle::mouseReleaseEvent(QMouseEvent*) { dragStartHeight_.reset(); }

// ---------------------------------------------------------------- latch row

AudioInputTalkToOutputRow::AudioInputTalkToOutputRow(QWidget* parent) : QWidget(parent)
{
    cells_ = outputRow(this, QStringLiteral("Latch on:"));
    watches_.push_back(StreamManagerModel::shared().streams.observe(whileAlive(this, [this](auto&, auto&) { rebuild(); })));
    for (auto& s : AudioInputsPaneModel::shared().watch
                       ? AudioInputsPaneModel::shared().watch(whileAlive(this, [this] { refresh(); }))
                       : std::vector<Subscription>{})
        watches_.push_back(std::move(s));
    rebuild();
}

void AudioInputTalkToOutputRow::rebuild()
{
    // The pointers are dropped before the buttons they refer to are deleted with their cells.
    buttons_.clear();
    clearCells(cells_);
    const auto columns = outputColumns();
    cells_->setFixedWidth(outputRegionWidth(StreamManagerModel::shared().streams.get().size()));
    int k = 0;
    for (const auto& s : columns) {
        // The factory returns a wrapper around the button. The wrapper goes into the cell, while
        // the button inside it is what refresh updates.
        auto* tip = TalkbackButton::make(s, StreamManagerModel::shared(), TalkbackButtonType::latch);
        auto* button = static_cast<TalkbackButton*>(tip->control());
        button->setFixedSize(24, TalkbackButton::kHeight);
        tip->setFixedWidth(kCellWidth - 2);
        auto* cell = columnCell(k++, tip, cells_);
        cell->setFixedHeight(40);
        cells_->layout()->addWidget(cell);
        buttons_.push_back(button);
    }
    // Takes up spare width so that the columns stay packed to the left, under their titles.
    static_cast<QHBoxLayout*>(cells_->layout())->addStretch(1);
    refresh();
}

void AudioInputTalkToOutputRow::refresh()
{
    const auto columns = outputColumns();
    // Buttons and streams are paired by position. Both bounds are checked because the list can
    // already differ from the one the buttons were built for.
    for (std::size_t k = 0; k < buttons_.size() && k < columns.size(); ++k) {
        buttons_[k]->setCanActivate(AudioInputsPaneModel::shared().canLatch(*columns[k]));
        buttons_[k]->update();
    }
}

// ---------------------------------------------------------------- ducking row

AudioInputDuckingRow::AudioInputDuckingRow(QWidget* parent) : QWidget(parent)
{
    cells_ = outputRow(this, QStringLiteral("Ducking:"));
    watches_.push_back(StreamManagerModel::shared().streams.observe(whileAlive(this, [this](auto&, auto&) { rebuild(); })));
    auto redraw = whileAlive(this, [this] { refresh(); });
    watches_.push_back(TalkbackViewModel::shared().channelByStreamID.observe([redraw](auto&, auto&) { redraw(); }));
    for (auto& s : AudioInputsPaneModel::shared().watch ? AudioInputsPaneModel::shared().watch(redraw)
                                                        : std::vector<Subscription>{})
        watches_.push_back(std::move(s));
    rebuild();
    new AudioTickWhileShown(this, [this] { tick(); });
}

void AudioInputDuckingRow::rebuild()
{
    indicators_.clear();
    clearCells(cells_);
    cells_->setFixedWidth(outputRegionWidth(StreamManagerModel::shared().streams.get().size()));
    int k = 0;
    for (const auto& s : outputColumns()) {
        (void)s;
        auto* icon = new QLabel;
        icon->setFixedSize(20, 20);
        auto* cell = columnCell(k++, icon, cells_);
        cell->setFixedHeight(40);
        cells_->layout()->addWidget(cell);
        indicators_.push_back(icon);
    }
    static_cast<QHBoxLayout*>(cells_->layout())->addStretch(1);
    // With no remembered symbols the size test in refresh fails, so each new, still empty label
    // gets its picture.
    symbols_.clear();
    refresh();
}

void AudioInputDuckingRow::refresh()
{
    const auto columns = outputColumns();
    const auto& pane = AudioInputsPaneModel::shared();
    const auto& channels = TalkbackViewModel::shared().channelByStreamID.get();
    QStringList symbols;
    for (std::size_t k = 0; k < indicators_.size() && k < columns.size(); ++k) {
        const QUuid id = columns[k]->id;
        const bool ducked = channels.count(id) && pane.ducked(id);
        const auto level = levels_.find(id);
        // A stream without a stored level counts as 0, so a ducked output shows "waveform.low"
        // until a tick has read its level.
        const QString symbol = duckingSymbol(ducked, level == levels_.end() ? 0.0f : level->second);
        // Pictures are made again only when the symbol changes. Comparing the symbol is enough:
        // the colour and tooltip depend on ducked alone, and "waveform.badge.minus" stands for
        // exactly the outputs that are not ducked.
        if (symbols_.size() != qsizetype(indicators_.size()) || symbols_.at(qsizetype(k)) != symbol) {
            QColor white(Qt::white);
            white.setAlphaF(0.35);
            indicators_[k]->setPixmap(symbolPixmap(symbol, 18, ducked ? QColor(255, 149, 0) : white));
            indicators_[k]->setToolTip(ducked ? QStringLiteral("Ducked") : QStringLiteral("Not ducked"));
        }
        symbols << symbol;
    }
    symbols_ = symbols;
}

// Reads the level of the input routed to each stream, then redraws. It does so only while the
// audio tab is selected and something is ducked, as the levels have no effect on the picture
// otherwise.
void AudioInputDuckingRow::tick()
{
    const auto& pane = AudioInputsPaneModel::shared();
    if (GlobalNavigationController::shared().selectedTab.get() != AppScreen::audio || !pane.anyDucked())
        return; // the levels stay as they are
    auto& routing = talkback::AudioInputRoutingManager::shared();
    for (const auto& s : StreamManagerModel::shared().streams.get()) {
        const auto routed = routing.routedInput(s->id);
        // A stream with no routed input is set to 0, so an old level does not linger after its
        // route is gone.
        levels_[s->id] = routed ? pane.levelOf(routed->first, routed->second) : 0.0f;
    }
    refresh();
}

} // namespace mivo::ui
