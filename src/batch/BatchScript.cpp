/*
 * Applies one step's work in place to a borrowed bitmap and keeps owned lists of such steps.
 * ExecuteScript may first refresh the sample statistics, then runs the lookup tables, the
 * per-pixel functions and the custom procedures, each layer starting from the pixels the one
 * before it left. The first two layers work inside the limits PassArea computes, while custom
 * procedures receive the whole bitmap. Statistics come from histograms of a copy scaled to 400
 * pixels on its longer side. The bitmap, edit rectangle and parameters have to be set before
 * ExecuteScript.
 */
#include "batch/BatchScript.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace {
// With the default rounding mode ties go to the even neighbour: 2.5 gives 2, 3.5 gives 4.
int32_t RoundHalfEven(double v) { return static_cast<int32_t>(std::nearbyint(v)); }
}  // namespace

// A stored double is rounded, ties to even; an index past the end or a value of another type gives
// Default, so callers need not check the array's length.
int32_t Batch_ParamInt(const TBatch_Std_ParamArray& P, size_t Ix, int32_t Default) {
  if (Ix >= P.size()) return Default;
  if (const auto* i = std::get_if<int32_t>(&P[Ix])) return *i;
  if (const auto* d = std::get_if<double>(&P[Ix])) return RoundHalfEven(*d);
  return Default;
}

double Batch_ParamFloat(const TBatch_Std_ParamArray& P, size_t Ix, double Default) {
  if (Ix >= P.size()) return Default;
  if (const auto* d = std::get_if<double>(&P[Ix])) return *d;
  if (const auto* i = std::get_if<int32_t>(&P[Ix])) return *i;
  return Default;
}

// Numbers are not turned into text: an entry holding one gives Default.
std::string Batch_ParamStr(const TBatch_Std_ParamArray& P, size_t Ix, const std::string& Default) {
  if (Ix >= P.size()) return Default;
  if (const auto* s = std::get_if<std::string>(&P[Ix])) return *s;
  return Default;
}

// ------------------------------------------------------------------ TBatchScript

TBatchScript::TBatchScript() = default;
// The attached bitmap is a plain pointer and is not freed here; its owner must keep it alive while
// the step can run.
TBatchScript::~TBatchScript() = default;

void TBatchScript::Assign(const TBatchScript& Script) {
  // Without this test, clearing fCustomProcs below would empty the source as well.
  if (&Script == this) return;
  fID = Script.fID;
  fIDName = Script.fIDName;
  fSynchronized = Script.fSynchronized;
  fRequireSample = Script.fRequireSample;
  fOnProgress = Script.fOnProgress;
  fEditRect = Script.fEditRect;
  fAttachedBitmap = Script.fAttachedBitmap;
  fParams_Std = Script.fParams_Std;
  fCustomProcs.clear();
  fCustomProcs.insert(fCustomProcs.end(), Script.fCustomProcs.begin(), Script.fCustomProcs.end());
  fStdLUTFuncs = Script.fStdLUTFuncs;
  fStdFuncs = Script.fStdFuncs;
}

void TBatchScript::AddCustomProcedure(TBatch_CustomProc proc) { fCustomProcs.push_back(std::move(proc)); }

// Later procedures move down one place, so an index kept from before the call may name another
// one.
void TBatchScript::DeleteProcedure(int32_t ix) {
  if (ix < 0 || ix >= static_cast<int32_t>(fCustomProcs.size())) throw std::out_of_range("List index out of bounds");
  fCustomProcs.erase(fCustomProcs.begin() + ix);
}

// The list order is the order of execution, so an exchange changes which procedure sees the
// other's result.
void TBatchScript::ExchangeProcedures(int32_t i, int32_t j) {
  const int32_t n = static_cast<int32_t>(fCustomProcs.size());
  if (i < 0 || j < 0 || i >= n || j >= n) throw std::out_of_range("List index out of bounds");
  std::swap(fCustomProcs[static_cast<size_t>(i)], fCustomProcs[static_cast<size_t>(j)]);
}

void TBatchScript::ClearAllcustomProcedures() { fCustomProcs.clear(); }

