#pragma once
// Value types shared by every part of the meeting SDK interface.
//
// Every enumeration is an unscoped enumeration over a fixed 32-bit type, so
// that any value the meeting client sends (also one without a name here) can
// be carried, compared with plain numbers and described (MivoSDKErrorHelp.h).

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

// SDK user ids are unsigned 32-bit; lists of them come in the SDK's order.
using MivoSDKUserID = std::uint32_t;
using MivoSDKUserIDList = std::vector<MivoSDKUserID>;

// Result of every SDK call: 0 success, 8 too frequent (retry later), any
// other value a failure.
enum MivoSDKError : std::uint32_t {
    MivoSDKError_Success = 0,
    MivoSDKError_Failed = 1,
    MivoSDKError_Uninitialize = 2,
    MivoSDKError_ServiceFailed = 3,
    MivoSDKError_WrongUsage = 4,
    MivoSDKError_InvalidParameter = 5,
    MivoSDKError_NoPermission = 6,
    MivoSDKError_NoRecordingInProgress = 7,
    MivoSDKError_TooFrequentCall = 8,
    MivoSDKError_UnSupportedFeature = 9,
    MivoSDKError_EmailLoginIsDisabled = 10,
    MivoSDKError_ModuleLoadFail = 11,
    MivoSDKError_NoVideoData = 12,
    MivoSDKError_NoAudioData = 13,
    MivoSDKError_NoShareData = 14,
    MivoSDKError_NoVideoDeviceFound = 15,
    MivoSDKError_DeviceError = 16,
    MivoSDKError_NotInMeeting = 17,
    MivoSDKError_InitDevice = 18,
    MivoSDKError_CanNotChangeVirtualDevice = 19,
    MivoSDKError_PreprocessRawdataError = 20,
    MivoSDKError_NoLicense = 21,
    MivoSDKError_Malloc_Failed = 22,
    MivoSDKError_ShareCannotSubscribeMyself = 23,
    MivoSDKError_NeedUserConfirmRecordDisclaimer = 24,
    MivoSDKError_UnKnown = 25,
    MivoSDKError_NotJoinAudio = 26,
    MivoSDKError_HardwareDontSupport = 27,
    MivoSDKError_DomainDontSupport = 28,
    MivoSDKError_FileTransferError = 29,
    MivoSDKError_NoBreakoutRoomsCreated = 30,
};

// Result of SDK authorisation (onMivoSDKAuthReturn); 0 is success.
enum MivoSDKAuthError : std::uint32_t {
    MivoSDKAuthError_Success = 0,
    MivoSDKAuthError_KeyOrSecretEmpty = 1,
    MivoSDKAuthError_KeyOrSecretWrong = 2,
    MivoSDKAuthError_AccountNotSupport = 3,
    MivoSDKAuthError_AccountNotEnableSDK = 4,
    MivoSDKAuthError_Unknown = 5,
    MivoSDKAuthError_ServiceBusy = 6,
    MivoSDKAuthError_None = 7,
    MivoSDKAuthError_OverTime = 8,
    MivoSDKAuthError_NetworkIssue = 9,
    MivoSDKAuthError_ClientIncompatible = 10,
    MivoSDKAuthError_JwtTokenWrong = 11,
    MivoSDKAuthError_JwtTokenExpired = 12,
};

// Meeting status, 0 to 15 (11 has no meaning).
enum MivoSDKMeetingStatus : std::uint32_t {
    MivoSDKMeetingStatus_Idle = 0,
    MivoSDKMeetingStatus_Connecting = 1,
    MivoSDKMeetingStatus_WaitingForHost = 2,
    MivoSDKMeetingStatus_InMeeting = 3,
    MivoSDKMeetingStatus_Disconnecting = 4,
    MivoSDKMeetingStatus_Reconnecting = 5,
    MivoSDKMeetingStatus_Failed = 6,
    MivoSDKMeetingStatus_Ended = 7,
    MivoSDKMeetingStatus_AudioReady = 8,
    MivoSDKMeetingStatus_OtherMeetingInProgress = 9,
    MivoSDKMeetingStatus_InWaitingRoom = 10,
    MivoSDKMeetingStatus_Webinar_Promote = 12,
    MivoSDKMeetingStatus_Webinar_Depromote = 13,
    MivoSDKMeetingStatus_Join_Breakout_Room = 14,
    MivoSDKMeetingStatus_Leave_Breakout_Room = 15,
};

