#pragma once
// The stream and recording commands behind a fresh OSC engine that records
// what it sends, on a simulated meeting, with the stream list acted on
// through the default engine seam.

#include "SimHarness.h"

#include "streams/StreamManagerModel.h"
#include "streams/osc/MOSCRecordingCommands.h"
#include "streams/osc/MOSCStreamCommands.h"

#include <QStringList>

#include <limits>
#include <memory>

namespace mivo::test {

inline OscValue s(const char* t) { return OscValue::string(QString::fromUtf8(t)); }
inline OscValue i(std::int32_t v) { return OscValue::int32(v); }
inline OscValue h(std::int64_t v) { return OscValue::int64(v); }
inline OscValue f(float v) { return OscValue::float32(v); }
inline OscValue d(double v) { return OscValue::float64(v); }
inline OscValue yes() { return OscValue::boolean(true); }
inline OscValue blob() { return OscValue::blob(QByteArray("\x01\x02", 2)); }
inline OscValue nil() { return OscValue::nil(); }
inline OscValue nan() { return OscValue::float32(std::numeric_limits<float>::quiet_NaN()); }
inline OscValue inf() { return OscValue::float64(std::numeric_limits<double>::infinity()); }

class StreamOscFixture : public SimFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    // The list reset to outputs with these names (all defaults otherwise).
    void resetStreams(const QStringList& names);
    MISOStreamPtr stream(int index) const { return model_->streams.get().at(std::size_t(index)); }
    // Runs the SDK command queue, the main-thread tasks and the sends they cause.
    void run();
    QStringList takeStdout();

    std::shared_ptr<StreamManagerModel> model_;
    std::shared_ptr<MOSCStreamCommands> commands_;
    std::shared_ptr<MOSCRecordingCommands> recording_;
    QStringList stdout_;
};

} // namespace mivo::test
