// The main window's display: composing the current project, laying the zoomed picture out,
// drawing it with the selection outline, the work-area frame, grid and guides and the layer
// frames, and the rulers.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QScrollBar>
#include <QStatusBar>
#include <QTabBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <algorithm>
#include <cassert>
#include <cmath>

#include "FormMain_AlphaBackdrop.h"
#include "FormMain_Display.h"
#include "FormMain_Zarvo.h"
#include "LongWork.h"
#include "FormLayers.h"
#include "FormTools.h"
#include "RulerBox.h"
#include "Slider.h"
#include "editor/core/Zarvo_Editor_GlobalOptions.h"
#include "editor/core/Zarvo_Editor_ImageProc.h"
#include "editor/core/Zarvo_Editor_LayerBlend.h"
#include "editor/core/Zarvo_Editor_LayerOps.h"
#include "editor/core/Zarvo_Editor_Mask.h"
#include "editor/core/Zarvo_Editor_Output.h"
#include "editor/core/Zarvo_Editor_WorkingFiles.h"
#include "editor/tools/Zarvo_Editor_Tool_MoveLayer_Types.h"
#include "editor/tools/Zarvo_Editor_Tool_RotateLayer_Types.h"
#include "editor/tools/Zarvo_Editor_Tool_TransformLayer_Types.h"
#include "editor/core/Zarvo_Editor_Startup.h"

namespace {

int32_t Rnd(double v) { return static_cast<int32_t>(std::nearbyint(v)); }

// The colour of the display panel, set by Env_SetBackgroundColour.
TColor PanelColor(const TZarvo_DisplayView* V) { return V ? V->BackColor : 0x404040; }

// Frame pen of the work area and the guides: width 0 (one pixel), or Round(zoom) - 1 when enlarged.
int32_t FramePenWidth() { return Display_Zoom > 1 ? std::max(Rnd(Display_Zoom) - 1, 1) : 1; }

// A circle outline of radius Rad around (cx, cy) with a raster operation, each pixel once.
void GripCircle(TBitmap& Bmp, int32_t cx, int32_t cy, int32_t Rad, TColor Color) {
  std::vector<TPoint> pts;
  for (int32_t dy = -Rad; dy <= Rad; ++dy)
    for (int32_t dx = -Rad; dx <= Rad; ++dx) {
      const double d = std::sqrt(double(dx) * dx + double(dy) * dy);
      if (std::fabs(d - Rad) < 0.5) pts.push_back({cx + dx, cy + dy});
    }
  for (const TPoint& p : pts) Display_Line(Bmp, false, p.X, p.X, p.Y, Color, pmMergePenNot);
}

// A line between two points with a raster operation (Bresenham), each pixel once.
void AnyLine(TBitmap& Bmp, int32_t x0, int32_t y0, int32_t x1, int32_t y1, TColor Color, TPenMode Mode) {
  const int32_t dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
  const int32_t sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
  int32_t err = dx + dy;
  for (int32_t guard = 0; guard < 100000; ++guard) {
    Display_Line(Bmp, false, x0, x0, y0, Color, Mode);
    if (x0 == x1 && y0 == y1) break;
    const int32_t e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x0 += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y0 += sy;
    }
  }
}

// A scroll bar over Min..Max (the designed range) showing Page of it. Qt's maximum is the last
// position, so it is Max - page + 1, as the thumb of a bar with a page size stops there; the
// position is clamped to the range and returned.
int32_t ScrollBar_Define(QScrollBar* Bar, int32_t Min, int32_t Max, int32_t Page, int32_t Pos) {
  const int32_t page = std::max(0, std::min(Page, Max - Min));
  Bar->setRange(Min, std::max(Min, Max - std::max(page, 1) + 1));
  Bar->setPageStep(std::max(page, 1));
  Pos = std::clamp(Pos, Bar->minimum(), Bar->maximum());
  if (Bar->value() != Pos) Bar->setValue(Pos);
  return Pos;
}

}  // namespace

// ------------------------------------------------------------------ small routines

// The tool mode lives with the mouse share (CurToolMode); the environment keeps its copy.
tzarvo_toolmode TFormMain_Zarvo::Display_ToolMode() const { return Env.CurrentToolMode; }

int32_t TFormMain_Zarvo::Display_RoomWidth() const { return Panel_PicBackground ? Panel_PicBackground->width() : 0; }

