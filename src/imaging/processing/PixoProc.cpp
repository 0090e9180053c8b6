/*
 * Runs image operations on one picture and keeps its undo and redo entries. fPxBitmap points to
 * the current picture, whether made here, borrowed from a caller or view, or made here as a
 * wrapper round a platform bitmap; it may be null. A changing operation checks the format, may
 * store an undo copy, lets a worker change the picture or a copy of the selected box, and ends
 * with the write-back, Update and the finish notice. The Run methods keep these steps in order.
 * PixoProcInitialize fills the kernel presets, registers the clipboard format and gives the
 * renderer its scalers.
 */
#include "imaging/processing/PixoProc.h"
#include "imaging/processing/PxTransitions.h"

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>

#include "imaging/core/PxMask.h"
#include "imaging/core/PxRender.h"
#include "imaging/processing/PxResample.h"
#include "imaging/core/PxSettings.h"
#include "imaging/core/PxUtils.h"
#include "imaging/processing/PxColorHelpers.h"

TPixoProc::TPixoProc(TObject* Owner)
    : fAutoUndo(Owner != nullptr),
      fOwnBitmap(std::make_unique<TPxBitmap>()),
      fPreviewFont(std::make_unique<TFont>()),
      fPreviewsLog(std::make_unique<TStringList>()) {
  // fPxBitmap only points; fOwnBitmap owns. PxBitmapCreated compares the two, so they must be
  // changed together.
  fPxBitmap = fOwnBitmap.get();
}

std::unique_ptr<TPixoProc> TPixoProc::CreateFromBitmap(TPxBitmap* Bitmap) {
  // No owner is passed, so AutoUndo starts off and operations store no undo copies until it is
  // switched on.
  auto p = std::make_unique<TPixoProc>(nullptr);
  p->SetAttachedPxBitmap(Bitmap);
  return p;
}

std::unique_ptr<TPixoProc> TPixoProc::CreateFromBitmap(TBitmap* Bitmap) {
  auto p = std::make_unique<TPixoProc>(nullptr);
  p->SetAttachedBitmap(Bitmap);
  return p;
}

TPixoProc::~TPixoProc() {
  // The handler registered with the view captures this, so it must be withdrawn before the
  // component is gone.
  UnregisterFromView();
  if (fPixoView != nullptr) fPixoView->RemoveFreeNotification(this);
}

// ------------------------------------------------------------------------------------------------
// attaching

void TPixoProc::AttachToPxBitmap(TPxBitmap* Value) {
  UnregisterFromView();
  if (Value == nullptr && fPixoView != nullptr) {
    // The view stays attached, and keeps telling its changes.
    SetAttachedPixo(fPixoView);
    return;
  }
  // Value stays the caller's and must live as long as it is attached. Null without a view leaves
  // no picture at all, and PrepareBitmap then returns false.
  fBitmap = nullptr;
  fOwnBitmap.reset();
  fPxBitmap = Value;
  if (Value != nullptr && fPixoView != nullptr) {
    fPixoView->RemoveFreeNotification(this);
    fPixoView = nullptr;
  }
}

void TPixoProc::AttachToBitmap(TBitmap* Value) {
  UnregisterFromView();
  if (Value == nullptr && fPixoView != nullptr) {
    SetAttachedPixo(fPixoView);
    return;
  }
  fBitmap = Value;
  // Only an own picture may wrap the bitmap: wrapping a borrowed one would free the lender's pixels.
  if (!PxBitmapCreated()) {
    fOwnBitmap = std::make_unique<TPxBitmap>();
    fPxBitmap = fOwnBitmap.get();
  }
  if (Value != nullptr) {
    fPxBitmap->EncapsulateTBitmap(Value, true);
    if (fPixoView != nullptr) {
      fPixoView->RemoveFreeNotification(this);
      fPixoView = nullptr;
    }
  } else {
    fPxBitmap->FreeImage(true);
  }
}

