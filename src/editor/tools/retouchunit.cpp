/*
 * Paints brush strokes on a worker thread. Init copies the bitmap, the brush and the settings,
 * Start opens the event the thread waits for, and each pass then takes one sampled pointer
 * position, sets dabs along the way to it and posts the changed region. Sampling and screen
 * refresh run on the user-interface thread, while fPaintLock keeps a dab and a refresh from using
 * the bitmap together. Brush levels run inversely: 0 paints fully, 255 leaves the pixel alone. The
 * fourth byte of a layer pixel is likewise a transparency, not an opacity.
 */
#include "retouchunit.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>

#include "Qk_WinTab.h"
#include "Zarvo_Editor_Tool_PaintBrush_Types.h"
#include "editor/core/Zarvo_Editor_DisplayCoords.h"
#include "editor/core/Zarvo_Editor_LayerBlend.h"
#include "editor/core/Zarvo_Editor_Layers.h"
#include "editor/core/Zarvo_Editor_Mask.h"
#include "editor/core/Zarvo_Editor_Output.h"
#include "editor/core/Zarvo_Editor_Project.h"
#include "editor/core/Zarvo_Editor_Textures.h"
#include "editor/core/Zarvo_Editor_Undo.h"
#include "imaging/core/BlendingEngine.h"
#include "platform/Messages.h"


