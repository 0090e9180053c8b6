#include "Zarvo_Editor_Mask.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <numbers>

#include "Zarvo_Editor_ImageProc.h"
#include "Zarvo_Editor_PictureLimits.h"
#include "Zarvo_Editor_Settings.h"
#include "effects/bitmapeditor/BEClassesLibrary.h"
#include "imaging/core/PxBitmap.h"

namespace {

std::unique_ptr<TZarvoMask> gSelectionMask;

// Copies the 8-bit Part onto the 8-bit Target with its top-left at (X, Y), clipped.
void DrawPart8(TBitmap& Target, const TBitmap& Part, int32_t X, int32_t Y) {
  for (int32_t y = 0; y < Part.Height(); ++y) {
    const int32_t ty = y + Y;
    if (ty < 0 || ty >= Target.Height()) continue;
    const int32_t x1 = std::max(0, -X), x2 = std::min(Part.Width(), Target.Width() - X);
    if (x2 <= x1) continue;
    std::memcpy(static_cast<uint8_t*>(Target.ScanLine(ty)) + x1 + X,
                static_cast<const uint8_t*>(Part.ScanLine(y)) + x1, static_cast<size_t>(x2 - x1));
  }
}

// An 8-bit grey copy of any picture.
void MakeGrey8(TBitmap& B) {
  if (B.PixelFormat() == pf8bit) return;
  B.SetPixelFormat(pf24bit);
  Bitmap_ToGray8(B);
}

// The bounding rectangle of the selected bytes of the 8-bit mask M ((0, 0, -1, -1) for none).
TRect SelectedBounds(const TBitmap& M) {
  TRect r{M.Width(), M.Height(), -1, -1};
  for (int32_t y = 0; y < M.Height(); ++y) {
    const uint8_t* row = static_cast<const uint8_t*>(M.ScanLine(y));
    for (int32_t x = 0; x < M.Width(); ++x) {
      if (row[x] == Mask_UncoveredLevel) continue;
      r.Left = std::min(r.Left, x);
      r.Right = std::max(r.Right, x);
      r.Top = std::min(r.Top, y);
      r.Bottom = std::max(r.Bottom, y);
    }
  }
  return r.Left > r.Right ? TRect{0, 0, -1, -1} : r;
}

// Bound's part of the 8-bit mask M.
void CutPart(const TBitmap& M, const TRect& Bound, TBitmap& Part) {
  Part.Assign(M);
  Bitmap_Crop(Part, Bound.Left, Bound.Top, Bound.Right + 1, Bound.Bottom + 1);
}

// A new unselected mask of M's size into Out with Part drawn at (X, Y).
void PlacePartOn(const TBitmap& M, const TBitmap& Part, int32_t X, int32_t Y, TBitmap& Out) {
  Bitmap_MakeGray8(Out, M.Width(), M.Height());
  DrawPart8(Out, Part, X, Y);
}

// The mask M with its part Bound resized to W x H (RF: a filter of ResampleFilters, -1 the fast
// resize), kept centred, into Out.
void ResamplePart(const TBitmap& M, const TRect& Bound, int32_t W, int32_t H, int32_t RF, TBitmap& Out) {
  TBitmap part;
  CutPart(M, Bound, part);
  const int32_t pw = part.Width(), ph = part.Height();
  Bitmap_Resample(part, W, H, RF);
  PlacePartOn(M, part, Bound.Left + (pw - W) / 2, Bound.Top + (ph - H) / 2, Out);
}

// The mask M with its part Bound turned by Angle degrees about its centre, kept centred, into Out.
void RotatePart(const TBitmap& M, const TRect& Bound, int32_t Angle, TBitmap& Out) {
  TBitmap part;
  CutPart(M, Bound, part);
  const int32_t pw = part.Width(), ph = part.Height();
  Bitmap_RotateDeg(part, Angle, true, TPoint{pw / 2, ph / 2}, {AlphaNotConst, AlphaNotConst, AlphaNotConst, AlphaNotConst});
  PlacePartOn(M, part, Bound.Left + (pw - part.Width()) / 2, Bound.Top + (ph - part.Height()) / 2, Out);
}

// A side of Bound scaled by Percent, as the part is resized.
int32_t ScaledSide(double Percent, int32_t Side) {
  return std::max(1, static_cast<int32_t>(std::nearbyint(Percent * Side / 100.0)));
}

// The mask M with its part Bound resized by PercentW x PercentH (RF as for ResamplePart) and then
// turned by Angle degrees, each about the part's centre, into Out.
void TransformPart(const TBitmap& M, TRect Bound, double PercentW, double PercentH, int32_t Angle, int32_t RF,
                   TBitmap& Out) {
  const TBitmap* from = &M;
  if (PercentW != 100 || PercentH != 100) {
    ResamplePart(M, Bound, ScaledSide(PercentW, Bound.Right - Bound.Left + 1),
                 ScaledSide(PercentH, Bound.Bottom - Bound.Top + 1), RF, Out);
    Bound = SelectedBounds(Out);
    from = &Out;
  }
  if (Angle != 0 && Bound.Left <= Bound.Right) {
    TBitmap turned;
    RotatePart(*from, Bound, Angle, turned);
    Out.SwapPixels(turned);
  } else if (from == &M) {
    Out.Assign(M);
  }
}

}  // namespace

