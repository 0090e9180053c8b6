/*
 * Reduces a picture to at most NCol palette colours and then tells which palette entry a colour
 * belongs to. The constructor does the costly work: for 24-bit pictures it first tries to keep the
 * colours exactly, and if a coloured one has too many it builds either a median-cut box table or a
 * trained neural network; indexed pictures pass on their palette and grey ones get a ramp.
 * GetRGBIndex answers from whichever structure the constructor left behind. For indexed sources it
 * still reads the bitmap, which must therefore outlive the quantizer.
 */
#include "imaging/core/PxQuantizer.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "imaging/core/PxBitmap.h"
#include "imaging/core/PxThreadPool.h"
#include "platform/VectorState.h"

namespace {
// Packs the three bytes side by side, so different colours get different keys in the exact-colour
// table.
uint32_t Key(const TRGB& c) { return uint32_t{c.b} | (uint32_t{c.g} << 8) | (uint32_t{c.r} << 16); }

// Whether the picture's colours are all grey: palette entries for px8p, pixels for the colour
// formats; every other format counts as grey.
bool SourceIsGrey(TPxBitmap* bmp) {
  const int32_t w = bmp->Width(), h = bmp->Height();
  switch (bmp->PixelFormat()) {
    case px8p:
      for (int32_t i = 0; i < bmp->PaletteLength(); ++i) {
        const TRGB c = bmp->GetPalette(i);
        if (c.r != c.g || c.g != c.b) return false;
      }
      return true;
    case px24RGB:
    case px32RGB: {
      // Only the step differs between the two formats; the alpha byte of px32RGB is stepped over
      // and does not affect the answer.
      const int32_t step = bmp->PixelFormat() == px24RGB ? 3 : 4;
      for (int32_t y = 0; y < h; ++y) {
        const auto* p = static_cast<const uint8_t*>(bmp->GetScanLine(y));
        for (int32_t x = 0; x < w; ++x, p += step)
          if (p[0] != p[1] || p[1] != p[2]) return false;
      }
      return true;
    }
    case px48RGB:
      for (int32_t y = 0; y < h; ++y) {
        const auto* p = static_cast<const uint16_t*>(bmp->GetScanLine(y));
        for (int32_t x = 0; x < w; ++x, p += 3)
          if (p[0] != p[1] || p[1] != p[2]) return false;
      }
      return true;
    default: return true;
  }
}
}  // namespace

// ------------------------------------------------------------------------------------------------
// variance-driven median cut over a 32 x 32 x 32 histogram

struct TPxQuantizer::TMedianCut {
  // A block of histogram cells. On axis 0 (red), 1 (green) and 2 (blue) it covers cells lo up to
  // but not including hi. proj holds the pixel counts projected on each axis, which spares most
  // steps a walk through the 3-D histogram. mean is in cell units, and variance is a share of the
  // whole picture, so boxes of different size can be compared.
  struct TBox {
    double variance = 0;
    double mean[3] = {0, 0, 0};
    uint32_t count = 0;
    uint32_t proj[3][33] = {};  // one spare cell: the split walk may look one past the bounds
    int32_t lo[3] = {0, 0, 0};
    int32_t hi[3] = {32, 32, 32};
  };
  std::vector<uint32_t> hist = std::vector<uint32_t>(32768, 0);
  std::vector<TBox> boxes = std::vector<TBox>(256);
  // Maps a histogram cell to its box number, which is also its palette index.
  std::vector<uint8_t> map = std::vector<uint8_t>(32768, 0);
  double total = 0;
  int32_t nBoxes = 0;

  // Five bits per channel: the last cell, 31 on each axis, is 31744 + 992 + 31 = 32767.
  static int32_t Cell(int32_t r, int32_t g, int32_t b) { return r * 1024 + g * 32 + b; }

