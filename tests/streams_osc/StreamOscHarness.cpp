/*
 * Builds and takes down the OSC test bed that the stream and recording command cases share. SetUp
 * puts the commands on a new engine and stream model and captures the standard output, and
 * resetStreams fills the list. A case then sends a message, calls run to let its effects happen,
 * and reads them through the take functions. The library and the commands are shared instances, so
 * TearDown must reset them or they would leak into the next case.
 */
#include "StreamOscHarness.h"

#include "misolib/MISOLib.h"
#include "misolib/OutputLane.h"
#include "misolib/Resolution.h"

#include "core/Logging.h"

namespace mivo::test {

void StreamOscFixture::SetUp()
{
    SimFixture::SetUp();
    MISOLib::resetShared();
    // Small outputs: these tests address outputs over OSC and never look at a
    // picture, while every output made fills its frame pool at its size (and
    // its lane's, 720p unless told less).
    MISOLib::sharedManager().propertiesModel().defaultResolution.set(
        namedResolution(QStringLiteral("Probe"), 320, 180, 30));
    MISOLibOutputLane::setMinimumPoolSize(320, 180);
    useEngine();
    engine_->setStandardOutputSink([this](const QString& line) { stdout_ << line; });
    model_ = StreamManagerModel::create();
    commands_ = std::make_shared<MOSCStreamCommands>();
    MOSCStreamCommands::setShared(commands_);
    commands_->attach(model_);
    commands_->registerMessages();
    recording_ = std::make_shared<MOSCRecordingCommands>();
    MOSCRecordingCommands::setShared(recording_);
    recording_->registerMessages();
    resetStreams({QStringLiteral("ISO 1"), QStringLiteral("ISO 2")});
    // Drops the lines logged during set-up, so that a case sees only its own.
    takeLog();
}

void StreamOscFixture::TearDown()
{
    for (const auto& st : model_->streams.get())
        st->destroy();
    MOSCRecordingCommands::resetShared();
    MOSCStreamCommands::resetShared();
    commands_.reset();
    recording_.reset();
    model_.reset();
    drainMainThread();
    MISOLib::resetShared();
    MISOLibOutputLane::setMinimumPoolSize(MISOLibOutputLane::kMinPoolWidth, MISOLibOutputLane::kMinPoolHeight);
    SimFixture::TearDown();
}

void StreamOscFixture::resetStreams(const QStringList& names)
{
    // Each output is destroyed while the list still holds it; afterwards it could not be reached
    // from here.
    for (const auto& st : model_->streams.get())
        st->destroy();
    model_->removaAll();
    for (const auto& n : names)
        model_->append(MISOStream::create(n));
    model_->globalVideoLoss->setVideoLossMode(MISOVideoLossMode::Testcard);
}

void StreamOscFixture::run()
{
    drainMainThread();
    settle(std::chrono::milliseconds(300));
    // A second, shorter step for the sends that the first one caused.
    settle(std::chrono::milliseconds(50));
}

QStringList StreamOscFixture::takeStdout()
{
    // The queue's result lines only.
    QStringList out;
    // Empties the store, so lines that are filtered out are gone as well.
    for (const auto& line : std::exchange(stdout_, {}))
        if (line.startsWith(QStringLiteral("success for ")) || line.contains(QStringLiteral(" with error ")))
            out << line;
    return out;
}

} // namespace mivo::test
