// The work-area commands: the rectangle set by rule (whole picture, layer, selection, exact size,
// margins, centring and alignment, aspect ratios, uniform borders trimmed), on the display's
// right-click menu under "WORK AREA" and in the main menu.
#include <QMenu>
#include "editor/core/Zarvo_Editor_UndoRing.h"
#include <algorithm>
#include <cmath>

#include "FormMain_Zarvo.h"
#include "InputQueries.h"
#include "editor/core/Zarvo_Editor_GlobalOptions.h"
#include "editor/core/Zarvo_Editor_LayerOps.h"
#include "editor/core/Zarvo_Editor_Mask.h"
#include "editor/core/Zarvo_Editor_OpenSave.h"
#include "editor/core/Zarvo_Editor_Output.h"
#include "editor/core/Zarvo_Editor_WorkArea.h"
#include "editor/core/Zarvo_Editor_WorkingFiles.h"
#include "effects/bitmapeditor/BEClassesLibrary.h"

namespace {

// Yields 0 when there is no output or no background bitmap, so the commands below can calculate
// with it without testing for null first.
int32_t PicW() { return CurOutput && CurOutput->Back_BMP() ? CurOutput->Back_BMP()->Width() : 0; }
int32_t PicH() { return CurOutput && CurOutput->Back_BMP() ? CurOutput->Back_BMP()->Height() : 0; }
// Right and Bottom lie one beyond the last pixel, so a plain difference is the size: Left 10 and
// Right 110 make a width of 100.
int32_t WA_W() { return WorkArea.Right - WorkArea.Left; }
int32_t WA_H() { return WorkArea.Bottom - WorkArea.Top; }
// Rounds to the nearest integer; under the default rounding mode halves go to the even neighbour,
// so 2.5 gives 2 and 3.5 gives 4.
int32_t RoundI(double V) { return static_cast<int32_t>(std::nearbyint(V)); }

}  // namespace