  void Stats(TBox& b) const {
    // An empty box has no mean; returning here avoids the division by zero.
    if (b.count == 0) {
      b.variance = 0;
      return;
    }
    double var = 0;
    for (int a = 0; a < 3; ++a) {
      double s = 0, s2 = 0;
      for (int32_t j = b.lo[a]; j < b.hi[a]; ++j) {
        s += static_cast<double>(j) * b.proj[a][j];
        s2 += static_cast<double>(j) * j * b.proj[a][j];
      }
      b.mean[a] = s / b.count;
      // Sum of squares minus mean squared times count. With 10 pixels in cell 4 and 10 in cell 8,
      // s is 120, s2 is 800, the mean is 6 and the axis adds 800 - 36 * 20 = 80.
      var += s2 - b.mean[a] * b.mean[a] * b.count;
    }
    b.variance = var / total;
  }

  // Moves the bounds inward past cells without pixels, so later cuts are looked for where there
  // are colours. It relies on proj being current and changes neither count nor proj; an empty box
  // ends with lo equal to hi.
  void Tighten(TBox& b) const {
    for (int a = 0; a < 3; ++a) {
      int32_t lo = b.lo[a], hi = b.hi[a];
      while (lo < hi && b.proj[a][lo] == 0) ++lo;
      while (hi > lo && b.proj[a][hi - 1] == 0) --hi;
      b.lo[a] = lo;
      b.hi[a] = hi;
    }
  }

  // Recounts the projections from the 3-D histogram within the box's bounds and zeroes the cells
  // outside them. SplitAxis depends on those zeros when it subtracts.
  void Project(TBox& b) const {
    for (auto& p : b.proj) std::fill(std::begin(p), std::end(p), 0u);
    for (int32_t r = b.lo[0]; r < b.hi[0]; ++r)
      for (int32_t g = b.lo[1]; g < b.hi[1]; ++g)
        for (int32_t bl = b.lo[2]; bl < b.hi[2]; ++bl) {
          const uint32_t n = hist[static_cast<size_t>(Cell(r, g, bl))];
          b.proj[0][r] += n;
          b.proj[1][g] += n;
          b.proj[2][bl] += n;
        }
  }

  // Splits along one axis into two halves; false when either would be empty.
  bool SplitAxis(const TBox& box, int a, TBox& first, TBox& second) const {
    const int32_t lo = box.lo[a], hi = box.hi[a];
    // A box one cell thick cannot be divided along this axis.
    if (hi == lo + 1) return false;
    const double mean = box.mean[a];
    const uint32_t n = box.count;
    // Cuts are tried only between the points halfway from either bound to the mean: for bounds 0
    // and 32 and mean 10, that is cells 5 to 21.
    const auto low = static_cast<int32_t>(std::nearbyint((lo + mean) * 0.5));
    const auto high = static_cast<int32_t>(std::nearbyint((hi + mean) * 0.5));
    double s = 0;
    // Pixels below the first candidate are counted in advance, so inside the next loop s is the
    // number of pixels up to and including cell e.
    for (int32_t j = lo; j < low; ++j) s += box.proj[a][j];
    double w = 0, best = -1;
    int32_t chosen = low;
    // Starts at n so that a loop which breaks at its first candidate is recognised below as having
    // found no cut.
    double chosenCount = n;
    for (int32_t e = low; e <= high && e <= 32; ++e) {
      s += box.proj[a][e];
      // With every pixel already on the lower side the upper half would be empty, and n - s in the
      // score would be zero.
      if (s == n) break;
      w += static_cast<double>(e) * box.proj[a][e] / n;
      const double score = s / (n - s) * (mean - w) * (mean - w);
      if (score > best) {
        best = score;
        chosen = e;
        chosenCount = s;
      }
    }
    if (chosenCount <= 0 || chosenCount >= n) return false;
    first = box;
    second = box;
    // The chosen cell belongs to the first half: bounds 0 to 32 cut at 12 give 0 to 13 and 13 to
    // 32, upper ends excluded.
    first.hi[a] = chosen + 1;
    first.count = static_cast<uint32_t>(chosenCount);
    second.lo[a] = chosen + 1;
    second.count = n - first.count;
    Project(first);
    // The second half's projections are the difference, which saves another scan of the histogram.
    // They have to be in place before Tighten and Stats read them.
    for (int k = 0; k < 3; ++k)
      for (int j = 0; j < 33; ++j) second.proj[k][j] = box.proj[k][j] - first.proj[k][j];
    Tighten(first);
    Tighten(second);
    Stats(first);
    Stats(second);
    return true;
  }

