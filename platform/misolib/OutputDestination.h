#pragma once
// Where an output's pictures go: a screen, an SRT channel, an NDI sender, an
// SDI device channel, or nothing (a plain output counts and drops them).
// The kind of output is told by its destination, which its kind's
// descriptor makes (OutputKinds.h): what it can do, which formats it offers,
// the sink a start uses, whether it can be used now, and its part of the
// output's archive. The output owns its destination; a destination reaches
// its output through `output()`.
//
// Main thread, except `className`, `capabilities` and `valueForKey`
// (any thread, as the output's callers use them).

#include "misolib/Resolution.h"

#include <QJsonObject>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace mivo {

class MISOLibStreamOutput;
class OutputSink;

class MISOLibOutputDestination {
public:
    MISOLibOutputDestination() = default;
    virtual ~MISOLibOutputDestination();
    MISOLibOutputDestination(const MISOLibOutputDestination&) = delete;
    MISOLibOutputDestination& operator=(const MISOLibOutputDestination&) = delete;

    // The class name the archive and the log lines give.
    virtual QString className() const = 0;
    // What the destination can do (media::Capability flags): callers tell
    // kinds apart by these, never by class.
    virtual std::uint32_t capabilities() const { return 0; }
    bool has(std::uint32_t capability) const { return (capabilities() & capability) == capability; }
    bool acceptsAudio() const;
    // A kind of destination that any number of outputs may use (network outputs).
    virtual bool amAbstractNamedType() const { return false; }
    // The destination went away (an unplugged device) and stays only for
    // the outputs that still refer to it.
    virtual bool amOrphaned() const { return false; }
    virtual bool canAssign() const { return !amOrphaned(); }
    virtual std::uint64_t persistentID() const { return 0; }
    // Kind-specific values read by key ("channelIndex" and the like); null when unknown.
    virtual QVariant valueForKey(const QString& key) const;
    virtual std::vector<MISOLibStreamResolution> availableResolutions() const { return flexibleResolutions(); }
    // Whether the hardware allows only some of its formats at a time; then
    // `unavailabilityReasonForResolution` says why one is not offered now.
    virtual bool availableResolutionsConstrainedByHardware() const { return false; }
    virtual std::optional<QString> unavailabilityReasonForResolution(const MISOLibStreamResolution&) const
    {
        return std::nullopt;
    }
    // The number of the device channel it plays on (SDI channels count from
    // 1); 0 for a destination that is no device channel.
    virtual int outputIndex() const { return 0; }

    // The sink a start uses.
    virtual std::unique_ptr<OutputSink> makeSink();
    // It can be used now (a device is present, a display attached).
    virtual bool present() const { return true; }
    // The kind-specific part of the output's archive.
    virtual QJsonObject archivePart() const { return {}; }
    // After each start or stop of the output.
    virtual void runningChanged() {}
    // The output was destroyed (`MISOLibStreamOutput::destroy`).
    virtual void destroyed() {}

    MISOLibStreamOutput& output() const { return *output_; }
    // The output's own pointer, as streams hold it.
    std::shared_ptr<MISOLibStreamOutput> outputPtr() const;

private:
    friend class MISOLibStreamOutput;
    MISOLibStreamOutput* output_ = nullptr;
};

// The destination of a plain output: none; its sink counts and drops.
class MISOLibNoDestination final : public MISOLibOutputDestination {
public:
    QString className() const override { return QStringLiteral("MISOLibStreamOutput"); }
};

} // namespace mivo
