#include "osc/MOSCManager.h"

#include "osc/OscCodec.h"

#include "core/Logging.h"
#include "core/MainThread.h"
#include "core/Version.h"

#include "mivosdk/MivoSDKErrorHelp.h"

#include <QFile>
#include <QHostAddress>
#include <QHostInfo>
#include <QJsonArray>
#include <QJsonValue>
#include <QRegularExpression>
#include <QStringDecoder>

#include <algorithm>
#include <cmath>

namespace mivo {

namespace {

constexpr std::uint16_t kDefaultRxPort = 9090;
constexpr std::uint16_t kDefaultTxPort = 1234;
const QString kDefaultHost = QStringLiteral("127.0.0.1");

// A port from the store or the environment: an integer within 0..65535.
enum class PortRead { missing, ok, outOfRange };
PortRead readPort(const QJsonValue& v, std::uint16_t& out)
{
    if (!v.isDouble())
        return PortRead::missing;
    const double d = v.toDouble();
    if (!std::isfinite(d) || d != std::floor(d))
        return PortRead::missing;
    if (d < 0 || d > 65535)
        return PortRead::outOfRange;
    out = static_cast<std::uint16_t>(d);
    return PortRead::ok;
}

std::optional<std::uint16_t> portFromEnvironment(const char* name)
{
    const QByteArray raw = qgetenv(name);
    if (raw.isEmpty())
        return std::nullopt;
    bool ok = false;
    const int v = raw.trimmed().toInt(&ok);
    if (!ok || v < 0 || v > 65535) {
        logOSCMessage(2, QStringLiteral("%1=%2 is no port (0-65535); ignored")
                             .arg(QString::fromLatin1(name), QString::fromLocal8Bit(raw)));
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(v);
}

} // namespace

MOSCManager::MOSCManager()
    : client_(std::make_unique<LoUdpClient>()),
      intakeDrops_([](std::uint64_t n) {
          logOSCMessage(2, QStringLiteral("OSC intake busy: dropped %1 datagrams of senders that sent faster than "
                                          "they could be handled")
                               .arg(n));
      }),
      sendQueueDrops_([](std::uint64_t n) {
          logOSCMessage(2, QStringLiteral("OSC send queue full: dropped %1 of the oldest waiting messages").arg(n));
      }),
      unresolvedDrops_([this](std::uint64_t n) {
          logOSCMessage(2, QStringLiteral("dropped %1 OSC messages: no address for the transmission host %2")
                               .arg(n)
                               .arg(resolvedName_));
      }),
      resolverContext_(std::make_unique<QObject>()),
      meetingCommandDrops_([](std::uint64_t n) {
          logOSCMessage(2, QStringLiteral("SDK command queue full: dropped %1 of the newest commands").arg(n));
      }),
      participants_(std::make_shared<MOSCNoMeetingParticipants>()),
      stdout_([](const QString& line) { printLine(qUtf8Printable(line)); })
{
    applyEnvironmentOverrides();
    setHostResolver({});
    client_->setLateFailureHandler([this](const QString& why) { stdout_(why); });
}

MOSCManager::~MOSCManager() { stopEndpoints(); }

void MOSCManager::applyEnvironmentOverrides()
{
    envRxPort_ = portFromEnvironment("MIVO_OSC_RX_PORT");
    envTxPort_ = portFromEnvironment("MIVO_OSC_TX_PORT");
    const QString host = qEnvironmentVariable("MIVO_OSC_HOST").trimmed();
    envHost_ = host.isEmpty() ? std::nullopt : std::optional<QString>(host);
    if (envRxPort_)
        rxPort_ = *envRxPort_;
    if (envTxPort_)
        txPort_ = *envTxPort_;
    if (envHost_)
        host_ = *envHost_;
}


void MOSCManager::setTransport(std::unique_ptr<OscTransport> transport)
{
    const bool wasStarted = server_.isRunning();
    if (client_)
        client_->stop();
    client_ = transport ? std::move(transport) : std::make_unique<LoUdpClient>();
    client_->setLateFailureHandler([this](const QString& why) { stdout_(why); });
    client_->setMinimumGap(std::chrono::milliseconds(static_cast<int>(oscBaudRate_)));
    if (wasStarted || enabled_)
        client_->start();
}

QString MOSCManager::describeSDKError(int code) const
{
    if (errorDescriber_)
        return errorDescriber_(code);
    return MivoSDKErrorDescription(static_cast<std::uint32_t>(code));
}

// ---------------------------------------------------------------- settings

Subscription MOSCManager::observeSettings(std::function<void(MOSCSetting)> listener)
{
    return settingChanged_.observe([listener = std::move(listener)](const MOSCSetting& s, const MOSCSetting&) { listener(s); });
}

void MOSCManager::setOscBaudRate(MOSCBaudRate rate)
{
    if (rate == oscBaudRate_)
        return;
    oscBaudRate_ = rate;
    client_->setMinimumGap(std::chrono::milliseconds(static_cast<int>(rate)));
    settingChanged(MOSCSetting::oscBaudRate);
}

void MOSCManager::setTxPort(std::uint16_t port)
{
    if (port == txPort_)
        return;
    txPort_ = port;
    settingChanged(MOSCSetting::txPort);
}

void MOSCManager::setRxPort(std::uint16_t port)
{
    if (port == rxPort_)
        return;
    rxPort_ = port;
    restart();
    settingChanged(MOSCSetting::rxPort);
}

void MOSCManager::setEnabled(bool on)
{
    if (on == enabled_)
        return;
    enabled_ = on;
    if (on)
        restart();
    else
        stopEndpoints();
    settingChanged(MOSCSetting::enabled);
}

void MOSCManager::setHost(const QString& host)
{
    if (host == host_)
        return;
    // Only stored: the name is looked up when a message goes to it, so
    // typing a name does not start a lookup per keystroke.
    host_ = host;
    settingChanged(MOSCSetting::host);
}

void MOSCManager::setInterfaceName(std::optional<QString> name)
{
    if (name == interface_)
        return;
    interface_ = std::move(name);
    settingChanged(MOSCSetting::interfaceName);
}

QString MOSCManager::normalizedPrepend(const QString& prepend)
{
    // A prepend typed as "/word/" must not produce "//" in addresses.
    QString p = prepend;
    while (p.startsWith(QLatin1Char('/')))
        p.remove(0, 1);
    while (p.endsWith(QLatin1Char('/')))
        p.chop(1);
    return p;
}

void MOSCManager::setOscPrepend(const QString& prepend)
{
    QString p = normalizedPrepend(prepend);
    if (p == oscPrepend_)
        return;
    oscPrepend_ = std::move(p);
    settingChanged(MOSCSetting::oscPrepend);
}

void MOSCManager::setEnableAllowList(bool on)
{
    if (on == enableAllowList_)
        return;
    enableAllowList_ = on;
    settingChanged(MOSCSetting::enableAllowList);
}

void MOSCManager::setAllowListURL(std::optional<QUrl> url)
{
    const bool changed = url != allowListURL_;
    allowListURL_ = std::move(url);
    refreshAllowList();
    if (changed)
        settingChanged(MOSCSetting::allowListURL);
}

void MOSCManager::setAllowList(QStringList hosts)
{
    if (hosts == allowList_)
        return;
    allowList_ = std::move(hosts);
    settingChanged(MOSCSetting::allowList);
}

void MOSCManager::refreshAllowList()
{
    if (!allowListURL_) {
        setAllowList({});
        return;
    }
    // A list that cannot be read stays as it was: replacing it with nothing
    // or with mangled text would lock every controller out.
    const QString path = allowListURL_->isLocalFile() ? allowListURL_->toLocalFile() : allowListURL_->toString();
    const auto keepPrevious = [&](const QString& why) {
        logOSCMessage(1, QStringLiteral("allow list file %1 %2; the previous list of %3 hosts stays in force")
                             .arg(path, why)
                             .arg(allowList_.size()));
    };
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        keepPrevious(QStringLiteral("cannot be read (%1)").arg(f.errorString()));
        return;
    }
    const QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError) {
        keepPrevious(QStringLiteral("cannot be read (%1)").arg(f.errorString()));
        return;
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        keepPrevious(QStringLiteral("is not UTF-8 text"));
        return;
    }
    // Every newline character separates lines; nothing is trimmed.
    static const QRegularExpression newline(QStringLiteral(R"(\r\n|[\n\v\f\r\x{85}\x{2028}\x{2029}])"));
    setAllowList(text.split(newline));
}