TZarvoMask* SelectionMask = nullptr;

void SelectionMask_Initialization() {
  gSelectionMask = std::make_unique<TZarvoMask>();
  SelectionMask = gSelectionMask.get();
}

void SelectionMask_Finalization() {
  SelectionMask = nullptr;
  gSelectionMask.reset();
}

std::string MaskObj_GetFileName() { return TempFolder + "maskobj.bmp"; }

TZarvoMask::TZarvoMask() : fBMP(std::make_unique<TBitmap>()) {}

TZarvoMask::~TZarvoMask() = default;

std::unique_ptr<uint8_t[], TZarvoMask::TFreeCells> TZarvoMask::NewCells(int32_t W, int32_t H) {
  const size_t cells = static_cast<size_t>(W) * static_cast<size_t>(H);
  std::unique_ptr<uint8_t[], TFreeCells> c(static_cast<uint8_t*>(std::calloc(std::max<size_t>(cells, 1), 1)));
  if (!c) throw EOutOfMemory("Out of memory for a selection of " + std::to_string(W) + " x " + std::to_string(H));
  return c;
}

bool TZarvoMask::Data(int32_t x, int32_t y) const {
  if (!fData || x < 0 || y < 0 || x >= fWidth || y >= fHeight) return false;
  return fData[static_cast<size_t>(x) * static_cast<size_t>(fHeight) + static_cast<size_t>(y)] != 0;
}

void TZarvoMask::Define(int32_t theWidth, int32_t theHeight, bool bNew, bool bDefineBMP, bool bActive) {
  theWidth = std::max(theWidth, 0);
  theHeight = std::max(theHeight, 0);
  if (bNew) Clear();
  // After Clear, or without cells yet, every cell is unselected: nothing to carry over, and the
  // cells are made when a selection first sets them.
  std::unique_ptr<uint8_t[], TFreeCells> fresh;
  const int32_t w = bNew || !fData ? 0 : std::min(theWidth, fWidth), h = std::min(theHeight, fHeight);
  if (w > 0 && h > 0) {
    fresh = NewCells(theWidth, theHeight);
    for (int32_t x = 0; x < w; ++x)
      std::memcpy(&fresh[static_cast<size_t>(x) * theHeight], &fData[static_cast<size_t>(x) * fHeight],
                  static_cast<size_t>(h));
  }
  fData.swap(fresh);
  fWidth = theWidth;
  fHeight = theHeight;
  if (bDefineBMP) DefineNewBMP(theWidth, theHeight);
  Active = bActive;
}

void TZarvoMask::DefineNewBMP(int32_t theWidth, int32_t theHeight) {
  fBMPWidth = std::max(theWidth, 0);
  fBMPHeight = std::max(theHeight, 0);
  fBMPPending = true;
}

TBitmap& TZarvoMask::Picture() const {
  if (fBMPPending) {
    Bitmap_MakeGray8(*fBMP, fBMPWidth, fBMPHeight);
    fBMPPending = false;
  }
  return *fBMP;
}

void TZarvoMask::Clear() {
  fContours.clear();
  const int32_t x1 = std::max(fBoundRect.Left, 0), x2 = fData ? std::min(fBoundRect.Right, fWidth - 1) : -1;
  const int32_t y1 = std::max(fBoundRect.Top, 0), y2 = std::min(fBoundRect.Bottom, fHeight - 1);
  for (int32_t x = x1; x <= x2; ++x)
    for (int32_t y = y1; y <= y2; ++y) fData[static_cast<size_t>(x) * fHeight + y] = 0;
  fBoundRect = TRect{0, 0, -1, -1};
}

void TZarvoMask::Update() {
  fBoundRect = CellsBound(fData.get(), fWidth, fHeight);
  if (OnMaskChanged) OnMaskChanged(nullptr);
}