int32_t TFormMain_Zarvo::Display_RoomHeight() const {
  if (!Panel_PicBackground) return 0;
  const int32_t strip = Panel_Horz_ScrollAndRuler && !Panel_Horz_ScrollAndRuler->isHidden()
                            ? Panel_Horz_ScrollAndRuler->height()
                            : 0;
  return Panel_PicBackground->height() - strip;
}

void TFormMain_Zarvo::Bitmap_CopyWithFormat(const TBitmap& Source, TBitmap& Destination) {
  Destination.SetPixelFormat(Source.PixelFormat());
  Destination.SetSize(Source.Width(), Source.Height());
  Destination.Canvas()->Draw(0, 0, Source);
}

void TFormMain_Zarvo::ScrollBar_SetPage(QScrollBar* ScrollBar, int32_t Page) {
  if (!ScrollBar) return;
  ScrollBar->setPageStep(std::max(0, std::min(Page, ScrollBar->maximum() - ScrollBar->minimum())));
}

// ------------------------------------------------------------------ update and composition

void TFormMain_Zarvo::Display_Update(bool bFocus, bool bOnlyView) {
  if (!Env_ProjectActive() || !CurOutput || Display_InitialisingProject || !Display_UpdatesAllowed()) return;
  if (fDisplay_Composing) return;
  if (!bOnlyView && !CurOutput->Built()) {
    Display_Compose();
    Env_Layers_RefreshSoon();
  }
  if (!bOnlyView && !fDisplay_Settling) {
    // Sizes changed on the way here (a new project's tab, its preview, its tool) are laid out
    // first: the display's size is then final, and a large picture is reduced to it once, not
    // again when the resize comes a moment later (the display's resize draws nothing meanwhile).
    fDisplay_Settling = true;
    try {
      QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    } catch (...) {
      fDisplay_Settling = false;
      throw;
    }
    fDisplay_Settling = false;
  }
  Display_DrawBMP(false, CurOutput->Proj_BMP(), false);
  Env_AdjustRulers();
  if (bFocus) Env_GrabKeyboard();
}

// The layers window's thumbnail and sizes follow whatever changed the layers (a command, a filter,
// a plug-in, undo, redo): once per turn of the event loop, and not while a tool is working.
void TFormMain_Zarvo::Env_Layers_RefreshSoon() {
  static bool pending = false;
  if (pending || !FormLayers) return;
  pending = true;
  QTimer::singleShot(0, this, [this] {
    pending = false;
    if (!FormLayers || !CurOutput || !Env_ProjectActive() || ToolOperationActive) return;
    // A resize, turn or transformation waiting for Apply keeps what was typed for it.
    TZarvo_EditingTool* pending = nullptr;
    if (MoveLayerTool && MoveLayerTool->IsResizing)
      pending = MoveLayerTool;
    else if (RotateLayerTool && RotateLayerTool->IsRotating)
      pending = RotateLayerTool;
    else if (TransformLayerTool && TransformLayerTool->IsTransforming)
      pending = TransformLayerTool;
    if (LayersList_UpdatesAllowed()) FormLayers->ImageLayer_To_Env(pending, -1);
  });
}

// The window takes the keys back (after a dialog or a palette had them) only while it accepts input.
void TFormMain_Zarvo::Env_GrabKeyboard() {
  if (isEnabled() && Image1 && !Image1->hasFocus()) Image1->setFocus();
}

void TFormMain_Zarvo::Display_UpdateRect(const TRect& R) {
  if (!Env_ProjectActive() || !CurOutput || Display_InitialisingProject) return;
  // Text layers are drawn whole: with any of them the region cannot be recomposed on its own; a
  // composite already out of date has changes elsewhere too.
  const bool texts = CurOutput->TextLayers_Count() > 0;
  if (!CurOutput->Built() || texts ||
      !Display_ComposeRect(*CurOutput, BlendEngine_Get(), *CurOutput->Proj_BMP(), R)) {
    CurOutput->SetBuilt(false);
    Display_Update(false, false);
    return;
  }
  CurOutput->SetBuilt(true);
  fDisplay_Change = R;
  fDisplay_HasChange = true;
  Display_Update(false, true);
}

bool TFormMain_Zarvo::Display_IsLarge() const {
  const TBitmap* back = CurOutput ? CurOutput->Back_BMP() : nullptr;
  return back && int64_t(back->Width()) * back->Height() >= kDisplay_ComposeBesideFrom;
}

