#include "Zarvo_Editor_Mask.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "Zarvo_Editor_ImageProc.h"
#include "Zarvo_Editor_Settings.h"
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
  TRect r{fWidth - 1, fHeight - 1, 0, 0};
  bool any = false;
  for (int32_t x = 0; fData && x < fWidth; ++x) {
    const uint8_t* col = &fData[static_cast<size_t>(x) * fHeight];
    for (int32_t y = 0; y < fHeight; ++y) {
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
  fBoundRect = r;
  if (OnMaskChanged) OnMaskChanged(nullptr);
}

void TZarvoMask::RebuildCells() {
  const TBitmap& pic = Picture();
  if (!fData) fData = NewCells(fWidth, fHeight);
  const int32_t h = std::min(fHeight, pic.Height()), w = std::min(fWidth, pic.Width());
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* row = static_cast<const uint8_t*>(pic.ScanLine(y));
    for (int32_t x = 0; x < w; ++x) fData[static_cast<size_t>(x) * fHeight + y] = row[x] != Mask_UncoveredLevel;
  }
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

void TZarvoMask::GetSelectedPart(TBitmap& Part) const {
  Part.Assign(Picture());
  Bitmap_Crop(Part, fBoundRect.Left, fBoundRect.Top, fBoundRect.Right + 1, fBoundRect.Bottom + 1);
}

void TZarvoMask::PlacePart(const TBitmap& Part, int32_t X, int32_t Y) {
  TBitmap fresh;
  Bitmap_MakeGray8(fresh, Picture().Width(), Picture().Height());
  DrawPart8(fresh, Part, X, Y);
  SetMaskBMP(&fresh, false, true);
}

void TZarvoMask::Resample(int32_t newWidth, int32_t newHeight, int32_t RF) {
  TBitmap part;
  GetSelectedPart(part);
  const int32_t pw = part.Width(), ph = part.Height();
  Bitmap_Resample(part, newWidth, newHeight, RF);
  PlacePart(part, fBoundRect.Left + (pw - newWidth) / 2, fBoundRect.Top + (ph - newHeight) / 2);
}

void TZarvoMask::Resample_ByPercent(double PercentW, double PercentH, int32_t RF) {
  const int32_t w = static_cast<int32_t>(std::nearbyint(PercentW * (fBoundRect.Right - fBoundRect.Left + 1) / 100.0));
  const int32_t h = static_cast<int32_t>(std::nearbyint(PercentH * (fBoundRect.Bottom - fBoundRect.Top + 1) / 100.0));
  Resample(w, h, RF);
}

void TZarvoMask::MoveTo(int32_t X, int32_t Y) {
  TBitmap part;
  GetSelectedPart(part);
  PlacePart(part, X, Y);
}

void TZarvoMask::Rotate(int32_t Angle) {
  TBitmap part;
  GetSelectedPart(part);
  const int32_t pw = part.Width(), ph = part.Height();
  Bitmap_RotateDeg(part, Angle, true, TPoint{pw / 2, ph / 2}, {AlphaNotConst, AlphaNotConst, AlphaNotConst, AlphaNotConst});
  PlacePart(part, fBoundRect.Left + (pw - part.Width()) / 2, fBoundRect.Top + (ph - part.Height()) / 2);
}

void TZarvoMask::Negative() {
  Bitmap_Negative(Picture());
  SetMaskBMP(fBMP.get(), false, true);
}

bool TZarvoMask::MaskObj_FileExists() const {
  std::error_code ec;
  return std::filesystem::exists(MaskObj_GetFileName(), ec);
}
