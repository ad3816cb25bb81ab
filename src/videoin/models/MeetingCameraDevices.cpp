#include "videoin/models/MeetingCameraDevices.h"

#include "core/ConsoleLines.h"

namespace mivo::videoin {

const char* rawInputModeName(RawInputMode mode)
{
    switch (mode) {
    case RawInputMode::NDI: return "ndi";
    case RawInputMode::SDI: return "sdi";
    case RawInputMode::AJA: return "aja";
    case RawInputMode::None: break;
    }
    return "none";
}

namespace {
QString tag(RawInputMode mode)
{
    switch (mode) {
    case RawInputMode::SDI: return QStringLiteral("SDI");
    case RawInputMode::AJA: return QStringLiteral("AJA");
    default: return QStringLiteral("NDI");
    }
}
} // namespace

bool RawInputCameraSwitch::isOwnVirtualCamera(const QString& deviceId, const QString& deviceName)
{
    return deviceId.startsWith(kVirtualPrefix) || deviceName.startsWith(kVirtualPrefix);
}

void RawInputCameraSwitch::line(const QString& text) const
{
    if (console)
        console(text);
    else
        writeConsoleLine(ConsoleStream::error, text.toStdString());
}

bool RawInputCameraSwitch::capture(const QString& deviceId, const QString& deviceName)
{
    if (deviceId.isEmpty() || isOwnVirtualCamera(deviceId, deviceName))
        return false;
    saved_ = deviceId;
    return true;
}

void RawInputCameraSwitch::activate(RawInputMode mode)
{
    if (saved_.isEmpty()) {
        const MeetingCamera selected = settings_.selectedCamera();
        capture(selected.deviceId, selected.deviceName);
    }
    mode_ = mode;
    const QString t = tag(mode);
    line(QStringLiteral("[%1-DM] activate%1Input — virtualInputMode=%2, savedCamera=%3")
             .arg(t, QString::fromLatin1(rawInputModeName(mode)), saved_.isEmpty() ? QStringLiteral("(nil)") : saved_));
    if (!saved_.isEmpty())
        return;
    // The selection may not be known yet: look again a second later.
    lateCapture_.start(std::chrono::seconds(1), false, [this] {
        if (mode_ == RawInputMode::None || !saved_.isEmpty())
            return;
        const MeetingCamera selected = settings_.selectedCamera();
        if (capture(selected.deviceId, selected.deviceName))
            line(QStringLiteral("[DM] scheduleLateCameraCaptureIfNeeded — captured cameraId=%1").arg(saved_));
    });
}

void RawInputCameraSwitch::deactivate(bool restoreCamera)
{
    const QString t = tag(mode_);
    mode_ = RawInputMode::None;
    lateCapture_.stop();
    line(QStringLiteral("[%1-DM] deactivate%1Input — restoreCamera=%2 savedCamera=%3")
             .arg(t, restoreCamera ? QStringLiteral("YES") : QStringLiteral("NO"),
                  saved_.isEmpty() ? QStringLiteral("(nil)") : saved_));
    if (!restoreCamera)
        return;
    if (!saved_.isEmpty()) {
        settings_.selectCamera(saved_);
    } else {
        // The first real camera; the program's own is no webcam to go back to.
        for (const auto& c : settings_.cameraList()) {
            if (c.deviceId.isEmpty() || isOwnVirtualCamera(c.deviceId, c.deviceName))
                continue;
            line(QStringLiteral("[%1-DM] No saved camera — selecting first available: %2").arg(t, c.deviceName));
            settings_.selectCamera(c.deviceId);
            break;
        }
    }
    saved_.clear();
}

void RawInputCameraSwitch::selectedCameraChanged(const QString& deviceId, const QString& deviceName)
{
    if (mode_ == RawInputMode::None || !saved_.isEmpty())
        return;
    if (capture(deviceId, deviceName))
        line(QStringLiteral("[DM] Late-captured cameraIdBeforeNDIInput=%1").arg(saved_));
}

} // namespace mivo::videoin
