#pragma once
// The logic of the NDI output settings page, without widgets: the NDI mode
// and HX3 encoding, the network settings (groups, discovery servers,
// allowed interfaces, multicast) and the tally border colours, all user
// defaults; HX3 changes go to each HX3 output at once, mode and network
// changes rebuild the library's NDI configuration and make every NDI output
// anew. The library is reached through `NDILibrary`, which tests record.
// Main thread only.

#include "streams/NDILibrary.h"
#include "streams/NDIRemake.h"

#include "core/Observable.h"

#include <QColor>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace mivo::ui {

namespace nditext {
inline const QString hevcWarning =
    QStringLiteral("This computer does not support hardware HEVC encoding. Performance may be degraded.");
inline const QString groupsInfo = QStringLiteral("Comma-separated list of NDI groups this source belongs to.\n"
                                                 "Leave empty to use the default Public group.\nMax 248 bytes total.");
inline const QString discoveryInfo = QStringLiteral("Comma-separated list of Discovery Server addresses (host:port).\n"
                                                    "Default port is 5959. Leave empty to use mDNS discovery.");
inline const QString adaptersInfo = QStringLiteral("Select which network interfaces NDI traffic should use.\n"
                                                   "When none are selected, all available interfaces are used.\n"
                                                   "The app automatically adapts when interfaces come and go.");
inline const QString multicastInfo =
    QStringLiteral("When enabled, NDI sends a single multicast stream instead of per-receiver unicast.\n"
                   "Requires IGMP-capable network infrastructure. Off by default.");
inline const QString tallyInfo = QStringLiteral("Displays a border indicating that an NDI receiver has signaled that a "
                                                "MivoISO output is on its program or preview buses.");
inline const QString noInterfaces = QStringLiteral("No network interfaces detected.");
} // namespace nditext

// The tally keys, read by the output views.
namespace tallykeys {
inline constexpr const char* showBorder = "ndiShowTallyBorder";
inline constexpr const char* programColor = "ndiTallyProgramColor";
inline constexpr const char* previewColor = "ndiTallyPreviewColor";
inline constexpr const char* programDefault = "#FF0000";
inline constexpr const char* previewDefault = "#00FF00";
} // namespace tallykeys

struct DetectedInterface {
    QString name;
    QString ip;
    QString displayName;
    // "Ethernet — en0 (192.0.2.10)"
    QString label() const;
    bool operator==(const DetectedInterface&) const = default;
};

class NDISettingsModel {
public:
    static constexpr int kGroupsByteLimit = 248;

    explicit NDISettingsModel(std::shared_ptr<NDILibrary> library = std::make_shared<NDILibrary>());

    // ---- stored values ----
    QString ndiMode() const;
    bool isHX3() const { return ndiMode() == QLatin1String("hx3"); }
    int codec() const;
    int h264Profile() const;
    int hevcProfile() const;
    int bitrateMode() const;
    int manualBitrateMbps() const;
    bool proxyStreamEnabled() const;
    QString groups() const;
    QString discoveryServer() const;
    QString allowedAdapters() const;
    bool multicastEnabled() const;

    // ---- NDI output mode ----
    // A change rebuilds the configuration and makes the NDI outputs anew.
    void setNdiMode(const QString& mode);
    void setProxyStreamEnabled(bool enabled);
    void setCodec(int codec);
    // The profile of the codec shown now.
    int encodingProfile() const { return codec() == 1 ? hevcProfile() : h264Profile(); }
    void setEncodingProfile(int profile);
    void setBitrateMode(int mode);
    bool showsHEVCWarning() const;

    // The target bitrate field: stored as typed, sent on commit.
    void bitrateFieldFocused();
    void setManualBitrateField(int mbps);
    void commitManualBitrate();

    // ---- network ----
    static QString trimGroupEntries(const QString& text);
    void groupsFieldFocused();
    void editGroups(const QString& text); // each keystroke: stored only
    void commitGroups();
    // "Groups string exceeds the 248-byte NDI limit (249/248)." or none.
    std::optional<QString> groupsWarning() const;
    void discoveryFieldFocused();
    void editDiscovery(const QString& text);
    void commitDiscovery();
    void setMulticastEnabled(bool enabled);

    void refreshInterfaces();
    Observable<std::vector<DetectedInterface>> detectedInterfaces{{}};
    QSet<QString> selectedAdapterNames() const;
    void toggleAdapter(const QString& name, bool enabled);

    // ---- tally ----
    bool showTallyBorder() const;
    void setShowTallyBorder(bool show);
    QColor programColor() const;
    QColor previewColor() const;
    QString programColorHex() const;
    QString previewColorHex() const;
    void setProgramColor(const QColor& color);
    void setPreviewColor(const QColor& color);
    void resetProgramColor();
    void resetPreviewColor();
    bool canResetProgramColor() const { return programColorHex() != QLatin1String(tallykeys::programDefault); }
    bool canResetPreviewColor() const { return previewColorHex() != QLatin1String(tallykeys::previewDefault); }

    // ---- the library ----
    // `rebuildNDIConfigJSON`, then `restartNDIStreams`: a network change makes
    // each NDI output anew in its own kind (`own`), a mode change in the mode's.
    void rebuildAndRestart(NDIRemakeKind kind = NDIRemakeKind::own);
    void restartNDIStreams(NDIRemakeKind kind = NDIRemakeKind::own);

private:
    void commitText(const char* key, QString& beforeEdit);

    std::shared_ptr<NDILibrary> library_;
    QString groupsBeforeEdit_;
    QString discoveryBeforeEdit_;
    int bitrateBeforeEdit_ = 20;
};

} // namespace mivo::ui
