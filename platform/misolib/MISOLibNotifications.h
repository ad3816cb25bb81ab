#pragma once
// The notifications the output library posts on the program's notification
// centre (always delivered on the main thread), with their user-info keys.

namespace mivo {

// The destination list or a destination's details changed.
inline constexpr const char* MISOLibStreamOutputsChangedNotification = "MISOLibStreamOutputsChangedNotification";
inline constexpr const char* MISOLibStreamDetailChangedNotification = "MISOLibStreamDetailChangedNotification";
// The NDI configuration changed: outputs of that kind are to be made again.
inline constexpr const char* MISOLibNDIConfigDidChangeNotification = "MISOLibNDIConfigDidChangeNotification";
// A device or display came back; the object is the output object concerned.
inline constexpr const char* MISOLibBMDDeviceReconnectedNotification = "MISOLibBMDDeviceReconnected";
inline constexpr const char* MISOLibAJADeviceReconnectedNotification = "MISOLibAJADeviceReconnected";
inline constexpr const char* MISOLibScreenOutputReconnectedNotification = "MISOLibScreenOutputReconnected";
// An SDI card's channels changed state (a sibling took UHD, a device left).
inline constexpr const char* MISOLibAJACardStateChangedNotification = "MISOLibAJACardStateChangedNotification";
// An output entered or left video loss; the object is the output object.
inline constexpr const char* MISOLibStreamVideoLossChangedNotification = "MISOLibStreamVideoLossChangedNotification";
inline constexpr const char* MISOLibStreamVideoLossInLossKey = "MISOLibStreamVideoLossInLossKey";
inline constexpr const char* MISOLibStreamVideoLossRcvdFPSKey = "MISOLibStreamVideoLossRcvdFPSKey";
inline constexpr const char* MISOLibStreamVideoLossSentFPSKey = "MISOLibStreamVideoLossSentFPSKey";
// The global share-cursor drawing switch changed.
inline constexpr const char* MISOLibDisplayShareCursorDidChangeNotification =
    "MISOLibDisplayShareCursorDidChangeNotification";

} // namespace mivo
