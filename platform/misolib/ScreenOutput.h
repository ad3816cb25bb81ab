#pragma once
// Screen outputs: the output's picture, full screen in a borderless window
// on one display of this machine.
//
// The lane converts each picture into the back buffer of a triple buffer;
// a display timer on the main thread shows the newest finished buffer. No
// event is posted per frame, and neither side waits for the other. When
// its display goes away the output stops; when a display with the same
// identity comes back, "MISOLibScreenOutputReconnected" is posted with the
// output object and a restart brings the window back.

#include "misolib/MISOLib.h"
#include "misolib/StreamOutput.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

class QScreen;
class QWindow;

namespace mivo {

struct MISOLibDisplay {
    QString uuid;                 // identity kept across unplugging
    std::uint32_t displayID = 0;  // the number the system gave it
    QString name;
    QPointer<QScreen> screen;     // where the window goes
};

class MISOLibScreenOutput;

// The displays outputs can use, and their screen outputs.
class MISOLibScreens : public MISOLibComponent, public std::enable_shared_from_this<MISOLibScreens> {
public:
    MISOLibScreens();
    ~MISOLibScreens() override;

    QString componentName() const override { return QStringLiteral("Screens"); }
    void teardown() override;

    // Follows the application's screens as they come and go.
    void attachToApplication();
    static MISOLibDisplay describe(QScreen* screen);

    // Main thread. A display that comes back (same uuid) reconnects the
    // outputs that were on it.
    void addDisplay(const MISOLibDisplay& display);
    void removeDisplay(const QString& uuid);
    std::optional<MISOLibDisplay> display(const QString& uuid) const;
    std::vector<MISOLibDisplay> displays() const { return displays_; }

    // One destination entry per display, the same object while it exists.
    std::vector<MISOLibStreamOutputPtr> destinations();

    // The display showing the program's control window (empty: none, as
    // without windows). It is kept for that window: a full-screen output
    // there would cover it with no way back. Its destination cannot be
    // chosen (its tooltip says why), and a screen output on it holds its
    // window back, with a log line, until the control window is elsewhere;
    // then it is announced as reconnected, for a restart.
    void setControlDisplay(const QString& uuid);
    const QString& controlDisplay() const { return controlDisplay_; }
    static inline const QString kControlDisplayTooltip =
        QStringLiteral("This display shows the MivoISO window: a screen output needs another display");
    // A new output on display `uuid`.
    MISOLibStreamOutputPtr makeOutput(const QString& uuid, const QString& name);

private:
    void announceReturn(const QString& uuid, std::uint32_t displayID);
    std::shared_ptr<MISOLibScreenOutput> makeScreen(const QString& uuid, std::uint32_t displayID, const QString& name);

    std::vector<MISOLibDisplay> displays_;
    QString controlDisplay_;
    std::vector<std::pair<QString, std::shared_ptr<MISOLibScreenOutput>>> entries_;
    std::vector<std::weak_ptr<MISOLibScreenOutput>> outputs_;
    std::unique_ptr<QObject> context_;
};

// The destination of a screen output: one display. Handed around as a
// pointer that keeps its output alive.
class MISOLibScreenOutput final : public MISOLibOutputDestination {
public:
    static constexpr auto kDisplayInterval = std::chrono::milliseconds(16);

    MISOLibScreenOutput(std::weak_ptr<MISOLibScreens> screens, QString uuid, std::uint32_t displayID);

    QString className() const override { return QStringLiteral("MISOLibScreenOutput"); }
    bool amOrphaned() const override { return !present(); }
    // Not on the display kept for the control window.
    bool canAssign() const override;
    std::uint32_t capabilities() const override { return media::Display; }
    QString displayUUID() const { return uuid_; }
    std::uint32_t lastDisplayID() const { return lastDisplayID_; }
    QVariant valueForKey(const QString& key) const override;
    std::unique_ptr<OutputSink> makeSink() override;
    bool present() const override;
    QJsonObject archivePart() const override;

    // The window while the output runs (tests look into it).
    QWindow* window() const;
    // Paints the newest picture now, if there is one (the display timer's work).
    void presentNow();

private:
    friend class MISOLibScreens;

    std::weak_ptr<MISOLibScreens> screens_;
    QString uuid_;
    std::uint32_t lastDisplayID_;
};

MISOLibOutputKind makeScreenOutputKind(std::shared_ptr<MISOLibScreens> screens);

} // namespace mivo