// Takes Value as the source of the picture and registers for its changes. The old registration is
// withdrawn first, while fPixoView still names the view that holds it.
void TPixoProc::SetAttachedPixo(IPxPictureView* Value) {
  UnregisterFromView();
  if (fPixoView != nullptr && fPixoView != Value) fPixoView->RemoveFreeNotification(this);
  fPixoView = Value;
  if (Value == nullptr) {
    fBitmap = nullptr;
    fOwnBitmap = std::make_unique<TPxBitmap>();
    fPxBitmap = fOwnBitmap.get();
    return;
  }
  // Cleared before the view is asked, so that ViewBitmapChanged starts without a picture and makes
  // a fresh wrapper if the view has only a platform bitmap.
  fOwnBitmap.reset();
  fPxBitmap = nullptr;
  ViewBitmapChanged(false);
  Value->FreeNotification(this);
  fPixoViewBitmapChangeHandle = Value->RegisterBitmapChange([this](bool Destroying) { ViewBitmapChanged(Destroying); });
}

// Fetches again what the view shows. Its TPxBitmap is borrowed when there is one, and fBitmap is
// then null so that nothing gets wrapped; otherwise an own picture wraps the platform bitmap, or
// is emptied when there is none.
void TPixoProc::ViewBitmapChanged(bool Destroying) {
  if (fPixoView == nullptr) return;
  if (Destroying) {
    ViewFreed(fPixoView);
    return;
  }
  if (TPxBitmap* b = fPixoView->ViewPxBitmap()) {
    fOwnBitmap.reset();
    fBitmap = nullptr;
    fPxBitmap = b;
    return;
  }
  fBitmap = fPixoView->ViewBitmap();
  if (!PxBitmapCreated()) {
    fOwnBitmap = std::make_unique<TPxBitmap>();
    fPxBitmap = fOwnBitmap.get();
  }
  if (fBitmap != nullptr)
    fPxBitmap->EncapsulateTBitmap(fBitmap, true);
  else
    fPxBitmap->FreeImage(true);
}

// Notices from a view that is no longer attached are ignored. The handle is dropped without
// calling UnregisterBitmapChange, because the view is going away; the component continues with an
// empty picture of its own.
void TPixoProc::ViewFreed(IPxPictureView* View) {
  if (View == nullptr || View != fPixoView) return;
  // Its registration went with it; what it lent goes too.
  fPixoView = nullptr;
  fPixoViewBitmapChangeHandle = nullptr;
  fBitmap = nullptr;
  fOwnBitmap = std::make_unique<TPxBitmap>();
  fPxBitmap = fOwnBitmap.get();
}

void TPixoProc::UnregisterFromView() {
  if (fPixoView != nullptr && fPixoViewBitmapChangeHandle != nullptr)
    fPixoView->UnregisterBitmapChange(fPixoViewBitmapChangeHandle);
  // Clearing the handle makes a second call harmless, as happens when AttachToPxBitmap goes on to
  // SetAttachedPixo.
  fPixoViewBitmapChangeHandle = nullptr;
}

// B is borrowed, not owned, and the link to an attached view is left as it is.
void TPixoProc::ReleaseOwnBitmap(TPxBitmap* B) {
  fBitmap = nullptr;
  fOwnBitmap.reset();
  fPxBitmap = B;
}

int32_t TPixoProc::GetDpiX() const {
  return fPixoView != nullptr ? fPixoView->ViewDpiX() : PxGetGlobalSettings()->DefaultDPIX();
}
int32_t TPixoProc::GetDpiY() const {
  return fPixoView != nullptr ? fPixoView->ViewDpiY() : PxGetGlobalSettings()->DefaultDPIY();
}

// ------------------------------------------------------------------------------------------------
// preparing the picture

bool TPixoProc::PrepareBitmap(TPxPixelFormatSet AllowedFormats) {
  if (fPxBitmap == nullptr) return false;
  // The platform bitmap may have been changed from outside since the last call, so it is wrapped
  // again before its format is looked at.
  if (fBitmap != nullptr) fPxBitmap->EncapsulateTBitmap(fBitmap, false);
  return ConvertToAllowedFormat(AllowedFormats);
}

bool TPixoProc::FormatAcceptable(TPxPixelFormatSet AllowedFormats) {
  if (fPxBitmap == nullptr) return false;
  // An attached platform bitmap may have changed format since it was wrapped.
  if (fBitmap != nullptr) fPxBitmap->EncapsulateTBitmap(fBitmap, false);
  return AllowedFormats == 0 || fAutoConvertFormat || PxFormatInSet(AllowedFormats, fPxBitmap->PixelFormat());
}