void TFormMain_Zarvo::CreateActions_WorkArea(QMenu* RightClickMenu) {
  using F = TFormMain_Zarvo;
  // A row with a null Name is a separator. A named row with a null Handler is a fixed aspect
  // ratio, whose value is looked up by name in the table of ratios below.
  struct TItem {
    const char* Name;
    const char* Caption;
    void (F::*Handler)();
  };
  // Empty names separate groups.
  static const TItem items[] = {
      {"Clear2", "Reset Area (Frame All)", &F::Clear2Click},
      {"AdapttoCurrentLayer1", "from Current Layer", &F::AdapttoCurrentLayer1Click},
      {"FrameAroundCurrentSelection1", "from Selection", &F::FrameAroundCurrentSelection1Click},
      {nullptr, nullptr, nullptr},
      {"SetSize1", "Set Exact Size ..", &F::SetSize1Click},
      {"Increaseby1", "Increase Size ..", &F::Increaseby1Click},
      {"Decreaseby1", "Decrease Size ..", &F::Decreaseby1Click},
      {nullptr, nullptr, nullptr},
      {"Center1", "Center", &F::Center1Click},
      {"CenterHorizontally2", "Center Horizontally", &F::CenterHorizontally2Click},
      {"CenterVertically2", "Center Vertically", &F::CenterVertically2Click},
      {"AligntoLeft1", "Align Left", &F::AligntoLeft1Click},
      {"AligntoRight1", "Align Right", &F::AligntoRight1Click},
      {"AligntoTop1", "Align Top", &F::AligntoTop1Click},
      {"AligntoBottom1", "Align Bottom", &F::AligntoBottom1Click},
      {nullptr, nullptr, nullptr},
      {"SquareRatio1", "1:1 (square)", &F::SquareRatio1Click},
      {"N32aspectratiophotofmt1", "3:2 (photo fmt)", nullptr},
      {"N43AspectRatiophotofmt1", "4:3 Ratio (digital fmt)", nullptr},
      {"N54AspectRatio10inchx8inchformat1", "5:4 (10 inch x 8 inch format)", nullptr},
      {"N1610AspectRatiopanoramafmt1", "16:10 (Wide fmt)", nullptr},
      {"N169AspectRatiopanoramafmt1", "16:9 (panorama fmt)", nullptr},
      {"ProjectRatio1", "Same Ratio as current layer", &F::ProjectRatio1Click},
      {nullptr, nullptr, nullptr},
      {"AutomaticCropArea1", "Automatic Crop Area", &F::AutomaticCropArea1Click},
      {nullptr, nullptr, nullptr},
      {"CroptoWorkArea1", "Crop to Work Area", &F::CropBackground1Click},
      {"ResizetoWorkArea2", "Resize to Work Area", &F::ResizetoWorkArea1Click}};
  // The names must match those in the items exactly. A row with neither a handler nor an entry
  // here would keep ratio 0, which WorkArea_SetAspectRatio ignores.
  static const std::pair<const char*, double> ratios[] = {{"N32aspectratiophotofmt1", 1.5},
                                                          {"N43AspectRatiophotofmt1", 4.0 / 3.0},
                                                          {"N54AspectRatio10inchx8inchformat1", 1.25},
                                                          {"N1610AspectRatiopanoramafmt1", 1.6},
                                                          {"N169AspectRatiopanoramafmt1", 16.0 / 9.0}};
  auto fill = [this](QMenu* M, bool Main) {
    for (const TItem& it : items) {
      if (!it.Name) {
        M->addSeparator();
        continue;
      }
      QAction* a = M->addAction(QString::fromLatin1(it.Caption));
      // The main menu's copies carry their own names, so each name stays unique per menu.
      a->setObjectName(QString::fromLatin1(it.Name) + (Main ? QStringLiteral("_Main") : QString()));
      // Env_EnableProjectsInterface and Env_DisableProjectsInterface find actions by this property
      // and switch them on or off as a project becomes available or goes away.
      a->setProperty("zl_needsProject", true);
      double ratio = 0;
      for (const auto& [n, r] : ratios)
        if (std::string(n) == it.Name) ratio = r;
      // Handler and ratio are captured by value because the connection outlives this pass of the
      // loop. One slot serves both kinds of row: a handler is called if present, otherwise the
      // ratio is applied.
      connect(a, &QAction::triggered, this, [this, h = it.Handler, ratio] {
        if (!Env_ProjectActive()) return;
        TZarvo_UndoStep step;  // whatever the command records is one undo step
        try {
          if (h)
            (this->*h)();
          else
            WorkArea_SetAspectRatio(ratio);
        } catch (const std::exception& E) {
          // The exception ends here as a message, because it must not travel out of a slot into
          // Qt's event handling.
          Ask(E.what(), mtError, MsgDlgButtons({mbOK}));
        }
      });
    }
  };
  QMenu* popupMenu = RightClickMenu->addMenu(QStringLiteral("WORK AREA"));
  popupMenu->menuAction()->setObjectName(QStringLiteral("WorkArea1"));
  fill(popupMenu, false);
  QMenu* mainMenu = MainMenu(QStringLiteral("&Edit"))->addMenu(QStringLiteral("Work Area"));
  mainMenu->menuAction()->setObjectName(QStringLiteral("WorkArea2"));
  fill(mainMenu, true);
}

// Brings the menu entries in line with the current picture, layer and available commands. The
// lookups use names without the "_Main" suffix, so for the work-area items they reach the
// right-click copy and not the one in the main menu.
void TFormMain_Zarvo::PopupMenu_RightClickPopup() {
  const int32_t pw = PicW(), ph = PicH();
  // True as soon as one edge lies inside the picture. On an 800 x 600 picture the area 0, 0, 800,
  // 600 gives false, and moving Left to 10 gives true. An area equal to the picture leaves nothing
  // to crop.
  const bool framed = WorkArea.Left > 0 || WorkArea.Right < pw || WorkArea.Top > 0 || WorkArea.Bottom < ph;
  if (QAction* a = findChild<QAction*>(QStringLiteral("CroptoWorkArea1"))) a->setEnabled(framed);
  if (QAction* a = findChild<QAction*>(QStringLiteral("PickColorfromCurrentLayer1")))
    a->setVisible(CurProject && CurProject->numlayers() > 0);
  if (QAction* a = findChild<QAction*>(QStringLiteral("LayerPosition1"))) a->setEnabled(CurProject && CurProject->activelayer() > 0);
  // What the colour group calls must be in the program.
  const std::pair<const char*, bool> needs[] = {
      {"SmoothColor1", CommandCode_Available(TZarvo_CommandKind::OneClick, 53)},
      {"SetasWhitePoint1", CommandCode_Available(TZarvo_CommandKind::OneClick, 44)},
      {"SetasBlackPoint1", CommandCode_Available(TZarvo_CommandKind::OneClick, 51)},
      {"RemoveColorCast1", static_cast<bool>(CorrectionsColorsLauncher())},
      {"ReplaceColor1", static_cast<bool>(CorrectionsColorsLauncher())},
      {"CalibrateColor1", static_cast<bool>(CorrectionsColorsLauncher())}};
  for (const auto& [name, ok] : needs)
    if (QAction* a = findChild<QAction*>(QString::fromLatin1(name))) {
      a->setEnabled(ok);
      // rfind with position 0 is a prefix test: the two "Setas" names pass, SmoothColor1 is named
      // outright, and the remaining three get the text about the corrections dialog.
      const bool oneClick = std::string(name).rfind("Set", 0) == 0 || std::string(name) == "SmoothColor1";
      // The tooltip is set in both cases, so an earlier "not available" text is replaced once the
      // command can be used.
      a->setToolTip(ok ? a->text()
                       : QString::fromStdString(CommandTable_NotAvailableText(
                             oneClick ? "its one-click operation" : "the corrections dialog with source and destination colours")));
    }
}