QString MOSCManager::disabledCommandEntry(MOSCCOmmandType type, const QString& word)
{
    return text(type) + QLatin1Char('|') + word;
}

QJsonObject MOSCManager::encode() const
{
    // The environment's values stand in for the stored ones only for this run.
    const std::uint16_t rx = (envRxPort_ && rxPort_ == *envRxPort_) ? storedRxPort_ : rxPort_;
    const std::uint16_t tx = (envTxPort_ && txPort_ == *envTxPort_) ? storedTxPort_ : txPort_;
    const QString host = (envHost_ && host_ == *envHost_) ? storedHost_ : host_;

    QJsonObject o;
    o.insert(QStringLiteral("host"), host);
    o.insert(QStringLiteral("txPort"), tx);
    o.insert(QStringLiteral("rxPort"), rx);
    o.insert(QStringLiteral("interface"), interface_ ? QJsonValue(*interface_) : QJsonValue(QJsonValue::Null));
    o.insert(QStringLiteral("enabled"), enabled_);
    o.insert(QStringLiteral("oscBaudRate"), static_cast<int>(oscBaudRate_));
    o.insert(QStringLiteral("oscPrepend"), oscPrepend_);
    o.insert(QStringLiteral("enableAllowList"), enableAllowList_);
    o.insert(QStringLiteral("allowListURL"),
             allowListURL_ ? QJsonValue(allowListURL_->toString(QUrl::FullyEncoded)) : QJsonValue(QJsonValue::Null));
    QStringList disabled;
    for (const auto& info : allMessages_) {
        const std::size_t n = std::min(static_cast<std::size_t>(info->messages.size()), info->enables.size());
        for (std::size_t k = 0; k < n; ++k)
            if (!info->enables[k])
                disabled.push_back(disabledCommandEntry(info->type, info->messages[static_cast<qsizetype>(k)]));
    }
    disabled.sort();
    disabled.removeDuplicates();
    o.insert(QStringLiteral("disabledCommands"), QJsonArray::fromStringList(disabled));
    return o;
}

