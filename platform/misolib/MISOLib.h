#pragma once
// The output library's process-wide manager: its logger hook, its set-up
// and version log, and its part in the quit sequence.
//
// The library grows by components (outputs, recorder, audio devices,
// inputs). Each registers here and takes part in the life cycle: set-up and
// the version log in registration order, shut-down preparation and teardown
// in reverse order, so what was made last goes first.

#include "misolib/MISOLibLogger.h"

#include "core/SharedInstance.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>
#include <vector>

namespace mivo {

class MISOLibComponent {
public:
    virtual ~MISOLibComponent() = default;
    virtual QString componentName() const = 0;
    virtual void setup() {}
    // Lines for the version log ("name version" and the like).
    virtual QStringList versionLines() const { return {}; }
    // Stop taking new work; still able to finish what runs.
    virtual void prepareForShutdown() {}
    // Release every device, thread and file.
    virtual void teardown() {}
};

enum class MISOLibState { Created, SetUp, PreparingShutdown, TornDown };

class MISOLib : public SharedInstance<MISOLib> {
public:
    MISOLib() = default;
    ~MISOLib();

    static MISOLib& sharedManager() { return shared(); }

    // The library's lines go to this logger; null silences them. Any thread.
    void setLogger(std::shared_ptr<MISOLibLogger> logger);
    std::shared_ptr<MISOLibLogger> logger() const;
    void log(int level, const QString& message) const;

    // Main thread. Adding a component after set-up sets it up at once.
    void registerComponent(std::shared_ptr<MISOLibComponent> component);

    // Idempotent: a second call does nothing.
    void setup();
    // Writes the library's version and those of its components (level 4).
    void logVersions() const;
    // Quit sequence, first step: components stop taking new work.
    void prepareForShutdown();
    // Quit sequence, last library step: components release everything.
    void teardown();

    MISOLibState state() const;

private:
    std::vector<std::shared_ptr<MISOLibComponent>> componentsSnapshot() const;

    mutable std::mutex mutex_;
    std::shared_ptr<MISOLibLogger> logger_;
    std::vector<std::shared_ptr<MISOLibComponent>> components_;
    MISOLibState state_ = MISOLibState::Created;
};

// The library's version, as its version log writes it.
inline constexpr const char* kMISOLibVersion = "3.0.0";

} // namespace mivo
