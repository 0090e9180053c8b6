#include "BEEditRows.h"

void Tbitmapeditor::_GetConvFilterfromArray(Tbe5x5array& PF, int32_t& DV, const std::vector<int32_t>& values) const {
  if (values.size() == 10) {
    PF.fill(0);
    for (size_t r = 0; r < 3; ++r)
      for (size_t c = 0; c < 3; ++c) PF[(r + 1) * 5 + c + 1] = values[r * 3 + c];
    DV = values[9];
    return;
  }
  if (values.size() < 26) throw EBitmapEditorError("A convolution kernel needs 10 or 26 values");
  std::copy_n(values.begin(), 25, PF.begin());
  DV = values[25];
}

void Tbitmapeditor::_ConvFilterChoice(int32_t& Dv, Tbe5x5array& PF, int32_t numero) const {
  static const std::array<std::vector<int32_t>, 14> kPresets{{
      {0, 0, 0, 0, 1, 0, 0, 0, 0, 1},
      {0, 0, 0, 0, 1, 1, 0, 1, 1, 4},
      {1, 2, 1, 2, 20, 2, 1, 2, 1, 32},
      {1, 2, 4, 2, 1, 2, 4, 6, 4, 2, 4, 6, 8, 6, 4, 2, 4, 6, 4, 2, 1, 2, 4, 2, 1, 84},
      {-1, -2, -1, -2, 28, -2, -1, -2, -1, 16},
      {0, -1, 0, -1, 6, -1, 0, -1, 0, 2},
      {-5, -5, -5, -5, 42, -5, -5, -5, -5, 2},
      {-1, -1, -1, -1, 9, -1, -1, -1, -1, 1},
      {0, -1, 0, -1, 1, 1, 0, 1, 0, 1},
      {0, 0, 0, 0, 1, 0, 0, 0, 0, 1},
      {1, 1, 1, 1, -8, 1, 1, 1, 1, 1},
      {4, 4, 4, 4, -33, 4, 4, 4, 4, 1},
      {0, -1, -1, 0, 2, 0, 0, 0, 0, 1},
      {1, 1, 1, 1, 1, 1, -1, 0, -1, 1, 1, 0, -12, 0, 1, 1, -1, 0, -1, 1, 1, 1, 1, 1, 1, 1},
  }};
  if (numero < 0 || numero >= static_cast<int32_t>(kPresets.size())) return;
  _GetConvFilterfromArray(PF, Dv, kPresets[static_cast<size_t>(numero)]);
}

namespace {

// One output row: each kernel row adds its taps times the shifted source row to the accumulators
// in one contiguous pass that the compiler runs on vector lanes; then each processed byte is
// divided by DV. TAcc is 16 bits when no sum can leave its range, else 32; Taps is 3 or 5.
template <typename TAcc, int32_t Taps, typename TStore>
void ConvolveRows(Tbitmapeditor& ed, const TbeEditArea& a, const std::vector<std::vector<uint8_t>>& padded,
                  const std::array<std::array<int32_t, 5>, 5>& kernel, const TStore& store) {
  constexpr int32_t radius = Taps / 2;
  const int32_t h = a.y2 - a.y1 + 1, bpp = a.bpp;
  const size_t n = static_cast<size_t>(a.x2 - a.x1 + 1) * static_cast<size_t>(bpp);
  BE_RunRows(ed, a, true, [&](int32_t y, uint8_t* row) {
    thread_local std::vector<TAcc> acc;
    acc.assign(n, 0);
    TAcc* __restrict ac = acc.data();
    const int32_t ry = y - a.y1;
    for (int32_t k = 0; k < Taps; ++k) {
      const std::array<int32_t, 5>& kr = kernel[static_cast<size_t>(k)];
      bool any = false;
      std::array<TAcc, Taps> w{};
      for (int32_t j = 0; j < Taps; ++j) {
        w[static_cast<size_t>(j)] = static_cast<TAcc>(kr[static_cast<size_t>(j)]);
        any = any || kr[static_cast<size_t>(j)] != 0;
      }
      if (!any) continue;
      const uint8_t* __restrict s = padded[static_cast<size_t>(std::clamp(ry + k - radius, 0, h - 1))].data();
      for (size_t i = 0; i < n; ++i) {
        TAcc sum = 0;
        for (int32_t j = 0; j < Taps; ++j)
          sum = static_cast<TAcc>(sum + w[static_cast<size_t>(j)] * s[i + static_cast<size_t>(j * bpp)]);
        ac[i] = static_cast<TAcc>(ac[i] + sum);
      }
    }
    uint8_t* p = row + a.x1 * bpp;
    if (bpp == a.lastChannel + 1) {
      for (size_t i = 0; i < n; ++i) p[i] = store(ac[i]);
    } else {
      for (size_t i = 0; i < n; i += 4) {
        p[i] = store(ac[i]);
        p[i + 1] = store(ac[i + 1]);
        p[i + 2] = store(ac[i + 2]);
      }
    }
  });
}

template <int32_t Taps>
void Convolve(Tbitmapeditor& ed, const TbeEditArea& a, const std::vector<std::vector<uint8_t>>& padded,
              const std::array<std::array<int32_t, 5>, 5>& kernel, int64_t absSum, int32_t DV) {
  if (absSum * 255 <= 32767) {
    // Every sum fits 16 bits: the division goes through a table of all sums.
    std::vector<uint8_t> div(65536);
    for (int32_t v = -32768; v <= 32767; ++v) div[static_cast<size_t>(v + 32768)] = IntToByte(v / DV);
    const uint8_t* dt = div.data() + 32768;
    ConvolveRows<int16_t, Taps>(ed, a, padded, kernel, [dt](int16_t v) { return dt[v]; });
  } else {
    ConvolveRows<int32_t, Taps>(ed, a, padded, kernel, [DV](int32_t v) { return IntToByte(v / DV); });
  }
}

}  // namespace

