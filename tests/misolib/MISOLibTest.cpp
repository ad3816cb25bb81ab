/*
 * Checks three behaviours of the library through its shared managers: which log lines reach the
 * program's log, the order in which components are started and stopped, and how the SRT output
 * list publishes and destroys its entries. Components under test write each life-cycle call into
 * one list, and a small adapter forwards library lines to the log model, from which they are read
 * back. The managers are shared objects, so the life-cycle test relies on starting in the Created
 * state.
 */
#include "misolib/MISOLib.h"
#include "misolib/SRTManager.h"

#include "core/Logging.h"
#include "support/TestSupport.h"

#include <cstdarg>

using namespace mivo;

namespace {

// Several instances append to the same list, so it shows the order of calls across components as
// well as within one.
class RecordingComponent : public MISOLibComponent {
public:
    RecordingComponent(QString name, QStringList* calls) : name_(std::move(name)), calls_(calls) {}
    QString componentName() const override { return name_; }
    void setup() override { calls_->append(name_ + QStringLiteral(".setup")); }
    QStringList versionLines() const override { return {name_ + QStringLiteral(" 1.2")}; }
    void prepareForShutdown() override { calls_->append(name_ + QStringLiteral(".prepare")); }
    void teardown() override { calls_->append(name_ + QStringLiteral(".teardown")); }

private:
    QString name_;
    // Not owned: the list must outlive the last life-cycle call made on the component.
    QStringList* calls_;
};

// The program hands the library an adapter to its log; this one does the same.
class LogLogger final : public MISOLibLogger {
public:
    void logMessageWithLevel(int level, const QString& message) override { logMessage(level, message); }
    // The implicit object counts as argument 1, so the format string is argument 3 and the values
    // start at 4.
    void logMessageWithLevelFormat(int level, const char* format, ...) override __attribute__((format(printf, 3, 4)))
    {
        va_list args;
        va_start(args, format);
        logMessage(level, QString::vasprintf(format, args));
        va_end(args);
    }
};

class MISOLibTest : public test::CoreFixture {
protected:
    std::vector<std::pair<int, QString>> logLines()
    {
        auto& model = MOSCLogging::sharedManager().model();
        // Lines still pending are moved into the model first; otherwise the read below could miss
        // the newest ones.
        model.drainPending();
        std::vector<std::pair<int, QString>> out;
        for (const auto& m : model.messages())
            out.emplace_back(m->level, m->message);
        return out;
    }
};

} // namespace

TEST_F(MISOLibTest, LibraryLinesReachTheLogOnlyOnceTheLoggerIsSet)
{
    auto& lib = MISOLib::sharedManager();
    lib.log(3, QStringLiteral("before"));
    lib.setLogger(std::make_shared<LogLogger>());
    lib.log(2, QStringLiteral("after"));
    lib.logger()->logMessageWithLevelFormat(1, "formatted %d %s", 7, "x");
    const auto lines = logLines();
    // Three lines were logged but two arrive: "before" is dropped, not kept until a logger is set.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], std::make_pair(2, QStringLiteral("after")));
    EXPECT_EQ(lines[1], std::make_pair(1, QStringLiteral("formatted 7 x")));
    EXPECT_EQ(MOSCLogging::sharedManager().model().messages()[0]->group, MOSCLogGroup::General);
}

TEST_F(MISOLibTest, LifeCycleRunsComponentsInOrderAndEachStepOnce)
{
    QStringList calls;
    auto& lib = MISOLib::sharedManager();
    lib.setLogger(std::make_shared<LogLogger>());
    lib.registerComponent(std::make_shared<RecordingComponent>(QStringLiteral("a"), &calls));
    lib.registerComponent(std::make_shared<RecordingComponent>(QStringLiteral("b"), &calls));
    EXPECT_EQ(lib.state(), MISOLibState::Created);
    lib.setup();
    lib.setup();
    // Registered after set-up: set up at once.
    lib.registerComponent(std::make_shared<RecordingComponent>(QStringLiteral("c"), &calls));
    lib.logVersions();
    lib.prepareForShutdown();
    lib.prepareForShutdown();
    lib.teardown();
    lib.teardown();
    EXPECT_EQ(lib.state(), MISOLibState::TornDown);
    // Set-up follows registration and both shutdown steps run in reverse. Every component is
    // prepared before the first is torn down, and the repeated calls add nothing.
    EXPECT_EQ(calls, (QStringList{"a.setup", "b.setup", "c.setup", "c.prepare", "b.prepare", "a.prepare", "c.teardown",
                                  "b.teardown", "a.teardown"}));

    QStringList versionLines;
    for (const auto& [level, text] : logLines())
        if (level == MISOLibLogLevelVerbose && (text.contains(QStringLiteral("Version")) || text.endsWith(QStringLiteral(" 1.2"))))
            versionLines << text;
    // value(0) gives an empty string when nothing matched, so a missing line fails the comparison
    // instead of reading out of range.
    EXPECT_EQ(versionLines.value(0), QStringLiteral("MISOLib Version %1").arg(QLatin1String(kMISOLibVersion)));
    EXPECT_TRUE(versionLines.contains(QStringLiteral("b 1.2")));
}

TEST_F(MISOLibTest, SRTManagerPublishesEveryWriteAndDestroysWhatItDrops)
{
    auto& srt = MISOLibSRTManager::sharedManager();
    int changes = 0;
    auto sub = srt.outputs.observe([&](const auto&, const auto&) { ++changes; });
    auto a = MISOLibSRTOutput::initWithChannelIndex(0, {}, QStringLiteral("10.0.0.1"), 9000, 120, SRTModeCaller,
                                                    std::nullopt, QStringLiteral("SRT 1"));
    auto b = MISOLibSRTOutput::initWithChannelIndex(1, {}, {}, 9001, 120, SRTModeListener, std::nullopt,
                                                    QStringLiteral("SRT 2"));
    srt.addOutput(a);
    srt.addOutput(b);
    srt.addOutput(nullptr);
    srt.outputs.set(srt.outputs.get()); // writing the same list still publishes
    // One change each for a, b and the rewritten list; the null output is ignored.
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(srt.firstOutputWithDeviceName(QStringLiteral("SRT 2")), b);
    // Names are matched with case, and a miss gives null.
    EXPECT_EQ(srt.firstOutputWithDeviceName(QStringLiteral("srt 2")), nullptr);

    srt.removeOutput(srt.outputs.get()[0]); // an element of the list itself
    // The test's own pointer keeps the output readable after the list has let it go.
    EXPECT_TRUE(a->output().isDestroyed());
    EXPECT_EQ(srt.outputs.get().size(), 1u);
    srt.destroyAllOutputs();
    EXPECT_TRUE(b->output().isDestroyed());
    EXPECT_TRUE(srt.outputs.get().empty());
}
