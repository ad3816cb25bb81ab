#include "videoin/preview/MeetingPreviewContent.h"

namespace mivo::videoin {

MeetingPreviewContent chooseMeetingPreviewContent(const MeetingPreviewFacts& f)
{
    switch (f.source) {
    case MeetingCameraSource::ndi: return MeetingPreviewContent::ndiInput;
    case MeetingCameraSource::sdi: return MeetingPreviewContent::sdiInput;
    case MeetingCameraSource::aja: return MeetingPreviewContent::ajaInput;
    case MeetingCameraSource::camera: break;
    }
    if (f.inMeeting && (!f.haveLocalParticipant || !f.localVideoOn))
        return MeetingPreviewContent::videoOffCard;
    if (f.disableDuplicateCameraPreview)
        return MeetingPreviewContent::previewOff;
    return f.controlWindowOnActiveSpace ? MeetingPreviewContent::camera : MeetingPreviewContent::previewPaused;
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
    default: return {};
    }
}

} // namespace mivo::videoin
