/*
 * Holds the OSC settings in memory, fills them from a JSON object and writes them back to one,
 * while environment variables can take the place of the two ports and the host. The setters
 * compare first and report only a real difference through `changed`; loading goes through those
 * same setters, so its observers hear about exactly what a load altered. The environment is read
 * at construction, before any load, and its values are kept apart from both the stored and the
 * live ones. The disabled commands are not kept here: a load returns them and the caller hands
 * them back for encoding.
 */
#include "osc/MOSCSettings.h"

#include "core/Logging.h"
#include "core/settings/StoredValues.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonValue>
#include <QRegularExpression>
#include <QStringDecoder>

#include <cmath>

namespace mivo {

namespace {

constexpr std::uint16_t kDefaultRxPort = 9090;
constexpr std::uint16_t kDefaultTxPort = 1234;
const QString kDefaultHost = QStringLiteral("127.0.0.1");

// A port from the store: an integer within 0..65535.
enum class PortRead { missing, ok, outOfRange };
// `missing` covers more than an absent key: a wrong type or a fraction such as 9090.5 ends there
// too, while 70000 or -1 is `outOfRange`. `out` is written only on `ok`, so a fallback the caller
// put there survives the other results.
PortRead readPort(const QJsonValue& v, std::uint16_t& out)
{
    if (!v.isDouble())
        return PortRead::missing;
    const double d = v.toDouble();
    // Infinity equals its own floor, so it needs the separate finite test. This comes before the
    // range check, so -0.5 counts as missing, not as out of range.
    if (!std::isfinite(d) || d != std::floor(d))
        return PortRead::missing;
    if (d < 0 || d > 65535)
        return PortRead::outOfRange;
    out = static_cast<std::uint16_t>(d);
    return PortRead::ok;
}

// An unset and an empty variable both give nothing, silently; a value that is no port is logged
// and then treated the same way. 0 is accepted.
std::optional<std::uint16_t> portFromEnvironment(const char* name)
{
    const QByteArray raw = qgetenv(name);
    if (raw.isEmpty())
        return std::nullopt;
    bool ok = false;
    // Parsed as int, so that 70000 reaches the range check below instead of wrapping to 4464 in 16
    // bits.
    const int v = raw.trimmed().toInt(&ok);
    if (!ok || v < 0 || v > 65535) {
        logOSCMessage(2, QStringLiteral("%1=%2 is no port (0-65535); ignored")
                             .arg(QString::fromLatin1(name), QString::fromLocal8Bit(raw)));
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(v);
}

} // namespace

MOSCSettings::MOSCSettings() { applyEnvironmentOverrides(); }

// Writes the live members directly, without `changed`. The env members are kept as well: `load`
// prefers them to the store, and `encode` uses them to tell an override from a value set later.
void MOSCSettings::applyEnvironmentOverrides()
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

// The listener learns only which setting changed and has to read the value itself; the second
// value the observer receives is discarded.
Subscription MOSCSettings::observeSettings(std::function<void(MOSCSetting)> listener)
{
    return changed_.observe([listener = std::move(listener)](const MOSCSetting& s, const MOSCSetting&) { listener(s); });
}

void MOSCSettings::setOscBaudRate(MOSCBaudRate rate)
{
    if (rate == oscBaudRate_)
        return;
    // Stored before it is reported, here and in the other setters, so a listener that reads the
    // setting back finds the new value.
    oscBaudRate_ = rate;
    changed(MOSCSetting::oscBaudRate);
}

void MOSCSettings::setTxPort(std::uint16_t port)
{
    if (port == txPort_)
        return;
    txPort_ = port;
    changed(MOSCSetting::txPort);
}

void MOSCSettings::setRxPort(std::uint16_t port)
{
    if (port == rxPort_)
        return;
    rxPort_ = port;
    changed(MOSCSetting::rxPort);
}

void MOSCSettings::setEnabled(bool on)
{
    if (on == enabled_)
        return;
    enabled_ = on;
    changed(MOSCSetting::enabled);
}

void MOSCSettings::setHost(const QString& host)
{
    if (host == host_)
        return;
    // Only stored: the name is looked up when a message goes to it, so
    // typing a name does not start a lookup per keystroke.
    host_ = host;
    changed(MOSCSetting::host);
}

// No name at all means every interface; it is distinct from an empty name.
void MOSCSettings::setInterfaceName(std::optional<QString> name)
{
    if (name == interface_)
        return;
    interface_ = std::move(name);
    changed(MOSCSetting::interfaceName);
}

// Strips slashes at both ends only: "/studio/" becomes "studio", "a/b" stays, and "//" becomes
// empty, which `MOSCSender` takes as no prepend.
QString MOSCSettings::normalizedPrepend(const QString& prepend)
{
    // A prepend typed as "/word/" must not produce "//" in addresses.
    QString p = prepend;
    while (p.startsWith(QLatin1Char('/')))
        p.remove(0, 1);
    while (p.endsWith(QLatin1Char('/')))
        p.chop(1);
    return p;
}

void MOSCSettings::setOscPrepend(const QString& prepend)
{
    QString p = normalizedPrepend(prepend);
    if (p == oscPrepend_)
        return;
    oscPrepend_ = std::move(p);
    changed(MOSCSetting::oscPrepend);
}

void MOSCSettings::setEnableAllowList(bool on)
{
    if (on == enableAllowList_)
        return;
    enableAllowList_ = on;
    changed(MOSCSetting::enableAllowList);
}

// The file is read again even when the URL is the same, so setting it once more reloads the list.
// The list is refreshed before the URL is reported, so listeners to `allowListURL` already see the
// list that goes with it.
void MOSCSettings::setAllowListURL(std::optional<QUrl> url)
{
    const bool wasChanged = url != allowListURL_;
    allowListURL_ = std::move(url);
    refreshAllowList();
    if (wasChanged)
        changed(MOSCSetting::allowListURL);
}

void MOSCSettings::setAllowList(QStringList hosts)
{
    // Order counts: the same hosts in another order are a change.
    if (hosts == allowList_)
        return;
    allowList_ = std::move(hosts);
    changed(MOSCSetting::allowList);
}

void MOSCSettings::refreshAllowList()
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
                             .arg(path, why, QString::number(allowList_.size())));
    };
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        keepPrevious(QStringLiteral("cannot be read (%1)").arg(f.errorString()));
        return;
    }
    const QByteArray bytes = f.readAll();
    // `readAll` returns whatever it got even when reading fails midway, so only this check keeps a
    // partial list from being taken over.
    if (f.error() != QFileDevice::NoError) {
        keepPrevious(QStringLiteral("cannot be read (%1)").arg(f.errorString()));
        return;
    }
    // Stateless, because the whole file is decoded in one call: a character cut off at the end is
    // an error, not the start of a next chunk.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        keepPrevious(QStringLiteral("is not UTF-8 text"));
        return;
    }
    // Every newline character separates lines; nothing is trimmed.
    static const QRegularExpression newline(QStringLiteral(R"(\r\n|[\n\v\f\r\x{85}\x{2028}\x{2029}])"));
    // Empty parts are kept: "a\nb\n" gives "a", "b" and an empty entry.
    setAllowList(text.split(newline));
}

