#pragma once
// The feature managers on a simulated meeting, behind a fresh OSC engine
// that records what it sends: commands go in through the engine's dispatch,
// the SDK command queue runs on the virtual clock.

#include "SimHarness.h"

#include "features/interpretation/InterpretationManager.h"
#include "features/polls/PollManager.h"
#include "features/qa/QAManager.h"
#include "features/signlanguage/SignLanguageManager.h"

#include "mivosdk/sim/SimFeatures.h"

namespace mivo::test {

// Arguments of the OSC cases: text, 32-bit and 64-bit integers.
inline OscValue s(const char* t) { return OscValue::string(QString::fromUtf8(t)); }
inline OscValue s(const QString& t) { return OscValue::string(t); }
inline OscValue i(std::int64_t v) { return OscValue::int32(std::int32_t(v)); }
inline OscValue h(std::int64_t v) { return OscValue::int64(v); }

class FeatureFixture : public SimFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    mivosdk::sim::SimFeatures& simFeatures() { return sim().features(); }
    // Runs the SDK command queue, the callbacks that follow and the sends
    // they cause (a second send in the same instant waits for its slot).
    void run()
    {
        settle(std::chrono::milliseconds(300));
        settle(std::chrono::milliseconds(50));
    }
    // Standard-output lines (the queue's results) since the last call.
    QStringList takeStdout();
    // Addresses sent since the last call, wire cleared.
    QStringList takeAddresses();

    std::shared_ptr<MOSCSignLanguageManager> sign_;
    std::shared_ptr<MOSCInterpretationManager> interpretation_;
    std::shared_ptr<MOSCPollManager> polls_;
    std::shared_ptr<MOSCQAManager> qa_;
    QStringList stdout_;
};

} // namespace mivo::test
