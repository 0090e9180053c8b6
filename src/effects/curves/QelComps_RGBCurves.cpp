#include "QelComps_RGBCurves.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "imaging/core/ParallelRows.h"

namespace {

// Halves to even, as everywhere in the curves code.
int32_t RoundEven(double v) { return static_cast<int32_t>(std::nearbyint(v)); }

uint8_t Lum(int32_t r, int32_t g, int32_t b) {
  const int32_t l = (30 * r + 60 * g + 10 * b) / 100;
  if (l != 0) return static_cast<uint8_t>(l);
  return static_cast<uint8_t>((std::max({r, g, b}) + std::min({r, g, b})) / 2);
}

// The master curve by colour space, as one table per luminance: Mix[L][c] is what channel value c
// (after its own curve) becomes in a pixel of luminance L.
struct TMasterMix {
  std::vector<uint8_t> Mix;  // 256 x 256, or empty for csRGB
  TRGBCurves_LUT M{};
  TRGBCurves_RGBSpace Space = csRGB;
  TMasterMix(const TRGBCurves_LUT& Master, TRGBCurves_RGBSpace S, int32_t MixAmount) : M(Master), Space(S) {
    if (S == csRGB) return;
    Mix.resize(256 * 256);
    for (int32_t L = 0; L < 256; ++L) {
      const int32_t N = M[static_cast<size_t>(L)];
      int32_t e = RoundEven((255.0 - L) * (N - L) / 255.0) + MixAmount;
      e = std::clamp(e, 0, 100);
      for (int32_t c = 0; c < 256; ++c) {
        const int32_t cs = std::min(L == 0 ? c * N : RoundEven(static_cast<double>(c) * N / L), 255);
        Mix[static_cast<size_t>(L * 256 + c)] =
            static_cast<uint8_t>(S == csLum ? cs : (M[static_cast<size_t>(c)] * (100 - e) + cs * e) / 100);
      }
    }
  }
  // One pixel's B, G, R after the channel tables.
  void Apply(uint8_t& b, uint8_t& g, uint8_t& r) const {
    if (Space == csRGB) {
      b = M[b];
      g = M[g];
      r = M[r];
      return;
    }
    const uint8_t* row = &Mix[static_cast<size_t>(Lum(r, g, b)) * 256];
    b = row[b];
    g = row[g];
    r = row[r];
  }
};

// Long applications give up the rest of their time slice once.
struct TYieldAfter500 {
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  ~TYieldAfter500() {
    if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(500)) std::this_thread::yield();
  }
};

}  // namespace

TRGBCurves_Model::TRGBCurves_Model() {
  fPoints_RGB = std::make_unique<TRGBCurves_PointList>();
  fPoints_RED = std::make_unique<TRGBCurves_PointList>();
  fPoints_GREEN = std::make_unique<TRGBCurves_PointList>();
  fPoints_BLUE = std::make_unique<TRGBCurves_PointList>();
  for (auto* l : {fPoints_RGB.get(), fPoints_RED.get(), fPoints_GREEN.get(), fPoints_BLUE.get()}) WireList(*l);
  fpoints = fPoints_RGB.get();
  ffont.SetName("Times New Roman");
  ffont.SetSize(8);
  fLayout = std::make_unique<TRGBCurves_Layout>([this](TObject*) { UpdateView(); }, fWidth, fHeight, 50, false);
  fHistogram = std::make_unique<TRGBCurves_Histogram>();
  fHistogram->DisplayMode = HDmTransparent;
  fHistogram->RGBMode = HmAll;
  fHistogram->ScaleMode = HSmauto;
  fIO_Options = std::make_unique<TRGBCurves_IO_Options>();
  fGraphBitmap = std::make_unique<TBitmap>();
  fGraphBitmap->SetPixelFormat(pf24bit);
  fPxViewEventsHandler = std::make_unique<TPxUtils_PxPreviewEventsHandler>(nullptr);
  ResetPoints_NoUpdate();
}

TRGBCurves_Model::~TRGBCurves_Model() {
  // The handler gives the view its events back before the lists it previews go.
  fPxViewEventsHandler.reset();
}

