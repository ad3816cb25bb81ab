/*
 * Draws and folds the device tables' cards and lays out their rows. A click on the header only
 * runs the caller's toggle: header and fold change when setShowTable is called on each. The fold
 * animates a revealed height, reports it through sizeHint and asks for a new layout; the card
 * receives that as a LayoutRequest, passes it up and places header and body by hand, since they
 * overlap. The title row and the channel rows take their widths from one column list, which keeps
 * them aligned.
 */
#include "ui/audio/AudioTableStyles.h"

#include "ui/shell/Theme.h"

#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>

namespace mivo::ui {

namespace {

QPainterPath roundedSides(const QRectF& r, double radius, bool top)
{
    // Rounded at one side (top or bottom), square at the other.
    QPainterPath rounded;
    rounded.addRoundedRect(r, radius, radius);
    QPainterPath square;
    // For a rect 40 high with the top rounded, the square part covers y 20 to 40, so the union
    // keeps only the top two corners round.
    square.addRect(top ? r.adjusted(0, r.height() / 2, 0, 0) : r.adjusted(0, 0, 0, -r.height() / 2));
    return rounded.united(square);
}

} // namespace

ExpandCollapseTableButton::ExpandCollapseTableButton(bool showTable, std::function<void()> toggle, QWidget* parent)
    : IconButton(QString(), tableIconButtonStyle(), parent)
{
    setShowTable(showTable);
    connect(this, &QAbstractButton::clicked, this, [toggle = std::move(toggle)] { toggle(); });
}

void ExpandCollapseTableButton::setShowTable(bool showTable)
{
    // Expanded it points down; collapsed, a quarter turn back: right.
    setSymbol(showTable ? QStringLiteral("arrowtriangle.down.fill") : QStringLiteral("arrowtriangle.right.fill"));
}

AudioSectionHeader::AudioSectionHeader(bool showTable, QWidget* title, Actions actions, QWidget* parent)
    : QWidget(parent), actions_(std::move(actions))
{
    setAttribute(Qt::WA_StyledBackground, false);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(kInset, kInset, kInset, kInset);
    if (actions_.toggleShowTable)
        row->addWidget(triangle_ = new ExpandCollapseTableButton(showTable, actions_.toggleShowTable, this));
    if (title) {
        title->setParent(this);
        row->addWidget(title);
    }
    row->addStretch(1);
    if (actions_.showDeviceChannelSelectionModal) {
        eye_ = new IconButton(QStringLiteral("eye"), tableIconButtonStyle(), this);
        connect(eye_, &QAbstractButton::clicked, this, [this] { actions_.showDeviceChannelSelectionModal(); });
        row->addWidget(eye_);
    }
    if (actions_.removeTable) {
        remove_ = new IconButton(QStringLiteral("xmark"), tableIconButtonStyle(), this);
        connect(remove_, &QAbstractButton::clicked, this, [this] { actions_.removeTable(); });
        row->addWidget(remove_);
    }
}

void AudioSectionHeader::setShowTable(bool showTable)
{
    if (triangle_)
        triangle_->setShowTable(showTable);
}

void AudioSectionHeader::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(roundedSides(QRectF(rect()), kCornerRadius, true), Theme::color(QString::fromLatin1(colors::tableHeaderBg)));
}

void AudioSectionHeader::mousePressEvent(QMouseEvent* event)
{
    // For other buttons, or with neither a toggle nor a drag to start, the press is left
    // unaccepted so that it goes on to the parent widget.
    const bool taken = event->button() == Qt::LeftButton && (actions_.toggleShowTable || startDrag_);
    pressedAt_ = taken ? std::optional<QPoint>(event->position().toPoint()) : std::nullopt;
    event->setAccepted(taken);
}

void AudioSectionHeader::mouseMoveEvent(QMouseEvent* event)
{
    // With a drag distance of 10, a move of 6 across and 3 down (9) is still a click; 7 across and
    // 3 down (10) starts the drag.
    if (!pressedAt_ || !startDrag_ || !(event->buttons() & Qt::LeftButton) ||
        (event->position().toPoint() - *pressedAt_).manhattanLength() < QApplication::startDragDistance())
        return;
    pressedAt_.reset(); // a drag, not a click
    startDrag_();
}

