// The end of a held-mouse operation: the painted working picture written back into the active
// layer or the background (through the selection mask when one is active), the selection grown at
// a click, the crop drag turned into the work area, the stroke's scratch objects released; and the
// source picture of the history brush.
#include "FormMain_Zarvo.h"

#include <QApplication>
#include <QComboBox>
#include <algorithm>
#include <cmath>
#include <filesystem>

#include "FormMain_SelectionMask.h"
#include "editor/core/Zarvo_Editor_ColorSelect.h"
#include "editor/core/Zarvo_Editor_LayerBlend.h"
#include "editor/core/Zarvo_Editor_LayerOps.h"
#include "editor/core/Zarvo_Editor_Mask.h"
#include "editor/core/Zarvo_Editor_OpenSave.h"
#include "editor/core/Zarvo_Editor_Output.h"
#include "editor/core/Zarvo_Editor_Undo.h"
#include "editor/core/Zarvo_Editor_UndoRing.h"
#include "editor/core/Zarvo_Editor_WorkingFiles.h"
#include "Slider.h"

namespace {

// Hourglass for the time of a merge or a selection; the default cursor comes back after errors too.
struct THourglass {
  // Qt stacks override cursors, so each instance must undo exactly one push; scope exit guarantees
  // the pairing.
  THourglass() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~THourglass() { QApplication::restoreOverrideCursor(); }
};

// Rounds to nearest; in the default rounding mode halves go to the even number, so 2.5 becomes 2
// and 3.5 becomes 4.
int32_t Rnd(double v) { return static_cast<int32_t>(std::nearbyint(v)); }

// Right and Bottom are the last pixel here, 799 and 599 for an 800 x 600 picture, unlike WorkArea,
// whose Right and Bottom lie one past it.
TRect PictureRectInclusive() {
  const TBitmap* b = CurOutput->Back_BMP();
  return TRect{0, 0, b->Width() - 1, b->Height() - 1};
}

// The picture under the active layer with the layer drawn plainly over it: the unpainted state of
// a stroke painted through the display buffer.
void ComposeUnpainted(TBitmap& Target, const TBitmap* Layer, int32_t Active) {
  if (Active > 0) {
    Compose_UpToActiveLayer(*CurOutput, BlendEngine_Get(), Target);
    if (Layer) Layer_BlendInRect(Target, *Layer, Active, PictureRectInclusive(), true);
  } else {
    Target.Assign(*CurOutput->Back_BMP());
  }
  // Callers get pf24bit whichever branch filled Target.
  if (Target.PixelFormat() != pf24bit) Target.SetPixelFormat(pf24bit);
}

// The combo box index is cast straight to the enum, so the order of its entries must follow
// tZarvo_SelectionMode. A missing box or an index of -1 gives mode 0.
tZarvo_SelectionMode CurrentSelectionMode(const QObject* W) {
  const QComboBox* c = W->findChild<QComboBox*>(QStringLiteral("ComboBox_SelMode"));
  return static_cast<tZarvo_SelectionMode>(c ? std::max(0, c->currentIndex()) : 0);
}

}  // namespace

