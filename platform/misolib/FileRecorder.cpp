#include "misolib/FileRecorder.h"
#include "misolib/FFmpegAudioFeed.h"
#include "misolib/PlaneCopy.h"
#include "misolib/RecordingTail.h"
#include "misolib/VideoEncoder.h"

#include "core/rt/EncoderPriority.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstring>

namespace mivo {

namespace {

// An H.264 recording's encoder (see where it is opened): frame threads per
// 1080p30's worth of pictures, and pictures it looks ahead.
constexpr int kH264RecordingThreadsPerHD30 = 2;
constexpr const char* kH264RecordingLookAhead = "rc-lookahead=5:sync-lookahead=0";

const char* muxerName(int format)
{
    switch (format) {
    case MISOFileRecorderFormatMov:
        return "mov";
    case MISOFileRecorderFormatMp4:
        return "mp4";
    case MISOFileRecorderFormatMkv:
        return "matroska";
    case MISOFileRecorderFormatMxf:
        return "mxf";
    default:
        return nullptr;
    }
}

QString formatText(int format)
{
    switch (format) {
    case MISOFileRecorderFormatMov:
        return QStringLiteral("QuickTime (.mov)");
    case MISOFileRecorderFormatMp4:
        return QStringLiteral("MPEG-4 (.mp4)");
    case MISOFileRecorderFormatMkv:
        return QStringLiteral("Matroska (.mkv)");
    case MISOFileRecorderFormatMxf:
        return QStringLiteral("MXF (.mxf)");
    default:
        return QStringLiteral("format %1").arg(format);
    }
}

QString codecText(int codec)
{
    switch (codec) {
    case MISOFileRecorderCodecH264:
        return QStringLiteral("H.264");
    case MISOFileRecorderCodecHEVC:
        return QStringLiteral("H.265 (HEVC)");
    case MISOFileRecorderCodecProRes422LT:
        return QStringLiteral("ProRes 422 LT");
    default:
        return QStringLiteral("codec %1").arg(codec);
    }
}

// The longest prefix of `text` whose UTF-8 form has at most `bytes` bytes,
// never splitting a character.
QString cutToUtf8Bytes(const QString& text, int bytes)
{
    QString out;
    int used = 0;
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype n = (text.at(i).isHighSurrogate() && i + 1 < text.size()) ? 2 : 1;
        const int size = int(text.mid(i, n).toUtf8().size());
        if (used + size > bytes)
            break;
        out += text.mid(i, n);
        used += size;
        i += n;
    }
    return out;
}

} // namespace

// One open file: the muxer, the encoders and their conversion state. Made
// and freed on one thread at a time.
struct MISOFileRecorder::File : FFmpegEncoderSet {
    AVFrame* converted = nullptr; // ProRes takes 4:2:2 10-bit
    SwsContext* scaler = nullptr;
    int width = 0, height = 0;
    double fps = 30.0;
    QString path;
    bool headerWritten = false;
    bool openedForSize = false; // opened because the pictures changed size
    bool started = false;
    rt::MediaTimePoint start{};
    rt::MediaTimePoint lastAt{};
    rt::MediaDuration pausedFor{};
    std::int64_t lastPts = -1;

    ~File()
    {
        sws_freeContext(scaler);
        av_frame_free(&converted);
    }
};

std::shared_ptr<MISOFileRecorder> MISOFileRecorder::create() { return std::make_shared<MISOFileRecorder>(); }

MISOFileRecorder::MISOFileRecorder() = default;

MISOFileRecorder::~MISOFileRecorder()
{
    stopRecordingSync();
    for (int i = 0; i < slotCount_; ++i)
        av_frame_free(&slots_[i].frame);
    av_frame_free(&wrap_);
}

