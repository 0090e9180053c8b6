/*
 * Reads single frames of a video file into 24-bit bitmaps and writes bitmaps as the frames of an
 * AVI file, both through FFmpeg. The reader keeps one decoding position in its state: opening
 * decodes the first frame to prove the file usable, and each grab then moves that position by
 * time, or by counting when the stream has no usable times or rate. The writer needs Prepare,
 * Create, one AddFrame per picture and Finish, in that order. Its encoder and file header wait for
 * the first picture, which settles the frame size, and the output grows in a temporary file that
 * Finish renames.
 */
#include "imaging/io/PxDirectShow.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/mathematics.h>
#include <libswscale/swscale.h>
}

// Empty until something assigns it, so test it before the call: calling an empty std::function
// throws std::bad_function_call.
std::function<bool(std::string& Codec)> PxAVICompressorChooserHook;

namespace {

// Sizes beyond these are refused before any frame buffer is made.
constexpr int kMaxSide = 32768;
// The side limit alone would let 32768 x 32768 through, which is 2^30 pixels. With this one, 32768
// x 8192 is the tallest frame accepted at full width.
constexpr int64_t kMaxPixels = int64_t(1) << 28;
// A frame count read packet by packet stops here.
constexpr int64_t kMaxCountedFrames = int64_t(1) << 24;
// Damaged packets tolerated in one look for a frame before the stream is given up.
constexpr int kMaxDecodeErrors = 64;
// Frames decoded forward instead of seeking, when the wanted one lies just ahead.
constexpr double kForwardFrames = 48;

// The log level belongs to the whole process, so this also quiets other users of FFmpeg in it.
void QuietFFmpeg() {
  // Damaged files make FFmpeg talk on stderr; the caller gets the outcome instead.
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_level(AV_LOG_FATAL); });
}

// The product is taken in 64 bits. Sizes that pass keep the int strides and the size_t buffer
// sizes below within range.
bool SizeAccepted(int w, int h) {
  return w > 0 && h > 0 && w <= kMaxSide && h <= kMaxSide && int64_t(w) * h <= kMaxPixels;
}

// May still return AV_NOPTS_VALUE when the frame carries no time, so compare with that before
// doing arithmetic on the result.
int64_t FrameTime(const AVFrame* F) {
  return F->best_effort_timestamp != AV_NOPTS_VALUE ? F->best_effort_timestamp : F->pts;
}

}  // namespace

// ======================================================================= reading

struct TPxMediaReaderState {
  AVFormatContext* fmt = nullptr;
  AVCodecContext* dec = nullptr;
  SwsContext* sws = nullptr;
  AVPacket* pkt = nullptr;
  AVFrame* frame = nullptr;
  int stream = -1;
  AVRational tb{0, 1};
  // Time of the first decoded frame, from which FrameByTime counts, since a stream need not start
  // at 0. Without a value here, GrabFrame counts frames and Rewind goes by byte position.
  int64_t firstPts = AV_NOPTS_VALUE;
  double ticksPerFrame = 0;  // in tb; 0 when the rate is unknown
  int32_t frames = 0;
  double duration = 0, timePerFrame = 0;
  int32_t width = 0, height = 0, bitCount = 24;
  // Set once the file has ended and the decoder was told so. The decoder takes no more packets
  // until a seek flushes it.
  bool draining = false;
  // Where decoding stands: the index of the frame the next decode gives (-1 unknown) and the time
  // of the last frame decoded.
  int32_t nextIndex = -1;
  int64_t lastPts = AV_NOPTS_VALUE;

