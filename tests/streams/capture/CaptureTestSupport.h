#pragma once
// A simulated meeting on virtual time with the meeting session, the stream
// manager, the capture rights and the controller wired as in the program;
// the capture engine's neighbours record what they are asked, in order.

#include "streams/capture/CaptureEngineController.h"
#include "streams/capture/CaptureNeighbours.h"
#include "streams/capture/CaptureStartup.h"
#include "streams/capture/RecordingManager.h"
#include "streams/capture/StreamManager.h"

#include "../StreamsTestSupport.h"

#include "mivosdk/sim/SimMeeting.h"

#include "core/Observable.h"

#include <QStringList>

#include <memory>
#include <vector>

namespace mivo::test {

class CaptureFixture : public StreamsFixture {
protected:
    void SetUp() override;
    void TearDown() override;

public: // reachable from the cases' trigger functions
    // Joins the simulated meeting as `role` and lets the status sequence run.
    void join(UserRole role);
    // Virtual time in small steps, serving the main thread's queue at each.
    void settle(Duration d);

    MOSCStreamManager& engine() { return MOSCStreamManager::shared(); }
    MOSCRecordingManager& rights() { return MOSCRecordingManager::shared(); }
    CaptureEngineController& controller() { return CaptureEngineController::shared(); }
    MISOStreamManagerState state() { return engine().state(); }
    bool logged(int level, const QString& text);
    int loggedCount(int level, const QString& text);
    // The lines at `level` that hold `part`.
    QStringList linesWith(int level, const QString& part);
    // Forgets the lines looked at so far.
    void clearLog();

    std::shared_ptr<mivosdk::sim::SimMeeting> sim;
    // What the neighbours were asked, in order.
    QStringList calls;
    // Every engine state entered, in order.
    std::vector<MISOStreamManagerState> states;
    int stateNotifications = 0;
    int abilityNotifications = 0;

private:
    std::vector<std::pair<int, QString>> log_;
    Subscription stateWatch_;
    Subscription stateNote_;
    Subscription abilityNote_;
};

} // namespace mivo::test
