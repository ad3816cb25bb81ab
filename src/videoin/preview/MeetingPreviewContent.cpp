/*
 * Maps a set of facts to one preview content, and a content to its caption or placeholder text.
 * The functions keep no state, so the same facts give the same answer. In both choosers the tests
 * run in order of precedence and the first that applies wins.
 */
#include "videoin/preview/MeetingPreviewContent.h"

namespace mivo::videoin {

MeetingPreviewContent chooseMeetingPreviewContent(const MeetingPreviewFacts& f)
{
    switch (f.source) {
    case MeetingCameraSource::ndi: return MeetingPreviewContent::ndiInput;
    case MeetingCameraSource::sdi: return MeetingPreviewContent::sdiInput;
    case MeetingCameraSource::aja: return MeetingPreviewContent::ajaInput;
    // Only the camera source goes on to the tests below; with ndi, for instance, the answer is
    // ndiInput even in a meeting with the video off.
    case MeetingCameraSource::camera: break;
    }
    // Stands before the switch test: in a meeting with localVideoOn false and the switch set, the
    // result is videoOffCard, not previewOff. Outside a meeting the participant facts are not
    // looked at.
    if (f.inMeeting && (!f.haveLocalParticipant || !f.localVideoOn))
        return MeetingPreviewContent::videoOffCard;
    if (f.disableDuplicateCameraPreview)
        return MeetingPreviewContent::previewOff;
    return f.controlWindowOnActiveSpace ? MeetingPreviewContent::camera : MeetingPreviewContent::previewPaused;
}

MeetingPreviewContent chooseSettingsPreviewContent(const MeetingPreviewFacts& f, bool settingsWindowVisible)
{
    switch (f.source) {
    case MeetingCameraSource::ndi: return MeetingPreviewContent::ndiInput;
    case MeetingCameraSource::sdi: return MeetingPreviewContent::sdiInput;
    case MeetingCameraSource::aja: return MeetingPreviewContent::ajaInput;
    case MeetingCameraSource::camera: break;
    }
    if (f.disableDuplicateCameraPreview)
        return MeetingPreviewContent::previewOff;
    // Reached only with the switch clear, so a hidden settings window with previews switched off
    // still reads previewOff.
    if (!settingsWindowVisible)
        return MeetingPreviewContent::previewUnavailable;
    return f.controlWindowOnActiveSpace ? MeetingPreviewContent::camera : MeetingPreviewContent::settingsPreviewPaused;
}

QString inputPreviewCaption(MeetingPreviewContent content)
{
    switch (content) {
    case MeetingPreviewContent::ndiInput: return QStringLiteral("NDI Input");
    case MeetingPreviewContent::sdiInput: return QStringLiteral("Blackmagic Input");
    case MeetingPreviewContent::ajaInput: return QStringLiteral("AJA Input");
    default: return {};
    }
}

QString meetingPreviewPlaceholderText(MeetingPreviewContent content)
{
    switch (content) {
    case MeetingPreviewContent::previewOff: return QStringLiteral("Preview off");
    case MeetingPreviewContent::previewPaused: return QStringLiteral("Preview paused — open MivoISO desktop");
    case MeetingPreviewContent::previewUnavailable: return QStringLiteral("Preview unavailable");
    case MeetingPreviewContent::settingsPreviewPaused:
        return QStringLiteral("Preview paused — switch to the desktop where MivoISO is open");
    default: return {};
    }
}

} // namespace mivo::videoin
