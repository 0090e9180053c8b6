// The two-dimensional discrete Fourier transform of a picture: each colour channel (or one grey
// channel) of a 24-bit picture, centred on a black square of power-of-two side, becomes a
// single-precision complex spectrum with the zero frequency in its middle. The spectra can be
// edited (filters, zones, single values) and turned back into a picture, or rendered as a
// viewable log-magnitude picture. The object knows nothing of selections or undo.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "imaging/core/PxBitmap.h"

class TPxMask;

enum TPxFtImageType : uint8_t { pxitUnknown, pxitRGB, pxitGrayscale };

// N rows of 2N floats in one block: the N real parts of a row, then its N imaginary parts.
class TPxComplexImage {
public:
  explicit TPxComplexImage(int32_t N);
  int32_t N() const { return fN; }
  float* Row(int32_t i) { return fData.data() + static_cast<size_t>(i) * 2 * static_cast<size_t>(fN); }
  const float* Row(int32_t i) const {
    return fData.data() + static_cast<size_t>(i) * 2 * static_cast<size_t>(fN);
  }

private:
  int32_t fN;
  std::vector<float> fData;
};

// Pointers into the spectra at one position; nullptr for a channel that does not exist. Writing
// through them edits the spectrum.
struct TPxComplexColor {
  float* real_Red = nullptr;
  float* imag_Red = nullptr;
  float* real_Blue = nullptr;
  float* imag_Blue = nullptr;
  float* real_Green = nullptr;
  float* imag_Green = nullptr;
  float* imag_gray = nullptr;
  float* real_gray = nullptr;
};

class TPxFtImage : public TObject {
public:
  // The largest spectrum side: 8 N^2 bytes per channel stay within 2 GiB.
  static constexpr int32_t kMaxSide = 8192;

  TPxFtImage() = default;
  ~TPxFtImage() override;
  TPxFtImage(const TPxFtImage&) = delete;
  TPxFtImage& operator=(const TPxFtImage&) = delete;

  void Assign(const TPxFtImage* Source);

  // A working size for a fast preview: a third of the longer side, at least 128, the aspect kept.
  static void CalcSuitableSourceSize(int32_t OrigWidth, int32_t OrigHeight, int32_t& NewWidth, int32_t& NewHeight);
  // The smallest power of two, 1 or more, not below the longer side.
  static void CalcFFTImageSize(int32_t ImageWidth, int32_t ImageHeight, int32_t& FFTImageWidthHeight);

  // Builds the spectra of a px24RGB picture (other formats raise EInvalidGraphicOperation, and so
  // does a picture whose square would be larger than kMaxSide).
  void BuildFT(TPxBitmap* fOrigBitmap, TPxFtImageType ImageType);
  // The log-magnitude spectrum as an N x N px24RGB picture.
  void GetFTImage(TPxBitmap* Bitmap);
  // The inverse transform at the recorded picture size, px24RGB.
  void BuildBitmap(TPxBitmap* Bitmap);

  // Positions are clamped to 0 .. N - 1 (all pointers nullptr before a build).
  TPxComplexColor GetComplexImage(int32_t x, int32_t y);
  TPxComplexColor ComplexPixel(int32_t x, int32_t y) { return GetComplexImage(x, y); }

  // Zero the spectrum within (HiPass) or beyond (LoPass) the radius around the centre.
  void HiPass(int32_t radius);
  void LoPass(int32_t radius);
  // One complex value into the rectangle (corners included, clamped to the spectrum), or into the
  // mask's set pixels.
  void ClearZone(int32_t x1, int32_t y1, int32_t x2, int32_t y2, float vreal, float vimag);
  void ClearZone(TPxMask* mask, float vreal, float vimag);

  TPxFtImageType Imagetype() const { return fImageType; }
  int32_t ComplexWidth() const { return FFTN; }
  int32_t ComplexHeight() const { return FFTN; }
  // Where the picture lies in the square, and its size.
  int32_t OX() const { return fOX; }
  int32_t OY() const { return fOY; }
  int32_t OrigBitmapWidth() const { return fOrigBitmapWidth; }
  int32_t OrigBitmapHeight() const { return fOrigBitmapHeight; }

  TPxProgressEvent OnProgress;

  // One-dimensional unitary transform of a row of 2 numpts floats in place (Direction +1 inverse,
  // anything else forward); the tables must be built for the row's length.
  void FFT1D(float* Row, float Direction);
  void BuildTables(int32_t N);

private:
  void FreeSpectra();
  void ChannelPass(const std::vector<uint8_t>& Samples, std::unique_ptr<TPxComplexImage>& Target, int32_t Passes);
  void Transform2D(TPxComplexImage& Image, float Direction, int32_t Passes);
  void Butterflies(float* re, float* im, int32_t Depth, int32_t s);
  // The real parts of an inverse transform of Spectrum as bytes stretched to 0 .. 255.
  std::vector<uint8_t> InverseToBytes(const TPxComplexImage& Spectrum, int32_t Passes);
  std::vector<uint8_t> MagnitudeBytes(const TPxComplexImage& Spectrum) const;
  template <typename TProc>
  void ForEachChannel(const TProc& Proc);
  // Zeroes the spectrum inside (or beyond) the radius around the centre.
  void ClearByRadius(int32_t radius, bool inside);

  std::vector<double> sintabpt;
  std::vector<int32_t> bittabpt;
  std::vector<int32_t> powers;
  int32_t numpts = 0;
  int32_t nn = 0;
  float direction = -1;
  double scalef = 1;
  int32_t FFTN = 0;
  bool NORMALIZE = false;
  std::unique_ptr<TPxComplexImage> fftr, fftg, fftb, fftgray;
  int32_t fOX = 0, fOY = 0;
  int32_t fOrigBitmapWidth = 0, fOrigBitmapHeight = 0;
  TPxFtImageType fImageType = pxitUnknown;
  int32_t fPassCounter = 0;  // channel passes done in the current build, for progress
};
