/*
 * Turns a channel's stored settings into a running SRT sender and back into an archive. When the
 * output's lane starts, a sink from `makeSink` copies the settings, checks them and builds the
 * sender; pictures then go through `deliver`, while `service` turns the sender's state into log
 * lines. The settings sit behind a mutex and are handed out as copies, so a change reaches the
 * sender only at the next start. The output kind at the end lists the manager's channels and
 * brings archived ones back, reusing a channel the manager already has under that name.
 */
#include "misolib/SRTOutput.h"

#include "misolib/OutputSink.h"
#include "misolib/SRTEntryChecks.h"
#include "misolib/SRTManager.h"
#include "misolib/SRTSender.h"

#include "core/MainThread.h"
#include "core/UserDefaults.h"

#include <limits>

namespace mivo {

namespace {

// Hands the lane's pictures to an SRT sender made from the channel's
// settings as they are when the channel starts.
class SRTSink final : public OutputSink {
public:
    explicit SRTSink(const MISOLibSRTOutput& channel) : channel_(channel) {}
    ~SRTSink() override { stop(); }

    bool start(const SinkFormat& format, QString* error) override
    {
        // A second start ends the earlier sender before another one is made, so two never run for
        // one sink.
        stop();
        // One copy for the whole start: the address, mode and keys below all come from the same
        // moment, even if `setSettings` runs meanwhile.
        const MISOLibSRTOutputSettings s = channel_.settings();
        SRTSenderConfig c;
        c.preset = int(UserDefaults::shared().integerForKey(QString::fromLatin1(kSRTEncodingPresetKey)));
        // A stored preset outside the known range does not fail the start; H.264 Main takes its
        // place.
        if (c.preset < SRTEncodingPresetH264Main || c.preset > SRTEncodingPresetHEVCCompatible)
            c.preset = SRTEncodingPresetH264Main;
        // Presets that use a stream key work as a caller only. A channel stored with mode 1
        // (listener) is then started with mode 0, and `streamKey` is sent in place of `streamID`;
        // the stored mode itself is not changed.
        const bool keyed = srtPresetUsesStreamKey(c.preset);
        int mode = keyed ? int(SRTModeCaller) : s.mode;
        switch (mode) {
        case SRTModeCaller:
            c.mode = SRTSenderConfig::Mode::Caller;
            break;
        case SRTModeListener:
            c.mode = SRTSenderConfig::Mode::Listener;
            break;
        case SRTModeRendezvous:
            c.mode = SRTSenderConfig::Mode::Rendezvous;
            break;
        default:
            if (error)
                *error = QStringLiteral("connection mode %1 is unknown").arg(s.mode);
            return false;
        }
        c.host = s.ip_address;
        // Has to come before the cast to 16 bits, which would quietly turn 70000 into 4464. The
        // message relies on `srtPortProblem` returning a problem for each port that
        // `isValidSRTPort` turns down.
        if (!isValidSRTPort(s.port)) {
            if (error)
                *error = QStringLiteral("the Port %1").arg(srtPortProblem(s.port)->reason);
            return false;
        }
        c.port = std::uint16_t(s.port);
        // Widened before the multiplication: 120 ms gives 120000, but in 32 bits anything above
        // 2147483 ms would overflow.
        c.latencyMicroseconds = std::int64_t(s.latency) * 1000; // a negative one is refused by the sender
        c.keyLength = s.pbkeylen;
        c.passphrase = s.passphrase;
        c.streamID = keyed ? s.streamKey : s.streamID;
        c.width = format.width;
        c.height = format.height;
        c.framerate = format.framerate;
        c.matrix = format.matrix;
        c.audio = format.audio != nullptr;
        // A listener keeps listening and takes callers by itself, one viewer at
        // a time: the next one connects when one leaves.
        c.acceptNextCaller = true;
        // Forgotten at each start, so that a failure which comes back after a restart is logged
        // again.
        problem_.clear();
        sender_ = std::make_unique<SRTSender>(c, *format.clock, format.audio);
        description_ = SRTSender::describe(c);
        // A sender that did not start is dropped at once; the other methods then find a null
        // pointer and answer as for a sink that is not running.
        if (!sender_->start(error)) {
            sender_.reset();
            return false;
        }
        return true;
    }
    // The stopped sender is kept until the next start or the sink's end, so its counters can still
    // be read and `service` can still report the disconnection.
    void stop() override
    {
        if (sender_)
            sender_->stop();
    }
    SinkResult deliver(const SinkFrame& frame) override
    {
        // Without a peer the picture is not queued at all. `Backlog` below is the other case:
        // connected, but the sender did not take the picture.
        if (!sender_ || !sender_->connected())
            return SinkResult::NotReady;
        return sender_->push(frame.picture, frame.at, frame.buffer) ? SinkResult::Taken : SinkResult::Backlog;
    }
    int picturesHeld() const override { return sender_ ? sender_->queueFrames() : 0; }
    std::uint64_t picturesCopied() const override { return sender_ ? sender_->counters().framesCopied : 0; }
    bool running() const override { return sender_ && sender_->connected(); }
    bool consumesAudio() const override { return true; }
    QString sendProblem() const override { return problem_; }
    void service(QStringList& lines) override
    {
        if (!sender_)
            return;
        // A caller calls again and again while its receiver is away: the
        // same failure is logged once until it connects or fails otherwise.
        const QString error = sender_->takeLastError();
        // Runs before the connection check below, which clears `problem_`. A failure picked up in
        // the same turn as a new connection is therefore still logged, and then counts as over.
        if (!error.isEmpty() && error != problem_) {
            lines.append(QStringLiteral("SRT %1").arg(error));
            problem_ = error;
        }
        if (const SRTLink::Refusals refused = sender_->takeRefusals(); refused.count > 0)
            lines.append(refused.count == 1
                             ? QStringLiteral("SRT refused a caller from %1: the listener serves one viewer at a time")
                                   .arg(refused.lastPeer)
                             : QStringLiteral("SRT refused %1 callers (the last from %2): the listener serves one viewer "
                                              "at a time")
                                   .arg(QString::number(refused.count), refused.lastPeer));
        const bool connected = sender_->connected();
        // A listener back on its port has nothing to report: it waits for its
        // next viewer (one that left, or a port that was taken, is over).
        if (connected || sender_->listening())
            problem_.clear();
        // Logs changes only: with the states off, on, on, off over four calls, the second gives a
        // connected line and the fourth a disconnected one.
        if (connected != wasConnected_) {
            wasConnected_ = connected;
            lines.append(connected ? QStringLiteral("SRT connected (%1)").arg(description_)
                                   : QStringLiteral("SRT disconnected (%1)").arg(description_));
        }
    }

private:
    // Not owned: the channel must outlive its sink, since each start reads the settings through
    // this reference.
    const MISOLibSRTOutput& channel_;
    std::unique_ptr<SRTSender> sender_;
    QString description_;
    // What `service` last reported, not the live state, which `connected()` gives.
    bool wasConnected_ = false;
    QString problem_; // the last failure since the last connection (or, for a listener, since it listened)

};

} // namespace

std::shared_ptr<MISOLibSRTOutput> MISOLibSRTOutput::make(MISOLibSRTOutputSettings settings, const QString& deviceName)
{
    // Copied out first, because `settings` is moved from in the next statement.
    const MISOLibStreamResolution resolution = settings.resolution;
    auto out = MISOLibStreamOutput::make(QStringLiteral("srt"), deviceName,
                                         std::make_unique<MISOLibSRTOutput>(std::move(settings)));
    auto* channel = out->destinationAs<MISOLibSRTOutput>();
    // An unusable resolution is not pushed into the model, which then keeps its own; the channel's
    // settings hold the given value either way.
    if (resolution.isUsable())
        out->model().resolution.set(resolution);
    // The format the outputs choose is the channel's, and is stored with it.
    channel->resolutionFollower_ = out->model().resolution.observe([channel](const MISOLibStreamResolution& r, const auto&) {
        // The callback writes through a plain pointer, which relies on the subscription being a
        // member of that same channel. A shared pointer here would make the output keep itself
        // alive. The lock is the one `settings()` takes for its copy.
        std::lock_guard lock(channel->mutex_);
        channel->settings_.resolution = r;
    });
    // Shares the output's reference count but points at the channel inside it, so whoever holds a
    // channel keeps the whole output alive.
    return std::shared_ptr<MISOLibSRTOutput>(out, channel);
}

std::shared_ptr<MISOLibSRTOutput> MISOLibSRTOutput::of(const MISOLibStreamOutputPtr& output)
{
    return destinationOf<MISOLibSRTOutput>(output);
}

bool MISOLibSRTOutput::started() const { return output().run().laneRunning(); }

QString MISOLibSRTOutput::deviceName() const { return output().deviceName(); }

std::unique_ptr<OutputSink> MISOLibSRTOutput::makeSink() { return std::make_unique<SRTSink>(*this); }

QJsonObject MISOLibSRTOutput::archivePart() const
{
    // The archive is bytes, so it goes into the JSON string as Base64; `unarchive` of the output
    // kind reads the same "channel" member back.
    return QJsonObject{{QStringLiteral("channel"), QString::fromLatin1(archive().toBase64())}};
}

MISOLibOutputKind makeSRTOutputKind()
{
    MISOLibOutputKind k;
    k.id = QStringLiteral("srt");
    k.name = QStringLiteral("SRT");
    k.className = QStringLiteral("MISOLibSRTOutput");
    k.capabilities = MISOLibOutputCapabilityVideo | MISOLibOutputCapabilityAudio | MISOLibOutputCapabilityNetwork;
    k.resolutions = [] { return flexibleResolutions(); };
    k.destinations = [] {
        std::vector<MISOLibStreamOutputPtr> out;
        for (const auto& c : MISOLibSRTManager::sharedManager().outputs.get())
            out.push_back(c->outputPtr());
        return out;
    };
    // A channel is one destination: the channel itself is the output.
    k.make = [](const MISOLibStreamOutputPtr& entry, const MISOLibStreamResolution& resolution, const QString&) {
        // An entry that is null or has some other destination gives null, and nothing is
        // restarted.
        if (!entry || !entry->destinationAs<MISOLibSRTOutput>())
            return MISOLibStreamOutputPtr();
        // Set before the restart, so the new run begins with the chosen format. The channel's
        // follower copies it into the stored settings as well.
        if (resolution.isUsable())
            entry->model().resolution.set(resolution);
        entry->restartStream();
        return entry;
    };
    // The channel of the same name in the manager, else one made from the archive.
    k.unarchive = [](const QJsonObject& d, const QString&, QString* error) -> MISOLibStreamOutputPtr {
        // Strict decoding: a stray character is an error instead of being skipped. A missing
        // member decodes to no bytes and is left to `unarchive` to judge.
        const auto bytes = QByteArray::fromBase64Encoding(d.value(QStringLiteral("channel")).toString().toLatin1(),
                                                          QByteArray::AbortOnBase64DecodingErrors);
        if (!bytes) {
            if (error)
                *error = QStringLiteral("the channel's archive is not Base64 text");
            return nullptr;
        }
        auto result = MISOLibSRTOutput::unarchive(*bytes);
        if (!result.output) {
            if (error)
                *error = result.error;
            return nullptr;
        }
        // The manager's channel wins: it keeps its own settings, and those just read from the
        // archive are dropped with the temporary object.
        if (auto known =
                MISOLibSRTManager::sharedManager().firstOutputWithDeviceName(result.output->deviceName())) {
            if (!known->started()) // a started channel keeps its viewers
                known->output().restartStream();
            return known->outputPtr();
        }
        // Started on the next turn: a load that goes on to link the stream to
        // the manager's channel of this name has replaced this object by then,
        // and the destination sees one connection, not one that drops.
        std::weak_ptr<MISOLibSRTOutput> weak = result.output;
        runOnMainThread([weak] {
            // The weak pointer lets the channel go if nobody kept it. One that was destroyed or
            // started in the meantime is left alone.
            if (const auto channel = weak.lock(); channel && !channel->output().isDestroyed() && !channel->started())
                channel->output().restartStream();
        });
        return result.output->outputPtr();
    };
    return k;
}

std::shared_ptr<MISOLibSRTOutput> MISOLibSRTOutput::initWithChannelIndex(std::int32_t channelIndex,
                                                                        const MISOLibStreamResolution& resolution,
                                                                        const QString& ip, std::uint32_t port,
                                                                        std::int32_t latency, std::int32_t mode,
                                                                        const std::optional<QString>& streamId,
                                                                        const QString& deviceName)
{
    // What is not passed keeps its default: no encryption, no passphrase and no stream key. The
    // values are not checked here; an unknown mode is reported when the sink starts.
    MISOLibSRTOutputSettings s;
    s.channelIndex = channelIndex;
    s.resolution = resolution;
    s.ip_address = ip;
    s.port = port;
    s.latency = latency;
    s.mode = mode;
    s.streamID = streamId;
    return make(std::move(s), deviceName);
}

MISOLibSRTOutputSettings MISOLibSRTOutput::settings() const
{
    std::lock_guard lock(mutex_);
    return settings_;
}

void MISOLibSRTOutput::setSettings(const MISOLibSRTOutputSettings& settings)
{
    // Replaces the whole set, the resolution included, without touching the output's model or a
    // running sender.
    std::lock_guard lock(mutex_);
    settings_ = settings;
}

QByteArray MISOLibSRTOutput::archive() const
{
    const MISOLibSRTOutputSettings s = settings();
    QJsonObject o;
    o.insert(QStringLiteral("deviceName"), deviceName());
    o.insert(QStringLiteral("channelIndex"), s.channelIndex);
    o.insert(QStringLiteral("resolution"), s.resolution.toArchiveObject());
    o.insert(QStringLiteral("ip_address"), s.ip_address);
    // Widened because `QJsonValue` has no constructor for unsigned numbers, and the choice among
    // the others would be ambiguous.
    o.insert(QStringLiteral("port"), qint64(s.port));
    o.insert(QStringLiteral("latency"), s.latency);
    o.insert(QStringLiteral("mode"), s.mode);
    o.insert(QStringLiteral("pbkeylen"), s.pbkeylen);
    // Optional texts are written only when set, so that "not set" and "set but empty" stay
    // different in the archive.
    if (s.passphrase)
        o.insert(QStringLiteral("passphrase"), *s.passphrase);
    if (s.streamID)
        o.insert(QStringLiteral("streamID"), *s.streamID);
    if (s.streamKey)
        o.insert(QStringLiteral("streamKey"), *s.streamKey);
    return makeArchive(kArchiveType, kArchiveVersion, o);
}

MISOLibSRTOutput::UnarchiveResult MISOLibSRTOutput::unarchive(const QByteArray& bytes)
{
    UnarchiveResult result;
    auto opened = openArchive(bytes, &result.error);
    if (!opened) {
        result.status = UnarchiveStatus::Unreadable;
        return result;
    }
    // Type first, then version: another type's version number says nothing about this format. The
    // type is cut to 128 characters to keep the message short.
    if (opened->type != kArchiveType) {
        result.status = UnarchiveStatus::NotAnSRTOutput;
        result.error = QStringLiteral("the archive holds a %1, not an SRT output").arg(opened->type.left(128));
        return result;
    }
    // A newer version counts as unreadable, not as damaged, and its members are not looked at. An
    // older one is read by the same code as the current one.
    if (opened->version > kArchiveVersion) {
        result.status = UnarchiveStatus::Unreadable;
        result.error = QStringLiteral("the SRT output archive has version %1; this program reads up to version %2")
                           .arg(QString::number(opened->version), QString::number(kArchiveVersion));
        return result;
    }

    constexpr qint64 i32min = std::numeric_limits<std::int32_t>::min();
    constexpr qint64 i32max = std::numeric_limits<std::int32_t>::max();
    // The reader remembers a failure while the reads go on, so `s` means nothing until `ok()` has
    // been asked below.
    ArchiveReader r(opened->object);
    MISOLibSRTOutputSettings s;
    const QString name = r.text(QStringLiteral("deviceName"), true, {}, kMaxNameLength);
    s.channelIndex = std::int32_t(r.integer(QStringLiteral("channelIndex"), false, 0, i32max));
    s.ip_address = r.text(QStringLiteral("ip_address"), false, {}, 256);
    // The upper limit matches the 16-bit port that the sink hands to the sender.
    s.port = std::uint32_t(r.integer(QStringLiteral("port"), true, 0, 65535));
    // Latency, mode and key length are read over the full 32-bit range, so odd values survive
    // loading and saving. Mode 7, say, loads here and is refused only when a sink starts without a
    // stream-key preset.
    s.latency = std::int32_t(r.integer(QStringLiteral("latency"), false, i32min, i32max, 120));
    s.mode = std::int32_t(r.integer(QStringLiteral("mode"), false, i32min, i32max, SRTModeCaller));
    s.pbkeylen = std::int32_t(r.integer(QStringLiteral("pbkeylen"), false, i32min, i32max, 0));
    s.passphrase = r.optionalText(QStringLiteral("passphrase"), 256);
    s.streamID = r.optionalText(QStringLiteral("streamID"));
    s.streamKey = r.optionalText(QStringLiteral("streamKey"));
    // Without this member the default resolution stays. A resolution that does not parse makes the
    // entire archive invalid.
    if (auto res = r.object(QStringLiteral("resolution"), false)) {
        QString resError;
        if (auto parsed = MISOLibStreamResolution::fromArchiveObject(*res, &resError))
            s.resolution = *parsed;
        else
            r.fail(resError);
    }
    // Asked only while all is well, so an earlier failure is not followed by a complaint about a
    // name it may have left empty.
    if (r.ok() && name.isEmpty())
        r.fail(QStringLiteral("\"deviceName\" is empty"));
    if (!r.ok()) {
        result.status = UnarchiveStatus::Invalid;
        result.error = QStringLiteral("damaged SRT output archive: %1").arg(r.error());
        return result;
    }
    result.status = UnarchiveStatus::Ok;
    // `output` is set on this path alone, so callers can test it instead of the status. The
    // channel is not started yet.
    result.output = make(std::move(s), name);
    return result;
}

} // namespace mivo