// Why a join or start failed (with status 6) or a meeting went wrong.
enum MivoSDKMeetingError : std::uint32_t {
    MivoSDKMeetingError_Success = 0,
    MivoSDKMeetingError_ConnectionError = 1,
    MivoSDKMeetingError_ReconnectFailed = 2,
    MivoSDKMeetingError_MMRError = 3,
    MivoSDKMeetingError_PasswordError = 4,
    MivoSDKMeetingError_SessionError = 5,
    MivoSDKMeetingError_MeetingOver = 6,
    MivoSDKMeetingError_MeetingNotStart = 7,
    MivoSDKMeetingError_MeetingNotExist = 8,
    MivoSDKMeetingError_UserFull = 9,
    MivoSDKMeetingError_ClientIncompatible = 10,
    MivoSDKMeetingError_NoMMR = 11,
    MivoSDKMeetingError_MeetingLocked = 12,
    MivoSDKMeetingError_MeetingRestricted = 13,
    MivoSDKMeetingError_MeetingJBHRestricted = 14,
    MivoSDKMeetingError_EmitWebRequestFailed = 15,
    MivoSDKMeetingError_StartTokenExpired = 16,
    MivoSDKMeetingError_VideoSessionError = 17,
    MivoSDKMeetingError_AudioAutoStartError = 18,
    MivoSDKMeetingError_RegisterWebinarFull = 19,
    MivoSDKMeetingError_RegisterWebinarHostRegister = 20,
    MivoSDKMeetingError_RegisterWebinarPanelistRegister = 21,
    MivoSDKMeetingError_RegisterWebinarDeniedEmail = 22,
    MivoSDKMeetingError_RegisterWebinarEnforceLogin = 23,
    MivoSDKMeetingError_MCCertificateChanged = 24,
    MivoSDKMeetingError_VanityNotExist = 27,
    MivoSDKMeetingError_JoinWebinarWithSameEmail = 28,
    MivoSDKMeetingError_DisallowHostMeeting = 29,
    MivoSDKMeetingError_WriteConfigFile = 50,
    MivoSDKMeetingError_ForbidToJoinInternalMeeting = 60,
    MivoSDKMeetingError_RemovedByHost = 61,
    MivoSDKMeetingError_HostDisallowOutsideUserJoin = 62,
    MivoSDKMeetingError_UnableToJoinExternalMeeting = 63,
    MivoSDKMeetingError_BlockedByAccountAdmin = 64,
    MivoSDKMeetingError_NeedSignInForPrivateMeeting = 82,
    MivoSDKMeetingError_NeedConfirmLink = 88,
    MivoSDKMeetingError_NeedConfirmLinkNotExist = 89,
    MivoSDKMeetingError_Unknown = 100,
    MivoSDKMeetingError_None = 101,
    MivoSDKMeetingError_AppPrivilegeTokenError = 500,
    MivoSDKMeetingError_AuthorizedUserNotInMeeting = 501,
    MivoSDKMeetingError_OnBehalfTokenConflictLoginError = 502,
    MivoSDKMeetingError_MissingHostPrivilegeToken = 503,
    MivoSDKMeetingError_AnonymousJoinNotAllowed = 504,
    MivoSDKMeetingError_InvalidOnBehalfToken = 505,
    MivoSDKMeetingError_TokenMismatchMeeting = 506,
    MivoSDKMeetingError_UserEmailMismatch = 1143,
};

// Why a meeting ended (with status 7).
enum EndMeetingReason : std::uint32_t {
    EndMeetingReason_None = 0,
    EndMeetingReason_KickByHost = 1,
    EndMeetingReason_EndByHost = 2,
    EndMeetingReason_JBHTimeOut = 3,
    EndMeetingReason_NoAttendee = 4,
    EndMeetingReason_HostStartAnotherMeeting = 5,
    EndMeetingReason_FreeMeetingTimeOut = 6,
    EndMeetingReason_EndByAuthorizedUserLeave = 8,
    EndMeetingReason_Undefined = 100,
};

// A user's role in the meeting.
enum UserRole : std::uint32_t {
    UserRole_None = 0,
    UserRole_Host = 1,
    UserRole_CoHost = 2,
    UserRole_Attendee = 3,
    UserRole_Panelist = 4,
    UserRole_BreakoutRoom_Moderator = 5,
};

// A user's microphone. 2, 4 and 6 mean unmuted.
enum MivoSDKAudioStatus : std::uint32_t {
    MivoSDKAudioStatus_None = 0,
    MivoSDKAudioStatus_Audio_Muted = 1,
    MivoSDKAudioStatus_Audio_UnMuted = 2,
    MivoSDKAudioStatus_Audio_Muted_ByHost = 3,
    MivoSDKAudioStatus_Audio_UnMuted_ByHost = 4,
    MivoSDKAudioStatus_Audio_MutedAll_ByHost = 5,
    MivoSDKAudioStatus_Audio_UnMutedAll_ByHost = 6,
};

