#pragma once
// The OSC engine's settings: where it listens and sends, how fast it sends,
// the address prepend and the allow list, with the OSC store ("oscStore")
// that keeps them in the settings document. Main thread only.
//
// A setter that changes a value tells the observers of `observeSettings`
// (the engine first, which restarts its endpoint or retunes its client; then
// the settings panel). Setting an equal value tells nobody. The receive
// port, send port and send host may be overridden for one run by
// MIVO_OSC_RX_PORT, MIVO_OSC_TX_PORT and MIVO_OSC_HOST: the overrides take
// the place of the stored values whenever the store is loaded, and the store
// keeps the stored values.

#include "osc/OscTypes.h"

#include "core/Clock.h"
#include "core/Observable.h"

#include <QJsonObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <optional>

namespace mivo {

// The settings, as named in change notices.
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

class MOSCSettings {
public:
    MOSCSettings();
    MOSCSettings(const MOSCSettings&) = delete;
    MOSCSettings& operator=(const MOSCSettings&) = delete;

    MOSCBaudRate oscBaudRate() const { return oscBaudRate_; }
    void setOscBaudRate(MOSCBaudRate rate);
    // The least gap between two sends that the baud rate gives.
    Duration sendGap() const { return std::chrono::milliseconds(static_cast<int>(oscBaudRate_)); }
    std::uint16_t txPort() const { return txPort_; }
    void setTxPort(std::uint16_t port);
    std::uint16_t rxPort() const { return rxPort_; }
    void setRxPort(std::uint16_t port); // the engine restarts its endpoint
    bool enabled() const { return enabled_; }
    void setEnabled(bool on); // the engine restarts (on) or stops (off) its endpoint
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
    // Reloads `allowList` from `allowListURL`; a file that cannot be read
    // (or is not UTF-8) keeps the list in force and says why.
    void refreshAllowList();
    // Whether a message from `host` is taken: always with the allow list
    // off, else only when the list holds exactly this text.
    bool admits(const QString& host) const { return !enableAllowList_ || allowList_.contains(host); }

    // Calls `listener` after a setting changed to a different value, once
    // per setting and change. Listeners are told in the order they subscribed.
    [[nodiscard]] Subscription observeSettings(std::function<void(MOSCSetting)> listener);

    // The OSC store, with the given disabled-command entries.
    QJsonObject encode(const QStringList& disabledCommands) const;
    // Applies the store's keys in their order; `interfaceChanged` runs at
    // once when the store's interface differs from the current one (the
    // engine restarts there). Returns the store's disabled-command entries.
    QSet<QString> load(const QJsonObject& store, const std::function<void()>& interfaceChanged);
    // Reads MIVO_OSC_RX_PORT, MIVO_OSC_TX_PORT and MIVO_OSC_HOST again (done at creation).
    void applyEnvironmentOverrides();

private:
    void changed(MOSCSetting setting) { changed_.set(setting); }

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
    Observable<MOSCSetting> changed_{MOSCSetting::enabled, NotifyPolicy::OnEveryAssignment};

    // environment overrides and the stored values they hide
    std::optional<std::uint16_t> envRxPort_, envTxPort_;
    std::optional<QString> envHost_;
    std::uint16_t storedRxPort_ = 9090, storedTxPort_ = 1234;
    QString storedHost_ = QStringLiteral("127.0.0.1");
};

} // namespace mivo