// Takes a position and a size, not two corners. The height goes last in the call to WorkArea_Set,
// after the callback and its owner, so the arguments are easy to swap by mistake.
void TFormMain_Zarvo::WorkArea_SetRect(int32_t x, int32_t y, int32_t w, int32_t h) {
  WorkArea_Set(x, y, w, [this](TObject* S) { Handle_SimpleOnReturn(S); }, this, h);
}

void TFormMain_Zarvo::Clear2Click() {
  if (!CurProject) return;
  WorkArea_SetRect(0, 0, CurProject->Proj_Width, CurProject->Proj_Height);
}

void TFormMain_Zarvo::AdapttoCurrentLayer1Click() {
  // Without a project the index is 0, which leads to the branch that frames the whole picture.
  const int32_t active = CurProject ? CurProject->activelayer() : 0;
  if (active > 0) {
    const TZarvo_Output_Img_Layer* l = CurOutput->Img_Layer(active);
    WorkArea_SetRect(l->x(), l->y(), l->w(), l->h());
  } else {
    WorkArea_SetRect(0, 0, PicW(), PicH());
  }
}

void TFormMain_Zarvo::FrameAroundCurrentSelection1Click() {
  if (!SelectionMask || !SelectionMask->Active) return;
  // SelectionRect is recalculated before it is read, since the tests and the assignment below
  // depend on its current bounds.
  Selection_CalcRect(false, true);
  // With inclusive bounds, Right equal to Left is a selection one pixel wide and still valid; a
  // rectangle counts as empty when Right is less than Left. The work area then stays as it was.
  if (SelectionRect.Right < SelectionRect.Left || SelectionRect.Bottom < SelectionRect.Top) return;
  // The selection's bounds are inclusive; the work area's right and bottom lie one beyond.
  WorkArea = TRect{SelectionRect.Left, SelectionRect.Top, SelectionRect.Right + 1, SelectionRect.Bottom + 1};
  Display_Update(true, false);
}

// Handles two or four values. With another count no query is shown and the result is false. The
// caller's values are overwritten after a confirmed query and keep their old contents on cancel.
bool TFormMain_Zarvo::WorkArea_InputQuery(const std::string& Caption, std::vector<TZarvo_QueryValue>& Values) {
  std::vector<TInputQueryOptions> o(Values.size());
  for (size_t i = 0; i < Values.size(); ++i) {
    o[i].Caption = Caption;
    o[i].ValueCaption = Values[i].Prompt;
    o[i].MinValue = Values[i].Min;
    o[i].MaxValue = Values[i].Max;
    o[i].Increment = Values[i].Step;
    o[i].Value = Values[i].Value;
  }
  QPoint pt(Unset_Value, Unset_Value);
  bool ok = false;
  if (o.size() == 2) ok = InputQuery_TwoValues(o[0], o[1], false, 0, pt, sp_center);
  else if (o.size() == 4) ok = InputQuery_FourValues(o[0], o[1], o[2], o[3], pt, sp_center);
  if (ok)
    for (size_t i = 0; i < Values.size(); ++i) Values[i].Value = o[i].Value;
  return ok;
}

void TFormMain_Zarvo::SetSize1Click() { WorkArea_AskSize([this](TObject* S) { Handle_SimpleOnReturn(S); }, this); }