void AudioSectionHeader::mouseReleaseEvent(QMouseEvent* event)
{
    // The buttons take their own clicks; this is the rest of the bar.
    const bool click = pressedAt_.has_value();
    // The press is forgotten on any release, and the toggle runs only if the left button came up
    // over the bar, so moving off it cancels the click.
    pressedAt_.reset();
    if (click && event->button() == Qt::LeftButton && actions_.toggleShowTable && rect().contains(event->position().toPoint()))
        actions_.toggleShowTable();
}

AudioTableBody::AudioTableBody(QWidget* parent) : QWidget(parent)
{
    column_ = new QVBoxLayout(this);
    // The top margin equals the strip the header covers, so the first item starts just below the
    // header.
    column_->setContentsMargins(0, AudioSectionHeader::kInset, 0, 4);
    column_->setSpacing(0);
}

namespace {
QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setFixedHeight(1);
    QPalette pal = line->palette();
    pal.setColor(QPalette::WindowText, QColor(255, 255, 255, 28));
    line->setPalette(pal);
    return line;
}
} // namespace

void AudioTableBody::addDivider() { column_->addWidget(divider(this)); }

QWidget* AudioTableBody::addChannelRowsArea()
{
    column_->addWidget(audioTableColumnHeaderRow(this));
    addDivider();
    auto* area = new QWidget(this);
    auto* rows = new QVBoxLayout(area);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    column_->addWidget(area);
    return area;
}

void AudioTableBody::addChannelRow(QWidget* area, QWidget* row)
{
    area->layout()->addWidget(row);
    area->layout()->addWidget(divider(area));
}

void AudioTableBody::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(roundedSides(QRectF(rect()), kCornerRadius, false), Theme::color(QString::fromLatin1(colors::tableBg)));
}

namespace {
// The content's own height, within the limits it was given.
int naturalHeight(const QWidget* w)
{
    // A widget without a layout hints a height of -1; the minimum raises that to 0 or more, so the
    // result cannot be mistaken for the -1 that revealed_ uses.
    return std::clamp(w->sizeHint().height(), w->minimumHeight(), w->maximumHeight());
}
} // namespace

int& AudioTableCollapse::animationMilliseconds()
{
    static int ms = 250;
    return ms;
}

AudioTableCollapse::AudioTableCollapse(QWidget* content, QWidget* parent) : QWidget(parent), content_(content)
{
    content_->setParent(this);
    animation_ = new QVariantAnimation(this);
    animation_->setEasingCurve(QEasingCurve::InOutQuad);
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { setRevealed(v.toInt()); });
    // After unfolding, the height goes back to -1 rather than staying at the number animated to,
    // so later growth of the content is followed. A stop midway does not emit finished, so a
    // reversal does not jump to an end state.
    connect(animation_, &QVariantAnimation::finished, this, [this] { setRevealed(show_ ? -1 : 0); });
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void AudioTableCollapse::setShowTable(bool show, bool animated)
{
    if (show == show_ && animation_->state() != QAbstractAnimation::Running)
        return;
    show_ = show;
    const int natural = naturalHeight(content_);
    // A fold reversed midway goes on from where it is: with a natural height of 200, stopped at
    // 120, unfolding runs from 120 to 200.
    const int from = revealed_ < 0 ? natural : revealed_;
    animation_->stop();
    const int ms = animationMilliseconds();
    if (!animated || ms <= 0 || !isVisible()) {
        setRevealed(show ? -1 : 0);
        return;
    }
    content_->setVisible(true);
    animation_->setDuration(ms);
    animation_->setStartValue(from);
    animation_->setEndValue(show ? natural : 0);
    animation_->start();
}

// -1 follows the content's natural height, 0 is folded, and a value above 0 is a step of the
// animation. updateGeometry makes the parent ask for sizeHint again, which is how the new height
// takes effect.
void AudioTableCollapse::setRevealed(int height)
{
    revealed_ = height;
    // Folded, nothing of the body is drawn and nothing takes a click.
    content_->setVisible(height != 0);
    setAttribute(Qt::WA_TransparentForMouseEvents, height == 0);
    fitContent();
    updateGeometry();
}

void AudioTableCollapse::fitContent()
{
    // The content keeps its full height while the fold is lower: at 120 of 200 the bottom 80 is
    // clipped, and the rows are not squeezed.
    const QRect fit(0, 0, width(), naturalHeight(content_));
    if (content_->geometry() != fit)
        content_->setGeometry(fit);
}

bool AudioTableCollapse::event(QEvent* e)
{
    // No layout manages the content, so a change in its size hint arrives here as a LayoutRequest
    // and has to be applied and passed up by hand.
    if (e->type() == QEvent::LayoutRequest) {
        fitContent();
        updateGeometry();
    }
    return QWidget::event(e);
}