  // Tries the three axes and keeps the pair of halves with the smallest summed variance. The first
  // half replaces box i and the second goes to slot nBoxes, which the caller must then count. On
  // false the boxes are unchanged.
  bool Split(int32_t i) {
    TBox& box = boxes[static_cast<size_t>(i)];
    if (box.variance == 0 || box.count == 0) return false;
    TBox bestFirst, bestSecond, f, s;
    double bestScore = 0;
    bool found = false;
    for (int a = 0; a < 3; ++a) {
      if (!SplitAxis(box, a, f, s)) continue;
      const double score = f.variance + s.variance;
      if (!found || score < bestScore) {
        found = true;
        bestScore = score;
        bestFirst = f;
        bestSecond = s;
      }
    }
    if (!found) return false;
    boxes[static_cast<size_t>(i)] = bestFirst;
    boxes[static_cast<size_t>(nBoxes)] = bestSecond;
    return true;
  }

  void Build(TPxBitmap* bmp, TRGB* ColorMap, int32_t NCol) {
    // The upper limit matches the 256 boxes and the one-byte entries of map.
    NCol = std::clamp(NCol, 1, 256);
    const int32_t w = bmp->Width(), h = bmp->Height();
    TBox& b0 = boxes[0];
    CountCells(bmp, hist);
    for (int32_t r = 0; r < 32; ++r)
      for (int32_t g = 0; g < 32; ++g)
        for (int32_t b = 0; b < 32; ++b) {
          const uint32_t n = hist[static_cast<size_t>(Cell(r, g, b))];
          b0.proj[0][r] += n;
          b0.proj[1][g] += n;
          b0.proj[2][b] += n;
        }
    // CountCells counts each pixel once, so the pixel count of the first box is simply width times
    // height.
    total = static_cast<double>(w) * h;
    b0.count = static_cast<uint32_t>(total);
    Stats(b0);
    nBoxes = 1;
    // Splits the box with the largest variance until there are enough. If no box has variance
    // left, the loop stops early and the remaining ColorMap entries are not written.
    while (nBoxes < NCol) {
      int32_t pick = -1;
      double best = 0;
      for (int32_t i = 0; i < nBoxes; ++i)
        if (boxes[static_cast<size_t>(i)].variance > best) {
          best = boxes[static_cast<size_t>(i)].variance;
          pick = i;
        }
      if (pick < 0) break;
      // A box that cannot be split gets variance 0 so it is not picked again; each round thus
      // either adds a box or retires one, and the loop ends.
      if (Split(pick))
        ++nBoxes;
      else
        boxes[static_cast<size_t>(pick)].variance = 0;
    }
    for (int32_t i = 0; i < nBoxes; ++i) {
      const TBox& b = boxes[static_cast<size_t>(i)];
      // The mean cell is rounded and scaled back to eight bits: 15.6 becomes 16 and then 128. Axis
      // 2 comes first because TRGB starts with blue.
      ColorMap[i] = TRGB{static_cast<uint8_t>(std::nearbyint(b.mean[2]) * 8), static_cast<uint8_t>(std::nearbyint(b.mean[1]) * 8),
                         static_cast<uint8_t>(std::nearbyint(b.mean[0]) * 8)};
      // Tightening may have left cells outside the boxes. They hold no pixels of the picture and
      // keep index 0.
      for (int32_t r = b.lo[0]; r < b.hi[0]; ++r)
        for (int32_t g = b.lo[1]; g < b.hi[1]; ++g)
          for (int32_t bl = b.lo[2]; bl < b.hi[2]; ++bl) map[static_cast<size_t>(Cell(r, g, bl))] = static_cast<uint8_t>(i);
    }
  }

