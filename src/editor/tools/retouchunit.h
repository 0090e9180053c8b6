// The painting thread of the brush tools (paint, erase, history and clone brushes). One thread
// lives for the whole run and sleeps between strokes. For each stroke the main window hands it a
// copy of the brush, the paint brush tool's options, the target bitmap and the start point
// (Init) and wakes it (Start); the thread samples the cursor on the user-interface thread, places
// dabs along the sampled path at the brush step and paints each through the brush mask, the
// selection mask and the pen pressure. Stop ends the stroke.
//
// The thread paints into a copy of the target that it owns; the user-interface thread may use
// its own bitmaps freely meanwhile. Painted regions are posted to the user-interface thread,
// which brings the output's screen bitmap up to date from the copy under the copy's lock. After
// Stop, WaitForPassEnd returns once the pass in progress has finished; then PaintedBitmap holds
// the stroke's result for the main window to merge into the layer.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Zarvo_Editor_Brush_Types.h"
#include "editor/core/Zarvo_Editor_PaintPixels.h"
#include "editor/core/Zarvo_types.h"
#include "effects/pixlib.h"
#include "platform/Graphics.h"

class TVelqWinTab;
class TZarvo_EditingTool_PaintBrush;

// One pointer per row of a bitmap.
using tprowarray = std::vector<uint8_t*>;

// What the main window prepares for a stroke at mouse-down and hands to Init: the tool, the
// erase and clone sliders, the clone points and the work bitmaps it keeps for the stroke (the
// bitmaps must outlive the stroke). The edit mode, strength, colours, work area, selection mask
// and pattern map the thread takes from the editor core itself.
struct TRetouchThread_PaintingState {
  tzarvo_toolmode ToolMode = tmPaint;
  int32_t EraseStrength = 100;  // percent
  bool EraseRestore = false;    // erasing gives opacity back
  int32_t CloneAmount = 100;    // percent
  TPoint CloneSource, CloneAnchor;
  const TBitmap* History = nullptr;         // same size and format as the target
  const TBitmap* CloneSourceBmp = nullptr;
  const TBitmap* Texture = nullptr;         // the texture work bitmap
  const TBitmap* ConvSource = nullptr;      // prepared copies for the neighbourhood modes
  TBitmap* ConvWork = nullptr;
};

struct TRetouchThread_PaintingOptions {
  bool PreciseCursors = false;  // not used by the thread
  bool StopWithNoMove = false;  // paint only when the pointer moved
  int32_t Style = 0;            // not used by the thread
  bool RotateBrushes = false;   // turn the mask along the stroke
  int32_t Precision = 0;        // 1..100: more cursor samples per acquisition
  int32_t Tablet_Pressure_Var = 0;
};

struct TRetouchThread_AcquirePosition_Rcd {
  int64_t Time_old = 0;   // milliseconds
  int64_t Time_new = 0;
  int64_t DeltaTime = 0;  // 4 at the start of a stroke
  int32_t Buffer_size = 0;
  int32_t Buffer_StartIdx = 0;
  int32_t Buffer_StopIdx = 0;  // one past the last sample
  int32_t Buffer_MinX = 0, Buffer_MinY = 0, Buffer_MaxX = 0, Buffer_MaxY = 0;
};

// What the display control shows: the screen bitmap, with the brush outline (screen
// coordinates, drawn in exclusive-or) when Visible.
struct TRetouchThread_Outline {
  bool Visible = false;
  TPoint Centre;
  int32_t Radius = 0;
  bool HasCloneCircle = false;
  TPoint CloneCentre;
};

// The two alpha tables, [first][second] as first * 256 + second.
// TranspToAlphaTable[dab level][transparency]: the level a colour goes on with.
// AlphaToTranspTable[transparency][dab level]: the pixel's new transparency.
const std::array<uint8_t, 65536>& TranspToAlphaTable();
const std::array<uint8_t, 65536>& AlphaToTranspTable();