  // Open may give up at any step, and the members it did not reach are still null, which these
  // free functions accept. So dropping the state is all the cleanup a failed open needs.
  ~TPxMediaReaderState() {
    sws_freeContext(sws);
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&dec);
    avformat_close_input(&fmt);
  }

  // The next decoded frame into `frame`; false at the end of the stream or when it keeps failing.
  bool NextFrame() {
    // Counted per call and shared by both failure paths below: 64 errors are tolerated and the
    // 65th ends the search.
    int errors = 0;
    for (;;) {
      int r = avcodec_receive_frame(dec, frame);
      if (r == 0) {
        lastPts = FrameTime(frame);
        // Moves on only when the position is known; after a seek by time it stays -1, because the
        // index of the key frame reached is not known.
        if (nextIndex >= 0) ++nextIndex;
        return true;
      }
      if (r == AVERROR_EOF) return false;
      if (r != AVERROR(EAGAIN)) {
        if (++errors > kMaxDecodeErrors) return false;
        continue;
      }
      // The decoder asks for input although the end was already signalled, so nothing more can
      // come.
      if (draining) return false;
      for (;;) {
        r = av_read_frame(fmt, pkt);
        if (r < 0) {
          // A null packet starts draining: frames the decoder held back for reordering still come
          // out through the outer loop, and AVERROR_EOF follows the last of them.
          avcodec_send_packet(dec, nullptr);
          draining = true;
          break;
        }
        if (pkt->stream_index != stream) {
          av_packet_unref(pkt);
          continue;
        }
        r = avcodec_send_packet(dec, pkt);
        av_packet_unref(pkt);
        if (r < 0 && r != AVERROR(EAGAIN)) {
          if (++errors > kMaxDecodeErrors) return false;
          continue;
        }
        break;
      }
    }
  }

  // Positions decoding at the last key frame at or before Target (stream time); false when the
  // file cannot seek.
  bool SeekTo(int64_t Target) {
    // Target is passed as the upper bound too, so the seek may not land after the wanted frame,
    // from where decoding forward could never reach it. The older call is the fallback for
    // demuxers that refuse this one.
    int r = avformat_seek_file(fmt, stream, INT64_MIN, Target, Target, 0);
    if (r < 0) r = av_seek_frame(fmt, stream, Target, AVSEEK_FLAG_BACKWARD);
    // The decoder still holds reference frames from the old position, and after draining it would
    // refuse packets. The position fields are reset even when the seek failed, because the file
    // position can no longer be relied on.
    avcodec_flush_buffers(dec);
    draining = false;
    lastPts = AV_NOPTS_VALUE;
    nextIndex = -1;
    return r >= 0;
  }

  // Goes back to before frame 0, by time when the first frame had one, else to byte 0 of the file.
  // Success sets nextIndex to 0, which is what lets FrameByCount count from here.
  bool Rewind() {
    bool ok = firstPts != AV_NOPTS_VALUE && SeekTo(firstPts);
    if (!ok) {
      ok = av_seek_frame(fmt, stream, 0, AVSEEK_FLAG_BYTE) >= 0;
      avcodec_flush_buffers(dec);
      draining = false;
      lastPts = AV_NOPTS_VALUE;
    }
    nextIndex = ok ? 0 : -1;
    return ok;
  }

  // Frame Index by counting decoded frames from the start (streams without usable times).
  bool FrameByCount(int32_t Index) {
    // Decoding only runs forward, so an unknown position or one past Index starts over. nextIndex
    // equal to Index + 1 means that frame has just been decoded, and asking for it again rewinds
    // as well.
    if (nextIndex < 0 || nextIndex > Index) {
      if (!Rewind()) return false;
    }
    // Ends with nextIndex at Index + 1 and the wanted picture in frame. From nextIndex 3, Index 5
    // decodes frames 3, 4 and 5 and leaves 6.
    while (nextIndex <= Index)
      if (!NextFrame()) return false;
    return true;
  }

  // Frame Index by its presentation time, seeking to the key frame before it.
  bool FrameByTime(int32_t Index) {
    // With 3600 ticks per frame and a first time of 0, frame 10 has target 36000 and half 1800.
    // The first frame at 34200 or later is taken, so frame 9 at 32400 is passed over while a
    // slightly rounded time still matches.
    const int64_t target = firstPts + std::llround(Index * ticksPerFrame);
    const double half = ticksPerFrame / 2;
    // Saves a seek and the decoding from its key frame when frames are read in sequence. At 3600
    // ticks per frame, after frame 10 a request for frame 58 is 172800 ticks away and decodes
    // forward, while frame 59 seeks.
    const bool ahead = lastPts != AV_NOPTS_VALUE && lastPts < target - half &&
                       double(target - lastPts) <= kForwardFrames * ticksPerFrame;
    // The first attempt decodes on from here or seeks; the second, after a failed seek, an
    // overshoot or the end of the stream, decodes from the start. There the first frame late
    // enough is accepted, so a gap in the times yields the frame after it.
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (!ahead || attempt > 0) {
        if (!(attempt == 0 ? SeekTo(target) : Rewind())) continue;
      }
      bool first = true;
      while (NextFrame()) {
        const int64_t t = FrameTime(frame);
        // A frame without a time cannot be compared, so the search changes to counting, which
        // rewinds if the position is unknown.
        if (t == AV_NOPTS_VALUE) return FrameByCount(Index);
        if (double(t) >= double(target) - half) {
          // A seek that landed past the frame (no key frame where the index said) starts over
          // from the beginning.
          if (first && attempt == 0 && !ahead && double(t) > double(target) + half) break;
          return true;
        }
        first = false;
      }
    }
    return false;
  }

  // Converts the current frame without scaling. The bitmap is released only after the conversion
  // succeeded, so a frame that cannot be converted leaves the old picture in place.
  bool ToBitmap(TPxBitmap& B) {
    const int w = frame->width, h = frame->height;
    // Checked again for each frame, because a stream may change its size after the first one.
    if (!SizeAccepted(w, h) || frame->format < 0) return false;
    const auto src = static_cast<AVPixelFormat>(frame->format);
    // Reuses the context while size and format stay the same and replaces it when they change.
    sws = sws_getCachedContext(sws, w, h, src, w, h, AV_PIX_FMT_BGR24, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!sws) return false;
    // The frame's own matrix and range where it states them; swscale's defaults (BT.601, limited
    // range, full range for the JPEG formats) otherwise.
    if (frame->colorspace != AVCOL_SPC_UNSPECIFIED || frame->color_range == AVCOL_RANGE_JPEG) {
      int* invTable = nullptr;
      int* table = nullptr;
      int srcRange = 0, dstRange = 0, brightness = 0, contrast = 0, saturation = 0;
      if (sws_getColorspaceDetails(sws, &invTable, &srcRange, &table, &dstRange, &brightness, &contrast, &saturation) >= 0) {
        const int cs = frame->colorspace != AVCOL_SPC_UNSPECIFIED ? frame->colorspace : SWS_CS_DEFAULT;
        if (frame->color_range == AVCOL_RANGE_JPEG) srcRange = 1;
        sws_setColorspaceDetails(sws, sws_getCoefficients(cs), srcRange, table, dstRange, brightness, contrast, saturation);
      }
    }
    // Rows are padded to a multiple of 64 bytes for swscale's vector code: 100 pixels take 300
    // bytes and get a stride of 320. That is why the rows are copied one by one into the bitmap
    // below.
    const int stride = FFALIGN(w * 3, 64);
    std::vector<uint8_t> buf(size_t(stride) * h + 64);
    uint8_t* dst[4] = {buf.data(), nullptr, nullptr, nullptr};
    int dstStride[4] = {stride, 0, 0, 0};
    if (sws_scale(sws, frame->data, frame->linesize, 0, h, dst, dstStride) != h) return false;
    B.FreeImage(true);
    if (!B.Allocate(w, h, px24RGB)) return false;
    for (int y = 0; y < h; ++y) std::memcpy(B.ScanLine(y), buf.data() + size_t(y) * stride, size_t(w) * 3);
    return true;
  }
};

