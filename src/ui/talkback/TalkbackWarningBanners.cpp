/*
 * Decides which talkback warnings apply and shows them as a stack of strips. state() gathers the
 * flags from the view model, the meeting manager, the controls model and the user defaults;
 * shownTalkbackBanners() turns them into a list without touching any widget; refresh() shows and
 * hides the strips to match. Changes of the watched flags and defaults lead back to refresh(). A
 * strip can be silenced in two ways: its close button sets a dismissed state through the model,
 * while "Don't show again" writes a user default.
 */
#include "ui/talkback/TalkbackWarningBanners.h"

#include "ui/shell/DefaultsBinding.h"
#include "ui/shell/FocusRing.h"
#include "ui/shell/Symbols.h"
#include "ui/shell/Theme.h"
#include "ui/shell/ViewGuard.h"

#include "meeting/session/MeetingUIManager.h"
#include "talkback/TalkbackViewModel.h"
#include "talkback/gate/TalkbackBanners.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

namespace mivo::ui {

namespace {

// The order of the strips from top to bottom, the same in which shownTalkbackBanners() lists them.
// A new kind needs an entry here, a condition there and a case in each switch below.
constexpr TalkbackBannerKind kAllKinds[] = {TalkbackBannerKind::hostRole, TalkbackBannerKind::micMuted,
                                            TalkbackBannerKind::noRouting};

// The warning colour darkened by 40 % black (alpha kept).
QColor stripColor()
{
    // Laying 40 % black over a colour leaves 60 % of each channel, so 200 becomes 120.
    const QColor w = Theme::color(QString::fromLatin1(colors::fillGlobalWarning)).toRgb();
    return QColor::fromRgbF(w.redF() * 0.6f, w.greenF() * 0.6f, w.blueF() * 0.6f, w.alphaF());
}

} // namespace

// The three conditions are independent, so none, one or all of the warnings can show together.
// Each needs its cause, its "warn" default still on and no dismissal.
std::vector<TalkbackBannerKind> shownTalkbackBanners(const TalkbackBannerState& s)
{
    std::vector<TalkbackBannerKind> shown;
    // The cause of this warning is worked out here from talkback, meeting and role; the other two
    // take a ready-made visible flag.
    if (s.isTalkbackEnabled && s.inMeeting && !s.isHostOrCohostOrBreakoutRoomModerator && s.warnHostRole &&
        !s.hostRoleDismissed)
        shown.push_back(TalkbackBannerKind::hostRole);
    if (s.micMutedBannerVisible && s.warnMicMuted && !s.micMutedDismissed)
        shown.push_back(TalkbackBannerKind::micMuted);
    if (s.noRoutingBannerVisible && s.warnNoRouting && !s.noRoutingDismissed)
        shown.push_back(TalkbackBannerKind::noRouting);
    return shown;
}

QString talkbackBannerMessage(TalkbackBannerKind kind)
{
    switch (kind) {
    case TalkbackBannerKind::hostRole: return QStringLiteral("Talkback requires Host or Co-host role");
    case TalkbackBannerKind::micMuted: return QStringLiteral("You must be unmuted to use Talkback");
    case TalkbackBannerKind::noRouting: return QStringLiteral("No audio input is routed to an active talkback output");
    }
    // Reached only by a value outside the listed kinds. The switch has no default case, so
    // compilers can warn when a new kind is left out.
    return {};
}

// The key of the user default that holds whether a kind may still warn. Writing, watching and
// reading the default all get the key here, so they cannot drift apart.
QString talkbackBannerWarnKey(TalkbackBannerKind kind)
{
    switch (kind) {
    case TalkbackBannerKind::hostRole: return QString::fromLatin1(keys::talkbackWarnHostRole);
    case TalkbackBannerKind::micMuted: return QString::fromLatin1(keys::talkbackWarnMicMuted);
    case TalkbackBannerKind::noRouting: return QString::fromLatin1(keys::talkbackWarnNoRouting);
    }
    return {};
}

// ---------------------------------------------------------------- one strip

TalkbackWarningBanner::TalkbackWarningBanner(TalkbackBannerKind kind, QWidget* parent) : QWidget(parent), kind_(kind)
{
    setObjectName(QStringLiteral("TalkbackWarningBanner"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 6, 10, 6);
    row->setSpacing(8);
    auto* icon = new QLabel(this);
    icon->setPixmap(symbolPixmap(QStringLiteral("exclamationmark.triangle.fill"), 14, QColor(255, 149, 0)));
    row->addWidget(icon);
    auto* message = new QLabel(talkbackBannerMessage(kind), this);
    message->setObjectName(QStringLiteral("bannerMessage"));
    message->setStyleSheet(QStringLiteral("color: white;"));
    row->addWidget(message);
    // Pushes the two buttons to the right edge, whatever the length of the message.
    row->addStretch(1);
    dontShowAgain_ = new QToolButton(this);
    dontShowAgain_->setObjectName(QStringLiteral("dontShowAgain"));
    dontShowAgain_->setText(QStringLiteral("Don't show again"));
    dontShowAgain_->setAutoRaise(true);
    QFont caption = dontShowAgain_->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    dontShowAgain_->setFont(caption);
    // Flat on the strip, with the program's focus mark when Tab reaches them
    // (a transparent border in between, so the focus does not move them).
    const auto flat = [](const QString& more) {
        // %1 takes the rules in which the two buttons differ, %2 the focus colour, which is read
        // once, when the strip is built.
        return QStringLiteral("QToolButton { border: 1px solid transparent; border-radius: 3px; background: transparent; %1 }"
                              " QToolButton:focus { border-color: %2; }")
            .arg(more, focusRingColor().name());
    };
    dontShowAgain_->setStyleSheet(flat(QStringLiteral("color: rgba(255,255,255,0.7);")));
    row->addWidget(dontShowAgain_);
    close_ = new QToolButton(this);
    close_->setObjectName(QStringLiteral("bannerClose"));
    close_->setAutoRaise(true);
    close_->setIcon(symbolIcon(QStringLiteral("xmark"), Qt::white, 10));
    close_->setIconSize(QSize(10, 10));
    close_->setToolTip(QStringLiteral("Close"));
    close_->setStyleSheet(flat(QStringLiteral("padding: 1px;")));
    row->addWidget(close_);

    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(QColor(0, 0, 0, 64));
    shadow->setBlurRadius(3);
    shadow->setOffset(0, 2);
    // The widget takes ownership of the effect. The shadow follows what the strip paints, so it
    // has the rounded corners too.
    setGraphicsEffect(shadow);
}

// Paints only the rounded background; the icon, text and buttons are child widgets drawn on top.
// The colour is asked for at each paint, so a changed theme colour shows at the next one.
void TalkbackWarningBanner::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 6, 6);
    p.fillPath(path, stripColor());
}

