/*
 * Transforms a 24-bit picture into frequency spectra, lets callers view or edit them, and
 * transforms them back into a picture. BuildFT centres the picture on a square with a power of two
 * as its side and fills three colour spectra or one grey one; the filters, the spectrum view and
 * BuildBitmap then work on whichever spectra exist. The sine and bit reversal tables belong to one
 * side length and must match it before a transform runs. BuildBitmap works on copies, so spectra
 * can be edited and rendered repeatedly.
 */
#include "imaging/processing/PxFtImage.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "imaging/core/PxMask.h"
#include "imaging/core/PxSettings.h"

// A row holds N real parts followed by N imaginary parts, hence 2N floats. The casts make the
// product size_t, so it does not overflow int32_t.
TPxComplexImage::TPxComplexImage(int32_t N) : fN(N), fData(static_cast<size_t>(N) * 2 * static_cast<size_t>(N), 0.0f) {}

TPxFtImage::~TPxFtImage() = default;

// An empty pointer means that the channel does not exist, and the other methods test for that.
void TPxFtImage::FreeSpectra() {
  fftr.reset();
  fftg.reset();
  fftb.reset();
  fftgray.reset();
}

template <typename TProc>
void TPxFtImage::ForEachChannel(const TProc& Proc) {
  for (auto* c : {&fftr, &fftg, &fftb, &fftgray})
    if (*c) Proc(**c);
}

// Makes deep copies, so later edits to one object leave the other alone. Self-assignment has to
// return first, because FreeSpectra would destroy the data about to be copied.
void TPxFtImage::Assign(const TPxFtImage* Source) {
  if (Source == nullptr || Source == this) return;
  FreeSpectra();
  FFTN = Source->FFTN;
  NORMALIZE = Source->NORMALIZE;
  // The tables follow from FFTN alone and are rebuilt instead of copied.
  if (FFTN > 0) BuildTables(FFTN);
  fOX = Source->fOX;
  fOY = Source->fOY;
  fOrigBitmapWidth = Source->fOrigBitmapWidth;
  fOrigBitmapHeight = Source->fOrigBitmapHeight;
  OnProgress = Source->OnProgress;
  fImageType = Source->fImageType;
  const auto copy = [](const std::unique_ptr<TPxComplexImage>& s) {
    return s ? std::make_unique<TPxComplexImage>(*s) : std::unique_ptr<TPxComplexImage>();
  };
  fftr = copy(Source->fftr);
  fftg = copy(Source->fftg);
  fftb = copy(Source->fftb);
  fftgray = copy(Source->fftgray);
}

// Brings the longer side to a third, but not below 128, and scales the other in proportion: 1200 x
// 900 gives 400 x 300, while 300 x 150 gives 128 x 64.
void TPxFtImage::CalcSuitableSourceSize(int32_t OrigWidth, int32_t OrigHeight, int32_t& NewWidth,
                                        int32_t& NewHeight) {
  if (OrigWidth <= 0 || OrigHeight <= 0) {
    NewWidth = NewHeight = 0;
    return;
  }
  if (OrigHeight < OrigWidth) {
    NewWidth = std::max(OrigWidth / 3, 128);
    NewHeight = static_cast<int32_t>(int64_t{OrigHeight} * NewWidth / OrigWidth);
  } else {
    NewHeight = std::max(OrigHeight / 3, 128);
    NewWidth = static_cast<int32_t>(int64_t{OrigWidth} * NewHeight / OrigHeight);
  }
}

// Picks the smallest power of two that holds the longer side: 640 x 480 gives 1024, and 512 stays
// 512. Doubling in 64 bits lets the loop pass 2^30 without overflow before the result is capped
// there.
void TPxFtImage::CalcFFTImageSize(int32_t ImageWidth, int32_t ImageHeight, int32_t& FFTImageWidthHeight) {
  const int64_t m = std::max(ImageWidth, ImageHeight);
  int64_t n = 1;
  while (n < m) n *= 2;
  FFTImageWidthHeight = static_cast<int32_t>(std::min<int64_t>(n, int64_t{1} << 30));
}