TRect TZarvoMask::CellsBound(const uint8_t* Cells, int32_t W, int32_t H) {
  TRect r{W - 1, H - 1, 0, 0};
  bool any = false;
  for (int32_t x = 0; Cells && x < W; ++x) {
    const uint8_t* col = &Cells[static_cast<size_t>(x) * H];
    for (int32_t y = 0; y < H; ++y) {
      if (!col[y]) continue;
      any = true;
      r.Left = std::min(r.Left, x);
      r.Top = std::min(r.Top, y);
      r.Right = std::max(r.Right, x);
      r.Bottom = std::max(r.Bottom, y);
    }
  }
  // A mask of at most one pixel each way would read its "nothing selected" rectangle as a selected
  // pixel; it gets the plainly empty one instead.
  if (!any && r.Left <= r.Right && r.Top <= r.Bottom) r = TRect{0, 0, -1, -1};
  return r;
}

void TZarvoMask::FillCells(const TBitmap& Pic, uint8_t* Cells, int32_t W, int32_t H) {
  const int32_t h = std::min(H, Pic.Height()), w = std::min(W, Pic.Width());
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* row = static_cast<const uint8_t*>(Pic.ScanLine(y));
    for (int32_t x = 0; x < w; ++x) Cells[static_cast<size_t>(x) * H + y] = row[x] != Mask_UncoveredLevel;
  }
}

void TZarvoMask::RebuildCells() {
  const TBitmap& pic = Picture();
  if (!fData) fData = NewCells(fWidth, fHeight);
  FillCells(pic, fData.get(), fWidth, fHeight);
}

void TZarvoMask::SetMaskBMP(const TBitmap* Bmp, bool bToFile, bool bToArray) {
  if (Bmp == nullptr || Bmp->Empty()) return;
  if (Bmp != fBMP.get()) {
    fBMPPending = false;  // replaced whole: the white picture is never made
    fBMP->Assign(*Bmp);
  }
  MakeGrey8(*fBMP);
  // Without a working folder (nothing set up yet) there is no file to keep.
  if ((bToFile || !MaskObj_FileExists()) && !TempFolder.empty()) fBMP->SaveToFile(MaskObj_GetFileName());
  if (bToArray) RebuildCells();
  Update();
}

void TZarvoMask::SaveToMaskFile(const std::function<void(const std::function<void()>&)>& Run) {
  // Made and made grey here: the window may read the picture while the work runs.
  TBitmap& picture = Picture();
  if (picture.Empty()) return;
  MakeGrey8(picture);
  TRect bound;
  auto work = [&] {
    if (!TempFolder.empty()) picture.SaveToFile(MaskObj_GetFileName());
    bound = CellsBound(fData.get(), fWidth, fHeight);
  };
  if (Run)
    Run(work);
  else
    work();
  fBoundRect = bound;
  if (OnMaskChanged) OnMaskChanged(nullptr);
}

void TZarvoMask::ReadFromFile(const std::string& FileName, bool CopyToFile, bool bRedefine) {
  TBitmap pic;
  try {
    pic.LoadFromFile(FileName);
  } catch (const std::exception&) {
    // Not a plain bitmap file: the general picture loader, transparency over the background grey.
    TPxBitmap px;
    if (px.Read(FileName)) throw EInvalidGraphic("The picture " + FileName + " cannot be read");
    if (px.HasAlphaChannel())
      px.RemoveAlphaChannel(true, RGB(BackgroundGrayLevel, BackgroundGrayLevel, BackgroundGrayLevel));
    px.CopyToTBitmap(&pic);
  }
  MakeGrey8(pic);
  if (bRedefine) {
    Define(pic.Width(), pic.Height(), false, false, Active);
    SetMaskBMP(&pic, CopyToFile, true);
    return;
  }
  if (pic.Width() > fWidth || pic.Height() > fHeight) Bitmap_Resample(pic, fWidth, fHeight, 5);
  TBitmap ground;
  Bitmap_MakeGray8(ground, fWidth, fHeight);
  for (int32_t y = 0; y < ground.Height(); ++y)
    std::memset(ground.ScanLine(y), AlphaNotConst, static_cast<size_t>(ground.Width()));
  DrawPart8(ground, pic, (fWidth - pic.Width()) / 2, (fHeight - pic.Height()) / 2);
  SetMaskBMP(&ground, CopyToFile, true);
}

void TZarvoMask::GetSelectedPart(TBitmap& Part) const { CutPart(Picture(), fBoundRect, Part); }

void TZarvoMask::PlacePart(const TBitmap& Part, int32_t X, int32_t Y) {
  TBitmap fresh;
  PlacePartOn(Picture(), Part, X, Y, fresh);
  SetMaskBMP(&fresh, false, true);
}

void TZarvoMask::Resample(int32_t newWidth, int32_t newHeight, int32_t RF) {
  TBitmap fresh;
  ResamplePart(Picture(), fBoundRect, newWidth, newHeight, RF, fresh);
  SetMaskBMP(&fresh, false, true);
}