class Tretouchthread : public TObject {
public:
  // The thread starts at once and waits for a stroke.
  Tretouchthread();
  // Terminates the thread and waits for it, processing messages meanwhile (use TerminateAndWait
  // first where the wait must be bounded).
  ~Tretouchthread() override;
  Tretouchthread(const Tretouchthread&) = delete;
  Tretouchthread& operator=(const Tretouchthread&) = delete;

  // User-interface thread, before Start. Takes a brush copy (its unrotated mask only when
  // brushes turn), the options, a copy of the target (24-bit picture or the current image
  // layer's 32-bit bitmap) and the start point, and the painting state of the main window as it
  // is now. A stroke still being painted is stopped and waited for first.
  void Init(TObject* Img, TBitmap* BMP, const TZarvoBrush& Brush, const TZarvo_EditingTool_PaintBrush& PaintBrush,
            const TRetouchThread_PaintingState& State, int32_t x, int32_t y);
  void SetGraphicTablet(TVelqWinTab* Tablet) { fTablet = Tablet; }
  void Start();
  void Stop();
  // Asks the thread to end; a waiting thread wakes and ends.
  void Terminate();
  // Terminate, then processes messages until the thread has ended, for at most TimeoutMs; false
  // when it is still running then.
  bool TerminateAndWait(int32_t TimeoutMs);
  // Empties the row tables and frees the brush copy and the painted copy.
  void Finalize();
  void CheckStillRunning() {}
  // User-interface thread, after Stop: processes messages until the pass in progress has
  // finished and the screen shows its result.
  void WaitForPassEnd();

  // Stored for the main window; the dabs take their radius from the brush copy's mask.
  int32_t PE_Radius() const { return fPE_Radius; }
  void SetPE_Radius(int32_t Value) { fPE_Radius = Value; }
  int32_t Tablet_PressureVariation() const { return fTablet_PressureVar; }
  // Clamped to 100..1000.
  void SetTablet_PressureVariation(int32_t Value);
  bool Tablet_PressureSensitive() const { return fTablet_PressureSensitive; }
  void SetTablet_PressureSensitive(bool Value) { fTablet_PressureSensitive = Value; }
  // Copy of the running flag made on the user-interface thread.
  bool PeIsRunningSynch() const { return fPeIsRunningSynch; }
  // The stroke's result (the painted copy of the target); read it after WaitForPassEnd.
  TBitmap* PaintedBitmap() const { return fPaintBMP.get(); }
  // The dab radius of the stroke (half the brush copy's mask).
  int32_t DabRadius() const { return fR; }

  // Set by the main window. The cursor position in the display control's client coordinates
  // (user-interface thread; the thread converts it to picture coordinates).
  std::function<TPoint()> OnGetCursorPos;
  // The display control should show the output's screen bitmap now, with the outline.
  std::function<void(const TRetouchThread_Outline& Outline)> OnShowScreen;
  // The composed picture the screen shows under a layer target (default: the current display
  // buffer).
  TBitmap* DisplayBuffer = nullptr;

private:
  // The thread's own effects library object (the local convolution and the scaled copy), so
  // nothing is shared with the user-interface thread.
  Tmypix fPix;
  // The painting state, copied at Init so the thread never reads it while the user interface
  // changes it.
  struct TEnv : TRetouchThread_PaintingState {
    tzarvo_editmode EditMode = emColor;
    TPaintPixelSettings Colors;
    int32_t EditStrength = 100;
    TRect WorkArea;
    bool MaskActive = false;
    const TBitmap* MaskLevels = nullptr;  // the selection mask's picture; unselected at Mask_UncoveredLevel
    // The core's pattern map as it was at Init, indexed [x][y] as x * PatternHeight + y; empty
    // when there is none.
    int32_t PatternWidth = 0, PatternHeight = 0;
    std::vector<uint8_t> Pattern;
  };