  // Dropping three bits finds the cell, so colours that agree in the top five bits of each channel
  // share an index.
  int32_t Index(const TRGB& c) const { return map[static_cast<size_t>(Cell(c.r >> 3, c.g >> 3, c.b >> 3))]; }

  // The 3-D histogram of a px24RGB picture. Rows are shared out over a few pool threads, each
  // counting into a histogram of its own, when the rows can be read together.
  static void CountCells(TPxBitmap* bmp, std::vector<uint32_t>& out) {
    const int32_t w = bmp->Width(), h = bmp->Height();
    auto count = [&](int32_t first, int32_t last, uint32_t* hst) {
      for (int32_t y = first; y < last; ++y) {
        const auto* p = static_cast<const uint8_t*>(bmp->GetScanLine(y));
        for (int32_t x = 0; x < w; ++x, p += 3) ++hst[static_cast<size_t>(Cell(p[2] >> 3, p[1] >> 3, p[0] >> 3))];
      }
    };
    const int64_t pixels = int64_t{w} * h;
    // Pictures held in a file or virtual ones are counted by one thread. Others get one thread per
    // full 2^20 pixels, limited by cores and rows: 4000 x 3000 pixels allow up to 11.
    const int32_t n = (bmp->Location() == pxFile || bmp->IsVirtual())
                          ? 1
                          : static_cast<int32_t>(std::clamp<int64_t>(pixels >> 20, 1, std::min(PxGetCoresCount(), h)));
    if (n == 1) {
      count(0, h, out.data());
      return;
    }
    bmp->GetScanLine(0);  // a platform bitmap's row table is settled before the threads read it
    // Separate histograms let the threads count without locking; they are added up once the
    // threads are done.
    std::vector<std::vector<uint32_t>> part(static_cast<size_t>(n), std::vector<uint32_t>(32768, 0));
    {
      TPxThreadPool pool;
      for (int32_t i = 0; i < n; ++i)
        pool.Add(TThread::CreateAnonymousThread([&, i] {
          ClearUpperVectorState();
          // Neighbouring bands use the same formula for their common border, so no row is missed
          // or counted twice: 10 rows over 3 threads give 0 to 3, 3 to 6 and 6 to 10.
          count(static_cast<int32_t>(int64_t{h} * i / n), static_cast<int32_t>(int64_t{h} * (i + 1) / n),
                part[static_cast<size_t>(i)].data());
        }));
      // The threads use local variables by reference, so they must finish before this function
      // goes on. An exception from a thread is then raised again in the caller.
      pool.WaitFor();
      for (int32_t i = 0; i < n; ++i)
        if (pool.GetThreads(i)->FatalException()) std::rethrow_exception(pool.GetThreads(i)->FatalException());
    }
    for (const auto& hp : part)
      for (size_t k = 0; k < out.size(); ++k) out[k] += hp[k];
  }
};

// ------------------------------------------------------------------------------------------------
// NeuQuant self-organising network

struct TPxQuantizer::TNeuQuant {
  // Fixed-point scales. Colours carry 4 fraction bits (255 is 4080), freq and bias count 65536 as
  // 1, alpha counts 1024 as 1, and the radius carries 6 fraction bits. kAlphaRadBias is 1024 *
  // 256, the product of the alpha and falloff scales.
  static constexpr int32_t kCycles = 100, kNetBiasShift = 4, kIntBiasShift = 16, kIntBias = 1 << kIntBiasShift;
  static constexpr int32_t kGammaShift = 10, kBetaShift = 10, kBeta = kIntBias >> kBetaShift;
  static constexpr int32_t kBetaGamma = kIntBias << (kGammaShift - kBetaShift);
  static constexpr int32_t kInitAlpha = 1 << 10, kRadiusBiasShift = 6, kRadiusBias = 1 << kRadiusBiasShift;
  static constexpr int32_t kRadiusDec = 30, kRadBias = 1 << 8, kAlphaRadBias = 1 << 18;

  int32_t netsize = 0;
  std::vector<std::array<int32_t, 4>> network;  // blue, green, red, palette index
  // For each green value, the position in the sorted network where Search starts.
  std::vector<int32_t> netindex = std::vector<int32_t>(256, 0);
  std::vector<int32_t> bias, freq, radpower;

