/*
 * Builds the parts of the OSC engine, connects them with callbacks and decides when the UDP
 * endpoint runs. A received datagram goes from the endpoint to the dispatcher, whose replies go to
 * the sender, and the sender writes to whichever transport the endpoint holds. Changed state takes
 * the other way in: the outgoing part hands its word and values to the same sender. The parts
 * share one settings object, one registry and one replaceable sink for failure lines. Port and
 * on/off changes come back through a settings observer, so whoever changes a setting need not
 * restart anything.
 */
#include "osc/MOSCManager.h"

#include "core/Logging.h"
#include "core/MainThread.h"
#include "core/Version.h"

#include "mivosdk/MivoSDKErrorHelp.h"

namespace mivo {

struct MOSCManager::Parts {
    // Members are built in the order they are declared, not in the order of this list: the sink
    // and the settings come first, and the endpoint exists before the sender that asks it for a
    // transport. The sender gets a function instead of a reference because setTransport may
    // replace the transport later.
    explicit Parts(MOSCManager& engine)
        : registry(line()),
          sender(settings, [this]() -> OscTransport& { return endpoint.transport(); }, line()),
          dispatcher(registry, settings,
                     [this](std::shared_ptr<const std::vector<OscMessage>> m) { sender.doSendOSCAll(std::move(m)); },
                     line()),
          sdkQueue(line(), [](int code) { return MivoSDKErrorDescription(static_cast<std::uint32_t>(code)); }),
          outgoing(registry, [this](const QString& word, const OscValues& values) { sender.sendNewMessage(word, values); },
                   line()),
          catalogue(registry, line())
    {
        endpoint.setLateFailureHandler(line());
        // The observer below hears of later changes only, so the starting gap is set here. The
        // cast drops fractions of a millisecond: 2.5 ms would become 2 ms.
        endpoint.setMinimumGap(std::chrono::duration_cast<std::chrono::milliseconds>(settings.sendGap()));
        // First among the observers: a change's side effects are done before
        // anybody else (the settings panel) hears of it.
        settingsWatch = settings.observeSettings([this, &engine](MOSCSetting s) {
            switch (s) {
            case MOSCSetting::rxPort:
                engine.restart();
                break;
            case MOSCSetting::enabled:
                // Switching on goes through restart(), which stops first, so a repeated "on" does
                // not start a second server over the first.
                if (settings.enabled())
                    engine.restart();
                else
                    endpoint.stop();
                break;
            case MOSCSetting::oscBaudRate:
                endpoint.setMinimumGap(std::chrono::duration_cast<std::chrono::milliseconds>(settings.sendGap()));
                break;
            default:
                break;
            }
        });
    }

    // The minor failure lines of every part go to the sink of the moment.
    std::function<void(const QString&)> line()
    {
        // The sink is looked up at each call, so parts built earlier also follow a sink set later.
        // The function holds a bare pointer to this object and must not be called after it is
        // gone.
        return [this](const QString& text) { standardOutput(text); };
    }