  void Execute();
  void Pass(bool& first);
  void SyncRunningFlag();
  void AcquirePositions();
  float GetPressureFactor() const;
  void Dab_Paint();
  template <typename Op>
  void ForEachDabPixel(Op op);
  void Dab_Color(float p);
  void Dab_EditMode(float p);
  void Dab_Erase(float p);
  void Dab_History(float p);
  void Dab_Clone(float p);
  // Posts a painted picture region (inclusive) to the user-interface thread.
  void PostDirty(const TRect& R);
  // User-interface thread from here on. The screen bitmap brought up to date with the posted
  // regions: each region's screen rectangle (CalcZoomedRect) refreshed from the painted copy.
  void FlushDirty();
  void CalcZoomedRect(int32_t left, int32_t top, int32_t right, int32_t bottom);
  void RefreshScreenRect();
  void CopyZoomedToScreen();
  void ShowScreen();
  void ShowScreenWithOutline();
  TRetouchThread_Outline DrawBrushOutline() const;

  // The go event (manual reset): set = paint, reset = pause. Busy, under the same lock, tells
  // that the thread took the event and has not finished the stroke.
  struct TGoEvent {
    std::mutex M;
    std::condition_variable Cv;
    bool Set = false;
    bool Busy = false;
  };
  TGoEvent fPeGoEvent;
  std::atomic<bool> fTerminated{false};
  bool EventIsSet();

  std::thread fThread;
  std::atomic<bool> fFinished{false};

  TRetouchThread_AcquirePosition_Rcd fAcqPosRcd;
  TRetouchThread_PaintingOptions fPE_Options;
  std::atomic<int32_t> fPE_Radius{0};
  std::atomic<TVelqWinTab*> fTablet{nullptr};
  std::atomic<int32_t> fTablet_PressureVar{350};
  std::atomic<bool> fTablet_PressureSensitive{true};
  TObject* fAttachedImage = nullptr;
  TBitmap* fAttachedBMP = nullptr;  // the caller's target; read once, at Init
  std::unique_ptr<TZarvoBrush> fBrush;
  std::unique_ptr<TBitmap> fPaintBMP;  // the thread's copy of the target
  std::mutex fPaintLock;               // held while dabs write the copy or the screen reads it
  int32_t fR = 0;  // dab radius: half the brush copy's mask
  int32_t am = 0, bm = 0, memx = 0, memy = 0, mem1x = 0, mem1y = 0, mem2x = 0, mem2y = 0;
  // Screen rectangle of the last refreshed region, clipped to the display rectangle, rounded and
  // unrounded (user-interface thread).
  int32_t zoomedx1 = 0, zoomedy1 = 0, zoomedx2 = 0, zoomedy2 = 0;
  float szoomedx1 = 0, szoomedy1 = 0, szoomedx2 = 0, szoomedy2 = 0;
  int32_t bmp_width = 0, bmp_height = 0;
  tpbrushrowarray pbrusharray;
  tprowarray pPaintBMPArray;
  int32_t bmp_shiftby = 3;
  int32_t BMP_xl = 0, BMP_yl = 0, BMP_IntTras = 0, BMP_Blendmode = 0;
  std::vector<TPoint> ret_array;
  int32_t ret_counter = 0;
  int32_t ret_idx = -1;
  std::atomic<bool> fPeIsRunning{false};
  std::atomic<bool> fPeIsRunningSynch{false};
  TPoint fCurrentPt;
  double fSlope = 0;
  // The current dab: inclusive picture rectangle and its offset into the mask.
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0, ox = 0, oy = 0;
  TEnv fEnv;

  // Regions waiting for the user-interface thread.
  struct TRefreshState;
  std::shared_ptr<TRefreshState> fRefresh;
};

// The program's one painting thread, from PaintingThread_Create to PaintingThread_Free.
extern Tretouchthread* PaintingThread;
void PaintingThread_Create();
// Ends and frees the thread, waiting at most TimeoutMs for it. False when it did not end in time:
// it is then left running (never freed under its feet) and PaintingThread stays unset.
bool PaintingThread_Free(int32_t TimeoutMs = 5000);