  // Finds the neuron to train for a colour. The nearest neuron is charged for its win, but the one
  // returned has the smallest distance after its bias is taken off, so frequent winners step back
  // and neglected neurons get a turn.
  int32_t Contest(int32_t b, int32_t g, int32_t r) {
    int32_t bestd = INT_MAX, bestbiasd = INT_MAX, bestpos = 0, bestbiaspos = 0;
    for (int32_t i = 0; i < netsize; ++i) {
      const auto& n = network[static_cast<size_t>(i)];
      const int32_t dist = std::abs(n[0] - b) + std::abs(n[1] - g) + std::abs(n[2] - r);
      if (dist < bestd) {
        bestd = dist;
        bestpos = i;
      }
      // The shift by 12 brings the bias to the scale of the distances: a bias of 65536 counts as
      // 16, one colour level.
      const int32_t biasdist = dist - (bias[static_cast<size_t>(i)] >> (kIntBiasShift - kNetBiasShift));
      if (biasdist < bestbiasd) {
        bestbiasd = biasdist;
        bestbiaspos = i;
      }
      const int32_t betafreq = freq[static_cast<size_t>(i)] >> kBetaShift;
      freq[static_cast<size_t>(i)] -= betafreq;
      bias[static_cast<size_t>(i)] += betafreq << kGammaShift;
    }
    freq[static_cast<size_t>(bestpos)] += kBeta;
    bias[static_cast<size_t>(bestpos)] -= kBetaGamma;
    return bestbiaspos;
  }

  static void Move(std::array<int32_t, 4>& n, int64_t a, int64_t div, int32_t b, int32_t g, int32_t r) {
    // Moves the neuron by the fraction a / div toward the colour: from 100 toward 180 with 512 /
    // 1024 it reaches 140. The 64-bit factor a keeps the product from overflowing.
    n[0] -= static_cast<int32_t>((n[0] - b) * a / div);
    n[1] -= static_cast<int32_t>((n[1] - g) * a / div);
    n[2] -= static_cast<int32_t>((n[2] - r) * a / div);
  }

  void AlterNeigh(int32_t rad, int32_t i, int32_t b, int32_t g, int32_t r) {
    // Both limits are exclusive, so neurons up to rad - 1 places away are moved and the ends of
    // the network are respected. For i = 2 and rad = 4 these are 3, 4, 5 and 1, 0. Neuron i itself
    // was moved by the caller, hence m starts at 1.
    const int32_t lo = std::max(i - rad, -1), hi = std::min(i + rad, netsize);
    int32_t j = i + 1, k = i - 1, m = 1;
    while (j < hi || k > lo) {
      const int64_t a = radpower[static_cast<size_t>(m++)];
      if (j < hi) Move(network[static_cast<size_t>(j++)], a, kAlphaRadBias, b, g, r);
      if (k > lo) Move(network[static_cast<size_t>(k--)], a, kAlphaRadBias, b, g, r);
    }
  }

  void SetRadPower(int32_t rad, int32_t alpha) {
    // The pull falls off with the square of the distance: for rad 4 and i = 2 the factor is 12 *
    // 256 / 16 = 192, three quarters of alpha. With rad 0 the loop does not run, so nothing is
    // divided by zero.
    for (int32_t i = 0; i < rad; ++i)
      radpower[static_cast<size_t>(i)] = alpha * (((rad * rad - i * i) * kRadBias) / (rad * rad));
  }