void MOSCManager::loadSettings(const QJsonObject& store)
{
    auto port = [&](const char* key, std::uint16_t fallback) {
        std::uint16_t value = fallback;
        const QJsonValue v = store.value(QLatin1String(key));
        if (readPort(v, value) == PortRead::outOfRange) {
            logOSCMessage(2, QStringLiteral("OSC store: %1 %2 is outside 0-65535; using %3")
                                 .arg(QLatin1String(key))
                                 .arg(v.toDouble(), 0, 'g', 12)
                                 .arg(fallback));
            value = fallback;
        }
        return value;
    };

    // 1. host
    const QJsonValue hostValue = store.value(QStringLiteral("host"));
    storedHost_ = hostValue.isString() ? hostValue.toString() : kDefaultHost;
    setHost(envHost_ ? *envHost_ : storedHost_);
    // 2. rxPort (a change restarts)
    storedRxPort_ = port("rxPort", kDefaultRxPort);
    setRxPort(envRxPort_ ? *envRxPort_ : storedRxPort_);
    // 3. txPort
    storedTxPort_ = port("txPort", kDefaultTxPort);
    const std::uint16_t tx = envTxPort_ ? *envTxPort_ : storedTxPort_;
    setTxPort(tx);
    // 4. interface: a change restarts at once
    const QJsonValue ifaceValue = store.value(QStringLiteral("interface"));
    const std::optional<QString> iface =
        ifaceValue.isString() ? std::optional<QString>(ifaceValue.toString()) : std::nullopt;
    if (iface != interface_) {
        setInterfaceName(iface);
        restart();
    }
    // 5. enabled: false when the store has no readable value
    const QJsonValue enabledValue = store.value(QStringLiteral("enabled"));
    setEnabled(enabledValue.isBool() ? enabledValue.toBool() : false);
    // 6. baud rate
    std::optional<MOSCBaudRate> rate;
    const QJsonValue rateValue = store.value(QStringLiteral("oscBaudRate"));
    if (rateValue.isDouble() && rateValue.toDouble() == std::floor(rateValue.toDouble()) &&
        std::abs(rateValue.toDouble()) < 1e9)
        rate = baudRateFromRaw(static_cast<std::int64_t>(rateValue.toDouble()));
    setOscBaudRate(rate.value_or(MOSCBaudRate::fastest));
    // 7. prepend
    const QJsonValue prependValue = store.value(QStringLiteral("oscPrepend"));
    setOscPrepend(prependValue.isString() ? prependValue.toString() : QString());
    // 8. allow list switch
    const QJsonValue allowValue = store.value(QStringLiteral("enableAllowList"));
    setEnableAllowList(allowValue.isBool() ? allowValue.toBool() : false);
    // 9. allow list file
    const QJsonValue urlValue = store.value(QStringLiteral("allowListURL"));
    std::optional<QUrl> url;
    if (urlValue.isString()) {
        QUrl u(urlValue.toString(), QUrl::StrictMode);
        if (u.isValid() && !u.isEmpty())
            url = u;
    }
    setAllowListURL(url);
    // 10. disabled commands
    persistedDisabledCommands_.clear();
    for (const auto& v : store.value(QStringLiteral("disabledCommands")).toArray())
        if (v.isString())
            persistedDisabledCommands_.insert(v.toString());
    // 11.
    restart();
}