void TZarvoMask::Resample_ByPercent(double PercentW, double PercentH, int32_t RF) {
  Resample(ScaledSide(PercentW, fBoundRect.Right - fBoundRect.Left + 1),
           ScaledSide(PercentH, fBoundRect.Bottom - fBoundRect.Top + 1), RF);
}

void TZarvoMask::MoveTo(int32_t X, int32_t Y) {
  TBitmap part;
  GetSelectedPart(part);
  PlacePart(part, X, Y);
}

void TZarvoMask::Rotate(int32_t Angle) {
  TBitmap fresh;
  RotatePart(Picture(), fBoundRect, Angle, fresh);
  SetMaskBMP(&fresh, false, true);
}

void TZarvoMask::MakeTransformed(double PercentW, double PercentH, int32_t Angle, int32_t RF, TMade& Made) const {
  const TBitmap& pic = Picture();
  if (fBoundRect.Left > fBoundRect.Right || fBoundRect.Top > fBoundRect.Bottom)
    Made.Picture.Assign(pic);
  else
    TransformPart(pic, fBoundRect, PercentW, PercentH, Angle, RF, Made.Picture);
  MakeGrey8(Made.Picture);
  Made.Cells = NewCells(fWidth, fHeight);
  FillCells(Made.Picture, Made.Cells.get(), fWidth, fHeight);
  Made.Bound = CellsBound(Made.Cells.get(), fWidth, fHeight);
}

void TZarvoMask::Adopt(TMade& Made) {
  if (Made.Picture.Empty() || !Made.Cells) return;
  fBMPPending = false;
  fBMP->SwapPixels(Made.Picture);
  if (!MaskObj_FileExists() && !TempFolder.empty()) fBMP->SaveToFile(MaskObj_GetFileName());
  fData = std::move(Made.Cells);
  fBoundRect = Made.Bound;
  if (OnMaskChanged) OnMaskChanged(nullptr);
}

bool TZarvoMask::TransformAllowed(double PercentW, double PercentH, int32_t Angle) const {
  if (fBoundRect.Left > fBoundRect.Right || fBoundRect.Top > fBoundRect.Bottom) return true;
  const int32_t bw = fBoundRect.Right - fBoundRect.Left + 1, bh = fBoundRect.Bottom - fBoundRect.Top + 1;
  const int32_t w = ScaledSide(PercentW, bw), h = ScaledSide(PercentH, bh);
  if (!Picture_SizeAllowed(w, h, fWidth, fHeight)) return false;
  if (Angle % 360 == 0) return true;
  // The resized part is turned as the mask holds it: cut to the picture.
  const int64_t x1 = std::max(0, fBoundRect.Left + (bw - w) / 2), y1 = std::max(0, fBoundRect.Top + (bh - h) / 2);
  const int64_t x2 = std::min<int64_t>(fWidth, int64_t{fBoundRect.Left} + (bw - w) / 2 + w);
  const int64_t y2 = std::min<int64_t>(fHeight, int64_t{fBoundRect.Top} + (bh - h) / 2 + h);
  int64_t rw = 0, rh = 0;
  BE_RotatedSize(std::max<int64_t>(1, x2 - x1), std::max<int64_t>(1, y2 - y1),
                 static_cast<float>(Angle / 180.0 * std::numbers::pi), rw, rh);
  return Picture_SizeAllowed(rw, rh, fWidth, fHeight);
}

void TZarvoMask::TransformPreview(double PercentW, double PercentH, int32_t Angle, int32_t Box) {
  if (fBoundRect.Left > fBoundRect.Right || fBoundRect.Top > fBoundRect.Bottom) return;
  TBitmap m, fresh;
  m.Assign(Picture());
  const int32_t W = m.Width(), H = m.Height();
  // Worked on the mask fitted into the box, then brought back to its size: a whole large picture
  // made three times as large would otherwise be resized at hundreds of megapixels for one step.
  // The box filter keeps a thin selected line as a partly selected one.
  if (W > Box || H > Box) Bitmap_FitInto(m, Box, Box, false, clBlack, 0);
  const TRect r = SelectedBounds(m);
  if (r.Left > r.Right) return;
  TransformPart(m, r, PercentW, PercentH, Angle, -1, fresh);
  m.SwapPixels(fresh);
  fresh.SetSize(0, 0);
  if (m.Width() != W || m.Height() != H) Bitmap_Resample(m, W, H, -1);
  SetMaskBMP(&m, false, true);
}

void TZarvoMask::Negative() {
  Bitmap_Negative(Picture());
  SetMaskBMP(fBMP.get(), false, true);
}

bool TZarvoMask::MaskObj_FileExists() const {
  std::error_code ec;
  return std::filesystem::exists(MaskObj_GetFileName(), ec);
}