// Defined below the state struct, because destroying f needs its complete type.
TPxDirectShow::TPxDirectShow() = default;
TPxDirectShow::~TPxDirectShow() = default;

bool TPxDirectShow::IsOpen() const { return f != nullptr; }
void TPxDirectShow::Close() { f.reset(); }
// This and the getters after it give 0 while no file is open.
int32_t TPxDirectShow::FrameCount() const { return f ? f->frames : 0; }
double TPxDirectShow::Duration() const { return f ? f->duration : 0; }
double TPxDirectShow::AverageTimePerFrame() const { return f ? f->timePerFrame : 0; }
int32_t TPxDirectShow::Width() const { return f ? f->width : 0; }
int32_t TPxDirectShow::Height() const { return f ? f->height : 0; }
int32_t TPxDirectShow::BitCount() const { return f ? f->bitCount : 0; }

// Everything is built in a local state that moves into f only at the end. After a failure the
// reader is therefore closed, also when another file was open before, and fError says why.
bool TPxDirectShow::Open(const std::string& FileName, bool OnlyAVI) {
  Close();
  fError.clear();
  QuietFFmpeg();
  auto s = std::make_unique<TPxMediaReaderState>();
  auto fail = [&](const char* Why) {
    fError = Why;
    return false;
  };
  std::error_code ec;
  if (!std::filesystem::is_regular_file(FileName, ec)) return fail("not a file");
  AVDictionary* opts = nullptr;
  // Local files only: no network, and no file that names other files for FFmpeg to open.
  av_dict_set(&opts, "protocol_whitelist", "file", 0);
  const AVInputFormat* forced = OnlyAVI ? av_find_input_format("avi") : nullptr;
  // The explicit protocol keeps a file name with a colon in it, such as "a:b.avi", from being read
  // as a protocol and an address.
  const std::string url = "file:" + FileName;
  const int r = avformat_open_input(&s->fmt, url.c_str(), forced, &opts);
  // The dictionary comes back holding the options that were not consumed, so it is freed whether
  // or not the open succeeded.
  av_dict_free(&opts);
  if (r < 0) return fail("not a video file");
  // One demuxer may carry several names separated by commas, as in "mov,mp4,m4a,3gp,3g2,mj2", so
  // the test below looks for a part of the name.
  const std::string demuxer = s->fmt->iformat && s->fmt->iformat->name ? s->fmt->iformat->name : "";
  for (const char* refused : {"hls", "concat", "dash", "ffmetadata", "tty"})
    if (demuxer.find(refused) != std::string::npos) return fail("a playlist or text, not a video file");
  if (avformat_find_stream_info(s->fmt, nullptr) < 0) return fail("the video file is damaged");
  for (unsigned i = 0; i < s->fmt->nb_streams; ++i) {
    const AVStream* st = s->fmt->streams[i];
    // Cover art is also listed as a video stream but holds just one still picture, so it is passed
    // over.
    if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(st->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
      s->stream = static_cast<int>(i);
      break;
    }
  }
  if (s->stream < 0) return fail("the file has no video stream");
  AVStream* st = s->fmt->streams[s->stream];
  if (!SizeAccepted(st->codecpar->width, st->codecpar->height)) return fail("the video's frame size is not supported");
  const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
  if (!codec) return fail("no decoder for the video's codec");
  s->dec = avcodec_alloc_context3(codec);
  s->pkt = av_packet_alloc();
  s->frame = av_frame_alloc();
  if (!s->dec || !s->pkt || !s->frame) return fail("out of memory");
  if (avcodec_parameters_to_context(s->dec, st->codecpar) < 0 || avcodec_open2(s->dec, codec, nullptr) < 0)
    return fail("the video's decoder does not open");
  s->tb = st->time_base;
  AVRational fps = st->avg_frame_rate;
  if (fps.num <= 0 || fps.den <= 0) fps = st->r_frame_rate;
  const bool haveRate = fps.num > 0 && fps.den > 0 && s->tb.num > 0 && s->tb.den > 0;
  // Seconds per frame divided by seconds per tick: 25 frames a second in a time base of 1/90000
  // gives 0.04 * 90000 = 3600.
  if (haveRate) s->ticksPerFrame = av_q2d(av_inv_q(fps)) / av_q2d(s->tb);
  // The stream's own duration counts in its time base, while the container's, used as the
  // fallback, counts in microseconds.
  if (st->duration != AV_NOPTS_VALUE && st->duration > 0 && s->tb.den > 0)
    s->duration = double(st->duration) * av_q2d(s->tb);
  else if (s->fmt->duration != AV_NOPTS_VALUE && s->fmt->duration > 0)
    s->duration = double(s->fmt->duration) / AV_TIME_BASE;
  // Containers without a frame count (MPEG streams, for one) give durations too rough to count
  // by; their packets are counted below.
  int64_t frames = st->nb_frames;
  // The first frame decodes, or the file is refused.
  s->nextIndex = 0;
  // Leaves nextIndex at 1 with frame 0 still in the frame buffer, which GrabFrame uses to answer a
  // first request for frame 0 without a seek.
  if (!s->NextFrame()) return fail("no frame of the video decodes");
  s->firstPts = FrameTime(s->frame);
  // The size checked before came from the container; the decoded frame may state another, and its
  // size is the one reported.
  if (!SizeAccepted(s->frame->width, s->frame->height)) return fail("the video's frame size is not supported");
  s->width = s->frame->width;
  s->height = s->frame->height;
  if (frames <= 0) {
    // The container does not say: count the stream's packets.
    if (!s->Rewind()) return fail("the video file cannot be searched");
    frames = 0;
    // Reads to the end without decoding and takes each packet of the stream as one frame.
    // Rewinding first matters because decoding the first frame has already consumed packets.
    while (frames < kMaxCountedFrames && av_read_frame(s->fmt, s->pkt) >= 0) {
      if (s->pkt->stream_index == s->stream) ++frames;
      av_packet_unref(s->pkt);
    }
    s->Rewind();
  }
  // At least 1, since one frame did decode.
  s->frames = static_cast<int32_t>(std::clamp<int64_t>(frames, 1, INT32_MAX));
  // Without a rate, 10 seconds over 250 frames gives 0.04 seconds per frame. The next line does
  // the reverse when the rate is known but the duration is not; with neither known, both stay 0.
  s->timePerFrame = haveRate ? av_q2d(av_inv_q(fps)) : (s->duration > 0 ? s->duration / s->frames : 0);
  if (s->duration <= 0 && s->timePerFrame > 0) s->duration = s->timePerFrame * s->frames;
  s->bitCount = st->codecpar->bits_per_coded_sample > 0 ? st->codecpar->bits_per_coded_sample : 24;
  f = std::move(s);
  return true;
}