void TFormMain_Zarvo::Display_BesideTheWindow(const std::function<void()>& Work) {
  // An update asked for meanwhile (a timer's) waits for this one, which draws when it ends.
  fDisplay_Composing = true;
  struct TDone {
    bool& Flag;
    ~TDone() { Flag = false; }
  } done{fDisplay_Composing};
  LongWork_Run(Work);
}

void TFormMain_Zarvo::Display_Compose() {
  TBitmap& bmp = *CurOutput->Proj_BMP();
  const int32_t texts = CurOutput->TextLayers_Count();
  auto compose = [this, &bmp, texts] {
    Compose_ImageLayers(bmp);
    Compose_TextLayers(bmp, 1, texts);
  };
  // A large picture takes seconds: composed beside the window, which keeps painting its last
  // picture meanwhile.
  if (Display_IsLarge()) {
    Display_BesideTheWindow(compose);
  } else {
    TBusyCursor busy;
    compose();
  }
  Compose_Finish(bmp);
}

void TFormMain_Zarvo::Compose_ImageLayers(TBitmap& Bmp) { ::Compose_ImageLayers(*CurOutput, BlendEngine_Get(), Bmp); }

void TFormMain_Zarvo::Compose_UpToActiveLayer(TBitmap& Bmp) {
  ::Compose_UpToActiveLayer(*CurOutput, BlendEngine_Get(), Bmp);
  // The stored record must read valid afterwards (above the background).
  assert(CurOutput->ActiveLayer() == 0 || CurOutput->Built_upToImgLayer().Valid);
}

void TFormMain_Zarvo::Compose_BlendImageLayerRange(TBitmap& Bmp, int32_t From, int32_t To) {
  ::Compose_BlendImageLayerRange(*CurOutput, BlendEngine_Get(), Bmp, From, To);
}

void TFormMain_Zarvo::Compose_TextLayers(TBitmap& Bmp, int32_t First, int32_t Last) {
  if (!EffectsLib) return;
  ::Compose_TextLayers(*CurOutput, *EffectsLib, Bmp, First, Last);
}

void TFormMain_Zarvo::Compose_Finish(TBitmap& Bmp) {
  CurOutput->SetBuilt(true);
  // The tab preview: the composite fitted into the tab's picture size on the interface colour.
  if (PageControl_Projects && ProjectsShell && Display_ShowTabPreviews && !Bmp.Empty()) {
    const int32_t idx = ProjectsShell->CurProj_idx();
    if (idx >= 0 && idx < PageControl_Projects->count()) {
      const QSize sz = PageControl_Projects->iconSize();
      TBitmap preview;
      preview.SetPixelFormat(pf24bit);
      // A reduction of the composite, then the fitting; far cheaper than fitting the whole picture.
      // A few of the picture's rows for each of the preview's: a large picture is not read whole.
      const double f = std::min(1.0, std::min(double(sz.width()) * 2 / Bmp.Width(), double(sz.height()) * 2 / Bmp.Height()));
      preview.SetSize(std::max(1, Rnd(Bmp.Width() * f)), std::max(1, Rnd(Bmp.Height() * f)));
      Display_CopyReducedRect(Bmp, {0, 0, Bmp.Width(), Bmp.Height()}, preview, {0, 0, preview.Width(), preview.Height()},
                              nullptr, 4);
      Bitmap_FitInto(preview, sz.width(), sz.height(), true, PaletteColorToRGB(UI_BackColor), 0);
      PageControl_Projects->setTabIcon(idx, QIcon(QPixmap::fromImage(Bitmap_ToQImage(preview))));
    }
  }
  if (CurrentProject) Env_SetCurrentProject_TabName(CurrentProject->FileName_Current());
  Env_Refresh_FormCaption();
  // The histogram window, the quick-fix preview and the layers window follow the composite once
  // they are part of the program (their own share).
}

// ------------------------------------------------------------------ layout

bool TFormMain_Zarvo::Display_CheckHorzScrollBarVisible(bool, bool, float zoom) {
  if (!CurOutput) return false;
  return CurOutput->Back_BMP()->Width() * static_cast<double>(zoom) > Display_RoomWidth();
}

bool TFormMain_Zarvo::Display_CheckVertScrollBarVisible(bool horzVisible, bool, float zoom) {
  if (!CurOutput || !Panel_PicBackground) return false;
  const int32_t ph = Panel_PicBackground->height() - (!Panel_RulerBox1->isHidden() ? Display_RulerThickness : 0) -
                     (horzVisible ? Display_ScrollBarThickness : 0);
  return CurOutput->Back_BMP()->Height() * static_cast<double>(zoom) > ph;
}