// Writes the finished stroke back by one of three routes: the 32-bit layer copy if the stroke used
// one, the display buffer's colours into the layer, or the display buffer as the new background.
// An active mask is applied first, in the painted bitmap itself. Call it before
// Stroke_FreeBuffers, which discards the 32-bit copy that decides the route.
void TFormMain_Zarvo::Stroke_CommitToLayer() {
  if (!CurProject || !CurOutput || !CurDisplay) return;
  const tzarvo_toolmode m = CurToolMode();
  const int32_t n = m;
  // The test uses the enum's numeric values: modes 3, 20 to 35 and those from 38 up go on to
  // commit. Renumbering tzarvo_toolmode changes which tools write to the picture.
  if (n <= 2 || (n >= 4 && n <= 19) || n == 36 || n == 37) return;
  if (m == tmBezier && Mouse_ClickCount > 0) return;
  const int32_t active = CurProject->activelayer();
  TBitmap& db = *CurDisplay->DisplayBuffer();
  if (db.Empty()) return;
  if (SelectionMask && SelectionMask->Active && SelectionMask->BMP() && !SelectionMask->BMP()->Empty()) {
    // The stored layer has not been overwritten yet, so it still supplies the state before the
    // stroke; this read must stay ahead of Layer_SetBitmap.
    std::unique_ptr<TBitmap> unpainted;
    if (active > 0) {
      unpainted = std::make_unique<TBitmap>();
      Layer_GetBitmap(false, active, *unpainted);
    }
    Stroke_MergeThroughMask(Stroke_LayerBitmap32 ? *Stroke_LayerBitmap32 : db, unpainted.get());
  }
  if (Stroke_LayerBitmap32 && active > 0) {
    Layer_SetBitmap(active, *Stroke_LayerBitmap32, true);
    Output_InvalidateBuilt(Reb_SpecImgLayers, active, active);
  } else if (active > 0) {
    TBitmap layer;
    Layer_GetBitmap(false, active, layer);
    CopiaBitmapLavoroSuLayer(db, layer);
    Layer_SetBitmap(active, layer, true);
    Output_InvalidateBuilt(Reb_SpecImgLayers, active, active);
  } else {
    CurOutput->Back_BMP()->Assign(db);
    // A changed background affects everything composed over it, so the rebuild is not limited to
    // one layer as above.
    Output_InvalidateBuilt(Reb_All, -1, -1);
  }
}

// Copies colour only, leaving the layer's alpha bytes as they are. WorkBMP is in picture
// coordinates and layerBMP in its own, offset by the layer position.
void TFormMain_Zarvo::CopiaBitmapLavoroSuLayer(TBitmap& WorkBMP, TBitmap& layerBMP) {
  const TZarvo_Output_Img_Layer* L = CurProject ? CurProject->CurLayer_Img() : nullptr;
  if (!L || layerBMP.PixelFormat() != pf32bit || WorkBMP.PixelFormat() != pf24bit) return;
  const int32_t fx = L->x(), fy = L->y();
  // The part of the layer inside both the picture and the working picture.
  const int32_t x0 = std::max(fx, 0), y0 = std::max(fy, 0);
  // Bounds are inclusive. A layer 50 wide at x = -10 over a picture and working picture 30 wide
  // gives x0 = 0 and x1 = min(39, 29) = 29, with reading of the layer starting at its column 10.
  const int32_t x1 = std::min({fx + layerBMP.Width() - 1, CurOutput->Back_BMP()->Width() - 1, WorkBMP.Width() - 1});
  const int32_t y1 = std::min({fy + layerBMP.Height() - 1, CurOutput->Back_BMP()->Height() - 1, WorkBMP.Height() - 1});
  for (int32_t y = y0; y <= y1; ++y) {
    const auto* w = static_cast<const uint8_t*>(WorkBMP.ScanLine(y));
    auto* l = static_cast<uint8_t*>(layerBMP.ScanLine(y - fy));
    for (int32_t x = x0; x <= x1; ++x) {
      uint8_t* p = l + (x - fx) * 4;
      if (p[3] == AlphaNotConst) continue;  // uncovered pixels keep their colour
      const uint8_t* q = w + x * 3;
      p[0] = q[0];
      p[1] = q[1];
      p[2] = q[2];
    }
  }
}

// Merges in Painted, which the caller then writes back. A 32-bit layer stroke is merged against
// the untouched layer; otherwise the whole unpainted picture is composed for comparison. The
// caller must have checked that the project, the mask and its bitmap exist.
void TFormMain_Zarvo::Stroke_MergeThroughMask(TBitmap& Painted, TBitmap* UnpaintedLayer) {
  THourglass hourglass;
  const int32_t active = CurProject->activelayer();
  const TBitmap& mask = *SelectionMask->BMP();
  // WorkArea excludes its right and bottom edges, while the merge takes the last pixel included.
  const TRect wa{WorkArea.Left, WorkArea.Top, WorkArea.Right - 1, WorkArea.Bottom - 1};
  if (Stroke_LayerBitmap32 && active > 0 && UnpaintedLayer) {
    Mask_MergeProcessedLayer(*CurProject->CurLayer_Img(), 1, Painted, mask, *UnpaintedLayer);
    return;
  }
  TBitmap unpainted;
  ComposeUnpainted(unpainted, UnpaintedLayer, active);
  if (unpainted.Width() != Painted.Width() || unpainted.Height() != Painted.Height()) return;
  Mask_MergeProcessed(1, unpainted, Painted, wa, mask);
}