namespace {

// Halves go to the even neighbour in the default rounding mode: 2.5 gives 2 and 3.5 gives 4.
int32_t Rnd(double v) { return static_cast<int32_t>(std::nearbyint(v)); }

int64_t TickCount() {
  using namespace std::chrono;
  // The steady clock never runs backwards, so the time between two samplings cannot become
  // negative when the system time is set.
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

double Random01() {
  // One generator per thread, seeded at its first use, so that no lock is needed for each pixel.
  static thread_local std::mt19937 gen{std::random_device{}()};
  return std::uniform_real_distribution<double>(0.0, 1.0)(gen);
}

// The level a mask level v becomes with a strength f (v := round((1 - f) 255 + f v), applied
// only when asked) followed by the pressure p (v := round(255 - (255 - v) p)); one table per dab,
// so the pixels pay a look-up instead of two roundings.
std::array<uint8_t, 256> LevelMap(bool bStrength, double f, float p) {
  std::array<uint8_t, 256> m{};
  for (int32_t v0 = 0; v0 < 256; ++v0) {
    int32_t v = v0;
    // Level 255 stays 255 whatever the strength and pressure, so pixels outside the brush are not
    // touched. Level 0 becomes 128 at strength 0.5, and a pressure of 0.5 then turns 128 into 192.
    if (bStrength) v = Rnd((1 - f) * 255 + f * v);
    m[size_t(v0)] = static_cast<uint8_t>(Rnd(255 - (255 - v) * double(p)));
  }
  return m;
}

// The erase and clone strength: v := round(255 - (255 - v) c).
std::array<uint8_t, 256> ScaleMap(double c, float p) {
  std::array<uint8_t, 256> m{};
  for (int32_t v0 = 0; v0 < 256; ++v0) {
    // Algebraically the strength step of LevelMap: with c = 0.4, level 0 becomes 153 and 255 stays
    // 255.
    const int32_t v = Rnd(255 - (255 - v0) * c);
    m[size_t(v0)] = static_cast<uint8_t>(Rnd(255 - (255 - v) * double(p)));
  }
  return m;
}

// The remainder in C++ takes the sign of a, so -1 % 8 is -1 and is moved to 7. This lets patterns
// and textures repeat evenly to the left of and above the origin; n must be positive.
int32_t PositiveMod(int32_t a, int32_t n) {
  const int32_t m = a % n;
  return m < 0 ? m + n : m;
}

}  // namespace

// Gives the level at which the colour is mixed, indexed by v * 256 + T with v the brush level and
// T the pixel's transparency. Up to T = 127 the factor is 1 and v is kept. At T = 255 it is about
// 0.35, so level 200 becomes 70 and the paint counts for more, as the old colour is hardly visible
// there.
const std::array<uint8_t, 65536>& TranspToAlphaTable() {
  static const std::array<uint8_t, 65536> table = [] {
    std::array<uint8_t, 65536> t{};
    for (int32_t T = 0; T < 256; ++T) {
      const double A = 255 - T;
      const double g = std::min(A + 127, 255.0);
      const double f = std::pow(g / 255.0, 1.5 - A / 255.0);
      for (int32_t v = 0; v < 256; ++v) t[size_t(v * 256 + T)] = static_cast<uint8_t>(Rnd(v * f));
    }
    return t;
  }();
  return table;
}

// Gives the transparency after a dab, indexed by T * 256 + v, the opposite order to
// TranspToAlphaTable. Level 0 makes the pixel opaque, level 255 keeps T, and an opaque pixel stays
// opaque at every level. In between, the power curve softens the brush edge on transparent ground:
// T = 255 with v = 128 gives 200.
const std::array<uint8_t, 65536>& AlphaToTranspTable() {
  static const std::array<uint8_t, 65536> table = [] {
    std::array<uint8_t, 65536> t{};
    for (int32_t T = 0; T < 256; ++T) {
      const int32_t A = 255 - T;
      for (int32_t v = 0; v < 256; ++v) {
        const double s = 255 - v;
        const double f = std::pow(s / 255.0, 1.0 + 2.4 * std::sqrt((255.0 - A) / 255.0) * s / 255.0);
        const int32_t g = Rnd(255 * f);
        const int32_t A2 = ((255 - g) * A + 255 * g) / 255;
        t[size_t(T * 256 + v)] = static_cast<uint8_t>(255 - A2);
      }
    }
    return t;
  }();
  return table;
}

// Painted regions waiting for the user-interface thread; the posted work finds the thread
// through Owner, which its destructor clears.
struct Tretouchthread::TRefreshState {
  std::mutex M;
  bool HasDirty = false;
  // Set while one piece of posted work is outstanding; further regions only widen Dirty until it
  // runs.
  bool Posted = false;
  TRect Dirty;
  Tretouchthread* Owner = nullptr;
};

Tretouchthread* PaintingThread = nullptr;
namespace {
// A painting thread still there when the program ends (PaintingThread_Free never ran) gets the
// same bounded wait: the program's end must not wait for ever on a thread that does not end.
struct TPaintingThreadHolder {
  std::unique_ptr<Tretouchthread> P;
  ~TPaintingThreadHolder() {
    if (P && !P->TerminateAndWait(5000)) static_cast<void>(P.release());
  }
  explicit operator bool() const { return P != nullptr; }
  Tretouchthread* operator->() const { return P.get(); }
  Tretouchthread* get() const { return P.get(); }
  std::unique_ptr<Tretouchthread>::pointer release() { return P.release(); }
  void reset() { P.reset(); }
  TPaintingThreadHolder& operator=(std::unique_ptr<Tretouchthread> T) {
    P = std::move(T);
    return *this;
  }
} gPaintingThread;
}
void PaintingThread_Create() {
  if (gPaintingThread) return;
  gPaintingThread = std::make_unique<Tretouchthread>();
  PaintingThread = gPaintingThread.get();
}
bool PaintingThread_Free(int32_t TimeoutMs) {
  // Cleared first, because the wait below processes messages and their handlers must no longer
  // find the thread here.
  PaintingThread = nullptr;
  if (!gPaintingThread) return true;
  if (!gPaintingThread->TerminateAndWait(TimeoutMs)) {
    // A thread that does not end still uses its object: it is given up, not destroyed.
    static_cast<void>(gPaintingThread.release());
    return false;
  }
  gPaintingThread.reset();
  return true;
}

// ------------------------------------------------------------------ life

Tretouchthread::Tretouchthread() : fRefresh(std::make_shared<TRefreshState>()) {
  fRefresh->Owner = this;
  IsMainThread();  // the message layer learns the user-interface thread before the worker asks it
  ret_array.resize(100);
  // Started last, since Execute begins at once and uses the members prepared above.
  fThread = std::thread([this] { Execute(); });
}

Tretouchthread::~Tretouchthread() {
  Terminate();
  // The thread may be waiting for a synchronised call: keep the messages flowing until it ends.
  while (!fFinished) {
    ProcessMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  fThread.join();
  fRefresh->Owner = nullptr;
  Finalize();
}

// The brush row pointers point into fBrush, so they are dropped before it.
void Tretouchthread::Finalize() {
  pbrusharray.clear();
  pPaintBMPArray.clear();
  fBrush.reset();
}

void Tretouchthread::SetTablet_PressureVariation(int32_t Value) { fTablet_PressureVar = std::clamp(Value, 100, 1000); }

// The event stays open after this: passes follow one another until Stop closes it.
void Tretouchthread::Start() {
  {
    std::lock_guard<std::mutex> lk(fPeGoEvent.M);
    fPeGoEvent.Set = true;
  }
  fPeGoEvent.Cv.notify_all();
}

// Closes the event without waiting. A pass under way still completes; WaitForPassEnd waits for it.
void Tretouchthread::Stop() {
  std::lock_guard<std::mutex> lk(fPeGoEvent.M);
  fPeGoEvent.Set = false;
}

void Tretouchthread::Terminate() {
  // Set before the event is opened under the lock, so the waiting thread cannot test its condition
  // just too early and then sleep through the notification.
  fTerminated = true;
  {
    std::lock_guard<std::mutex> lk(fPeGoEvent.M);
    fPeGoEvent.Set = true;
  }
  fPeGoEvent.Cv.notify_all();
}

// True means only that Execute has ended; joining the thread is left to the destructor. A limit of
// zero or less tests the flag once and does not wait.
bool Tretouchthread::TerminateAndWait(int32_t TimeoutMs) {
  Terminate();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(TimeoutMs, 0));
  // The thread may be waiting for a synchronised call: keep the messages flowing until it ends.
  while (!fFinished) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    ProcessMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

bool Tretouchthread::EventIsSet() {
  std::lock_guard<std::mutex> lk(fPeGoEvent.M);
  return fPeGoEvent.Set;
}

void Tretouchthread::WaitForPassEnd() {
  WaitWhileBusy([this] {
    std::lock_guard<std::mutex> lk(fPeGoEvent.M);
    return fPeGoEvent.Busy;
  }, 1);
  // The last region may still be waiting in the message queue, so it is shown now.
  FlushDirty();
}

void Tretouchthread::Init(TObject* Img, TBitmap* BMP, const TZarvoBrush& Brush,
                          const TZarvo_EditingTool_PaintBrush& PaintBrush, const TRetouchThread_PaintingState& State,
                          int32_t x, int32_t y) {
  bool busy;
  {
    std::lock_guard<std::mutex> lk(fPeGoEvent.M);
    busy = fPeGoEvent.Busy;
  }
  // The worker reads the fields set below without a lock, so a running stroke has to end first.
  // Stop comes before the wait because Busy goes off only after the pass loop has been left.
  if (busy) {
    Stop();
    WaitForPassEnd();
  }
  fBrush.reset();
  fBrush = std::make_unique<TZarvoBrush>();
  fBrush->AssignParamsAndData(Brush, PaintBrush.RotateBrushes);
  fR = fBrush->MaskSize() / 2;
  fPE_Options = TRetouchThread_PaintingOptions{PaintBrush.PreciseCursors, PaintBrush.StopWithNoMove, PaintBrush.Style,
                                               PaintBrush.RotateBrushes, PaintBrush.Precision,
                                               PaintBrush.Tablet_Pressure_Var};
  fAttachedImage = Img;
  fAttachedBMP = BMP;
  fPaintBMP = std::make_unique<TBitmap>();
  if (BMP) fPaintBMP->Assign(*BMP);
  if (fPaintBMP->PixelFormat() != pf32bit && fPaintBMP->PixelFormat() != pf24bit) fPaintBMP->SetPixelFormat(pf24bit);
  bmp_width = fPaintBMP->Width();
  bmp_height = fPaintBMP->Height();
  BMP_xl = BMP_yl = BMP_IntTras = BMP_Blendmode = 0;
  // Only a 32-bit bitmap is taken as a layer with a position, transparency and blend mode of its
  // own; a 24-bit one lies at the origin. Positions stay in picture coordinates throughout, and
  // BMP_xl and BMP_yl are subtracted when a row or pixel is addressed.
  if (fPaintBMP->PixelFormat() == pf32bit) {
    bmp_shiftby = 4;
    if (const TZarvo_Output_Img_Layer* L = CurProject && CurOutput ? CurProject->CurLayer_Img() : nullptr) {
      BMP_xl = L->x();
      BMP_yl = L->y();
      BMP_IntTras = L->Transp();
      BMP_Blendmode = L->BlendMode();
    }
  } else {
    bmp_shiftby = 3;
  }
  pPaintBMPArray.assign(size_t(bmp_height), nullptr);
  // The row addresses are kept for the stroke, so fPaintBMP must not be resized or change its
  // format while they are in use.
  for (int32_t r = 0; r < bmp_height; ++r) pPaintBMPArray[size_t(r)] = static_cast<uint8_t*>(fPaintBMP->ScanLine(r));
  pbrusharray.assign(fBrush->fData.size(), nullptr);
  for (size_t r = 0; r < fBrush->fData.size(); ++r) pbrusharray[r] = fBrush->fData[r].data();
  fCurrentPt = TPoint{x, y};
  // memx is the newest position, mem1x the last painted one and mem2x the one before that.
  // Starting them equal makes the first distance be measured from the point where the stroke
  // begins.
  am = memx = mem1x = mem2x = x;
  bm = memy = mem1y = mem2y = y;
  ret_array.assign(100, TPoint{});
  ret_counter = 0;
  // ret_idx is the sample used last, so ret_idx == ret_counter - 1 means that none is left. With
  // no samples yet, this makes the first pass acquire some.
  ret_idx = -1;
  fTablet_PressureVar = 350;
  fTablet_PressureSensitive = true;
  fSlope = 0;

  // Copies only the base part of fEnv; the remaining fields are filled below.
  static_cast<TRetouchThread_PaintingState&>(fEnv) = State;
  if (fEnv.Texture && fEnv.Texture->Empty()) fEnv.Texture = nullptr;
  // The global settings are read once here, so the stroke keeps those it began with.
  fEnv.EditMode = CurrentEditMode;
  fEnv.Colors = PaintPixel_CurrentSettings();
  fEnv.EditStrength = EditStrength;
  fEnv.WorkArea = WorkArea;
  fEnv.MaskActive = SelectionMask && SelectionMask->Active && SelectionMask->BMP() &&
                    SelectionMask->BMP()->PixelFormat() == pf8bit;
  // Only a pointer is kept, so the mask bitmap has to outlive the stroke.
  fEnv.MaskLevels = fEnv.MaskActive ? SelectionMask->BMP() : nullptr;
  // The brush's pattern option reads the map the core built for it; a map whose rows do not
  // match its size counts as none.
  fEnv.PatternWidth = fEnv.PatternHeight = 0;
  fEnv.Pattern.clear();
  if (fBrush->UsePattern() && PatternMap_Width > 0 && PatternMap_Height > 0 &&
      PatternMap.size() == size_t(PatternMap_Width) &&
      std::all_of(PatternMap.begin(), PatternMap.end(), [](const auto& col) { return col.size() == size_t(PatternMap_Height); })) {
    fEnv.PatternWidth = PatternMap_Width;
    fEnv.PatternHeight = PatternMap_Height;
    // Columns are laid end to end, as ForEachDabPixel reads them: entry (px, py) is at px * height
    // + py, so with height 8 entry (2, 3) is at 19.
    fEnv.Pattern.reserve(size_t(PatternMap_Width) * size_t(PatternMap_Height));
    for (const auto& col : PatternMap)
      for (int32_t v : col) fEnv.Pattern.push_back(static_cast<uint8_t>(std::clamp(v, 0, 255)));
  }
  if (!DisplayBuffer && CurDisplay) DisplayBuffer = CurDisplay->DisplayBuffer();
  // Both tables are built now, so that the first dab does not have to wait for them.
  TranspToAlphaTable();
  AlphaToTranspTable();
}

// ------------------------------------------------------------------ the loop

void Tretouchthread::Execute() {
  // One turn of this loop is one stroke: report idle, wait for Start, run passes until Stop, show
  // the result.
  for (;;) {
    fPeIsRunning = false;
    Synchronize([this] { SyncRunningFlag(); });
    bool first = true;
    {
      std::unique_lock<std::mutex> lk(fPeGoEvent.M);
      fPeGoEvent.Cv.wait(lk, [this] { return fPeGoEvent.Set || fTerminated; });
      if (fTerminated) break;
      // Set under the same lock that saw the event open, so Init cannot find the thread idle once
      // it has begun a stroke.
      fPeGoEvent.Busy = true;
    }
    while (!fTerminated && EventIsSet()) {
      try {
        if (first) {
          fAcqPosRcd.DeltaTime = 4;
          // Makes the first sampling measure its time from the start of this stroke, not from the
          // end of the one before.
          fAcqPosRcd.Time_old = TickCount();
          fAcqPosRcd.Time_new = fAcqPosRcd.Time_old + 4;
        }
        fPeIsRunning = true;
        Synchronize([this] { SyncRunningFlag(); });
        // Stop may arrive during the synchronised call. With no sample left, Pass would read the
        // pointer again after the stroke was ended.
        if (!EventIsSet() && ret_idx >= ret_counter - 1) break;
        Pass(first);
      } catch (...) {
        // A failing pass is dropped; the stroke goes on with the next one.
      }
    }
    if (fPeIsRunning && !fTerminated) Synchronize([this] { ShowScreen(); });
    {
      std::lock_guard<std::mutex> lk(fPeGoEvent.M);
      fPeGoEvent.Busy = false;
    }
  }
  {
    std::lock_guard<std::mutex> lk(fPeGoEvent.M);
    fPeGoEvent.Busy = false;
  }
  fFinished = true;
}

// Run through Synchronize, so this second flag is written on the user-interface thread.
void Tretouchthread::SyncRunningFlag() { fPeIsRunningSynch = fPeIsRunning.load(); }

// Uses up one sample and covers the way from mem1 to it with dabs; new positions are acquired only
// when those already taken are spent.
void Tretouchthread::Pass(bool& first) {
  if (ret_idx == ret_counter - 1) Synchronize([this] { AcquirePositions(); });
  if (ret_idx + 1 >= ret_counter) return;  // nothing was sampled (the thread is ending)
  ++ret_idx;
  am = memx = ret_array[size_t(ret_idx)].X;
  bm = memy = ret_array[size_t(ret_idx)].Y;
  double e = std::hypot(double(memx - mem1x), double(memy - mem1y));
  if (!std::isfinite(e)) {
    am = bm = memx = mem1x = memy = mem1y = -fR;
    e = 0;
  }
  // With StopWithNoMove, a sample paints only when it lies more than one brush step from the last
  // painted position; the first one paints regardless of distance.
  bool paint = !fPE_Options.StopWithNoMove || first || fBrush->Step() < e;
  // Holds a sample back when the pointer has slowed down abruptly. After a horizontal move of 50
  // pixels, one of 10 fails because 10 < |10 - 50| = 40, while one of 30 passes because 30 >= 20.
  if (paint && !fBrush->LargeSteps() && fPE_Options.StopWithNoMove)
    paint = e >= std::abs(std::abs(memx - mem1x) - std::abs(mem1x - mem2x)) &&
            e >= std::abs(std::abs(memy - mem1y) - std::abs(mem1y - mem2y));
  // mem1 is not moved on here, so small movements add up until they are long enough to paint.
  if (!paint) return;
  // One dab per brush step: a distance of 25 with step 4 gives 6. A brush with large steps sets a
  // single dab at the new position.
  const int32_t n = fBrush->LargeSteps() ? 1 : std::max(1, Rnd(e / fBrush->Step()));
  if (fPE_Options.RotateBrushes) {
    const double alpha = GetAngleBetweenPoints(memx, memy, mem1x, mem1y);
    if (alpha != 0) fBrush->RotateBrush(alpha);
  }
  if (memx != mem1x) fSlope = double(memy - mem1y) / double(memx - mem1x);
  const TRect& wa = fEnv.WorkArea;
  // The dabs run from the new position back towards the old one and stop one spacing short of it,
  // as the pass before has painted that point. From 100 to 124 with n = 6 they fall on 124, 120,
  // 116, 112, 108 and 104.
  for (int32_t i = 0; i < n; ++i) {
    const int32_t k = n - i;
    const double cx = double(memx - mem1x) / n * k, cy = double(memy - mem1y) / n * k;
    // Moves along one axis need no slope, which also keeps the division below away from 0.
    // Otherwise the longer axis leads, and the other coordinate follows from its rounded value so
    // that the dab stays on the line.
    if (memx == mem1x || memy == mem1y) {
      am = mem1x + Rnd(cx);
      bm = mem1y + Rnd(cy);
    } else if (std::abs(memy - mem1y) < std::abs(memx - mem1x)) {
      am = mem1x + Rnd(cx);
      bm = mem1y + Rnd(fSlope * (am - mem1x));
    } else {
      bm = mem1y + Rnd(cy);
      am = mem1x + Rnd((bm - mem1y) / fSlope);
    }
    // The box is inclusive at both ends: radius 20 at 100 covers 80 to 119, which is 40 columns.
    x1 = am - fR;
    y1 = bm - fR;
    x2 = x1 + 2 * fR - 1;
    y2 = y1 + 2 * fR - 1;
    // ox and oy count the brush columns and rows cut off at the left and top. If x1 is -5 and the
    // limit 0, x1 becomes 0 and ox 5, so reading starts at brush column 5. Cuts at the right and
    // bottom need no offset.
    ox = oy = 0;
    const int32_t minx = std::max(BMP_xl, wa.Left), miny = std::max(BMP_yl, wa.Top);
    if (x1 < minx) {
      ox = minx - x1;
      x1 = minx;
    }
    if (y1 < miny) {
      oy = miny - y1;
      y1 = miny;
    }
    x2 = std::min({x2, wa.Right - 1, BMP_xl + bmp_width - 1});
    y2 = std::min({y2, wa.Bottom - 1, BMP_yl + bmp_height - 1});
    Dab_Paint();
  }
  TRect region{std::min(mem1x, memx) - fR, std::min(mem1y, memy) - fR, std::max(mem1x, memx) + fR,
               std::max(mem1y, memy) + fR};
  region.Left = std::max(region.Left, BMP_xl);
  region.Top = std::max(region.Top, BMP_yl);
  region.Right = std::min(region.Right, BMP_xl + bmp_width - 1);
  region.Bottom = std::min(region.Bottom, BMP_yl + bmp_height - 1);
  if (region.Right >= region.Left && region.Bottom >= region.Top) PostDirty(region);
  // A synchronised redraw holds up the painting, so after the first pass it is done only at the
  // first and the middle sample of a batch. For samples 10 to 19 the start is 10 and the stop 20,
  // which gives 10 and 15.
  if (first || ret_idx == fAcqPosRcd.Buffer_StartIdx ||
      ret_idx == (fAcqPosRcd.Buffer_StartIdx + fAcqPosRcd.Buffer_StopIdx) / 2) {
    std::this_thread::yield();
    Synchronize([this] { ShowScreenWithOutline(); });
  }
  mem2x = mem1x;
  mem2y = mem1y;
  mem1x = memx;
  mem1y = memy;
  first = false;
}

// Runs on the user-interface thread while the worker waits for it, so both can use the sample
// buffer without a lock.
void Tretouchthread::AcquirePositions() {
  if (fTerminated) return;
  TRetouchThread_AcquirePosition_Rcd& a = fAcqPosRcd;
  a.Time_new = TickCount();
  a.DeltaTime = a.Time_new - a.Time_old;
  a.Time_old = a.Time_new;
  const double P = std::sqrt(fPE_Options.Precision / 100.0);
  const double S = std::max(std::pow(std::min(fR / 240.0, 1.0), 2), 0.05);
  const double dx = std::abs(memx - mem1x), dy = std::abs(memy - mem1y);
  const double m = std::max(0.0, 0.5 - std::fabs(dx - dy) / (dx + dy + 1));
  // u is largest for a small brush at high precision with dx and dy about equal, and falls to 1
  // for moves along one axis or a radius of 240 and more. Precision 25, radius 24 and dx = dy give
  // P = 0.5, S = 0.05 and m = 0.5, hence round(5.75) = 6.
  const int32_t u = Rnd(20 * P * (1 - S) * m + 1);
  int32_t count = 1;
  if (!fBrush->LargeSteps() && fPE_Options.StopWithNoMove) {
    // The milliseconds since the last batch are taken off 20 u, so slow painting gets fewer
    // samples, but at least 2. After 30 ms, u = 6 gives 92 and u = 1 gives 2.
    count = std::max<int64_t>(0, Rnd(20.0 * u - double(a.DeltaTime))) + 2;
    if (fPE_Options.RotateBrushes) count = std::max(1, count / 2);
  }
  for (int32_t i = 0; i < count; ++i) {
    std::this_thread::yield();
    TPoint p{memx, memy};
    if (OnGetCursorPos) {
      const TPoint s = OnGetCursorPos();
      std::this_thread::yield();
      p = TPoint{ScreenToPictureX_Round(s.X), ScreenToPictureY_Round(s.Y)};
      if (CurProject && CurProject->Opt_Grid_Snap) SnapToGrid(p.X, p.Y);
    }
    // Samples are kept for the length of the stroke and the buffer only grows, so ret_idx stays
    // valid; Init starts it afresh.
    if (ret_counter >= int32_t(ret_array.size())) ret_array.resize(ret_array.size() + 1000);
    ret_array[size_t(ret_counter)] = p;
    if (i == 0) {
      a.Buffer_MinX = a.Buffer_MaxX = p.X;
      a.Buffer_MinY = a.Buffer_MaxY = p.Y;
    } else {
      a.Buffer_MinX = std::min(a.Buffer_MinX, p.X);
      a.Buffer_MaxX = std::max(a.Buffer_MaxX, p.X);
      a.Buffer_MinY = std::min(a.Buffer_MinY, p.Y);
      a.Buffer_MaxY = std::max(a.Buffer_MaxY, p.Y);
    }
    ++ret_counter;
  }
  a.Buffer_size = count;
  a.Buffer_StartIdx = ret_idx + 1;
  a.Buffer_StopIdx = ret_counter;
}

float Tretouchthread::GetPressureFactor() const {
  const TVelqWinTab* t = fTablet.load();
  if (!fTablet_PressureSensitive || !t || !t->Active()) return 1.0f;
  // Out of proximity the packet holds no current pressure: paint at full pressure.
  if (!t->InProximity()) return 1.0f;
  std::this_thread::yield();
  // With a variation of 350, a pressure of 175 gives 0.5, and 350 or more gives 1. The setter's
  // lower limit of 100 keeps the divisor above 0.
  const float f = std::min(1.0f, float(t->CurrentPressure()) / float(fTablet_PressureVar.load()));
  std::this_thread::yield();
  return f;
}

// ------------------------------------------------------------------ dabs

void Tretouchthread::Dab_Paint() {
  // A dab clipped away entirely has its right edge before its left, or its bottom above its top.
  if (x2 < x1 || y2 < y1) return;
  const float p = GetPressureFactor();
  // Held for one dab only, so that a screen refresh can come in between two dabs.
  std::lock_guard<std::mutex> lk(fPaintLock);
  switch (fEnv.ToolMode) {
    case tmeraselayer: return Dab_Erase(p);
    case tmPaint: return fEnv.EditMode == emColor ? Dab_Color(p) : Dab_EditMode(p);
    case tmHistoryBrush: return Dab_History(p);
    case tmCloneBrush: return Dab_Clone(p);
    default: return;
  }
}

// Calls op for the pixels of the clipped box that the selection and the brush let through, with
// the pixel's address, its picture position and its level. Pass has already clipped the box to the
// bitmap and the work area, so only the mask needs bounds tests here.
template <typename Op>
void Tretouchthread::ForEachDabPixel(Op op) {
  const bool crayon = fBrush->IsCrayon();
  const float density = fBrush->Density_Fract();
  const uint8_t* pattern = fEnv.Pattern.empty() ? nullptr : fEnv.Pattern.data();
  const int32_t pw = fEnv.PatternWidth, ph = fEnv.PatternHeight;
  const TBitmap* mask = fEnv.MaskActive ? fEnv.MaskLevels : nullptr;
  for (int32_t y = y1; y <= y2; ++y) {
    uint8_t* row = pPaintBMPArray[size_t(y - BMP_yl)];
    const uint8_t* brow = pbrusharray[size_t(y - y1 + oy)];
    const uint8_t* mrow = nullptr;
    if (mask) {
      if (y < 0 || y >= mask->Height()) continue;  // outside the picture nothing is selected
      mrow = static_cast<const uint8_t*>(mask->ScanLine(y));
    }
    for (int32_t x = x1; x <= x2; ++x) {
      if (mask && (x < 0 || x >= mask->Width() || mrow[x] == Mask_UncoveredLevel)) continue;
      // A density of 0.3 skips about 70 % of the pixels. The choice is drawn anew for each dab, so
      // going over a place again fills it in.
      if (crayon && Random01() > density) continue;
      int32_t v = brow[x - x1 + ox];
      if (v == 255) continue;
      if (pattern) {
        const int32_t px = PositiveMod(x, pw), py = PositiveMod(y, ph);
        // The pattern pushes the level towards 255, that is, towards less paint: level 100 under
        // pattern value 128 becomes 177. It is tied to picture coordinates, so neighbouring dabs
        // continue it.
        v = std::min(255, v + pattern[size_t(px) * size_t(ph) + size_t(py)] * (255 - v) / 255);
      }
      op(row + ptrdiff_t(x - BMP_xl) * bmp_shiftby, x, y, v);
    }
  }
}

void Tretouchthread::Dab_Color(float p) {
  const double f = fEnv.EditStrength / 100.0;
  const auto& t2a = TranspToAlphaTable();
  const auto& a2t = AlphaToTranspTable();
  const bool alpha = bmp_shiftby == 4;
  // The normal mode is the paint colour mixed in by the opacity, as the blend engine mixes it.
  const bool normal = fEnv.Colors.PaintBlendMode == 0;
  const int32_t c[3] = {GetBValue(fEnv.Colors.PaintColor), GetGValue(fEnv.Colors.PaintColor),
                        GetRValue(fEnv.Colors.PaintColor)};
  const std::array<uint8_t, 256> lm = LevelMap(true, f, p);
  ForEachDabPixel([&](uint8_t* px, int32_t, int32_t, int32_t v) {
    v = lm[size_t(v)];
    int32_t L = v;
    if (alpha) {
      // Both look-ups need the transparency from before the dab, so it is saved before px[3] is
      // overwritten.
      const int32_t T = px[3];
      L = t2a[size_t(v * 256 + T)];
      px[3] = a2t[size_t(T * 256 + v)];
    }
    if (normal) {
      // A level of 153 gives opacity 102, which moves a channel from 50 towards 200 by 60, to 110.
      const int32_t op = 255 - L;
      for (int32_t k = 0; k < 3; ++k)
        px[k] = static_cast<uint8_t>(op >= 255 ? c[k] : px[k] + op * (c[k] - px[k]) / 255);
    } else {
      PaintPixel_ByMode(fEnv.Colors, px[2], px[1], px[0], 0, 255 - L, 0, 0, 0);
    }
  });
}

// The convolution modes filter ConvSource into ConvWork around the dab and mix the result in by
// the brush level. The other modes compute their result from the painted pixel itself, so
// overlapping dabs act on what earlier ones left.
void Tretouchthread::Dab_EditMode(float p) {
  const tzarvo_editmode mode = fEnv.EditMode;
  if (mode >= emSharpen && mode <= emEmbossRight) {
    const TBitmap* src = fEnv.ConvSource;
    TBitmap* work = fEnv.ConvWork;
    // One pixel position serves all three bitmaps, so their sizes must agree; otherwise the dab
    // does nothing.
    if (!src || !work || work->Width() != bmp_width || work->Height() != bmp_height ||
        src->Width() != bmp_width || src->Height() != bmp_height || work->PixelFormat() != fPaintBMP->PixelFormat())
      return;
    const TRect& wa = fEnv.WorkArea;
    // The mode's distance from emSharpen picks the kernel and divisor, so the order of the modes
    // and of both tables must match.
    const int32_t k = mode - emSharpen;
    fPix.LocalConvolution(*work, *src, TRect{wa.Left - BMP_xl, wa.Top - BMP_yl, wa.Right - BMP_xl, wa.Bottom - BMP_yl},
                          EditMode_Kernels[k], EditMode_KernelDivisors[k], am - BMP_xl, bm - BMP_yl, fR);
    const std::array<uint8_t, 256> lm = LevelMap(false, 1, p);
    ForEachDabPixel([&](uint8_t* px, int32_t x, int32_t y, int32_t v) {
      v = lm[size_t(v)];
      const auto* w = static_cast<const uint8_t*>(work->ScanLine(y - BMP_yl)) + ptrdiff_t(x - BMP_xl) * bmp_shiftby;
      // Level 0 takes the filtered value and 255 keeps the old one: filtered 200, old 100 and
      // level 51 give 180.
      for (int32_t c = 0; c < 3; ++c) px[c] = static_cast<uint8_t>((w[c] * 255 + (px[c] - w[c]) * v) / 255);
    });
    return;
  }
  const auto& a2t = AlphaToTranspTable();
  const bool alpha = bmp_shiftby == 4;
  const int32_t op = Rnd(fEnv.EditStrength * 2.55);
  const TBitmap* tex = mode == emTexture ? fEnv.Texture : nullptr;
  const int32_t tbpp = tex && tex->PixelFormat() == pf32bit ? 4 : 3;
  // The strength is already in op, so this table carries only the pressure; otherwise the strength
  // would count twice.
  const std::array<uint8_t, 256> lm = LevelMap(false, 1, p);
  ForEachDabPixel([&](uint8_t* px, int32_t x, int32_t y, int32_t v) {
    v = lm[size_t(v)];
    if (alpha) {
      const int32_t T = px[3];
      px[3] = a2t[size_t(T * 256 + v)];
    }
    uint8_t sR = 255, sG = 255, sB = 255;
    if (tex) {
      // The texture repeats from the picture's origin, not from the dab, so separate strokes join
      // up.
      const auto* t = static_cast<const uint8_t*>(tex->ScanLine(PositiveMod(y, tex->Height()))) +
                      ptrdiff_t(PositiveMod(x, tex->Width())) * tbpp;
      sB = t[0];
      sG = t[1];
      sR = t[2];
    }
    // Worked on in copies, because the old channel values are still needed for the mix by level
    // below.
    uint8_t r = px[2], g = px[1], b = px[0];
    PaintPixel_ByMode(fEnv.Colors, r, g, b, mode, op, sR, sG, sB);
    const uint8_t res[3] = {b, g, r};
    for (int32_t c = 0; c < 3; ++c) px[c] = static_cast<uint8_t>((v * (px[c] - res[c]) + res[c] * 255) / 255);
  });
}

void Tretouchthread::Dab_Erase(float p) {
  // A 24-bit bitmap has no transparency byte to erase.
  if (bmp_shiftby != 4) return;
  const auto& a2t = AlphaToTranspTable();
  const double c = fEnv.EraseStrength / 100.0;
  const bool restore = fEnv.EraseRestore;
  // Restoring uses the pressure alone; the erase strength applies only to erasing.
  const std::array<uint8_t, 256> lm = restore ? LevelMap(false, 1, p) : ScaleMap(c, p);
  ForEachDabPixel([&](uint8_t* px, int32_t, int32_t, int32_t v) {
    v = lm[size_t(v)];
    const int32_t T = px[3];
    // Only the transparency changes. The colours stay beneath it, which lets the restore mode
    // bring them back. At level 153 an opaque pixel goes to 102, and a second such dab takes it to
    // 164.
    px[3] = restore ? a2t[size_t(T * 256 + v)] : static_cast<uint8_t>(255 - (v * (255 - T)) / 255);
  });
}

void Tretouchthread::Dab_History(float p) {
  const TBitmap* h = fEnv.History;
  if (!h || h->Width() != bmp_width || h->Height() != bmp_height || h->PixelFormat() != fPaintBMP->PixelFormat())
    return;
  const int32_t nb = bmp_shiftby;
  const std::array<uint8_t, 256> lm = LevelMap(false, 1, p);
  ForEachDabPixel([&](uint8_t* px, int32_t x, int32_t y, int32_t v) {
    v = lm[size_t(v)];
    const auto* hp = static_cast<const uint8_t*>(h->ScanLine(y - BMP_yl)) + ptrdiff_t(x - BMP_xl) * nb;
    // For a layer the fourth byte is mixed too, so the earlier transparency comes back with the
    // colours.
    for (int32_t c = 0; c < nb; ++c) px[c] = static_cast<uint8_t>((hp[c] * (255 - v) + px[c] * v) / 255);
  });
}

void Tretouchthread::Dab_Clone(float p) {
  const TBitmap* src = fEnv.CloneSourceBmp;
  if (!src || src->Empty()) return;
  const auto& t2a = TranspToAlphaTable();
  const auto& a2t = AlphaToTranspTable();
  const bool alpha = bmp_shiftby == 4;
  const double c = fEnv.CloneAmount / 100.0;
  const int32_t sbpp = src->PixelFormat() == pf32bit ? 4 : 3;
  // The offset is fixed for the stroke: source (300, 200) and anchor (100, 150) give (200, 50), so
  // painting at (110, 150) reads (310, 200).
  const int32_t dx = fEnv.CloneSource.X - fEnv.CloneAnchor.X, dy = fEnv.CloneSource.Y - fEnv.CloneAnchor.Y;
  const std::array<uint8_t, 256> lm = ScaleMap(c, p);
  ForEachDabPixel([&](uint8_t* px, int32_t x, int32_t y, int32_t v) {
    const int32_t sx = x + dx, sy = y + dy;
    // Tested before anything is written, so a pixel without a source keeps its transparency as
    // well.
    if (sx < 0 || sy < 0 || sx >= src->Width() || sy >= src->Height()) return;
    v = lm[size_t(v)];
    int32_t L = v;
    if (alpha) {
      const int32_t T = px[3];
      L = t2a[size_t(v * 256 + T)];
      px[3] = a2t[size_t(T * 256 + v)];
    }
    const auto* s = static_cast<const uint8_t*>(src->ScanLine(sy)) + ptrdiff_t(sx) * sbpp;
    PaintPixel_ByMode(fEnv.Colors, px[2], px[1], px[0], 18, 255 - L, s[2], s[1], s[0]);
  });
}

// ------------------------------------------------------------------ screen

void Tretouchthread::PostDirty(const TRect& R) {
  std::shared_ptr<TRefreshState> st = fRefresh;
  bool post = false;
  {
    std::lock_guard<std::mutex> lk(st->M);
    if (st->HasDirty) {
      st->Dirty = TRect{std::min(st->Dirty.Left, R.Left), std::min(st->Dirty.Top, R.Top),
                        std::max(st->Dirty.Right, R.Right), std::max(st->Dirty.Bottom, R.Bottom)};
    } else {
      st->Dirty = R;
      st->HasDirty = true;
    }
    if (!st->Posted) post = st->Posted = true;
  }
  // The work holds the shared state, not this object, so it can still run after the thread object
  // is gone and then finds no owner.
  if (post)
    PostToMainThread([st] {
      if (st->Owner) st->Owner->FlushDirty();
    });
}

void Tretouchthread::FlushDirty() {
  TRect r;
  {
    std::lock_guard<std::mutex> lk(fRefresh->M);
    // Cleared even when nothing is dirty, as after an earlier direct flush, so that the next
    // region posts new work.
    fRefresh->Posted = false;
    if (!fRefresh->HasDirty) return;
    fRefresh->HasDirty = false;
    r = fRefresh->Dirty;
  }
  // The state's lock has been released by now, so a worker adding a region does not wait for the
  // drawing. This lock keeps dabs out while the pixels are read.
  std::lock_guard<std::mutex> lk(fPaintLock);
  CalcZoomedRect(r.Left, r.Top, r.Right, r.Bottom);
  RefreshScreenRect();
}

void Tretouchthread::CalcZoomedRect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  szoomedx1 = static_cast<float>(PictureToScreenX(left));
  szoomedy1 = static_cast<float>(PictureToScreenY(top));
  szoomedx2 = static_cast<float>(PictureToScreenX(right));
  szoomedy2 = static_cast<float>(PictureToScreenY(bottom));
  zoomedx1 = PictureToScreenX_Round(left);
  zoomedy1 = PictureToScreenY_Round(top);
  zoomedx2 = PictureToScreenX_Round(right);
  zoomedy2 = PictureToScreenY_Round(bottom);
  const TRect& dr = DisplayRect;
  szoomedx1 = std::max(szoomedx1, float(dr.Left));
  szoomedy1 = std::max(szoomedy1, float(dr.Top));
  szoomedx2 = std::min(szoomedx2, float(dr.Right));
  szoomedy2 = std::min(szoomedy2, float(dr.Bottom));
  // A region wholly outside the display ends up with its right before its left, or its bottom
  // above its top, and RefreshScreenRect then draws nothing.
  zoomedx1 = std::max(zoomedx1, dr.Left);
  zoomedy1 = std::max(zoomedy1, dr.Top);
  zoomedx2 = std::min(zoomedx2, dr.Right);
  zoomedy2 = std::min(zoomedy2, dr.Bottom);
}

void Tretouchthread::RefreshScreenRect() {
  if (!CurOutput || !fPaintBMP || fPaintBMP->Empty()) return;
  TBitmap& screen = *CurOutput->Screen();
  if (screen.Empty() || screen.PixelFormat() != pf24bit) return;
  const int32_t zx1 = std::max(zoomedx1, 0), zy1 = std::max(zoomedy1, 0);
  const int32_t zx2 = std::min(zoomedx2, screen.Width() - 1), zy2 = std::min(zoomedy2, screen.Height() - 1);
  if (zx2 < zx1 || zy2 < zy1) return;
  if (bmp_shiftby == 3) {
    if (ZoomFactor >= 1.0f)
      Display_CopyZoomedRect(TRect{zx1, zy1, zx2, zy2}, screen, *fPaintBMP);
    else
      CopyZoomedToScreen();
    return;
  }
  // A layer's own picture: shown blended over the composed picture with the layer's mode.
  const TBitmap* back = DisplayBuffer;
  // A layer transparency of 40 gives 153; a pixel whose own transparency is 55 is then blended at
  // 200 * 153 / 255 = 120.
  const int32_t layerOp = 255 - Rnd(BMP_IntTras * 2.55);
  const TBlendingEngine& be = BlendEngine_Get();
  try {
    for (int32_t r = zy1; r <= zy2; ++r) {
      const int32_t py = ScreenToPictureY_Round(r);
      const int32_t ty = py - BMP_yl;
      if (ty < 0 || ty >= bmp_height) continue;
      if (back && (py < 0 || py >= back->Height())) continue;
      auto* d = static_cast<uint8_t*>(screen.ScanLine(r));
      const uint8_t* t = pPaintBMPArray[size_t(ty)];
      const auto* b = back ? static_cast<const uint8_t*>(back->ScanLine(py)) : nullptr;
      const int32_t bbpp = back && back->PixelFormat() == pf32bit ? 4 : 3;
      for (int32_t c = zx1; c <= zx2; ++c) {
        const int32_t px = ScreenToPictureX_Round(c);
        const int32_t tx = px - BMP_xl;
        if (tx < 0 || tx >= bmp_width) continue;
        if (back && (px < 0 || px >= back->Width())) continue;
        const uint8_t* f = t + ptrdiff_t(tx) * 4;
        uint8_t* o = d + ptrdiff_t(c) * 3;
        // Without a composed picture, the pixel already on the screen serves as the background.
        const uint8_t* g = b ? b + ptrdiff_t(px) * bbpp : o;
        const int32_t op = (255 - f[3]) * layerOp / 255;
        be.BlendPixels(BMP_Blendmode, op, f[2], f[1], f[0], g[2], g[1], g[0], o[2], o[1], o[0], 127);
      }
    }
  } catch (const std::exception&) {
    // The rest of this region stays as it was.
  }
  screen.Changed();
}

void Tretouchthread::CopyZoomedToScreen() {
  TBitmap& screen = *CurOutput->Screen();
  // The zoomed corners are the last pixels included, so 1 is added to get the edge beyond them.
  fPix._CopyRect(DisplaySmoothing, *fPaintBMP, screen,
                 TRect{ScreenToPictureX_Round(zoomedx1), ScreenToPictureY_Round(zoomedy1),
                       ScreenToPictureX_Round(zoomedx2 + 1), ScreenToPictureY_Round(zoomedy2 + 1)},
                 TRect{zoomedx1, zoomedy1, zoomedx2 + 1, zoomedy2 + 1});
  screen.Changed();
}

void Tretouchthread::ShowScreen() {
  FlushDirty();
  if (OnShowScreen) OnShowScreen(TRetouchThread_Outline{});
}

void Tretouchthread::ShowScreenWithOutline() {
  FlushDirty();
  if (OnShowScreen) OnShowScreen(DrawBrushOutline());
}

TRetouchThread_Outline Tretouchthread::DrawBrushOutline() const {
  TRetouchThread_Outline o;
  // The outline is filled in only for the first sample of a batch; the redraw at the middle one
  // gets it as constructed.
  if (ret_idx != fAcqPosRcd.Buffer_StartIdx) return o;
  o.Visible = true;
  o.Centre = TPoint{PictureToScreenX_Round(memx), PictureToScreenY_Round(memy)};
  o.Radius = Rnd(fR * ZoomFactor);
  if (fEnv.ToolMode == tmCloneBrush) {
    o.HasCloneCircle = true;
    // The same offset as in Dab_Clone, so the second circle marks the place being read.
    const TPoint s{fEnv.CloneSource.X + memx - fEnv.CloneAnchor.X, fEnv.CloneSource.Y + memy - fEnv.CloneAnchor.Y};
    o.CloneCentre = TPoint{PictureToScreenX_Round(s.X), PictureToScreenY_Round(s.Y)};
  }
  return o;
}