// Expects a picture to be there; PrepareBitmap checks that. The current format's own list is tried
// first, then the general one. With px24RGB and px8g allowed, a px8p picture becomes px24RGB but a
// px1g picture becomes px8g. With only px8g allowed, the px8p list has no match and the fallback
// finds px8g.
bool TPixoProc::ConvertToAllowedFormat(TPxPixelFormatSet AllowedFormats) {
  const TPxPixelFormat cur = fPxBitmap->PixelFormat();
  if (AllowedFormats == 0 || PxFormatInSet(AllowedFormats, cur)) return true;
  if (!fAutoConvertFormat) return false;
  // Per current format, the formats it is best converted to, in order.
  static const std::vector<TPxPixelFormat> kPreferred[kPxPixelFormatCount] = {
      {},                                                  // pxnull
      {px8g, px16g, px32f, px24RGB},                       // px1g
      {px24RGB, pxCMYK, px48RGB, pxCIELab},                // px8p
      {px16g, px32f, px24RGB, pxCMYK, px48RGB},            // px8g
      {px32f, px8g, px48RGB, px24RGB, pxCMYK},             // px16g
      {pxCMYK, pxCIELab, px48RGB, px8p, px16g, px8g},      // px24RGB
      {px16g, px8g, px24RGB, px48RGB, pxCIELab},           // px32f
      {px24RGB, px48RGB, pxCIELab, px8g},                  // pxCMYK
      {px24RGB, pxCMYK, pxCIELab, px16g},                  // px48RGB
      {px24RGB, pxCMYK, px48RGB, px8g},                    // pxCIELab
      {px24RGB, pxCMYK, px48RGB, px8g}};                   // px32RGB
  static const TPxPixelFormat kFallback[] = {px32RGB, pxCIELab, px48RGB, pxCMYK, px32f, px24RGB,
                                             px16g,   px8g,     px8p,    px1g,   pxnull};
  if (cur < kPxPixelFormatCount)
    for (TPxPixelFormat f : kPreferred[cur])
      if (PxFormatInSet(AllowedFormats, f)) {
        fPxBitmap->SetPixelFormat(f);
        return true;
      }
  for (TPxPixelFormat f : kFallback)
    if (PxFormatInSet(AllowedFormats, f)) {
      fPxBitmap->SetPixelFormat(f);
      return true;
    }
  return false;
}

void TPixoProc::Update() {
  // The view is told even when its TPxBitmap is borrowed; the rest applies to a wrapped platform
  // bitmap only, so a borrowed picture keeps its alpha channel.
  if (fPixoView != nullptr) fPixoView->ImageChanged();
  if (fBitmap == nullptr || fPxBitmap == nullptr) return;
  if (fPxBitmap->HasAlphaChannel()) fPxBitmap->RemoveAlphaChannel(false, clWhite);
  fBitmap->Changed();
}

bool TPixoProc::GetReSel(int32_t& fSX1, int32_t& fSY1, int32_t& fSX2, int32_t& fSY2, TPoint*& PolySel,
                         int32_t& PolySelCount, TPxMask*& mask) {
  // Wrapped again first, so that width and height below are the bitmap's present ones. The right
  // and bottom bounds are exclusive.
  if (fBitmap != nullptr && fPxBitmap != nullptr) fPxBitmap->EncapsulateTBitmap(fBitmap, false);
  fSX1 = fSY1 = 0;
  fSX2 = fPxBitmap != nullptr ? fPxBitmap->Width() : 0;
  fSY2 = fPxBitmap != nullptr ? fPxBitmap->Height() : 0;
  PolySel = nullptr;
  PolySelCount = 0;
  mask = nullptr;
  return false;  // no view, so no selection
}