void TFormMain_Zarvo::Display_CalcLayout(double zoom) {
  if (!CurOutput || !Panel_PicBackground || zoom <= 0) return;
  const int32_t W = CurOutput->Back_BMP()->Width(), H = CurOutput->Back_BMP()->Height();
  const bool needH = Display_CheckHorzScrollBarVisible(false, false, static_cast<float>(zoom));
  const bool needV = Display_CheckVertScrollBarVisible(needH, false, static_cast<float>(zoom));
  if (needV != !Panel_Scrollbar2->isHidden())
    Env_SetScrollBars_AndRulers(true, sm_None, needV ? sm_Set : sm_Remove, sm_None);
  if (needH != !Panel_Scrollbar1->isHidden())
    Env_SetScrollBars_AndRulers(true, needH ? sm_Set : sm_Remove, sm_None, sm_None);
  const bool hShown = !Panel_Scrollbar1->isHidden(), vShown = !Panel_Scrollbar2->isHidden();

  const int32_t PW = Display_RoomWidth();
  const int32_t AH = Display_RoomHeight();
  const int32_t FX = Rnd(PW - W * zoom), FY = Rnd(AH - H * zoom);
  const bool centred = !GlobalOptions || GlobalOptions->Opt_Appearence_PictureCentered;
  Display_OriginX = 0;
  Display_OriginY = 0;
  Display_VisibleWidth = 0;
  Display_VisibleHeight = 0;
  if (hShown) {
    Display_VisibleWidth = Rnd(PW / zoom);
    Display_PictureRect.Left = 0;
    Display_PictureRect.Right = PW - 1;
  } else {
    Display_OriginX = centred ? FX / 2 : 0;
    Display_VisibleWidth = W;
    Display_PictureRect.Left = Display_OriginX;
    Display_PictureRect.Right = Rnd(W * zoom) + Display_OriginX - 1;
  }
  if (vShown) {
    Display_VisibleHeight = Rnd(AH / zoom);
    Display_PictureRect.Top = 0;
    Display_PictureRect.Bottom = AH - 1;
  } else {
    Display_OriginY = centred ? FY / 2 : 0;
    Display_VisibleHeight = H;
    Display_PictureRect.Top = Display_OriginY;
    Display_PictureRect.Bottom = Rnd(H * zoom) + Display_OriginY - 1;
  }
  Display_ShownWidth = Display_PictureRect.Right - Display_PictureRect.Left + 1;
  Display_ShownHeight = Display_PictureRect.Bottom - Display_PictureRect.Top + 1;

  const QSignalBlocker b1(ScrollBar1), b2(ScrollBar2);
  if (hShown) {
    Display_ScrollX = ScrollBar_Define(ScrollBar1, -(W / 2), W + W / 2, Display_VisibleWidth, Display_ScrollX);
    ScrollBar1->setSingleStep(std::max(1, Rnd(W / 50.0)));
  } else {
    Display_ScrollX = 0;
  }
  if (vShown) {
    Display_ScrollY = ScrollBar_Define(ScrollBar2, -(H / 2), H + H / 2, Display_VisibleHeight, Display_ScrollY);
    ScrollBar2->setSingleStep(std::max(1, Rnd(H / 50.0)));
  } else {
    Display_ScrollY = 0;
  }
  fScrollBar1_LastPos = Display_ScrollX;
  fScrollBar2_LastPos = Display_ScrollY;
}

// ------------------------------------------------------------------ drawing