void TRGBCurves_Model::WireList(TRGBCurves_PointList& L) {
  L.OnPointsChanged = [this](TObject*) { UpdateCurves(); };
  L.OnCustomPointEvent = [this](TObject*) {
    if (!fReadingFromFile) UpdateView();
  };
}

void TRGBCurves_Model::SetOnAddPoint(TRGBCurves_Point_Event E) {
  fOnAddPoint = std::move(E);
  for (auto* l : {fPoints_RGB.get(), fPoints_RED.get(), fPoints_GREEN.get(), fPoints_BLUE.get()}) l->OnAddPoint = fOnAddPoint;
}

void TRGBCurves_Model::SetOnRemovePoint(TRGBCurves_Point_Event E) {
  fOnRemovePoint = std::move(E);
  for (auto* l : {fPoints_RGB.get(), fPoints_RED.get(), fPoints_GREEN.get(), fPoints_BLUE.get()}) l->OnDeletePoint = fOnRemovePoint;
}

// ---- notification steps ----

void TRGBCurves_Model::CopyGraphToScreen() {
  if (fWidth == 0 || fHeight == 0) return;
  if (OnScreenCopy) OnScreenCopy();
}

void TRGBCurves_Model::CurveChanged() {
  RedrawGraph();
  if (fPxViewEventsHandler->IsRegistered()) fPxViewEventsHandler->RefreshPReview();
  if (OnChangeCurve) OnChangeCurve(this);
}

void TRGBCurves_Model::UpdateCurves() {
  if (Loading) return;
  CurveChanged();
  CopyGraphToScreen();
}

void TRGBCurves_Model::UpdateView() {
  if (Loading) return;
  RedrawGraph();
  CopyGraphToScreen();
}

void TRGBCurves_Model::Loaded() {
  Loading = false;
  fLayout->IsReady = true;
  RedrawGraph();
}

void TRGBCurves_Model::SetBounds(int32_t W, int32_t H) {
  fWidth = std::max(0, W);
  fHeight = std::max(0, H);
  RedrawGraph();
}

// ---- properties ----

void TRGBCurves_Model::SetRGBCurves_InterpolationAlgorithm(const std::string& Value) {
  fAlgorithm = (Value == RGBCurves_Alg2000 || Value == RGBCurves_Alg3200) ? Value : std::string(RGBCurves_DefaultAlgorithm);
}

void TRGBCurves_Model::SetComplementaryCurves(bool Value) {
  if (Value == fComplementaryCurves) return;
  fComplementaryCurves = Value;
  // Mirror every point to (255 - x, 255 - y): reversing the order keeps the list sorted, and
  // each point keeps its identity and layout.
  for (auto* l : {fPoints_RGB.get(), fPoints_RED.get(), fPoints_GREEN.get(), fPoints_BLUE.get()}) {
    const int32_t n = l->Count();
    std::vector<std::unique_ptr<TRGBCurves_PointItem>> copies;
    for (int32_t i = 0; i < n; ++i) {
      copies.push_back(std::make_unique<TRGBCurves_PointItem>());
      copies.back()->Assign(l->GetPointItem(i));
    }
    const int32_t cur = l->CurrentIdx();
    for (int32_t i = 0; i < n; ++i) {
      const auto& src = *copies[static_cast<size_t>(n - 1 - i)];
      l->SetPointItem(i, src);
      l->SetData(i, {255.0 - src.X(), 255.0 - src.Y()});
    }
    if (cur >= 0) l->SetCurrentIdx(n - 1 - cur);
  }
  UpdateView();
}

void TRGBCurves_Model::SetInterpLinear_Min(int32_t Value) {
  fInterpLinear_Min = std::min(std::clamp(Value, 0, 100), fInterpLinear_Max);
  UpdateCurves();
}

void TRGBCurves_Model::SetInterpLinear_Max(int32_t Value) {
  fInterpLinear_Max = std::max(std::clamp(Value, 0, 100), fInterpLinear_Min);
  UpdateCurves();
}

void TRGBCurves_Model::SetCurveMode(TRGBCurves_mode Value) {
  fCurveMode = Value;
  SetCursor(Value == cmFormulaCurves ? rcArrow : rcCross);
  UpdateCurves();
}