bool TPixoProc::BeginImageProcessing(TPxPixelFormatSet AllowedFormats, int32_t& x1, int32_t& y1, int32_t& x2,
                                     int32_t& y2, const std::string& OpName, TPxBitmap*& ProcBitmap,
                                     TPxMask*& mask) {
  // A refused picture stores no undo state either: the operation stays silent.
  if (!FormatAcceptable(AllowedFormats)) {
    ProcBitmap = nullptr;
    mask = nullptr;
    return false;
  }
  // Saved before BeginWork converts the format, so the entry holds the picture as it was before
  // the operation touched it.
  if (fAutoUndo) SaveUndoCaptioned(OpName, pxuImage);
  return BeginWork(AllowedFormats, x1, y1, x2, y2, ProcBitmap, mask, true);
}

bool TPixoProc::BeginImageAnalysis(TPxPixelFormatSet AllowedFormats, int32_t& x1, int32_t& y1, int32_t& x2,
                                   int32_t& y2, TPxBitmap*& ProcBitmap, TPxMask*& mask) {
  return BeginWork(AllowedFormats, x1, y1, x2, y2, ProcBitmap, mask, false);
}

// Common start of processing and analysis. The conversion comes before the selection is copied, so
// the copy already has an allowed format. Without a selection the worker gets the picture itself
// and its changes are immediate; with one it gets fWorkCopy, which lives until the matching End
// call.
bool TPixoProc::BeginWork(TPxPixelFormatSet AllowedFormats, int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2,
                          TPxBitmap*& ProcBitmap, TPxMask*& mask, bool WithAlpha) {
  ProcBitmap = nullptr;
  mask = nullptr;
  fWorkCopy.reset();
  if (!PrepareBitmap(AllowedFormats)) return false;
  TPoint* poly = nullptr;
  int32_t polyCount = 0;
  GetReSel(x1, y1, x2, y2, poly, polyCount, mask);
  // An empty mask counts as no selection. It is replaced by null, which workers and
  // WorkPixelSelected read as everything selected.
  if (mask == nullptr || mask->IsEmpty()) {
    mask = nullptr;
    ProcBitmap = fPxBitmap;
    x1 = y1 = 0;
    x2 = fPxBitmap->Width();
    y2 = fPxBitmap->Height();
    return true;
  }
  // The selection's bounding box, copied; the worker sees it whole.
  const int32_t w = mask->X2() - mask->X1() + 1, h = mask->Y2() - mask->Y1() + 1;
  // Mask bounds are inclusive: columns 10 to 19 give a width of 10, and the worker's rectangle
  // runs from 0 to 10 with the end excluded.
  fWorkCopy = std::make_unique<TPxBitmap>(w, h, fPxBitmap->PixelFormat());
  if (fWorkCopy->IsEmpty()) throw EOutOfMemory("Not enough memory for the selected area");
  fPxBitmap->CopyPaletteTo(fWorkCopy.get());
  fPxBitmap->CopyRectTo(fWorkCopy.get(), mask->X1(), mask->Y1(), 0, 0, w, h);
  // Analysis passes false here, so its copy carries no alpha values from the picture.
  if (WithAlpha && fPxBitmap->HasAlphaChannel()) {
    fPxBitmap->AlphaChannel()->CopyRectTo(fWorkCopy->AlphaChannel(), mask->X1(), mask->Y1(), 0, 0, w, h);
    fWorkCopy->AlphaChannel()->SyncFull();
  }
  ProcBitmap = fWorkCopy.get();
  x1 = y1 = 0;
  x2 = w;
  y2 = h;
  return true;
}

// Coordinates are those of the work bitmap, whose origin is the mask's top-left corner. With a
// mask starting at (10, 20), work pixel (3, 4) tests mask pixel (13, 24).
bool TPixoProc::WorkPixelSelected(TPxMask* mask, int32_t x, int32_t y) {
  return mask == nullptr || mask->GetPixel(x + mask->X1(), y + mask->Y1()) > 0;
}

void TPixoProc::EndImageProcessing(TPxBitmap* ProcBitmap, TPxMask* mask) {
  // True only when the worker had a copy. Without a selection ProcBitmap is the picture itself and
  // there is nothing to write back.
  if (ProcBitmap != nullptr && ProcBitmap == fWorkCopy.get() && mask != nullptr) {
    // Only selected pixels change; an 8-bit mask blends by its value.
    mask->CopyPxBitmap(fPxBitmap, ProcBitmap, false, true, false);
    if (ProcBitmap->HasAlphaChannel() && !ProcBitmap->AlphaChannel()->Full()) {
      mask->CopyPxBitmap(fPxBitmap->AlphaChannel(), ProcBitmap->AlphaChannel(), false, true, false);
      fPxBitmap->AlphaChannel()->SetFull(false);
    }
  }
  // Freed after the write-back, which reads from it; ProcBitmap dangles from here on if it was the
  // copy.
  fWorkCopy.reset();
  Update();
}