void TFormMain_Zarvo::Display_DrawBMP(bool pulito, TBitmap* bmp, bool stopselectionTimer) {
  if (!CurOutput || !bmp || fDisplay_Composing) return;
  Display_CalcLayout(Display_Zoom);
  const int32_t PW = std::max(Display_RoomWidth(), 0), AH = std::max(Display_RoomHeight(), 0);
  const TColor back = PanelColor(Image1);
  // A screen of the display's size in the panel colour; the bitmap is kept while its size holds.
  TBitmap* screen = CurOutput->Screen();
  if (!screen || screen->Width() != PW || screen->Height() != AH || screen->PixelFormat() != pf24bit)
    CurOutput->Redefine_Screen(PW, AH, back);
  screen = CurOutput->Screen();
  // Points outside the picture read the panel colour from the picture's brush.
  bmp->Canvas()->Brush()->SetStyle(bsSolid);
  bmp->Canvas()->Brush()->SetColor(back);
  // The zoomed picture; after a change inside one rectangle only its part is drawn again.
  const bool partial = fDisplay_HasChange && bmp == CurOutput->Proj_BMP();
  fDisplay_HasChange = false;
  // A project kept with alpha shows its layers over the transparency checkerboard.
  static TBitmap alphaShown;
  TDisplay_RunWork run;
  if (Display_IsLarge()) run = [this](const std::function<void()>& W) { Display_BesideTheWindow(W); };
  if (bmp == CurOutput->Proj_BMP() && Display_AlphaBackdrop(alphaShown, Display_Zoom, run)) {
    alphaShown.Canvas()->Brush()->SetStyle(bsSolid);
    alphaShown.Canvas()->Brush()->SetColor(back);
    bmp = &alphaShown;
  }
  fViewCache.Draw(*screen, *bmp, back, partial ? &fDisplay_Change : nullptr);
  if (!pulito) {
    if (SelectionMask && SelectionMask->Active)
      Display_DrawSelection();
    else
      SelectionOutline.clear();
    Display_DrawWorkAreaRect(*screen);
  }
  Display_ReassignClean();
  if (!pulito && CurrentProject && (CurOutput->ActiveLayer() > 0 || CurOutput->TextLayers_Count() > 0))
    Display_DrawLayerRect(Image1->Picture(), false);
  if (SelectionMask && SelectionMask->Active && !stopselectionTimer && !pulito) {
    if (!Timer_Selections->isActive()) {
      Timer_Selections->setInterval(50);
      Timer_Selections->start();
    }
  } else {
    Timer_Selections->stop();
  }
}

void TFormMain_Zarvo::Display_ReassignClean() {
  if (!CurOutput || !CurOutput->Screen() || !Image1) return;
  Image1->AssignPicture(*CurOutput->Screen());
}

void TFormMain_Zarvo::Display_DrawSelection() {
  SelectionOutline.clear();
  if (!SelectionMask || !CurOutput || !CurOutput->Screen()) return;
  const TZarvoMask* m = SelectionMask;
  const TBitmap* back = CurOutput->Back_BMP();
  SelectionOutline = Display_OutlinePoints([m](int32_t x, int32_t y) { return m->Data(x, y); }, back->Width(),
                                           back->Height(), CurOutput->Screen()->Width(), CurOutput->Screen()->Height());
}

