// libFuzzer target: one datagram through the OSC engine's decoder and
// dispatcher, as the UDP endpoint hands it over, with the engine's own
// commands and a set of user commands registered and a meeting to target.

#include "osc/MOSCManager.h"

#include "core/Clock.h"
#include "core/Logging.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <cstdint>
#include <memory>

using namespace mivo;

namespace {

// A meeting of five with names, so every route has somebody to act on.
class FuzzMeeting : public MOSCNoMeetingParticipants {
public:
    std::int64_t getUserFromPart(const QString& kind, const QVariant& value) override
    {
        if (kind.compare(QLatin1String("userName"), Qt::CaseInsensitive) == 0 && value.toString() == QLatin1String("Ann"))
            return 3;
        return MOSCNoMeetingParticipants::getUserFromPart(kind, value);
    }
    bool myselfHasHostPriv() override { return true; }
    std::int64_t getMyUserID() override { return 1; }
    std::vector<MOSCMeetingMember> meetingMembers() override
    {
        return {{1, 1}, {2, 2}, {3, 3}, {4, 3}, {5, std::nullopt}};
    }
};

struct World {
    std::unique_ptr<QCoreApplication> app;
    std::shared_ptr<VirtualClock> clock;
    std::shared_ptr<MOSCManager> engine;
};

// Kept until the process ends: the fuzzer leaves through exit(), and the
// application object must not be destroyed under other static objects.
World& world()
{
    static World* w = new World;
    return *w;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    static int argc = 1;
    static char name[] = "fuzz_osc_packet";
    static char* argv[] = {name, nullptr};
    auto& w = world();
    w.app = std::make_unique<QCoreApplication>(argc, argv);
    w.clock = std::make_shared<VirtualClock>();
    Clock::setShared(w.clock);
    w.engine = std::make_shared<MOSCManager>();
    MOSCManager::setShared(w.engine);
    w.engine->setTransport(std::make_unique<DiscardingOscTransport>());
    w.engine->setStandardOutputSink([](const QString&) {});
    w.engine->setParticipantServices(std::make_shared<FuzzMeeting>());
    // The export must fail quietly rather than write files over and over.
    w.engine->catalogue().setExportDirectory(QStringLiteral("/proc/nonexistent"));
    w.engine->registerMessages();
    const MOSCUserAction user = [](const MOSCMessage& m, std::uint32_t, const QVariantList& args, std::optional<MOSCError>& e) {
        if (args.size() > 3 || m.message.size() > 200)
            e = MOSCError::invalidArgument(QStringLiteral("too much"));
    };
    w.engine->addOSCMessageUserActionForPart(QStringLiteral("mute"), MOSCRequireHostMode::hostToActOnOthers, 0, user);
    w.engine->addOSCMessageUserActionForPart(QStringLiteral("rename"), MOSCRequireHostMode::none, 1, user, {0});
    w.engine->addOSCMessageUserActionForPart(QStringLiteral("eject"), MOSCRequireHostMode::fullHost, 0, user);
    w.engine->addOSCMessageActionForFullMessage(
        QStringLiteral("echo"), MOSCRequireHostMode::none, 1,
        [](const MOSCMessage& m, std::optional<MOSCError>&) -> MOSCResponse {
            MOSCResponseMessageSegments s;
            s.setBridgedArguments(m.arguments.value_or(QVariantList{}));
            return std::vector<MOSCResponseMessageSegments>{s};
        },
        QStringLiteral("echoed"), {1});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    auto& w = world();
    w.engine->dispatcher().handleDatagram(reinterpret_cast<const char*>(data), size, QStringLiteral("127.0.0.1"), 9000);
    w.clock->advance(std::chrono::milliseconds(1)); // deferred sends leave
    auto& log = MOSCLogging::sharedManager().model();
    log.drainPending();
    if (log.messages().size() > 10000) {
        log.removeAll();
        log.drainPending();
    }
    return 0;
}