void MISOFileRecorder::setOutputDirectory(const QString& directory) { directory_ = directory; }
void MISOFileRecorder::setBaseFileName(const QString& baseName) { baseName_ = baseName; }
void MISOFileRecorder::setFormat(int format) { format_ = format; }
void MISOFileRecorder::setVideoCodecType(int codec) { codec_ = codec; }
void MISOFileRecorder::setVideoBitrate(std::int64_t bitsPerSecond) { bitrate_ = bitsPerSecond; }
void MISOFileRecorder::setPipelineDepth(int frames) { depth_ = std::clamp(frames, kMinPipelineDepth, kMaxPipelineDepth); }
void MISOFileRecorder::setAudioEnabled(bool enabled) { audioEnabled_ = enabled; }

void MISOFileRecorder::setDelegate(std::shared_ptr<MISOFileRecorderDelegate> delegate)
{
    std::lock_guard lock(delegateMutex_);
    delegate_ = std::move(delegate);
}

std::shared_ptr<MISOFileRecorderDelegate> MISOFileRecorder::delegate() const
{
    std::lock_guard lock(delegateMutex_);
    return delegate_;
}

QString MISOFileRecorder::fileExtension(int format)
{
    switch (format) {
    case MISOFileRecorderFormatMov:
        return QStringLiteral("mov");
    case MISOFileRecorderFormatMp4:
        return QStringLiteral("mp4");
    case MISOFileRecorderFormatMkv:
        return QStringLiteral("mkv");
    case MISOFileRecorderFormatMxf:
        return QStringLiteral("mxf");
    default:
        return {};
    }
}

QString MISOFileRecorder::pairingError(int format, int codec)
{
    if (!muxerName(format))
        return QStringLiteral("Unknown container format %1.").arg(format);
    if (codec < MISOFileRecorderCodecH264 || codec > MISOFileRecorderCodecProRes422LT)
        return QStringLiteral("Unknown video codec %1.").arg(codec);
    // What FFmpeg's muxers refuse here.
    if ((format == MISOFileRecorderFormatMp4 && codec == MISOFileRecorderCodecProRes422LT) ||
        (format == MISOFileRecorderFormatMxf && codec == MISOFileRecorderCodecHEVC))
        return QStringLiteral("%1 cannot hold %2 video. Choose another container or codec.")
            .arg(formatText(format), codecText(codec));
    return {};
}

QString MISOFileRecorder::lastError() const
{
    std::lock_guard lock(stateMutex_);
    return lastError_;
}

RecordingTailTrim MISOFileRecorder::lastTailTrim() const
{
    std::lock_guard lock(stateMutex_);
    return lastTrim_;
}

QStringList MISOFileRecorder::files() const
{
    std::lock_guard lock(stateMutex_);
    return files_;
}

MISOFileRecorder::Counters MISOFileRecorder::counters() const
{
    return {framesQueued_.load(std::memory_order_relaxed),   framesEncoded_.load(std::memory_order_relaxed),
            droppedBacklog_.load(std::memory_order_relaxed), droppedResize_.load(std::memory_order_relaxed),
            audioFrames_.load(std::memory_order_relaxed),    segments_.load(std::memory_order_relaxed),
            framesCopied_.load(std::memory_order_relaxed)};
}

// A name in the directory that no file has yet, made there at once (empty)
// so that no other recorder can take it: base.ext, base-2.ext, ...
QString MISOFileRecorder::reserveFileName(QString* error)
{
    const QString ext = QStringLiteral(".") + fileExtension(format_);
    QString base = baseName_.trimmed().isEmpty() ? QStringLiteral("Recording") : baseName_;
    base.replace(QLatin1Char('/'), QLatin1Char('_'));
    for (int n = 1; n < 100000; ++n) {
        const QString suffix = n == 1 ? QString() : QStringLiteral("-%1").arg(n);
        const int room = kMaxFileNameBytes - int((suffix + ext).toUtf8().size());
        const QString name = cutToUtf8Bytes(base, room) + suffix + ext;
        const QString path = QDir(directory_).filePath(name);
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ::close(fd);
            return path;
        }
        if (errno != EEXIST) {
            if (error)
                *error = QStringLiteral("Cannot create %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
            return {};
        }
    }
    if (error)
        *error = QStringLiteral("No free file name for %1 in %2").arg(base, directory_);
    return {};
}