void TRGBCurves_Model::SetRGBMode(TRGBCurves_RGBmode Value) {
  fRGBMode = Value;
  static constexpr TRGBCurves_Channel_ViewMode view[] = {fvmAll, fvmRed, fvmGreen, fvmBlue, fvmRGB};
  fChannelViewMode = view[Value];
  fpoints = ListFor(Value);
  UpdateView();
  if (OnChangeRGBMode) OnChangeRGBMode(this);
}

void TRGBCurves_Model::SetRGBSpace(TRGBCurves_RGBSpace Value) {
  fRGBSpace = Value;
  UpdateCurves();
}

void TRGBCurves_Model::SetUseGDIPlus(bool Value) {
  fbUseGDIPlus = Value;
  UpdateView();
}

void TRGBCurves_Model::SetFont(const TFont& Value) {
  ffont.Assign(Value);
  UpdateView();
}

void TRGBCurves_Model::SetFormulaCurve_Lum(TRGBCurves_FormulaCurve F) {
  fFormulaCurve_Lum = std::move(F);
  UpdateCurves();
}
void TRGBCurves_Model::SetFormulaCurve_Red(TRGBCurves_FormulaCurve F) {
  fFormulaCurve_Red = std::move(F);
  UpdateCurves();
}
void TRGBCurves_Model::SetFormulaCurve_Green(TRGBCurves_FormulaCurve F) {
  fFormulaCurve_Green = std::move(F);
  UpdateCurves();
}
void TRGBCurves_Model::SetFormulaCurve_Blue(TRGBCurves_FormulaCurve F) {
  fFormulaCurve_Blue = std::move(F);
  UpdateCurves();
}

void TRGBCurves_Model::SetHistogramDisplayMode(TRGBCurves_HistogramDisplayMode Value) {
  if (Value == fHistogram->DisplayMode) return;
  fHistogram->DisplayMode = Value;
  UpdateView();
}
void TRGBCurves_Model::SetHistogramRGBMode(TRGBCurves_HistogramRGBMode Value) {
  if (Value == fHistogram->RGBMode) return;
  fHistogram->RGBMode = Value;
  UpdateView();
}
void TRGBCurves_Model::SetHistogramscalemode(TRGBCurves_HistogramScaleMode Value) {
  fHistogram->ScaleMode = Value;
  UpdateView();
}

void TRGBCurves_Model::SetCursor(TRGBCurves_Cursor C) {
  if (C == fCursor) return;
  fCursor = C;
  if (OnCursorChanged) OnCursorChanged(C);
}

TRGBCurves_PointList* TRGBCurves_Model::ListFor(TRGBCurves_RGBmode mode) const {
  switch (mode) {
    case cmRed: return fPoints_RED.get();
    case cmGreen: return fPoints_GREEN.get();
    case cmBlue: return fPoints_BLUE.get();
    default: return fPoints_RGB.get();
  }
}

// ---- editing ----

void TRGBCurves_Model::ResetPoints_NoUpdate() {
  fAlgorithm = std::string(RGBCurves_DefaultAlgorithm);
  fRGBMode = cmAll;
  fChannelViewMode = fvmAll;
  fEditMode = emNil;
  fCurveCoefs.clear();
  for (auto* l : {fPoints_RGB.get(), fPoints_RED.get(), fPoints_GREEN.get(), fPoints_BLUE.get()}) l->DefineDefault(false);
  fpoints = fPoints_RGB.get();
}

void TRGBCurves_Model::ResetPoints() {
  ResetPoints_NoUpdate();
  UpdateCurves();
  if (OnChangeRGBMode) OnChangeRGBMode(this);
}

int32_t TRGBCurves_Model::AddPoint(const TRGBCurves_doublePoint& thepoint, bool bUpdate) {
  return fpoints->AddPoint(thepoint, bUpdate);
}

void TRGBCurves_Model::SetthePoint(int32_t ix, const TRGBCurves_doublePoint& thepoint, bool bUpdate) {
  fpoints->SetPoint(ix, thepoint, bUpdate);
}

void TRGBCurves_Model::SetCurrentPoint(const TRGBCurves_doublePoint& thepoint, bool bUpdate) {
  SetthePoint(fpoints->CurrentIdx(), thepoint, false);
  if (bUpdate) UpdateCurves();
}

TRGBCurves_doublePoint TRGBCurves_Model::GetCurrentPoint() const { return fpoints->GetData(fpoints->CurrentIdx()); }