  void Build(TPxBitmap* bmp, TRGB* ColorMap, int32_t NCol, int32_t quality) {
    netsize = std::max(NCol, 1);
    network.assign(static_cast<size_t>(netsize), {0, 0, 0, 0});
    bias.assign(static_cast<size_t>(netsize), 0);
    freq.assign(static_cast<size_t>(netsize), kIntBias / netsize);
    radpower.assign(static_cast<size_t>(std::max(netsize >> 3, 1)) + 1, 0);
    for (int32_t i = 0; i < netsize; ++i) {
      // The neurons start evenly spread along the grey diagonal; 4096 is 256 levels with 4
      // fraction bits, so 256 neurons lie one level apart.
      const int32_t v = i * 4096 / netsize;
      network[static_cast<size_t>(i)] = {v, v, v, 0};
    }
    const int32_t w = bmp->Width(), h = bmp->Height();
    const int64_t pixels = int64_t{w} * h;
    int32_t samplefac;
    // samplefac means one pixel in that many is used for training. The automatic setting grows
    // with the picture: 150000 pixels give 13 + 2 = 15.
    if (quality == -1) {
      samplefac = pixels < 2000 ? 1
                                : static_cast<int32_t>(std::nearbyint(static_cast<double>(pixels - 2000) * 13 / 148000 + 2));
      samplefac = std::clamp(samplefac, 1, 30);
    } else {
      // Quality 100 trains on all pixels, 50 gives trunc(14.5) + 1 = 15, and 0 gives 30; the clamp
      // catches values outside that range.
      samplefac = static_cast<int32_t>(std::trunc((100 - quality) / 100.0 * 29)) + 1;
      samplefac = std::clamp(samplefac, 1, 30);
    }
    // Sparser sampling gives a larger divisor, from 30 up to 39, and so a slower decay of alpha.
    const int32_t alphadec = 30 + (samplefac - 1) / 3;
    const int64_t lengthcount = pixels * 3;
    const int64_t samplepixels = lengthcount / (3 * int64_t{samplefac});
    int64_t delta = samplepixels / kCycles;
    // A picture with fewer than 100 samples would give 0, and the modulo in the loop would divide
    // by zero.
    if (delta == 0) delta = 1;
    int32_t alpha = kInitAlpha;
    int32_t radius = (netsize >> 3) * kRadiusBias;
    int32_t rad = radius >> kRadiusBiasShift;
    // A radius of 1 reaches no neighbour, so it is treated as none. Below 16 colours this holds
    // from the start and just the winning neuron moves.
    if (rad <= 1) rad = 0;
    SetRadPower(rad, alpha);
    int64_t step;
    // The stride scatters the samples over the picture. A prime that does not divide the pixel
    // count reaches each pixel once before it repeats, so the first three choices sample no pixel
    // twice.
    if (lengthcount % 499 != 0)
      step = 499;
    else if (lengthcount % 491 != 0)
      step = 491;
    else if (lengthcount % 487 != 0)
      step = 487;
    else
      step = 503;
    int64_t pos = 0;
    for (int64_t i = 0; i < samplepixels;) {
      const auto* p = static_cast<const uint8_t*>(bmp->GetScanLine(static_cast<int32_t>(pos / w))) + (pos % w) * 3;
      const int32_t b = p[0] << kNetBiasShift, g = p[1] << kNetBiasShift, r = p[2] << kNetBiasShift;
      const int32_t j = Contest(b, g, r);
      // The first sample is learned with alpha at 1024 / 1024, which puts the winning neuron
      // exactly on the colour; later moves become smaller.
      Move(network[static_cast<size_t>(j)], alpha, kInitAlpha, b, g, r);
      if (rad > 0) AlterNeigh(rad, j, b, g, r);
      pos += step;
      while (pos >= pixels) pos -= pixels;
      ++i;
      // After each hundredth or so of the samples the learning rate and radius shrink, so the
      // network settles from coarse order to fine adjustment. radpower depends on both and must be
      // recomputed.
      if (i % delta == 0) {
        alpha -= alpha / alphadec;
        radius -= radius / kRadiusDec;
        rad = radius >> kRadiusBiasShift;
        if (rad <= 1) rad = 0;
        SetRadPower(rad, alpha);
      }
    }
    for (int32_t i = 0; i < netsize; ++i) {
      auto& n = network[static_cast<size_t>(i)];
      // Adding 8 before dropping the 4 fraction bits rounds to nearest: 1000 becomes 1008 >> 4 =
      // 63.
      for (int k = 0; k < 3; ++k) n[static_cast<size_t>(k)] = std::clamp((n[static_cast<size_t>(k)] + 8) >> 4, 0, 255);
      // The palette position is stored now because the sort below reorders the neurons but not
      // ColorMap.
      n[3] = i;
      ColorMap[i] = TRGB{static_cast<uint8_t>(n[0]), static_cast<uint8_t>(n[1]), static_cast<uint8_t>(n[2])};
    }
    // Green index: neurons sorted by green, each green value pointing into its run.
    int32_t previouscol = 0, startpos = 0;
    for (int32_t i = 0; i < netsize; ++i) {
      int32_t smallpos = i, smallval = network[static_cast<size_t>(i)][1];
      for (int32_t j = i + 1; j < netsize; ++j)
        if (network[static_cast<size_t>(j)][1] < smallval) {
          smallpos = j;
          smallval = network[static_cast<size_t>(j)][1];
        }
      std::swap(network[static_cast<size_t>(i)], network[static_cast<size_t>(smallpos)]);
      // A new green value closes the previous run. With sorted greens 10, 10, 10, 20, entry 10
      // gets (0 + 3) >> 1 = 1, the middle of its run, and the unused values 11 to 19 point to
      // position 3, the next neuron up.
      if (smallval != previouscol) {
        netindex[static_cast<size_t>(previouscol)] = (startpos + i) >> 1;
        for (int32_t j = previouscol + 1; j < smallval; ++j) netindex[static_cast<size_t>(j)] = i;
        previouscol = smallval;
        startpos = i;
      }
    }
    const int32_t maxnetpos = netsize - 1;
    netindex[static_cast<size_t>(previouscol)] = (startpos + maxnetpos) >> 1;
    // Green values above the largest one in the network start at the last neuron.
    for (int32_t j = previouscol + 1; j < 256; ++j) netindex[static_cast<size_t>(j)] = maxnetpos;
  }