// ---------------------------------------------------------------- the stack

TalkbackWarningBanners::TalkbackWarningBanners(TalkbackControlsModel& model, QWidget* parent)
    : QWidget(parent), model_(model)
{
    setObjectName(QStringLiteral("TalkbackWarningBanners"));
    setFixedWidth(kWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 4); // room for the strips' shadow
    column->setSpacing(kSpacing);
    // All strips are built up front and live as long as the stack; refresh() only switches their
    // visibility, so the connections below are made once.
    for (TalkbackBannerKind kind : kAllKinds) {
        auto* strip = new TalkbackWarningBanner(kind, this);
        strips_.push_back(strip);
        column->addWidget(strip);
        // Writes only the default and leaves hiding the strip to the watch on the same key below.
        // A change of that default made elsewhere takes the same path.
        connect(strip->dontShowAgainButton(), &QToolButton::clicked, this,
                [kind] { setDefaultBool(talkbackBannerWarnKey(kind), false); });
        connect(strip->closeButton(), &QToolButton::clicked, this, [this, kind] { dismiss(kind); });
        onDefaultChanged(this, talkbackBannerWarnKey(kind), [this] { refresh(); });
    }

    auto redraw = whileAlive(this, [this](const auto&...) { refresh(); });
    auto& meeting = MOSCMeetingUIManager::shared();
    // state() asks the model for the combined role instead of reading the role flags, so they are
    // watched here to have it asked again when one of them changes.
    for (Observable<bool>* flag : {&meeting.inMeeting, &meeting.isHostOrCohost, &meeting.isBreakoutRoomModerator,
                                   &meeting.inBreakoutRoom, &TalkbackViewModel::shared().isTalkbackEnabled,
                                   &model_.hostRoleDismissed()})
        subscriptions_.push_back(flag->observe(redraw));
    // The model may have no banners object. Its flags are then neither watched here nor read in
    // state(), where they keep the values a new TalkbackBannerState starts with.
    if (auto* b = model_.banners())
        for (Observable<bool>* flag :
             {&b->micMutedBannerVisible, &b->micMutedDismissed, &b->noRoutingBannerVisible, &b->noRoutingDismissed})
            subscriptions_.push_back(flag->observe(redraw));
    refresh();
}

