#pragma once
// Incoming command dispatch: every received message, on the main thread,
// is logged, checked against the allow list and the "/mivo" root, and tried
// as a full command, a group command and a user command, in that order; the
// route that takes it checks the enable switch, the host privilege and the
// argument count in its own order, runs the registered handler and, for
// full commands with a reply word, sends the replies.
//
// The lines written per message (log lines, their console echo, standard
// output, and through the log the "oscErrors" messages) are summed up per
// sender and text when they repeat (RepeatedLines): a flood of one bad
// message from one sender costs a few lines a second, and a count. The
// lines every message writes ("received:", the replies' "args are") are
// counted apart from the failures, so a flood of distinct messages cannot
// crowd a failure's count out.
// Handlers run inside a SetterScope marking their changes as made by OSC.
// The log lines of a message (its "received:" line first, then its
// handler's and its answer's) are written once it is handled (inside the
// endpoint's turn, once every datagram waiting is answered): the answer
// leaves before them, and their texts are built only then.

#include "core/Logging.h"
#include "osc/BatchLineMemo.h"
#include "osc/MOSCParticipantServices.h"
#include "osc/MOSCRegistry.h"
#include "osc/MOSCSettings.h"
#include "osc/OscTypes.h"
#include "core/RepeatedLines.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace mivo {

class MOSCDispatcher {
public:
    // What replies without a participant become: "/mivoosc/" + word each,
    // sent in order through the paced sender (a run of them in one call).
    using ReplySender = std::function<void(std::shared_ptr<const std::vector<OscMessage>>)>;

    MOSCDispatcher(const MOSCRegistry& registry, const MOSCSettings& settings, ReplySender sendReply,
                   std::function<void(const QString&)> standardOutput);
    MOSCDispatcher(const MOSCDispatcher&) = delete;
    MOSCDispatcher& operator=(const MOSCDispatcher&) = delete;

    // One received datagram: decoded, and each message in it handled.
    void handleDatagram(const char* data, std::size_t size, const QString& host, std::uint16_t port);
    void handle(const OscMessage& message, const QString& host, std::uint16_t port);
    bool checkForHostPriv(int mode);

    MOSCParticipantServices& participants() { return *participants_; }
    void setParticipantServices(std::shared_ptr<MOSCParticipantServices> services);

private:
    bool takeFullMessaege(const OscMessage& message);
    std::optional<QString> isGroupMessage(const QStringList& components) const;
    bool takeGroupMessage(const OscMessage& message, const QStringList& components);
    bool checkUserMessage(const OscMessage& message, const QStringList& components);
    bool takeUserMessage(const OscMessage& message, const QStringList& components, std::int64_t userId,
                         const OscValues& trimmed);
    // The argument list as logged: secret arguments of the command the message reaches are masked.
    QString loggedArguments(const OscMessage& message, const QStringList& components) const;
    QString loggedArguments(const OscMessage& message) const;
    // The full command key of an address (see takeFullMessaege), kept for the next message.
    const std::optional<QString>& fullKeyOf(const QString& address);
    // A sender's address or arguments make these lines as long as a datagram:
    // each is cut, so that the lines followed by RepeatedLines stay small.
    static constexpr qsizetype kPerMessageLineCharacters = 2048;
    void logPerMessage(int level, const QString& text)
    {
        perMessageLog_.tell(level, text.size() > kPerMessageLineCharacters ? cutForLog(text, kPerMessageLineCharacters) : text,
                            sender_);
    }
    void printPerMessage(const QString& text)
    {
        printPerMessage([text] { return text; });
    }
    void printPerMessage(std::function<QString()> text);
    // Sends a run of replies, then notes their "args are" lines, built with the message's other lines.
    void sendReplies(std::shared_ptr<std::vector<OscMessage>> replies);
    void setSender(const QString& host, std::uint16_t port);

    const MOSCRegistry& registry_;
    const MOSCSettings& settings_;
    ReplySender sendReply_;
    std::function<void(const QString&)> stdout_;
    std::shared_ptr<MOSCParticipantServices> participants_;
    std::shared_ptr<const bool> alive_; // lines written after a message outlive it, and may outlive this
    QString sender_; // "host port" of the message being handled
    QString lastFullAddress_;
    std::optional<QString> lastFullKey_;
    bool lastFullKeyKnown_ = false;
    QString senderHost_;
    std::uint16_t senderPort_ = 0;
    RepeatedLines receivedLog_; // "received:" lines
    RepeatedLines perMessageLog_; // failures and the handlers' notes
    RepeatedLines replyStdout_; // "args are" lines
    RepeatedLines perMessageStdout_;
    // The "args are" texts of the last replies sent together.
    BatchLineMemo replyLines_;
};

} // namespace mivo