void MOSCManager::applyPersistedCommandEnables()
{
    if (persistedDisabledCommands_.isEmpty())
        return;
    for (const auto& info : allMessages_) {
        const std::size_t n = std::min(static_cast<std::size_t>(info->messages.size()), info->enables.size());
        for (std::size_t k = 0; k < n; ++k)
            if (persistedDisabledCommands_.contains(
                    disabledCommandEntry(info->type, info->messages[static_cast<qsizetype>(k)])))
                info->enables[k] = false;
    }
}

// ---------------------------------------------------------------- endpoint

void MOSCManager::stopEndpoints()
{
    if (client_)
        client_->stop();
    server_.stop();
}

void MOSCManager::stopReceiving() { server_.stop(); }

void MOSCManager::startup()
{
    stopEndpoints();
    if (!enabled_)
        return;
    if (auto error = client_->start())
        logOSCMessage(1, QStringLiteral(" Error starting UDP client : ") + *error);
    std::weak_ptr<int> life = life_;
    server_.setDropHandler([this](std::uint64_t n) { intakeDrops_.dropped(n); });
    auto error = server_.start(rxPort_, interface_,
                               [this, life](const char* data, std::size_t size, const QString& host, std::uint16_t port) {
                                   if (!life.expired())
                                       handleDatagram(data, size, host, port);
                               });
    if (error) {
        logOSCMessage(1, QStringLiteral(" Error starting UDP server : ") + *error);
        return;
    }
    logOSCMessage(4, QStringLiteral("UDP server started - listening on port %1 sending on port %2")
                         .arg(server_.boundPort())
                         .arg(txPort_));
}

void MOSCManager::restart()
{
    stopEndpoints();
    if (enabled_)
        startup();
}

// ---------------------------------------------------------------- registry

void MOSCManager::registerCommandInfo(const MOSCCommandInfoPtr& info)
{
    allMessages_.push_back(info);
    if (!info->secretArguments.empty())
        anySecretArguments_ = true;
}

void MOSCManager::addOSCMessageActionForFullMessage(const QString& word, MOSCRequireHostMode mode, int minArgs,
                                                    MOSCFullAction action, const std::optional<QString>& replyWord,
                                                    std::vector<int> secretArguments)
{
    MOSCCommandInfoPtr reply;
    if (replyWord)
        reply = std::make_shared<MOSCCommandInfo>(MOSCCOmmandType::messageResponse, QStringList{*replyWord}, 0);
    auto info = std::make_shared<MOSCCommandInfo>(MOSCCOmmandType::incomingCommand, QStringList{word}, minArgs);
    info->children = reply ? std::vector<MOSCCommandInfoPtr>{reply} : std::vector<MOSCCommandInfoPtr>{};
    info->requireCoHost = static_cast<int>(mode);
    info->secretArguments = std::move(secretArguments);
    fullOSCMessageBlocks_.insert(word.toLower(), MOSCMessageDict{word, std::move(action), info, reply});
    registerCommandInfo(info);
    if (reply) {
        reply->parent = info;
        registerCommandInfo(reply);
    }
}