std::unique_ptr<MISOFileRecorder::File> MISOFileRecorder::openFile(int width, int height, double fps, QString* error)
{
    auto fail = [error](const QString& text) {
        if (error)
            *error = text;
        return nullptr;
    };
    auto f = std::make_unique<File>();
    f->width = width;
    f->height = height;
    f->fps = fps;
    const QString path = reserveFileName(error);
    if (path.isEmpty())
        return nullptr;
    f->path = path;
    // The reserved name goes again unless the file is really made.
    struct RemoveUnlessKept {
        QString path;
        bool keep = false;
        ~RemoveUnlessKept()
        {
            if (!keep)
                QFile::remove(path);
        }
    } guard{path};

    const QByteArray localPath = QFile::encodeName(path);
    if (avformat_alloc_output_context2(&f->format, nullptr, muxerName(format_), localPath.constData()) < 0 ||
        !f->format)
        return fail(QStringLiteral("The %1 muxer is not available.").arg(formatText(format_)));

    const bool prores = codec_ == MISOFileRecorderCodecProRes422LT;
    const char* encoderName =
        prores ? "prores_ks" : (codec_ == MISOFileRecorderCodecHEVC ? "libx265" : "libx264");
    const AVCodec* codec = avcodec_find_encoder_by_name(encoderName);
    if (!codec)
        return fail(QStringLiteral("The %1 encoder is not available.").arg(QLatin1String(encoderName)));
    const AVRational rate = av_d2q(fps, 1001000);
    f->video = avcodec_alloc_context3(codec);
    f->video->width = width;
    f->video->height = height;
    f->video->pix_fmt = prores ? AV_PIX_FMT_YUV422P10LE : AV_PIX_FMT_YUV420P;
    f->video->time_base = av_inv_q(rate);
    f->video->framerate = rate;
    f->video->color_range = AVCOL_RANGE_MPEG;
    f->video->colorspace = AVCOL_SPC_BT709;
    f->video->color_primaries = AVCOL_PRI_BT709;
    f->video->color_trc = AVCOL_TRC_BT709;
    if (f->format->oformat->flags & AVFMT_GLOBALHEADER)
        f->video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* codecOptions = nullptr;
    if (prores) {
        av_dict_set(&codecOptions, "profile", "lt", 0);
        f->video->profile = FF_PROFILE_PRORES_LT;
    } else {
        // A key frame a second: the fragments and clusters a killed
        // recording can still be read up to.
        f->video->gop_size = std::max(1, int(std::lround(fps)));
        f->video->max_b_frames = 0;
        f->video->bit_rate = std::max<std::int64_t>(100000, bitrate_);
        av_dict_set(&codecOptions, "preset", "veryfast", 0);
        if (codec_ == MISOFileRecorderCodecHEVC) {
            av_dict_set(&codecOptions, "x265-params", "log-level=error", 0);
        } else {
            // Every frame thread and every picture looked ahead is a whole
            // picture with its half-pixel planes, about 12 MB at 1080p: left
            // to itself (one and a half threads per core, ten pictures ahead
            // and a thread's worth more to hand them over) one 1080p
            // recording holds about 300 MB on eight cores. A 1080p30
            // recording needs under a core at this preset and several run
            // side by side, so two threads per 1080p30 keep it ahead of the
            // pictures, and five pictures ahead, looked at on the encoding
            // thread, still give the rate control its view of what comes;
            // the stream's settings (preset, rate, key frames) stay as they are.
            f->video->thread_count = MISOLibVideoEncoder::threadsFor(width, height, fps, kH264RecordingThreadsPerHD30);
            av_dict_set(&codecOptions, "x264-params", kH264RecordingLookAhead, 0);
        }
    }
    // The encoder's worker threads are made as it opens, with the opening
    // thread's priority: on the main thread (a start), opened on a thread at
    // encoder priority instead.
    int opened = 0;
    rt::runAtEncoderPriority([&] { opened = avcodec_open2(f->video, codec, &codecOptions); });
    av_dict_free(&codecOptions);
    if (opened < 0)
        return fail(QStringLiteral("The %1 encoder refused %2 x %3 at %4 fps: %5")
                        .arg(QLatin1String(encoderName), QString::number(width), QString::number(height),
                             QString::number(fps), ffmpegErrorText(opened)));
    f->videoStream = avformat_new_stream(f->format, nullptr);
    avcodec_parameters_from_context(f->videoStream->codecpar, f->video);
    f->videoStream->time_base = f->video->time_base;
    f->videoStream->avg_frame_rate = rate;
    if (prores) // the MXF muxer reads the ProRes profile from the stream parameters
        f->videoStream->codecpar->profile = FF_PROFILE_PRORES_LT;
    if (codec_ == MISOFileRecorderCodecHEVC &&
        (format_ == MISOFileRecorderFormatMov || format_ == MISOFileRecorderFormatMp4))
        f->videoStream->codecpar->codec_tag = MKTAG('h', 'v', 'c', '1');
    if (prores) {
        f->converted = av_frame_alloc();
        f->converted->format = AV_PIX_FMT_YUV422P10LE;
        f->converted->width = width;
        f->converted->height = height;
        f->scaler = sws_getContext(width, height, AV_PIX_FMT_YUV420P, width, height, AV_PIX_FMT_YUV422P10LE,
                                   SWS_POINT, nullptr, nullptr, nullptr);
        if (!f->scaler || av_frame_get_buffer(f->converted, 0) < 0)
            return fail(QStringLiteral("Out of memory for the ProRes conversion."));
    }

    if (audioEnabled_) {
        // PCM where MXF wants it, AAC elsewhere; 48 kHz stereo.
        const bool pcm = format_ == MISOFileRecorderFormatMxf;
        const AVCodec* ac = avcodec_find_encoder(pcm ? AV_CODEC_ID_PCM_S16LE : AV_CODEC_ID_AAC);
        if (ac) {
            f->audio = avcodec_alloc_context3(ac);
            f->audio->sample_rate = 48000;
            f->audio->sample_fmt = pcm ? AV_SAMPLE_FMT_S16 : AV_SAMPLE_FMT_FLTP;
            av_channel_layout_default(&f->audio->ch_layout, 2);
            f->audio->bit_rate = pcm ? 0 : 192000;
            f->audio->time_base = AVRational{1, 48000};
            if (f->format->oformat->flags & AVFMT_GLOBALHEADER)
                f->audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
            if (avcodec_open2(f->audio, ac, nullptr) < 0)
                return fail(QStringLiteral("The audio encoder could not be opened."));
            f->audioStream = avformat_new_stream(f->format, nullptr);
            avcodec_parameters_from_context(f->audioStream->codecpar, f->audio);
            f->audioStream->time_base = f->audio->time_base;
            // PCM has no frame size of its own: one video frame of samples.
            // A file can wait a while for late sound (a stalled audio thread).
            f->audioFeed = std::make_unique<FFmpegAudioFeed>(
                f->audio, f->audio->frame_size > 0 ? f->audio->frame_size : int(std::lround(48000 / fps)), 0.5);
            if (!f->audioFeed->valid())
                return fail(QStringLiteral("Out of memory for the audio frames."));
        }
    }

    const int io = avio_open(&f->format->pb, localPath.constData(), AVIO_FLAG_WRITE);
    if (io < 0)
        return fail(QStringLiteral("Cannot open %1 for writing: %2").arg(path, ffmpegErrorText(io)));
    AVDictionary* muxOptions = nullptr;
    if (format_ == MISOFileRecorderFormatMov || format_ == MISOFileRecorderFormatMp4)
        av_dict_set(&muxOptions, "movflags", "frag_keyframe+empty_moov+default_base_moof", 0);
    if (format_ == MISOFileRecorderFormatMkv)
        av_dict_set(&muxOptions, "cluster_time_limit", "1000", 0);
    // Every fragment and cluster reaches the file as soon as it is complete.
    f->format->flags |= AVFMT_FLAG_FLUSH_PACKETS;
    av_dict_set(&muxOptions, "flush_packets", "1", 0);
    const int header = avformat_write_header(f->format, &muxOptions);
    av_dict_free(&muxOptions);
    if (header < 0)
        return fail(QStringLiteral("%1 refused %2 video: %3").arg(formatText(format_), codecText(codec_), ffmpegErrorText(header)));
    f->headerWritten = true;
    f->packet = av_packet_alloc();
    guard.keep = true;
    {
        std::lock_guard lock(stateMutex_);
        files_.push_back(path);
    }
    return f;
}

