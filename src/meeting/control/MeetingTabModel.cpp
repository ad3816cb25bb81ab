/*
 * Turns the meeting UI manager's observables into the state the Meeting tab shows, and runs start
 * requests one at a time. The constructor copies the current values and subscribes, so later
 * changes flow in without a call from outside. A start passes the click check, raises
 * requestInFlight and ends in requestDone, which is reached from a failure, from the next meeting
 * status or from the hold timer.
 */
#include "MeetingTabModel.h"

#include "meeting/session/MeetingManager.h"
#include "meeting/session/MeetingService.h"
#include "meeting/session/MeetingUIManager.h"

#include "core/Logging.h"

namespace mivo {

MeetingStatusTone meetingStatusTone(bool inMeeting) { return inMeeting ? MeetingStatusTone::success : MeetingStatusTone::error; }

// An error raised while the sheet is open gives joinSheet; if the sheet closes with the error
// still set, the same inputs now give window, so the alert moves there.
MeetingAlertPresenter meetingAlertPresenter(bool showMeetingError, bool isJoinSheetPresented)
{
    if (!showMeetingError)
        return MeetingAlertPresenter::none;
    return isJoinSheetPresented ? MeetingAlertPresenter::joinSheet : MeetingAlertPresenter::window;
}

namespace {
const QString kStartTitle = QStringLiteral("Failed to start meeting");
} // namespace

MeetingTabModel::MeetingTabModel()
{
    auto& ui = MOSCMeetingUIManager::shared();
    // Rereads the manager instead of using the observed values, so one lambda serves three
    // subscriptions. Waiting to enter disables the buttons but leaves the tone at error, because
    // the tone looks at inMeeting alone.
    const auto follow = [this] {
        auto& ui = MOSCMeetingUIManager::shared();
        disableMeetingButtons = ui.inMeeting.get() || ui.waitingToEnter.get();
        statusText = ui.meetingStatusText.get();
        statusTone = meetingStatusTone(ui.inMeeting.get());
    };
    follow();
    subscriptions_.push_back(ui.inMeeting.observe([follow](bool, bool) { follow(); }));
    subscriptions_.push_back(ui.waitingToEnter.observe([follow](bool, bool) { follow(); }));
    subscriptions_.push_back(ui.meetingStatusText.observe([follow](const QString&, const QString&) { follow(); }));
    refreshAlertPresenter();
    subscriptions_.push_back(ui.showMeetingError.observe([this](bool, bool) { refreshAlertPresenter(); }));
    subscriptions_.push_back(ui.isJoinSheetPresented.observe([this](bool, bool) { refreshAlertPresenter(); }));
    // A request the SDK took holds the buttons until the meeting answers.
    subscriptions_.push_back(MOSCMeetingManager::shared().meetingStatus.observe(
        [this](const std::optional<MeetingStatus>& s, const auto&) {
            // A status reported before the completion has run does not end the request, since
            // awaitingStatus_ is raised only there.
            if (s && awaitingStatus_)
                requestDone();
        }));
}

MeetingTabModel::~MeetingTabModel() = default;

void MeetingTabModel::refreshAlertPresenter()
{
    auto& ui = MOSCMeetingUIManager::shared();
    alertPresenter = meetingAlertPresenter(ui.showMeetingError.get(), ui.isJoinSheetPresented.get());
}

void MeetingTabModel::windowAlertDismissed() { MOSCMeetingUIManager::shared().showMeetingError = false; }

void MeetingTabModel::requestDone()
{
    // A hold left running could fire during a later request and release its buttons early.
    hold_.stop();
    awaitingStatus_ = false;
    requestInFlight = false;
}

bool MeetingTabModel::start(const std::function<void(MeetingService::StartCompletion)>& request)
{
    if (!acceptsClicks()) {
        logMessage(4, QStringLiteral("[Meeting] a start request is already running: click ignored"));
        return false;
    }
    // Both flags are set before the request runs, so a completion that arrives at once is not
    // overwritten afterwards.
    requestInFlight = true;
    awaitingStatus_ = false;
    // The completion can outlive the model. The weak pointer expires together with alive_, which
    // keeps the lambda from using a destroyed this.
    std::weak_ptr<bool> alive = alive_;
    request([this, alive](const std::optional<MeetingFailure>& failure) {
        if (alive.expired())
            return;
        if (failure) {
            MOSCMeetingUIManager::shared().presentMeetingFailure(kStartTitle, *failure, JoinFailureSource::start);
            requestDone();
            return;
        }
        awaitingStatus_ = true;
        // Without this limit, a meeting that never reports a status would leave requestInFlight
        // true and the tab ignoring clicks.
        hold_.start(kRequestHold, false, [this] { requestDone(); });
    });
    return true;
}

bool MeetingTabModel::startInstantMeeting()
{
    // Number 0 asks for a new instant meeting hosted by the signed-in user.
    return start([](MeetingService::StartCompletion done) { MeetingService::startMeeting(0, std::move(done)); });
}

bool MeetingTabModel::startMeetingWithPMI()
{
    return start([](MeetingService::StartCompletion done) { MeetingService::startMeetingWithPMI(std::move(done)); });
}

} // namespace mivo