void TRGBCurves_Model::RemovePoint(int32_t ix, bool bUpdate) { fpoints->RemovePoint(ix, bUpdate); }

void TRGBCurves_Model::RemovePoint_Current(bool bUpdate) { fpoints->RemovePoint(fpoints->CurrentIdx(), bUpdate); }

// ---- tables ----

TRGBCurves_LUT TRGBCurves_Model::SplineTable(const TRGBCurves_PointList& List) const {
  TRGBCurves_LUT t{};
  if (List.Count() == 1) {
    // A curve of one point (a first-version file can hold one) is that point's output level.
    const double y = List.GetData(0).y;
    t.fill(static_cast<uint8_t>(std::isnan(y) ? 0 : std::clamp(std::nearbyint(y), 0.0, 255.0)));
    return t;
  }
  TRGBCurves_DSplinevector s;
  RGBCurves_SplineFromPointList(s, List);
  const float Min = static_cast<float>(fInterpLinear_Min / 100.0), Max = static_cast<float>(fInterpLinear_Max / 100.0);
  for (int32_t i = 0; i < 256; ++i)
    t[static_cast<size_t>(i)] = static_cast<uint8_t>(RGBCurves_SplineValueClamped(s, List, i, Min, Max, fAlgorithm));
  return t;
}

void TRGBCurves_Model::Complement(TRGBCurves_LUT& t) {
  TRGBCurves_LUT c{};
  for (int32_t i = 0; i < 256; ++i) c[static_cast<size_t>(255 - i)] = static_cast<uint8_t>(255 - t[static_cast<size_t>(i)]);
  t = c;
}

TRGBCurves_LUT TRGBCurves_Model::FormulaTable(const TRGBCurves_FormulaCurve& F) const {
  TRGBCurves_LUT t{};
  for (int32_t i = 0; i < 256; ++i) {
    int32_t v = i;
    if (fCurveMode == cmFormulaCurves && F) {
      const double f = F(static_cast<float>(i));
      v = std::isnan(f) ? 0 : static_cast<int32_t>(std::clamp(std::nearbyint(f), 0.0, 255.0));
    }
    t[static_cast<size_t>(i)] = static_cast<uint8_t>(v);
  }
  if (fComplementaryCurves) Complement(t);
  return t;
}

TRGBCurves_Model::TTables TRGBCurves_Model::ColourTables() const {
  TTables t;
  if (fCurveMode == cmBuildCurves) {
    t.Master = SplineTable(*fPoints_RGB);
    t.Red = SplineTable(*fPoints_RED);
    t.Green = SplineTable(*fPoints_GREEN);
    t.Blue = SplineTable(*fPoints_BLUE);
    if (fComplementaryCurves)
      for (auto* x : {&t.Master, &t.Red, &t.Green, &t.Blue}) Complement(*x);
  } else {
    t.Master = FormulaTable(fFormulaCurve_Lum);
    t.Red = FormulaTable(fFormulaCurve_Red);
    t.Green = FormulaTable(fFormulaCurve_Green);
    t.Blue = FormulaTable(fFormulaCurve_Blue);
  }
  return t;
}

TRGBCurves_LUT TRGBCurves_Model::GrayTable() const {
  return fCurveMode == cmFormulaCurves ? FormulaTable(fFormulaCurve_Lum) : SplineTable(*fPoints_RGB);
}

void TRGBCurves_Model::ExportLUT(TRGBCurves_RGBmode mode, TRGBCurves_LUT& result) const {
  if (fCurveMode != cmFormulaCurves) {
    result = SplineTable(*ListFor(mode));
    return;
  }
  switch (mode) {
    case cmAll: result = FormulaTable(fFormulaCurve_Lum); break;
    case cmRed: result = FormulaTable(fFormulaCurve_Red); break;
    case cmGreen: result = FormulaTable(fFormulaCurve_Green); break;
    case cmBlue: result = FormulaTable(fFormulaCurve_Blue); break;
    case cmRGB: break;
  }
}