// Index runs from 0 to FrameCount() - 1. A failed search leaves Bitmap untouched.
bool TPxDirectShow::GrabFrame(int32_t Index, TPxBitmap& Bitmap) {
  if (!f || Index < 0 || Index >= f->frames) return false;
  TPxMediaReaderState& s = *f;
  bool found;
  // nextIndex 1 says that frame 0 was the last one decoded, so its picture is still in the buffer
  // and can be converted again.
  if (Index == 0 && s.nextIndex == 1 && s.lastPts == s.firstPts)
    found = true;  // the frame decoded when the file opened
  else if (s.ticksPerFrame > 0 && s.firstPts != AV_NOPTS_VALUE)
    found = s.FrameByTime(Index);
  else
    found = s.FrameByCount(Index);
  return found && s.ToBitmap(Bitmap);
}

// ======================================================================= writing

struct TPxAVIWriterState {
  // Belongs to FFmpeg and is not freed here. Create refuses to start while it is null.
  const AVCodec* codec = nullptr;
  AVRational rate{0, 1};
  AVFormatContext* oc = nullptr;
  AVCodecContext* enc = nullptr;
  AVStream* st = nullptr;
  SwsContext* sws = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* pkt = nullptr;
  std::string fileName, tmpName;
  // While finished is false the destructor deletes the temporary file, so a writer dropped halfway
  // leaves nothing behind.
  bool headerWritten = false, finished = false, withAlpha = false;
  int32_t written = 0;
  // Fixed by the first picture; later pictures of another size are scaled to it.
  int w = 0, h = 0;

