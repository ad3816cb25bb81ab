#include "misolib/SRTSender.h"
#include "misolib/FFmpegAudioFeed.h"
#include "misolib/PlaneCopy.h"
#include "misolib/SRTEntryChecks.h"
#include "misolib/VideoEncoder.h"

#include "core/rt/EncoderPriority.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

namespace mivo {

namespace {

const char* modeName(SRTSenderConfig::Mode mode)
{
    switch (mode) {
    case SRTSenderConfig::Mode::Listener:
        return "listener";
    case SRTSenderConfig::Mode::Rendezvous:
        return "rendezvous";
    case SRTSenderConfig::Mode::Caller:
        break;
    }
    return "caller";
}

bool isHevc(int preset) { return preset == SRTEncodingPresetHEVC || preset == SRTEncodingPresetHEVCCompatible; }

std::int64_t videoBitrate(const SRTSenderConfig& c)
{
    // About 0.1 bit per pixel for H.264 (a 1080p30 picture gets 6 Mbit/s),
    // less for HEVC, never below 500 kbit/s.
    const double bits = double(c.width) * c.height * std::max(1.0, c.framerate) * (isHevc(c.preset) ? 0.07 : 0.1);
    return std::max<std::int64_t>(500000, std::int64_t(bits));
}

} // namespace

QString srtEncodingPresetLabel(int preset)
{
    switch (preset) {
    case SRTEncodingPresetH264Main:
        return QStringLiteral("H.264 Main (Most Compatible)");
    case SRTEncodingPresetH264High:
        return QStringLiteral("H.264 High (Quality)");
    case SRTEncodingPresetH264Baseline:
        return QStringLiteral("H.264 Baseline (Legacy)");
    case SRTEncodingPresetHEVC:
        return QStringLiteral("H.265 / HEVC");
    case SRTEncodingPresetH264Compatible:
        return QStringLiteral("H264 Blackmagic Design Compatible");
    case SRTEncodingPresetHEVCCompatible:
        return QStringLiteral("H265 Blackmagic Design Compatible");
    default:
        return QStringLiteral("Unknown");
    }
}

int srtPresetCodec(int preset) { return isHevc(preset) ? MISOLibVideoCodecHEVC : MISOLibVideoCodecH264; }

const char* srtVideoEncoderName(int preset) { return MISOLibVideoEncoder::encoderNameForCodec(srtPresetCodec(preset)); }

bool srtPresetUsesStreamKey(int preset)
{
    return preset == SRTEncodingPresetH264Compatible || preset == SRTEncodingPresetHEVCCompatible;
}

// What one connection holds; made and freed on the sender's thread. The
// muxer writes through our own I/O context into the SRT link.
struct SRTSender::Session : FFmpegEncoderSet {
    rt::MediaTimePoint start{};
    bool started = false;
    std::int64_t lastVideoPts = -1;