void TFormMain_Zarvo::Stroke_FreeBuffers() {
  // A series that ends without a finished shape lets the pointer go as well.
  Env_ReleaseCursor();
  // The texture bitmap object is kept and only emptied, whereas the buffers below are destroyed,
  // so a null pointer there means the stroke has none.
  if (Stroke_TextureBitmap) {
    Stroke_TextureBitmap->SetSize(0, 0);
    Stroke_TextureBitmap->SetPixelFormat(pf24bit);
  }
  Stroke_Snapshot.reset();
  Stroke_SourceBitmap.reset();
  Stroke_LayerBitmap32.reset();
  Stroke_DrawnPoints.clear();
}

// ------------------------------------------------------------------ selection at a click

namespace {
// What the colour range or magic wand grew (the engine's mask over the work area) joins the
// selection mask's pixels.
void MarkGrownSelection() {
  // Marks are only set, never cleared, so pixels seeded by Check_Azzeramask survive. The engine's
  // mask is cleared once it has been copied.
  const int32_t w = CurOutput->Back_BMP()->Width();
  for (int32_t y = WorkArea.Top; y < WorkArea.Bottom; ++y)
    for (int32_t x = WorkArea.Left; x < WorkArea.Right; ++x)
      if (BEMask_ValueAt(x, y) && size_t(y) * w + x < Mask_PixelData.size())
        Mask_PixelData[size_t(y) * w + x] = 1;
  BEMask_Clear();
}
}  // namespace

void TFormMain_Zarvo::Selection_ByColorClick() {
  const TPoint d = Mouse_DownPoint;
  if (d.X < WorkArea.Left || d.X >= WorkArea.Right || d.Y < WorkArea.Top || d.Y >= WorkArea.Bottom) return;
  // The array has to be prepared before the search, since MarkGrownSelection skips indexes beyond
  // its size and adds to whatever it holds.
  Check_Azzeramask(CurrentSelectionMode(this));
  THourglass hourglass;
  Selection_ByColorRange(*CurDisplay->DisplayBuffer(), d.X, d.Y, WorkArea.Left, WorkArea.Top, WorkArea.Right - 1,
                         WorkArea.Bottom - 1, Stroke_ColorSelectParams);
  MarkGrownSelection();
}

void TFormMain_Zarvo::Selection_MagicWandClick() {
  const TPoint d = Mouse_DownPoint;
  if (d.X < WorkArea.Left || d.X >= WorkArea.Right || d.Y < WorkArea.Top || d.Y >= WorkArea.Bottom) return;
  // Same order as the colour range: prepare the array, grow the region, then mark it.
  Check_Azzeramask(CurrentSelectionMode(this));
  THourglass hourglass;
  Selection_MagicWand(*CurDisplay->DisplayBuffer(), d.X, d.Y, WorkArea.Left, WorkArea.Top, WorkArea.Right - 1,
                      WorkArea.Bottom - 1, Stroke_ColorSelectParams);
  MarkGrownSelection();
}

// ------------------------------------------------------------------ history brush

int32_t TFormMain_Zarvo::HistorySlider_Position() const {
  // The slider is looked up at each call because the tools window may be absent; the fallback
  // field then holds the position.
  QWidget* tools = ToolsWindow();
  if (auto* s = tools ? tools->findChild<TLSlider*>(QStringLiteral("Slider_TabHistory")) : nullptr) return s->SliderPos();
  return HistorySlider_Fallback;
}

int32_t TFormMain_Zarvo::HistorySlider_Max() const {
  QWidget* tools = ToolsWindow();
  if (auto* s = tools ? tools->findChild<TLSlider*>(QStringLiteral("Slider_TabHistory")) : nullptr) return s->MaxValue();
  return CurProject ? std::min(CurProject->Opt_UndoBuffer_Max, Undo_MaxEntries) : 0;
}

void TFormMain_Zarvo::HistorySlider_SetPosition(int32_t P) {
  QWidget* tools = ToolsWindow();
  if (auto* s = tools ? tools->findChild<TLSlider*>(QStringLiteral("Slider_TabHistory")) : nullptr) s->SetSliderPos(P);
  // Stored even when the slider exists, so the position set here still holds if the slider can no
  // longer be found.
  HistorySlider_Fallback = P;
}