void TPxFtImage::BuildTables(int32_t N) {
  numpts = N;
  // The quotient of logarithms can land just below a whole number, so half is added before
  // truncating. N = 8 gives 3 stages.
  nn = static_cast<int32_t>(std::trunc(std::log(static_cast<double>(N)) / std::log(2.0) + 0.5));
  // Both directions scale by 1 / sqrt(N), so a forward and an inverse transform together restore
  // the original magnitude.
  scalef = 1 / std::sqrt(static_cast<double>(N));
  powers.assign(static_cast<size_t>(nn) + 1, 0);
  for (int32_t i = 0; i <= nn; ++i) powers[static_cast<size_t>(i)] = static_cast<int32_t>(std::trunc(std::pow(2.0, i) + 0.5));
  sintabpt.assign(static_cast<size_t>(N), 0);
  bittabpt.assign(static_cast<size_t>(N), 0);
  for (int32_t i = 0; i < N; ++i) {
    sintabpt[static_cast<size_t>(i)] = std::sin(2 * M_PI * i / N);
    int32_t r = 0;
    // Mirrors the nn low bits of i: with N = 8, index 3 (011) maps to 6 (110).
    for (int32_t b = 0; b < nn; ++b)
      if (i & (1 << b)) r |= 1 << (nn - 1 - b);
    bittabpt[static_cast<size_t>(i)] = r;
  }
}

// Combines the two halves of the block starting at s, then recurses into each half, until the
// halves are one sample long at depth nn. Results come out in bit-reversed order, which FFT1D puts
// right.
void TPxFtImage::Butterflies(float* re, float* im, int32_t Depth, int32_t s) {
  const int32_t power = powers[static_cast<size_t>(nn - Depth)];
  // The bit-reversed block number is the index of the rotation angle. With N = 8, depth 2 and s =
  // 4, power is 2 and a is 2, a quarter turn.
  const int32_t a = bittabpt[static_cast<size_t>(s / power)];
  const int32_t N = numpts;
  double c;
  if (N >= 4)
    c = sintabpt[static_cast<size_t>((a + N / 4) % N)];
  else
    c = a == 0 ? 1.0 : -1.0;  // N = 2: a quarter period is no whole index
  const double sn = direction * sintabpt[static_cast<size_t>(a)];
  for (int32_t t = 0; t < power; ++t) {
    const int32_t top = s + t, bottom = s + t + power;
    const double mre = re[bottom] * c - im[bottom] * sn;
    const double mim = re[bottom] * sn + im[bottom] * c;
    // The upper values are saved because they are overwritten before the lower half needs them.
    const float tre = re[top], tim = im[top];
    re[top] = static_cast<float>(tre + mre);
    im[top] = static_cast<float>(tim + mim);
    re[bottom] = static_cast<float>(tre - mre);
    im[bottom] = static_cast<float>(tim - mim);
  }
  if (Depth < nn) {
    Butterflies(re, im, Depth + 1, s);
    Butterflies(re, im, Depth + 1, s + power);
  }
}

// Transforms one row of N real and N imaginary parts in place. BuildTables must have run for this
// N. A Direction other than 1 counts as -1.
void TPxFtImage::FFT1D(float* Row, float Direction) {
  const int32_t N = numpts;
  direction = Direction == 1.0f ? 1.0f : -1.0f;
  float* re = Row;
  float* im = Row + N;
  // A single sample is its own transform: there are no stages.
  if (nn >= 1) Butterflies(re, im, 1, 0);
  for (int32_t i = 0; i < N; ++i) {
    const int32_t r = bittabpt[static_cast<size_t>(i)];
    // Swaps each pair just once: with N = 8, samples 1 and 4 trade places at i = 4 and are skipped
    // at i = 1. Without the test the second visit would undo the first.
    if (i >= r) {
      std::swap(re[i], re[r]);
      std::swap(im[i], im[r]);
    }
  }
  for (int32_t i = 0; i < 2 * N; ++i) Row[i] = static_cast<float>(Row[i] * scalef);
}

void TPxFtImage::Transform2D(TPxComplexImage& Image, float Direction, int32_t Passes) {
  const int32_t N = Image.N();
  // Progress is shared out over the passes: with three of them, the second starts at 33. The
  // caller must set fPassCounter to 0 before the first pass.
  const double per = 100.0 / (double(N) * Passes);
  for (int32_t i = 0; i < N; ++i) FFT1D(Image.Row(i), Direction);
  // FFT1D needs its samples side by side, so a column is gathered into a row-shaped buffer and
  // scattered back afterwards.
  std::vector<float> work(static_cast<size_t>(2) * N);
  for (int32_t j = 0; j < N; ++j) {
    for (int32_t i = 0; i < N; ++i) {
      work[static_cast<size_t>(i)] = Image.Row(i)[j];
      work[static_cast<size_t>(i + N)] = Image.Row(i)[j + N];
    }
    FFT1D(work.data(), Direction);
    for (int32_t i = 0; i < N; ++i) {
      Image.Row(i)[j] = work[static_cast<size_t>(i)];
      Image.Row(i)[j + N] = work[static_cast<size_t>(i + N)];
    }
    if (OnProgress) OnProgress(this, static_cast<int32_t>(std::trunc(per * j + per * fPassCounter * N)));
  }
  ++fPassCounter;
}

