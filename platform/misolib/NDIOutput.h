#pragma once
// NDI outputs: named network senders, as many as there are outputs. The NDI
// runtime is not installed on this machine, so a sender is a stand-in: it
// takes, paces and counts frames and audio as a real sender would, and says
// so in its tooltip and in the version log.

#include "misolib/MISOLib.h"
#include "misolib/StreamOutput.h"

#include <mutex>

namespace mivo {

// The destination of an NDI output: a sender under the output's name.
class MISOLibNDIOutput : public MISOLibOutputDestination {
public:
    // The kinds' ids: full bandwidth, and HX3 (compressed). Each kind has a
    // destination of its own, which makes outputs of that kind.
    static inline const QString kKindId = QStringLiteral("ndi");
    static inline const QString kHX3KindId = QStringLiteral("ndihx3");
    static inline const QString kStandInNote =
        QStringLiteral("Simulated NDI sender: the NDI runtime is not installed, frames are paced and counted only");

    // An output with a sender named `name` (not started: `restartStream` starts it).
    static MISOLibStreamOutputPtr make(const QString& name);

    QString className() const override { return QStringLiteral("MISOLibNDIOutput"); }
    bool amAbstractNamedType() const override { return true; }
    std::uint32_t capabilities() const override
    {
        return media::AcceptsAudio | media::Network | media::Named | media::StandIn;
    }
    std::unique_ptr<OutputSink> makeSink() override;

    // What a receiver reports back (the stand-in's receivers are tests).
    void simulateReceiverTally(bool onProgram, bool onPreview);

protected:
    // The output of kind `kindId` with `destination`, named `name`.
    static MISOLibStreamOutputPtr makeOutput(const QString& kindId, const QString& name,
                                             std::unique_ptr<MISOLibNDIOutput> destination);
};

class MISOLibNDIHX3Output final : public MISOLibNDIOutput {
public:
    static MISOLibStreamOutputPtr make(const QString& name);
    // The HX3 sender of `output` (its settings are this kind's own), or
    // null; it keeps the output alive.
    static std::shared_ptr<MISOLibNDIHX3Output> of(const MISOLibStreamOutputPtr& output);

    QString className() const override { return QStringLiteral("MISOLibNDIHX3Output"); }
    QJsonObject archivePart() const override;

    // The compressed sender's settings, kept and archived.
    void updateProxyStreamEnabled(bool enabled);
    void updateVideoCodecType(int codec);
    void setH264Profile(int profile);
    void setHevcProfile(int profile);
    void updateProfile() {}
    void updateBitrateMode(int mode, double manualMbps);

    struct Settings {
        bool proxyStream = false;
        int codec = 0;
        int h264Profile = 0;
        int hevcProfile = 0;
        int bitrateMode = 0;
        double manualMbps = 0;
    };
    Settings settings() const;
    void setSettings(const Settings& s);

private:
    mutable std::mutex mutex_;
    Settings settings_;
};

// The user defaults the NDI settings page writes and the library reads.
namespace ndikeys {
inline constexpr const char* mode = "ndiMode"; // "fullBandwidth" (default) or "hx3"
inline constexpr const char* hx3Codec = "ndiHX3Codec";
inline constexpr const char* hx3H264Profile = "ndiHX3H264Profile";
inline constexpr const char* hx3HEVCProfile = "ndiHX3HEVCProfile";
inline constexpr const char* hx3BitrateMode = "ndiHX3BitrateMode";
inline constexpr const char* hx3ManualBitrateMbps = "ndiHX3ManualBitrateMbps";
inline constexpr const char* hx3ProxyStreamEnabled = "ndiHX3ProxyStreamEnabled";
inline constexpr const char* groups = "ndiGroups";
inline constexpr const char* discoveryServer = "ndiDiscoveryServer";
inline constexpr const char* allowedAdapters = "ndiAllowedAdapters";
inline constexpr const char* multicastEnabled = "ndiMulticastEnabled";
} // namespace ndikeys

// The HX3 settings stored in the user defaults (their defaults when absent:
// proxy stream on, H.264, Main, HEVC Main, automatic, 20 Mbit/s).
MISOLibNDIHX3Output::Settings storedNDIHX3Settings();
// Whether the NDI mode is HX3 ("ndiMode" is "hx3"): a change of the mode
// makes every NDI output anew in the mode's kind.
bool ndiModeIsHX3();
// The NDI configuration made of the stored network keys: groups, discovery
// servers, allowed interfaces and multicast, as the sender would read it.
QByteArray buildNDIConfigJSON();

// The component that writes the NDI stand-in into the version log.
class MISOLibNDIStandIn : public MISOLibComponent {
public:
    QString componentName() const override { return QStringLiteral("NDI"); }
    QStringList versionLines() const override;
};

MISOLibOutputKind makeNDIOutputKind();
MISOLibOutputKind makeNDIHX3OutputKind();

} // namespace mivo