// With 9090 stored and 7000 from the environment, a live port of 7000 is written as 9090; once it
// is set to 8000, 8000 is written.
QJsonObject MOSCSettings::encode(const QStringList& disabledCommands) const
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
    o.insert(QStringLiteral("disabledCommands"), QJsonArray::fromStringList(disabledCommands));
    return o;
}

// Absent keys fall back to defaults, so an empty object resets the settings apart from the
// environment's. `interfaceChanged` may be empty and is called only when the interface differs,
// after the setter has reported it.
QSet<QString> MOSCSettings::load(const QJsonObject& store, const std::function<void()>& interfaceChanged)
{
    const StoredValues r(QStringLiteral("oscStore"), store);
    auto port = [&](const char* key, std::uint16_t fallback) {
        std::uint16_t value = fallback;
        const QJsonValue v = store.value(QLatin1String(key));
        switch (readPort(v, value)) {
        case PortRead::outOfRange:
            logOSCMessage(2, QStringLiteral("OSC store: %1 %2 is outside 0-65535; using %3")
                                 .arg(QLatin1String(key), QString::number(v.toDouble(), 'g', 12), QString::number(fallback)));
            value = fallback;
            break;
        case PortRead::missing:
            // An absent key takes the fallback silently; only a value that is present but unusable
            // is refused.
            if (!v.isUndefined())
                r.refuse(key, StoredValues::used(double(fallback)));
            break;
        case PortRead::ok:
            break;
        }
        return value;
    };

    // 1. host
    storedHost_ = r.text("host", kDefaultHost);
    // The stored host is remembered even when the environment's wins, since `encode` writes it
    // back; the ports below work the same way.
    setHost(envHost_ ? *envHost_ : storedHost_);
    // 2. rxPort (a change restarts)
    storedRxPort_ = port("rxPort", kDefaultRxPort);
    setRxPort(envRxPort_ ? *envRxPort_ : storedRxPort_);
    // 3. txPort
    storedTxPort_ = port("txPort", kDefaultTxPort);
    setTxPort(envTxPort_ ? *envTxPort_ : storedTxPort_);
    // 4. interface: a change restarts at once
    const QJsonValue ifaceValue = store.value(QStringLiteral("interface"));
    const std::optional<QString> iface =
        ifaceValue.isString() ? std::optional<QString>(ifaceValue.toString()) : std::nullopt;
    if (!ifaceValue.isString() && !ifaceValue.isNull() && !ifaceValue.isUndefined())
        r.refuse("interface", QStringLiteral("every interface is used"));
    if (iface != interface_) {
        setInterfaceName(iface);
        if (interfaceChanged)
            interfaceChanged();
    }
    // 5. enabled: false when the store has no readable value
    setEnabled(r.flag("enabled", false));
    // 6. baud rate
    const QString fastest = QStringLiteral("0 (no gap) is used");
    const auto rawRate = r.whole("oscBaudRate", -999999999, 999999999, fastest);
    const std::optional<MOSCBaudRate> rate = rawRate ? baudRateFromRaw(*rawRate) : std::nullopt;
    // A whole number can still match no rate; that case is refused here and also ends at
    // `fastest`.
    if (rawRate && !rate)
        r.refuse("oscBaudRate", fastest);
    setOscBaudRate(rate.value_or(MOSCBaudRate::fastest));
    // 7. prepend
    setOscPrepend(r.text("oscPrepend", QString()));
    // 8. allow list switch
    setEnableAllowList(r.flag("enableAllowList", false));
    // 9. allow list file
    const QJsonValue urlValue = store.value(QStringLiteral("allowListURL"));
    std::optional<QUrl> url;
    if (urlValue.isString()) {
        QUrl u(urlValue.toString(), QUrl::StrictMode);
        if (u.isValid() && !u.isEmpty())
            url = u;
    }
    // An empty or malformed string is refused like a wrong type; null is what `encode` writes for
    // no URL, so it passes silently.
    if (!url && !urlValue.isNull() && !urlValue.isUndefined())
        r.refuse("allowListURL", QStringLiteral("no allow-list file is used"));
    setAllowListURL(url);
    // 10. disabled commands
    QSet<QString> disabled;
    const QJsonValue disabledValue = store.value(QStringLiteral("disabledCommands"));
    if (!disabledValue.isArray() && !disabledValue.isUndefined())
        r.refuse("disabledCommands", QStringLiteral("no command is switched off"));
    // Anything but an array yields an empty one here, so the loop is skipped and nothing is
    // disabled.
    const QJsonArray disabledList = disabledValue.toArray();
    // One bad element costs only itself: it is refused under its index and the rest still load.
    // Duplicates merge in the set.
    for (qsizetype k = 0; k < disabledList.size(); ++k) {
        if (disabledList[k].isString())
            disabled.insert(disabledList[k].toString());
        else
            r.refuse(QStringLiteral("disabledCommands[%1]").arg(k), disabledList[k], QStringLiteral("it is left out"));
    }
    return disabled;
}

} // namespace mivo