  ~TPxAVIWriterState() {
    sws_freeContext(sws);
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&enc);
    if (oc) {
      // Freeing the format context does not close its output, so the file is closed first. After
      // Finish the pointer is already null and this does nothing.
      avio_closep(&oc->pb);
      avformat_free_context(oc);
    }
    if (!finished && !tmpName.empty()) ::unlink(tmpName.c_str());
  }

  // Sends one frame (nullptr: the end) and writes what the encoder gives back.
  bool Encode(AVFrame* F) {
    if (avcodec_send_frame(enc, F) < 0) return false;
    for (;;) {
      // One frame may give no packet, one or several. AVERROR(EAGAIN) means the encoder wants
      // another frame, AVERROR_EOF that it is empty after the final nullptr; both count as
      // success.
      const int r = avcodec_receive_packet(enc, pkt);
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
      if (r < 0) return false;
      pkt->stream_index = st->index;
      // The encoder counts in frames, but writing the header may have changed the stream's time
      // base, so times are converted before the packet is written.
      av_packet_rescale_ts(pkt, enc->time_base, st->time_base);
      // Takes over the packet's data and leaves pkt blank, so it needs no unref before the next
      // round.
      if (av_interleaved_write_frame(oc, pkt) < 0) return false;
    }
  }

  // The order matters: the encoder's settings and flags come before avcodec_open2, the stream
  // copies its parameters from the opened encoder, and the header is written from that stream.
  bool OpenStream(int W, int H, bool Alpha) {
    w = W;
    h = H;
    withAlpha = Alpha;
    enc = avcodec_alloc_context3(codec);
    pkt = av_packet_alloc();
    frame = av_frame_alloc();
    if (!enc || !pkt || !frame) return false;
    enc->width = w;
    enc->height = h;
    // One tick is one frame, which lets AddFrame use the plain frame number as the time.
    enc->time_base = av_inv_q(rate);
    enc->framerate = rate;
    enc->gop_size = 0;  // every frame a key frame
    const AVPixelFormat src = Alpha ? AV_PIX_FMT_BGRA : AV_PIX_FMT_BGR24;
    // Picks from the encoder's formats the one that loses least from the source, counting lost
    // alpha only when the pictures have it. An encoder that lists no formats gets the source
    // format.
    enc->pix_fmt = codec->pix_fmts ? avcodec_find_best_pix_fmt_of_list(codec->pix_fmts, src, Alpha ? 1 : 0, nullptr) : src;
    if (enc->pix_fmt == AV_PIX_FMT_NONE) return false;
    if (oc->oformat->flags & AVFMT_GLOBALHEADER) enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(enc, codec, nullptr) < 0) return false;
    st = avformat_new_stream(oc, nullptr);
    if (!st) return false;
    st->time_base = enc->time_base;
    st->avg_frame_rate = rate;
    if (avcodec_parameters_from_context(st->codecpar, enc) < 0) return false;
    if (avformat_write_header(oc, nullptr) < 0) return false;
    headerWritten = true;
    frame->format = enc->pix_fmt;
    frame->width = w;
    frame->height = h;
    // Allocates by the format, width and height set just above, so it must come after them.
    return av_frame_get_buffer(frame, 0) >= 0;
  }
};

