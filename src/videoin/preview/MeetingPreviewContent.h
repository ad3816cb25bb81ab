#pragma once
// What the meeting preview shows: the picture the meeting receives as this
// machine's camera. A capture input shows its own live preview whatever the
// meeting, the switch or the desktop; only the local camera honours them.

#include <QString>

namespace mivo::videoin {

enum class MeetingPreviewContent {
    ndiInput,
    sdiInput,
    ajaInput,
    videoOffCard,   // black, with the local participant's name
    previewOff,     // duplicate previews switched off
    camera,         // the local camera
    previewPaused,  // the control window is on another desktop or minimised
    // The In-meeting settings page only:
    previewUnavailable,    // the settings window is not shown
    settingsPreviewPaused, // the control window is on another desktop or minimised
};

// The meeting camera's source (the device model's virtual input mode).
enum class MeetingCameraSource { camera, ndi, sdi, aja };

struct MeetingPreviewFacts {
    MeetingCameraSource source = MeetingCameraSource::camera;
    bool inMeeting = false;
    bool haveLocalParticipant = false;
    bool localVideoOn = false;
    bool disableDuplicateCameraPreview = false;
    bool controlWindowOnActiveSpace = true;
};

MeetingPreviewContent chooseMeetingPreviewContent(const MeetingPreviewFacts& facts);
// The In-meeting settings page's preview: an input's own preview, else the
// local camera only while the switch allows it, the settings window is shown
// and the control window is on the active desktop (the meeting plays no part).
MeetingPreviewContent chooseSettingsPreviewContent(const MeetingPreviewFacts& facts, bool settingsWindowVisible);

// The caption of an input preview while it has no picture ("NDI Input", ...);
// empty for the other contents.
QString inputPreviewCaption(MeetingPreviewContent content);
// The centred text of a placeholder ("Preview off", ...); empty for the others.
QString meetingPreviewPlaceholderText(MeetingPreviewContent content);

} // namespace mivo::videoin