void TPixoProc::EndImageAnalysis(TPxBitmap*) { fWorkCopy.reset(); }

void TPixoProc::DoFinishWork() {
  if (OnProgress) OnProgress(this, 100);
  if (OnFinishWork) OnFinishWork(this);
}

void TPixoProc::AutoSaveUndo(const std::string& Caption) {
  if (fAutoUndo) SaveUndoCaptioned(Caption, pxuImage);
}

// ------------------------------------------------------------------------------------------------
// undo and redo

std::unique_ptr<TObject> TPixoProc::MakeUndoObject(TPxUndoSource Source) {
  if (Source != pxuImage) return nullptr;  // selections, objects and layers belong to views
  if (fPxBitmap->Width() < 2 || fPxBitmap->Height() < 2) return nullptr;
  auto copy = std::make_unique<TPxBitmap>();
  copy->SetMinFileSize(0);
  // An undo copy is never kept as a platform bitmap; that setting is turned into pxMemory.
  copy->SetLocation(fUndoLocation == pxTBitmap ? pxMemory : fUndoLocation);
  copy->SetUndoInfo(reinterpret_cast<void*>(intptr_t{-1}));  // no layer
  copy->Assign(fPxBitmap);
  return copy;
}

void TPixoProc::PushEntry(std::vector<TUndoEntry>& Stack, std::unique_ptr<TObject> Data, TPxUndoSource Source) {
  while (!Stack.empty() && static_cast<int32_t>(Stack.size()) >= fUndoLimit) Stack.erase(Stack.begin());
  Stack.push_back(TUndoEntry{std::move(Data), Source, std::string()});
}

// OnSaveUndo is called even when nothing was stored, as for a selection or a layer, so a listener
// can keep such states itself. A limit of 0 or less suppresses the event too.
void TPixoProc::SaveUndo(TPxUndoSource Source) {
  if (fUndoLimit <= 0) return;
  if (Source == pxuImage && !PrepareBitmap(0)) return;
  if (fPxBitmap != nullptr) {
    std::unique_ptr<TObject> obj = MakeUndoObject(Source);
    if (obj) PushEntry(fUndo, std::move(obj), Source);
  }
  if (OnSaveUndo) OnSaveUndo(this, Source);
}

void TPixoProc::SaveRedo(TPxUndoSource Source) {
  if (fUndoLimit <= 0 || Source == pxuUnknown) return;
  if (Source == pxuImage && !PrepareBitmap(0)) return;
  if (fPxBitmap == nullptr) return;
  std::unique_ptr<TObject> obj = MakeUndoObject(Source);
  if (obj) PushEntry(fRedo, std::move(obj), Source);
}

void TPixoProc::SaveUndoCaptioned(const std::string& Caption, TPxUndoSource Source) {
  if (!PrepareBitmap(0) || fPxBitmap->Width() < 2 || fPxBitmap->Height() < 2) return;
  // SaveUndo does not report whether it stored anything, so the top entry's address is compared.
  // The new copy is made before an old entry is erased, so the two addresses differ even at a
  // limit of 1, and an older entry's caption is not overwritten.
  const TObject* before = fUndo.empty() ? nullptr : fUndo.back().Data.get();
  SaveUndo(Source);
  if (!fUndo.empty() && fUndo.back().Data.get() != before) fUndo.back().Caption = Caption;
}

void TPixoProc::SaveRedoCaptioned(const std::string& Caption, TPxUndoSource Source) {
  if (!PrepareBitmap(0) || fPxBitmap->Width() < 2 || fPxBitmap->Height() < 2) return;
  const TObject* before = fRedo.empty() ? nullptr : fRedo.back().Data.get();
  SaveRedo(Source);
  if (!fRedo.empty() && fRedo.back().Data.get() != before) fRedo.back().Caption = Caption;
}

