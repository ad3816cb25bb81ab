#pragma once
// The OSC engine: the UDP endpoint, the command registry, dispatch of every
// received message, the paced sender and the SDK command queue. One process-
// wide instance, reached through `MOSCManager::shared()`; main thread only.

#include "osc/DropReport.h"
#include "osc/MOSCOutgoing.h"
#include "osc/MOSCParticipantServices.h"
#include "osc/OscEndpoint.h"
#include "osc/OscTypes.h"
#include "osc/RepeatedLines.h"

#include "core/Clock.h"
#include "core/Logging.h"
#include "core/SharedInstance.h"

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace mivo {

// Full-command handler: the message and an error slot; returns the reply segments.
using MOSCFullAction = std::function<MOSCResponse(const MOSCMessage&, std::optional<MOSCError>&)>;
// User-command handler: the message, the target's SDK user id, the trimmed
// arguments and an error slot.
using MOSCUserAction =
    std::function<void(const MOSCMessage&, std::uint32_t userId, const QVariantList& arguments, std::optional<MOSCError>&)>;

struct MOSCMessageDict {
    QString message;
    MOSCFullAction action;
    MOSCCommandInfoPtr commandInfo;
    MOSCCommandInfoPtr replyCommandInfo;
};

struct MOSCUserMessageDict {
    QString message;
    MOSCUserAction action;
    MOSCCommandInfoPtr commandInfo;
    MOSCCommandInfoPtr replyCommandInfo; // always none
};

// One SDK call waiting in the queue. `callback` returns the SDK's error code
// (0 success, 8 too frequent).
struct MOSCSDKMessageQueueStruct {
    std::function<int()> callback;
    std::optional<QString> successMessage;
    std::optional<QString> failureMessage;
    std::optional<double> speed; // base gap, negative seconds
    int tooFrequentRefusals = 0;
    // Probe lane only: false once the answer is of no use any more.
    std::function<bool()> stillWanted;
};

// The engine's settings, as named in change notices.
enum class MOSCSetting {
    enabled,
    host,
    txPort,
    rxPort,
    interfaceName,
    oscBaudRate,
    oscPrepend,
    enableAllowList,
    allowListURL,
    allowList,
};

// Looks a host name up away from the main thread. `done` must be called on
// the main thread, once, with the address as text or with the reason it failed.
using MOSCHostLookupDone = std::function<void(std::optional<QString> address, const QString& error)>;
using MOSCHostResolver = std::function<void(const QString& name, MOSCHostLookupDone done)>;

class MOSCManager : public SharedInstance<MOSCManager> {
public:
    MOSCManager();
    ~MOSCManager();
    MOSCManager(const MOSCManager&) = delete;
    MOSCManager& operator=(const MOSCManager&) = delete;

    // ---- state and settings (all take effect as described per setter) ----
    const std::vector<MOSCCommandInfoPtr>& allMessages() const { return allMessages_; }
    const QSet<QString>& persistedDisabledCommands() const { return persistedDisabledCommands_; }

    MOSCBaudRate oscBaudRate() const { return oscBaudRate_; }
    void setOscBaudRate(MOSCBaudRate rate);
    std::uint16_t txPort() const { return txPort_; }
    void setTxPort(std::uint16_t port);
    std::uint16_t rxPort() const { return rxPort_; }
    void setRxPort(std::uint16_t port); // a change restarts the endpoint
    bool enabled() const { return enabled_; }
    void setEnabled(bool on); // on: restart; off: stop both endpoints
    const QString& host() const { return host_; }
    void setHost(const QString& host); // a name is looked up when a message is sent to it
    const std::optional<QString>& interfaceName() const { return interface_; }
    void setInterfaceName(std::optional<QString> name); // used at the next start
    const QString& oscPrepend() const { return oscPrepend_; }
    void setOscPrepend(const QString& prepend); // leading and trailing "/" are trimmed
    // The prepend that `setOscPrepend` stores for a typed text.
    static QString normalizedPrepend(const QString& prepend);
    bool enableAllowList() const { return enableAllowList_; }
    void setEnableAllowList(bool on);
    const std::optional<QUrl>& allowListURL() const { return allowListURL_; }
    void setAllowListURL(std::optional<QUrl> url); // stores and reloads the list
    const QStringList& allowList() const { return allowList_; }
    void setAllowList(QStringList hosts);

    // Calls `listener` after a setting changed to a different value, once
    // per setting and change, with the change's side effects done (the
    // endpoint restarted, the list reloaded). Setting an equal value tells nobody.
    [[nodiscard]] Subscription observeSettings(std::function<void(MOSCSetting)> listener);

    // ---- the OSC store ("oscStore") ----
    QJsonObject encode() const;
    void loadSettings(const QJsonObject& store);
    void applyPersistedCommandEnables();
    void refreshAllowList();
    // The disabled-command entry of one address word: "<type text>|<word>".
    static QString disabledCommandEntry(MOSCCOmmandType type, const QString& word);

    // ---- endpoint ----
    void startup();
    void restart();
    // Closes the receiving endpoint and leaves the sending one open (quit:
    // no command is taken any more, but peers still hear the meeting end).
    void stopReceiving();
    bool serverRunning() const { return server_.isRunning(); }
    // Datagrams dropped on arrival so far: their sender sent faster than they could be handled.
    std::uint64_t droppedDatagrams() const { return intakeDrops_.total(); }
    // The port the server really listens on (0 when stopped).
    std::uint16_t listeningPort() const { return server_.boundPort(); }
    // Replaces the UDP client (tests record what is sent).
    void setTransport(std::unique_ptr<OscTransport> transport);

    // ---- registry ----
    void addOSCMessageActionForFullMessage(const QString& word, MOSCRequireHostMode mode, int minArgs,
                                           MOSCFullAction action, const std::optional<QString>& replyWord = std::nullopt,
                                           std::vector<int> secretArguments = {});
    void addOSCMessageUserActionForPart(const QString& word, MOSCRequireHostMode mode, int minArgs, MOSCUserAction action,
                                        std::vector<int> secretArguments = {});
    const QHash<QString, MOSCMessageDict>& fullOSCMessageBlocks() const { return fullOSCMessageBlocks_; }
    const QHash<QString, MOSCUserMessageDict>& userOSCMessageBlocks() const { return userOSCMessageBlocks_; }

    // ---- the engine's own commands ----
    void registerMessages();

    // ---- outgoing state messages ----
    // One property of one object: every change sends one message. `owner`
    // is the object that holds the property (the registration never keeps it alive).
    template <class T>
    void registerOutgoingMessage(std::weak_ptr<const void> owner, Observable<T>& property, QStringList messages,
                                 MOSCValidator<T> validator = {}, MOSCArgumentMaker<T> argumentMaker = {},
                                 std::optional<QString> getter = std::nullopt, std::function<void()> postSendAction = {});
    // One list property: a change sends one message per element (all of
    // them, or those of the states the filter holds). Returns the element sender.
    template <class E>
    MOSCElementSender<E> registerOutgoingArrayMessage(std::weak_ptr<const void> owner, Observable<std::vector<E>>& property,
                                                      QStringList messages, std::optional<ElementStateFilter> filter = std::nullopt,
                                                      MOSCListValidator<E> validator = {},
                                                      MOSCListArgumentMaker<E> argumentMaker = {},
                                                      std::optional<QString> getter = std::nullopt,
                                                      std::function<void()> postSendAction = {});
    // One property of every participant in the registry's list.
    template <class T, class Participant = MOSCParticipant>
    void registerOutgoingMessageForUser(QStringList messages, std::type_identity_t<std::function<Observable<T>&(Participant&)>> keyPath,
                                        MOSCValidator<T> validator = {}, MOSCUserArgumentMaker<T> argumentMaker = {},
                                        std::function<void()> postSendAction = {});
    const QHash<QUuid, MOSCOutgoingMessagePtr>& outgoingMessages() const { return outgoingMessages_; }
    const QHash<QUuid, MOSCOutgoingMessagePtr>& participantOutgoingMessages() const { return participantOutgoingMessages_; }

    // ---- command catalogue ----
    // Reads the catalogue (the program's resource unless a path is given)
    // into the registry's descriptive fields, then applies the stored enables.
    // Returns the error when the file cannot be read or has no rows.
    std::optional<QString> importOSCCommands(const QString& path = QStringLiteral(":/allOscCommands.csv"));
    // Registered words that the last import found no row for, as "<type text>|<word>".
    const QStringList& commandsWithoutCatalogueRow() const { return commandsWithoutCatalogueRow_; }
    // Writes the command table as "export.csv" into the export folder.
    void exportCommandsToCSV();
    // The folder of "export.csv": the Desktop unless set (tests, fuzzing).
    void setExportDirectory(std::optional<QString> directory) { exportDirectory_ = std::move(directory); }
    QString exportDirectory() const;

    // ---- dispatch ----
    // One received datagram: decoded, and each message in it handled.
    void handleDatagram(const char* data, std::size_t size, const QString& host, std::uint16_t port);
    void handle(const OscMessage& message, const QString& host, std::uint16_t port);
    bool checkForHostPriv(int mode);

    // ---- sending ----
    void sendNewMessage(const QString& tail, const OscValues& values);
    void doSendOSC(const OscMessage& message);
    void doSendOSC(const MOSCMessage& message) { doSendOSC(message.oscMessage); }
    // Messages waiting for their slot (or for the host's address) at most;
    // beyond, the oldest waiting message is dropped and counted.
    static constexpr std::size_t kMaxPendingSends = 10000;
    std::size_t pendingSendCount() const { return pendingSends_.size(); }
    // Messages dropped so far: queue full, or the host could not be looked up.
    std::uint64_t droppedSends() const { return sendQueueDrops_.total() + unresolvedDrops_.total(); }
    // A host name that could not be looked up is asked again after this long.
    static constexpr Duration kHostRetryInterval = std::chrono::seconds(5);
    // An address found is looked up again, in the background, after this long.
    static constexpr Duration kHostRefreshInterval = std::chrono::seconds(60);
    // Replaces the host-name lookup (the system's resolver on a worker thread unless set).
    void setHostResolver(MOSCHostResolver resolver);

    // ---- SDK command queue ----
    void queueSDKComand(std::function<int()> callback, std::optional<QString> successMessage = std::nullopt,
                        std::optional<QString> failureMessage = std::nullopt);
    void queueSlowSDKComand(std::function<int()> callback, std::optional<QString> successMessage,
                            std::optional<QString> failureMessage, double speed);
    // Background reads (capability probes, list refreshes) wait in a lane of
    // their own: one runs only while no command waits in the queue above, and
    // one that is no longer wanted leaves without taking a paced turn. Both
    // lanes share the pacing (the gap since the last SDK call, the rate factor).
    void queueProbeSDKComand(std::function<int()> callback, std::function<bool()> stillWanted, double speed);
    bool hasQueuedMeetingCommands() const { return !queuedMeetingCommands_.empty(); }
    std::size_t queuedProbeCount() const { return queuedProbes_.size(); }
    // Drops the probes no longer wanted (they would leave without a call anyway).
    void pruneProbes();
    void deQueueActionMeetingCommand();
    double messageQueueSuccessRate() const { return messageQueueSuccessRate_; }
    bool queueTimerActive() const { return queuedMeetingCommandsTimer_.isActive(); }
    // An entry refused as too frequent this many times in a row is dropped.
    static constexpr int kMaxTooFrequentRefusals = 25;
    // Entries waiting at most; a further one is dropped (not run) and counted.
    static constexpr std::size_t kMaxQueuedMeetingCommands = 2000;
    std::uint64_t droppedMeetingCommands() const { return meetingCommandDrops_.total(); }

    // ---- collaborators ----
    MOSCParticipantServices& participants() { return *participants_; }
    void setParticipantServices(std::shared_ptr<MOSCParticipantServices> services);
    // Text of an SDK error code in the queue's failure lines (the SDK's own names unless replaced).
    void setSDKErrorDescriber(std::function<QString(int)> describer) { errorDescriber_ = std::move(describer); }
    // Where the minor failure lines go (standard output unless replaced).
    void setStandardOutputSink(std::function<void(const QString&)> sink) { stdout_ = std::move(sink); }
    void writeStandardOutput(const QString& line) const { stdout_(line); }

    // ---- environment overrides ----
    // MIVO_OSC_RX_PORT, MIVO_OSC_TX_PORT and MIVO_OSC_HOST, read at creation:
    // they take the place of the stored values whenever the store is loaded.
    void applyEnvironmentOverrides();

private:
    struct Route;

    // dispatch steps
    bool takeFullMessaege(const OscMessage& message);
    std::optional<QString> isGroupMessage(const QStringList& components) const;
    bool takeGroupMessage(const OscMessage& message, const QStringList& components);
    bool checkUserMessage(const OscMessage& message, const QStringList& components);
    bool takeUserMessage(const OscMessage& message, const QStringList& components, std::int64_t userId,
                         const OscValues& trimmed);
    QString loggedArguments(const OscMessage& message, const QStringList& components) const;

    void doFinalSend(const OscMessage& message, const QString& address);
    void settingChanged(MOSCSetting setting) { settingChanged_.set(setting); }
    // outgoing messages
    MOSCCommandInfoPtr makeOutgoingInfo(MOSCCOmmandType type, QStringList messages);
    void fileOutgoing(const MOSCOutgoingMessagePtr& record, bool perParticipant);
    std::optional<QString> chooseOutgoingWord(const MOSCCommandInfo& info, int index, bool notesZeroed);
    // The validator's index (0 without one) turned into the word; none when nothing is to be sent.
    template <class Validator, class... Args>
    std::optional<QString> validatedWord(const MOSCCommandInfo& info, bool notesZeroed, const Validator& validator,
                                         const Args&... args);
    void routeOutgoing(const QString& word, const std::optional<MOSCResponseMessageSegments>& segments);
    void registerGetter(const MOSCCommandInfoPtr& info, const QString& word, std::function<void()> resend);
    void subscribeForUsers();
    void registerOscErrors();
    void stopEndpoints();
    void queueEntry(MOSCSDKMessageQueueStruct entry);
    void startQueueTimer();
    // The entry that runs next: the head of the command lane, else the first
    // probe still wanted (unwanted ones are dropped on the way); null when none.
    MOSCSDKMessageQueueStruct* nextQueuedEntry();
    void armMeetingCommandTimer();
    QString describeSDKError(int code) const;
    void registerCommandInfo(const MOSCCommandInfoPtr& info);

    // registry and store
    std::vector<MOSCCommandInfoPtr> allMessages_;
    QSet<QString> persistedDisabledCommands_;
    QHash<QString, MOSCMessageDict> fullOSCMessageBlocks_;
    QHash<QString, MOSCUserMessageDict> userOSCMessageBlocks_;
    bool anySecretArguments_ = false;
    QHash<QUuid, MOSCOutgoingMessagePtr> outgoingMessages_;
    QHash<QUuid, MOSCOutgoingMessagePtr> participantOutgoingMessages_;
    std::shared_ptr<void> userSubscribeToken_;
    bool subscribedForUsers_ = false;
    Subscription oscErrorsHook_;
    QStringList commandsWithoutCatalogueRow_;

    MOSCBaudRate oscBaudRate_ = MOSCBaudRate::fastest;
    std::uint16_t txPort_ = 1234;
    std::uint16_t rxPort_ = 9090;
    bool enabled_ = true;
    QString host_ = QStringLiteral("127.0.0.1");
    std::optional<QString> interface_;
    QString oscPrepend_;
    bool enableAllowList_ = false;
    std::optional<QUrl> allowListURL_;
    QStringList allowList_;

    // endpoint
    std::unique_ptr<OscTransport> client_;
    OscUdpServer server_;
    DropReport intakeDrops_;

    Observable<MOSCSetting> settingChanged_{MOSCSetting::enabled, NotifyPolicy::OnEveryAssignment};

    // sender: messages that came too early (or before the host's address is
    // known) wait here, in order. Their slots are one gap apart, the first
    // at `nextSlot_`; a message dropped from the front leaves its slot to the next.
    void armPendingSends();
    void sendDuePending();
    void queuePendingSend(const OscMessage& message);
    std::optional<TimePoint> previousOSCSendTime_;
    std::optional<TimePoint> lastWireSend_;
    std::deque<OscMessage> pendingSends_;
    TimePoint nextSlot_{};
    Timer pendingSendTimer_;
    DropReport sendQueueDrops_;
    DropReport unresolvedDrops_;

    // destination host: literal addresses are used as they are; names are
    // looked up by the resolver, one lookup at a time, and the answer kept
    enum class Destination { known, pending, failed };
    Destination destination(QString& address);
    void lookUpHost(const QString& name);
    void hostLookedUp(const QString& name, std::optional<QString> address, const QString& error);
    MOSCHostResolver resolver_;
    std::unique_ptr<QObject> resolverContext_; // the system resolver answers through it
    std::optional<QString> lookupInFlight_;     // the name being looked up
    QString resolvedName_;                      // the name `resolvedAddress_` or the failure is for
    std::optional<QString> resolvedAddress_;
    std::optional<TimePoint> resolvedAt_;
    bool resolveFailed_ = false;
    std::uint64_t lookupSerial_ = 0;
    bool insideLookup_ = false;

    // SDK command queue. Its timer is armed for the moment the first entry
    // may run, on a 1 ms grid counted from when the queue left idle.
    Timer queuedMeetingCommandsTimer_;
    std::deque<MOSCSDKMessageQueueStruct> queuedMeetingCommands_;
    std::deque<MOSCSDKMessageQueueStruct> queuedProbes_;
    std::optional<TimePoint> lastActionMeetingCommand_;
    double messageQueueSuccessRate_ = 1.0;
    TimePoint queueTickOrigin_{};
    bool inQueueTick_ = false;
    DropReport meetingCommandDrops_;

    // environment overrides and the stored values they hide
    std::optional<std::uint16_t> envRxPort_, envTxPort_;
    std::optional<QString> envHost_;
    std::uint16_t storedRxPort_ = 9090, storedTxPort_ = 1234;
    QString storedHost_ = QStringLiteral("127.0.0.1");

    std::optional<QString> exportDirectory_;
    std::shared_ptr<MOSCParticipantServices> participants_;
    std::function<QString(int)> errorDescriber_;
    std::function<void(const QString&)> stdout_;
    // The lines written per received message (and per reply), summed up when
    // they repeat, so a flood of one message costs a line a second, not a line a message.
    RepeatedLines perMessageLog_{[](int level, const QString& text) { logOSCMessage(level, text); }};
    RepeatedLines perMessageStdout_{[this](int, const QString& text) { stdout_(text); }};
    void logPerMessage(int level, const QString& text) { perMessageLog_.tell(level, text); }
    void printPerMessage(const QString& text) { perMessageStdout_.tell(0, text); }
    std::shared_ptr<int> life_ = std::make_shared<int>(0); // deferred work checks that the engine still exists
};

} // namespace mivo

#include "osc/MOSCOutgoingImpl.h"
