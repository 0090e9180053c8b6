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
  // The rows of the rectangle as they were; the result goes into the bitmap itself.
  TbeMaskarray src(static_cast<size_t>(a.y2 - a.y1 + 1));
  const size_t rowLen = static_cast<size_t>(a.x2 - a.x1 + 1) * static_cast<size_t>(a.bpp);
  for (int32_t y = a.y1; y <= a.y2; ++y) {
    const uint8_t* s = static_cast<const uint8_t*>(bmp->ScanLine(y)) + a.x1 * a.bpp;
    src[static_cast<size_t>(y - a.y1)].assign(s, s + rowLen);
  }
  const int32_t w = a.x2 - a.x1 + 1, h = a.y2 - a.y1 + 1, bpp = a.bpp, channels = a.lastChannel + 1;
  // Byte offsets of each kernel column within a row, edge-replicated, per column of the rectangle.
  const int32_t taps = 2 * radius + 1;
  std::vector<int32_t> colOff(static_cast<size_t>(w * taps));
  for (int32_t x = 0; x < w; ++x)
    for (int32_t k = 0; k < taps; ++k)
      colOff[static_cast<size_t>(x * taps + k)] = std::clamp(x + k - radius, 0, w - 1) * bpp;
  std::array<int32_t, 25> weights{};
  for (int32_t dy = 0; dy < taps; ++dy)
    for (int32_t dx = 0; dx < taps; ++dx)
      weights[static_cast<size_t>(dy * taps + dx)] = PF[static_cast<size_t>((dy - radius + 2) * 5 + (dx - radius + 2))];
  BE_RunRows(*this, a, true, [&](int32_t y, uint8_t* row) {
    const int32_t ry = y - a.y1;
    std::array<const uint8_t*, 5> rows{};
    for (int32_t k = 0; k < taps; ++k) rows[static_cast<size_t>(k)] = src[static_cast<size_t>(std::clamp(ry + k - radius, 0, h - 1))].data();
    uint8_t* p = row + a.x1 * bpp;
    for (int32_t x = 0; x < w; ++x, p += bpp) {
      const int32_t* off = &colOff[static_cast<size_t>(x * taps)];
      for (int32_t c = 0; c < channels; ++c) {
        int32_t acc = 0;
        for (int32_t dy = 0; dy < taps; ++dy) {
          const uint8_t* r = rows[static_cast<size_t>(dy)] + c;
          const int32_t* wt = &weights[static_cast<size_t>(dy * taps)];
          for (int32_t dx = 0; dx < taps; ++dx) acc += r[off[dx]] * wt[dx];
        }
        p[c] = IntToByte(acc / DV);
      }
    }
  });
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