void TRGBCurves_Model::ExportLUTs(TRGBCurves_Lutarray& BGRALUTarray, TRGBCurves_LUT& GrayLUT) const {
  TRGBCurves_LUT b, g, r;
  if (fCurveMode != cmFormulaCurves) {
    b = SplineTable(*fPoints_BLUE);
    g = SplineTable(*fPoints_GREEN);
    r = SplineTable(*fPoints_RED);
    GrayLUT = SplineTable(*fPoints_RGB);
  } else {
    b = FormulaTable(fFormulaCurve_Blue);
    g = FormulaTable(fFormulaCurve_Green);
    r = FormulaTable(fFormulaCurve_Red);
    GrayLUT = FormulaTable(fFormulaCurve_Lum);
  }
  std::copy(b.begin(), b.end(), BGRALUTarray.begin());
  std::copy(g.begin(), g.end(), BGRALUTarray.begin() + 256);
  std::copy(r.begin(), r.end(), BGRALUTarray.begin() + 512);
}

// ---- applying ----

void TRGBCurves_Model::ApplyCurvestoBitmap(TBitmap* thebitmap) {
  if (thebitmap == nullptr || thebitmap->Empty()) return;
  const TPixelFormat f = thebitmap->PixelFormat();
  if (f != pf8bit && f != pf24bit && f != pf32bit) return;
  TYieldAfter500 yield;
  const int32_t w = thebitmap->Width();
  if (f == pf8bit) {
    const TRGBCurves_LUT g = GrayTable();
    ParallelRows(thebitmap->Height(), 64, [&](int32_t y0, int32_t y1) {
      for (int32_t y = y0; y < y1; ++y) {
        auto* p = static_cast<uint8_t*>(thebitmap->ScanLine(y));
        for (int32_t x = 0; x < w; ++x) p[x] = g[p[x]];
      }
    });
  } else {
    const TTables t = ColourTables();
    const TMasterMix mix(t.Master, fRGBSpace, fColorSpaceMixAmount);
    const int32_t step = f == pf24bit ? 3 : 4;
    ParallelRows(thebitmap->Height(), 64, [&](int32_t y0, int32_t y1) {
      for (int32_t y = y0; y < y1; ++y) {
        auto* p = static_cast<uint8_t*>(thebitmap->ScanLine(y));
        for (int32_t x = 0; x < w; ++x, p += step) {
          uint8_t b = t.Blue[p[0]], g = t.Green[p[1]], r = t.Red[p[2]];
          mix.Apply(b, g, r);
          p[0] = b;
          p[1] = g;
          p[2] = r;
        }
      }
    });
  }
  thebitmap->Changed();
}

void TRGBCurves_Model::ApplyGrayCurvetoBitmap_ToneMapped(TBitmap* thebitmap, TBitmap* tonemap, int32_t /*dyn_amt*/) {
  if (thebitmap == nullptr || tonemap == nullptr || thebitmap->Empty()) return;
  const TPixelFormat f = thebitmap->PixelFormat();
  if ((f != pf24bit && f != pf32bit) || tonemap->PixelFormat() != pf8bit || tonemap->Width() != thebitmap->Width() ||
      tonemap->Height() != thebitmap->Height())
    return;
  TYieldAfter500 yield;
  const TRGBCurves_LUT M = SplineTable(*fPoints_RGB);
  const int32_t step = f == pf24bit ? 3 : 4, w = thebitmap->Width(), mixAmt = fColorSpaceMixAmount;
  for (int32_t y = 0; y < thebitmap->Height(); ++y) {
    auto* p = static_cast<uint8_t*>(thebitmap->ScanLine(y));
    const auto* tm = static_cast<const uint8_t*>(tonemap->ScanLine(y));
    for (int32_t x = 0; x < w; ++x, p += step) {
      const int32_t L = Lum(p[2], p[1], p[0]);
      const int32_t T = tm[x];
      const int32_t N = M[static_cast<size_t>(T)];
      const int32_t k = RoundEven((1.0 - std::abs(L - T) / static_cast<double>(L + T + 1)) * 255.0);
      const int32_t d = N - T;
      for (int32_t ch = 0; ch < 3; ++ch) {
        const int32_t c = p[ch];
        const int32_t cs = std::min(T == 0 ? c * N : RoundEven(static_cast<double>(c) * N / T), 255);
        const int32_t cd = T < N ? std::min(c + d, 255) : std::max(c + d, 0);
        const int32_t cm = (mixAmt * cs + (100 - mixAmt) * cd) / 100;
        p[ch] = static_cast<uint8_t>(std::clamp((cm * k + M[static_cast<size_t>(c)] * (255 - k)) / 255, 0, 255));
      }
    }
  }
  thebitmap->Changed();
}