void MOSCManager::addOSCMessageUserActionForPart(const QString& word, MOSCRequireHostMode mode, int minArgs,
                                                 MOSCUserAction action, std::vector<int> secretArguments)
{
    auto info = std::make_shared<MOSCCommandInfo>(MOSCCOmmandType::incomingUserCommand, QStringList{word}, minArgs);
    info->requireCoHost = static_cast<int>(mode);
    info->secretArguments = std::move(secretArguments);
    stdout_(QStringLiteral("registered ") + word);
    userOSCMessageBlocks_.insert(word.toLower(), MOSCUserMessageDict{word, std::move(action), info, nullptr});
    registerCommandInfo(info);
}

// ---------------------------------------------------------------- own commands

void MOSCManager::registerMessages()
{
    addOSCMessageActionForFullMessage(
        QStringLiteral("ping"), MOSCRequireHostMode::none, 0,
        [this](const MOSCMessage& m, std::optional<MOSCError>&) -> MOSCResponse {
            MOSCResponseMessageSegments segment;
            OscValues args;
            args.push_back(m.oscMessage.values.empty() ? OscValue::int32(0) : m.oscMessage.values.front());
            args.push_back(OscValue::string(QStringLiteral("MISO_") + QString::fromLatin1(kShortVersion) +
                                            QStringLiteral("_MAC")));
            args.push_back(OscValue::integer(participants_->subscribeMode()));
            args.push_back(OscValue::integer(participants_->galTrackMode()));
            args.push_back(OscValue::int32(participants_->isInMeeting() ? 1 : 0));
            args.push_back(OscValue::int32(0));
            args.push_back(OscValue::integer(participants_->subscribedCount()));
            segment.arguments = std::move(args);
            return std::vector<MOSCResponseMessageSegments>{std::move(segment)};
        },
        QStringLiteral("pong"));
    addOSCMessageActionForFullMessage(QStringLiteral("exportAllMessages"), MOSCRequireHostMode::none, 0,
                                      [this](const MOSCMessage&, std::optional<MOSCError>&) -> MOSCResponse {
                                          exportCommandsToCSV();
                                          return std::nullopt;
                                      });
    registerOscErrors();
    subscribeForUsers();
}

// ---------------------------------------------------------------- sending

void MOSCManager::sendNewMessage(const QString& tail, const OscValues& values)
{
    stdout_(QStringLiteral("args are ") + renderOscValues(values));
    doSendOSC(OscMessage{QStringLiteral("/mivoosc/") + tail, values});
}

void MOSCManager::doSendOSC(const OscMessage& message)
{
    if (!enabled_)
        return;
    const TimePoint now = Clock::shared().now();
    const Duration gap = std::chrono::milliseconds(static_cast<int>(oscBaudRate_));
    if (pendingSends_.empty() && (!previousOSCSendTime_ || now - *previousOSCSendTime_ > gap)) {
        QString address;
        switch (destination(address)) {
        case Destination::known:
            doFinalSend(message, address);
            // The moment the datagram left (the first send to a destination
            // takes a little while), so the next one keeps the gap on the wire.
            previousOSCSendTime_ = lastWireSend_ = Clock::shared().now();
            return;
        case Destination::failed:
            unresolvedDrops_.dropped();
            return;
        case Destination::pending:
            // Leaves as soon as the address is known.
            previousOSCSendTime_ = now;
            queuePendingSend(message);
            return;
        }
    }
    // Too early: the next free slot, one gap after the previous one.
    if (pendingSends_.size() < kMaxPendingSends)
        previousOSCSendTime_ = previousOSCSendTime_ ? *previousOSCSendTime_ + gap : now;
    queuePendingSend(message);
    armPendingSends();
}

void MOSCManager::queuePendingSend(const OscMessage& message)
{
    if (pendingSends_.empty()) {
        nextSlot_ = previousOSCSendTime_.value_or(Clock::shared().now());
    } else if (pendingSends_.size() >= kMaxPendingSends) {
        // The oldest goes: what waits longest is the most out of date. The
        // slots stay where they were, so a flood never pushes them further out.
        pendingSends_.pop_front();
        sendQueueDrops_.dropped();
    }
    pendingSends_.push_back(message);
}

