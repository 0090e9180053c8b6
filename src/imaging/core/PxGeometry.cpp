/*
 * Works out where pictures land in boxes, traces cubic curves and encodes bytes for PostScript,
 * PDF and Base64 output. The functions share no state, so they can be called in any order. The
 * fitting code calculates in double and returns to whole pixels at the end; PxFitImageSize simply
 * reads the size out of PxFitImageRect. The ASCII85 and run-length encoders write through a
 * caller's pointer and rely on the buffer being sized beforehand with the header's length
 * functions, while the Base64 writer goes from stream to stream one line at a time.
 */
#include "imaging/core/PxGeometry.h"

#include <algorithm>
#include <cmath>

namespace {
// Follows the current rounding mode; by default halves go to the even neighbour, so 2.5 gives 2
// and 3.5 gives 4.
int32_t Nearest(double v) { return static_cast<int32_t>(std::nearbyint(v)); }
}  // namespace

void PxFitSizeKeepRatio(int32_t width, int32_t height, int32_t maxWidth, int32_t maxHeight,
                        int32_t& newWidth, int32_t& newHeight) {
  if (width == 0 || height == 0) return;
  // The smaller factor lets both sides fit: 400 x 300 into 100 x 100 takes min(0.333, 0.25) and
  // gives 100 x 75.
  const double s = std::min(static_cast<double>(maxHeight) / height, static_cast<double>(maxWidth) / width);
  newWidth = static_cast<int32_t>(std::trunc(width * s));
  newHeight = static_cast<int32_t>(std::trunc(height * s));
  if (newWidth == 0) newWidth = 1;
  if (newHeight == 0) newHeight = 1;
}

void PxFitImageRect(int32_t imageWidth, int32_t imageHeight, int32_t boxWidth, int32_t boxHeight, int32_t x,
                    int32_t y, bool enlarge, bool shrink, bool centerHorz, bool centerVert,
                    int32_t marginPercent, bool fill, TRect& rect) {
  const double W = imageWidth, H = imageHeight, BW = boxWidth, BH = boxHeight;
  if (imageWidth == 0 || imageHeight == 0 || boxWidth == 0 || boxHeight == 0) {
    rect = TRect{x, y, 0, 0};
    return;
  }
  // The side that is larger relative to the box limits the fit: 400 x 300 in 100 x 100 compares 4
  // with 3 and scales by width to 100 x 75. With fill the other side decides, giving 133 x 100.
  bool byWidth = W / BW > H / BH;
  if (fill) byWidth = !byWidth;
  int32_t w = imageWidth, h = imageHeight;
  auto scaleByWidth = [&] {
    double s = BW / W;
    if (marginPercent > 0) {
      // Only the share left after the margin has to fit, so the image may pass the box: width 200,
      // box 100 and margin 10 give 100 / 180 and a width of 111. If the height would then pass the
      // box, it is fitted by height instead.
      s = BW / ((100 - marginPercent) * W / 100);
      if (Nearest(H * s) > boxHeight) s = BH / H;
    }
    w = Nearest(W * s);
    h = Nearest(H * s);
  };
  auto scaleByHeight = [&] {
    double s = BH / H;
    if (marginPercent > 0) {
      s = BH / ((100 - marginPercent) * H / 100);
      if (Nearest(W * s) > boxWidth) s = BW / W;
    }
    w = Nearest(W * s);
    h = Nearest(H * s);
  };
  if (byWidth) {
    // An image that may not be scaled in the needed direction keeps its own size; equal sides
    // count as enlarging.
    if (imageWidth > boxWidth ? shrink : enlarge) scaleByWidth();
  } else {
    if (imageHeight > boxHeight ? shrink : enlarge) scaleByHeight();
  }
  int32_t left = x, top = y;
  // The offset is negative when the image is larger than the box: 133 in 100 gives -16.5, cut to
  // -16.
  if (centerHorz) left += static_cast<int32_t>(std::trunc(BW / 2 - w / 2.0));
  if (centerVert) top += static_cast<int32_t>(std::trunc(BH / 2 - h / 2.0));
  rect = TRect{left, top, left + w, top + h};
}

void PxFitImageSize(int32_t imageWidth, int32_t imageHeight, int32_t boxWidth, int32_t boxHeight, bool enlarge,
                    bool fill, int32_t& newWidth, int32_t& newHeight) {
  TRect r;
  PxFitImageRect(imageWidth, imageHeight, boxWidth, boxHeight, 0, 0, enlarge, true, false, false, 0, fill, r);
  newWidth = r.Right;
  newHeight = r.Bottom;
}

void PxCenterImageInRect(const TRect& rect, int32_t shapeWidth, int32_t shapeHeight, TRect& result,
                         int32_t maxHeight, int32_t maxWidth) {
  int32_t c = std::max(0, rect.Left), d = std::max(0, rect.Top);
  const int32_t e = std::min(maxWidth, rect.Right - rect.Left);
  const int32_t f = std::min(maxHeight, rect.Bottom - rect.Top);
  if (shapeWidth <= 0 || shapeHeight <= 0) {
    result = TRect{c, d, c + e, d + f};
    return;
  }
  const double a = shapeWidth, b = shapeHeight;
  // The side needing the larger factor sets the scale, so the other one overhangs and is shifted
  // back by half the excess. A 1 x 1 shape over a 100 x 50 rectangle at (10, 40) becomes 100 x 100
  // at (10, 15).
  if (e / a >= f / b) {
    const int32_t g = Nearest(b * e / a);
    d -= (g - f) / 2;
    result = TRect{c, d, c + e, d + g};
  } else {
    const int32_t w = Nearest(a * f / b);
    c -= (w - e) / 2;
    result = TRect{c, d, c + w, d + f};
  }
}

