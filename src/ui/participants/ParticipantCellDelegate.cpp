/*
 * Draws each cell of the participant table straight from the model and turns a left-button release
 * on an output column into a change of its check state. paint() saves the painter, clips it to the
 * cell and hands over to a painter chosen by column, so those helpers may change pen, font or
 * opacity freely. Row heights, picture places and box places come from the shared size constants,
 * and sizeHint() and paintStatus() must agree on them for the status lines to fit. Painting a name
 * may also start an avatar read through the model's store.
 */
#include "ui/participants/ParticipantCellDelegate.h"

#include "ui/participants/AvatarStore.h"
#include "ui/participants/ParticipantTableModel.h"
#include "ui/shell/Symbols.h"
#include "ui/shell/Theme.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace mivo::ui {

namespace {
constexpr int kLeadingInset = 6;
constexpr int kGap = 8;
constexpr int kStateIconSize = 20;
constexpr int kHandIconSize = 14;
const QColor kOffRed(255, 69, 58);

// Falls back to 1.0 when the painter has no device to ask.
qreal pixelRatio(const QPainter& p) { return p.device() ? p.device()->devicePixelRatioF() : 1.0; }
} // namespace

ParticipantCellDelegate::ParticipantCellDelegate(ParticipantTableModel& model, QObject* parent)
    : QStyledItemDelegate(parent), model_(model)
{
}

int ParticipantCellDelegate::rowHeightFor(int statuses)
{
    // One status needs 18 + 10 = 28 and stays at the standard 40; two need 36 + 10 = 46 and make
    // the row taller.
    return std::max(kRowHeight, statuses * kStatusLineHeight + 2 * kCellVerticalSpace);
}

QRect ParticipantCellDelegate::checkBoxRect(const QRect& cell)
{
    // QRect::center() rounds down for even sizes, hence the + 1. In a 40-wide cell starting at 0
    // the centre is 19, so the box starts at 19 - 7 + 1 = 13 and leaves 13 pixels on either side.
    return QRect(cell.center().x() - kCheckBoxSize / 2 + 1, cell.center().y() - kCheckBoxSize / 2 + 1, kCheckBoxSize,
                 kCheckBoxSize);
}

QColor ParticipantCellDelegate::checkedColor() { return Theme::accent(); }

QSize ParticipantCellDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.setHeight(index.column() == ParticipantTableModel::statusColumn ? rowHeightFor(model_.statusCount(index.row()))
                                                                         : kRowHeight);
    return size;
}

void ParticipantCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The paint helpers dereference the row's participant without a check of their own, so a row
    // past the model's end must stop here.
    if (!index.isValid() || index.row() >= model_.rowCount())
        return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setClipRect(option.rect);
    switch (index.column()) {
    case ParticipantTableModel::nameColumn: paintName(*painter, option, index.row()); break;
    case ParticipantTableModel::mivoIDColumn:
    case ParticipantTableModel::roleColumn: {
        painter->setPen(option.palette.color(QPalette::Text));
        painter->setFont(option.font);
        const QRect text = option.rect.adjusted(kLeadingInset, kCellVerticalSpace, -kLeadingInset, -kCellVerticalSpace);
        painter->drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
                          option.fontMetrics.elidedText(index.data().toString(), Qt::ElideRight, text.width()));
        break;
    }
    case ParticipantTableModel::propertiesColumn: paintProperties(*painter, option, index.row()); break;
    case ParticipantTableModel::statusColumn: paintStatus(*painter, option, index.row()); break;
    case ParticipantTableModel::outputAssignmentColumn: break;
    default: paintCheckBox(*painter, option, index); break;
    }
    painter->restore();
}

void ParticipantCellDelegate::paintName(QPainter& p, const QStyleOptionViewItem& option, int row) const
{
    const MOSCParticipant& who = *model_.participant(row);
    // In a row 40 high starting at 0 the centre is 19, so the picture starts at 19 - 15 + 1 = 5
    // and keeps 5 points above and below.
    const QRect picture(option.rect.left() + kLeadingInset, option.rect.center().y() - kPictureSize / 2 + 1,
                        kPictureSize, kPictureSize);
    QPainterPath clip;
    clip.addRoundedRect(picture, kPictureRadius, kPictureRadius);
    // This returns at once: while the file is being read, or when it gave no avatar, the result is
    // empty and the initials tile takes its place.
    std::optional<QImage> image = model_.avatars().avatar(who.mivoID.get());
    if (!image)
        image = model_.avatars().initialsTile(who.userName.get().value_or(QString()));
    p.save();
    // Intersecting keeps the cell's own clip in force; replacing it would let the picture spill
    // out of a narrow column.
    p.setClipPath(clip, Qt::IntersectClip);
    if (image && !image->isNull()) {
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // Aspect fill: the shorter side fills the square, the rest is cut off.
        const QSizeF scaled = QSizeF(image->size()).scaled(picture.size(), Qt::KeepAspectRatioByExpanding);
        // The + 1 again makes up for the rounded-down centre. A 60 × 30 image keeps its size here,
        // so it starts 30 left of the middle and the clip cuts 15 off each side.
        const QRectF target(picture.center().x() + 1 - scaled.width() / 2, picture.center().y() + 1 - scaled.height() / 2,
                            scaled.width(), scaled.height());
        p.drawImage(target, *image);
    } else {
        p.fillRect(picture, Qt::black);
    }
    p.restore();
    // QRect::right() is the last pixel inside, so the text begins kGap past the picture, and the
    // width makes it end on the cell's last pixel.
    const QRect text(picture.right() + 1 + kGap, option.rect.top(), option.rect.right() - picture.right() - kGap,
                     option.rect.height());
    p.setPen(option.palette.color(QPalette::Text));
    p.setFont(option.font);
    p.drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
               option.fontMetrics.elidedText(who.userName.get().value_or(QStringLiteral("-NO NAME")), Qt::ElideRight,
                                             text.width()));
}