    ~Session()
    {
        if (format && format->pb) {
            av_freep(&format->pb->buffer);
            avio_context_free(&format->pb);
        }
    }
};

namespace {

SRTLink::Options linkOptions(const SRTSenderConfig& c)
{
    SRTLink::Options o;
    o.mode = c.mode == SRTSenderConfig::Mode::Listener     ? SRTLink::Mode::Listener
             : c.mode == SRTSenderConfig::Mode::Rendezvous ? SRTLink::Mode::Rendezvous
                                                             : SRTLink::Mode::Caller;
    o.host = c.host;
    o.port = c.port;
    o.latencyMs = int(std::clamp<std::int64_t>(c.latencyMicroseconds / 1000, 0, INT32_MAX));
    if (c.keyLength != 0 && c.passphrase) {
        o.keyLength = c.keyLength;
        o.passphrase = c.passphrase;
    }
    o.streamID = c.streamID;
    o.peerIdleTimeout = c.peerIdleTimeout;
    o.recallAfter = SRTLink::recallAfterFor(o.latencyMs);
    return o;
}

int writeToLink(void* link, std::uint8_t* data, int size)
{
    return static_cast<SRTLink*>(link)->send(data, size) ? size : AVERROR(EIO);
}

} // namespace

SRTSender::SRTSender(SRTSenderConfig config, rt::MediaClock& clock, EmbeddedAudioRing* audio)
    : config_(std::move(config)), link_([this] { return stopping(); }), clock_(clock), audio_(audio)
{
}

SRTSender::~SRTSender()
{
    stop();
    for (CopyFrame& c : copies_)
        av_frame_free(&c.frame);
    av_frame_free(&wrap_);
}

QString SRTSender::describe(const SRTSenderConfig& c)
{
    const QString host = c.mode == SRTSenderConfig::Mode::Listener ? QStringLiteral("0.0.0.0") : c.host;
    QString text = QStringLiteral("srt://%1:%2 mode=%3 latency=%4us")
                       .arg(host, QString::number(c.port), QLatin1String(modeName(c.mode)),
                            QString::number(c.latencyMicroseconds));
    if (c.keyLength)
        text += QStringLiteral(" pbkeylen=%1 passphrase=<set>").arg(c.keyLength);
    // A stream key opens the receiver's channel to whoever holds it: never in the log.
    if (c.streamID && srtPresetUsesStreamKey(c.preset))
        text += QStringLiteral(" streamkey=<set>");
    else if (c.streamID)
        text += QStringLiteral(" streamid=%1").arg(*c.streamID);
    return text;
}

QString SRTSender::configProblem(const SRTSenderConfig& c)
{
    std::optional<SRTEntryProblem> p;
    if (c.port == 0)
        p = srtPortProblem(0);
    else if (c.mode != SRTSenderConfig::Mode::Listener)
        p = srtHostProblem(c.host);
    if (!p)
        p = srtLatencyProblem(c.latencyMicroseconds < 0 ? -1 : c.latencyMicroseconds / 1000);
    if (!p && c.keyLength != 0)
        p = srtPassphraseProblem(c.passphrase);
    if (!p)
        p = srtStreamIDProblem(c.streamID);
    if (!p)
        return {};
    return QStringLiteral("the %1 %2").arg(srtEntryFieldTitle(p->field, srtPresetUsesStreamKey(c.preset)), p->reason);
}

int SRTSender::queueFramesFor(double framerate)
{
    const double frames = std::isfinite(framerate) && framerate > 0
                              ? std::ceil(framerate * std::chrono::duration<double>(kQueueCover).count())
                              : double(kQueueFrames);
    return std::clamp(int(frames), 2, kQueueFrames);
}

bool SRTSender::start(QString* error)
{
    // FFmpeg's own chatter (encoder statistics and the like) stays out of
    // standard error; failures come back as values and are logged by us.
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_ERROR); });
    auto fail = [error](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    stop();
    if (config_.width < 16 || config_.height < 16 || config_.width > 8192 || config_.height > 8192 ||
        !std::isfinite(config_.framerate) || config_.framerate <= 0)
        return fail(QStringLiteral("the output has no usable format (%1 x %2)").arg(
                QString::number(config_.width), QString::number(config_.height)));
    if (const QString problem = configProblem(config_); !problem.isEmpty())
        return fail(problem);
    if (config_.keyLength != 0 && config_.keyLength != 16 && config_.keyLength != 24 && config_.keyLength != 32)
        config_.keyLength = 32;
    queueFrames_ = queueFramesFor(config_.framerate);
    for (int i = 0; i < queueFrames_; ++i) {
        CopyFrame& c = copies_[i];
        if (!c.frame) {
            c.frame = av_frame_alloc();
            if (!c.frame)
                return fail(QStringLiteral("out of memory for the encoder's frames"));
            c.frame->format = AV_PIX_FMT_YUV420P;
            c.frame->width = config_.width;
            c.frame->height = config_.height;
            if (av_frame_get_buffer(c.frame, 0) < 0) {
                av_frame_free(&c.frame);
                return fail(QStringLiteral("out of memory for the encoder's frames"));
            }
            // Written (and counted) only when a picture has to be copied.
            c.bytes.made(avFrameBufferBytes(c.frame));
        }
    }
    if (!wrap_ && !(wrap_ = av_frame_alloc()))
        return fail(QStringLiteral("out of memory for the encoder's frames"));
    releaseQueued();
    int slot;
    while (free_.tryPop(slot)) {
    }
    for (int i = 0; i < queueFrames_; ++i)
        free_.tryPush(i);
    stop_.store(false, std::memory_order_release);
    ended_.store(false, std::memory_order_release);
    thread_ = std::jthread([this](std::stop_token st) { run(st); });
    return true;
}

void SRTSender::stop()
{
    if (!thread_.joinable())
        return;
    stop_.store(true, std::memory_order_release);
    thread_.request_stop();
    wake_.notify();
    thread_.join();
    connected_.store(false, std::memory_order_release);
    // No push runs now: the pictures still queued go back to the lane.
    releaseQueued();
}

void SRTSender::releaseQueued()
{
    while (auto slot = ready_.tryPop()) {
        held_[*slot].reset();
        free_.tryPush(*slot);
    }
}