void TPxFtImage::ChannelPass(const std::vector<uint8_t>& Samples, std::unique_ptr<TPxComplexImage>& Target,
                             int32_t Passes) {
  const int32_t N = FFTN;
  Target = std::make_unique<TPxComplexImage>(N);
  // Starting at 1 keeps the division below valid for an entirely black channel.
  uint8_t mx = 1;
  for (uint8_t v : Samples) mx = std::max(mx, v);
  for (int32_t i = 0; i < N; ++i) {
    float* row = Target->Row(i);
    const uint8_t* s = Samples.data() + static_cast<size_t>(i) * N;
    for (int32_t j = 0; j < N; ++j) {
      float v = s[j];
      // Scales the channel by its own maximum: with a peak of 200, a sample of 100 becomes 0.5.
      if (NORMALIZE) v /= mx;
      // Negating odd positions moves the zero frequency to the middle of the spectrum.
      row[j] = ((i + j) & 1) ? -v : v;
      row[j + N] = 0.0f;  // -0 and 0 alike
    }
  }
  Transform2D(*Target, -1, Passes);
}

// The checks come before any member changes, so a rejected picture leaves the earlier spectra in
// place.
void TPxFtImage::BuildFT(TPxBitmap* fOrigBitmap, TPxFtImageType ImageType) {
  if (fOrigBitmap == nullptr || fOrigBitmap->IsEmpty() || fOrigBitmap->PixelFormat() != px24RGB)
    throw EInvalidGraphicOperation("The Fourier transform needs a 24-bit picture");
  const int32_t W = fOrigBitmap->Width(), H = fOrigBitmap->Height();
  int32_t N = 0;
  CalcFFTImageSize(W, H, N);
  if (N > kMaxSide) throw EInvalidGraphicOperation("The picture is too large for the Fourier transform");
  fImageType = ImageType;
  FreeSpectra();
  fOrigBitmapWidth = W;
  fOrigBitmapHeight = H;
  // A 100 x 60 picture gets N = 128 with offsets 14 and 34. BuildBitmap uses the same offsets to
  // cut the picture out again.
  fOX = (N - W) / 2;
  fOY = (N - H) / 2;
  if (N != FFTN || numpts != N) BuildTables(N);
  FFTN = N;
  NORMALIZE = true;
  fPassCounter = 0;
  const size_t NN = static_cast<size_t>(N) * N;
  const int32_t passes = ImageType == pxitRGB ? 3 : 1;
  // The picture on a black square: one byte plane per channel.
  const auto plane = [&](auto Sample) {
    std::vector<uint8_t> p(NN, 0);
    for (int32_t y = 0; y < H; ++y) {
      const auto* s = static_cast<const uint8_t*>(fOrigBitmap->GetScanLine(y));
      uint8_t* d = p.data() + static_cast<size_t>(y + fOY) * N + fOX;
      for (int32_t x = 0; x < W; ++x, s += 3) d[x] = Sample(s);
    }
    return p;
  };
  if (ImageType == pxitRGB) {
    // Pixel bytes are stored blue, green, red, so red is at index 2.
    ChannelPass(plane([](const uint8_t* s) { return s[2]; }), fftr, passes);
    ChannelPass(plane([](const uint8_t* s) { return s[1]; }), fftg, passes);
    ChannelPass(plane([](const uint8_t* s) { return s[0]; }), fftb, passes);
  } else if (ImageType == pxitGrayscale) {
    const TPxGlobalSettings* g = PxGetGlobalSettings();
    const int32_t cr = g->RedToGrayCoef(), cg = g->GreenToGrayCoef(), cb = g->BlueToGrayCoef();
    // The coefficients are percentages; the clamp holds the result in a byte when their sum
    // exceeds 100.
    ChannelPass(plane([&](const uint8_t* s) { return static_cast<uint8_t>(std::clamp((s[2] * cr + s[1] * cg + s[0] * cb) / 100, 0, 255)); }),
                fftgray, passes);
  }
  fOrigBitmap->UnMapAllRows();
  NORMALIZE = false;
}