void TPixoProc::RestoreEntry(const TUndoEntry& Entry) {
  if (Entry.Source != pxuImage) return;
  if (auto* img = dynamic_cast<TPxBitmap*>(Entry.Data.get())) {
    fPxBitmap->Assign(img);
    Update();
  }
}

// Position 0 is the latest entry. The entry stays on the stack after it is restored; callers
// remove it with ClearUndoAt. With AutoRedo the present picture is saved first, since the restore
// overwrites it.
void TPixoProc::UndoAt(int32_t Position, bool AutoRedo) {
  if (!PrepareBitmap(0) || Position < 0 || Position >= UndoCount()) return;
  const size_t i = fUndo.size() - 1 - static_cast<size_t>(Position);
  if (AutoRedo) SaveRedo(fUndo[i].Source);
  RestoreEntry(fUndo[i]);
}

// Restores without storing an undo entry and without removing the redo entry.
void TPixoProc::RedoAt(int32_t Position) {
  if (!PrepareBitmap(0) || Position < 0 || Position >= RedoCount()) return;
  RestoreEntry(fRedo[fRedo.size() - 1 - static_cast<size_t>(Position)]);
}

void TPixoProc::UndoRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  if (!PrepareBitmap(0) || fUndo.empty() || fUndo.back().Source != pxuImage) return;
  auto* img = dynamic_cast<TPxBitmap*>(fUndo.back().Data.get());
  if (img == nullptr) return;
  // Corners may come in either order. Both are included, so 10 and 19 give a width of 10.
  OrderRectCorners(x1, y1, x2, y2);
  const int32_t w = x2 - x1 + 1, h = y2 - y1 + 1;
  img->CopyRectTo(fPxBitmap, x1, y1, x1, y1, w, h);
  if (img->HasAlphaChannel()) img->AlphaChannel()->CopyRectTo(fPxBitmap->AlphaChannel(), x1, y1, x1, y1, w, h);
  Update();
}

TPxUndoSource TPixoProc::UndoPeekAt(int32_t Position) const {
  // Indexed directly, unlike UndoAt: with three entries, position 0 is the oldest here but the
  // latest, fUndo[2], there.
  return Position >= 0 && Position < UndoCount() ? fUndo[static_cast<size_t>(Position)].Source : pxuUnknown;
}

TPxUndoSource TPixoProc::RedoPeekAt(int32_t Position) const {
  return Position >= 0 && Position < RedoCount() ? fRedo[static_cast<size_t>(Position)].Source : pxuUnknown;
}

void TPixoProc::ClearUndoAt(int32_t Position) {
  // Position counts from the latest entry: 0 erases the last element of the vector.
  if (Position >= 0 && Position < UndoCount()) fUndo.erase(fUndo.end() - 1 - Position);
}

void TPixoProc::ClearRedoAt(int32_t Position) {
  if (Position >= 0 && Position < RedoCount()) fRedo.erase(fRedo.end() - 1 - Position);
}

void TPixoProc::ClearUndo() { ClearUndoAt(0); }
void TPixoProc::ClearRedo() { ClearRedoAt(0); }
void TPixoProc::ClearAllUndo() { fUndo.clear(); }
void TPixoProc::ClearAllRedo() { fRedo.clear(); }

std::string TPixoProc::UndoCaptions(int32_t index) const {
  return index >= 0 && index < UndoCount() ? fUndo[fUndo.size() - 1 - static_cast<size_t>(index)].Caption
                                           : std::string();
}

std::string TPixoProc::RedoCaptions(int32_t index) const {
  return index >= 0 && index < RedoCount() ? fRedo[fRedo.size() - 1 - static_cast<size_t>(index)].Caption
                                           : std::string();
}

void TPixoProc::SetUndoCaptions(int32_t index, const std::string& Value) {
  if (index >= 0 && index < UndoCount()) fUndo[fUndo.size() - 1 - static_cast<size_t>(index)].Caption = Value;
}

// ------------------------------------------------------------------------------------------------
// the operation pattern

