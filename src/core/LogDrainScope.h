#pragma once
// A main-thread task that writes log lines in bursts (the OSC endpoint's
// turn: a few lines per message it answers) hands them to the log itself,
// at its end, instead of posting a drain task to the event loop for them.
// While a scope lives on the main thread, a line queued from this thread
// posts nothing: the scope notes its log and drains it when it ends, so a
// burst costs no wake-up of the event loop and no turn of its own. Lines
// queued from other threads meanwhile are drained as always (a posted task),
// or with the scope's, whichever comes first. Scopes nest: the outermost
// drains.

#include <QPointer>

#include <vector>

namespace mivo {

class MOSCLoggingModel;

class MOSCLogDrainScope {
public:
    MOSCLogDrainScope();  // main thread
    ~MOSCLogDrainScope(); // drains the logs lines were queued to meanwhile
    MOSCLogDrainScope(const MOSCLogDrainScope&) = delete;
    MOSCLogDrainScope& operator=(const MOSCLogDrainScope&) = delete;

private:
    friend class MOSCLoggingModel;
    // The scope a drain of this thread goes to, if any.
    static MOSCLogDrainScope*& current();
    void note(MOSCLoggingModel* model);

    MOSCLogDrainScope* outer_ = nullptr;
    std::vector<QPointer<MOSCLoggingModel>> logs_;
};

} // namespace mivo