std::vector<uint8_t> TPxFtImage::InverseToBytes(const TPxComplexImage& Spectrum, int32_t Passes) {
  TPxComplexImage work(Spectrum);
  Transform2D(work, 1, Passes);
  const int32_t N = work.N();
  float m = 0, M = 0;
  bool first = true;
  for (int32_t i = 0; i < N; ++i) {
    float* row = work.Row(i);
    for (int32_t j = 0; j < N; ++j) {
      // The absolute value also undoes the sign pattern of the centring.
      row[j] = std::fabs(row[j]);
      if (first || row[j] < m) m = row[j];
      if (first || row[j] > M) M = row[j];
      first = false;
    }
  }
  std::vector<uint8_t> out(static_cast<size_t>(N) * N, 0);
  // A flat result has no range to divide by and stays 0 throughout.
  if (M != m)
    for (int32_t i = 0; i < N; ++i) {
      const float* row = work.Row(i);
      for (int32_t j = 0; j < N; ++j)
        out[static_cast<size_t>(i) * N + j] =
            static_cast<uint8_t>(std::clamp(std::trunc((row[j] - m) * 255.0f / (M - m)), 0.0f, 255.0f));
    }
  return out;
}

void TPxFtImage::BuildBitmap(TPxBitmap* Bitmap) {
  if (Bitmap == nullptr) return;
  if (fOrigBitmapWidth <= 0 || fOrigBitmapHeight <= 0) return;
  // Allocation precedes the tests for spectra, so a caller without them still gets a bitmap of the
  // original size.
  if (!Bitmap->Allocate(fOrigBitmapWidth, fOrigBitmapHeight, px24RGB))
    throw EOutOfMemory("Not enough memory for the picture of the Fourier transform");
  if (fImageType == pxitUnknown) return;
  fPassCounter = 0;
  const int32_t passes = fImageType == pxitRGB ? 3 : 1;
  const int32_t N = FFTN;
  std::vector<uint8_t> r, g, b;
  if (fImageType == pxitRGB) {
    if (!fftr || !fftg || !fftb) return;
    r = InverseToBytes(*fftr, passes);
    g = InverseToBytes(*fftg, passes);
    b = InverseToBytes(*fftb, passes);
  } else {
    if (!fftgray) return;
    r = InverseToBytes(*fftgray, passes);
  }
  for (int32_t y = 0; y < fOrigBitmapHeight; ++y) {
    auto* d = static_cast<uint8_t*>(Bitmap->GetScanLine(y));
    // Index of the picture's first pixel of row y within the padded square.
    const size_t o = static_cast<size_t>(fOY + y) * N + fOX;
    for (int32_t x = 0; x < fOrigBitmapWidth; ++x, d += 3) {
      if (fImageType == pxitRGB) {
        d[0] = b[o + x];
        d[1] = g[o + x];
        d[2] = r[o + x];
      } else {
        d[0] = d[1] = d[2] = r[o + x];
      }
    }
  }
  Bitmap->UnMapAllRows();
}

std::vector<uint8_t> TPxFtImage::MagnitudeBytes(const TPxComplexImage& Spectrum) const {
  const int32_t N = Spectrum.N();
  std::vector<float> L(static_cast<size_t>(N) * N);
  float m = 1e20f, M = -1e20f;
  for (int32_t i = 0; i < N; ++i) {
    const float* row = Spectrum.Row(i);
    for (int32_t j = 0; j < N; ++j) {
      const float mag = std::sqrt(row[j] * row[j] + row[j + N] * row[j + N]);
      // Magnitudes span a huge range, so their logarithm is shown. Zero is handled apart because
      // its logarithm is minus infinity. With magnitudes from 1 to 10000, a value of 100 lands at
      // 127.
      const float l = mag == 0 ? 0.0f : std::log(std::sqrt(mag));
      L[static_cast<size_t>(i) * N + j] = l;
      m = std::min(m, l);
      M = std::max(M, l);
    }
  }
  if (std::fabs(m) <= 0.00001f) m = 0;
  // When all values are equal the factor is 0, which gives a black plane and avoids a division by
  // zero.
  const float s = M != m ? 255.0f / (M - m) : 0.0f;
  std::vector<uint8_t> out(L.size());
  for (size_t k = 0; k < L.size(); ++k)
    out[k] = static_cast<uint8_t>(std::clamp(std::trunc((L[k] - m) * s), 0.0f, 255.0f));
  return out;
}