void MOSCManager::armPendingSends()
{
    if (pendingSends_.empty() || pendingSendTimer_.isActive())
        return;
    const TimePoint now = Clock::shared().now();
    const Duration gap = std::chrono::milliseconds(static_cast<int>(oscBaudRate_));
    TimePoint due = nextSlot_;
    if (lastWireSend_ && *lastWireSend_ + gap > due)
        due = *lastWireSend_ + gap;
    // Whole milliseconds, rounded up: a message never leaves before its slot.
    const auto delay = std::max(Duration::zero(), Duration(std::chrono::ceil<std::chrono::milliseconds>(due - now)));
    pendingSendTimer_.start(delay, false, [this]() { sendDuePending(); });
}

void MOSCManager::sendDuePending()
{
    const Duration gap = std::chrono::milliseconds(static_cast<int>(oscBaudRate_));
    while (!pendingSends_.empty()) {
        const TimePoint now = Clock::shared().now();
        TimePoint due = nextSlot_;
        if (lastWireSend_ && *lastWireSend_ + gap > due)
            due = *lastWireSend_ + gap;
        if (due > now)
            break;
        if (!enabled_) {
            // Switched off while they waited.
            pendingSends_.pop_front();
            nextSlot_ += gap;
            continue;
        }
        QString address;
        const Destination where = destination(address);
        if (where == Destination::pending)
            return; // the lookup's answer comes back here
        if (where == Destination::failed) {
            unresolvedDrops_.dropped(pendingSends_.size());
            pendingSends_.clear();
            return;
        }
        const OscMessage message = std::move(pendingSends_.front());
        pendingSends_.pop_front();
        nextSlot_ += gap;
        doFinalSend(message, address);
        lastWireSend_ = Clock::shared().now();
    }
    armPendingSends();
}

void MOSCManager::doFinalSend(const OscMessage& message, const QString& destinationAddress)
{
    if (!enabled_)
        return;
    QString address = message.address;
    if (!oscPrepend_.isEmpty())
        address.replace(QStringLiteral("mivoosc"), oscPrepend_, Qt::CaseSensitive);
    logPerMessage(4, QStringLiteral("sending ") + address + QStringLiteral(" with ") +
                         renderOscValues(mosc_wireLoggedValues(message.values)));
    if (auto error = client_->send(destinationAddress, txPort_, OscMessage{address, message.values}))
        stdout_(*error);
}

// ---------------------------------------------------------------- destination host

void MOSCManager::setHostResolver(MOSCHostResolver resolver)
{
    if (!resolver) {
        // The system's resolver runs on Qt's lookup threads and answers on
        // this thread through the context object, which the engine owns.
        QObject* context = resolverContext_.get();
        resolver = [context](const QString& name, MOSCHostLookupDone done) {
            QHostInfo::lookupHost(name, context, [done = std::move(done)](const QHostInfo& info) {
                if (info.error() != QHostInfo::NoError || info.addresses().isEmpty()) {
                    done(std::nullopt, info.error() != QHostInfo::NoError ? info.errorString()
                                                                         : QStringLiteral("no address"));
                    return;
                }
                // IPv4 first: the receiving end most likely listens there.
                const auto addresses = info.addresses();
                const auto v4 = std::find_if(addresses.begin(), addresses.end(), [](const QHostAddress& a) {
                    return a.protocol() == QAbstractSocket::IPv4Protocol;
                });
                done((v4 != addresses.end() ? *v4 : addresses.front()).toString(), QString());
            });
        };
    }
    resolver_ = std::move(resolver);
    // Answers of the previous resolver no longer count.
    lookupInFlight_.reset();
    resolvedName_.clear();
    resolvedAddress_.reset();
    resolvedAt_.reset();
    resolveFailed_ = false;
}