void ParticipantCellDelegate::paintProperties(QPainter& p, const QStyleOptionViewItem& option, int row) const
{
    const MOSCParticipant& who = *model_.participant(row);
    const QColor primary = option.palette.color(QPalette::Text);
    const qreal dpr = pixelRatio(p);
    int x = option.rect.left() + kLeadingInset;
    // Draws one icon centred vertically and moves x on by its size plus 6, so the calls must come
    // in screen order: the icons start 6, 32 and 58 points from the cell's left edge.
    auto place = [&](const QString& name, int size, const QColor& second) {
        const int y = option.rect.center().y() - size / 2 + 1;
        p.drawPixmap(QRect(x, y, size, size), cachedSymbolPixmap(name, size, primary, dpr, second));
        x += size + 6;
    };
    place(who.audioIsOn.get() ? QStringLiteral("mic.outline") : QStringLiteral("mic.slash.outline"), kStateIconSize,
          kOffRed);
    place(who.videoIsOn.get() ? QStringLiteral("camera.outline") : QStringLiteral("camera.slash.outline"),
          kStateIconSize, kOffRed);
    place(who.handIsRaised.get() ? QStringLiteral("hand.raised.fill") : QStringLiteral("hand.raised"), kHandIconSize,
          primary);
}

void ParticipantCellDelegate::paintStatus(QPainter& p, const QStyleOptionViewItem& option, int row) const
{
    const auto lines = model_.statusLines(row);
    const int total = int(lines.size()) * kStatusLineHeight;
    // Centres the block of lines: one line in a row of 40 starts at (40 - 18) / 2 = 11. If the row
    // is too short, the top space is kept and the cell's clip cuts the lowest lines.
    int y = option.rect.top() + std::max(kCellVerticalSpace, (option.rect.height() - total) / 2);
    for (const auto& line : lines) {
        paintStreamStatus(p, QRect(option.rect.left() + kLeadingInset, y, option.rect.width() - kLeadingInset,
                                   kStatusLineHeight),
                          line.state, line.receiveStatus, option.font);
        y += kStatusLineHeight;
    }
}

void ParticipantCellDelegate::paintCheckBox(QPainter& p, const QStyleOptionViewItem& option,
                                            const QModelIndex& index) const
{
    const bool on = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
    const bool enabled = model_.assignmentEnabled(index.column());
    // The half-pixel inset puts the one-pixel outline on pixel centres, so it is drawn sharp; the
    // box becomes 13 × 13.
    const QRectF box = QRectF(checkBoxRect(option.rect)).adjusted(0.5, 0.5, -0.5, -0.5);
    // Dims the box and the tick alike; the restore() in paint() undoes it.
    p.setOpacity(enabled ? 1.0 : 0.45);
    if (on) {
        p.setPen(Qt::NoPen);
        p.setBrush(checkedColor());
        p.drawRoundedRect(box, 3, 3);
        QPen tick(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.setPen(tick);
        p.setBrush(Qt::NoBrush);
        const QPointF o = box.topLeft();
        const double s = box.width();
        QPainterPath mark;
        // The tick's points are fractions of the box's side, so it scales with kCheckBoxSize: down
        // to the low point, then up to the right.
        mark.moveTo(o + QPointF(0.24 * s, 0.52 * s));
        mark.lineTo(o + QPointF(0.43 * s, 0.71 * s));
        mark.lineTo(o + QPointF(0.77 * s, 0.31 * s));
        p.drawPath(mark);
    } else {
        p.setPen(QPen(QColor(255, 255, 255, 110), 1));
        p.setBrush(QColor(255, 255, 255, 18));
        p.drawRoundedRect(box, 3, 3);
    }
}

bool ParticipantCellDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                          const QModelIndex& index)
{
    if (!model_.isOutputColumn(index.column()))
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    const auto type = event->type();
    if (type != QEvent::MouseButtonRelease && type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick)
        return false;
    // The cast is valid because other event types have already returned above.
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton || !option.rect.contains(mouse->position().toPoint()))
        return false;
    // The press and the double click are taken so that only the release ticks.
    if (type != QEvent::MouseButtonRelease)
        return true;
    // A click on a locked column is still taken, so it has no effect here and goes no further.
    if (!model_.assignmentEnabled(index.column()))
        return true;
    // The new state is the opposite of what the model holds at the release, not at the press.
    const bool on = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
    model->setData(index, on ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
    return true;
}

} // namespace mivo::ui