bool MISOFileRecorder::startRecordingWithResolution(const MISOLibStreamResolution& resolution)
{
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_ERROR); });
    auto refuse = [this](const QString& text) {
        std::lock_guard lock(stateMutex_);
        lastError_ = text;
        return false;
    };
    if (running_.load(std::memory_order_acquire) || thread_.joinable())
        return refuse(QStringLiteral("The recorder is already recording."));
    if (const QString e = pairingError(format_, codec_); !e.isEmpty())
        return refuse(e);
    if (resolution.width < 16 || resolution.height < 16 || resolution.width > kMaxFrameDimension ||
        resolution.height > kMaxFrameDimension || !std::isfinite(resolution.targetFramerate) ||
        resolution.targetFramerate <= 0)
        return refuse(QStringLiteral("The output has no usable resolution (%1 x %2).")
                          .arg(QString::number(resolution.width), QString::number(resolution.height)));
    if (directory_.isEmpty() || !QFileInfo(directory_).isDir())
        return refuse(QStringLiteral("The output directory %1 does not exist.").arg(directory_));
    fps_ = resolution.targetFramerate;

    // Frames of the starting size; the encoder's thread remakes them on a size change.
    if (!wrap_ && !(wrap_ = av_frame_alloc()))
        return refuse(QStringLiteral("Out of memory for the recorder's frames."));
    for (int i = 0; i < slotCount_; ++i)
        av_frame_free(&slots_[i].frame);
    slotCount_ = depth_;
    slots_ = std::make_unique<Slot[]>(std::size_t(slotCount_));
    for (int i = 0; i < slotCount_; ++i) {
        AVFrame* fr = av_frame_alloc();
        fr->format = AV_PIX_FMT_YUV420P;
        fr->width = resolution.width;
        fr->height = resolution.height;
        if (av_frame_get_buffer(fr, 0) < 0) {
            av_frame_free(&fr);
            return refuse(QStringLiteral("Out of memory for the recorder's frames."));
        }
        slots_[i].frame = fr;
        slots_[i].bytes.made(avFrameBufferBytes(fr)); // counted once a picture is copied in
    }
    while (free_.tryPop()) {
    }
    while (ready_.tryPop()) {
    }
    for (int i = 0; i < slotCount_; ++i)
        free_.tryPush(i);
    if (audioEnabled_ && !audio_)
        audio_ = std::make_unique<EmbeddedAudioRing>();
    if (audio_)
        audio_->clear();

    QString error;
    file_ = openFile(resolution.width, resolution.height, fps_, &error);
    if (!file_)
        return refuse(error);
    {
        std::lock_guard lock(stateMutex_);
        lastError_.clear();
        segmentRequest_.reset();
    }
    frameWidth_.store(resolution.width, std::memory_order_relaxed);
    frameHeight_.store(resolution.height, std::memory_order_relaxed);
    failed_.store(false, std::memory_order_release);
    paused_.store(false, std::memory_order_release);
    stopping_.store(false, std::memory_order_release);
    running_.store(true, std::memory_order_release);
    thread_ = std::jthread([this] { run(); });
    if (auto d = delegate())
        d->fileRecorderDidStart(*this);
    return true;
}