std::string PxFormatCaption(const char* Fmt, ...) {
  // %f means two decimals in every caption.
  std::string f;
  // Only a bare %f is rewritten, so "Blur %f" with 2.5 gives "Blur 2.50", while "%5.1f" passes
  // through. "%%" is taken as a pair, otherwise the second sign of "%%f" would be read as a
  // placeholder.
  for (const char* p = Fmt; *p != 0; ++p) {
    if (p[0] == '%' && p[1] == 'f') {
      f += "%.2f";
      ++p;
    } else if (p[0] == '%' && p[1] == '%') {
      f += "%%";
      ++p;
    } else {
      f += *p;
    }
  }
  va_list args;
  va_start(args, Fmt);
  va_list again;
  // The measuring call uses up args, so the writing call needs its own copy.
  va_copy(again, args);
  const int n = std::vsnprintf(nullptr, 0, f.c_str(), args);
  va_end(args);
  std::string out;
  if (n > 0) {
    // One character more for the terminator vsnprintf writes, cut off again afterwards. A failed
    // or empty result leaves out empty.
    out.resize(static_cast<size_t>(n) + 1);
    std::vsnprintf(out.data(), out.size(), f.c_str(), again);
    out.resize(static_cast<size_t>(n));
  }
  va_end(again);
  return out;
}

bool TPixoProc::RunRegionOperation(TPxPixelFormatSet AllowedFormats, const std::string& Caption,
                                   const TPxRegionWorker& Worker) {
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  TPxBitmap* bmp = nullptr;
  TPxMask* mask = nullptr;
  if (!BeginImageProcessing(AllowedFormats, x1, y1, x2, y2, Caption, bmp, mask)) return false;
  try {
    Worker(bmp, x1, y1, x2, y2, mask);
  } catch (...) {
    // Without a selection the worker changed the picture directly, and those changes remain.
    // Neither Update nor the finish notice follows an exception.
    fWorkCopy.reset();  // a selection copy is not written back
    throw;
  }
  EndImageProcessing(bmp, mask);
  DoFinishWork();
  return true;
}

bool TPixoProc::RunWholePictureOperation(TPxPixelFormatSet AllowedFormats, const std::function<std::string()>& Caption,
                                         const std::function<void()>& Worker, bool Notify) {
  if (!FormatAcceptable(AllowedFormats) || !PrepareBitmap(AllowedFormats)) return false;
  // The picture is already converted here, so the undo entry holds it in the converted format,
  // unlike BeginImageProcessing. The caption function runs after the conversion as well.
  if (fAutoUndo) SaveUndoCaptioned(Caption ? Caption() : std::string(), pxuImage);
  Worker();
  Update();
  if (Notify) DoFinishWork();
  return true;
}

bool TPixoProc::RunAnalysisOperation(TPxPixelFormatSet AllowedFormats, const TPxRegionWorker& Worker) {
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  TPxBitmap* bmp = nullptr;
  TPxMask* mask = nullptr;
  if (!BeginImageAnalysis(AllowedFormats, x1, y1, x2, y2, bmp, mask)) return false;
  try {
    Worker(bmp, x1, y1, x2, y2, mask);
  } catch (...) {
    // The selection copy is released on this path too, before the exception goes on to the caller.
    EndImageAnalysis(bmp);
    throw;
  }
  EndImageAnalysis(bmp);
  DoFinishWork();
  return true;
}

// ------------------------------------------------------------------------------------------------
// kernel presets and the private clipboard format

