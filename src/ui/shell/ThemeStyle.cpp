#include "ThemeStyle.h"

#include "FocusRing.h"
#include "Theme.h"
#include "WheelFocus.h"

#include <QPainter>
#include <QPainterPath>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOption>
#include <QToolButton>

namespace mivo::ui {

namespace {

class ProgramStyle : public QProxyStyle {
public:
    explicit ProgramStyle(QStyle* base) : QProxyStyle(base) {}

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* p,
                       const QWidget* widget) const override
    {
        if (element == PE_IndicatorCheckBox || element == PE_IndicatorRadioButton) {
            drawIndicator(element == PE_IndicatorRadioButton, *option, *p);
            return;
        }
        if (element == PE_FrameFocusRect) {
            // A tool button's frame sits a few points inside it, on its icon:
            // round its edge instead.
            const bool toolButton = qobject_cast<const QToolButton*>(widget) != nullptr;
            drawFocusFrame(*option, toolButton ? QRectF(widget->rect()) : QRectF(option->rect), *p);
            return;
        }
        QProxyStyle::drawPrimitive(element, option, p, widget);
    }

    void polish(QWidget* widget) override
    {
        QProxyStyle::polish(widget);
        if (isLevelControl(widget))
            guardWheel(widget);
    }
    void unpolish(QWidget* widget) override
    {
        if (isLevelControl(widget))
            releaseWheel(widget);
        QProxyStyle::unpolish(widget);
    }
    using QProxyStyle::polish;
    using QProxyStyle::unpolish;

private:
    // Fusion's frame (a faint outline) is all that marks the focus on a flat
    // push button, a tool button, a check box's label or a list's current
    // row: drawn in the focus colour instead, for the keyboard only.
    static void drawFocusFrame(const QStyleOption& option, const QRectF& rect, QPainter& p)
    {
        if (!(option.state & State_KeyboardFocusChange))
            return;
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(focusRingColor(), 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(rect.adjusted(0.75, 0.75, -0.75, -0.75), 3, 3);
        p.restore();
    }

    static void drawIndicator(bool round, const QStyleOption& option, QPainter& p)
    {
        const bool enabled = option.state & State_Enabled;
        const bool on = option.state & State_On;
        const bool partly = option.state & State_NoChange;
        const bool marked = on || partly;
        // Grey frame (about 4:1 on the darkest and lightest surfaces); the
        // accent when ticked. Disabled ones are dimmed, as text is.
        QColor frame = marked ? Theme::accent() : QColor(152, 152, 158);
        QColor fill = marked ? Theme::accent() : option.palette.color(QPalette::Base);
        if (option.state & State_Sunken)
            fill = fill.lighter(140);
        if (!enabled) {
            frame.setAlphaF(0.6f);
            fill = marked ? QColor(90, 90, 94) : fill;
        }
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        // On pixel centres, so the frame is whole pixels rather than two half-tones.
        const QRectF box = QRectF(option.rect).adjusted(1.5, 1.5, -1.5, -1.5);
        p.setPen(QPen(frame, round ? 1.5 : 1.0));
        p.setBrush(fill);
        if (round)
            p.drawEllipse(box);
        else
            p.drawRoundedRect(box, 3, 3);
        p.setPen(QPen(enabled ? QColor(Qt::white) : QColor(200, 200, 200), 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        if (round && on) {
            p.setPen(Qt::NoPen);
            p.setBrush(enabled ? QColor(Qt::white) : QColor(200, 200, 200));
            const double d = box.width() * 0.4;
            p.drawEllipse(QRectF(box.center().x() - d / 2, box.center().y() - d / 2, d, d));
        } else if (!round && partly) {
            p.drawLine(QPointF(box.left() + box.width() * 0.25, box.center().y()),
                       QPointF(box.right() - box.width() * 0.25, box.center().y()));
        } else if (!round && on) {
            QPainterPath tick;
            tick.moveTo(box.left() + box.width() * 0.22, box.top() + box.height() * 0.52);
            tick.lineTo(box.left() + box.width() * 0.42, box.top() + box.height() * 0.72);
            tick.lineTo(box.left() + box.width() * 0.78, box.top() + box.height() * 0.30);
            p.setBrush(Qt::NoBrush);
            p.drawPath(tick);
        }
        if ((option.state & State_HasFocus) && (option.state & State_KeyboardFocusChange)) {
            p.setPen(QPen(Theme::accent().lighter(130), 1));
            p.setBrush(Qt::NoBrush);
            const QRectF ring = QRectF(option.rect).adjusted(0, 0, 0, 0);
            if (round)
                p.drawEllipse(ring);
            else
                p.drawRoundedRect(ring, 4, 4);
        }
        p.restore();
    }
};

} // namespace

QStyle* makeProgramStyle()
{
    QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"));
    return fusion ? new ProgramStyle(fusion) : nullptr;
}

} // namespace mivo::ui
