// Dispatch of received messages: allow-list, root check, then the full,
// group and user routes, each with its checks in its own order.

#include "osc/MOSCDispatcher.h"

#include "osc/OscCodec.h"

#include "core/Logging.h"

#include <algorithm>
#include <utility>
#include <unordered_set>

namespace mivo {

namespace {

// Routes one decoded OSC message at a time to a handler held in the registry. handleDatagram()
// decodes the packet and passes its messages to handle(), where each route answers true for
// "taken", which also covers a refused command, or false to let the next route try. Full commands
// are looked up by the address after the root, group and user commands by the address's last part;
// both of the latter end in takeUserMessage(), once per target. The sender set at the start of a
// message is shared by the lines logged for it, and deferred lines carry their own copy.
const QString kRoot = QStringLiteral("/mivo/");

// The key of a full command: the address after "/mivo/" (and after a
// following "me/"), lower-cased. None when the address does not start so.
std::optional<QString> fullKey(const QString& address)
{
    if (address.size() < kRoot.size() || !address.startsWith(kRoot, Qt::CaseInsensitive))
        return std::nullopt;
    // Lower-casing comes first, so the "me/" test holds in any case: "/Mivo/Me/Foo" and
    // "/mivo/foo" both give "foo". Only one "me/" is removed.
    QString key = address.mid(kRoot.size()).toLower();
    if (key.startsWith(QLatin1String("me/")))
        key.remove(0, 3);
    return key;
}

// Whether the address's first part (empty parts skipped) is "mivo" in any
// case, or it has no part at all; as lower-casing the part would tell.
bool rootIsMivoOrNone(const QString& address)
{
    // Leading slashes are skipped, so "//mivo/x" passes here although fullKey() refuses it; such
    // an address can still be taken by the group or user route. An empty address or "///" passes
    // too and ends as "message not handled".
    qsizetype start = 0;
    while (start < address.size() && address[start] == QLatin1Char('/'))
        ++start;
    if (start == address.size())
        return true;
    qsizetype end = address.indexOf(QLatin1Char('/'), start);
    if (end < 0)
        end = address.size();
    const QStringView part = QStringView(address).mid(start, end - start);
    // A part with a character outside ASCII takes the slower way through a lower-cased copy,
    // because case-insensitive comparison and lower-casing may disagree there. Plain ASCII is
    // compared in place without a copy.
    for (const QChar c : part)
        if (c.unicode() > 0x7f)
            return part.toString().toLower() == QLatin1String("mivo");
    return part.compare(QLatin1String("mivo"), Qt::CaseInsensitive) == 0;
}

bool isExcludingGroup(const QString& keyword) { return keyword.endsWith(QLatin1String("except")); }

// Entries must be lower case, since isGroupMessage() lower-cases the address part before looking
// it up. An excluding keyword must be its base word plus "except", because takeGroupMessage() cuts
// off that ending to find the base.
const QStringList& groupKeywords()
{
    static const QStringList words = {
        QStringLiteral("all"),       QStringLiteral("panelists"),       QStringLiteral("attendees"),
        QStringLiteral("users"),     QStringLiteral("allexcept"),       QStringLiteral("panelistsexcept"),
        QStringLiteral("attendeesexcept"),
    };
    return words;
}

} // namespace

// participants_ starts with the no-meeting services, so it can be used without a null check from
// the first message on. Two of the line writers capture this, which ties them to this one object.
// The reserve in replyLines_ is only a size estimate that saves regrowth.
MOSCDispatcher::MOSCDispatcher(const MOSCRegistry& registry, const MOSCSettings& settings, ReplySender sendReply,
                               std::function<void(const QString&)> standardOutput)
    : registry_(registry),
      settings_(settings),
      sendReply_(std::move(sendReply)),
      stdout_(std::move(standardOutput)),
      participants_(std::make_shared<MOSCNoMeetingParticipants>()),
      alive_(std::make_shared<const bool>(true)),
      receivedLog_([](int level, const QString& text) { logOSCMessage(level, text); }),
      perMessageLog_([](int level, const QString& text) { logOSCMessage(level, text); }),
      replyStdout_([this](int, const QString& text) { stdout_(text); }),
      perMessageStdout_([this](int, const QString& text) { stdout_(text); }),
      replyLines_([](const OscMessage& reply) {
          QString text = QStringLiteral("args are ");
          text.reserve(16 + 12 * static_cast<qsizetype>(reply.values.size()));
          appendOscValues(text, reply.values);
          return text;
      })
{
}

// The sender is copied now because sender_ may already name another host when the batch is
// written. The weak pointer lets a line that outlives the dispatcher be dropped instead of
// reaching a destroyed object.
void MOSCDispatcher::printPerMessage(std::function<QString()> text)
{
    // In its place among the message's lines, built when they are written.
    MOSCLogBatch::defer([this, alive = std::weak_ptr<const bool>(alive_), text = std::move(text), sender = sender_] {
        if (!alive.expired())
            perMessageStdout_.tell(0, text(), sender);
    });
}

// Passing null goes back to the no-meeting services, which keeps participants_ non-null for every
// route.
void MOSCDispatcher::setParticipantServices(std::shared_ptr<MOSCParticipantServices> services)
{
    participants_ = services ? std::move(services) : std::make_shared<MOSCNoMeetingParticipants>();
}

void MOSCDispatcher::handleDatagram(const char* data, std::size_t size, const QString& host, std::uint16_t port)
{
    const OscDecodeResult result =
        decodeOscPacket(data, size, [&](OscMessage&& message) { handle(message, host, port); });
    // Refused parts are summed up in one line with the first error, after the messages that did
    // decode were handed on. The sender is set here because handle() may not have run for this
    // packet, and sender_ would then still name an earlier one.
    if (result.refused > 0) {
        setSender(host, port);
        logPerMessage(2, QStringLiteral("malformed OSC packet from %1 port %2 dropped: %3")
                             .arg(host, QString::number(port), result.firstError));
    }
}

// Splits the address only when some registered command has secret arguments, so the usual message
// is logged without that cost.
QString MOSCDispatcher::loggedArguments(const OscMessage& message) const
{
    if (!registry_.anySecretArguments())
        return renderOscValues(message.values);
    return loggedArguments(message, message.address.split(QLatin1Char('/'), Qt::SkipEmptyParts));
}

QString MOSCDispatcher::loggedArguments(const OscMessage& message, const QStringList& components) const
{
    if (!registry_.anySecretArguments())
        return renderOscValues(message.values);
    // Find the command the message would reach and where its own arguments start.
    const std::vector<int>* secret = nullptr;
    // The index in the message at which the command's own arguments begin; secret positions count
    // from there. It has to follow the way the routes strip targets, or the wrong values are
    // masked. A full command is looked up first, as in handle(), and keeps offset 0.
    std::size_t offset = 0;
    if (const auto key = fullKey(message.address); key && registry_.fullOSCMessageBlocks().contains(*key)) {
        secret = &registry_.fullOSCMessageBlocks().value(*key).commandInfo->secretArguments;
    } else if (!components.isEmpty()) {
        const auto it = registry_.userOSCMessageBlocks().constFind(components.last().toLower());
        if (it != registry_.userOSCMessageBlocks().constEnd()) {
            secret = &it->commandInfo->secretArguments;
            const std::size_t n = message.values.size();
            const std::size_t m = static_cast<std::size_t>(std::max(0, it->commandInfo->minArgCount.value_or(0)));
            // For "users" and the excluding groups, the values before the last m name targets:
            // with 5 values and a minimum of 2 the offset is 3, so secret position 0 is value 3.
            // Other groups strip nothing.
            if (const auto keyword = isGroupMessage(components)) {
                if (*keyword == QLatin1String("users") || isExcludingGroup(*keyword))
                    offset = n > m ? n - m : 0;
            } else if (components.size() >= 2 && components[1].toLower() != QLatin1String("me")) {
                // A single user other than "me" is named by the first value, which
                // checkUserMessage() removes before the handler sees the rest.
                offset = 1;
            }
        }
    }
    if (!secret || secret->empty())
        return renderOscValues(message.values);
    QString out = QStringLiteral("[");
    for (std::size_t k = 0; k < message.values.size(); ++k) {
        if (k)
            out += QStringLiteral(", ");
        // The k >= offset test must come first: both are unsigned, and k - offset would wrap for
        // the target values in front.
        const bool hidden = k >= offset && std::find(secret->begin(), secret->end(), static_cast<int>(k - offset)) !=
                                               secret->end();
        out += hidden ? QStringLiteral("\"****\"") : renderOscValue(message.values[k]);
    }
    out += QLatin1Char(']');
    return out;
}

// The test for an empty sender_ matters for the first message: an empty host with port 0 would
// equal the initial fields and leave the name unset.
void MOSCDispatcher::setSender(const QString& host, std::uint16_t port)
{
    // Most messages come from the sender of the one before: its name is kept.
    if (port == senderPort_ && host == senderHost_ && !sender_.isEmpty())
        return;
    senderHost_ = host;
    senderPort_ = port;
    sender_ = host + QLatin1Char(' ') + QString::number(port);
}

void MOSCDispatcher::handle(const OscMessage& message, const QString& host, std::uint16_t port)
{
    // The lines of this message, and of its handler, are written once it is
    // handled (or, inside the endpoint's turn, once every message waiting is
    // answered), in the order they come: an answer leaves without waiting for
    // them. Its "received:" line is built only then.
    MOSCLogBatch lines;
    setSender(host, port);
    // Noted before any check, so messages from hosts outside the allow list are logged as received
    // too. The message is captured by value because the line may be built after this call has
    // returned.
    MOSCLogBatch::defer([this, alive = std::weak_ptr<const bool>(alive_), message, host, port, sender = sender_] {
        if (alive.expired())
            return;
        QString text = QStringLiteral("received: ");
        appendCutForLog(text, message.address, kLoggedArgumentCharacters);
        text += QStringLiteral(" with ");
        appendCutForLog(text, loggedArguments(message), kPerMessageLineCharacters);
        text += QStringLiteral(" from: ");
        text += host;
        text += QStringLiteral(" port ");
        text += QString::number(port);
        receivedLog_.tell(4, text, sender);
    });

    if (!settings_.admits(host)) {
        logPerMessage(4, QStringLiteral("host was not in allowList ") + host);
        return;
    }
    if (!rootIsMivoOrNone(message.address)) {
        logPerMessage(1, message.address + QStringLiteral(" not handled - mesage must start with \\mivo"));
        return;
    }
    // A full command that is found but disabled, lacking privileges or short of arguments still
    // counts as taken, so the same address is not tried again as a group or user command.
    if (takeFullMessaege(message))
        return;
    // The address's parts are needed from here on only.
    const QStringList components = message.address.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // A group keyword whose last part is no registered user command is not taken by the group
    // route, and checkUserMessage() then tries the keyword as a user part.
    if (takeGroupMessage(message, components) || checkUserMessage(message, components))
        return;
    logPerMessage(1, QStringLiteral("message not handled ") + message.address);
}

// Mode 3 asks for the host itself, modes 1 and 2 for host privileges, and other values pass. A
// failure only prints a line; takeFullMessaege() adds its own log entry, while takeGroupMessage()
// leaves it at that.
bool MOSCDispatcher::checkForHostPriv(int mode)
{
    switch (mode) {
    case 3:
        if (participants_->myselfIsHost())
            return true;
        printPerMessage(QStringLiteral("must be full host"));
        return false;
    case 1:
    case 2:
        if (participants_->myselfHasHostPriv())
            return true;
        printPerMessage(QStringLiteral("user not has host priv"));
        return false;
    default:
        return true;
    }
}

const std::optional<QString>& MOSCDispatcher::fullKeyOf(const QString& address)
{
    // A controller mostly repeats the address before: its key is kept.
    if (!lastFullKeyKnown_ || address != lastFullAddress_) {
        lastFullAddress_ = address;
        lastFullKey_ = fullKey(address);
        lastFullKeyKnown_ = true;
    }
    return lastFullKey_;
}

// Returns false only when the address gives no key or the key is not registered. The checks run in
// the order enable, host privilege, argument count, and the first that fails decides which line is
// logged.
bool MOSCDispatcher::takeFullMessaege(const OscMessage& message)
{
    const std::optional<QString> key = fullKeyOf(message.address);
    if (!key)
        return false;
    const auto it = registry_.fullOSCMessageBlocks().constFind(*key);
    if (it == registry_.fullOSCMessageBlocks().constEnd())
        return false;
    // A copy: the handler may register commands and so rehash the table.
    const MOSCMessageDict dict = *it;
    const MOSCCommandInfo& info = *dict.commandInfo;

    if (!info.firstEnabled()) {
        logPerMessage(4, QStringLiteral("message: ") + *key + QStringLiteral(" is disabled"));
        return true;
    }
    if (!checkForHostPriv(info.requireCoHost)) {
        logPerMessage(1, QStringLiteral("Message ") + *key + QStringLiteral(" requires host privileges ") +
                             requireHostModeText(info.requireCoHost));
        return true;
    }
    const auto count = static_cast<qint64>(message.values.size());
    // A command without a declared minimum accepts any count, and surplus arguments are passed on
    // to the handler.
    if (info.minArgCount && count < *info.minArgCount) {
        logPerMessage(1, QStringLiteral("not enough arguments for %1 - message requires minimum %2 arguments, received %3")
                             .arg(*key, QString::number(*info.minArgCount), QString::number(count)));
        return true;
    }

    MOSCMessage m;
    m.arguments = oscValuesToPlatform(message.values);
    m.message = message.address;
    m.oscMessage = message;
    std::optional<MOSCError> error;
    MOSCResponse replies;
    // The scope ends with this block, so only changes made while the handler runs are marked as
    // OSC's. A command without an action is still taken and gives no replies.
    if (dict.action) {
        SetterScope byOsc(SetterIdentity::osc());
        replies = dict.action(m, error);
    }
    if (error)
        logPerMessage(1, QStringLiteral("Got OSC Error ") + error->description());

    // An error does not suppress replies: whatever the handler returned is still sent. Without a
    // reply word the returned segments are dropped.
    if (dict.replyCommandInfo && !dict.replyCommandInfo->messages.isEmpty() && replies && !replies->empty()) {
        const QString replyWord = dict.replyCommandInfo->messages.front();
        const QString replyAddress = QStringLiteral("/mivoosc/") + replyWord;
        // The replies without a participant between two with one leave together, in order.
        auto run = std::make_shared<std::vector<OscMessage>>();
        run->reserve(replies->size());
        for (auto& segment : *replies) {
            OscValues args = segment.arguments ? std::move(*segment.arguments) : OscValues{};
            if (segment.participant) {
                // For replies A, B, one for a participant, then C, this sends A and B together,
                // then the participant's, and C leaves after the loop. The run is replaced rather
                // than cleared because the sent vector is still shared with the sender and the
                // deferred log lines. An empty run is ignored by sendReplies().
                sendReplies(std::exchange(run, std::make_shared<std::vector<OscMessage>>()));
                participants_->sendUserMessage(segment.participant, replyWord, args);
            } else {
                run->push_back(OscMessage{replyAddress, std::move(args)});
            }
        }
        sendReplies(std::move(run));
    }
    return true;
}

void MOSCDispatcher::sendReplies(std::shared_ptr<std::vector<OscMessage>> replies)
{
    if (replies->empty())
        return;
    // The answers first; their "args are" lines are built with the message's other lines.
    sendReply_(replies);
    MOSCLogBatch::defer([this, alive = std::weak_ptr<const bool>(alive_), replies, sender = sender_] {
        if (alive.expired())
            return;
        const auto texts = replyLines_.texts(replies);
        for (const QString& text : *texts)
            replyStdout_.tell(0, text, sender);
    });
}

// Looks at the part after the root, so components[0] is expected to be "mivo". The keyword comes
// back lower-cased, which the comparisons in the callers rely on.
std::optional<QString> MOSCDispatcher::isGroupMessage(const QStringList& components) const
{
    if (components.size() < 2)
        return std::nullopt;
    const QString second = components[1].toLower();
    if (groupKeywords().contains(second))
        return second;
    return std::nullopt;
}

bool MOSCDispatcher::takeGroupMessage(const OscMessage& message, const QStringList& components)
{
    const auto keyword = isGroupMessage(components);
    if (!keyword)
        return false;
    const auto it = registry_.userOSCMessageBlocks().constFind(components.last().toLower());
    if (it == registry_.userOSCMessageBlocks().constEnd())
        return false;
    // The pointer is copied because the handlers run below may register commands and invalidate
    // the iterator.
    const MOSCCommandInfoPtr info = it->commandInfo;
    if (!checkForHostPriv(info->requireCoHost))
        return true; // silent: the check wrote its line
    const bool excluding = isExcludingGroup(*keyword);
    const QString base = excluding ? keyword->chopped(6) : *keyword;
    // components[2] is read below, so an address of only two parts must end here.
    if (components.size() < 3)
        return true;

    const std::size_t m = static_cast<std::size_t>(std::max(0, info->minArgCount.value_or(0)));
    const std::size_t n = message.values.size();
    OscValues trimmed;
    std::vector<std::int64_t> listed;
    // Values are split from the end: the last m are the command's arguments and those before name
    // users. With 3 values and a minimum of 1, two are targets and one is passed on; without a
    // minimum, all are targets. With m values or fewer there are no targets, so "users" selects
    // nobody and an excluding group leaves out nobody listed.
    if (base == QLatin1String("users") || excluding) {
        std::size_t targets = 0;
        if (n > m)
            targets = n - m;
        trimmed.assign(message.values.begin() + static_cast<std::ptrdiff_t>(targets), message.values.end());
        for (std::size_t k = 0; k < targets; ++k) {
            const std::int64_t id =
                participants_->getUserFromPart(components[2], oscValueToPlatform(message.values[k]));
            // Values that resolve to no positive id are skipped without a line, and the remaining
            // targets still count.
            if (id >= 1)
                listed.push_back(id);
        }
        // An address like "/mivo/allexcept/me/word" leaves out the local user without needing a
        // value for it.
        if (excluding && components[2].toLower() == QLatin1String("me"))
            listed.push_back(participants_->getMyUserID());
    } else {
        trimmed = message.values;
    }

    std::vector<std::int64_t> selected;
    if (base == QLatin1String("users")) {
        // The ids keep the order of the values and are not compared with the member list; a user
        // named twice gets the command twice.
        selected = listed;
    } else {
        const std::unordered_set<std::int64_t> excluded(listed.begin(), listed.end());
        for (const auto& member : participants_->meetingMembers()) {
            if (excluding && excluded.contains(member.userId))
                continue;
            // Role 3 is what separates the two groups: "panelists" drops members with it and
            // "attendees" keeps only them, while "all" takes both.
            if (base == QLatin1String("panelists") && member.role == 3)
                continue;
            if (base == QLatin1String("attendees") && member.role != 3)
                continue;
            selected.push_back(member.userId);
        }
    }
    // The selection is complete before the first handler runs, so members coming or going through
    // a handler do not change it. Results are ignored: a refusal for one user does not stop the
    // others, and the group message counts as taken even if nobody was selected.
    for (const std::int64_t id : selected)
        takeUserMessage(message, components, id, trimmed);
    printPerMessage(QStringLiteral("processed a group message"));
    return true;
}

bool MOSCDispatcher::checkUserMessage(const OscMessage& message, const QStringList& components)
{
    if (components.size() < 2)
        return false;
    // "me" uses up no value, so the handler gets the whole list; another user part needs the first
    // value to resolve the user.
    if (components[1].toLower() == QLatin1String("me")) {
        printPerMessage(QStringLiteral("acting on me"));
        return takeUserMessage(message, components, participants_->getMyUserID(), message.values);
    }
    if (message.values.empty())
        return false;
    const std::int64_t id = participants_->getUserFromPart(components[1], oscValueToPlatform(message.values.front()));
    // -2 is let through on purpose of this test: for a registered command, takeUserMessage() then
    // refuses it and the message counts as taken. Other negative ids end the route here as not
    // handled.
    if (id < 0 && id != -2) {
        logPerMessage(1, QStringLiteral("could not target user for sent message"));
        return false;
    }
    const OscValues rest(message.values.begin() + 1, message.values.end());
    return takeUserMessage(message, components, id, rest);
}

// Returns false only for an unregistered word. Unlike the full route, the argument count is
// checked before the host privilege, and it is the trimmed list that is counted, without the
// values that named targets.
bool MOSCDispatcher::takeUserMessage(const OscMessage& message, const QStringList& components, std::int64_t userId,
                                  const OscValues& trimmed)
{
    const QString word = components.isEmpty() ? QString() : components.last();
    const auto it = registry_.userOSCMessageBlocks().constFind(word.toLower());
    if (it == registry_.userOSCMessageBlocks().constEnd()) {
        printPerMessage(QStringLiteral("did not process user message"));
        return false;
    }
    const MOSCUserMessageDict dict = *it;
    const MOSCCommandInfo& info = *dict.commandInfo;

    if (!info.firstEnabled()) {
        logPerMessage(4, QStringLiteral("message: ") + message.address + QLatin1Char(' ') +
                             loggedArguments(message, components) + QStringLiteral(" is disabled"));
        return true;
    }
    const auto count = static_cast<qint64>(trimmed.size());
    if (info.minArgCount && count < *info.minArgCount) {
        logPerMessage(1, QStringLiteral("not enough arguments for %1 - message requires minimum %2 arguments, received %3")
                             .arg(word, QString::number(*info.minArgCount), QString::number(count)));
        return true;
    }
    const int mode = info.requireCoHost;
    const bool onOther = userId != 0 && userId != participants_->getMyUserID();
    // Mode 1 asks for privileges only when acting on someone else: the local user, given as 0 or
    // by the own id, passes without them. Modes 2 and 3 ask in both cases.
    const bool needsHost = (onOther && mode >= 1 && mode <= 3) || mode == 2 || mode == 3;
    if (needsHost && !participants_->myselfHasHostPriv()) {
        logPerMessage(1, QStringLiteral("User message ") + word + QStringLiteral(" requires host privilige ") +
                             requireHostModeText(mode));
        return true;
    }

    MOSCMessage m;
    // The message keeps the full argument list, target values included; the handler gets the
    // trimmed list as a separate parameter.
    m.arguments = oscValuesToPlatform(message.values);
    m.message = message.address;
    m.oscMessage = message;
    // Must come before the range test below, which would refuse -1.
    if (userId == -1)
        userId = 0; // the local user
    // SDK user ids are unsigned 32-bit: anything outside is no target.
    if (userId < 0 || userId > 0xffffffffLL) {
        logPerMessage(1, QStringLiteral("user id %1 is not a valid target").arg(userId));
        return true;
    }
    std::optional<MOSCError> error;
    if (dict.action) {
        SetterScope byOsc(SetterIdentity::osc());
        // What the action returns is not used, so user and group commands send no replies from
        // here; only the error is logged.
        dict.action(m, static_cast<std::uint32_t>(userId), oscValuesToPlatform(trimmed), error);
    }
    if (error)
        logPerMessage(1, QStringLiteral("got osc error ") + error->description());
    return true;
}

} // namespace mivo