// The amounts are margins applied on both sides, so the size changes by twice the number entered
// and the centre stays put. Entering 10 for a 100 pixel wide area at Left 50 gives Left 40 and
// width 120.
void TFormMain_Zarvo::WorkArea_Grow(bool Increase) {
  TInputQueryOptions ow, oh;
  ow.Caption = Increase ? "Increase Work Area" : "Decrease Work Area";
  ow.ValueCaption = "Width by: (pixels)";
  oh.ValueCaption = "Height by: (pixels)";
  ow.MinValue = oh.MinValue = 0;
  // As far as the picture reaches, whatever its size.
  const TBitmap* pic = CurOutput ? CurOutput->Back_BMP() : nullptr;
  // The lower bound of 1 keeps the range from collapsing to nothing; 1000 applies when there is no
  // picture to measure.
  ow.MaxValue = pic ? std::max(pic->Width(), 1) : 1000;
  oh.MaxValue = pic ? std::max(pic->Height(), 1) : 1000;
  ow.Increment = oh.Increment = 1;
  ow.Value = oh.Value = 0;
  QPoint pt(Unset_Value, Unset_Value);
  if (!InputQuery_TwoValues(ow, oh, false, 0, pt, sp_center)) return;
  const int32_t f = RoundI(ow.Value), g = RoundI(oh.Value);
  const int32_t w = WA_W(), h = WA_H();
  if (Increase) {
    // The enlarged rectangle is passed on without clipping here, so Left can be negative: Left 5
    // with a margin of 10 asks for -5.
    WorkArea_SetRect(WorkArea.Left - f, WorkArea.Top - g, w + 2 * f, h + 2 * g);
    return;
  }
  // Never below one pixel: the margins that would cross shrink to leave the middle column or row.
  const int32_t fx = std::min(f, (w - 1) / 2), gy = std::min(g, (h - 1) / 2);
  WorkArea_SetRect(WorkArea.Left + fx, WorkArea.Top + gy, std::max(w - 2 * fx, 1), std::max(h - 2 * gy, 1));
}

void TFormMain_Zarvo::Increaseby1Click() { WorkArea_Grow(true); }
void TFormMain_Zarvo::Decreaseby1Click() { WorkArea_Grow(false); }

void TFormMain_Zarvo::Center1Click() {
  // Picture size plus Left minus Right is the free space, and half of it goes in front: 800 and a
  // width of 300 give 250. An area larger than the picture gets a negative position and overhangs
  // both sides.
  WorkArea_SetRect((PicW() + WorkArea.Left - WorkArea.Right) / 2, (PicH() + WorkArea.Top - WorkArea.Bottom) / 2, WA_W(),
                   WA_H());
}
void TFormMain_Zarvo::CenterHorizontally2Click() { WorkArea_SetRect((PicW() - WA_W()) / 2, WorkArea.Top, WA_W(), WA_H()); }
void TFormMain_Zarvo::CenterVertically2Click() { WorkArea_SetRect(WorkArea.Left, (PicH() - WA_H()) / 2, WA_W(), WA_H()); }
void TFormMain_Zarvo::AligntoLeft1Click() { WorkArea_SetRect(0, WorkArea.Top, WA_W(), WA_H()); }
// The right edge is exclusive, so it lands exactly on the picture's width.
void TFormMain_Zarvo::AligntoRight1Click() { WorkArea_SetRect(PicW() - WA_W(), WorkArea.Top, WA_W(), WA_H()); }
void TFormMain_Zarvo::AligntoTop1Click() { WorkArea_SetRect(WorkArea.Left, 0, WA_W(), WA_H()); }
void TFormMain_Zarvo::AligntoBottom1Click() { WorkArea_SetRect(WorkArea.Left, PicH() - WA_H(), WA_W(), WA_H()); }

// Keeps the top left corner if both dimensions differ from the picture's. If either one spans the
// picture, the new size is centred on both axes: an 800 x 400 area on an 800 x 600 picture, made
// 400 square, goes to 200, 100.
void TFormMain_Zarvo::WorkArea_KeepOrCenter(int32_t NewW, int32_t NewH) {
  const int32_t pw = PicW(), ph = PicH();
  if (WA_W() != pw && WA_H() != ph)
    WorkArea_SetRect(WorkArea.Left, WorkArea.Top, NewW, NewH);
  else
    WorkArea_SetRect((pw - NewW) / 2, (ph - NewH) / 2, NewW, NewH);
}

void TFormMain_Zarvo::SquareRatio1Click() {
  // Taking the shorter side means the square never exceeds the present area's size.
  const int32_t side = std::min(WA_W(), WA_H());
  WorkArea_KeepOrCenter(side, side);
}

