// LibRaw does the camera stages; everything after its linear image is ours.
#include "PxRawEngine.h"

#include <libraw/libraw.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace {

// A number at Text[Pos] (after blanks); Pos moves past it.
bool ReadNumber(const std::string& Text, size_t& Pos, double& V) {
  while (Pos < Text.size() && Text[Pos] == ' ') ++Pos;
  // from_chars ignores the locale, so the decimal sign is a point whatever the system's settings.
  const char* b = Text.data() + Pos;
  const char* e = Text.data() + Text.size();
  const auto r = std::from_chars(b, e, V);
  // The number must end at a blank or at the end of the text, so "5x" is refused. from_chars also
  // reads "inf" and "nan", which the isfinite test turns away.
  if (r.ec != std::errc() || (r.ptr != e && *r.ptr != ' ') || !std::isfinite(V)) return false;
  // Reached on success only: after a failure Pos has moved past the blanks at most, so a caller
  // may read the same text as something else.
  Pos += static_cast<size_t>(r.ptr - b);
  return true;
}

// Gives false in every case, so that a parser can store the reason and leave in one return
// statement. A null Error drops the reason.
bool Fail(std::string* Error, const std::string& Why) {
  if (Error) *Error = Why;
  return false;
}

}  // namespace

// Goes through the text once, switch by switch, writing into O as it reads. A failure therefore
// leaves the switches before it applied, and a caller that wants all or nothing must parse into a
// copy. Empty or blank text succeeds and changes nothing; Error is written on failure only.
bool PxRawParseOptionText(const std::string& Text, TPxRawOptions& O, std::string* Error) {
  size_t pos = 0;
  // Reads the next number at the shared pos and checks it against Lo and Hi, both ends allowed.
  const auto number = [&](double Lo, double Hi, double& V, const char* Sw) {
    if (!ReadNumber(Text, pos, V)) return Fail(Error, std::string("a number must follow ") + Sw);
    if (V < Lo || V > Hi) return Fail(Error, std::string("value out of range for ") + Sw);
    return true;
  };
  while (true) {
    while (pos < Text.size() && Text[pos] == ' ') ++pos;
    if (pos >= Text.size()) return true;
    if (Text[pos] != '-' || pos + 1 >= Text.size()) return Fail(Error, "a switch must start with -");
    const char sw = Text[pos + 1];
    pos += 2;
    // A value must stand apart from its letter: "-H 5" is read, "-H5" is reported as an unknown
    // switch.
    if (pos < Text.size() && Text[pos] != ' ') return Fail(Error, "unknown switch -" + Text.substr(pos - 1, 2));
    double v = 0;
    switch (sw) {
      case 'H':
        if (!number(0, 9, v, "-H")) return false;
        // The fraction is cut off, not rounded: "-H 2.7" gives 2.
        O.Highlight = static_cast<int32_t>(v);
        break;
      case 'w': O.UseCameraWB = true; break;
      case 'a': O.UseAutoWB = true; break;
      case 'h': O.HalfSize = true; break;
      case 'f': O.FourColorRGB = true; break;
      case 'e': O.Thumbnail = true; break;
      case '4': O.Linear16 = true; break;
      case 'r':
        // Each multiplier is stored as soon as it is read. UserMul is set after the loop, so
        // multipliers cut short by an error are not marked for use.
        for (float& m : O.Mul) {
          if (!number(0.001, 1000, v, "-r")) return false;
          m = static_cast<float>(v);
        }
        O.UserMul = true;
        break;
      case 'k':
        if (!number(0, 65535, v, "-k")) return false;
        O.UserBlack = static_cast<int32_t>(v);
        break;
      case 'B':
        // Two smoothing strengths; LibRaw 0.20 has no bilateral filter, so one median pass.
        if (!number(0, 1000, v, "-B") || !number(0, 1000, v, "-B")) return false;
        // Both strengths are read to check them and to move pos past them; their values do not
        // change the result.
        O.MedPasses = 1;
        break;
      case 'n':
        if (!number(0, 100000, v, "-n")) return false;
        O.Threshold = static_cast<float>(v);
        break;
      case 'C': {
        // "-C r b", "-C r" or, without red, "-C" and three blanks before the blue scale.
        const bool noRed = pos + 1 < Text.size() && Text[pos] == ' ' && Text[pos + 1] == ' ';
        // Two blanks are enough for this test: one blank before the number makes it the red scale,
        // two or more make it the blue one.
        if (noRed) {
          if (!number(0.5, 2, v, "-C")) return false;
          O.AberBlue = v;
          break;
        }
        if (!number(0.5, 2, v, "-C")) return false;
        O.AberRed = v;
        // The blue scale is optional, so it is tried on a copy of pos. In "-C 1.001 -w" the read
        // fails at "-w", pos stays where it was, and the main loop takes "-w" as the next switch.
        size_t look = pos;
        double b = 0;
        if (ReadNumber(Text, look, b)) {
          if (b < 0.5 || b > 2) return Fail(Error, "value out of range for -C");
          O.AberBlue = b;
          pos = look;
        }
        break;
      }
      default: return Fail(Error, std::string("unknown switch -") + sw);
    }
  }
}