namespace {
struct TGraphFilterPresets {
  // Held by pointer so that a reference from PxGraphFilterPreset stays valid when later additions
  // make the vector grow. Names runs parallel to it.
  std::vector<std::unique_ptr<TGraphFilter>> Filters;
  std::vector<std::string> Names;
};
std::unique_ptr<TGraphFilterPresets> gGraphFilterPresets;
uint32_t gPixoRawClipboardFormat = 0;

const char* const kGraphFilterKindNames[9] = {"None",        "Blur",        "Edges",      "Emboss",    "High Pass 1",
                                              "High Pass 2", "High Pass 3", "Low Pass 1", "Low Pass 2"};

TGraphFilterPresets& Presets() {
  // Made on first use, so presets can be added before start-up; after PixoProcFinalize a new,
  // empty list would be made.
  if (!gGraphFilterPresets) gGraphFilterPresets = std::make_unique<TGraphFilterPresets>();
  return *gGraphFilterPresets;
}

void AddBuiltInPresets() {
  // Nine weights, then the divisor, in the order of kGraphFilterKindNames. Weights that add up to
  // the divisor keep flat areas: 16 and 16 in the last one. "Low Pass 1" adds up to 9 over 10, so
  // a flat 200 becomes 180.
  static const TGraphFilter kFilters[9] = {
      {{0, 0, 0, 0, 1, 0, 0, 0, 0}, 0},         {{1, 1, 1, 1, 1, 1, 1, 1, 1}, 9},
      {{1, 1, 1, 1, -8, 1, 1, 1, 1}, 1},        {{-1, 0, 1, -1, 1, 1, -1, 0, 1}, 1},
      {{0, -1, 0, -1, 5, -1, 0, -1, 0}, 1},     {{-1, -1, -1, -1, 9, -1, -1, -1, -1}, 1},
      {{1, -2, 1, -2, 5, -2, 1, -2, 1}, 1},     {{1, 1, 1, 1, 1, 1, 1, 1, 1}, 10},
      {{1, 2, 1, 2, 4, 2, 1, 2, 1}, 16}};
  for (int32_t k = 0; k < 9; ++k) PxAddGraphFilterPreset(kFilters[k], kGraphFilterKindNames[k]);
}
}  // namespace

int32_t PxAddGraphFilterPreset(const TGraphFilter& Filter, const std::string& Name) {
  TGraphFilterPresets& p = Presets();
  p.Filters.push_back(std::make_unique<TGraphFilter>(Filter));
  p.Names.push_back(Name);
  return static_cast<int32_t>(p.Filters.size()) - 1;
}

const TGraphFilter& PxGraphFilterPreset(int32_t Index) {
  // An index outside the list throws; a negative one turns into a huge size_t and is caught by
  // at() in the same way.
  return *Presets().Filters.at(static_cast<size_t>(Index));
}

std::string PxGraphFilterPresetName(int32_t Index) { return Presets().Names.at(static_cast<size_t>(Index)); }

int32_t PxGraphFilterPresetCount() {
  // Asks the pointer directly, so that counting does not create the list.
  return gGraphFilterPresets ? static_cast<int32_t>(gGraphFilterPresets->Filters.size()) : 0;
}

std::string PxGraphFilterKindName(int32_t Kind) {
  return Kind >= 0 && Kind < 9 ? std::string(kGraphFilterKindNames[Kind]) : std::string();
}

std::string PxGraphFilterToText(const TGraphFilter& Filter) {
  std::string s;
  for (int32_t v : Filter.Values) s += std::to_string(v) + "/" + std::to_string(Filter.Divisor);
  return s;
}

uint32_t PxPixoRawClipboardFormat() { return gPixoRawClipboardFormat; }

// ------------------------------------------------------------------------------------------------

void PixoProcInitialize() {
  Build1BitExpansionTable();
  // Skipped when the list has entries, so a repeated start-up does not double the built-in
  // presets.
  if (PxGraphFilterPresetCount() == 0) AddBuiltInPresets();
  gPixoRawClipboardFormat = PxRegisterClipboardFormat(kPixoRawClipboardFormatName);
  // The image container renders through these filtered scalers; it cannot link this library.
  TPxRenderScalers scalers;
  scalers.ResampleEx = &_ResampleEx;
  scalers.Resample1BitEx = &_Resample1BitEx;
  scalers.ResampleGrayChannel = &ResampleGrayChannel;
  scalers.PxBmpStretchEx = &_PxBmpStretchEx;
  scalers.ResampleBitmapTo = [](TPxBitmap* Source, TPxBitmap* Dest, TResampleFilter Filter) {
    ResampleBitmapTo(Source, Dest, Filter);
  };
  PxSetRenderScalers(scalers);
}
void PixoProcFinalize() {
  // The global pointer is emptied before the list is destroyed, so it never points to a
  // half-destroyed one.
  std::unique_ptr<TGraphFilterPresets> presets = std::move(gGraphFilterPresets);
  presets.reset();
  gPixoRawClipboardFormat = 0;
}