void TBatchScript::ExecuteScript() {
  // Taken once, before any layer changes pixels, so all layers work from the figures of the
  // incoming picture.
  if (fRequireSample) Batch_ComputeSampleData(fAttachedBitmap, fSampleData);
  if (std::any_of(fStdLUTFuncs.begin(), fStdLUTFuncs.end(), [](const auto& f) { return bool(f); })) RunLUTPass();
  if (std::any_of(fStdFuncs.begin(), fStdFuncs.end(), [](const auto& f) { return bool(f); })) RunFunctionPass();
  // A missing bitmap is an error only here, at the first non-empty procedure; the two passes above
  // just skip it.
  for (const TBatch_CustomProc& p : fCustomProcs) {
    if (!p) continue;
    if (!fAttachedBitmap) throw EBatchStepError("No picture is attached to the step");
    p(fSampleData, *fAttachedBitmap, fParams_Std);
  }
}

// The edit rectangle's Right and Bottom are exclusive, the results inclusive. Left -5 and Right 10
// on a picture 8 wide give x1 = 0 and x2 = 7. The initial rectangle 0,0,0,0 gives x2 = -1, so both
// passes do nothing until one is set.
bool TBatchScript::PassArea(int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2, int32_t& bpp, int32_t& last) const {
  if (!fAttachedBitmap || fAttachedBitmap->Width() <= 0 || fAttachedBitmap->Height() <= 0 || fAmount == 0)
    return false;
  Batch_PixelLayout(*fAttachedBitmap, bpp, last);
  if (bpp <= 0) return false;
  x1 = std::max(0, fEditRect.Left);
  y1 = std::max(0, fEditRect.Top);
  x2 = std::min(fAttachedBitmap->Width() - 1, fEditRect.Right - 1);
  y2 = std::min(fAttachedBitmap->Height() - 1, fEditRect.Bottom - 1);
  return x1 <= x2 && y1 <= y2;
}

void TBatchScript::Progress(int32_t row, int32_t top, int32_t lastRow) {
  // Reports on the first row and then every 100th. With top 0 and lastRow 400, row 100 reports 25.
  if (!fOnProgress || (row - top) % 100 != 0) return;
  int32_t span = lastRow - top;
  // A one-row area has span 0, which would divide by zero below.
  if (span < 2) span = 1;
  fOnProgress(this, static_cast<int32_t>(100.0 * (row - top) / span));
}

namespace {
// Sends the closing progress report also when a pass leaves by an exception.
struct TProgressEnd {
  TBatchScript* Script;
  const TBatchProgressEvent& Ev;
  ~TProgressEnd() {
    if (Ev) Ev(Script, 0);
  }
};
}  // namespace

// Calls each active function for all 256 byte values up front, then only looks results up. This
// works because a function sees nothing of the pixel but its one channel value.
void TBatchScript::RunLUTPass() {
  int32_t x1, y1, x2, y2, bpp, last;
  if (!PassArea(x1, y1, x2, y2, bpp, last)) return;
  std::array<std::array<uint8_t, 256>, 4> lut{};
  std::array<bool, 4> active{};
  for (int c = 0; c < 4; ++c) {
    active[c] = fStdLUTFuncs[c] && !fPreserveChannels[c];
    if (active[c])
      for (int x = 0; x < 256; ++x)
        lut[c][x] = Batch_ClampByte(fStdLUTFuncs[c](fParams_Std[c], fSampleData, static_cast<uint8_t>(x)));
  }
  // Created only once there is work, so a pass turned away by PassArea sends no report.
  TProgressEnd end{this, fOnProgress};
  for (int32_t y = y1; y <= y2; ++y) {
    Progress(y, y1, y2);
    uint8_t* p = static_cast<uint8_t*>(fAttachedBitmap->ScanLine(y)) + x1 * bpp;
    for (int32_t x = x1; x <= x2; ++x, p += bpp)
      for (int32_t c = 0; c <= last; ++c)
        if (active[c]) p[c] = lut[c][p[c]];
  }
}

