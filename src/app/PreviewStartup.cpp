#include "PreviewStartup.h"

#include "MeetingDevicesStartup.h"

#include "ui/meeting/MeetingViewSlots.h"
#include "ui/preview/MeetingVideoPreview.h"
#include "ui/shell/SettingsModel.h"
#include "videoin/preview/Camera.h"
#include "videoin/preview/DuplicatePreviewSpaceGate.h"
#include "videoin/preview/MeetingVideoPreviewModel.h"
#include "videoin/preview/QtCameraCapture.h"
#include "videoin/preview/TestPictureCapture.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QWidget>
#include <QWindow>

namespace mivo {

namespace {

using videoin::MISODuplicatePreviewSpaceGate;

// The control window's key, minimise and show changes, told to the gate.
class WindowEvents final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        switch (e->type()) {
        case QEvent::ActivationChange:
        case QEvent::WindowStateChange:
        case QEvent::Show:
        case QEvent::Hide:
            if (MISODuplicatePreviewSpaceGate::hasShared())
                MISODuplicatePreviewSpaceGate::shared().windowEvent();
            break;
        default: break;
        }
        return false;
    }
};

} // namespace

void installMeetingPreviews(std::function<QWidget*()> controlWindow)
{
    // The machine's cameras where it has any; else the meeting's own stand in with a test picture.
    if (videoin::QtCameraCapture::camerasPresent())
        videoin::MeetingVideoPreviewModel::setCaptureBackend(std::make_shared<videoin::QtCameraCapture>());
    else
        videoin::MeetingVideoPreviewModel::setCaptureBackend(videoin::TestPictureCapture::overMeetingCameras());
    // A camera plugged into the machine or pulled out: the meeting's device lists are read again.
    videoin::QtCameraCapture::watchSystemCameras(qApp, postCameraDevicesChanged);

    auto& gate = MISODuplicatePreviewSpaceGate::create();
    auto watched = std::make_shared<QPointer<QWidget>>();
    const auto window = [controlWindow, watched]() -> QWidget* {
        QWidget* w = controlWindow();
        if (w && *watched != w) {
            *watched = w;
            w->installEventFilter(new WindowEvents(w));
        }
        return w;
    };
    gate.setWindowProbe({
        [window] { return window() != nullptr; },
        [window] { return window()->isMinimized(); },
        // A window on another desktop is unmapped there: not exposed.
        [window] {
            QWidget* w = window();
            return w->isVisible() && w->windowHandle() && w->windowHandle()->isExposed();
        },
    });
    QObject::connect(qApp, &QGuiApplication::applicationStateChanged, qApp, [](Qt::ApplicationState state) {
        if (!MISODuplicatePreviewSpaceGate::hasShared())
            return;
        if (state == Qt::ApplicationActive)
            MISODuplicatePreviewSpaceGate::shared().appDidBecomeActive();
        else
            MISODuplicatePreviewSpaceGate::shared().appDidResignActive();
    });

    // The Meeting tab's panel and the return feed show the same preview; two views of one input share
    // its feed, which runs until both are gone.
    ui::MeetingViewSlots::fill(ui::MeetingViewSlot::panelPreview,
                               [](QWidget* parent) { return ui::makeMeetingVideoPreview(parent, QSize(400, 225)); });
    ui::MeetingViewSlots::fill(ui::MeetingViewSlot::returnFeedPreview,
                               [](QWidget* parent) { return ui::makeMeetingVideoPreview(parent, QSize(145, 82)); });
    // The In-meeting settings page shows the local camera only while the settings window is shown.
    ui::MeetingViewSlots::fill(ui::MeetingViewSlot::settingsPreview, [](QWidget* parent) {
        return new ui::MeetingVideoPreview(ui::ApplicationSettingsViewModel::shared().isSettingsWindowVisible, parent);
    });
}

void stopCameraPreviewsForQuit() { videoin::MISOCameraPreviewTermination::stopAllSessions(); }

} // namespace mivo