void TFormMain_Zarvo::HistoryBrush_PrepareSource() {
  if (!CurProject || !CurOutput) return;
  if (!Stroke_SourceBitmap) Stroke_SourceBitmap = std::make_unique<TBitmap>();
  const int32_t active = CurProject->activelayer();
  const int32_t p = HistorySlider_Position();
  const int32_t maxP = std::min(HistorySlider_Max(), Undo_MaxEntries);
  // The range test comes first because e indexes UndoArray. An entry counts only if it holds
  // pixels for the active layer and its file exists; the error_code overload reports a failed
  // check as false instead of throwing.
  auto usable = [&](int32_t e) {
    if (e < 1 || e > Undo_MaxEntries) return false;
    const TZarvo_Undo_Info& u = CurProject->UndoArray[size_t(e)];
    if (!u.Initialized || u.onlyInfo || u.layer_index != active) return false;
    std::error_code ec;
    return std::filesystem::exists(Undo_GetFileName(e), ec);
  };
  int32_t found = -1;
  // Searches from the slider position towards 1, then upwards to maxP. With position 5 and usable
  // entries 3 and 7 it takes 3; with only 7 usable it takes 7. Position 0 on the background means
  // the initial picture.
  if (p > 0)
    for (int32_t e = p; e >= 1 && found < 0; --e)
      if (usable(e)) found = e;
  if (found < 0 && (p > 0 || active > 0))
    for (int32_t e = std::max(p, 1); e <= maxP && found < 0; ++e)
      if (usable(e)) found = e;
  if (found < 0 && p == 0 && active == 0) found = 0;

  const TBitmap& back = *CurOutput->Back_BMP();
  const int32_t w = active > 0 ? CurProject->CurLayer_Img()->w() : back.Width();
  const int32_t h = active > 0 ? CurProject->CurLayer_Img()->h() : back.Height();
  bool loaded = false;
  try {
    if (found >= 1) {
      // The slider moves to the entry actually used, which may differ from the one chosen.
      HistorySlider_SetPosition(found);
      Undo_WaitWhileBusy(found);
      Stroke_SourceBitmap->LoadFromFile(Undo_GetFileName(found));
      Stroke_SourceBitmap->SetPixelFormat(active > 0 ? pf32bit : pf24bit);
      // The saved state is brought to the present size of the layer or background, which may have
      // changed since.
      Stroke_SourceBitmap->SetSize(w, h);
      loaded = true;
    } else if (found == 0) {
      WaitForInitialBitmapSave();
      TBitmap initial;
      initial.LoadFromFile(InitialBitmap_GetFileName());
      initial.SetPixelFormat(pf24bit);
      Stroke_SourceBitmap->SetPixelFormat(pf24bit);
      Stroke_SourceBitmap->SetSize(w, h);
      // Only the area common to both bitmaps is copied, at three bytes per pixel, so neither row
      // is overrun when the sizes differ.
      const int32_t rows = std::min(h, initial.Height()), cols = std::min(w, initial.Width());
      for (int32_t y = 0; y < rows; ++y)
        std::copy_n(static_cast<const uint8_t*>(initial.ScanLine(y)), cols * 3,
                    static_cast<uint8_t*>(Stroke_SourceBitmap->ScanLine(y)));
      loaded = true;
    }
  } catch (const Exception&) {
    // An unreadable state falls back to the current picture below.
    loaded = false;
  }
  // Also reached when no entry was found, so the brush always has a source.
  if (!loaded) {
    if (active > 0)
      Layer_GetBitmap(false, active, *Stroke_SourceBitmap);
    else
      Stroke_SourceBitmap->Assign(back);
  }
}

// ------------------------------------------------------------------ crop release

