#pragma once
// Webinar roles: panelists, attendees and who may talk.

#include "mivosdk/MivoSDKDef.h"

#include <QString>

#include <cstdint>
#include <optional>

// Callbacks on the main thread, one at a time (the contract is in MivoSDK.h);
// every one has an empty default.
class MivoSDKWebinarControllerDelegate {
public:
    virtual ~MivoSDKWebinarControllerDelegate();

    // Results of PromoteAttendee2Panelist / DepromotePanelist2Attendee; the
    // value names the user whose role changed.
    virtual void onPromoteAttendee2PanelistResultNoti(std::uint32_t result) { (void)result; }
    virtual void onDepromotePanelist2AttendeeResultNoti(std::uint32_t result) { (void)result; }
};

class MivoSDKWebinarController {
public:
    virtual ~MivoSDKWebinarController();
    // Not owned; null removes it. Returns once no callback to the previous
    // delegate runs and none will start, so the delegate may be destroyed
    // then (MivoSDK.h). It must outlive its installation.
    virtual void setDelegate(MivoSDKWebinarControllerDelegate* delegate) = 0;
    virtual MivoSDKError PromoteAttendee2Panelist(MivoSDKUserID userID) = 0;
    virtual MivoSDKError DepromotePanelist2Attendee(MivoSDKUserID userID) = 0;
    virtual MivoSDKError AllowAttendeeTalk(MivoSDKUserID userID) = 0;
    virtual MivoSDKError DisallowAttendeeTalk(MivoSDKUserID userID) = 0;
    // None outside a webinar.
    virtual std::optional<MivoSDKUserIDList> getAttendeeList() = 0;
};