void MISOFileRecorder::stopRecordingSync()
{
    std::lock_guard stopLock(stopMutex_);
    if (!thread_.joinable())
        return;
    stopping_.store(true, std::memory_order_release);
    wake_.notify();
    thread_.join();
    thread_ = std::jthread();
    releaseQueued();
    running_.store(false, std::memory_order_release);
    progress_.notify();
    if (auto d = delegate())
        d->fileRecorderDidStop(*this);
}

void MISOFileRecorder::releaseQueued()
{
    while (const auto index = ready_.tryPop()) {
        slots_[*index].held.reset();
        free_.tryPush(*index);
    }
}

void MISOFileRecorder::pauseRecording() { paused_.store(true, std::memory_order_release); }

void MISOFileRecorder::resumeRecording()
{
    if (paused_.exchange(false, std::memory_order_acq_rel))
        resumed_.store(true, std::memory_order_release);
}

void MISOFileRecorder::segmentToNewFileWithResolution(const MISOLibStreamResolution& resolution)
{
    if (!running_.load(std::memory_order_acquire))
        return;
    {
        std::lock_guard lock(stateMutex_);
        segmentRequest_ = resolution;
    }
    if (resolution.width > 0 && resolution.height > 0) {
        frameWidth_.store(resolution.width, std::memory_order_relaxed);
        frameHeight_.store(resolution.height, std::memory_order_relaxed);
    }
}