MOSCManager::Destination MOSCManager::destination(QString& address)
{
    // A literal address needs no lookup.
    if (QHostAddress literal; literal.setAddress(host_)) {
        address = host_;
        return Destination::known;
    }
    const TimePoint now = Clock::shared().now();
    if (resolvedName_ == host_ && resolvedAt_) {
        if (resolvedAddress_) {
            if (now - *resolvedAt_ >= kHostRefreshInterval && !lookupInFlight_)
                lookUpHost(host_); // in the background: the address in hand serves meanwhile
            address = *resolvedAddress_;
            return Destination::known;
        }
        if (resolveFailed_ && now - *resolvedAt_ < kHostRetryInterval)
            return Destination::failed;
    }
    if (host_.isEmpty()) {
        resolvedName_.clear();
        resolvedAddress_.reset();
        resolvedAt_ = now;
        resolveFailed_ = true;
        return Destination::failed;
    }
    if (!lookupInFlight_)
        lookUpHost(host_);
    // Looked up already (an answer that came at once), or still on its way.
    if (resolvedName_ == host_ && resolvedAddress_) {
        address = *resolvedAddress_;
        return Destination::known;
    }
    if (resolvedName_ == host_ && resolveFailed_)
        return Destination::failed;
    return Destination::pending;
}

void MOSCManager::lookUpHost(const QString& name)
{
    lookupInFlight_ = name;
    const std::uint64_t serial = ++lookupSerial_;
    std::weak_ptr<int> life = life_;
    const MOSCHostResolver resolver = resolver_; // the engine's may be replaced from inside
    insideLookup_ = true;
    resolver(name, [this, life, name, serial](std::optional<QString> address, const QString& error) {
        // Only the engine that asked, and only the last lookup it started.
        if (life.expired() || serial != lookupSerial_ || !lookupInFlight_)
            return;
        hostLookedUp(name, std::move(address), error);
    });
    insideLookup_ = false;
}

void MOSCManager::hostLookedUp(const QString& name, std::optional<QString> address, const QString& error)
{
    lookupInFlight_.reset();
    const bool hadAddress = resolvedName_ == name && resolvedAddress_;
    resolvedAt_ = Clock::shared().now();
    if (address) {
        resolvedName_ = name;
        resolvedAddress_ = std::move(address);
        resolveFailed_ = false;
    } else if (!hadAddress) {
        // A background refresh that fails keeps the address in hand.
        resolvedName_ = name;
        resolvedAddress_.reset();
        resolveFailed_ = true;
        logOSCMessage(2, QStringLiteral("cannot look up the OSC transmission host %1: %2").arg(name, error));
    }
    // An answer given at once is taken up by the send that asked; a later
    // one sends what waits (or looks up the name the host has become meanwhile).
    if (!insideLookup_)
        sendDuePending();
}

// ---------------------------------------------------------------- SDK command queue

void MOSCManager::queueSDKComand(std::function<int()> callback, std::optional<QString> successMessage,
                                 std::optional<QString> failureMessage)
{
    queueEntry({std::move(callback), std::move(successMessage), std::move(failureMessage), -0.01, 0, {}});
}

void MOSCManager::queueSlowSDKComand(std::function<int()> callback, std::optional<QString> successMessage,
                                     std::optional<QString> failureMessage, double speed)
{
    queueEntry({std::move(callback), std::move(successMessage), std::move(failureMessage), speed, 0, {}});
}

void MOSCManager::queueProbeSDKComand(std::function<int()> callback, std::function<bool()> stillWanted, double speed)
{
    MOSCSDKMessageQueueStruct entry{std::move(callback), std::nullopt, std::nullopt, speed, 0, {}};
    entry.stillWanted = std::move(stillWanted);
    if (queuedProbes_.size() >= kMaxQueuedMeetingCommands) {
        // Superseded probes go first; failing that the oldest, the one most likely stale.
        pruneProbes();
        if (queuedProbes_.size() >= kMaxQueuedMeetingCommands) {
            queuedProbes_.pop_front();
            meetingCommandDrops_.dropped();
        }
    }
    queuedProbes_.push_back(std::move(entry));
    startQueueTimer();
}

void MOSCManager::pruneProbes()
{
    std::erase_if(queuedProbes_, [](const auto& e) { return e.stillWanted && !e.stillWanted(); });
    if (!inQueueTick_ && queuedMeetingCommands_.empty() && queuedProbes_.empty())
        queuedMeetingCommandsTimer_.stop();
}

void MOSCManager::queueEntry(MOSCSDKMessageQueueStruct entry)
{
    if (queuedMeetingCommands_.size() >= kMaxQueuedMeetingCommands) {
        // The newest goes: the ones before it were asked for first.
        meetingCommandDrops_.dropped();
        return;
    }
    queuedMeetingCommands_.push_back(std::move(entry));
    startQueueTimer();
}