void Tbitmapeditor::_Convolution5x5(TBitmap* bmp, TRect editrect, const Tbe5x5array& PF, int32_t DV) {
  TbeEditArea a;
  if (!BE_BeginEdit(bmp, editrect, befAnyFormat, a)) return;
  if (DV == 0) DV = 1;
  bool ring = false;
  for (int32_t i = 0; i < 25; ++i) {
    const int32_t r = i / 5, c = i % 5;
    if ((r == 0 || r == 4 || c == 0 || c == 4) && PF[static_cast<size_t>(i)] != 0) ring = true;
  }
  const int32_t radius = ring ? 2 : 1;
  // kernel[k][j]: row dy = k - radius, column dx = j - radius.
  std::array<std::array<int32_t, 5>, 5> kernel{};
  int64_t absSum = 0;
  for (int32_t dy = -radius; dy <= radius; ++dy)
    for (int32_t dx = -radius; dx <= radius; ++dx) {
      const int32_t w = PF[static_cast<size_t>((dy + 2) * 5 + dx + 2)];
      kernel[static_cast<size_t>(dy + radius)][static_cast<size_t>(dx + radius)] = w;
      absSum += std::abs(static_cast<int64_t>(w));
    }
  // The rows of the rectangle as they were, each with radius pixels of its edge pixel replicated
  // on both sides: neighbours outside the rectangle are its nearest edge pixel.
  const int32_t w = a.x2 - a.x1 + 1, bpp = a.bpp;
  std::vector<std::vector<uint8_t>> padded(static_cast<size_t>(a.y2 - a.y1 + 1));
  for (int32_t y = a.y1; y <= a.y2; ++y) {
    const uint8_t* s = static_cast<const uint8_t*>(bmp->ScanLine(y)) + a.x1 * bpp;
    std::vector<uint8_t>& d = padded[static_cast<size_t>(y - a.y1)];
    d.resize(static_cast<size_t>(w + 2 * radius) * static_cast<size_t>(bpp));
    for (int32_t k = 0; k < radius; ++k) {
      std::copy_n(s, bpp, d.data() + k * bpp);
      std::copy_n(s + (w - 1) * bpp, bpp, d.data() + (radius + w + k) * bpp);
    }
    std::copy_n(s, static_cast<size_t>(w) * static_cast<size_t>(bpp), d.data() + radius * bpp);
  }
  if (radius == 2) Convolve<5>(*this, a, padded, kernel, absSum, DV);
  else Convolve<3>(*this, a, padded, kernel, absSum, DV);
}

void Tbitmapeditor::_ApplyCONVFilter(TBitmap* bmp, TRect editrect, int32_t FilterNumber) {
  // An unknown preset number has no kernel: the picture stays as it is.
  if (FilterNumber < 0 || FilterNumber > 13) return;
  Tbe5x5array PF{};
  int32_t DV = 1;
  _ConvFilterChoice(DV, PF, FilterNumber);
  _Convolution5x5(bmp, editrect, PF, DV);
}

void Tbitmapeditor::_ConvolutionAnyxAny(TBitmap* /*bmp*/, TRect /*editrect*/, const TbeConvFilter& /*FilterData*/,
                                        int32_t /*DV*/) {}
