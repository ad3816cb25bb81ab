#pragma once
// Scenario files: a timeline that drives the simulated meeting.
//
// A scenario names the meeting (number, passcode, topic), the local user,
// optional tunables, and a list of timed events (joins, leaves, renames,
// speech, hands, roles, audio, video, shares, chat, host requests, gallery
// order, dropped connections (the operator's or a participant's), the end of
// the meeting, operator actions that join or start the meeting through the
// program, simulated SDI devices plugged in or pulled out, and NDI stand-in
// sources coming and going on the network). The format is
// described in docs/scenario.md.
//
// Loading is all or nothing: a file with any fault is refused with a message
// that names the entry and the field, and nothing of it is applied.

#include "mivosdk/sim/SimMeeting.h"

#include "core/media/PcmSound.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace mivosdk::sim {

// A timed event for simulated hardware of the program, which the meeting
// does not know: the scenario checks its fields and, at its time, hands it to
// the program's handler.
struct ScenarioDeviceEvent {
    enum class Kind { SDIPlug, SDIUnplug, NDIAnnounce, NDIWithdraw };
    Kind kind = Kind::SDIPlug;
    QString maker;  // SDI: "bmd" or "aja"
    QString device; // a "bmd" device's persistent id (digits), an "aja" card's serial; NDI: the source's full name
    QString name;   // plug only: the device's name
    QString url;    // NDI announce only: the source's address (may be empty)
    int channels = 1;        // plug only: 1 to 16
    bool uhdCapable = true;  // plug only
    QString driverVersion;   // plug only: the maker's driver version the device reports; empty: none
    // SDI plug and NDI announce: what the stand-in plays instead of its
    // tones, read when the scenario was loaded (null: tones).
    std::shared_ptr<const mivo::media::PcmSound> sound;
};
using ScenarioDeviceHandler = std::function<void(const ScenarioDeviceEvent&)>;

class Scenario {
public:
    // Parses and checks a scenario. On a fault returns none and sets `error`.
    static std::optional<Scenario> parse(const QByteArray& json, QString* error);
    // Reads and parses a file; errors start with the file's path.
    static std::optional<Scenario> load(const QString& path, QString* error);
    // The built-in scenario: the local user starts the meeting as host, six
    // participants talk in turn, one raises a hand, one leaves and rejoins.
    static Scenario builtInDefault();
    static QJsonObject builtInDefaultJson();

    // Applies the meeting, local user and tunables to `meeting` and schedules
    // the timeline on the clock, starting now. Device events go to `devices`
    // (skipped and logged when there is none).
    void install(SimMeeting& meeting, ScenarioDeviceHandler devices = {}) const;

    QString meetingNumber() const { return meetingNumber_; }
    QString passcode() const { return passcode_; }
    QString topic() const { return topic_; }
    int eventCount() const;
    // Seconds from installation to the last event.
    double duration() const;

    struct Event;
    Scenario();
    ~Scenario();
    Scenario(const Scenario&);
    Scenario& operator=(const Scenario&);
    Scenario(Scenario&&) noexcept;
    Scenario& operator=(Scenario&&) noexcept;

private:
    QString meetingNumber_;
    QString passcode_;
    QString topic_;
    QString localName_;
    UserRole localRole_ = UserRole_Host;
    bool localWaitingRoom_ = false;
    std::optional<std::uint32_t> seed_;
    struct Settings;
    std::shared_ptr<const Settings> settings_;
    std::shared_ptr<const std::vector<Event>> events_;
};

// Loads `path` (the built-in scenario when empty) into the simulated meeting
// that is the shared SDK. Returns false with `error` set when the file is
// refused or the shared SDK is not the simulated meeting; nothing is then
// applied. Device events of the scenario go to `devices`.
bool installScenario(const QString& path, QString* error, ScenarioDeviceHandler devices = {});

// The program's way for scenario operator actions to join or start meetings
// (through its own meeting service). Forwarded to the current simulated meeting.
void setScenarioOperator(std::function<void(const OperatorAction&)> handler);

} // namespace mivosdk::sim