void TPxFtImage::GetFTImage(TPxBitmap* Bitmap) {
  if (Bitmap == nullptr || FFTN <= 0) return;
  const int32_t N = FFTN;
  if (!Bitmap->Allocate(N, N, px24RGB)) throw EOutOfMemory("Not enough memory for the spectrum picture");
  std::vector<uint8_t> r, g, b;
  if (fImageType == pxitRGB && fftr && fftg && fftb) {
    r = MagnitudeBytes(*fftr);
    g = MagnitudeBytes(*fftg);
    b = MagnitudeBytes(*fftb);
  } else if (fImageType == pxitGrayscale && fftgray) {
    r = g = b = MagnitudeBytes(*fftgray);
  } else {
    // Without usable spectra the picture is still N x N, but black.
    r = g = b = std::vector<uint8_t>(static_cast<size_t>(N) * N, 0);
  }
  for (int32_t y = 0; y < N; ++y) {
    auto* d = static_cast<uint8_t*>(Bitmap->GetScanLine(y));
    const size_t o = static_cast<size_t>(y) * N;
    for (int32_t x = 0; x < N; ++x, d += 3) {
      d[0] = b[o + x];
      d[1] = g[o + x];
      d[2] = r[o + x];
    }
  }
  Bitmap->UnMapAllRows();
}

// Hands out pointers into the spectra, so writing through them edits the transform. They dangle
// once BuildFT or Assign replaces the spectra. Coordinates outside the square are clamped to its
// edge.
TPxComplexColor TPxFtImage::GetComplexImage(int32_t x, int32_t y) {
  TPxComplexColor c;
  if (FFTN <= 0) return c;
  x = std::clamp(x, 0, FFTN - 1);
  y = std::clamp(y, 0, FFTN - 1);
  const auto at = [&](std::unique_ptr<TPxComplexImage>& img, float*& re, float*& im) {
    if (!img) return;
    re = img->Row(y) + x;
    im = img->Row(y) + x + FFTN;
  };
  at(fftr, c.real_Red, c.imag_Red);
  at(fftb, c.real_Blue, c.imag_Blue);
  at(fftg, c.real_Green, c.imag_Green);
  at(fftgray, c.real_gray, c.imag_gray);
  return c;
}

void TPxFtImage::ClearByRadius(int32_t radius, bool inside) {
  const int32_t N = FFTN, c = N / 2;
  ForEachChannel([&](TPxComplexImage& img) {
    for (int32_t y = 0; y < N; ++y) {
      float* row = img.Row(y);
      for (int32_t x = 0; x < N; ++x) {
        // Distance is measured from the middle, where BuildFT puts the zero frequency, and
        // truncated: an offset of (3, 3) is 4.24 and counts as 4, so HiPass(4) clears it and
        // LoPass(4) keeps it.
        const auto r = static_cast<int32_t>(std::trunc(std::sqrt(double(x - c) * (x - c) + double(y - c) * (y - c))));
        if ((r <= radius) == inside) row[x] = row[x + N] = 0;
      }
    }
  });
}

// Clearing the disc removes the low frequencies, among them the zero frequency that carries the
// average brightness.
void TPxFtImage::HiPass(int32_t radius) { ClearByRadius(radius, true); }

void TPxFtImage::LoPass(int32_t radius) { ClearByRadius(radius, false); }

void TPxFtImage::ClearZone(int32_t x1, int32_t y1, int32_t x2, int32_t y2, float vreal, float vimag) {
  if (x2 < x1 || y2 < y1 || FFTN <= 0) return;
  const int32_t N = FFTN;
  // Both corners are inclusive. With N = 128, columns -5 to 10 become 0 to 10.
  x1 = std::clamp(x1, 0, N - 1);
  x2 = std::clamp(x2, 0, N - 1);
  y1 = std::clamp(y1, 0, N - 1);
  y2 = std::clamp(y2, 0, N - 1);
  ForEachChannel([&](TPxComplexImage& img) {
    for (int32_t y = y1; y <= y2; ++y) {
      float* row = img.Row(y);
      for (int32_t x = x1; x <= x2; ++x) {
        row[x] = vreal;
        row[x + N] = vimag;
      }
    }
  });
}

void TPxFtImage::ClearZone(TPxMask* mask, float vreal, float vimag) {
  if (mask == nullptr || mask->IsEmpty() || FFTN <= 0) return;
  const int32_t N = FFTN;
  // The mask's bounds are intersected with the square, so a mask wholly outside leaves the loops
  // empty. Mask coordinates are spectrum coordinates, with the zero frequency at (N / 2, N / 2).
  const int32_t x1 = std::max(mask->X1(), 0), y1 = std::max(mask->Y1(), 0);
  const int32_t x2 = std::min(mask->X2(), N - 1), y2 = std::min(mask->Y2(), N - 1);
  for (int32_t y = y1; y <= y2; ++y)
    for (int32_t x = x1; x <= x2; ++x)
      if (mask->GetPixel(x, y) > 0)
        ForEachChannel([&](TPxComplexImage& img) {
          img.Row(y)[x] = vreal;
          img.Row(y)[x + N] = vimag;
        });
}