void PxCalcBezierPoints(TPoint P0, TPoint P1, TPoint P2, TPoint P3, std::vector<TPoint>& points, int32_t n) {
  points.assign(static_cast<size_t>(std::max(n, 0)), TPoint{});
  for (int32_t i = 1; i <= n; ++i) {
    // The four weights add up to 1. At i = n, u is 0 and only P3 counts; n of 0 or less leaves the
    // vector empty.
    const double t = static_cast<double>(i) / n, u = 1 - t;
    const double k0 = u * u * u, k1 = 3 * t * u * u, k2 = 3 * t * t * u, k3 = t * t * t;
    points[static_cast<size_t>(i - 1)] = TPoint{Nearest(k0 * P0.X + k1 * P1.X + k2 * P2.X + k3 * P3.X),
                                                Nearest(k0 * P0.Y + k1 * P1.Y + k2 * P2.Y + k3 * P3.Y)};
  }
}

int32_t PxASCII85Encode(const uint8_t*& Source, int32_t count, uint8_t*& Dest, int32_t& Produced) {
  uint8_t* const start = Dest;
  int32_t sinceBreak = 0;
  while (count > 0) {
    const int32_t k = std::min(count, 4);
    uint32_t v = 0;
    for (int32_t i = 0; i < 4; ++i) v = (v << 8) | (i < k ? Source[i] : 0u);
    Source += k;
    count -= k;
    int32_t chars;
    // The short form stands for four real zero bytes only; a shorter group of zeros is written as
    // digits, so two zero bytes give "!!!".
    if (k == 4 && v == 0) {
      *Dest++ = 'z';
      chars = 1;
    } else {
      uint8_t digits[5];
      // The remainder yields the lowest digit first, hence the backward fill. A group of k bytes
      // was padded with zeros and needs only its first k + 1 digits: a single byte 1 gives "!<".
      for (int32_t i = 4; i >= 0; --i) {
        digits[i] = static_cast<uint8_t>(v % 85 + 33);
        v /= 85;
      }
      chars = k + 1;
      for (int32_t i = 0; i < chars; ++i) *Dest++ = digits[i];
    }
    Produced += chars;
    sinceBreak += chars;
    if (sinceBreak > 74) {
      *Dest++ = '\r';
      *Dest++ = '\n';
      sinceBreak = 0;
    }
  }
  for (char c : {'~', '>', '\r', '\n'}) *Dest++ = static_cast<uint8_t>(c);
  return static_cast<int32_t>(Dest - start);
}

int32_t PxRunLengthEncode(const uint8_t* Source, int32_t length, uint8_t* Dest) {
  uint8_t* const start = Dest;
  int32_t i = 0;
  while (i < length) {
    int32_t run = 1;
    while (i + run < length && run < 128 && Source[i + run] == Source[i]) ++run;
    // Runs and literals stop at 128 bytes so that no length byte equals the end mark 128: runs
    // give 129 to 255, literals 0 to 127. A B B B becomes 1 A B, then 255 B, because a literal
    // takes in the first byte of the pair that ends it.
    if (run >= 2) {
      *Dest++ = static_cast<uint8_t>(257 - run);
      *Dest++ = Source[i];
      i += run;
      continue;
    }
    int32_t n = 1;
    while (i + n < length && n < 128 && Source[i + n] != Source[i + n - 1]) ++n;
    *Dest++ = static_cast<uint8_t>(n - 1);
    for (int32_t k = 0; k < n; ++k) *Dest++ = Source[i + k];
    i += n;
  }
  *Dest++ = 128;
  return static_cast<int32_t>(Dest - start);
}

void PxWriteBase64Text(TStream& Stream, TStream& Text, int32_t lineLength) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const double groupsPerLine = lineLength / 4.0;
  std::string line;
  int32_t groups = 0;
  uint8_t b[3];
  for (;;) {
    b[0] = b[1] = b[2] = 0;
    const int32_t got = Stream.Read(b, 3);
    if (got <= 0) break;
    const uint32_t v = (uint32_t{b[0]} << 16) | (uint32_t{b[1]} << 8) | b[2];
    line += kAlphabet[(v >> 18) & 63];
    line += kAlphabet[(v >> 12) & 63];
    line += got > 1 ? kAlphabet[(v >> 6) & 63] : '=';
    line += got > 2 ? kAlphabet[v & 63] : '=';
    // The comparison with a fraction rounds up: a lineLength of 70 is 17.5 groups, so the line
    // ends after 18, at 72 characters.
    if (++groups >= groupsPerLine) {
      line += "\r\n";
      Text.WriteBuffer(line.data(), static_cast<int64_t>(line.size()));
      line.clear();
      groups = 0;
    }
    // A short read counts as the end of the input, since its padding may only stand in the last
    // group.
    if (got < 3) break;
  }
  if (!line.empty()) {
    line += "\r\n";
    Text.WriteBuffer(line.data(), static_cast<int64_t>(line.size()));
  }
}
