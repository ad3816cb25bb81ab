/*
 * Gives each in-process notification a constant whose text serves as its key, so that the code
 * that posts and the code that observes agree without spelling the string twice.
 * NotificationCenter is keyed by that text, not by the constant, so two constants with equal text
 * would share their observers.
 */
#pragma once
// Names of the in-process notifications, with the strings they post.

namespace mivo {

inline constexpr const char* MOSCMeetingStartNotification = "MOSC_NOTIFY_MEETING_START";
inline constexpr const char* MOSCMeetingEndNotification = "MOSC_NOTIFY_MEETING_END";
inline constexpr const char* MOSCMeetingReconnectingNotification = "MOSC_NOTIFY_MEETING_RECONNECTING";
inline constexpr const char* MOSCParticipantListChangedNotification = "MOSC_NOTIFY_PARTICIPANTLIST_CHANGED";
inline constexpr const char* MOSCParticipantDetailChangedNotification = "MOSC_NOTIFY_PARTICIPANT_DETAIL_CHANGED";
inline constexpr const char* MOSCParticipantFilterPropertyChangedNotification =
    "MOSC_NOTIFY_PARTICIPANT_FILTER_PROPERTY_CHANGED";
inline constexpr const char* MOSCHostsChangedNotification = "MOSC_NOTIFY_HOSTS_CHANGED";
inline constexpr const char* MOSCSpotlightChangedNotification = "MOSC_NOTIFY_SPOTLIGHT_CHANGED";
inline constexpr const char* MOSCGalleryChangedNotification = "MOSC_NOTIFY_GALLERY_CHANGED";
inline constexpr const char* MOSCActiveSpeakerChangedNotification = "MOSC_NOTIFY_ACTIVE_SPEAKER_CHANGED";
inline constexpr const char* MOSCActiveScreenshareUserChangedNotification =
    "MOSC_NOTIFY_ACTIVE_SCREENSHARE_USER_CHANGED";
inline constexpr const char* MOSCCaptureAbilityChangedNotification = "MOSC_NOTIFY_CAPTURE_ABILITY_CHANGED";
// Code that spells this text out instead of using the constant has to match it letter for letter:
// the constant's own name plays no part.
inline constexpr const char* MOSCRecordingStatusStartedNotification = "MOSC_NOTIFY_RECODING_STATUS_STARTED";
inline constexpr const char* MOSCRecordingStatusStoppedNotification = "MOSC_NOTIFY_RECODING_STATUS_STOPPED";
// This text has no NOTIFY part and starts with MISO, so a match on the others' common prefix
// misses it.
inline constexpr const char* MISOStreamManagerStateChangedNotification = "MISO_STREAM_MANAGER_STATE_CHANGED";
// The machine's cameras changed (one plugged in or pulled out); posted by
// the composition root, which knows where the cameras come from.
inline constexpr const char* MOSCCameraDevicesChangedNotification = "MOSC_NOTIFY_CAMERA_DEVICES_CHANGED";

} // namespace mivo
