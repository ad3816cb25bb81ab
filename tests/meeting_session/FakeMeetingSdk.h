/*
 * Lets a test drive code that talks to the meeting SDK without a meeting. FakeMeetingSdk holds one
 * FakeMeetingService and hands out its address, or null once hasService is false. The service
 * appends what it is given to lists under a mutex, so a test can count joins while another thread
 * makes them. The join code, status, meeting number and hook are read without that lock and need
 * to be set before such a thread starts. No call leads to a status callback; a test makes those
 * itself.
 */
#pragma once
// A meeting SDK that records the join, start and web-URL calls it receives
// and answers them with chosen codes. It has no controllers.

#include "mivosdk/MivoSDK.h"
#include "mivosdk/MivoSDKMeetingService.h"

#include <functional>
#include <mutex>
#include <vector>

namespace mivo::test {

class FakeMeetingService final : public MivoSDKMeetingService {
public:
    void setDelegate(MivoSDKMeetingServiceDelegate* d) override { delegate = d; }
    MivoSDKError joinMeeting(const MivoSDKJoinMeetingElements& e) override
    {
        {
            // The lock ends with this block, before the hook runs. A hook that calls joinCount()
            // locks the same mutex, which is not recursive, and would otherwise deadlock.
            std::lock_guard lock(mutex);
            joins.push_back(e);
        }
        if (duringJoin)
            duringJoin(); // on the caller's thread, inside the call
        // Read after the hook, so duringJoin can still change the answer to the call in progress.
        return joinCode;
    }
    MivoSDKError startMeetingWithMAK(const MivoSDKStartMeetingUseMakElements& e) override
    {
        std::lock_guard lock(mutex);
        starts.push_back(e);
        return startCode;
    }
    MivoSDKError handleMivoWebUrlAction(const QString& url) override
    {
        std::lock_guard lock(mutex);
        webUrls.push_back(url);
        return webUrlCode;
    }
    MivoSDKError leaveMeetingWithCmd(LeaveMeetingCmd cmd) override
    {
        std::lock_guard lock(mutex);
        leaves.push_back(cmd);
        return MivoSDKError_Success;
    }
    // Stays at what the test set; joining or leaving does not move it.
    MivoSDKMeetingStatus getMeetingStatus() const override { return status; }
    std::optional<QString> getMeetingProperty(MeetingPropertyCmd c) const override
    {
        // Other properties are reported as absent, and so is the number until a test sets it.
        return c == MeetingPropertyCmd_MeetingNumber ? meetingNumber : std::nullopt;
    }
    MivoSDKMeetingType getMeetingType() const override { return MivoSDKMeetingType_Normal; }
    MivoSDKMeetingActionController* getMeetingActionController() override { return nullptr; }
    MivoSDKASController* getASController() override { return nullptr; }
    MivoSDKWebinarController* getWebinarController() override { return nullptr; }
    MivoSDKNewBreakoutRoomController* getNewBreakoutRoomController() override { return nullptr; }
    MivoSDKMeetingUIController* getMeetingUIController() override { return nullptr; }
    MivoSDKWaitingRoomController* getWaitingRoomController() override { return nullptr; }
    MivoSDKCloseCaptionController* getCloseCaptionController() override { return nullptr; }
    MivoSDKReactionController* getReactionController() override { return nullptr; }
    MivoSDKQAController* getQAController() override { return nullptr; }
    MivoSDKMeetingPollingController* getMeetingPollingController() override { return nullptr; }
    MivoSDKSignInterpretationController* getSignInterpretationController() override { return nullptr; }
    MivoSDKMeetingChatController* getMeetingChatController() override { return nullptr; }

    std::size_t joinCount()
    {
        std::lock_guard lock(mutex);
        return joins.size();
    }
    // Returns a copy made under the lock, so a later join that reallocates the list cannot
    // invalidate it. At least one join must have been recorded, since back() on an empty vector is
    // undefined.
    MivoSDKJoinMeetingElements lastJoin()
    {
        std::lock_guard lock(mutex);
        return joins.back();
    }

    std::function<void()> duringJoin;
    std::mutex mutex;
    std::vector<MivoSDKJoinMeetingElements> joins;
    std::vector<MivoSDKStartMeetingUseMakElements> starts;
    std::vector<QString> webUrls;
    std::vector<LeaveMeetingCmd> leaves;
    MivoSDKError joinCode = MivoSDKError_Success;
    MivoSDKError startCode = MivoSDKError_Success;
    MivoSDKError webUrlCode = MivoSDKError_Success;
    MivoSDKMeetingStatus status = MivoSDKMeetingStatus_Idle;
    std::optional<QString> meetingNumber;
    // Stored for the test's use and not called by this class.
    MivoSDKMeetingServiceDelegate* delegate = nullptr;
};

class FakeMeetingSdk final : public MivoSDK {
public:
    MivoSDKError initSDKWithParams(const MivoSDKInitParams&) override { return MivoSDKError_Success; }
    bool isInitialized() const override { return true; }
    QString getSDKVersionNumber() const override { return QStringLiteral("fake"); }
    MivoSDKError unInitSDK() override { return MivoSDKError_Success; }
    MivoSDKAuthService* getAuthService() override { return nullptr; }
    // The pointer leads into this object and is valid just as long as the fake lives.
    MivoSDKMeetingService* getMeetingService() override { return hasService ? &service : nullptr; }
    MivoSDKSettingService* getSettingService() override { return nullptr; }

    FakeMeetingService service;
    bool hasService = true;
};

} // namespace mivo::test