bool SRTSender::push(const I420View& picture, rt::MediaTimePoint at, const rt::FrameRef* buffer)
{
    if (!connected()) {
        droppedNotConnected_.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    if (picture.width != config_.width || picture.height != config_.height) {
        droppedBacklog_.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    const auto slot = free_.tryPop();
    if (!slot) {
        droppedBacklog_.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    if (buffer && *buffer) {
        held_[*slot] = buffer->share();
        heldViews_[*slot] = picture;
    } else {
        CopyFrame& c = copies_[*slot];
        AVFrame* f = c.frame;
        copyI420(picture.y, picture.strideY, picture.u, picture.strideU, picture.v, picture.strideV, f->data[0],
                 f->linesize[0], f->data[1], f->linesize[1], f->data[2], f->linesize[2], picture.width,
                 picture.height);
        c.bytes.written();
        framesCopied_.fetch_add(1, std::memory_order_relaxed);
    }
    frameTimes_[*slot] = at;
    ready_.tryPush(*slot);
    framesQueued_.fetch_add(1, std::memory_order_relaxed);
    // The encoder took its ticket before it found the ring empty: this wakes
    // it even if it has not gone to sleep yet.
    wake_.notify();
    return true;
}

SRTSender::Counters SRTSender::counters() const
{
    return {framesQueued_.load(std::memory_order_relaxed),        framesEncoded_.load(std::memory_order_relaxed),
            droppedBacklog_.load(std::memory_order_relaxed),      droppedNotConnected_.load(std::memory_order_relaxed),
            bytesSent_.load(std::memory_order_relaxed),           connections_.load(std::memory_order_relaxed),
            failedAttempts_.load(std::memory_order_relaxed),      audioFrames_.load(std::memory_order_relaxed),
            framesCopied_.load(std::memory_order_relaxed),        link_.recalls(),
            link_.recallsAnswered()};
}

QString SRTSender::takeLastError()
{
    std::lock_guard lock(errorMutex_);
    return std::exchange(lastError_, QString());
}

void SRTSender::setError(const QString& text)
{
    std::lock_guard lock(errorMutex_);
    lastError_ = text;
}

int SRTSender::interruptCallback(void* opaque) { return static_cast<SRTSender*>(opaque)->stopping() ? 1 : 0; }

void SRTSender::run(std::stop_token stop)
{
    // Encoding only, and the encoder's threads are made here: all below the main thread.
    rt::makeThisThreadEncoder();
    int refusedInARow = 0;
    while (!stopping()) {
        bool servedACaller = false;
        {
            Session session;
            servedACaller = serveSession(session);
        }
        connected_.store(false, std::memory_order_release);
        // Give the frames back that a broken session left queued.
        releaseQueued();
        link_.closeSession();
        if (stopping() || ended())
            break;
        if (config_.mode == SRTSenderConfig::Mode::Listener) {
            if (servedACaller && !config_.acceptNextCaller) {
                ended_.store(true, std::memory_order_release);
                break;
            }
            if (servedACaller)
                continue; // listen again at once
            // The port could not be listened on (taken, say): try again later.
        } else if (config_.mode == SRTSenderConfig::Mode::Caller) {
            // A receiver that went away is called again at once, and for as
            // long as nobody answers: the call in progress is what finds it
            // when it is back. Only a receiver that refuses the call is
            // called again after a pause, growing up to the retry delay.
            if (servedACaller || link_.lastCallUnanswered()) {
                refusedInARow = 0;
                continue;
            }
            const rt::MediaDuration pause = std::min<rt::MediaDuration>(
                config_.retryDelay, kFirstRefusedPause * (1 << std::min(refusedInARow++, 8)));
            clock_.sleepUntil(clock_.now() + pause, stop);
            continue;
        }
        clock_.sleepUntil(clock_.now() + config_.retryDelay, stop);
    }
    link_.closeAll();
}

bool SRTSender::serveSession(Session& s)
{
    if (avformat_alloc_output_context2(&s.format, nullptr, "mpegts", nullptr) < 0 || !s.format) {
        setError(QStringLiteral("the MPEG-TS muxer is not available"));
        ended_.store(true, std::memory_order_release);
        return false;
    }
    s.format->interrupt_callback = {&SRTSender::interruptCallback, this};
    // Video encoder.
    const char* encoderName = srtVideoEncoderName(config_.preset);
    const AVCodec* codec = avcodec_find_encoder_by_name(encoderName);
    if (!codec) {
        setError(QStringLiteral("the %1 encoder is not available").arg(QLatin1String(encoderName)));
        ended_.store(true, std::memory_order_release);
        return false;
    }
    const AVRational rate = av_d2q(config_.framerate, 1001000);
    s.video = avcodec_alloc_context3(codec);
    s.video->width = config_.width;
    s.video->height = config_.height;
    s.video->pix_fmt = AV_PIX_FMT_YUV420P;
    s.video->time_base = av_inv_q(rate);
    s.video->framerate = rate;
    s.video->gop_size = std::max(1, int(std::lround(config_.framerate)));
    s.video->max_b_frames = 0;
    s.video->bit_rate = videoBitrate(config_);
    s.video->rc_max_rate = s.video->bit_rate;
    s.video->rc_buffer_size = int(std::min<std::int64_t>(INT32_MAX, s.video->bit_rate));
    s.video->color_range = AVCOL_RANGE_MPEG;
    switch (config_.matrix) {
    case ColorMatrix::Rec601:
        s.video->colorspace = AVCOL_SPC_SMPTE170M;
        s.video->color_primaries = AVCOL_PRI_SMPTE170M;
        s.video->color_trc = AVCOL_TRC_SMPTE170M;
        break;
    case ColorMatrix::Rec709:
        s.video->colorspace = AVCOL_SPC_BT709;
        s.video->color_primaries = AVCOL_PRI_BT709;
        s.video->color_trc = AVCOL_TRC_BT709;
        break;
    case ColorMatrix::Rec2020:
        s.video->colorspace = AVCOL_SPC_BT2020_NCL;
        s.video->color_primaries = AVCOL_PRI_BT2020;
        s.video->color_trc = AVCOL_TRC_BT709;
        break;
    }
    // A live sender: no look-ahead, one picture in the encoder at a time,
    // split into slices over a few threads that follow the picture's size
    // (the encoder's own choice, one and a half per core, holds buffers for
    // every one of them and gains a live stream nothing).
    s.video->thread_count = MISOLibVideoEncoder::threadsFor(config_.width, config_.height, config_.framerate,
                                                            kEncoderThreadsPerHD30);
    AVDictionary* codecOptions = nullptr;
    av_dict_set(&codecOptions, "preset", "veryfast", 0);
    av_dict_set(&codecOptions, "tune", "zerolatency", 0);
    switch (config_.preset) {
    case SRTEncodingPresetH264High:
    case SRTEncodingPresetH264Compatible:
        av_dict_set(&codecOptions, "profile", "high", 0);
        break;
    case SRTEncodingPresetH264Baseline:
        av_dict_set(&codecOptions, "profile", "baseline", 0);
        break;
    case SRTEncodingPresetHEVC:
    case SRTEncodingPresetHEVCCompatible:
        av_dict_set(&codecOptions, "profile", "main", 0);
        av_dict_set(&codecOptions, "x265-params", "log-level=error:repeat-headers=1", 0);
        break;
    default:
        av_dict_set(&codecOptions, "profile", "main", 0);
        break;
    }
    const int codecOpened = avcodec_open2(s.video, codec, &codecOptions);
    av_dict_free(&codecOptions);
    if (codecOpened < 0) {
        setError(QStringLiteral("the %1 encoder refused %2 x %3: %4")
                     .arg(QLatin1String(encoderName), QString::number(config_.width), QString::number(config_.height),
                          ffmpegErrorText(codecOpened)));
        ended_.store(true, std::memory_order_release);
        return false;
    }
    s.videoStream = avformat_new_stream(s.format, nullptr);
    avcodec_parameters_from_context(s.videoStream->codecpar, s.video);
    s.videoStream->time_base = s.video->time_base;

    // Audio encoder: AAC, 48 kHz stereo.
    if (config_.audio) {
        if (const AVCodec* aac = avcodec_find_encoder(AV_CODEC_ID_AAC)) {
            s.audio = avcodec_alloc_context3(aac);
            s.audio->sample_rate = 48000;
            s.audio->sample_fmt = AV_SAMPLE_FMT_FLTP;
            av_channel_layout_default(&s.audio->ch_layout, 2);
            s.audio->bit_rate = 128000;
            s.audio->time_base = AVRational{1, 48000};
            if (avcodec_open2(s.audio, aac, nullptr) >= 0) {
                s.audioStream = avformat_new_stream(s.format, nullptr);
                avcodec_parameters_from_context(s.audioStream->codecpar, s.audio);
                s.audioStream->time_base = s.audio->time_base;
                // A live feed waits little for late sound: the muxer holds the pictures meanwhile.
                s.audioFeed = std::make_unique<FFmpegAudioFeed>(s.audio, s.audio->frame_size, 0.1);
            } else {
                avcodec_free_context(&s.audio);
            }
        }
    }

    // The connection comes last: a listener has its encoders ready when a viewer calls.
    QString linkError;
    if (!link_.open(linkOptions(config_), &linkError)) {
        if (!stopping()) {
            failedAttempts_.fetch_add(1, std::memory_order_relaxed);
            setError(QStringLiteral("could not connect %1: %2").arg(describe(config_), linkError));
        }
        return false;
    }
    // One SRT message per write: the I/O buffer is one payload long.
    auto* buffer = static_cast<unsigned char*>(av_malloc(SRTLink::kPayloadBytes));
    s.format->pb = buffer ? avio_alloc_context(buffer, SRTLink::kPayloadBytes, 1, &link_, nullptr, &writeToLink, nullptr)
                          : nullptr;
    if (!s.format->pb) {
        av_free(buffer);
        setError(QStringLiteral("out of memory for the connection's buffer"));
        return false;
    }
    s.format->flags |= AVFMT_FLAG_CUSTOM_IO;

    const int header = avformat_write_header(s.format, nullptr);
    if (header < 0) {
        failedAttempts_.fetch_add(1, std::memory_order_relaxed);
        setError(QStringLiteral("could not start the stream: %1").arg(ffmpegErrorText(header)));
        return true; // a peer came (and went): a listener takes the next one at once
    }
    s.packet = av_packet_alloc();
    connections_.fetch_add(1, std::memory_order_relaxed);
    connected_.store(true, std::memory_order_release);

    auto writePackets = [&](AVCodecContext* ctx, AVStream* stream) -> bool {
        const EncodedPackets written = writeEncodedPackets(ctx, stream, s.format, s.packet);
        bytesSent_.fetch_add(written.bytes, std::memory_order_relaxed);
        if (written.writeError < 0 && !stopping())
            setError(QStringLiteral("the connection ended: %1").arg(ffmpegErrorText(written.writeError)));
        return written.ok();
    };

    // Audio up to time `until` (seconds since the session's first frame):
    // packets that are due, and silence where there were none.
    auto encodeAudioUntil = [&](double until) -> bool {
        if (!s.audio || !audio_ || !s.audioFeed)
            return true;
        s.audioFeed->take(*audio_, clock_.now(), s.start);
        return s.audioFeed->sendUntil(until, [&](AVFrame* frame) {
            if (avcodec_send_frame(s.audio, frame) < 0 || !writePackets(s.audio, s.audioStream))
                return false;
            audioFrames_.fetch_add(1, std::memory_order_relaxed);
            return true;
        });
    };

    bool healthy = true;
    while (!stopping() && healthy) {
        const rt::WakeEvent::Ticket ticket = wake_.ticket();
        std::optional<int> slot = ready_.tryPop();
        if (!slot) {
            // A viewer that vanished while no pictures came ends the session all the same.
            if (!link_.connected())
                break;
            wake_.waitFor(ticket, std::chrono::milliseconds(10));
            continue;
        }
        // A held picture goes in as it lies in the lane's buffer; the slot is
        // free again at once, the buffer once the encoder has taken it in.
        AVFrame* f = copies_[*slot].frame;
        if (held_[*slot]) {
            f = wrap_;
            if (!wrapHeldPicture(wrap_, std::move(held_[*slot]), heldViews_[*slot])) {
                free_.tryPush(*slot);
                droppedBacklog_.fetch_add(1, std::memory_order_relaxed);
                continue;
            }
        }
        const rt::MediaTimePoint at = frameTimes_[*slot];
        if (!s.started) {
            s.started = true;
            s.start = at;
        }
        const double seconds = std::chrono::duration<double>(at - s.start).count();
        std::int64_t pts = std::llround(seconds * config_.framerate);
        if (pts <= s.lastVideoPts)
            pts = s.lastVideoPts + 1;
        s.lastVideoPts = pts;
        f->pts = pts;
        const int sent = avcodec_send_frame(s.video, f);
        av_frame_unref(wrap_);
        free_.tryPush(*slot);
        if (sent < 0 || !writePackets(s.video, s.videoStream)) {
            healthy = false;
            break;
        }
        framesEncoded_.fetch_add(1, std::memory_order_relaxed);
        healthy = encodeAudioUntil(seconds + 1.0 / config_.framerate);
    }
    connected_.store(false, std::memory_order_release);
    if (healthy && !stopping())
        return true;
    if (!stopping()) {
        // A peer that went away: finish what can be finished, quickly.
        av_write_trailer(s.format);
    }
    return true;
}

} // namespace mivo
