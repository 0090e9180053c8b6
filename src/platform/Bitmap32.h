// A small 32-bit bitmap (B, G, R, A in memory; A is a plain opacity, 255 opaque) with a choice of
// resampler, and the projective mapping of a source rectangle onto any four-cornered shape. It
// serves the editor's perspective transform of layers and the plug-in buffers.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/Classes.h"

// One pixel as a 32-bit value: 0xAARRGGBB, so its bytes in memory are B, G, R, A.
using TColor32 = uint32_t;

constexpr TColor32 Color32(uint8_t R, uint8_t G, uint8_t B, uint8_t A = 255) {
  return (static_cast<TColor32>(A) << 24) | (static_cast<TColor32>(R) << 16) | (static_cast<TColor32>(G) << 8) | B;
}
constexpr uint8_t AlphaComponent(TColor32 C) { return static_cast<uint8_t>(C >> 24); }
constexpr uint8_t RedComponent(TColor32 C) { return static_cast<uint8_t>(C >> 16); }
constexpr uint8_t GreenComponent(TColor32 C) { return static_cast<uint8_t>(C >> 8); }
constexpr uint8_t BlueComponent(TColor32 C) { return static_cast<uint8_t>(C); }

// How a transform reads the source between pixel centres: the nearest pixel, bilinear, or a
// 4 x 4 cubic convolution kernel.
enum TBitmap32Resampler : uint8_t { brNearest, brLinear, brKernelCubic };

class TBitmap32 : public TObject {
public:
  TBitmap32() = default;
  TBitmap32(const TBitmap32&) = delete;
  TBitmap32& operator=(const TBitmap32&) = delete;

  int32_t Width() const { return fWidth; }
  int32_t Height() const { return fHeight; }
  bool Empty() const { return fWidth == 0 || fHeight == 0; }
  // Every pixel of the new size is 0 (transparent black); negative sizes count as 0.
  void SetSize(int32_t NewWidth, int32_t NewHeight);
  void Assign(const TBitmap32& Source);
  void Clear(TColor32 FillColor);

  // Rows are top-down and not padded; null for an empty bitmap. No range check on Row.
  TColor32* ScanLine(int32_t Row) { return fBits.data() + static_cast<size_t>(Row) * static_cast<size_t>(fWidth); }
  const TColor32* ScanLine(int32_t Row) const {
    return fBits.data() + static_cast<size_t>(Row) * static_cast<size_t>(fWidth);
  }
  TColor32* Bits() { return fBits.empty() ? nullptr : fBits.data(); }
  const TColor32* Bits() const { return fBits.empty() ? nullptr : fBits.data(); }
  // Outside the bitmap Pixel gives 0 and SetPixel does nothing.
  TColor32 Pixel(int32_t X, int32_t Y) const;
  void SetPixel(int32_t X, int32_t Y, TColor32 Value);

  TBitmap32Resampler Resampler() const { return fResampler; }
  void SetResampler(TBitmap32Resampler Value) { fResampler = Value; }

private:
  int32_t fWidth = 0;
  int32_t fHeight = 0;
  std::vector<TColor32> fBits;
  TBitmap32Resampler fResampler = brNearest;
};

struct TFloatRect {
  double Left = 0;
  double Top = 0;
  double Right = 0;
  double Bottom = 0;
};

// Maps the source rectangle's corners (left-top, right-top, right-bottom, left-bottom) to the four
// destination points X0,Y0 .. X3,Y3 with a perspective transformation. Source and destination
// coordinates are pixel centres: pixel (0, 0) of the source sits at (0, 0).
class TProjectiveTransformation : public TObject {
public:
  TFloatRect SrcRect;
  double X0 = 0, Y0 = 0, X1 = 0, Y1 = 0, X2 = 0, Y2 = 0, X3 = 0, Y3 = 0;

  // Builds the mapping from the fields; false when it cannot be built (a source rectangle
  // without area, or destination points that do not span an area).
  bool Prepare();
  bool Prepared() const { return fPrepared; }
  // Source point of a destination point; only after a successful Prepare.
  void ReverseTransform(double DstX, double DstY, double& SrcX, double& SrcY) const;
  // Destination point of a source point; only after a successful Prepare.
  void Transform(double SrcX, double SrcY, double& DstX, double& DstY) const;

private:
  bool fPrepared = false;
  double fFwd[3][3] = {};  // unit square -> destination
  double fInv[3][3] = {};  // destination -> unit square
};

// Draws Src into Dst through the transformation with Src's resampler. Each destination pixel whose
// centre maps inside the source (within half a pixel of its outer pixel centres) takes the
// sampled colour; every other destination pixel keeps its value. Nothing is drawn when the
// transformation cannot be built or either bitmap is empty.
void Transform(TBitmap32& Dst, const TBitmap32& Src, TProjectiveTransformation& Transformation);