void TFormMain_Zarvo::Display_DrawWorkAreaRect(TBitmap& canvas) {
  if (!CurrentProject || !CurOutput) return;
  const int32_t W = CurOutput->Back_BMP()->Width(), H = CurOutput->Back_BMP()->Height();
  // The tools window's read-outs follow the work area even when no frame is drawn.
  if (FormTools) FormTools->Env_ShowWorkArea(WorkArea_X1, WorkArea_Y1, WorkArea_X2, WorkArea_Y2, W, H);
  const bool grid = CurrentProject->Opt_Grid_Show, guides = CurrentProject->Opt_Guides_Show;
  if (!(grid || guides || Display_ToolMode() == tmcrop || WorkArea_X1 > 0 || WorkArea_Y1 > 0 ||
        WorkArea_X2 < CurrentProject->Proj_X2 || WorkArea_Y2 < CurrentProject->Proj_Y2))
    return;
  const double z = Display_Zoom;
  const int32_t pw = Display_Zoom > 1 ? Rnd(z) - 1 : 0;
  const int32_t pwDraw = std::max(pw, 1);
  const TColor pen = Guides_PenColor;
  const int32_t L = PictureToScreenX_Round(WorkArea_X1), T = PictureToScreenY_Round(WorkArea_Y1);
  const int32_t R = PictureToScreenX_Round(WorkArea_X2) - pw, B = PictureToScreenY_Round(WorkArea_Y2) - pw;
  for (int32_t k = 0; k < pwDraw; ++k) Display_Frame(canvas, L + k, T + k, R - k, B - k, pen, pmMergePenNot);
  if (guides) {
    AnyLine(canvas, L, T, R, B, pen, pmMergePenNot);
    AnyLine(canvas, L, B, R, T, pen, pmMergePenNot);
  }
  // A grid size below 1 would never advance: it counts as 1.
  const int32_t gsx = std::max(CurrentProject->Opt_GridSize_X, 1), gsy = std::max(CurrentProject->Opt_GridSize_Y, 1);
  int32_t tl = 8;
  if (z > 1) tl = Rnd(tl * z);
  const int32_t g = std::min(gsx, gsy);
  int32_t m = std::max(std::min(g / 2 - 1, 8), 1);
  if (z > 1) m = Rnd(m * z);
  int32_t GX = PictureToScreenX_Round(static_cast<double>(WorkArea_X1 / gsx) * gsx);
  int32_t GY = PictureToScreenY_Round(static_cast<double>(WorkArea_Y1 / gsy) * gsy);
  if (GX <= L) GX += Rnd(gsx * z);
  if (GY <= T) GY += Rnd(gsy * z);
  const int32_t NX = (WorkArea_X2 - WorkArea_X1) / gsx, NY = (WorkArea_Y2 - WorkArea_Y1) / gsy;
  const int32_t sx2 = PictureToScreenX_Round(WorkArea_X2), sy2 = PictureToScreenY_Round(WorkArea_Y2);
  // Only what can be on the screen is walked: a zoomed-out large picture with a grid of 1 would
  // otherwise ask for millions of marks that land on the same pixels.
  const int32_t sw = canvas.Width(), sh = canvas.Height();
  if (guides && !grid) {
    for (int32_t i = 0; i < NX; ++i) {
      const int32_t x = GX + Rnd(i * gsx * z);
      if (x >= sx2 || x >= sw) break;
      if (x < 0) continue;
      Display_Line(canvas, true, T + pwDraw, T + pwDraw + tl - 1, x, pen, pmMergePenNot);
      Display_Line(canvas, true, B - pwDraw - tl + 1, B - pwDraw, x, pen, pmMergePenNot);
    }
    for (int32_t j = 0; j < NY; ++j) {
      const int32_t y = GY + Rnd(j * gsy * z);
      if (y >= sy2 || y >= sh) break;
      if (y < 0) continue;
      Display_Line(canvas, false, L + pwDraw, L + pwDraw + tl - 1, y, pen, pmMergePenNot);
      Display_Line(canvas, false, R - pwDraw - tl + 1, R - pwDraw, y, pen, pmMergePenNot);
    }
  }
  if (grid) {
    // Crosses closer than 3 screen pixels would fill the picture with the pen: none are drawn.
    if (gsx * z < 3 || gsy * z < 3) return;
    for (int32_t j = 0;; ++j) {
      const int32_t y = GY + Rnd(j * gsy * z);
      if (y > B - m || y >= sh + m) break;
      if (y < -m) continue;
      for (int32_t i = 0;; ++i) {
        const int32_t x = GX + Rnd(i * gsx * z);
        if (x > R - m || x >= sw + m) break;
        if (x < -m) continue;
        // Each arm stays one pixel inside the frame.
        Display_Line(canvas, false, std::max(x - m, L + 1), std::min(x + m, R - 1), y, pen, pmMergePenNot);
        if (y - 1 >= T + 1) Display_Line(canvas, true, std::max(y - m, T + 1), y - 1, x, pen, pmMergePenNot);
        if (y + 1 <= B - 1) Display_Line(canvas, true, y + 1, std::min(y + m, B - 1), x, pen, pmMergePenNot);
      }
    }
  }
}

void TFormMain_Zarvo::Display_DrawImageLayerFrame(TBitmap& canvas, int32_t layer, TColor colour, bool bActive) {
  if (!CurOutput || layer < 1 || layer > CurOutput->ImgLayers_HighIdx()) return;
  const TZarvo_Output_Img_Layer* l = CurOutput->Img_Layer(layer);
  const int32_t hp = Zoom_HalfPixel();
  const int32_t x = l->x(), y = l->y(), w = l->w(), h = l->h();
  Display_Frame(canvas, PictureToScreenX_Round(x) - hp, PictureToScreenY_Round(y) - hp,
                PictureToScreenX_Round(x + w) - hp, PictureToScreenY_Round(y + h) - hp, colour, pmMergePenNot, 4);
  if (!bActive) return;
  const tzarvo_toolmode mode = Display_ToolMode();
  auto grip = [&](TPoint p, int32_t r) {
    GripCircle(canvas, PictureToScreenX_Round(p.X), PictureToScreenY_Round(p.Y), r, colour);
  };
  if (mode == tmmovelayer && MoveLayerTool) {
    const int32_t r = MoveLayerTool->GetGripSize();
    for (const TPoint p : {TPoint{x, y}, TPoint{x + w / 2, y}, TPoint{x + w - 1, y}, TPoint{x, y + h / 2},
                           TPoint{x + w - 1, y + h / 2}, TPoint{x, y + h - 1}, TPoint{x + w / 2, y + h - 1},
                           TPoint{x + w - 1, y + h - 1}})
      grip(p, r);
  } else if (mode == tmRotateLayer && RotateLayerTool) {
    const TPoint g = RotateLayerTool->GetRotateGripPoint(), c = RotateLayerTool->GetCenterPoint();
    grip(g, RotateLayerTool->GetGripSize());
    AnyLine(canvas, PictureToScreenX_Round(c.X), PictureToScreenY_Round(c.Y), PictureToScreenX_Round(g.X),
            PictureToScreenY_Round(g.Y), colour, pmMergePenNot);
  } else if (mode == tmTransformLayer && TransformLayerTool) {
    // The corners are picture points already, as the grip hit-test takes them.
    const int32_t r = TransformLayerTool->GetGripSize();
    for (const TPoint p : {TransformLayerTool->TL_new, TransformLayerTool->BL_new, TransformLayerTool->TR_new,
                           TransformLayerTool->BR_new})
      grip(p, r);
  }
}