// For functions that need the whole pixel: they are called for every pixel and active channel, so
// they cost far more than a lookup table.
void TBatchScript::RunFunctionPass() {
  int32_t x1, y1, x2, y2, bpp, last;
  if (!PassArea(x1, y1, x2, y2, bpp, last)) return;
  std::array<bool, 4> active{};
  for (int c = 0; c < 4; ++c) active[c] = fStdFuncs[c] && !fPreserveChannels[c];
  TProgressEnd end{this, fOnProgress};
  for (int32_t y = y1; y <= y2; ++y) {
    Progress(y, y1, y2);
    uint8_t* p = static_cast<uint8_t*>(fAttachedBitmap->ScanLine(y)) + x1 * bpp;
    for (int32_t x = x1; x <= x2; ++x, p += bpp) {
      // The pixel is copied before any channel is written; otherwise the function of a later
      // channel would see the new value of an earlier one. Channels the format lacks stay 0.
      TBatchBGRAbytearray px{0, 0, 0, 0};
      for (int32_t c = 0; c <= last; ++c) px[c] = p[c];
      const uint8_t gray = static_cast<uint8_t>((px[0] + px[1] + px[2]) / 3);
      for (int32_t c = 0; c <= last; ++c)
        if (active[c]) p[c] = Batch_ClampByte(fStdFuncs[c](fParams_Std[c], fSampleData, px, gray));
    }
  }
}

// ------------------------------------------------------------------ TBatchScriptLibrary

void TBatchScriptLibrary::Clear() {
  while (!fscriptList.empty()) fscriptList.pop_back();
}

// Each step is copied into a new object, but the copies still point to the same attached bitmaps
// as the originals.
void TBatchScriptLibrary::Assign(const TBatchScriptLibrary& Scriptlibrary) {
  if (&Scriptlibrary == this) return;
  Clear();
  for (const auto& s : Scriptlibrary.fscriptList) {
    auto n = std::make_unique<TBatchScript>();
    n->Assign(*s);
    fscriptList.push_back(std::move(n));
  }
}

void TBatchScriptLibrary::AddProc(int32_t procId, const std::string& scriptname, const std::string&,
                                  TBatch_CustomProc proc) {
  auto s = std::make_unique<TBatchScript>();
  s->SetId(procId);
  s->SetIDName(scriptname);
  s->AddCustomProcedure(std::move(proc));
  fscriptList.push_back(std::move(s));
}

// Takes ownership. Null is dropped because Assign dereferences each entry without a test.
void TBatchScriptLibrary::AddScript(std::unique_ptr<TBatchScript> script) {
  if (script) fscriptList.push_back(std::move(script));
}

// ------------------------------------------------------------------ sample statistics