void TRGBCurves_Model::ApplyCurvestoPxBitmap(TPxBitmap* thePxbmp) {
  if (thePxbmp == nullptr) return;
  ApplyCurvestoPxBitmap(thePxbmp, nullptr, TRect{0, 0, thePxbmp->Width() - 1, thePxbmp->Height() - 1}, false);
}

void TRGBCurves_Model::ApplyCurvestoPxBitmap(TPxBitmap* thePxbmp, TPxMask* mask, const TRect& EditedRect,
                                             bool bUseMask) {
  if (thePxbmp == nullptr || thePxbmp->IsEmpty()) return;
  const TPxPixelFormat f = thePxbmp->PixelFormat();
  if (f != px8g && f != px24RGB) return;
  TYieldAfter500 yield;
  const int32_t x1 = std::max(0, EditedRect.Left), y1 = std::max(0, EditedRect.Top);
  const int32_t x2 = std::min(thePxbmp->Width() - 1, EditedRect.Right);
  const int32_t y2 = std::min(thePxbmp->Height() - 1, EditedRect.Bottom);
  if (x1 > x2 || y1 > y2) return;
  const bool useMask = bUseMask && mask != nullptr && !mask->IsEmpty();
  const bool blend = useMask && mask->BitsPerPixel() == 8;
  auto weight = [&](int32_t x, int32_t y) { return useMask ? mask->GetPixel(x, y) : 255; };
  // The mask and rows of a file-backed picture are not for several threads.
  const bool parallel = !useMask && thePxbmp->Location() == pxMemory;
  auto rows = [&](auto&& Proc) {
    if (parallel) ParallelRows(y2 - y1 + 1, 64, [&](int32_t a, int32_t b) { for (int32_t y = y1 + a; y < y1 + b; ++y) Proc(y); });
    else for (int32_t y = y1; y <= y2; ++y) Proc(y);
  };
  if (f == px8g) {
    const TRGBCurves_LUT g = GrayTable();
    rows([&](int32_t y) {
      uint8_t* p = thePxbmp->ScanLine(y);
      for (int32_t x = x1; x <= x2; ++x) {
        const int32_t m = weight(x, y);
        if (m <= 0) continue;
        const uint8_t n = g[p[x]];
        p[x] = blend ? static_cast<uint8_t>((n * m + p[x] * (255 - m)) / 255) : n;
      }
    });
  } else {
    const TTables t = ColourTables();
    const TMasterMix mix(t.Master, fRGBSpace, fColorSpaceMixAmount);
    rows([&](int32_t y) {
      uint8_t* p = thePxbmp->ScanLine(y) + static_cast<ptrdiff_t>(x1) * 3;
      for (int32_t x = x1; x <= x2; ++x, p += 3) {
        const int32_t m = weight(x, y);
        if (m <= 0) continue;
        uint8_t b = t.Blue[p[0]], g = t.Green[p[1]], r = t.Red[p[2]];
        mix.Apply(b, g, r);
        if (blend) {
          b = static_cast<uint8_t>((b * m + p[0] * (255 - m)) / 255);
          g = static_cast<uint8_t>((g * m + p[1] * (255 - m)) / 255);
          r = static_cast<uint8_t>((r * m + p[2] * (255 - m)) / 255);
        }
        p[0] = b;
        p[1] = g;
        p[2] = r;
      }
    });
  }
}

void TRGBCurves_Model::ApplyCurvestoPixoView(IPxPreviewView* thePxView) {
  fPxViewEventsHandler->ApplyChanges_Once(thePxView, [this](TPxBitmap* b, TPxMask* m, const TRect& r, bool u) {
    ApplyCurvestoPxBitmap(b, m, r, u);
  });
}

// ---- preview ----