void PxRawOutputStage(const TPxRawLinear& L, const std::string& Make, double Gamma, double Bright, int32_t Trim,
                      int32_t XMag, int32_t YMag, const TPxRawOutput& Out, const std::function<uint8_t*(int32_t)>& Row) {
  const double frac = Make == "FUJIFILM" ? 0.005 : 0.01;
  const int64_t p = static_cast<int64_t>(static_cast<double>(L.Rows) * L.Cols * frac);
  int64_t sum = 0;
  int32_t bin = 0;
  // Counts down from the brightest bin until more than p pixels are passed. For 6000 x 4000 pixels
  // p is 240000, or 120000 with the smaller fraction, so a few highlights do not set the white
  // level. Bin 0 is left out.
  for (int32_t i = 8191; i >= 1; --i) {
    sum += L.Histogram[static_cast<size_t>(i)];
    if (sum > p) {
      bin = i;
      break;
    }
  }
  // A bin spans 8 luminance values, so bin * 16 is twice the luminance at which the bin starts;
  // the 2.0 * i in the table makes up for it. The 1.0 keeps a picture with no bin found from
  // dividing by zero.
  const double white = bin ? bin * 16.0 : 1.0;
  const double m = Bright * 442.0 / white;
  std::vector<double> table(65536);
  const double scale = Out.Bits16 ? 65535.0 / 255.0 : 1.0;
  // With bin 4096, Bright 1 and 8 bits, white is 65536: a grey of 32768 gets pow(1, ...) * 442 /
  // 65536 and comes out as 221. With Gamma 0.45 a grey of 8192 comes out as 118. Entry 0 stays 0,
  // because a power below zero of 0 would be infinite.
  for (int32_t i = 1; i < 65536; ++i) table[static_cast<size_t>(i)] = std::pow(2.0 * i / white, Gamma - 1) * m * scale;
  const double limit = Out.Bits16 ? 65535.0 : 255.0;

  int32_t oy = 0;
  for (int32_t r = Trim; r < L.Rows - Trim; ++r) {
    const uint16_t* src = L.Px() + (static_cast<size_t>(r) * L.Cols + Trim) * 4;
    // The pointer must stay valid while Row is called for the repeated rows below, which are
    // copied from it.
    uint8_t* first = Row(oy);
    if (Out.Bits16) {
      // Samples are written in the machine's byte order, red first: BlueFirst plays no part at 16
      // bits.
      auto* d = reinterpret_cast<uint16_t*>(first);
      for (int32_t c = Trim; c < L.Cols - Trim; ++c, src += 4) {
        const double t = table[src[3]];
        const auto v0 = static_cast<uint16_t>(std::min(limit, src[0] * t));
        const auto v1 = static_cast<uint16_t>(std::min(limit, src[1] * t));
        const auto v2 = static_cast<uint16_t>(std::min(limit, src[2] * t));
        for (int32_t k = 0; k < XMag; ++k, d += 3) {
          d[0] = v0;
          d[1] = v1;
          d[2] = v2;
        }
      }
    } else {
      uint8_t* d = first;
      const int ri = Out.BlueFirst ? 2 : 0, bi = Out.BlueFirst ? 0 : 2;
      for (int32_t c = Trim; c < L.Cols - Trim; ++c, src += 4) {
        const double t = table[src[3]];
        // The limit is applied before the cast, since converting a double too large for the
        // integer type is undefined.
        const auto v0 = static_cast<uint8_t>(std::min(limit, src[0] * t));
        const auto v1 = static_cast<uint8_t>(std::min(limit, src[1] * t));
        const auto v2 = static_cast<uint8_t>(std::min(limit, src[2] * t));
        for (int32_t k = 0; k < XMag; ++k, d += 3) {
          d[ri] = v0;
          d[1] = v1;
          d[bi] = v2;
        }
      }
    }
    const size_t bytes = static_cast<size_t>(Out.Width) * (Out.Bits16 ? 6 : 3);
    // Stretched rows are copies of the finished first one, so the colours are worked out once per
    // source row.
    for (int32_t k = 1; k < YMag; ++k) std::memcpy(Row(oy + k), first, bytes);
    oy += YMag;
  }
}