void TFormMain_Zarvo::WorkArea_SetAspectRatio(double Ratio) {
  // Also keeps the reciprocal below from dividing by zero.
  if (Ratio <= 0) return;
  // The ratio is used as long side to short side. The orientation comes from the area itself, so
  // 1.5 and its reciprocal give the same result.
  const double r = Ratio >= 1 ? Ratio : 1.0 / Ratio;
  int32_t w = WA_W(), h = WA_H();
  // A wide area keeps its width and gets a new height. If that passes the picture's bottom, the
  // height is cut and the width follows. With Top 300 on a 600 high picture, 600 x 250 at 1.5
  // first gives height 400, then 300, and the width becomes 450.
  if (h < w) {
    h = RoundI(w / r);
    if (WorkArea.Top + h > PicH()) {
      h = PicH() - WorkArea.Top;
      w = RoundI(h * r);
    }
  } else {
    // Tall and square areas keep their height: 300 x 300 at 1.5 becomes 200 x 300. If the new
    // width passes the right edge, it is cut there and the height is recalculated from it.
    w = RoundI(h / r);
    if (WorkArea.Left + w > PicW()) {
      w = PicW() - WorkArea.Left;
      h = RoundI(w * r);
    }
  }
  WorkArea_KeepOrCenter(w, h);
}

void TFormMain_Zarvo::ProjectRatio1Click() {
  float q;
  const int32_t active = CurProject ? CurProject->activelayer() : 0;
  if (CurProject && CurProject->numlayers() > 0 && active > 0) {
    const TZarvo_Output_Img_Layer* l = CurOutput->Img_Layer(active);
    // A layer without height counts as square, which avoids a division by zero.
    q = l->h() < 1 ? 1.0f : static_cast<float>(l->w()) / static_cast<float>(l->h());
  } else {
    q = PicH() > 0 ? static_cast<float>(PicW()) / static_cast<float>(PicH()) : 1.0f;
  }
  int32_t w = WA_W(), h = WA_H();
  // Here the ratio is width to height and sets the orientation too, unlike the fixed ratios. One
  // side is kept and the other derived, so a 300 x 300 area becomes 300 x 150 for q = 2 and 150 x
  // 300 for q = 0.5.
  if (q > 1)
    h = RoundI(w / q);
  else
    w = RoundI(q * h);
  WorkArea_SetRect(WorkArea.Left, WorkArea.Top, w, h);
}

void TFormMain_Zarvo::AutomaticCropArea1Click() {
  if (!CurOutput) return;
  const int32_t active = CurProject ? CurProject->activelayer() : 0;
  // Declared at function level because pic may point to it until the search is done.
  TBitmap layerBmp;
  const TBitmap* pic = CurOutput->Back_BMP();
  int32_t ox = 0, oy = 0;
  TRect search{WorkArea.Left, WorkArea.Top, WorkArea.Right, WorkArea.Bottom};
  if (active > 0) {
    const TZarvo_Output_Img_Layer* l = CurOutput->Img_Layer(active);
    Layer_GetBitmap(false, active, layerBmp);
    pic = &layerBmp;
    ox = l->x(), oy = l->y();
    // Moves the work area into the layer's own pixels and clips it to the bitmap. For a layer at x
    // 100 that is 300 wide, an area from 50 to 350 is searched from 0 to 250.
    search = TRect{std::max(WorkArea.Left - ox, 0), std::max(WorkArea.Top - oy, 0),
                   std::min(layerBmp.Width(), WorkArea.Right - ox), std::min(layerBmp.Height(), WorkArea.Bottom - oy)};
  }
  // An area that doesn't overlap the layer leaves nothing to search, and the work area is left
  // unchanged.
  if (search.Right <= search.Left || search.Bottom <= search.Top) return;
  const int32_t tol = GlobalOptions ? GlobalOptions->Opt_Other_AutoCropTolerance : 10;
  TRect r = search;
  // r holds inclusive bounds from here on, while search stays exclusive.
  r.Right -= 1, r.Bottom -= 1;
  BE_GetAutoCropRect(search, pic, tol, r);
  // Goes back to picture coordinates and exclusive edges: with ox 100, columns 20 to 199 become
  // Left 120 and Right 300. WorkArea is assigned directly here, without WorkArea_SetRect, so the
  // display update has to follow.
  WorkArea = TRect{ox + r.Left, oy + r.Top, ox + r.Right + 1, oy + r.Bottom + 1};
  Display_Update(true, false);
}