void TFormMain_Zarvo::Display_DrawTextLayerFrame(TBitmap& canvas, int32_t layer, TColor colour) {
  if (!CurOutput || layer < 1 || layer > CurOutput->TextLayers_HighIdx()) return;
  const TZarvo_Output_Txt_Layer* t = CurOutput->Txt_Layer(layer);
  Display_Frame(canvas, PictureToScreenX_Round(t->x()), PictureToScreenY_Round(t->y()),
                PictureToScreenX_Round(t->x() + t->w()) + 1, PictureToScreenY_Round(t->y() + t->h()) + 1, colour,
                pmMergePenNot, 1);
}

void TFormMain_Zarvo::Display_DrawLayerRect(TBitmap& canvas, bool recopybitmap) {
  if (!Env_ProjectActive() || !CurOutput) return;
  if (CurOutput->ImgLayers_Count() == 0 && CurOutput->TextLayers_Count() == 0) return;
  if (recopybitmap) Display_ReassignClean();
  const int32_t active = CurOutput->ActiveLayer();
  if (active > 0 && active <= CurOutput->ImgLayers_HighIdx()) {
    int32_t gi = -1;
    TZarvo_Output_Img_Layer* al = CurOutput->Img_Layer(active);
    if (CurOutput->LayersGroup_HasGroup(al, gi)) {
      const TZarvo_LayersGroup* g = CurOutput->LayersGroup_Get(gi);
      for (int32_t i = 0; g && i < g->Count(); ++i) {
        const int32_t li = CurOutput->Indexof_ImgLayer(g->GetLayer(i));
        if (li > 0) Display_DrawImageLayerFrame(canvas, li, clBlue, false);
      }
    }
    Display_DrawImageLayerFrame(canvas, active, clYellow, true);
  }
  if (CurOutput->TextLayers_Count() > 0 && TextLayerMode) {
    const int32_t t = CurOutput->ActiveString();
    if (t >= 1 && t <= CurOutput->TextLayers_HighIdx()) Display_DrawTextLayerFrame(canvas, t, clRed);
  }
  if (Image1 && &canvas == &Image1->Picture()) Image1->update();
}

void TFormMain_Zarvo::Display_DrawGuides(int32_t x, int32_t y, bool Erasebackground) {
  if (!CurrentProject || !CurrentProject->Opt_Guides_Show || !Image1) return;
  if (Erasebackground) {
    Display_ReassignClean();
    Display_DrawLayerRect(Image1->Picture(), false);
  }
  TBitmap& pic = Image1->Picture();
  const int32_t pw = FramePenWidth();
  for (int32_t k = 0; k < pw; ++k) {
    Display_Line(pic, true, 0, pic.Height() - 1, x + k, Guides_PenColor, pmMergePenNot);
    Display_Line(pic, false, 0, pic.Width() - 1, y + k, Guides_PenColor, pmMergePenNot);
  }
  Image1->update();
}

void TFormMain_Zarvo::Display_UpdateOnTimer(const TRect& updateRect, bool bFollowMouse) {
  if (!CurOutput || !CurDisplay || !CurOutput->Screen()) return;
  Display_CopyZoomedRect(updateRect, *CurOutput->Screen(), *CurDisplay->DisplayBuffer());
  Display_DrawWorkAreaRect(*CurOutput->Screen());
  Display_ReassignClean();
  Display_DrawLayerRect(Image1->Picture(), false);
  if (bFollowMouse) {
    const QPoint p = Image1->mapFromGlobal(QCursor::pos());
    Display_DrawGuides(p.x(), p.y(), false);
  }
}