void TFormMain_Zarvo::WorkArea_FinishDrag() {
  if (!CurOutput) return;
  const TPoint S = Mouse_DownPoint, C = Mouse_CurPoint, D = WorkArea_DragCorner;
  const int32_t W = CurOutput->Back_BMP()->Width(), H = CurOutput->Back_BMP()->Height();
  int32_t X1 = WorkArea.Left, Y1 = WorkArea.Top, X2 = WorkArea.Right, Y2 = WorkArea.Bottom;
  auto whole = [&] {
    X1 = 0;
    Y1 = 0;
    X2 = W;
    Y2 = H;
  };
  // The hit code tells which part of the area was dragged: 0 draws a new one, 1 to 4 change one
  // axis, 9 to 12 use the corner in WorkArea_DragCorner, and 13 moves it. Other codes keep the
  // present area.
  switch (WorkArea_HitCode) {
    case 0:
      X1 = std::min(S.X, C.X);
      Y1 = std::min(S.Y, C.Y);
      X2 = std::max(S.X, C.X);
      Y2 = std::max(S.Y, C.Y);
      // A drag without extent on either axis selects the whole picture. Otherwise 1 is added
      // because both end pixels belong to the area: 10 to 50 becomes 10 to 51.
      if (X1 == X2 || Y1 == Y2) {
        whole();
      } else {
        X2 += 1;
        Y2 += 1;
      }
      break;
    case 1:
    case 2:
      Y1 = std::min(S.Y, C.Y);
      Y2 = std::max(S.Y, C.Y);
      if (Y1 == Y2)
        whole();
      else
        Y2 += 1;
      break;
    case 3:
    case 4:
      X1 = std::min(S.X, C.X);
      X2 = std::max(S.X, C.X);
      if (X1 == X2)
        whole();
      else
        X2 += 1;
      break;
    case 9:
    case 10:
    case 11:
    case 12: {
      X1 = std::min(S.X, D.X);
      Y1 = std::min(S.Y, D.Y);
      X2 = std::max(S.X, D.X);
      Y2 = std::max(S.Y, D.Y);
      if (X1 == X2 || Y1 == Y2) {
        whole();
        break;
      }
      X2 += 1;
      Y2 += 1;
      // Pulled back into the picture keeping the proportions.
      const double w = X2 - X1, h = Y2 - Y1;
      // Overshoot is zero or negative on either side: X1 = -20 gives -20, and X2 = 820 in a
      // picture 800 wide gives -20 too.
      const int32_t ox = X1 < 0 ? X1 : (X2 > W ? W - X2 : 0);
      const int32_t oy = Y1 < 0 ? Y1 : (Y2 > H ? H - Y2 : 0);
      if (ox != 0 || oy != 0) {
        // The axis with the larger overshoot is cut to the picture edge and the other shrinks in
        // proportion. For 700,100 to 821,161 in an 800 x 600 picture, ox is -21 and k is -11, so
        // the area ends at 800,150.
        if (ox < oy) {
          const bool cutLeft = ox == X1 && X1 < 0;
          if (cutLeft)
            X1 = 0;
          else
            X2 = W;
          const int32_t k = Rnd(h / w * ox);
          // k is negative, so both branches shrink the area, moving the side on which the dragged
          // corner lies.
          if (Y1 == D.Y)
            Y1 -= k;
          else
            Y2 += k;
        } else {
          const bool cutTop = oy == Y1 && Y1 < 0;
          if (cutTop)
            Y1 = 0;
          else
            Y2 = H;
          const int32_t k = Rnd(w / h * oy);
          if (X1 == D.X)
            X1 -= k;
          else
            X2 += k;
        }
      }
      break;
    }
    case 13: {
      const int32_t w = X2 - X1, h = Y2 - Y1;
      // Moves without resizing. An area 60 wide at 700, dragged 80 to the right in a picture 800
      // wide, stops at 740. The inner max keeps the upper limit from falling below 0, which
      // std::clamp requires.
      X1 = std::clamp(X1 + C.X - S.X, 0, std::max(0, W - w));
      Y1 = std::clamp(Y1 + C.Y - S.Y, 0, std::max(0, H - h));
      X2 = X1 + w;
      Y2 = Y1 + h;
      break;
    }
    default: break;
  }
  // Clips the result of every case; if nothing remains inside the picture, the whole picture
  // becomes the area.
  X1 = std::max(X1, 0);
  Y1 = std::max(Y1, 0);
  X2 = std::min(X2, W);
  Y2 = std::min(Y2, H);
  if (X1 >= X2 || Y1 >= Y2) whole();
  WorkArea = TRect{X1, Y1, X2, Y2};
  // Env holds a second copy, which must stay equal to WorkArea.
  Env.WorkArea = WorkArea;
}