void MOSCManager::startQueueTimer()
{
    if (inQueueTick_)
        return;
    if (!queuedMeetingCommandsTimer_.isActive())
        queueTickOrigin_ = Clock::shared().now();
    // Re-armed also when running: a command may now go before a waiting probe with a longer gap.
    armMeetingCommandTimer();
}

MOSCSDKMessageQueueStruct* MOSCManager::nextQueuedEntry()
{
    if (!queuedMeetingCommands_.empty())
        return &queuedMeetingCommands_.front();
    while (!queuedProbes_.empty()) {
        auto& probe = queuedProbes_.front();
        if (!probe.stillWanted || probe.stillWanted())
            return &probe;
        queuedProbes_.pop_front();
    }
    return nullptr;
}

void MOSCManager::armMeetingCommandTimer()
{
    const MOSCSDKMessageQueueStruct* next = nextQueuedEntry();
    if (!next) {
        queuedMeetingCommandsTimer_.stop();
        return;
    }
    constexpr Duration tick = std::chrono::milliseconds(1);
    const TimePoint now = Clock::shared().now();
    // The next tick of the grid, at least one tick after its origin.
    TimePoint at = queueTickOrigin_ + tick * ((now - queueTickOrigin_) / tick + 1);
    if (lastActionMeetingCommand_) {
        // The first tick at which the entry's gap has passed, tested exactly
        // as the step tests it.
        const double gap = std::abs(next->speed.value_or(-0.01)) * messageQueueSuccessRate_;
        const TimePoint due = *lastActionMeetingCommand_ + secondsF(gap);
        if (due > at)
            at = queueTickOrigin_ + tick * ((due - queueTickOrigin_) / tick);
        while (!(std::chrono::duration<double>(at - *lastActionMeetingCommand_).count() > gap))
            at += tick;
    }
    queuedMeetingCommandsTimer_.start(at - now, false, [this]() {
        inQueueTick_ = true;
        deQueueActionMeetingCommand();
        inQueueTick_ = false;
        armMeetingCommandTimer();
    });
}

void MOSCManager::deQueueActionMeetingCommand()
{
    MOSCSDKMessageQueueStruct* next = nextQueuedEntry();
    if (!next) {
        lastActionMeetingCommand_.reset();
        return;
    }
    const bool probe = queuedMeetingCommands_.empty();
    auto& lane = probe ? queuedProbes_ : queuedMeetingCommands_;
    const TimePoint now = Clock::shared().now();
    if (lastActionMeetingCommand_) {
        const double elapsed = std::chrono::duration<double>(now - *lastActionMeetingCommand_).count();
        const double gap = std::abs(next->speed.value_or(-0.01)) * messageQueueSuccessRate_;
        if (!(elapsed > gap))
            return;
    }
    // The callback may queue further entries: work on a copy of what it needs.
    const auto callback = next->callback;
    const int code = callback ? callback() : 0;
    auto& entry = lane.front();
    constexpr int kTooFrequent = 8;
    if (code == kTooFrequent) {
        messageQueueSuccessRate_ += 0.1;
        if (++entry.tooFrequentRefusals >= kMaxTooFrequentRefusals) {
            // A call the SDK keeps refusing must not hold up every later one.
            const QString failure = entry.failureMessage.value_or(QString());
            lane.pop_front();
            if (!probe)
                stdout_(failure + QStringLiteral(" with error ") + describeSDKError(code));
        }
    } else if (code != 0) {
        const QString failure = entry.failureMessage.value_or(QString());
        lane.pop_front();
        if (!probe)
            stdout_(failure + QStringLiteral(" with error ") + describeSDKError(code));
        messageQueueSuccessRate_ -= 0.1;
    } else {
        const QString success = entry.successMessage.value_or(QString());
        lane.pop_front();
        if (!probe)
            stdout_(QStringLiteral("success for ") + success);
        messageQueueSuccessRate_ -= 0.1;
    }
    messageQueueSuccessRate_ = std::clamp(messageQueueSuccessRate_, 1.0, 4.0);
    lastActionMeetingCommand_ = now;
}

} // namespace mivo