void TRGBCurves_Model::PxView_Preview_Register(IPxPreviewView* thePxView) {
  fPxViewEventsHandler->RegisterPxView(thePxView, [this](TPxBitmap* b, TPxMask* m, const TRect& r, bool u) {
    ApplyCurvestoPxBitmap(b, m, r, u);
  });
}
void TRGBCurves_Model::PxView_Preview_UnRegister() { fPxViewEventsHandler->UnregisterPxView(); }
void TRGBCurves_Model::PxView_Preview_Lock() { fPxViewEventsHandler->LockPreview(); }
void TRGBCurves_Model::PxView_Preview_UnLock() { fPxViewEventsHandler->UnlockPreview(); }
void TRGBCurves_Model::PxView_Preview_Toggle(bool bToggleOn) { fPxViewEventsHandler->TogglePreview(bToggleOn); }
void TRGBCurves_Model::PxView_Preview_ApplyChanges() { fPxViewEventsHandler->ApplyPreview(); }

// ---- histogram ----

namespace {

void FinishHistogram(TRGBCurves_Histogram& h) {
  auto stats = [](const std::array<uint32_t, 256>& a, uint32_t& peak, uint32_t& avg) {
    uint64_t sum = 0;
    peak = 0;
    for (uint32_t c : a) {
      peak = std::max(peak, c);
      sum += c;
    }
    avg = static_cast<uint32_t>(sum / 256);
  };
  stats(h.Reds, h.peakred, h.avgred);
  stats(h.Greens, h.peakgreen, h.avggreen);
  stats(h.Blues, h.peakblue, h.avgblue);
  stats(h.Grays, h.peakgray, h.avggray);
}

void ClearCounts(TRGBCurves_Histogram& h) {
  h.active = true;
  h.Reds.fill(0);
  h.Greens.fill(0);
  h.Blues.fill(0);
  h.Grays.fill(0);
}

void CountColour(TRGBCurves_Histogram& h, uint8_t b, uint8_t g, uint8_t r) {
  ++h.Blues[b];
  ++h.Greens[g];
  ++h.Reds[r];
  ++h.Grays[static_cast<size_t>(RoundEven(0.3 * r + 0.6 * g + 0.1 * b))];
}

}  // namespace

void TRGBCurves_Model::GetHistogramfromBMP(TBitmap* bmp) {
  if (bmp == nullptr) return;
  const TPixelFormat f = bmp->PixelFormat();
  if (f != pf8bit && f != pf24bit && f != pf32bit) return;
  TRGBCurves_Histogram& h = *fHistogram;
  ClearCounts(h);
  for (int32_t y = 0; y < bmp->Height(); ++y) {
    const auto* p = static_cast<const uint8_t*>(std::as_const(*bmp).ScanLine(y));
    if (f == pf8bit)
      for (int32_t x = 0; x < bmp->Width(); ++x) ++h.Grays[p[x]];
    else
      for (int32_t x = 0, step = f == pf24bit ? 3 : 4; x < bmp->Width(); ++x, p += step) CountColour(h, p[0], p[1], p[2]);
  }
  FinishHistogram(h);
  UpdateView();
}

void TRGBCurves_Model::GetHistogramfromPxBMP(TPxBitmap* thePxbmp) {
  if (thePxbmp == nullptr) return;
  const TPxPixelFormat f = thePxbmp->PixelFormat();
  if (f != px8p && f != px8g && f != px24RGB) return;
  TRGBCurves_Histogram& h = *fHistogram;
  ClearCounts(h);
  for (int32_t y = 0; y < thePxbmp->Height(); ++y) {
    const uint8_t* p = thePxbmp->ScanLine(y);
    if (f == px24RGB)
      for (int32_t x = 0; x < thePxbmp->Width(); ++x, p += 3) CountColour(h, p[0], p[1], p[2]);
    else
      for (int32_t x = 0; x < thePxbmp->Width(); ++x) ++h.Grays[p[x]];
  }
  FinishHistogram(h);
  UpdateView();
}

void TRGBCurves_Model::GetHistogramfromPixoView(IPxPreviewView* theieView) {
  if (theieView != nullptr && theieView->LayersCount() > 0)
    GetHistogramfromPxBMP(theieView->LayerBitmap(theieView->LayersCurrent()));
}