TPxAVIWriter::TPxAVIWriter() : f(std::make_unique<TPxAVIWriterState>()) {}
TPxAVIWriter::~TPxAVIWriter() = default;
int32_t TPxAVIWriter::FramesWritten() const { return f->written; }

TPxCreateAVIFileResult TPxAVIWriter::Prepare(const std::string& Codec, double Rate) {
  QuietFFmpeg();
  // Written as a negated comparison so that NaN is refused too.
  if (!(Rate > 0) || !std::isfinite(Rate)) {
    fError = "the frame rate must be positive";
    return pxaviUNSUPPORTED;
  }
  // The nearest fraction, as the AVI header keeps the rate as rate / scale.
  f->rate = av_d2q(Rate, 1000000);
  // A rate beyond the int range, such as 1e12, comes back from av_d2q with a denominator of 0 and
  // stops here.
  if (f->rate.num <= 0 || f->rate.den <= 0) {
    fError = "the frame rate is not supported";
    return pxaviUNSUPPORTED;
  }
  if (Codec.empty() || Codec.size() > 4) {
    fError = "no compressor has the code \"" + Codec + "\"";
    return pxaviNOCOMPRESSOR;
  }
  std::string cc = Codec;
  // Codes are four characters with trailing blanks, so "DIB" becomes "DIB " and matches below. The
  // upper-case copy serves that comparison alone; the tag lookup gets the letters as given.
  cc.resize(4, ' ');
  std::string upper = cc;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  AVCodecID id = AV_CODEC_ID_NONE;
  if (upper == "DIB " || upper == "RGB ")
    id = AV_CODEC_ID_RAWVIDEO;  // uncompressed frames
  else {
    const AVCodecTag* const tags[] = {avformat_get_riff_video_tags(), nullptr};
    id = av_codec_get_id(tags, MKTAG(cc[0], cc[1], cc[2], cc[3]));
  }
  // FFmpeg may know a code and still have no encoder for it, which is reported like an unknown
  // code.
  const AVCodec* codec = id != AV_CODEC_ID_NONE ? avcodec_find_encoder(id) : nullptr;
  if (!codec || codec->type != AVMEDIA_TYPE_VIDEO) {
    fError = "no compressor has the code \"" + Codec + "\"";
    return pxaviNOCOMPRESSOR;
  }
  const AVOutputFormat* avi = av_guess_format("avi", nullptr, nullptr);
  if (!avi || avformat_query_codec(avi, id, FF_COMPLIANCE_NORMAL) != 1) {
    fError = "the compressor \"" + Codec + "\" cannot be stored in an AVI file";
    return pxaviUNSUPPORTED;
  }
  f->codec = codec;
  return pxaviOK;
}

