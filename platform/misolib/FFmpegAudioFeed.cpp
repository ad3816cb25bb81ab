#include "misolib/FFmpegAudioFeed.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libswresample/swresample.h>
}

#include <cstring>

namespace mivo {

QString ffmpegErrorText(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {0};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

FFmpegEncoderSet::~FFmpegEncoderSet()
{
    audioFeed.reset();
    av_packet_free(&packet);
    avcodec_free_context(&video);
    avcodec_free_context(&audio);
    if (format) {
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
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
            return out;
        if (r < 0) {
            out.encodeError = r;
            return out;
        }
        if (beforeWrite)
            beforeWrite();
        av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
        packet->stream_index = stream->index;
        const int size = packet->size;
        const int w = av_interleaved_write_frame(format, packet);
        if (w < 0) {
            out.writeError = w;
            return out;
        }
        out.bytes += std::uint64_t(size);
    }
}

FFmpegAudioFeed::FFmpegAudioFeed(AVCodecContext* encoder, int samplesPerFrame) : encoder_(encoder)
{
    frame_ = av_frame_alloc();
    frame_->nb_samples = samplesPerFrame;
    frame_->format = encoder->sample_fmt;
    frame_->sample_rate = kSampleRate;
    av_channel_layout_copy(&frame_->ch_layout, &encoder->ch_layout);
    if (samplesPerFrame <= 0 || av_frame_get_buffer(frame_, 0) < 0)
        av_frame_free(&frame_);
    fifo_ = av_audio_fifo_alloc(encoder->sample_fmt, 2, kSampleRate);
}

FFmpegAudioFeed::~FFmpegAudioFeed()
{
    if (convertBuffer_) {
        av_freep(&convertBuffer_[0]);
        av_freep(&convertBuffer_);
    }
    av_audio_fifo_free(fifo_);
    swr_free(&resampler_);
    av_frame_free(&frame_);
}

void FFmpegAudioFeed::take(EmbeddedAudioRing& ring, rt::MediaTimePoint now)
{
    const AVSampleFormat format = encoder_->sample_fmt;
    while (const EmbeddedAudioRing::Packet* p = ring.peekDue(now)) {
        if (static_cast<int>(p->sampleRate) != resamplerRate_ || p->channels != resamplerChannels_) {
            swr_free(&resampler_);
            AVChannelLayout in{}, out{};
            av_channel_layout_default(&in, p->channels);
            av_channel_layout_default(&out, 2);
            swr_alloc_set_opts2(&resampler_, &out, format, kSampleRate, &in, AV_SAMPLE_FMT_S16, p->sampleRate, 0,
                                nullptr);
            if (!resampler_ || swr_init(resampler_) < 0) {
                swr_free(&resampler_);
                ring.pop();
                continue;
            }
            resamplerRate_ = static_cast<int>(p->sampleRate);
            resamplerChannels_ = p->channels;
        }
        const int outSamples = int(swr_get_out_samples(resampler_, int(p->frames())));
        if (outSamples > convertCapacity_) {
            if (convertBuffer_) {
                av_freep(&convertBuffer_[0]);
                av_freep(&convertBuffer_);
            }
            av_samples_alloc_array_and_samples(&convertBuffer_, nullptr, 2, outSamples, format, 0);
            convertCapacity_ = outSamples;
        }
        const std::uint8_t* in[] = {reinterpret_cast<const std::uint8_t*>(p->samples)};
        const int got = swr_convert(resampler_, convertBuffer_, outSamples, in, int(p->frames()));
        if (got > 0)
            av_audio_fifo_write(fifo_, reinterpret_cast<void**>(convertBuffer_), got);
        ring.pop();
    }
}

bool FFmpegAudioFeed::sendUntil(double seconds, const std::function<bool(AVFrame*)>& send)
{
    if (!valid())
        return true;
    const std::int64_t target = std::int64_t(seconds * kSampleRate);
    const int frameSize = frame_->nb_samples;
    const bool planar = av_sample_fmt_is_planar(AVSampleFormat(frame_->format));
    const int bytes = av_get_bytes_per_sample(AVSampleFormat(frame_->format));
    while (samplesOut_ + frameSize <= target) {
        if (av_frame_make_writable(frame_) < 0)
            return false;
        const int take = std::min(av_audio_fifo_size(fifo_), frameSize);
        if (take > 0)
            av_audio_fifo_read(fifo_, reinterpret_cast<void**>(frame_->data), take);
        if (planar) {
            for (int ch = 0; ch < 2; ++ch)
                std::memset(frame_->data[ch] + take * bytes, 0, std::size_t(frameSize - take) * bytes);
        } else {
            std::memset(frame_->data[0] + take * bytes * 2, 0, std::size_t(frameSize - take) * bytes * 2);
        }
        frame_->pts = samplesOut_;
        samplesOut_ += frameSize;
        if (!send(frame_))
            return false;
    }
    // Audio that arrived far ahead of the pictures is let go.
    const int excess = av_audio_fifo_size(fifo_) - kSampleRate / 2;
    if (excess > 0)
        av_audio_fifo_drain(fifo_, excess);
    return true;
}

} // namespace mivo