bool MISOFileRecorder::isUnderStrain()
{
    return strained_.exchange(false, std::memory_order_acq_rel) && running_.load(std::memory_order_acquire);
}

bool MISOFileRecorder::push(const I420View& picture, rt::MediaTimePoint at, const rt::FrameRef* buffer)
{
    if (!running_.load(std::memory_order_acquire) || stopping_.load(std::memory_order_acquire) ||
        paused_.load(std::memory_order_acquire) || failed_.load(std::memory_order_acquire) || picture.empty())
        return false;
    const auto slot = free_.tryPop();
    if (!slot) {
        droppedBacklog_.fetch_add(1, std::memory_order_relaxed);
        strained_.store(true, std::memory_order_release);
        return false;
    }
    Slot& s = slots_[*slot];
    AVFrame* f = s.frame;
    const bool held = buffer && *buffer;
    const bool resize = !held && (f->width != picture.width || f->height != picture.height);
    if (resize) {
        // The encoder's thread remakes this frame at the new size; this picture is lost.
        s.wantWidth = picture.width;
        s.wantHeight = picture.height;
        droppedResize_.fetch_add(1, std::memory_order_relaxed);
    } else {
        if (held) {
            // Read where it lies until the encoder has taken it in.
            s.held = buffer->share();
            s.view = picture;
        } else {
            copyI420(picture.y, picture.strideY, picture.u, picture.strideU, picture.v, picture.strideV, f->data[0],
                     f->linesize[0], f->data[1], f->linesize[1], f->data[2], f->linesize[2], picture.width,
                     picture.height);
            s.bytes.written();
            framesCopied_.fetch_add(1, std::memory_order_relaxed);
        }
        s.at = at;
        s.afterPause = resumed_.exchange(false, std::memory_order_acq_rel);
        framesQueued_.fetch_add(1, std::memory_order_relaxed);
    }
    ready_.tryPush(*slot);
    wake_.notify();
    return !resize;
}

void MISOFileRecorder::pushAudio(const MISOLibAudioDataStruct& packet, float gain, rt::MediaTimePoint due,
                                 rt::MediaTimePoint arrival)
{
    if (audio_ && running_.load(std::memory_order_acquire) && !paused_.load(std::memory_order_acquire))
        audio_->push(packet, gain, due, arrival);
}

void MISOFileRecorder::fail(const QString& error)
{
    {
        std::lock_guard lock(stateMutex_);
        lastError_ = error;
    }
    if (!failed_.exchange(true, std::memory_order_acq_rel))
        if (auto d = delegate())
            d->fileRecorderDidFailWithError(*this, error);
}

bool MISOFileRecorder::writePackets(File& f, void* codecContext, void* avStream)
{
    auto* ctx = static_cast<AVCodecContext*>(codecContext);
    auto* stream = static_cast<AVStream*>(avStream);
    const EncodedPackets written = writeEncodedPackets(ctx, stream, f.format, f.packet, writeHook_);
    if (written.encodeError < 0)
        fail(QStringLiteral("Encoding failed for %1: %2")
                 .arg(QFileInfo(f.path).fileName(), ffmpegErrorText(written.encodeError)));
    else if (written.writeError < 0)
        fail(QStringLiteral("Writing %1 failed: %2").arg(QFileInfo(f.path).fileName(), ffmpegErrorText(written.writeError)));
    return written.ok();
}

