/*
 * Shows microphone, camera, chat and talk buttons for the participant an output carries, or an
 * empty place of one button's size outside Participant mode. Changes in the stream, the
 * participant, the host role, the selected tab or talkback all end in `refresh`, which recomputes
 * every button from current values. The stream is held weakly, so each method locks it and copes
 * with null. The chat popover shares one flag with the grid: while it is open, `disableGridScroll`
 * is on, and each way of closing it must turn that off again.
 */
#include "ui/outputs/ParticipantControls.h"

#include "ui/controls/DisabledReasonTooltip.h"
#include "ui/controls/IconButton.h"
#include "ui/controls/MessageFieldAndSubmission.h"
#include "ui/controls/Popover.h"
#include "ui/controls/TalkbackButton.h"
#include "ui/outputs/VideoOutputsController.h"
#include "ui/shell/Navigation.h"
#include "ui/shell/ViewGuard.h"

#include "features/participantactions/ParticipantActions.h"
#include "meeting/session/MeetingUIManager.h"
#include "streams/MISOStream.h"
#include "streams/StreamManagerModel.h"
#include "talkback/TalkbackViewModel.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QStackedLayout>

namespace mivo::ui {

namespace {
const IconButtonStyle kPlaceholderStyle{6, 25, false, SymbolScale::medium, false, false};
const IconButtonStyle kMicCameraStyle{6, 25, false, SymbolScale::large, false, true};
const IconButtonStyle kChatStyle{6, 25, false, SymbolScale::medium, false, false};
} // namespace

ParticipantControls::ParticipantControls(std::shared_ptr<MISOStream> stream, StreamManagerModel& model, QWidget* parent)
    : QWidget(parent), stream_(stream), model_(model)
{
    setObjectName(QStringLiteral("ParticipantControls"));
    pages_ = new QStackedLayout(this);
    pages_->setContentsMargins(0, 0, 0, 0);

    // Outside Participant mode: the room of one button, nothing in it.
    auto* placeholder = new QWidget(this);
    auto* placeholderRow = new QHBoxLayout(placeholder);
    placeholderRow->setContentsMargins(0, 0, 0, 0);
    auto* invisible = new IconButton(QString(), kPlaceholderStyle, placeholder);
    invisible->setObjectName(QStringLiteral("participantControlsPlaceholder"));
    // A hidden widget normally gives up its room in a layout; retaining its size keeps the row as
    // tall as one with a button.
    QSizePolicy keep = invisible->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    invisible->setSizePolicy(keep);
    invisible->hide();
    placeholderRow->addWidget(invisible);
    placeholderRow->addStretch(1);
    // Page 0; the button row added below is page 1. `refresh` and `showsControls` rely on this
    // order.
    pages_->addWidget(placeholder);

    auto* row = new QWidget(this);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(2);
    mic_ = new IconButton(QStringLiteral("mic.outline"), kMicCameraStyle, row);
    mic_->setObjectName(QStringLiteral("micButton"));
    camera_ = new IconButton(QStringLiteral("camera.outline"), kMicCameraStyle, row);
    camera_->setObjectName(QStringLiteral("cameraButton"));
    chat_ = new IconButton(QStringLiteral("chat.outline"), kChatStyle, row);
    chat_->setObjectName(QStringLiteral("chatButton"));
    talkTooltip_ = TalkbackButton::make(stream, model, TalkbackButtonType::holdToTalk, row);
    // The maker returns the tooltip wrapper, which goes into the layout; the button inside is kept
    // for `setCanActivate`.
    talk_ = static_cast<TalkbackButton*>(talkTooltip_->control());
    for (QWidget* w : {static_cast<QWidget*>(mic_), static_cast<QWidget*>(camera_), static_cast<QWidget*>(chat_),
                       static_cast<QWidget*>(talkTooltip_)})
        h->addWidget(w, 0, Qt::AlignVCenter);
    h->addStretch(1);
    pages_->addWidget(row);

    connect(mic_, &QAbstractButton::clicked, this, &ParticipantControls::micClicked);
    connect(camera_, &QAbstractButton::clicked, this, &ParticipantControls::cameraClicked);
    connect(chat_, &QAbstractButton::clicked, this, [this] { setShowMessageUI(!showMessageUI()); });

    // Takes any arguments, so one callback serves observables of different types.
    auto redraw = whileAlive(this, [this](const auto&...) { refresh(); });
    if (stream) {
        subscriptions_.push_back(stream->mode.observe(redraw));
        // The popover closes first, then the subscriptions move to the new participant, and the
        // redraw reads that participant's state.
        subscriptions_.push_back(stream->participant.observe(whileAlive(this, [this](const auto&...) {
            // The person the text was written for has gone from this output.
            setShowMessageUI(false);
            followParticipant();
            refresh();
        })));
    }
    subscriptions_.push_back(MOSCMeetingUIManager::shared().isHostOrCohost.observe(redraw));
    subscriptions_.push_back(GlobalNavigationController::shared().selectedTab.observe(redraw));
    auto& talkback = TalkbackViewModel::shared();
    subscriptions_.push_back(talkback.isTalkbackEnabled.observe(redraw));
    subscriptions_.push_back(talkback.channelByStreamID.observe(redraw));
    followParticipant();
    refresh();
}

ParticipantControls::~ParticipantControls()
{
    // Asked before the delete, since `showMessageUI` reads the popover. Without this the grid
    // could stay locked after a card is removed with its chat open.
    if (showMessageUI())
        VideoOutputsController::shared().disableGridScroll.set(false);
    delete popover_.data();
}

bool ParticipantControls::showsControls() const { return pages_->currentIndex() == 1; }

void ParticipantControls::followParticipant()
{
    // Cleared before the early return, so an output left without a participant stops following the
    // previous one.
    participantSubs_.clear();
    const auto s = stream_.lock();
    const auto p = s ? s->participant.get() : nullptr;
    if (!p)
        return;
    auto redraw = whileAlive(this, [this](const auto&...) { refresh(); });
    participantSubs_.push_back(p->audioIsOn.observe(redraw));
    participantSubs_.push_back(p->videoIsOn.observe(redraw));
    participantSubs_.push_back(p->isMyself.observe(redraw));
}

bool ParticipantControls::canActivateTalkback() const
{
    const auto s = stream_.lock();
    auto& talkback = TalkbackViewModel::shared();
    // A missing channel entry for this stream's id is enough to refuse, even with talkback on and
    // the host role held.
    return s && talkback.isTalkbackEnabled.get() && MOSCMeetingUIManager::shared().isHostOrCohost.get() &&
           talkback.isChannelEnabled(*s) && talkback.channelByStreamID.get().count(s->id) > 0;
}

QSize ParticipantControls::sizeHint() const
{
    // A stacked layout asks for the size of its largest page; taking the current page's hint lets
    // the place shrink to one button outside Participant mode.
    const QWidget* page = pages_->currentWidget();
    return page ? page->sizeHint() : QWidget::sizeHint();
}

QSize ParticipantControls::minimumSizeHint() const
{
    const QWidget* page = pages_->currentWidget();
    return page ? page->minimumSizeHint() : QWidget::minimumSizeHint();
}

void ParticipantControls::refresh()
{
    const auto s = stream_.lock();
    const bool participantMode = s && s->mode.get() == MISOStreamInputMode::Participant;
    if (pages_->currentIndex() != (participantMode ? 1 : 0)) {
        pages_->setCurrentIndex(participantMode ? 1 : 0);
        // The size hint depends on the page shown, so the parent layout has to ask again.
        updateGeometry();
    }
    const auto p = s ? s->participant.get() : nullptr;
    const bool host = MOSCMeetingUIManager::shared().isHostOrCohost.get();
    // With nobody assigned the symbols are the plain ones, not the slashed ones, and the buttons
    // are disabled below.
    mic_->setSymbol(!p || p->audioIsOn.get() ? QStringLiteral("mic.outline") : QStringLiteral("mic.slash.outline"));
    camera_->setSymbol(!p || p->videoIsOn.get() ? QStringLiteral("camera.outline")
                                                : QStringLiteral("camera.slash.outline"));
    mic_->setEnabled(p && host);
    camera_->setEnabled(p && host);
    // The help gives the reason for a disabled button, so it goes once the host role is held;
    // leaving the Video tab clears it too.
    const bool showHelp = GlobalNavigationController::shared().selectedTab.get() == AppScreen::video && !host;
    mic_->setToolTip(showHelp ? kMicHelp : QString());
    camera_->setToolTip(showHelp ? kCameraHelp : QString());
    // Chat needs no host role, just a participant other than oneself.
    chat_->setEnabled(p && !p->isMyself.get());
    talk_->setCanActivate(canActivateTalkback());
}

void ParticipantControls::micClicked()
{
    const auto s = stream_.lock();
    const auto p = s ? s->participant.get() : nullptr;
    if (!p)
        return;
    // Sends the opposite of the present state: audio on gives the mute command. The symbol is not
    // touched here; it follows when `audioIsOn` changes.
    ParticipantActions::performMeetingAction(p->audioIsOn.get() ? ActionMeetingCmd_MuteAudio : ActionMeetingCmd_UnMuteAudio,
                                             p->mivoID.get(), p->isMyself.get());
}

void ParticipantControls::cameraClicked()
{
    const auto s = stream_.lock();
    const auto p = s ? s->participant.get() : nullptr;
    if (!p)
        return;
    ParticipantActions::performMeetingAction(p->videoIsOn.get() ? ActionMeetingCmd_MuteVideo : ActionMeetingCmd_UnMuteVideo,
                                             p->mivoID.get(), p->isMyself.get());
}

MessageFieldAndSubmission* ParticipantControls::messageField() const { return field_.data(); }

// The popover does not exist before the first opening, and a dismissed one may linger hidden; both
// count as not shown.
bool ParticipantControls::showMessageUI() const { return popover_ && popover_->isVisible(); }

void ParticipantControls::setShowMessageUI(bool show)
{
    // Also guards the dismissal below: past this test, `show` being false means a visible popover
    // exists.
    if (show == showMessageUI())
        return;
    if (!show) {
        popover_->dismiss(); // its close clears the grid's scroll lock
        return;
    }
    const auto s = stream_.lock();
    if (!s || !s->participant.get())
        return;
    // Removes a popover left over from an earlier opening; deleting null does nothing.
    delete popover_.data();
    // Held weakly and read when the recipients are asked for, so id and name are current then, and
    // a participant who has gone gives an empty list.
    std::weak_ptr<MOSCParticipant> recipient = s->participant.get();
    auto recipients = [recipient] {
        std::vector<ChatRecipient> out;
        if (const auto p = recipient.lock())
            out.push_back({p->mivoID.get(), p->userName.get()});
        return out;
    };
    field_ = new MessageFieldAndSubmission(message_, kMeetingChatCharacterLimit, recipients, false);
    popover_ = new Popover(chat_, PopoverBehavior::transient, PopoverArrowEdge::bottom, field_, 10);
    // Set before the lock is taken, so a close at any later moment releases it. It captures
    // nothing and so does not depend on this widget.
    popover_->onClosed = [] { VideoOutputsController::shared().disableGridScroll.set(false); };
    VideoOutputsController::shared().disableGridScroll.set(true);
    popover_->present();
    field_->field()->setFocus();
}

Popover* ParticipantControls::chatPopover() const { return popover_; }

} // namespace mivo::ui