bool TPxAVIWriter::Create(const std::string& FileName) {
  namespace fs = std::filesystem;
  if (!f->codec) return false;
  const fs::path target(FileName);
  const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
  // Kept in the target's own folder so that the rename in Finish stays within one file system.
  // "movies/clip.avi" gives "movies/.clip.avi.XXXXXX", whose last six letters mkstemp replaces in
  // place.
  std::string tmpl = (dir / ("." + target.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkstemp(tmpl.data());
  if (fd < 0) {
    fError = std::string("cannot create a file in the folder: ") + std::strerror(errno);
    return false;
  }
  // The finished file gets the old file's permissions, or the usual ones for a new file.
  struct stat old {};
  ::fchmod(fd, ::stat(FileName.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0644);
  ::close(fd);
  // Stored before the steps that can still fail, so the destructor removes the temporary file if
  // one does.
  f->fileName = FileName;
  f->tmpName = tmpl;
  if (avformat_alloc_output_context2(&f->oc, nullptr, "avi", nullptr) < 0 || !f->oc) {
    fError = "out of memory";
    return false;
  }
  if (avio_open(&f->oc->pb, ("file:" + tmpl).c_str(), AVIO_FLAG_WRITE) < 0) {
    fError = "cannot write the file";
    return false;
  }
  return true;
}

// The first call fixes frame size and alpha for the whole file, and Width and Height are ignored
// afterwards. If that picture is 640 x 480 with no size given, a later one of 1280 x 720 is
// stretched to 640 x 480 without keeping its proportions.
bool TPxAVIWriter::AddFrame(TPxBitmap& Picture, int32_t Width, int32_t Height) {
  TPxAVIWriterState& s = *f;
  if (!s.oc || s.finished || Picture.IsEmpty()) return false;
  if (!s.headerWritten) {
    // Both must be positive to count; otherwise the picture's own size is used.
    const bool sizeGiven = Width > 0 && Height > 0;
    const int w = sizeGiven ? Width : Picture.Width(), h = sizeGiven ? Height : Picture.Height();
    if (!SizeAccepted(w, h) || !s.OpenStream(w, h, Picture.HasAlphaChannel())) {
      fError = "the compressor does not take frames of this size or kind";
      return false;
    }
  }
  // The picture as packed B, G, R (and A) rows.
  TPxBitmap rgb;
  // The conversion to 24 bits is done on this copy, so the caller's picture keeps its pixel
  // format.
  rgb.Assign(&Picture);
  if (rgb.PixelFormat() != px24RGB) rgb.SetPixelFormat(px24RGB);
  const int pw = rgb.Width(), ph = rgb.Height();
  if (!SizeAccepted(pw, ph)) return false;
  const int bpp = s.withAlpha ? 4 : 3;
  const int stride = FFALIGN(pw * bpp, 64);
  std::vector<uint8_t> buf(size_t(stride) * ph + 64);
  TPxBitmap* alpha = s.withAlpha ? Picture.AlphaChannelOpt() : nullptr;
  for (int y = 0; y < ph; ++y) {
    const uint8_t* src = rgb.ScanLine(y);
    uint8_t* dst = buf.data() + size_t(y) * stride;
    if (bpp == 3) {
      std::memcpy(dst, src, size_t(pw) * 3);
    } else {
      // A later picture without an alpha channel, or with one of another size, is written as fully
      // opaque.
      const uint8_t* a = alpha && alpha->Width() == pw && alpha->Height() == ph ? alpha->ScanLine(y) : nullptr;
      for (int x = 0; x < pw; ++x) {
        dst[x * 4] = src[x * 3];
        dst[x * 4 + 1] = src[x * 3 + 1];
        dst[x * 4 + 2] = src[x * 3 + 2];
        dst[x * 4 + 3] = a ? a[x] : 255;
      }
    }
  }
  const AVPixelFormat srcFmt = s.withAlpha ? AV_PIX_FMT_BGRA : AV_PIX_FMT_BGR24;
  s.sws = sws_getCachedContext(s.sws, pw, ph, srcFmt, s.w, s.h, s.enc->pix_fmt, SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT,
                               nullptr, nullptr, nullptr);
  // The encoder may still hold a reference to the previous frame's buffer; this gives the frame a
  // buffer of its own before it is overwritten.
  if (!s.sws || av_frame_make_writable(s.frame) < 0) return false;
  const uint8_t* srcPlanes[4] = {buf.data(), nullptr, nullptr, nullptr};
  const int srcStride[4] = {stride, 0, 0, 0};
  if (sws_scale(s.sws, srcPlanes, srcStride, 0, ph, s.frame->data, s.frame->linesize) != s.h) return false;
  // The time in ticks of one frame: at 25 frames a second, number 50 appears at 2 seconds. The
  // count rises only after a successful encode, so a failed picture leaves no gap in the
  // numbering.
  s.frame->pts = s.written;
  s.frame->pict_type = AV_PICTURE_TYPE_I;
  s.frame->key_frame = 1;
  if (!s.Encode(s.frame)) {
    fError = "the compressor failed";
    return false;
  }
  ++s.written;
  return true;
}

bool TPxAVIWriter::Finish() {
  TPxAVIWriterState& s = *f;
  if (s.finished) return true;
  bool ok = s.headerWritten && s.written > 0;
  if (!ok) fError = "no frame was written";
  // The nullptr draws out the packets the encoder still holds; they must be in the file before the
  // trailer completes it.
  if (ok) ok = s.Encode(nullptr) && av_write_trailer(s.oc) == 0;
  // Closing writes out the last buffered bytes and can itself fail, for example on a full disk, so
  // its result decides whether the rename goes ahead.
  if (s.oc && avio_closep(&s.oc->pb) < 0) ok = false;
  // An existing file of that name stays intact until this point and is then replaced in one step.
  if (ok && ::rename(s.tmpName.c_str(), s.fileName.c_str()) != 0) {
    fError = std::string("cannot put the file in place: ") + std::strerror(errno);
    ok = false;
  }
  if (!ok) {
    if (fError.empty()) fError = "writing the file failed";
    if (!s.tmpName.empty()) ::unlink(s.tmpName.c_str());
  }
  s.finished = true;
  return ok;
}