// The output's audio up to `seconds` into the file.
bool MISOFileRecorder::encodeAudioUntil(File& f, rt::MediaTimePoint now, double seconds)
{
    if (!f.audio || !audio_ || !f.audioFeed)
        return true;
    f.audioFeed->take(*audio_, now, f.start + f.pausedFor);
    return f.audioFeed->sendUntil(seconds, [&](AVFrame* frame) { return encodeAudioFrame(f, frame); });
}

bool MISOFileRecorder::encodeAudioFrame(File& f, AVFrame* frame)
{
    if (avcodec_send_frame(f.audio, frame) < 0 || !writePackets(f, f.audio, f.audioStream))
        return false;
    audioFrames_.fetch_add(1, std::memory_order_relaxed);
    return true;
}

bool MISOFileRecorder::closeFile(std::unique_ptr<File>& file)
{
    if (!file)
        return true;
    File& f = *file;
    bool ok = true;
    if (f.headerWritten && !failed_.load(std::memory_order_acquire)) {
        if (avcodec_send_frame(f.video, nullptr) >= 0)
            ok = writePackets(f, f.video, f.videoStream);
        // The sound still waited for goes in up to the end of the last picture.
        if (ok && f.audio && f.audioFeed && f.started)
            ok = f.audioFeed->flush(double(f.lastPts + 1) / f.fps,
                                    [&](AVFrame* frame) { return encodeAudioFrame(f, frame); });
        if (ok && f.audio) {
            if (avcodec_send_frame(f.audio, nullptr) >= 0)
                ok = writePackets(f, f.audio, f.audioStream);
        }
        const int t = av_write_trailer(f.format);
        if (t < 0 && ok) {
            fail(QStringLiteral("Finishing %1 failed: %2").arg(QFileInfo(f.path).fileName(), ffmpegErrorText(t)));
            ok = false;
        }
    }
    if (f.format && f.format->pb) {
        avio_flush(f.format->pb);
        avio_closep(&f.format->pb);
    }
    // A write that failed (a full disk) may have left the unit it was
    // writing half-made: what came before it must still play.
    if (f.headerWritten && failed_.load(std::memory_order_acquire)) {
        const RecordingTailTrim trim = trimRecordingTail(f.path, format_);
        std::lock_guard lock(stateMutex_);
        lastTrim_ = trim;
    }
    file.reset();
    return ok;
}