struct TPxRawDecoder::TImpl {
  LibRaw Raw;
  bool Opened = false;
  // Set by DecodeLinear and read by OutputSize: pixels to take off each side.
  int32_t Trim = 0;
  size_t Size = 0;           // of the file
  int32_t DataErrors = 0;    // the decoder's reports of corrupt data while it unpacked
  std::string Failure;
};

namespace {

// The decoder's report of corrupt raw data (an offset of -1: the data end early).
void OnDataError(void* Data, const char*, const int) { ++*static_cast<int32_t*>(Data); }

}  // namespace

TPxRawDecoder::TPxRawDecoder() : fImpl(std::make_unique<TImpl>()) {}
// Defined here, where TImpl is complete, as unique_ptr needs to delete it.
TPxRawDecoder::~TPxRawDecoder() = default;

bool TPxRawDecoder::Open(const uint8_t* Data, size_t Size) {
  // Frees what the last file left in LibRaw, including the image a TPxRawLinear of an earlier
  // DecodeLinear points into.
  fImpl->Raw.recycle();
  fImpl->Size = Size;
  fImpl->DataErrors = 0;
  fImpl->Failure.clear();
  fImpl->Raw.set_dataerror_handler(OnDataError, &fImpl->DataErrors);
  // LibRaw reads from the caller's memory without copying it, so Data must stay alive until
  // decoding is done.
  fImpl->Opened = Size > 0 && fImpl->Raw.open_buffer(const_cast<uint8_t*>(Data), Size) == LIBRAW_SUCCESS;
  return fImpl->Opened;
}

// Not empty does not mean failed: DecodeLinear also leaves a text here when it got past corrupt
// data and returned true.
const std::string& TPxRawDecoder::Failure() const { return fImpl->Failure; }

bool TPxRawDecoder::SensorDataPresent() {
  if (!fImpl->Opened) return false;
  // The decoder reads past the end of a file as if the data were there (zeros): a file that ends
  // long before its sensor's pixels could be stored is one whose data were left out. Even lossy
  // coding keeps well over a byte for every 16 pixels.
  const libraw_image_sizes_t& s = fImpl->Raw.imgdata.sizes;
  const int64_t pixels = int64_t{s.raw_width ? s.raw_width : s.width} * (s.raw_height ? s.raw_height : s.height);
  const int64_t start = fImpl->Raw.get_internal_data_pointer()->unpacker_data.data_offset;
  const int64_t size = static_cast<int64_t>(fImpl->Size);
  // With a data start inside the file the bytes from there on count, with a start at or past the
  // end none, and with no known start the whole file.
  const int64_t behind = start > 0 && start < size ? size - start : start > 0 ? 0 : size;
  // A sensor of 6000 x 4000 pixels needs at least 1500000 bytes here. Unknown dimensions (0
  // pixels) pass the test.
  if (pixels > 0 && behind < pixels / 16) {
    fImpl->Failure = "its sensor data are missing (the file holds " + std::to_string(size) + " bytes" +
                     (start > 0 && start < size ? ", " + std::to_string(behind) + " of them behind the data's start,"
                                                : std::string()) +
                     " for " + std::to_string(s.raw_width ? s.raw_width : s.width) + " x " +
                     std::to_string(s.raw_height ? s.raw_height : s.height) + " sensor pixels)";
    return false;
  }
  return true;
}

std::string TPxRawDecoder::Make() const { return fImpl->Raw.imgdata.idata.make; }
std::string TPxRawDecoder::Model() const { return fImpl->Raw.imgdata.idata.model; }
std::string TPxRawDecoder::Model2() const { return fImpl->Raw.imgdata.color.model2; }
int32_t TPxRawDecoder::Width() const { return fImpl->Raw.imgdata.sizes.width; }
int32_t TPxRawDecoder::Height() const { return fImpl->Raw.imgdata.sizes.height; }
// LibRaw gives 0 for images with full colour at every pixel. Half size and the trimmed border both
// hang on this.
bool TPxRawDecoder::HasFilters() const { return fImpl->Raw.imgdata.idata.filters != 0; }

