#pragma once
// The OSC engine, one process-wide instance reached through
// `MOSCManager::shared()`; main thread only.
//
// A façade over the engine's parts, each with its own header:
//   settings()   MOSCSettings         host, ports, rate, prepend, allow list; the OSC store
//   endpoint()   OscEndpoint          the UDP server (intake lanes per sender) and client
//   registry()   MOSCRegistry         commands, catalogue entries, enable switches
//   dispatcher() MOSCDispatcher       every received message: checks, routes, handlers, replies
//   sender()     MOSCSender           the paced sender (and its MOSCHostResolver)
//   sdkQueue()   MOSCSDKCommandQueue  SDK calls, one at a time, with adaptive gaps
//   outgoing()   MOSCOutgoing         state messages sent when observed values change
//   catalogue()  MOSCCatalogue        the command catalogue's import and export
// The façade holds them, wires them together (a settings change restarts the
// endpoint, received datagrams go to the dispatcher, replies and outgoing
// messages to the sender) and keeps the names the features call on the engine.

#include "osc/MOSCCatalogue.h"
#include "osc/MOSCDispatcher.h"
#include "osc/MOSCOutgoing.h"
#include "osc/MOSCRegistry.h"
#include "osc/MOSCSDKCommandQueue.h"
#include "osc/MOSCSender.h"
#include "osc/MOSCSettings.h"
#include "osc/OscEndpoint.h"

#include "core/SharedInstance.h"

#include <QJsonObject>

#include <memory>

namespace mivo {

class MOSCManager : public SharedInstance<MOSCManager> {
public:
    MOSCManager();
    ~MOSCManager();

    // ---- the parts ----
    MOSCSettings& settings();
    OscEndpoint& endpoint();
    MOSCRegistry& registry();
    MOSCDispatcher& dispatcher();
    MOSCSender& sender();
    MOSCSDKCommandQueue& sdkQueue();
    MOSCOutgoing& outgoing();
    MOSCCatalogue& catalogue();

    // ---- the OSC store ("oscStore") ----
    QJsonObject encode() const;
    // Applies every key of the store, then restarts the endpoint.
    void loadSettings(const QJsonObject& store);

    // ---- endpoint ----
    // Stops both sides and, while enabled, starts them again on the settings of the moment.
    void startup();
    void restart();
    // Closes the receiving side and leaves the sending one open (quit: no
    // command is taken any more, but peers still hear the meeting end).
    void stopReceiving() { endpoint().stopReceiving(); }
    // Replaces the UDP client (tests record what is sent); started while enabled.
    void setTransport(std::unique_ptr<OscTransport> transport);