    std::function<void(const QString&)> standardOutput = [](const QString& text) { printLine(qUtf8Printable(text)); };
    MOSCSettings settings;
    MOSCRegistry registry;
    OscEndpoint endpoint;
    MOSCSender sender;
    MOSCDispatcher dispatcher;
    MOSCSDKCommandQueue sdkQueue;
    MOSCOutgoing outgoing;
    MOSCCatalogue catalogue;
    Subscription settingsWatch;
    // Declared last and therefore destroyed first: the handler's weak pointer has expired before
    // the dispatcher it points to goes away.
    std::shared_ptr<int> life = std::make_shared<int>(0); // received datagrams check that the engine still exists
};

MOSCManager::MOSCManager() : parts_(std::make_unique<Parts>(*this)) {}

MOSCManager::~MOSCManager()
{
    // The observer goes first, so that no settings change can start the endpoint again during
    // teardown. The endpoint is then stopped while all the parts still exist.
    parts_->settingsWatch.reset();
    parts_->endpoint.stop();
}

MOSCSettings& MOSCManager::settings() { return parts_->settings; }
OscEndpoint& MOSCManager::endpoint() { return parts_->endpoint; }
MOSCRegistry& MOSCManager::registry() { return parts_->registry; }
MOSCDispatcher& MOSCManager::dispatcher() { return parts_->dispatcher; }
MOSCSender& MOSCManager::sender() { return parts_->sender; }
MOSCSDKCommandQueue& MOSCManager::sdkQueue() { return parts_->sdkQueue; }
MOSCOutgoing& MOSCManager::outgoing() { return parts_->outgoing; }
MOSCCatalogue& MOSCManager::catalogue() { return parts_->catalogue; }

void MOSCManager::setStandardOutputSink(std::function<void(const QString&)> sink)
{
    // Calling an empty std::function throws, so an empty sink is turned into the default printer
    // and the callers need no check.
    parts_->standardOutput = sink ? std::move(sink) : [](const QString& text) { printLine(qUtf8Printable(text)); };
}

void MOSCManager::writeStandardOutput(const QString& line) { parts_->standardOutput(line); }

void MOSCManager::setParticipantServices(std::shared_ptr<MOSCParticipantServices> services)
{
    // The null case is settled here so that the dispatcher and the outgoing part share one object.
    if (!services)
        services = std::make_shared<MOSCNoMeetingParticipants>();
    parts_->dispatcher.setParticipantServices(services);
    parts_->outgoing.setParticipantServices(services);
}

// ---------------------------------------------------------------- store

QJsonObject MOSCManager::encode() const { return parts_->settings.encode(parts_->registry.disabledCommandEntries()); }

void MOSCManager::loadSettings(const QJsonObject& store)
{
    // load() hands back the disabled commands, which go to the registry before the final restart.
    // That restart does not depend on load() using its callback, and a restart after another one
    // only stops and starts the endpoint again.
    parts_->registry.setPersistedDisabledCommands(parts_->settings.load(store, [this]() { restart(); }));
    restart();
}

// ---------------------------------------------------------------- endpoint

void MOSCManager::startup()
{
    Parts& p = *parts_;
    p.endpoint.stop();
    if (!p.settings.enabled())
        return;
    // A client that cannot start is logged, but the server is still tried: commands can be
    // received without it.
    if (auto error = p.endpoint.startClient())
        logOSCMessage(1, QStringLiteral(" Error starting UDP client : ") + *error);
    // The handler keeps a weak pointer and no owner, so a datagram delivered late is dropped and
    // does not keep the engine alive. The test takes no lock, so handler and destruction must stay
    // on the main thread.
    std::weak_ptr<int> life = p.life;
    MOSCDispatcher* dispatcher = &p.dispatcher;
    auto error = p.endpoint.startServer(p.settings.rxPort(), p.settings.interfaceName(),
                                        [life, dispatcher](const char* data, std::size_t size, const QString& host,
                                                           std::uint16_t port) {
                                            if (!life.expired())
                                                dispatcher->handleDatagram(data, size, host, port);
                                        });
    if (error) {
        logOSCMessage(1, QStringLiteral(" Error starting UDP server : ") + *error);
        return;
    }
    logOSCMessage(4, QStringLiteral("UDP server started - listening on port %1 sending on port %2")
                         .arg(QString::number(p.endpoint.listeningPort()), QString::number(p.settings.txPort())));
}

void MOSCManager::restart()
{
    // Needed for the disabled case, where startup() is not called and the endpoint must still end
    // up closed.
    parts_->endpoint.stop();
    if (parts_->settings.enabled())
        startup();
}

void MOSCManager::setTransport(std::unique_ptr<OscTransport> transport)
{
    parts_->endpoint.setTransport(std::move(transport));
    // Only the sending side is started; a running server is left as it is.
    if (parts_->settings.enabled())
        parts_->endpoint.startClient();
}

// ---------------------------------------------------------------- own commands

void MOSCManager::registerMessages()
{
    Parts& p = *parts_;
    MOSCDispatcher* dispatcher = &p.dispatcher;
    // A ping carrying 7, sent during a meeting, is answered by a pong with 7, the version text,
    // the two modes, 1, 0 and the subscribed count. Receivers read these by position, so the order
    // must stay.
    p.registry.addOSCMessageActionForFullMessage(
        QStringLiteral("ping"), MOSCRequireHostMode::none, 0,
        [dispatcher](const MOSCMessage& m, std::optional<MOSCError>&) -> MOSCResponse {
            // Fetched for each ping, so services replaced after registration are the ones asked.
            MOSCParticipantServices& participants = dispatcher->participants();
            MOSCResponseMessageSegments segment;
            // The same text for every pong: made once.
            static const QString version =
                QStringLiteral("MISO_") + QString::fromLatin1(kShortVersion) + QStringLiteral("_MAC");
            OscValues args;
            args.reserve(7);
            // The first argument is echoed with its own type; further ones are ignored, and a ping
            // without arguments gets 0.
            args.push_back(m.oscMessage.values.empty() ? OscValue::int32(0) : m.oscMessage.values.front());
            args.push_back(OscValue::string(version));
            args.push_back(OscValue::integer(participants.subscribeMode()));
            args.push_back(OscValue::integer(participants.galTrackMode()));
            args.push_back(OscValue::int32(participants.isInMeeting() ? 1 : 0));
            args.push_back(OscValue::int32(0));
            args.push_back(OscValue::integer(participants.subscribedCount()));
            segment.arguments = std::move(args);
            return std::vector<MOSCResponseMessageSegments>{std::move(segment)};
        },
        QStringLiteral("pong"));
    MOSCCatalogue* catalogue = &p.catalogue;
    p.registry.addOSCMessageActionForFullMessage(QStringLiteral("exportAllMessages"), MOSCRequireHostMode::none, 0,
                                                 [catalogue](const MOSCMessage&, std::optional<MOSCError>&) -> MOSCResponse {
                                                     catalogue->exportCommandsToCSV();
                                                     return std::nullopt;
                                                 });
    p.outgoing.registerOscErrors();
    // From here on, setParticipantServices() also moves the subscription to the new services;
    // before this call it only swaps them.
    p.outgoing.subscribeForUsers();
}

} // namespace mivo