  int32_t Search(int32_t b, int32_t g, int32_t r) const {
    // 1000 is more than the largest possible distance, 3 * 255 = 765, so the first neuron examined
    // becomes the best so far.
    int32_t bestd = 1000, best = -1;
    int32_t i = netindex[static_cast<size_t>(g)], j = i - 1;
    // Walks outward from the start in both directions. The network is sorted by green, so once the
    // green difference alone reaches the best distance, nothing further that way can be nearer and
    // that direction is closed.
    while (i < netsize || j >= 0) {
      if (i < netsize) {
        const auto& p = network[static_cast<size_t>(i)];
        int32_t dist = p[1] - g;
        if (dist >= bestd) {
          i = netsize;
        } else {
          ++i;
          dist = std::abs(dist) + std::abs(p[0] - b);
          // Red is added only while green and blue alone still beat the best distance.
          if (dist < bestd) {
            dist += std::abs(p[2] - r);
            if (dist < bestd) {
              bestd = dist;
              best = p[3];
            }
          }
        }
      }
      if (j >= 0) {
        const auto& p = network[static_cast<size_t>(j)];
        int32_t dist = g - p[1];
        if (dist >= bestd) {
          j = -1;
        } else {
          --j;
          dist = std::abs(dist) + std::abs(p[0] - b);
          if (dist < bestd) {
            dist += std::abs(p[2] - r);
            if (dist < bestd) {
              bestd = dist;
              best = p[3];
            }
          }
        }
      }
    }
    return best;
  }
};

// ------------------------------------------------------------------------------------------------