bool TPxRawDecoder::Thumbnail(std::vector<uint8_t>& Bytes, bool& Jpeg, int32_t& TWidth, int32_t& THeight) {
  if (!fImpl->Opened || fImpl->Raw.unpack_thumb() != LIBRAW_SUCCESS) return false;
  const libraw_thumbnail_t& t = fImpl->Raw.imgdata.thumbnail;
  if (!t.thumb || t.tlength == 0) return false;
  Jpeg = t.tformat == LIBRAW_THUMBNAIL_JPEG;
  if (!Jpeg && t.tformat != LIBRAW_THUMBNAIL_BITMAP) return false;
  TWidth = t.twidth;
  THeight = t.theight;
  // A bitmap takes three bytes per pixel: 160 x 120 needs 57600. Fewer would let a caller read
  // past the end of Bytes.
  if (!Jpeg && static_cast<size_t>(TWidth) * THeight * 3 > t.tlength) return false;
  Bytes.assign(reinterpret_cast<const uint8_t*>(t.thumb), reinterpret_cast<const uint8_t*>(t.thumb) + t.tlength);
  return true;
}

// Sets the parameters, unpacks, lets LibRaw process, then adds luminance and histogram. L does not
// own its pixels: they live in the decoder until the next Open or its destruction.
bool TPxRawDecoder::DecodeLinear(const TPxRawOptions& O, TPxRawLinear& L, const std::function<void(int32_t)>& Progress) {
  if (!fImpl->Opened) return false;
  LibRaw& r = fImpl->Raw;
  libraw_output_params_t& p = r.imgdata.params;
  // The linear image: no gamma, no automatic brightening, 16 bits, sRGB primaries.
  p.gamm[0] = 1.0;
  p.gamm[1] = 1.0;
  p.no_auto_bright = 1;
  p.output_bps = 16;
  p.output_color = 1;
  p.user_qual = 0;  // Bayer data always gets the bilinear interpolation
  p.half_size = O.HalfSize && HasFilters() ? 1 : 0;
  p.four_color_rgb = O.FourColorRGB ? 1 : 0;
  p.use_auto_wb = O.UseAutoWB ? 1 : 0;
  p.use_camera_wb = O.UseCameraWB ? 1 : 0;
  p.highlight = O.Highlight;
  p.user_black = O.UserBlack;
  p.threshold = O.Threshold;
  p.med_passes = O.MedPasses;
  // LibRaw is given the reciprocals: a red scale of 1.001 becomes about 0.999. Neither scale may
  // be 0.
  p.aber[0] = 1.0 / O.AberRed;
  p.aber[2] = 1.0 / O.AberBlue;
  if (O.UserMul) std::copy(std::begin(O.Mul), std::end(O.Mul), p.user_mul);
  fImpl->Trim = HasFilters() && !p.half_size ? 1 : 0;
  if (!SensorDataPresent()) return false;
  // Reports from opening or from the thumbnail must not count against the sensor data.
  fImpl->DataErrors = 0;
  if (const int rc = r.unpack(); rc != LIBRAW_SUCCESS) {
    fImpl->Failure = rc == LIBRAW_IO_ERROR || fImpl->DataErrors > 0
                         ? "its sensor data are damaged or cut short (the RAW decoder found them corrupt)"
                         : std::string("its sensor data cannot be decoded (") + libraw_strerror(rc) + ")";
    return false;
  }
  // Corrupt data the decoder got past: what it made of them is shown, and said so.
  if (fImpl->DataErrors > 0)
    fImpl->Failure = "its sensor data are damaged (the RAW decoder found them corrupt and went on as well as it could)";
  // The scales work on the decoder's own multipliers, so 2.0 with a RedScale of 1.1 becomes 2.2;
  // multipliers given by the user take precedence. This must come before dcraw_process, which
  // applies them. A fourth multiplier of 0 takes the green one.
  if (!O.UserMul && (O.RedScale != 1.0 || O.BlueScale != 1.0)) {
    const float* pre = r.imgdata.color.pre_mul;
    p.user_mul[0] = static_cast<float>(pre[0] * O.RedScale);
    p.user_mul[1] = pre[1];
    p.user_mul[2] = static_cast<float>(pre[2] * O.BlueScale);
    p.user_mul[3] = pre[3] ? pre[3] : pre[1];
  }
  if (Progress) Progress(70);
  if (r.dcraw_process() != LIBRAW_SUCCESS || !r.imgdata.image) return false;
  if (Progress) Progress(85);
  const int32_t rows = r.imgdata.sizes.iheight, cols = r.imgdata.sizes.iwidth;
  // The product is formed in 64 bits, and pictures above 2^28 pixels are refused before L is
  // touched.
  if (rows <= 0 || cols <= 0 || static_cast<int64_t>(rows) * cols > (int64_t{1} << 28)) return false;
  L.Rows = rows;
  L.Cols = cols;
  L.Pixels.clear();
  L.Histogram.assign(8192, 0);
  // The luminance goes into the image's fourth value, in place: no copy of a picture this large.
  uint16_t(*img)[4] = r.imgdata.image;
  for (size_t i = 0, n = static_cast<size_t>(rows) * cols; i < n; ++i) {
    // The weights add up to 1000, so the sum stays below 2^32. The pixel (1000, 2000, 500) gives
    // 1530, which is counted in bin 1530 >> 3 = 191.
    const uint32_t lum = (299u * img[i][0] + 587u * img[i][1] + 114u * img[i][2]) / 1000u;
    img[i][3] = static_cast<uint16_t>(std::min<uint32_t>(lum, 65535));
    ++L.Histogram[img[i][3] >> 3];
  }
  L.Data = &img[0][0];
  // Closes the input but keeps the image L points to. Unpacking anything more needs a new Open.
  r.recycle_datastream();
  return true;
}

