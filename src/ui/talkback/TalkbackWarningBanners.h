#pragma once
// The talkback warnings above the Audio tab's Inputs pane, one strip each
// while its cause holds, in this fixed order, 4 points apart, 500 wide:
//   host role        "Talkback requires Host or Co-host role"
//   muted microphone "You must be unmuted to use Talkback"
//   no routing       "No audio input is routed to an active talkback output"
// A strip's close button hides it until its cause comes back (the talkback
// model clears the dismissal); "Don't show again" silences it for good in
// the user defaults "talkbackWarnHostRole", "talkbackWarnMicMuted",
// "talkbackWarnNoRouting" (the General page turns them on again). The
// strips only read state; which show is `shownTalkbackBanners`. Main thread.

#include "ui/talkback/TalkbackControlsModel.h"

#include "core/Observable.h"

#include <QWidget>

#include <vector>

class QLabel;
class QToolButton;

namespace mivo::ui {

enum class TalkbackBannerKind { hostRole, micMuted, noRouting };

// Everything the three conditions read.
struct TalkbackBannerState {
    bool isTalkbackEnabled = false;
    bool inMeeting = false;
    bool isHostOrCohostOrBreakoutRoomModerator = false;
    bool hostRoleDismissed = false;
    bool micMutedBannerVisible = false;
    bool micMutedDismissed = false;
    bool noRoutingBannerVisible = false;
    bool noRoutingDismissed = false;
    // The user defaults: false silences the banner.
    bool warnHostRole = true;
    bool warnMicMuted = true;
    bool warnNoRouting = true;
};

// The banners to show, in display order.
std::vector<TalkbackBannerKind> shownTalkbackBanners(const TalkbackBannerState& s);
QString talkbackBannerMessage(TalkbackBannerKind kind);
// The user default that silences the banner.
QString talkbackBannerWarnKey(TalkbackBannerKind kind);

// One strip: warning symbol, message, "Don't show again", close.
class TalkbackWarningBanner : public QWidget {
    Q_OBJECT
public:
    TalkbackWarningBanner(TalkbackBannerKind kind, QWidget* parent = nullptr);
    TalkbackBannerKind kind() const { return kind_; }
    QToolButton* dontShowAgainButton() const { return dontShowAgain_; }
    QToolButton* closeButton() const { return close_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    TalkbackBannerKind kind_;
    QToolButton* dontShowAgain_ = nullptr;
    QToolButton* close_ = nullptr;
};

class TalkbackWarningBanners : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 500;
    static constexpr int kSpacing = 4;

    TalkbackWarningBanners(TalkbackControlsModel& model, QWidget* parent = nullptr);
    TalkbackBannerState state() const;
    TalkbackWarningBanner* banner(TalkbackBannerKind kind) const { return strips_[std::size_t(kind)]; }
    // The banners on show, in order.
    std::vector<TalkbackBannerKind> shown() const;

private:
    void refresh();
    void dismiss(TalkbackBannerKind kind);

    TalkbackControlsModel& model_;
    std::vector<TalkbackWarningBanner*> strips_;
    std::vector<Subscription> subscriptions_;
};

} // namespace mivo::ui