void TFormMain_Zarvo::ToggleCleanView(bool bToggleOn) {
  if (!Env_ProjectActive() || !CurOutput) return;
  if (bToggleOn)
    Display_DrawBMP(true, CurOutput->Proj_BMP(), true);
  else
    Display_Update(false, false);
}

void TFormMain_Zarvo::Env_SetBackgroundColour() {
  const int32_t c = GlobalOptions ? GlobalOptions->Opt_Appearence_DisplayColor : 0;
  Image1->BackColor = DisplayBackColor(c);
  if (Panel_PicBackground) {
    QPalette pal = Panel_PicBackground->palette();
    pal.setColor(QPalette::Window, TColorToQColor(Image1->BackColor));
    Panel_PicBackground->setPalette(pal);
    Panel_PicBackground->setAutoFillBackground(true);
  }
  Image1->update();
  if (Env_ProjectActive()) Display_Update(true, false);
}

void TFormMain_Zarvo::Env_NotifyLayoutChange() {
  Display_PlaceControls();
  if (Env_ProjectActive()) Display_Update(false, true);
}

// ------------------------------------------------------------------ rulers

void TFormMain_Zarvo::Env_SetupRuler(TRulerBox* ruler, double n, double viewposition, double zoom, double frequency,
                                     double dotsperunit) {
  if (!ruler) return;
  ruler->SetDotsPerUnit(dotsperunit * zoom);
  ruler->SetLabelFrequency(n);
  ruler->SetFrequency(frequency);
  ruler->SetViewPosition(viewposition);
  ruler->SetFrequency(frequency);
}

void TFormMain_Zarvo::Env_AdjustRulers() {
  if (!CurrentProject || !RulerBox_X) return;
  const int32_t u = Display_RulerUnit;
  const double z = Display_Zoom;
  // The unit button is a ruler's thickness wide: it shows a short sign, its hint the caption.
  static const char* const captions[] = {"Pixels", "Inches", "centimeters", "millimeters"};
  static const char* const signs[] = {"px", "in", "cm", "mm"};
  if (ImageListPanel_Units) {
    ImageListPanel_Units->setText(QString::fromLatin1(signs[std::min(u, 3)]));
    ImageListPanel_Units->setToolTip(QString::fromLatin1(captions[std::min(u, 3)]));
  }
  const double X = std::max(CurrentProject->userxpixperinch, 1);
  const double Y = std::max(CurrentProject->userypixperinch, 1);
  int32_t b = 50, c = 5;
  const double span = (CurrentProject->Proj_Width + CurrentProject->Proj_Height) / z;
  switch (u) {
    case 1:
      b = Rnd(20 / z);
      c = span * X > 20 ? 2 : 1;
      break;
    case 2:
      b = Rnd(30 / z);
      c = 2;
      break;
    case 3:
      b = Rnd(50 / z);
      c = 5;
      break;
    default:
      b = Rnd(50 / z);
      c = span > 1000 ? 50 : 5;
      break;
  }
  auto convert = [u](double v, double res) { return u == 0 ? v : ConvertLengthUnits(0, u, v, res); };
  auto axis = [&](TRulerBox* ruler, double res, double viewpos) {
    int32_t n = std::max(Rnd(convert(b, res)), 1);
    if (n % c != 0) n += c - n % c;
    double freq = n;
    if (c % 10 == 0 || c % 5 == 0)
      freq = n / 5.0;
    else if (c % 2 == 0)
      freq = n / 2.0;
    const double dpu = u == 0 ? 1 : u == 1 ? res : u == 2 ? res / 2.54 : res / 25.4;
    Env_SetupRuler(ruler, n, convert(viewpos, res), z, freq, dpu);
  };
  axis(RulerBox_X, X, Display_ScrollX - Display_OriginX / z);
  axis(RulerBox_Y, Y, Display_ScrollY - Display_OriginY / z);
}

void TFormMain_Zarvo::SetNewUnits(QObject* Sender) {
  auto* item = qobject_cast<QAction*>(Sender);
  if (!item) return;
  item->setChecked(true);
  if (item == Pixels1)
    Display_RulerUnit = 0;
  else if (item == Inch1)
    Display_RulerUnit = 1;
  else if (item == Cm1)
    Display_RulerUnit = 2;
  else if (item == mm1)
    Display_RulerUnit = 3;
}