    // ---- registration (at start-up) ----
    // The engine's own commands: "ping", "exportAllMessages", "oscErrors", and the participant subscription.
    void registerMessages();
    void addOSCMessageActionForFullMessage(const QString& word, MOSCRequireHostMode mode, int minArgs, MOSCFullAction action,
                                           const std::optional<QString>& replyWord = std::nullopt,
                                           std::vector<int> secretArguments = {})
    {
        registry().addOSCMessageActionForFullMessage(word, mode, minArgs, std::move(action), replyWord,
                                                     std::move(secretArguments));
    }
    void addOSCMessageUserActionForPart(const QString& word, MOSCRequireHostMode mode, int minArgs, MOSCUserAction action,
                                        std::vector<int> secretArguments = {})
    {
        registry().addOSCMessageUserActionForPart(word, mode, minArgs, std::move(action), std::move(secretArguments));
    }
    template <class T>
    void registerOutgoingMessage(std::weak_ptr<const void> owner, Observable<T>& property, QStringList messages,
                                 MOSCValidator<T> validator = {}, MOSCArgumentMaker<T> argumentMaker = {},
                                 std::optional<QString> getter = std::nullopt, std::function<void()> postSendAction = {})
    {
        outgoing().registerOutgoingMessage<T>(std::move(owner), property, std::move(messages), std::move(validator),
                                              std::move(argumentMaker), std::move(getter), std::move(postSendAction));
    }
    template <class E>
    MOSCElementSender<E> registerOutgoingArrayMessage(std::weak_ptr<const void> owner, Observable<std::vector<E>>& property,
                                                      QStringList messages, std::optional<ElementStateFilter> filter = std::nullopt,
                                                      MOSCListValidator<E> validator = {},
                                                      MOSCListArgumentMaker<E> argumentMaker = {},
                                                      std::optional<QString> getter = std::nullopt,
                                                      std::function<void()> postSendAction = {})
    {
        return outgoing().registerOutgoingArrayMessage<E>(std::move(owner), property, std::move(messages), filter,
                                                          std::move(validator), std::move(argumentMaker),
                                                          std::move(getter), std::move(postSendAction));
    }
    template <class T, class Participant = MOSCParticipant>
    void registerOutgoingMessageForUser(QStringList messages,
                                        std::type_identity_t<std::function<Observable<T>&(Participant&)>> keyPath,
                                        MOSCValidator<T> validator = {}, MOSCUserArgumentMaker<T> argumentMaker = {},
                                        std::function<void()> postSendAction = {})
    {
        outgoing().registerOutgoingMessageForUser<T, Participant>(std::move(messages), std::move(keyPath),
                                                                  std::move(validator), std::move(argumentMaker),
                                                                  std::move(postSendAction));
    }
    std::optional<QString> importOSCCommands(const QString& path = QStringLiteral(":/allOscCommands.csv"))
    {
        return catalogue().importOSCCommands(path);
    }
    void exportCommandsToCSV() { catalogue().exportCommandsToCSV(); }

    // ---- receiving and sending ----
    void handle(const OscMessage& message, const QString& host, std::uint16_t port) { dispatcher().handle(message, host, port); }
    void sendNewMessage(const QString& tail, const OscValues& values) { sender().sendNewMessage(tail, values); }
    void doSendOSC(const OscMessage& message) { sender().doSendOSC(message); }
    void doSendOSC(const MOSCMessage& message) { sender().doSendOSC(message.oscMessage); }

    // ---- SDK command queue ----
    // `payloadBytes`: what the call carries besides its texts (a chat message), counted against the queue's budget.
    void queueSDKComand(std::function<int()> callback, std::optional<QString> successMessage = std::nullopt,
                        std::optional<QString> failureMessage = std::nullopt, std::size_t payloadBytes = 0)
    {
        sdkQueue().queueSDKComand(std::move(callback), std::move(successMessage), std::move(failureMessage), payloadBytes);
    }
    void runOrQueueSDKComand(std::function<int()> callback, std::optional<QString> successMessage = std::nullopt,
                             std::optional<QString> failureMessage = std::nullopt)
    {
        sdkQueue().runOrQueueSDKComand(std::move(callback), std::move(successMessage), std::move(failureMessage));
    }
    void queueSlowSDKComand(std::function<int()> callback, std::optional<QString> successMessage,
                            std::optional<QString> failureMessage, double speed)
    {
        sdkQueue().queueSlowSDKComand(std::move(callback), std::move(successMessage), std::move(failureMessage), speed);
    }
    void queueProbeSDKComand(std::function<int()> callback, std::function<bool()> stillWanted, double speed)
    {
        sdkQueue().queueProbeSDKComand(std::move(callback), std::move(stillWanted), speed);
    }
    void pruneProbes() { sdkQueue().pruneProbes(); }
    bool hasQueuedMeetingCommands() { return sdkQueue().hasQueuedMeetingCommands(); }

    // ---- collaborators ----
    // The participant registry's services (the answers of a program in no meeting until set).
    void setParticipantServices(std::shared_ptr<MOSCParticipantServices> services);
    // Where the minor failure lines go (standard output unless replaced).
    void setStandardOutputSink(std::function<void(const QString&)> sink);
    void writeStandardOutput(const QString& line);

private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
};

} // namespace mivo