namespace {

// The output size of a linear image of Rows x Cols: the trimmed border off, stretched by the
// pixel aspect.
bool SizeOfOutput(int32_t Rows, int32_t Cols, int32_t Trim, double PixelAspect, int32_t& XMag, int32_t& YMag,
                  int32_t& W, int32_t& H) {
  // Pixels are repeated a whole number of times, 4 at most, and one direction at a time: an aspect
  // of 1.9 doubles the columns, 0.5 doubles the rows, 1.3 changes nothing. An aspect of 0 or less
  // counts as square.
  XMag = PixelAspect > 1 ? static_cast<int32_t>(std::clamp(std::lround(PixelAspect), 1L, 4L)) : 1;
  YMag = PixelAspect > 0 && PixelAspect < 1 ? static_cast<int32_t>(std::clamp(std::lround(1 / PixelAspect), 1L, 4L)) : 1;
  const int64_t w = static_cast<int64_t>(Cols - 2 * Trim) * XMag;
  const int64_t h = static_cast<int64_t>(Rows - 2 * Trim) * YMag;
  // Also refuses an image that the trim leaves empty. W and H are then left as they were.
  if (w <= 0 || h <= 0 || w * h > (int64_t{1} << 28)) return false;
  W = static_cast<int32_t>(w);
  H = static_cast<int32_t>(h);
  return true;
}

}  // namespace

bool TPxRawDecoder::OutputSize(const TPxRawLinear& L, int32_t& Trim, int32_t& XMag, int32_t& YMag, int32_t& W,
                               int32_t& H) const {
  // The trim is the one the last DecodeLinear chose, so this is to be called after it.
  Trim = fImpl->Trim;
  return SizeOfOutput(L.Rows, L.Cols, Trim, fImpl->Raw.imgdata.sizes.pixel_aspect, XMag, YMag, W, H);
}

bool TPxRawDecoder::ExpectedOutputSize(const TPxRawOptions& O, int32_t& W, int32_t& H, int32_t* LinearW,
                                       int32_t* LinearH) const {
  if (!fImpl->Opened) return false;
  // As DecodeLinear sets the decoder up: half size shrinks Bayer data only, and only full-size
  // Bayer data lose their border.
  const int32_t shrink = O.HalfSize && HasFilters() ? 1 : 0;
  const int32_t trim = HasFilters() && shrink == 0 ? 1 : 0;
  const libraw_image_sizes_t& s = fImpl->Raw.imgdata.sizes;
  // Half size rounds up: 4001 columns become 2001. With shrink 0 the expression leaves the size as
  // it is.
  const int32_t rows = (s.height + shrink) >> shrink, cols = (s.width + shrink) >> shrink;
  // The linear size is before trimming and stretching, and is filled in even when the output size
  // is then refused.
  if (LinearW) *LinearW = cols;
  if (LinearH) *LinearH = rows;
  int32_t xm = 1, ym = 1;
  return SizeOfOutput(rows, cols, trim, s.pixel_aspect, xm, ym, W, H);
}