void AudioTableCollapse::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    fitContent();
}

QSize AudioTableCollapse::sizeHint() const
{
    return {content_->sizeHint().width(), revealed_ < 0 ? naturalHeight(content_) : revealed_};
}

QSize AudioTableCollapse::minimumSizeHint() const { return {content_->minimumSizeHint().width(), sizeHint().height()}; }

AudioTableCard::AudioTableCard(AudioSectionHeader* header, AudioTableCollapse* body, QWidget* parent)
    : QWidget(parent), header_(header), body_(body)
{
    body_->setParent(this);
    header_->setParent(this);
    header_->raise(); // drawn over the body's top strip
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize AudioTableCard::sizeHint() const
{
    const QSize h = header_->sizeHint();
    const QSize b = body_->sizeHint();
    // A header of 35 and a body of 200 give 35 + 195 = 230, which is where place() ends the body.
    // Folded, the body's 0 - 5 is raised to 0, leaving the header's 35.
    const int bodyHeight = std::max(0, b.height() - AudioSectionHeader::kInset);
    return {std::max(h.width(), b.width()), h.height() + bodyHeight};
}

QSize AudioTableCard::minimumSizeHint() const { return {header_->minimumSizeHint().width(), sizeHint().height()}; }

void AudioTableCard::resizeEvent(QResizeEvent*) { place(); }

bool AudioTableCard::event(QEvent* e)
{
    if (e->type() == QEvent::LayoutRequest) {
        updateGeometry();
        place();
    }
    return QWidget::event(e);
}

void AudioTableCard::place()
{
    const int h = header_->sizeHint().height();
    header_->setGeometry(0, 0, width(), h);
    // The body starts 5 points higher, under the header's lower edge.
    body_->setGeometry(0, h - AudioSectionHeader::kInset, width(), body_->sizeHint().height());
    header_->raise();
}

// addAudioTableCell takes indexes into this list, so a change of order here also changes which
// width a cell gets. The widths add up to 1190.
const std::vector<AudioTableColumn>& audioTableColumns()
{
    static const std::vector<AudioTableColumn> c = {{"Channel", 90},        {"Mode", 230},  {"Selection", 230},
                                                    {"Pan", 90},            {"Gain Reduction", 100},
                                                    {"Delay", 250},         {"Meters", 200}};
    return c;
}

QHBoxLayout* audioTableRow(QWidget* row)
{
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(8, 0, 8, 0);
    h->setSpacing(0);
    // The stretch stays the last item: addAudioTableCell inserts before it, which keeps the cells
    // packed at the left.
    h->addStretch(1);
    return h;
}

// `index` picks only the width; the slot goes after those already there, so cells must be added in
// column order. A null cell leaves an empty slot, which keeps later columns in line. An index
// outside the list makes at() throw.
void addAudioTableCell(QHBoxLayout* row, int index, QWidget* cell)
{
    const int width = audioTableColumns().at(std::size_t(index)).width;
    auto* slot = new QWidget(row->parentWidget());
    slot->setFixedWidth(width);
    auto* l = new QHBoxLayout(slot);
    l->setContentsMargins(0, 5, 8, 5);
    // A picker (horizontally expanding) fills its column so its text is not
    // cut short; other cells keep their own width at the column's start.
    const bool fills = cell && (cell->sizePolicy().horizontalPolicy() & QSizePolicy::ExpandFlag);
    if (cell) {
        cell->setParent(slot);
        l->addWidget(cell, fills ? 1 : 0);
    }
    l->addStretch(cell ? 0 : 1);
    row->insertWidget(row->count() - 1, slot);
}

// Titles go through the same cell function as the channel rows, so they sit over their columns.
QWidget* audioTableColumnHeaderRow(QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* h = audioTableRow(row);
    h->setContentsMargins(8, 6, 8, 0);
    for (std::size_t i = 0; i < audioTableColumns().size(); ++i) {
        auto* title = new QLabel(QString::fromLatin1(audioTableColumns()[i].title));
        QFont f = title->font();
        f.setPointSizeF(f.pointSizeF() * 0.85);
        title->setFont(f);
        QPalette pal = title->palette();
        pal.setColor(QPalette::WindowText, Theme::secondaryLabel());
        title->setPalette(pal);
        addAudioTableCell(h, int(i), title);
    }
    return row;
}

} // namespace mivo::ui