bool MISOFileRecorder::encodeSlot(Slot& slot, AVFrame* frame)
{
    // A segment asked for (served by the first picture of the size it names,
    // so pictures still queued at the old size stay in the old file), or
    // pictures of another size: a new file from here.
    std::optional<MISOLibStreamResolution> request;
    {
        std::lock_guard lock(stateMutex_);
        if (segmentRequest_ && (segmentRequest_->width <= 0 || segmentRequest_->height <= 0 ||
                                (segmentRequest_->width == frame->width && segmentRequest_->height == frame->height)))
            request = std::exchange(segmentRequest_, std::nullopt);
    }
    const bool sizeChanged = file_ && (frame->width != file_->width || frame->height != file_->height);
    bool reopen = sizeChanged;
    double fps = file_ ? file_->fps : fps_;
    if (request) {
        if (request->targetFramerate > 0 && std::isfinite(request->targetFramerate))
            fps = request->targetFramerate;
        // A request for the size a picture already moved the file to is served.
        const bool served = file_ && file_->openedForSize && !sizeChanged;
        reopen = reopen || !served;
        if (served)
            file_->openedForSize = false;
    }
    if (reopen) {
        const bool bySize = sizeChanged && !request;
        if (!closeFile(file_))
            return false;
        QString error;
        file_ = openFile(frame->width, frame->height, fps, &error);
        if (!file_) {
            fail(error);
            return false;
        }
        file_->openedForSize = bySize;
        segments_.fetch_add(1, std::memory_order_relaxed);
        if (auto d = delegate())
            d->fileRecorderDidSegmentToNewFile(*this, file_->path);
    }
    File& f = *file_;
    if (!f.started) {
        f.started = true;
        f.start = slot.at;
    } else if (slot.afterPause) {
        // The pause leaves no gap: the file goes on one frame after its last picture.
        const auto period = std::chrono::duration_cast<rt::MediaDuration>(std::chrono::duration<double>(1.0 / f.fps));
        if (slot.at - f.lastAt > period)
            f.pausedFor += (slot.at - f.lastAt) - period;
    }
    f.lastAt = slot.at;
    const double seconds = std::chrono::duration<double>(slot.at - f.start - f.pausedFor).count();
    std::int64_t pts = std::llround(seconds * f.fps);
    if (pts <= f.lastPts)
        pts = f.lastPts + 1;
    f.lastPts = pts;
    AVFrame* send = frame;
    if (f.converted) {
        if (av_frame_make_writable(f.converted) < 0) {
            fail(QStringLiteral("Out of memory for the ProRes conversion."));
            return false;
        }
        sws_scale(f.scaler, frame->data, frame->linesize, 0, frame->height, f.converted->data, f.converted->linesize);
        send = f.converted;
    }
    send->pts = pts;
    const int sent = avcodec_send_frame(f.video, send);
    if (sent < 0) {
        fail(QStringLiteral("Encoding failed for %1: %2").arg(QFileInfo(f.path).fileName(), ffmpegErrorText(sent)));
        return false;
    }
    if (!writePackets(f, f.video, f.videoStream))
        return false;
    framesEncoded_.fetch_add(1, std::memory_order_relaxed);
    return encodeAudioUntil(f, slot.at, double(pts + 1) / f.fps);
}

void MISOFileRecorder::run()
{
    // Encoding only (a file opened again for a new size opens its encoder here): below the main thread.
    rt::makeThisThreadEncoder();
    for (;;) {
        const rt::WakeEvent::Ticket ticket = wake_.ticket();
        const auto index = ready_.tryPop();
        if (!index) {
            if (stopping_.load(std::memory_order_acquire))
                break;
            wake_.waitFor(ticket, std::chrono::milliseconds(20));
            continue;
        }
        Slot& s = slots_[*index];
        if (s.held) {
            // A held picture goes in as it lies in the lane's buffer; the
            // buffer goes back once the encoder has taken it in.
            const bool wrapped = wrapHeldPicture(wrap_, std::move(s.held), s.view);
            if (!wrapped)
                droppedBacklog_.fetch_add(1, std::memory_order_relaxed);
            else if (!failed_.load(std::memory_order_acquire))
                encodeSlot(s, wrap_);
            av_frame_unref(wrap_);
        } else if (s.wantWidth > 0) {
            av_frame_free(&s.frame);
            s.frame = av_frame_alloc();
            s.frame->format = AV_PIX_FMT_YUV420P;
            s.frame->width = s.wantWidth;
            s.frame->height = s.wantHeight;
            s.wantWidth = s.wantHeight = 0;
            if (av_frame_get_buffer(s.frame, 0) < 0)
                fail(QStringLiteral("Out of memory for the recorder's frames."));
            s.bytes.made(avFrameBufferBytes(s.frame));
        } else if (!failed_.load(std::memory_order_acquire)) {
            encodeSlot(s, s.frame);
        }
        free_.tryPush(*index);
        progress_.notify();
        // A failed recorder takes no more pictures (`push` refuses them):
        // its file is finished now, not when the recording is stopped.
        if (failed_.load(std::memory_order_acquire))
            break;
    }
    closeFile(file_);
    if (failed_.load(std::memory_order_acquire)) {
        // What a push still queued goes back to the lane (this thread takes
        // from the queue, as it did while encoding).
        while (const auto index = ready_.tryPop()) {
            slots_[*index].held.reset();
            free_.tryPush(*index);
        }
        progress_.notify();
    }
}

} // namespace mivo
