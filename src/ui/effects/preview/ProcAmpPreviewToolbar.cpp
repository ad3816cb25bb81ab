/*
 * Builds the toolbar's buttons and keeps them in step with the window state. A click handler only
 * writes a new value into a state field; the observers set up at the end of the constructor then
 * call refresh(), which reads all four fields back and pushes icon, lit state and label into the
 * buttons. The order in which buttons are built matters, because the accessors find them by fixed
 * position. Each button owns a hover bubble that watches its events and places itself in the
 * surrounding window.
 */
#include "ui/effects/preview/ProcAmpPreviewToolbar.h"

#include "ui/shell/Symbols.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

namespace mivo::ui {

namespace {

struct GuideButtonSpec {
    const char* icon;
    const char* tooltip;
};
// Looked up with the numeric value of the GuideOverlay, so the entries must stay in the enum's
// order.
constexpr GuideButtonSpec kGuideButtons[] = {{"grid", "Thirds Grid"},
                                             {"plus", "Center Lines"},
                                             {"plus.rectangle", "Crosshair"},
                                             {"person", "Person Framing"},
                                             {"rectangle.inset.filled", "Safe Areas"}};
// Indexed by the ProcAmpScopeType value in the same way.
constexpr GuideButtonSpec kScopeButtons[] = {
    {"lines.measurement.horizontal", "Histogram"}, {"scope", "Vectorscope"}, {"waveform.path.ecg", "Waveform"}};

// Works on its own copy and returns it, so the caller assigns a whole new set to the observable
// field. erase() returns how many items it removed: toggling b in {a, b} removes it and gives {a},
// while toggling b in {a} removes nothing and so inserts it.
template <class T>
std::set<T> toggled(std::set<T> set, T item)
{
    if (!set.erase(item))
        set.insert(item);
    return set;
}

QWidget* divider(QWidget* parent)
{
    auto* line = new QWidget(parent);
    line->setFixedSize(1, 16);
    // A plain QWidget paints a style sheet background only with this attribute; without it the
    // line would be invisible.
    line->setAttribute(Qt::WA_StyledBackground);
    line->setStyleSheet(QStringLiteral("background: rgba(255,255,255,40);"));
    return line;
}

} // namespace

QString aspectRatioTooltip(AspectRatioOverlay mask)
{
    switch (mask) {
    case AspectRatioOverlay::none:
        // Leaves the switch for the general label below, which a value outside the enum would get
        // too.
        break;
    case AspectRatioOverlay::fourThree:
        return QStringLiteral("4:3");
    case AspectRatioOverlay::oneOne:
        return QStringLiteral("1:1");
    case AspectRatioOverlay::nineSixteen:
        return QStringLiteral("9:16");
    }
    return QStringLiteral("Aspect Ratio");
}

AspectRatioOverlay nextAspectRatio(AspectRatioOverlay mask)
{
    // Relies on each enum value being its own position in the list. For the last entry, i equals
    // the list's size and the modulo leads back to entry 0.
    const auto i = std::size_t(mask) + 1;
    return kAllAspectRatioOverlays[i % kAllAspectRatioOverlays.size()];
}

// ---- ProcAmpInstantTooltip ----

ProcAmpInstantTooltip::ProcAmpInstantTooltip(QWidget* content, QString text)
    : QObject(content), content_(content), text_(std::move(text))
{
    // The content is also the QObject parent, so this filter lives no longer than the widget it
    // watches.
    content_->installEventFilter(this);
}

// The bubble is a child of the window, not of the content, so it would outlive this object if it
// were not deleted here. If the window has already destroyed it, the QPointer is null and the
// delete does nothing.
ProcAmpInstantTooltip::~ProcAmpInstantTooltip() { delete bubble_.data(); }

void ProcAmpInstantTooltip::setText(const QString& text)
{
    text_ = text;
    if (bubble_) {
        bubble_->setText(text);
        // A new text changes the bubble's width, so it has to be centred again.
        place();
    }
}

bool ProcAmpInstantTooltip::eventFilter(QObject* watched, QEvent* e)
{
    if (watched != content_)
        return false;
    if (e->type() == QEvent::Enter) {
        hovered_ = true;
        // Created on the first hover and reused after that; by then the content sits in its final
        // window, which it may not yet do in the constructor.
        if (!bubble_) {
            // In the window, not the row, so it may stand above the row and over its neighbours.
            bubble_ = new QLabel(text_, content_->window());
            bubble_->setObjectName(QStringLiteral("procAmpInstantTooltip"));
            bubble_->setAttribute(Qt::WA_TransparentForMouseEvents);
            QFont f = bubble_->font();
            f.setPixelSize(10);
            f.setWeight(QFont::Medium);
            bubble_->setFont(f);
            bubble_->setStyleSheet(QStringLiteral("QLabel { color: rgba(255,255,255,230); background: rgb(51,51,51);"
                                                  " border-radius: 4px; padding: 3px 6px; }"));
        }
        place();
        bubble_->show();
        bubble_->raise();
    } else if (e->type() == QEvent::Leave || e->type() == QEvent::Hide) {
        // Hide counts as leaving, because the bubble belongs to the window and would stay up after
        // its button was hidden.
        hovered_ = false;
        if (bubble_)
            bubble_->hide();
    }
    // The event is only observed; returning true would keep it from the button.
    return false;
}

void ProcAmpInstantTooltip::place()
{
    if (!bubble_)
        return;
    // The size must be settled first, as the centring uses the width. For a 28-point button and a
    // 60-point bubble, the left edge lands at 14 - 30 = -16, that is 16 points left of the
    // button's own.
    bubble_->adjustSize();
    const QPoint topCentre = content_->mapTo(content_->window(), QPoint(content_->width() / 2, 0));
    // Its own top centre on the content's, then 30 points up.
    bubble_->move(topCentre.x() - bubble_->width() / 2, topCentre.y() - 30);
}

// ---- PAToolbarButton ----

PAToolbarButton::PAToolbarButton(QString icon, QString tooltip, QWidget* parent)
    : QAbstractButton(parent), icon_(std::move(icon))
{
    setFixedSize(28, 28);
    setCursor(Qt::ArrowCursor);
    setToolTip(tooltip);
    tip_ = new ProcAmpInstantTooltip(this, tooltip);
}

void PAToolbarButton::setState(const QString& icon, bool on, const QString& tooltip)
{
    icon_ = icon;
    on_ = on;
    setToolTip(tooltip);
    tip_->setText(tooltip);
    update();
}

void PAToolbarButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (on_) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgbF(1, 1, 1, 0.1f));
        p.drawRoundedRect(rect(), 5, 5);
    }
    const QColor c = on_ ? QColor(Qt::white) : QColor::fromRgbF(1, 1, 1, 0.35f);
    // The glyph is rendered for the screen's pixel ratio, and its full pixel rectangle is then
    // fitted into 12 points, with 8 points left on each side of the 28-point button.
    const QPixmap glyph = symbolPixmap(icon_, 12, c, devicePixelRatioF());
    p.drawPixmap(QRectF(8, 8, 12, 12), glyph, glyph.rect());
}