TalkbackBannerState TalkbackWarningBanners::state() const
{
    TalkbackBannerState s;
    s.isTalkbackEnabled = TalkbackViewModel::shared().isTalkbackEnabled.get();
    s.inMeeting = MOSCMeetingUIManager::shared().inMeeting.get();
    s.isHostOrCohostOrBreakoutRoomModerator = model_.isHostOrCohostOrBreakoutRoomModerator();
    s.hostRoleDismissed = model_.hostRoleDismissed().get();
    if (auto* b = model_.banners()) {
        s.micMutedBannerVisible = b->micMutedBannerVisible.get();
        s.micMutedDismissed = b->micMutedDismissed.get();
        s.noRoutingBannerVisible = b->noRoutingBannerVisible.get();
        s.noRoutingDismissed = b->noRoutingDismissed.get();
    }
    // Without a stored value the warning counts as wanted; only "Don't show again" here stores
    // false.
    s.warnHostRole = defaultBool(talkbackBannerWarnKey(TalkbackBannerKind::hostRole), true);
    s.warnMicMuted = defaultBool(talkbackBannerWarnKey(TalkbackBannerKind::micMuted), true);
    s.warnNoRouting = defaultBool(talkbackBannerWarnKey(TalkbackBannerKind::noRouting), true);
    return s;
}

// Asks isHidden() and not isVisible(): a strip that refresh() has switched on counts even while
// the stack or its window is not on screen, when isVisible() would be false.
std::vector<TalkbackBannerKind> TalkbackWarningBanners::shown() const
{
    std::vector<TalkbackBannerKind> out;
    for (auto* strip : strips_)
        if (!strip->isHidden())
            out.push_back(strip->kind());
    return out;
}

void TalkbackWarningBanners::refresh()
{
    const auto shownNow = shownTalkbackBanners(state());
    for (auto* strip : strips_)
        strip->setVisible(std::find(shownNow.begin(), shownNow.end(), strip->kind()) != shownNow.end());
    // Hidden strips take no room: the stack shrinks to the ones on show and
    // the layout it sits in gives the room back. With none on show the stack
    // hides too, or its margin and the layout's spacing around it would still
    // push the tab's controls down. (Shown alone, it stays a window.)
    if (parentWidget())
        setVisible(!shownNow.empty());
    // Tells a surrounding layout that the size hint has changed; adjustSize() then fits the stack
    // itself, which matters when no layout manages it.
    updateGeometry();
    adjustSize();
}

// Closes a strip through the model, not by hiding the widget, as the next refresh() would bring it
// back. The user default stays untouched, so the kind can warn again once its dismissed flag is
// cleared.
void TalkbackWarningBanners::dismiss(TalkbackBannerKind kind)
{
    switch (kind) {
    case TalkbackBannerKind::hostRole: model_.hostRoleDismissed().set(true); break;
    case TalkbackBannerKind::micMuted:
        if (auto* b = model_.banners())
            b->dismissMicMuted();
        break;
    case TalkbackBannerKind::noRouting:
        if (auto* b = model_.banners())
            b->dismissNoRouting();
        break;
    }
    // Setting a watched flag may already have refreshed the stack. Doing it again is harmless, as
    // the result depends only on state().
    refresh();
}

} // namespace mivo::ui