bool TRGBCurves_Model::HistogramScaleIsLog() const {
  const TRGBCurves_Histogram& h = *fHistogram;
  if (h.ScaleMode == HSmLog) return true;
  if (h.ScaleMode == HSmLinear) return false;
  const double P = std::max({h.peakred, h.peakgreen, h.peakblue, h.peakgray});
  const double A = std::max({h.avgred, h.avggreen, h.avgblue, h.avggray});
  return A <= 0.2 * P;
}

// ---- mouse ----

int32_t TRGBCurves_Model::PointAtPosition(int32_t X, int32_t Y) const {
  if (fxratio <= 0 || fyratio <= 0) return -1;  // no graph at this size
  const double lx = (X - fxgap) / static_cast<double>(fxratio);
  const double ly = (fHeight - Y - fygap) / static_cast<double>(fyratio);
  const bool useY = (fOptions & RGBCurves_Opt(Opt_Allow_Grip_OnYCoord)) != 0;
  for (int32_t i = 0; i < fpoints->Count(); ++i) {
    const TRGBCurves_doublePoint p = fpoints->GetData(i);
    if (std::abs(p.x - lx) < fPointDetectTolerance && (!useY || std::abs(p.y - ly) < fPointDetectTolerance)) return i;
  }
  return -1;
}

void TRGBCurves_Model::MouseDown(TPxMouseButton Button, int32_t X, int32_t Y) {
  if (fCurveMode != cmBuildCurves || fxratio <= 0 || fyratio <= 0) return;
  const double lx = (X - fxgap) / static_cast<double>(fxratio);
  const double ly = (fHeight - Y - fygap) / static_cast<double>(fyratio);
  fEditMode = emNil;
  const int32_t hit = PointAtPosition(X, Y);
  if (hit >= 0) fpoints->SetCurrentIdx(hit);
  if (Button == pmbLeft) {
    if (hit >= 0) {
      fEditMode = emMovePoint;
    } else if (fOptions & RGBCurves_Opt(Opt_Allow_AddPoints)) {
      fEditMode = emAddPoint;
      fpoints->AddPoint({lx, ly}, false);
    }
  } else if (hit >= 0 && (fOptions & RGBCurves_Opt(Opt_Allow_RemovePoints))) {
    RemovePoint_Current(false);
  }
}

void TRGBCurves_Model::MouseMove(int32_t X, int32_t Y) {
  if (fCurveMode != cmBuildCurves) {
    SetCursor(fCurveMode == cmFormulaCurves ? rcArrow : rcCross);
    return;
  }
  // A point added by the press follows the drag that made it, as a point pressed on does.
  if (fEditMode != emMovePoint && fEditMode != emAddPoint) {
    const int32_t hit = PointAtPosition(X, Y);
    if (hit >= 0) fpoints->SetCurrentIdx(hit);
    SetCursor(hit >= 0 ? rcHandPoint : rcCross);
    return;
  }
  const int32_t idx = fpoints->CurrentIdx();
  if (idx < 0 || idx >= fpoints->Count() || fxratio <= 0 || fyratio <= 0) return;
  const double lx = (X - fxgap) / static_cast<double>(fxratio);
  const double ly = (fHeight - Y - fygap) / static_cast<double>(fyratio);
  const double lower = idx > 0 ? fpoints->GetData(idx - 1).x + 1 : 0;
  const double upper = idx < fpoints->Count() - 1 ? fpoints->GetData(idx + 1).x - 1 : 255;
  TRGBCurves_CanMoveType can = cm_XY;
  TRGBCurves_doublePoint p = fpoints->GetData(idx);
  if (OnMovePoint) OnMovePoint(this, p, idx, can);
  if (can == cm_CannotMove) return;
  // Neighbours closer than two levels leave no room: the point keeps its x.
  if ((can == cm_XY || can == cm_X_only) && lower <= upper) p.x = std::clamp(lx, lower, upper);
  if (can == cm_XY || can == cm_Y_only) p.y = std::clamp(ly, 0.0, 255.0);
  if (OnMovingPoint) OnMovingPoint(this, p);
  fpoints->SetPoint(idx, p, false);
  UpdateCurves();
}

void TRGBCurves_Model::MouseUp(TPxMouseButton /*Button*/, int32_t /*X*/, int32_t /*Y*/) {
  if (fCurveMode != cmBuildCurves && fEditMode == emNil) return;
  fEditMode = emNil;
  UpdateCurves();
}
