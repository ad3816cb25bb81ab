/*
 * Turns join and start requests into meeting SDK calls made from background tasks. The entry
 * points take a snapshot of the user's profile on the main thread. joinNow or startNow then
 * obtains a key, passes the SdkCall gate, marks the request and calls the SDK. The mark, gInFlight
 * together with gLastSource, outlives an accepted call, so that presentFailedMeetingIfNeeded can
 * tie a later failure report to its request. Vanity links are first resolved through redirects,
 * either by waiting inside a background task or by callbacks that return to the main thread.
 */
#include "MeetingService.h"

#include "BackgroundRequests.h"
#include "LinkRedirects.h"
#include "MeetingUIManager.h"
#include "Neighbours.h"

#include "meeting/auth/AuthService.h"

#include "core/Clock.h"
#include "core/Logging.h"
#include "core/MainThread.h"
#include "core/ServiceRegistry.h"
#include "core/UserDefaults.h"

#include "mivosdk/MivoSDK.h"
#include "mivosdk/MivoSDKErrorHelp.h"
#include "mivosdk/MivoSDKMeetingService.h"

#include <QMutex>
#include <QMutexLocker>

#include <atomic>
#include <cstdlib>

namespace mivo {

namespace {

// Written by the request tasks just before their SDK call, read and cleared
// on the main thread. The source is stored before the flag is raised.
std::atomic<bool> gInFlight{false};
// Held as an int and cast back in lastJoinFailureSource. Lowering gInFlight leaves this value
// alone, so presentFailedMeetingIfNeeded can still read it after it has claimed the flag.
std::atomic<int> gLastSource{int(JoinFailureSource::meetingNumber)};

// Guards the two slots below. The setters may run while a background task reads the provider in
// fetchMak. As function statics, the mutex and the slots are built on first use, whatever the
// order of static initialisation.
QMutex& configMutex()
{
    static QMutex m;
    return m;
}
// Hold configMutex for as long as the returned reference is used. An empty provider means that
// fetchMak falls back to the sign-in service.
MakProvider& makProviderSlot()
{
    static MakProvider p;
    return p;
}
// Needs configMutex as well. An empty URL sends linkServiceOrigin on to the environment variable.
QUrl& originSlot()
{
    static QUrl u;
    return u;
}

const QString kJoinTitle = QStringLiteral("Failed to join meeting");
const QString kCancelledText = QStringLiteral("The request was cancelled.");
const QString kStartTitle = QStringLiteral("Failed to start meeting");

// The release store pairs with the acquire on gInFlight: a thread that sees the flag raised here
// also sees this source. There is one pair for the whole process, so a newer request replaces the
// source of an older one.
void markRequest(JoinFailureSource source)
{
    gLastSource.store(int(source), std::memory_order_relaxed);
    gInFlight.store(true, std::memory_order_release);
}

// Narrower than QString::trimmed, which also strips line breaks and other white space. For
// example, " \tAnn Lee " becomes "Ann Lee". On a string of blanks begin reaches end, the second
// loop does not run, and the result is empty.
QString trimSpacesAndTabs(const QString& s)
{
    qsizetype begin = 0;
    qsizetype end = s.size();
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (begin < end && blank(s[begin]))
        ++begin;
    while (end > begin && blank(s[end - 1]))
        --end;
    return s.mid(begin, end - begin);
}

// The user's profile as the main thread holds it, taken when the request is made.
std::optional<SessionUserInfo> userInfoSnapshot() { return meetingNeighbours().myUserInfo(); }

// The signed-in user's key from the sign-in service (main thread).
void fetchMakFromAuthService(std::function<void(MakResult)> done)
{
    // A missing token is passed on as a successful result that holds no key; fetchMak's callers
    // turn that into notSignedIn. The authorization error notSignedIn gets the same failure
    // directly, and other errors keep only their description. Each path calls done once, which the
    // waiting task depends on.
    AuthService::shared().getAndRefreshMAK([done](const Result<std::optional<MAKToken>, AuthFailure>& r) {
        if (!r.ok()) {
            const AuthFailure& f = r.error();
            if (f.kind == AuthFailure::Kind::Authorization &&
                f.authorization.kind == AuthorizationError::Case::notSignedIn)
                done(MeetingFailure::notSignedIn());
            else
                done(MeetingFailure::other(f.description()));
            return;
        }
        if (!r.value())
            done(std::optional<QString>());
        else
            done(std::optional<QString>(r.value()->mak));
    });
}

// For background tasks: the provider runs on the main thread while this thread waits for its
// answer. The last argument to awaitOnMainThread is the result used when the wait is cancelled, so
// a quitting program gets a failure here instead of a key.
MakResult fetchMak()
{
    MakProvider provider;
    {
        // The provider is copied and the lock released before the wait. Holding the lock through
        // the wait could deadlock: the main thread might block in setMakProvider while this task
        // waits for that same thread.
        QMutexLocker lock(&configMutex());
        provider = makProviderSlot();
    }
    if (!provider)
        provider = fetchMakFromAuthService;
    return requests::awaitOnMainThread<MakResult>(
        [provider](std::function<void(MakResult)> done) { provider(std::move(done)); },
        MakResult(MeetingFailure::other(kCancelledText)));
}

// The media options every join and start sends, in the SDK's order.
template <class Elements>
void setMediaOptions(Elements& elements)
{
    elements.setIsDirectShare(false);
    elements.setDisplayID(0);
    // These two options are phrased as negatives, so false leaves video and audio on.
    elements.setIsNoVideo(false);
    elements.setIsNoAudio(false);
    elements.setVanityID(std::nullopt);
    elements.setIsMyVoiceInMix(false);
    elements.setIsAudioRawDataStereo(true);
    elements.setAudioRawdataSamplingRate(1);
}

// ---- the request cores: run on the background executor ----

Outcome<int> joinNow(const JoinRequest& r, const std::optional<SessionUserInfo>& info)
{
    // Checked first so that a missing service is reported before time is spent on fetching a key.
    MivoSDKMeetingService* ms = MivoSDK::sharedSDK().getMeetingService();
    if (!ms)
        return MeetingFailure::service(MeetingServiceErrors::meetingServiceNotFound);

    const QString cleaned = MeetingLinks::cleanMeetingNumber(r.meetingNumber);
    const bool hasJoinToken = r.joinToken && !r.joinToken->isEmpty();
    // An events session supplies a join token and no meeting number, so there is nothing to
    // validate. An empty token counts as none, and the number must then pass the check.
    if (!hasJoinToken) {
        if (auto failure = MeetingLinks::validateMeetingNumberForJoin(cleaned))
            return *failure;
    }

    // The name comes from the request, then the profile, then a fixed text. With an empty request
    // name and a profile name of "Ann ", the meeting sees "Ann".
    QString displayName;
    if (!r.displayName.isEmpty())
        displayName = trimSpacesAndTabs(r.displayName);
    else if (info)
        displayName = trimSpacesAndTabs(info->display_name);
    else
        displayName = QStringLiteral("MivoISO");

    MivoSDKJoinMeetingElements elements;
    elements.setUserType(MivoSDKUserType_WithoutLogin);

    // A key supplied by the caller, as makJoin does, skips the fetch and works with nobody signed
    // in. Otherwise a failed fetch and a fetch without a key both end the request before the SDK
    // is touched.
    std::optional<QString> mak = r.makToken;
    if (!mak) {
        const MakResult fetched = fetchMak();
        if (!fetched.ok())
            return fetched.failure();
        if (!fetched.value())
            return MeetingFailure::notSignedIn();
        mak = fetched.value();
    }

    // A number that does not read (a join-token request only) is sent as 0;
    // so is a negative one, which no meeting has.
    const qint64 number = std::max<qint64>(0, MeetingLinks::readDecimalInteger(cleaned).value_or(0));
    elements.setMak(mak);
    elements.setMeetingNumber(number);
    elements.setDisplayName(displayName);
    elements.setPassword(r.password);
    setMediaOptions(elements);
    elements.setWebinarToken(r.token);
    // Set only for a non-empty token; other joins leave the field at its default.
    if (hasJoinToken)
        elements.setJoin_token(r.joinToken);

    // Once the program is quitting, no join starts: it would never be left.
    requests::SdkCall call;
    // The gate comes after the key fetch because quitting may have begun during that wait. The
    // call object lives until the function returns, so its scope covers the SDK call that
    // cancelPendingJoins waits for.
    if (!call.admitted())
        return MeetingFailure::other(kCancelledText);
    // Asked for again because the key fetch may have taken long enough for the first pointer to be
    // out of date.
    ms = MivoSDK::sharedSDK().getMeetingService();
    if (!ms)
        return MeetingFailure::service(MeetingServiceErrors::meetingServiceNotFound);
    // Marked before the call, since the SDK may report a failed meeting on another thread before
    // joinMeeting returns. The refusals above return earlier and so leave the mark of any other
    // request untouched.
    markRequest(r.failureSource);
    const MivoSDKError code = ms->joinMeeting(elements);
    const QString name = MivoSDKErrorDescription(code);
    printLine(qUtf8Printable(QStringLiteral("Join meeting ret ") + name));
    logMessage(3, QStringLiteral("Join meeting with error code: ") + name);
    // A refused call is reported through its return code, so the mark is lowered to keep a later,
    // unrelated meeting error from being blamed on it. An accepted one stays marked until a
    // failure claims it, abandonJoin runs or setJoinOrStartInFlight clears it.
    if (code != MivoSDKError_Success)
        gInFlight.store(false, std::memory_order_release);
    // A refusal by the SDK is still an ok Outcome holding a non-zero code. Callers must test both
    // the Outcome and its value, as presentJoinOutcome does.
    return int(code);
}

// Follows the same steps as joinNow, but with the fetched key only. A non-zero SDK code becomes a
// failure here, so an empty result means that the SDK accepted the start.
std::optional<MeetingFailure> startNow(qint64 meetingNumber, const std::optional<SessionUserInfo>& info)
{
    MivoSDKMeetingService* ms = MivoSDK::sharedSDK().getMeetingService();
    if (!ms)
        return MeetingFailure::service(MeetingServiceErrors::meetingServiceNotFound);
    const MakResult fetched = fetchMak();
    if (!fetched.ok())
        return fetched.failure();
    if (!fetched.value())
        return MeetingFailure::notSignedIn();
    const QString displayName = info ? info->display_name : QStringLiteral("MivoISO");

    MivoSDKStartMeetingUseMakElements elements;
    elements.setMak(fetched.value());
    elements.setUserType(MivoSDKUserType_MAKUser);
    elements.setDisplayName(displayName);
    elements.setMeetingNumber(meetingNumber);
    setMediaOptions(elements);

    // As in joinNow, admission is asked for after the wait for the key, and the service is looked
    // up again once admitted.
    requests::SdkCall call;
    if (!call.admitted())
        return MeetingFailure::other(kCancelledText);
    ms = MivoSDK::sharedSDK().getMeetingService();
    if (!ms)
        return MeetingFailure::service(MeetingServiceErrors::meetingServiceNotFound);
    // This source also makes presentFailedMeetingIfNeeded choose the start title for a late
    // failure.
    markRequest(JoinFailureSource::start);
    const MivoSDKError code = ms->startMeetingWithMAK(elements);
    logMessage(3, QStringLiteral("Start meeting with error code: ") + MivoSDKErrorDescription(code));
    if (code != MivoSDKError_Success) {
        gInFlight.store(false, std::memory_order_release);
        return MeetingFailure::sdkError(int(code));
    }
    return std::nullopt;
}

// Gives the callback-style followLinkRedirects a return value, for use in a background task. The
// callback work is run on the main thread, so the arguments are captured by value. The last
// argument is the answer when the wait is cancelled.
Outcome<QUrl> awaitRedirects(const QUrl& url, int hops)
{
    return requests::awaitOnMainThread<Outcome<QUrl>>(
        [url, hops](std::function<void(Outcome<QUrl>)> done) { followLinkRedirects(url, hops, std::move(done)); },
        Outcome<QUrl>(MeetingFailure::other(QStringLiteral("The request was cancelled."))));
}

// The order matters: the host is verified before any redirect is requested, a vanity link is
// resolved to its target, and only the final URL is parsed for a number and passcode. The request
// then goes through joinNow like any other.
Outcome<int> joinFromInviteLinkNow(const QString& link, const QString& displayName,
                                   const std::optional<SessionUserInfo>& info)
{
    const auto url = MeetingLinks::urlFromText(link);
    if (!url)
        return MeetingFailure::service(MeetingServiceErrors::invalidMeetingURL);
    if (auto failure = MeetingLinks::verifyMeetingHost(*url))
        return *failure;

    QUrl joinUrl = *url;
    const QStringList parts = MeetingLinks::pathComponents(*url);
    if (MeetingLinks::isVanityPath(*url)) {
        // Index 2 is the name that follows "my" in the path. Lengths 5 to 40 are accepted, so a
        // name of 4 characters is refused here without a network request.
        const qsizetype length = parts[2].size();
        if (length < 5 || length > 40)
            return MeetingFailure::service(MeetingServiceErrors::invalidMeetingId);
        const Outcome<QUrl> final = awaitRedirects(*url, MeetingService::kMaxRedirectHops);
        if (!final.ok())
            return final.failure();
        // The redirect target is chosen by the server's answer, so it has to pass the host check
        // in its own right before it is parsed.
        if (auto failure = MeetingLinks::verifyMeetingHost(final.value()))
            return *failure;
        joinUrl = final.value();
    }
    const Outcome<ParsedJoinLink> parsed = MeetingLinks::parseJoinURL(joinUrl);
    if (!parsed.ok())
        return parsed.failure();

    // No makToken is set, so joinNow fetches the signed-in user's key. An empty displayName falls
    // back to the profile there.
    JoinRequest r;
    r.meetingNumber = parsed.value().meetingNumber;
    r.password = parsed.value().passcode;
    r.displayName = displayName;
    r.token = parsed.value().token;
    r.failureSource = JoinFailureSource::inviteLink;
    return joinNow(r, info);
}

// ---- presenting the outcome of a background request ----

void presentJoinOutcome(const Outcome<int>& outcome, const QString& title, JoinFailureSource source)
{
    // Covers both ways a join can be turned down at once. Code 0 shows nothing, because the
    // meeting may still fail later, and presentFailedMeetingIfNeeded handles that.
    if (!outcome.ok())
        MOSCMeetingUIManager::shared().presentMeetingFailure(title, outcome.failure(), source);
    else if (outcome.value() != 0)
        MOSCMeetingUIManager::shared().presentMeetingFailure(title, MeetingFailure::sdkError(outcome.value()), source);
}


// Declared ahead because this function and joinViaURLRedirectHops call each other.
int joinMeetingWithHops(const QUrl& url, const std::optional<QString>& displayName, int hops);

void joinViaURLRedirectHops(const QUrl& url, const std::optional<QString>& displayName, int hops)
{
    logMessage(4, QStringLiteral("Attempting to follow URL redirect for meeting link"));
    followLinkRedirects(url, hops, [url, displayName, hops](Outcome<QUrl> result) {
        if (!result.ok()) {
            MOSCMeetingUIManager::shared().presentMeetingFailure(kJoinTitle, result.failure(),
                                                                 JoinFailureSource::inviteLink);
            return;
        }
        const QUrl final = result.value();
        // Only the paths are compared. A link that leads back to its own path has not been
        // resolved, and following it again would merely use up the hops.
        if (final.isEmpty() || final.path() == url.path())
            return;
        logMessage(4, QStringLiteral("Got Meeting URL from redirect"));
        // Each pass through a vanity link spends hops, so a loop of links ends.
        const int left = hops - 1;
        // Starting from 5, the passes run with 5, 4, 3, 2 and 1 hops; if the target is still a
        // vanity link, the call with 0 refuses it. The step returns to the main thread because a
        // resolved link goes on to joinPresentingFailures, which reads the profile there.
        runOnMainThread([final, displayName, left] { joinMeetingWithHops(final, displayName, left); });
    });
}

// Returns 1 when the link was refused and an alert has been raised. 0 means only that work was
// begun: a redirect or a background join can still fail, and it then shows its own alert.
int joinMeetingWithHops(const QUrl& url, const std::optional<QString>& displayName, int hops)
{
    const QStringList parts = MeetingLinks::pathComponents(url);
    if (parts.size() == 3 && parts[1] == QLatin1String("my")) {
        // Verified before the redirect request goes out, and again for each vanity target, since
        // every pass comes through here.
        if (auto failure = MeetingLinks::verifyMeetingHost(url)) {
            MOSCMeetingUIManager::shared().presentMeetingFailure(kJoinTitle, *failure, JoinFailureSource::inviteLink);
            return 1;
        }
        if (hops <= 0) {
            logMessage(2, QStringLiteral("Meeting link redirected too many times; giving up"));
            MOSCMeetingUIManager::shared().presentMeetingFailure(
                kJoinTitle, MeetingFailure::service(MeetingServiceErrors::invalidMeetingURL),
                JoinFailureSource::inviteLink);
            return 1;
        }
        joinViaURLRedirectHops(url, displayName, hops);
        return 0;
    }
    const Outcome<ParsedJoinLink> parsed = MeetingLinks::parseJoinURL(url);
    if (!parsed.ok()) {
        MOSCMeetingUIManager::shared().presentMeetingFailure(kJoinTitle, parsed.failure(), JoinFailureSource::inviteLink);
        return 1;
    }
    JoinRequest r;
    r.meetingNumber = parsed.value().meetingNumber;
    r.password = parsed.value().passcode;
    // No name becomes an empty one, which joinNow replaces with the profile's name.
    r.displayName = displayName.value_or(QString());
    r.token = parsed.value().token;
    r.failureSource = JoinFailureSource::inviteLink;
    MeetingService::joinPresentingFailures(std::move(r), kJoinTitle);
    return 0;
}

} // namespace

// ---- process-wide request state ----

bool MeetingService::joinOrStartInFlight() { return gInFlight.load(std::memory_order_acquire); }

void MeetingService::setJoinOrStartInFlight(bool inFlight) { gInFlight.store(inFlight, std::memory_order_release); }

// The relaxed read is enough for a caller that has first seen the flag raised through an acquiring
// read. Without that, it simply returns the latest source stored.
JoinFailureSource MeetingService::lastJoinFailureSource()
{
    return JoinFailureSource(gLastSource.load(std::memory_order_relaxed));
}

// ---- requests ----

void MeetingService::joinMeeting(JoinRequest request, JoinCompletion done)
{
    // Taken before the task is queued, because the profile belongs to the main thread. The task
    // works with this copy even if the user signs out meanwhile.
    auto info = userInfoSnapshot();
    requests::runInBackground([request = std::move(request), done = std::move(done), info] {
        Outcome<int> outcome = joinNow(request, info);
        if (done)
            runOnMainThread([done, outcome] { done(outcome); });
    });
}

void MeetingService::joinPresentingFailures(JoinRequest request, const QString& title)
{
    auto info = userInfoSnapshot();
    // The title is copied into the task, as the caller's string may be gone by the time the join
    // finishes.
    requests::runInBackground([r = std::move(request), title, info] {
        presentJoinOutcome(joinNow(r, info), title, r.failureSource);
    });
}

void MeetingService::startMeeting(qint64 meetingNumber, StartCompletion done)
{
    auto info = userInfoSnapshot();
    // Raises no alert of its own. A caller that wants one shows it from the completion.
    requests::runInBackground([meetingNumber, done = std::move(done), info] {
        auto failure = startNow(meetingNumber, info);
        if (done)
            runOnMainThread([done, failure] { done(failure); });
    });
}

void MeetingService::startMeetingWithPMI(StartCompletion done)
{
    // The number to start comes from this snapshot. Without a profile the request ends as
    // pmiNotFound and no background task is queued. startMeeting takes its own snapshot for the
    // display name.
    auto info = userInfoSnapshot();
    if (!info) {
        if (done)
            runOnMainThread([done] { done(MeetingFailure::service(MeetingServiceErrors::pmiNotFound)); });
        return;
    }
    startMeeting(info->pmi, std::move(done));
}

void MeetingService::joinFromInviteLink(const QString& link, const QString& displayName, JoinCompletion done)
{
    auto info = userInfoSnapshot();
    // The link is checked inside the task because resolving a vanity link waits for work that the
    // main thread performs.
    requests::runInBackground([link, displayName, done = std::move(done), info] {
        Outcome<int> outcome = joinFromInviteLinkNow(link, displayName, info);
        if (done)
            runOnMainThread([done, outcome] { done(outcome); });
    });
}

int MeetingService::joinMeetingWith(const QUrl& url, const std::optional<QString>& displayName)
{
    return joinMeetingWithHops(url, displayName, kMaxRedirectHops);
}

void MeetingService::joinViaURLRedirect(const QUrl& url, const std::optional<QString>& displayName)
{
    joinViaURLRedirectHops(url, displayName, kMaxRedirectHops);
}

// With a non-empty token the number check is skipped and the number is sent as 0, while the name
// comes from the profile or the fixed text. An empty token does not count as one, so the empty
// meeting number is then validated.
void MeetingService::joinEventsSession(const QString& joinToken)
{
    JoinRequest r;
    r.joinToken = joinToken;
    r.failureSource = JoinFailureSource::meetingNumber;
    MeetingService::joinPresentingFailures(std::move(r), kJoinTitle);
}

// The SDK reads the link itself, so no JoinRequest is built and no key is fetched. A key such as
// "a&b" travels as "a%26b". The SDK call runs directly on the calling thread.
void MeetingService::joinWithJoinKey(const QString& key)
{
    // The key goes into a query value: percent-encode it so that "&", "#"
    // or spaces in it cannot change the link.
    const QString text = QStringLiteral("mivomtg://") + meetingDomain() + QStringLiteral("/launch?jmak=") +
                         QString::fromUtf8(QUrl::toPercentEncoding(key));
    // Raised before the service is looked up, so both failure branches below have to lower it
    // again.
    markRequest(JoinFailureSource::inviteLink);
    MivoSDKMeetingService* ms = MivoSDK::sharedSDK().getMeetingService();
    if (!ms) {
        gInFlight.store(false, std::memory_order_release);
        MOSCMeetingUIManager::shared().presentMeetingFailure(
            kJoinTitle, MeetingFailure::service(MeetingServiceErrors::meetingServiceNotFound),
            JoinFailureSource::inviteLink);
        return;
    }
    const MivoSDKError code = ms->handleMivoWebUrlAction(text);
    if (code != MivoSDKError_Success) {
        gInFlight.store(false, std::memory_order_release);
        MOSCMeetingUIManager::shared().presentMeetingFailure(kJoinTitle, MeetingFailure::sdkError(int(code)),
                                                             JoinFailureSource::inviteLink);
    }
}

void MeetingService::abandonJoin()
{
    // Lowered before leaving, so that an error the SDK reports because of the leave finds no
    // request to claim. A meeting in any state other than connecting is not left.
    gInFlight.store(false, std::memory_order_release);
    MivoSDKMeetingService* ms = MivoSDK::sharedSDK().getMeetingService();
    if (!ms || ms->getMeetingStatus() != MivoSDKMeetingStatus_Connecting)
        return;
    const MivoSDKError code = ms->leaveMeetingWithCmd(LeaveMeetingCmd_Leave);
    logMessage(3, QStringLiteral("[Meeting] Join abandoned while connecting; leave: ") + MivoSDKErrorDescription(code));
}

void MeetingService::presentFailedMeetingIfNeeded(int meetingError)
{
    // These two codes are not failures. Returning before the flag is touched keeps a request in
    // progress marked.
    if (meetingError == MivoSDKMeetingError_Success || meetingError == MivoSDKMeetingError_None)
        return;
    bool expected = true;
    // Testing and clearing in one step lets a single report claim the request; a second report for
    // it finds false and shows nothing. The acquire side makes the source read below the one
    // stored before the flag was raised.
    if (!gInFlight.compare_exchange_strong(expected, false, std::memory_order_acq_rel))
        return;
    const JoinFailureSource source = lastJoinFailureSource();
    const MeetingFailure error = MeetingFailure::sdkMeetingError(meetingError);
    auto& ui = MOSCMeetingUIManager::shared();
    // The alert is left out only when the join sheet is open and the error belongs to one of its
    // fields. With the sheet closed, or with an error that fits no field, the alert is shown.
    if (ui.isJoinSheetPresented.get() && MeetingFailureCopy::sheetField(error, source)) {
        logMessage(3, QStringLiteral("[Meeting] Failed to join meeting: ") + MeetingFailureCopy::message(error, source));
        return;
    }
    ui.presentMeetingFailure(source == JoinFailureSource::start ? kStartTitle : kJoinTitle, error, source);
}

// ---- configuration and lifecycle ----

void MeetingService::setMakProvider(MakProvider provider)
{
    // An empty provider restores the sign-in service. A fetch already under way keeps the copy it
    // took.
    QMutexLocker lock(&configMutex());
    makProviderSlot() = std::move(provider);
}

void MeetingService::setLinkServiceOrigin(const QUrl& origin)
{
    QMutexLocker lock(&configMutex());
    originSlot() = origin;
}

// An origin set in code wins over the environment variable, and a variable that is set but empty
// counts as absent. The variable is read again on each call that finds no origin set.
QUrl MeetingService::linkServiceOrigin()
{
    QMutexLocker lock(&configMutex());
    if (!originSlot().isEmpty())
        return originSlot();
    if (const char* env = std::getenv("MIVO_MEETING_LINK_ORIGIN"); env && *env)
        return QUrl(QString::fromUtf8(env));
    return {};
}

void MeetingService::shutDown() { requests::drain(); }

bool MeetingService::cancelPendingJoins(Clock& clock, Duration limit)
{
    // Waits are cancelled first so that tasks held up on the main thread can move on to the gate
    // and be turned away. Closing the gate also yields the number of calls already inside; with
    // none there is nothing to wait for.
    requests::cancelWaits();
    if (requests::closeSdkCalls() == 0)
        return true;
    const TimePoint deadline = clock.now() + limit;
    // Events are served in 10 ms slices because a call still inside may itself need the main
    // thread. The count is read once more after the loop, so a call that ends during the last
    // slice still gives true.
    while (requests::sdkCallsInside() > 0 && clock.now() < deadline)
        clock.processEventsFor(10ms);
    return requests::sdkCallsInside() == 0;
}

int MeetingService::drainRequests(Clock& clock, Duration limit)
{
    requests::cancelWaits();
    // A zero limit skips the loop and just returns the present count. Serving events lets tasks
    // that depend on the main thread finish while this waits.
    const TimePoint deadline = clock.now() + limit;
    while (requests::pending() > 0 && clock.now() < deadline)
        clock.processEventsFor(10ms);
    return requests::pending();
}

namespace {
// The constant exists for its initialiser, which registers the reset at program start. The reset
// puts back the built-in key source, clears the link origin and lowers the mark, so nothing
// carries over from earlier requests.
[[maybe_unused]] const bool kRequestStateReset = ServiceRegistry::registerStateReset("meeting service requests", [] {
    MeetingService::setMakProvider({});
    MeetingService::setLinkServiceOrigin(QUrl());
    MeetingService::setJoinOrStartInFlight(false);
    gLastSource.store(int(JoinFailureSource::meetingNumber));
});
// A join still running in the background logs and reads the user defaults:
// it finishes (its waits for the main thread cancelled) before they go.
[[maybe_unused]] const bool kRequestWorkStop = ServiceRegistry::registerWorkStop("meeting service requests", [] {
    requests::drain();
});
} // namespace

int MeetingService::pendingRequests() { return requests::pending(); }

// OSC commands: see MeetingServiceCommands.cpp.

} // namespace mivo