// How a user is connected to the meeting's audio (getType). 1 is computer
// audio, the type whose raw audio the program takes.
enum MivoSDKAudioType : std::uint32_t {
    MivoSDKAudioType_None = 0,
    MivoSDKAudioType_VoIP = 1,
    MivoSDKAudioType_Phone = 2,
    MivoSDKAudioType_Unknown = 3,
};

// A user's camera as the meeting sees it.
enum MivoSDKVideoStatus : std::uint32_t {
    MivoSDKVideoStatus_Off = 0,
    MivoSDKVideoStatus_On = 1,
    MivoSDKVideoStatus_Muted_ByHost = 2,
    MivoSDKVideoStatus_None = 3,
    MivoSDKVideoStatus_NotReceiving = 4,
};

// Commands of actionMeetingWithCmd(cmd, userID, onScreen).
enum ActionMeetingCmd : std::uint32_t {
    ActionMeetingCmd_MuteVideo = 0,
    ActionMeetingCmd_UnMuteVideo = 1,
    ActionMeetingCmd_MuteAudio = 2,
    ActionMeetingCmd_UnMuteAudio = 3,
    ActionMeetingCmd_EnableUnmuteBySelf = 4,
    ActionMeetingCmd_DisableUnmuteBySelf = 5,
    ActionMeetingCmd_MuteAll = 6,
    ActionMeetingCmd_UnmuteAll = 7,
    // Joins the local user to the meeting's computer audio (user 0).
    ActionMeetingCmd_JoinVoip = 13,
};

// leaveMeetingWithCmd: 0 leave, 1 end the meeting for everyone.
enum LeaveMeetingCmd : std::uint32_t {
    LeaveMeetingCmd_Leave = 0,
    LeaveMeetingCmd_End = 1,
};

// getMeetingProperty keys; 5 gives the meeting number as text.
enum MeetingPropertyCmd : std::uint32_t {
    MeetingPropertyCmd_Topic = 0,
    MeetingPropertyCmd_InviteEmailTemplate = 1,
    MeetingPropertyCmd_InviteEmailTitle = 2,
    MeetingPropertyCmd_JoinMeetingUrl = 3,
    MeetingPropertyCmd_MeetingHostTag = 4,
    MeetingPropertyCmd_MeetingNumber = 5,
    MeetingPropertyCmd_MeetingID = 6,
    MeetingPropertyCmd_MeetingPassword = 7,
};

enum MivoSDKMeetingType : std::uint32_t {
    MivoSDKMeetingType_None = 0,
    MivoSDKMeetingType_Normal = 1,
    MivoSDKMeetingType_BreakoutRoom = 2,
    MivoSDKMeetingType_Webinar = 3,
};

// User types of the join (102) and start (5) elements.
enum MivoSDKUserType : std::uint32_t {
    MivoSDKUserType_APIUser = 99,
    MivoSDKUserType_MivoUser = 100,
    MivoSDKUserType_SSOUser = 101,
    MivoSDKUserType_WithoutLogin = 102,
    MivoSDKUserType_MAKUser = 5,
};

// Answer of canPinToFirstView / canPinToSecondView.
enum MivoSDKPinResult : std::uint32_t {
    MivoSDKPinResult_Success = 0,
    MivoSDKPinResult_Fail_NotEnoughUsers = 1,
    MivoSDKPinResult_Fail_ToMuchPinnedUsers = 2,
    MivoSDKPinResult_Fail_UserCannotBePinned = 3,
    MivoSDKPinResult_Fail_VideoModeDoNotSupport = 4,
    MivoSDKPinResult_Fail_NoPrivilegeToPin = 5,
    MivoSDKPinResult_Fail_MeetingDoNotSupport = 6,
    MivoSDKPinResult_Fail_TooManyUsers = 7,
    MivoSDKPinResult_Unknown = 100,
};

// Answer of canSpotlight: 0 and 2 (the list is full, room can be made) allow it.
enum MivoSDKSpotlightResult : std::uint32_t {
    MivoSDKSpotlightResult_Success = 0,
    MivoSDKSpotlightResult_Fail_NotEnoughUsers = 1,
    MivoSDKSpotlightResult_Fail_ToMuchSpotlightedUsers = 2,
    MivoSDKSpotlightResult_Fail_UserCannotBeSpotlighted = 3,
    MivoSDKSpotlightResult_Fail_UserWithoutVideo = 4,
    MivoSDKSpotlightResult_Fail_NoPrivilegeToSpotlight = 5,
    MivoSDKSpotlightResult_Fail_UserNotSpotlighted = 6,
    MivoSDKSpotlightResult_Unknown = 100,
};

// Limits of the meeting's video layout lists.
inline constexpr std::size_t kMivoSDKMaxSpotlightedUsers = 9;
inline constexpr std::size_t kMivoSDKMaxPinnedUsersFirstView = 9;
inline constexpr std::size_t kMivoSDKMaxPinnedUsersSecondView = 1;