// ---- ProcAmpPreviewToolbar ----

ProcAmpPreviewToolbar::ProcAmpPreviewToolbar(ProcAmpWindowUIState& state, QWidget* parent)
    : QWidget(parent), state_(state)
{
    setObjectName(QStringLiteral("procAmpPreviewToolbar"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 3, 6, 3);
    row->setSpacing(0);
    // Fills a nested layout and then hands it to the row, so the calls below set the order on
    // screen as well as the order in buttons_.
    auto group = [&](auto add) {
        auto* g = new QHBoxLayout;
        g->setSpacing(2);
        add(g);
        row->addLayout(g);
    };
    auto addDivider = [&] {
        row->addSpacing(4);
        row->addWidget(divider(this), 0, Qt::AlignVCenter);
        row->addSpacing(4);
    };
    group([&](QHBoxLayout* g) {
        for (GuideOverlay guide : kAllGuideOverlays) {
            const auto& spec = kGuideButtons[std::size_t(guide)];
            auto* b = new PAToolbarButton(QString::fromLatin1(spec.icon), QString::fromLatin1(spec.tooltip), this);
            connect(b, &QAbstractButton::clicked, this,
                    [this, guide] { state_.activeGuides = toggled(state_.activeGuides.get(), guide); });
            // The push order is what the accessors count on: guides at 0 to 4, aspect at 5, scopes
            // at 6 to 8, bypass at 9.
            buttons_.push_back(b);
            g->addWidget(b);
        }
        auto* aspect = new PAToolbarButton(QStringLiteral("aspectratio"), aspectRatioTooltip(AspectRatioOverlay::none), this);
        connect(aspect, &QAbstractButton::clicked, this,
                [this] { state_.aspectRatioOverlay = nextAspectRatio(state_.aspectRatioOverlay.get()); });
        buttons_.push_back(aspect);
        g->addWidget(aspect);
    });
    addDivider();
    group([&](QHBoxLayout* g) {
        for (ProcAmpScopeType t : kAllProcAmpScopeTypes) {
            const auto& spec = kScopeButtons[std::size_t(t)];
            auto* b = new PAToolbarButton(QString::fromLatin1(spec.icon), QString::fromLatin1(spec.tooltip), this);
            connect(b, &QAbstractButton::clicked, this,
                    [this, t] { state_.activeProcAmpScopes = toggled(state_.activeProcAmpScopes.get(), t); });
            buttons_.push_back(b);
            g->addWidget(b);
        }
    });
    addDivider();
    group([&](QHBoxLayout* g) {
        auto* b = new PAToolbarButton(QStringLiteral("eye"), QStringLiteral("Bypass"), this);
        connect(b, &QAbstractButton::clicked, this, [this] { state_.bypass = !state_.bypass.get(); });
        buttons_.push_back(b);
        g->addWidget(b);
    });
    // Buttons light up through these observers and not in the click handlers, so a change made
    // elsewhere in the window shows in the same way.
    subs_.push_back(state_.activeGuides.observe([this](const auto&, const auto&) { refresh(); }));
    subs_.push_back(state_.aspectRatioOverlay.observe([this](auto, auto) { refresh(); }));
    subs_.push_back(state_.activeProcAmpScopes.observe([this](const auto&, const auto&) { refresh(); }));
    subs_.push_back(state_.bypass.observe([this](bool, bool) { refresh(); }));
    // The buttons start unlit, so the values already in the state are pushed once here.
    refresh();
}

// Rewrites every button whichever field changed. It needs all ten to exist, since the accessors
// index buttons_ without a check.
void ProcAmpPreviewToolbar::refresh()
{
    for (GuideOverlay g : kAllGuideOverlays) {
        const auto& spec = kGuideButtons[std::size_t(g)];
        guideButton(g)->setState(QString::fromLatin1(spec.icon), state_.activeGuides.get().count(g) > 0,
                                 QString::fromLatin1(spec.tooltip));
    }
    const AspectRatioOverlay mask = state_.aspectRatioOverlay.get();
    aspectButton()->setState(QStringLiteral("aspectratio"), mask != AspectRatioOverlay::none, aspectRatioTooltip(mask));
    for (ProcAmpScopeType t : kAllProcAmpScopeTypes) {
        const auto& spec = kScopeButtons[std::size_t(t)];
        scopeButton(t)->setState(QString::fromLatin1(spec.icon), state_.activeProcAmpScopes.get().count(t) > 0,
                                 QString::fromLatin1(spec.tooltip));
    }
    const bool bypass = state_.bypass.get();
    // The lit state shows that bypass is on, while the label names what the next click does.
    bypassButton()->setState(bypass ? QStringLiteral("eye.slash") : QStringLiteral("eye"), bypass,
                             bypass ? QStringLiteral("Show Corrections") : QStringLiteral("Bypass"));
}

void ProcAmpPreviewToolbar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Moved in by half a point so that the 1-point outline falls inside the widget and is not cut
    // at its edge.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setBrush(QColor::fromRgbF(0.11f, 0.11f, 0.11f));
    p.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.08f), 1));
    p.drawRoundedRect(r, 8, 8);
}

} // namespace mivo::ui
