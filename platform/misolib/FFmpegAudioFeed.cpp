/*
 * Turns timed audio packets into a gapless run of encoder frames, and holds the FFmpeg helpers for
 * muxing, teardown and pictures wrapped without a copy. `take` brings each due packet through
 * `align`, which decides on stretch, silence or a drop, then through the resampler and
 * `writeConverted` into the FIFO; `send_` cuts whole frames from it. Both sides share one
 * position: samples sent, plus those in the FIFO and the resampler, less the drop still pending.
 * Whatever changes one of these terms shifts where `align` believes the next sound falls.
 */
#include "misolib/FFmpegAudioFeed.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace mivo {

QString ffmpegErrorText(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {0};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

FFmpegEncoderSet::~FFmpegEncoderSet()
{
    // The feed keeps a raw pointer to the audio encoder, so it goes before the encoder does.
    audioFeed.reset();
    av_packet_free(&packet);
    avcodec_free_context(&video);
    avcodec_free_context(&audio);
    if (format) {
        // An owner may have closed the output already; `avio_closep` nulls the pointer, so it is
        // not closed twice.
        if (format->pb)
            avio_closep(&format->pb);
        avformat_free_context(format);
    }
}

EncodedPackets writeEncodedPackets(AVCodecContext* encoder, AVStream* stream, AVFormatContext* format,
                                   AVPacket* packet, const std::function<void()>& beforeWrite)
{
    EncodedPackets out;
    for (;;) {
        const int r = avcodec_receive_packet(encoder, packet);
        // Both are normal ends: the encoder wants more input, or it has been drained after a null
        // frame.
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
            return out;
        if (r < 0) {
            out.encodeError = r;
            return out;
        }
        if (beforeWrite)
            beforeWrite();
        // The muxer may choose its own stream time base: at 1/1000, a pts of 4800 in 1/48000
        // becomes 100.
        av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
        packet->stream_index = stream->index;
        // Read before the write, which takes over the packet's data and leaves the packet blank.
        const int size = packet->size;
        const int w = av_interleaved_write_frame(format, packet);
        if (w < 0) {
            out.writeError = w;
            return out;
        }
        out.bytes += std::uint64_t(size);
    }
}

namespace {

// Differences larger than this are closed at once (silence, or sound let go).
constexpr double kHardSeconds = 0.04;
// Smaller ones are resampled away over this long, by at most kMaxStretch.
constexpr double kCompensationSeconds = 0.5;
// Over half a second this allows 0.02 * 24000 = 480 samples, or 10 ms, either way.
constexpr double kMaxStretch = 0.02;
// Sound further ahead of the pictures than this is let go (bounded memory).
constexpr int kMaxAheadSamples = FFmpegAudioFeed::kSampleRate;

} // namespace

FFmpegAudioFeed::FFmpegAudioFeed(AVCodecContext* encoder, int samplesPerFrame, double holdBackSeconds)
    : encoder_(encoder), holdBack_(std::llround(std::max(0.0, holdBackSeconds) * kSampleRate))
{
    frame_ = av_frame_alloc();
    frame_->nb_samples = samplesPerFrame;
    frame_->format = encoder->sample_fmt;
    frame_->sample_rate = kSampleRate;
    av_channel_layout_copy(&frame_->ch_layout, &encoder->ch_layout);
    // `av_frame_free` nulls the pointer, so a bad frame size or a failed allocation shows in
    // `valid()`.
    if (samplesPerFrame <= 0 || av_frame_get_buffer(frame_, 0) < 0)
        av_frame_free(&frame_);
    fifo_ = av_audio_fifo_alloc(encoder->sample_fmt, 2, 2 * kSampleRate);
}

FFmpegAudioFeed::~FFmpegAudioFeed()
{
    // The first entry owns the one block that holds the samples of all planes; the pointer array
    // is freed after it.
    if (convertBuffer_) {
        av_freep(&convertBuffer_[0]);
        av_freep(&convertBuffer_);
    }
    av_audio_fifo_free(fifo_);
    swr_free(&resampler_);
    av_frame_free(&frame_);
}

bool FFmpegAudioFeed::prepareResampler(int rate, int channels)
{
    if (resampler_ && rate == resamplerRate_ && channels == resamplerChannels_)
        return true;
    // Sound still inside the old resampler is lost with it; `align` then finds the position that
    // much shorter and makes up for it.
    swr_free(&resampler_);
    resamplerRate_ = resamplerChannels_ = 0;
    AVChannelLayout in{}, out{};
    av_channel_layout_default(&in, channels);
    av_channel_layout_default(&out, 2);
    swr_alloc_set_opts2(&resampler_, &out, encoder_->sample_fmt, kSampleRate, &in, AV_SAMPLE_FMT_S16, rate, 0, nullptr);
    // Always through the resampler, also at 48 kHz: compensation stretches there.
    if (!resampler_ || av_opt_set_int(resampler_, "flags", SWR_FLAG_RESAMPLE, 0) < 0 || swr_init(resampler_) < 0) {
        swr_free(&resampler_);
        return false;
    }
    resamplerRate_ = rate;
    resamplerChannels_ = channels;
    return true;
}

void FFmpegAudioFeed::reserveConverted(int samples)
{
    // The buffer only grows, and growing discards its contents, so room is reserved before
    // anything is converted into it.
    if (samples <= convertCapacity_)
        return;
    if (convertBuffer_) {
        av_freep(&convertBuffer_[0]);
        av_freep(&convertBuffer_);
    }
    av_samples_alloc_array_and_samples(&convertBuffer_, nullptr, 2, samples, encoder_->sample_fmt, 0);
    convertCapacity_ = samples;
}

void FFmpegAudioFeed::writeSilence(int samples)
{
    const AVSampleFormat format = encoder_->sample_fmt;
    while (samples > 0) {
        // Pieces of at most 4800 samples keep a long gap from enlarging the buffer: 10000 go in as
        // 4800, 4800 and 400.
        const int n = std::min(samples, kSampleRate / 10);
        reserveConverted(n);
        av_samples_set_silence(convertBuffer_, 0, n, 2, format);
        av_audio_fifo_write(fifo_, reinterpret_cast<void**>(convertBuffer_), n);
        samples -= n;
    }
}

void FFmpegAudioFeed::align(double at)
{
    // Where the next sample in would come out now: after what is still to
    // be let go of a drop decided for earlier packets (the packets of a
    // burst each find the sound where the first one left it).
    const double next = double(samplesOut_ + av_audio_fifo_size(fifo_)) + double(swr_get_delay(resampler_, kSampleRate)) -
                        double(pendingDrop_);
    // Positive means the packet belongs later than it would land. With 48000 sent, 2000 in the
    // FIFO, 16 in the resampler and no drop, `next` is 50016; a packet for 53016 is 3000 off,
    // above the limit of 1920, and gets 3000 samples of silence.
    const double delta = at - next;
    const int distance = int(kCompensationSeconds * kSampleRate);
    if (std::fabs(delta) > kHardSeconds * kSampleRate) {
        swr_set_compensation(resampler_, 0, distance);
        auto n = static_cast<std::int64_t>(std::llround(std::fabs(delta)));
        if (delta > 0) {
            // A drop still to come is undone first.
            const std::int64_t undone = std::min(n, pendingDrop_);
            // With 1000 samples still to drop, a gap of 3000 cancels those and needs only 2000 of
            // silence.
            pendingDrop_ -= undone;
            n -= undone;
            writeSilence(int(n));
            counters_.silenceFilled += n;
        } else {
            pendingDrop_ += n;
            counters_.samplesDropped += n;
        }
        return;
    }
    const double limit = kMaxStretch * distance;
    // Each packet sets the stretch afresh from the difference left: 300 is spread whole over 24000
    // samples, 1000 is held to 480.
    swr_set_compensation(resampler_, static_cast<int>(std::lround(std::clamp(delta, -limit, limit))), distance);
}

void FFmpegAudioFeed::writeConverted(int samples)
{
    // The first samples go while a drop is pending.
    const int skip = int(std::min<std::int64_t>(samples, pendingDrop_));
    // A drop may span several calls: with 700 pending, a piece of 480 goes entirely, and the next
    // loses its first 220 and keeps 260.
    pendingDrop_ -= skip;
    if (samples <= skip)
        return;
    const int bytes = av_get_bytes_per_sample(encoder_->sample_fmt);
    const bool planar = av_sample_fmt_is_planar(encoder_->sample_fmt);
    // Planar formats advance each plane by one channel's samples, interleaved ones a single
    // pointer by both channels'.
    std::uint8_t* from[2] = {convertBuffer_[0] + std::ptrdiff_t(skip) * bytes * (planar ? 1 : 2),
                             planar ? convertBuffer_[1] + std::ptrdiff_t(skip) * bytes : nullptr};
    av_audio_fifo_write(fifo_, reinterpret_cast<void**>(from), samples - skip);
}

void FFmpegAudioFeed::take(EmbeddedAudioRing& ring, rt::MediaTimePoint now, rt::MediaTimePoint origin)
{
    while (const EmbeddedAudioRing::Packet* p = ring.peekDue(now)) {
        if (!prepareResampler(static_cast<int>(p->sampleRate), p->channels)) {
            // Without this the same unusable packet would be found again and the loop would not
            // end.
            ring.pop();
            continue;
        }
        // The output's delay (and the lane's) is what lies between arrival and due.
        const auto at = timeline_.place(*p) + (p->due - p->arrival);
        // Must come before the conversion, since it places this packet's first sample, and before
        // the size estimate, which depends on the compensation set here.
        align(std::chrono::duration<double>(at - origin).count() * kSampleRate);
        const int outSamples = int(swr_get_out_samples(resampler_, int(p->frames())));
        reserveConverted(outSamples);
        const std::uint8_t* in[] = {reinterpret_cast<const std::uint8_t*>(p->samples)};
        const int got = swr_convert(resampler_, convertBuffer_, outSamples, in, int(p->frames()));
        if (got > 0)
            writeConverted(got);
        // Only now, as the resampler reads the samples straight from the ring's packet.
        ring.pop();
    }
}

bool FFmpegAudioFeed::send_(double seconds, std::int64_t holdBack, const std::function<bool(AVFrame*)>& send)
{
    if (!valid())
        return true;
    const std::int64_t target = std::int64_t(seconds * kSampleRate);
    const int frameSize = frame_->nb_samples;
    const bool planar = av_sample_fmt_is_planar(AVSampleFormat(frame_->format));
    const int bytes = av_get_bytes_per_sample(AVSampleFormat(frame_->format));
    while (samplesOut_ + frameSize <= target) {
        // With a target of 48000 and a hold-back of 24000, a short frame ending by 24000 is padded
        // with silence, and a later one waits. A hold-back of 0 contradicts the loop's own
        // condition, so `flush` does not wait.
        const int have = av_audio_fifo_size(fifo_);
        // Sound that is late by less than the hold-back is waited for.
        if (have < frameSize && samplesOut_ + frameSize > target - holdBack)
            break;
        // The encoder may still hold a reference to the last frame's samples; this gives the frame
        // a buffer of its own before it is refilled.
        if (av_frame_make_writable(frame_) < 0)
            return false;
        const int take = std::min(have, frameSize);
        if (take > 0)
            av_audio_fifo_read(fifo_, reinterpret_cast<void**>(frame_->data), take);
        if (planar) {
            for (int ch = 0; ch < 2; ++ch)
                std::memset(frame_->data[ch] + take * bytes, 0, std::size_t(frameSize - take) * bytes);
        } else {
            std::memset(frame_->data[0] + take * bytes * 2, 0, std::size_t(frameSize - take) * bytes * 2);
        }
        frame_->pts = samplesOut_;
        // Padding counts as sent too, so sound arriving later for that stretch is seen as late by
        // `align`.
        samplesOut_ += frameSize;
        if (!send(frame_))
            return false;
    }
    // Sound far ahead of the pictures is let go; the timeline puts what
    // follows back in its place.
    const int excess = av_audio_fifo_size(fifo_) - int(std::max<std::int64_t>(0, target - samplesOut_)) - kMaxAheadSamples;
    // With a target of 48000, 47104 sent and 50000 in the FIFO, 896 are still needed and 48000 may
    // wait, so the oldest 1104 go.
    if (excess > 0)
        av_audio_fifo_drain(fifo_, excess);
    return true;
}

std::int64_t avFrameBufferBytes(const AVFrame* frame)
{
    std::int64_t bytes = 0;
    if (frame)
        for (const AVBufferRef* buf : frame->buf)
            bytes += buf ? std::int64_t(buf->size) : 0;
    return bytes;
}

namespace {

// Runs when the last reference to the buffer goes; the memory belongs to the pool, so only the
// handle is deleted.
void dropHeldPicture(void* held, std::uint8_t*) { delete static_cast<rt::FrameRef*>(held); }

} // namespace

bool wrapHeldPicture(AVFrame* frame, rt::FrameRef held, const I420View& picture)
{
    const int cw = chromaSize(picture.width), ch = chromaSize(picture.height);
    const std::uint8_t* planes[3] = {picture.y, picture.u, picture.v};
    // One buffer reference covers all three planes, from the lowest start to the highest end,
    // whatever their order in memory.
    const std::uint8_t* begin = std::min({picture.y, picture.u, picture.v});
    // The last row counts by width, not stride, as the padding after it need not exist.
    const std::uint8_t* end = std::max({picture.y + std::ptrdiff_t(picture.strideY) * (picture.height - 1) + picture.width,
                                        picture.u + std::ptrdiff_t(picture.strideU) * (ch - 1) + cw,
                                        picture.v + std::ptrdiff_t(picture.strideV) * (ch - 1) + cw});
    auto* box = new (std::nothrow) rt::FrameRef(std::move(held));
    if (!box)
        return false;
    // Read-only makes FFmpeg copy before writing, so a picture others may share stays unchanged.
    frame->buf[0] = av_buffer_create(const_cast<std::uint8_t*>(begin), std::size_t(end - begin), &dropHeldPicture, box,
                                     AV_BUFFER_FLAG_READONLY);
    // The free callback does not run when creation fails, so the handle is dropped here.
    if (!frame->buf[0]) {
        delete box;
        return false;
    }
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = picture.width;
    frame->height = picture.height;
    const int strides[3] = {picture.strideY, picture.strideU, picture.strideV};
    for (int i = 0; i < 3; ++i) {
        frame->data[i] = const_cast<std::uint8_t*>(planes[i]);
        frame->linesize[i] = strides[i];
    }
    return true;
}

} // namespace mivo