uint8_t Batch_ClampByte(int32_t v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

// An unlisted format gives 0 bytes per pixel, which the callers test for before touching pixels.
void Batch_PixelLayout(const TBitmap& bmp, int32_t& bpp, int32_t& lastChannel) {
  switch (bmp.PixelFormat()) {
    case pf8bit: bpp = 1; lastChannel = 0; break;
    case pf15bit:
    case pf16bit: bpp = 2; lastChannel = 1; break;
    case pf24bit: bpp = 3; lastChannel = 2; break;
    case pf32bit: bpp = 4; lastChannel = 3; break;
    default: bpp = 0; lastChannel = -1; break;
  }
}

// Leaves the bitmap as it is when a size is not positive or the format has no known layout. The
// palette is carried over since 8-bit pixels are copied as raw indexes.
void Batch_ResizeNearest(TBitmap& bitmap, int32_t w, int32_t h) {
  const int32_t W = bitmap.Width(), H = bitmap.Height();
  if (W <= 0 || H < 1 || w < 1 || h < 1) return;
  int32_t bpp, last;
  Batch_PixelLayout(bitmap, bpp, last);
  if (bpp <= 0) return;
  TBitmap n;
  n.SetPixelFormat(bitmap.PixelFormat());
  n.Palette() = bitmap.Palette();
  n.SetSize(w, h);
  for (int32_t y = 0; y < h; ++y) {
    // The 64-bit product cannot overflow, and as y < h the quotient stays below H: 1000 rows to
    // 400 maps row 399 to 997.
    const int32_t sy = static_cast<int32_t>(static_cast<int64_t>(y) * H / h);
    const uint8_t* s = static_cast<const uint8_t*>(bitmap.ScanLine(sy));
    uint8_t* d = static_cast<uint8_t*>(n.ScanLine(y));
    for (int32_t x = 0; x < w; ++x) {
      const int32_t sx = static_cast<int32_t>(static_cast<int64_t>(x) * W / w);
      std::copy_n(s + sx * bpp, bpp, d + x * bpp);
    }
  }
  bitmap.Assign(n);
}

// Small pictures are enlarged too: 200 x 100 becomes 400 x 200. The lower limit of 1 keeps very
// thin pictures from losing a side: 10000 x 5 would round to a height of 0.
void Batch_MakeSample(TBitmap& sample, const TBitmap& source) {
  sample.Assign(source);
  const int32_t W = source.Width(), H = source.Height();
  if (W <= 0 || H <= 0) return;
  if (H < W)
    Batch_ResizeNearest(sample, 400, std::max(1, RoundHalfEven(H * 400.0 / W)));
  else
    Batch_ResizeNearest(sample, std::max(1, RoundHalfEven(W * 400.0 / H)), 400);
}

namespace {
// Lower tail: the first level p where p reaches the average or the levels below p hold threshold
// pixels; the upper tail the same downward from 255.
uint8_t TailMin(const std::array<int64_t, 256>& histo, int32_t avg, int64_t threshold) {
  // With threshold 0 the loop never runs and the result is 0; in TailMax it is then 255.
  int64_t below = 0;
  int32_t p = 0;
  while (p < avg && below < threshold) below += histo[static_cast<size_t>(p++)];
  return static_cast<uint8_t>(std::clamp(p, 0, 255));
}
uint8_t TailMax(const std::array<int64_t, 256>& histo, int32_t avg, int64_t threshold) {
  int64_t above = 0;
  int32_t p = 255;
  while (p > avg && above < threshold) above += histo[static_cast<size_t>(p--)];
  return static_cast<uint8_t>(std::clamp(p, 0, 255));
}
}  // namespace

// Without usable pixels data keeps its earlier contents, as do the entries of channels the format
// lacks.
void Batch_ComputeSampleData(const TBitmap* bitmap, TBatchSampleData& data) {
  if (!bitmap || bitmap->Empty()) return;
  TBitmap sample;
  Batch_MakeSample(sample, *bitmap);
  int32_t bpp, last;
  Batch_PixelLayout(sample, bpp, last);
  if (bpp <= 0 || sample.Empty()) return;
  std::array<std::array<int64_t, 256>, 4> histo{};
  std::array<int64_t, 4> sum{};
  std::array<int64_t, 256> gh{};
  int64_t gsum = 0;
  for (int32_t y = 0; y < sample.Height(); ++y) {
    const uint8_t* p = static_cast<const uint8_t*>(sample.ScanLine(y));
    for (int32_t x = 0; x < sample.Width(); ++x, p += bpp) {
      for (int32_t c = 0; c <= last; ++c) {
        sum[c] += p[c];
        ++histo[c][p[c]];
      }
      const int32_t b = p[0], g = last >= 1 ? p[1] : 0, r = last >= 2 ? p[2] : 0;
      const int32_t gray = std::clamp(RoundHalfEven(0.3 * r + 0.6 * g + 0.1 * b), 0, 255);
      gsum += gray;
      ++gh[static_cast<size_t>(gray)];
    }
  }
  const int64_t n = static_cast<int64_t>(sample.Width()) * sample.Height();
  // A thousandth of the pixels may be cut off at each end, so a few stray ones do not set the
  // range: 400 x 267 gives 106800 pixels and a threshold of 107.
  const int64_t threshold = RoundHalfEven(0.001 * static_cast<double>(n));
  for (int32_t c = 0; c <= last; ++c) {
    // The average has to be set first: both tail searches stop at it, which keeps minimum <=
    // average <= maximum.
    data.BGRAHistoAvg[c] = Batch_ClampByte(RoundHalfEven(static_cast<double>(sum[c]) / n));
    data.BGRAHistoMin[c] = TailMin(histo[c], data.BGRAHistoAvg[c], threshold);
    data.BGRAHistoMax[c] = TailMax(histo[c], data.BGRAHistoAvg[c], threshold);
  }
  data.grayhistoavg = Batch_ClampByte(RoundHalfEven(static_cast<double>(gsum) / n));
  data.grayhistomin = TailMin(gh, data.grayhistoavg, threshold);
  data.grayhistomax = TailMax(gh, data.grayhistoavg, threshold);
}