TPxQuantizer::TPxQuantizer(TPxBitmap* SrcBitmap, TRGB* ColorMap, int32_t NCol)
    : fNCol(NCol), fSrcBmp(SrcBitmap) {
  if (SrcBitmap == nullptr || ColorMap == nullptr || NCol < 1) return;
  fGrayScale = SourceIsGrey(SrcBitmap);
  const TPxPixelFormat pf = SrcBitmap->PixelFormat();
  // A grey picture of fewer levels than a short ramp has keeps them exactly: the ramp's steps of
  // 256 / N miss white (a black-and-white picture's white came out 254 in 255 colours).
  if (fGrayScale && pf == px24RGB && NCol < 256 && BuildExactPalette(ColorMap)) {
    fGrayScale = false;
    return;
  }
  if (!fGrayScale && pf == px24RGB) {
    // On success fMC and fNQ stay empty, and lookups are answered from the exact table.
    if (BuildExactPalette(ColorMap)) return;
    const TPxGlobalSettings* s = PxGetGlobalSettings();
    const int32_t alg = s->ColorReductionAlgorithm();
    // Setting 1 forces the median cut; -1 uses it for fewer than 128 colours. Otherwise the
    // network is trained.
    fMethod = (alg == 1 || (alg == -1 && NCol < 128)) ? 1 : 0;
    if (fMethod == 1) {
      fMC = std::make_unique<TMedianCut>();
      fMC->Build(SrcBitmap, ColorMap, NCol);
    } else {
      fNQ = std::make_unique<TNeuQuant>();
      fNQ->Build(SrcBitmap, ColorMap, NCol, s->ColorReductionQuality());
    }
  } else if (pf == px8p) {
    for (int32_t i = 0; i < NCol; ++i) ColorMap[i] = SrcBitmap->GetPalette(i);
  } else if (fGrayScale) {
    for (int32_t i = 0; i < NCol; ++i) {
      // For 16 colours the ramp is 0, 16, 32 and so on up to 240.
      const auto v = static_cast<uint8_t>(std::trunc(256.0 / NCol * i));
      ColorMap[i] = TRGB{v, v, v};
    }
  }
}

// Defined here, where TMedianCut and TNeuQuant are complete types, as the owning pointers need to
// delete them.
TPxQuantizer::~TPxQuantizer() = default;

// True when an index depends on nothing but the top five bits of each channel, which holds for the
// median cut alone.
bool TPxQuantizer::IndexByCell() const { return !fHasSQ && fMC != nullptr; }

// Collects the distinct colours in the order they first appear, and that order is their index. One
// colour more than fNCol empties the table again and returns false with ColorMap untouched, so
// another method can start afresh.
bool TPxQuantizer::BuildExactPalette(TRGB* ColorMap) {
  const int32_t w = fSrcBmp->Width(), h = fSrcBmp->Height();
  for (int32_t y = 0; y < h; ++y) {
    const auto* p = static_cast<const uint8_t*>(fSrcBmp->GetScanLine(y));
    for (int32_t x = 0; x < w; ++x, p += 3) {
      const TRGB c{p[0], p[1], p[2]};
      if (fSQIndex.count(Key(c)) != 0) continue;
      if (static_cast<int32_t>(fSQ.size()) >= fNCol) {
        fSQ.clear();
        fSQIndex.clear();
        return false;
      }
      fSQIndex.emplace(Key(c), static_cast<int32_t>(fSQ.size()));
      fSQ.push_back(c);
    }
  }
  std::copy(fSQ.begin(), fSQ.end(), ColorMap);
  fHasSQ = true;
  return true;
}

int32_t TPxQuantizer::GetRGBIndex(TRGB cl) const {
  if (fHasSQ) {
    // A colour that does not occur in the picture gives -1.
    const auto it = fSQIndex.find(Key(cl));
    return it == fSQIndex.end() ? -1 : it->second;
  }
  if (fNQ) return fNQ->Search(cl.b, cl.g, cl.r);
  if (fMC) return fMC->Index(cl);
  if (fSrcBmp == nullptr) return 0;
  if (fSrcBmp->PixelFormat() == px8p) {
    const int32_t n = fSrcBmp->PaletteLength();
    for (int32_t i = 0; i < n; ++i)
      if (fSrcBmp->GetPalette(i) == cl) return i;
    // Without an equal entry the result is the palette length, one past the last valid index;
    // among duplicate entries the first wins.
    return n;
  }
  // The inverse of the ramp: with 16 colours a grey of 100 gives 1600 / 256 = 6, whose ramp value
  // is 96. Red stands for all three channels, as they are equal.
  if (fGrayScale) return cl.r * fNCol / 256;
  return 0;
}
