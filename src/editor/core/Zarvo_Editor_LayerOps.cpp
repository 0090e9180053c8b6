/*
 * Manages the output's image and text layers and the pixels behind them. Pixels are read from a
 * layer's memory copy, or from its working file when that copy is not valid, and new pixels go
 * into memory together with an icon while a background write updates the file. Image layers are
 * numbered from 1, with 0 for the background where it is accepted. Pending writes and undo entries
 * refer to layers by number, so inserting or moving a layer waits for the writes and then
 * renumbers the entries. Changes reach the interface through the event hooks, which may be unset,
 * and two counters tell it when to hold back refreshes.
 */
#include "Zarvo_Editor_LayerOps.h"

#include <algorithm>
#include <memory>
#include <filesystem>

#include "Zarvo_Editor_ImageProc.h"
#include "Zarvo_Editor_LayerBlend.h"
#include "Zarvo_Editor_LayerIcons.h"
#include "Zarvo_Editor_ObjectRepository.h"
#include "Zarvo_Editor_PictureLimits.h"
#include "Zarvo_Editor_Output.h"
#include "Zarvo_Editor_Project.h"
#include "Zarvo_Editor_UndoRing.h"
#include "Zarvo_Editor_WorkingFiles.h"
#include "effects/pixlib.h"
#include "imaging/core/PxUtils.h"

TZarvo_LayerIdxEvent OnImgLayer_New;
TNotifyEvent OnImgLayer_Delete;
TZarvo_LayoutChangedEvent OnImgLayer_LayoutChanged;
TZarvo_FlagEvent OnImgLayer_SetCurrentIdx;
TZarvo_LayerIdxEvent OnImgLayer_OtherChanged;
TZarvo_LayerIdxEvent OnTextLayer_New;
TNotifyEvent OnTextLayer_Deleted;
TZarvo_LayoutChangedEvent OnTextLayer_LayoutChanged;
TZarvo_FlagEvent OnTextLayer_SetCurrentIdx;
TNotifyEvent OnTextLayer_UpdateList;
TNotifyEvent OnImgLayer_UpdateList;
std::function<void(const std::function<void()>& Work)> OnLayer_LongWork;

// Callers use the results as soon as this returns, and their work captures local variables by
// reference. A handler must therefore have finished Work before it returns.
void Layer_LongWork(const std::function<void()>& Work) {
  if (OnLayer_LongWork)
    OnLayer_LongWork(Work);
  else
    Work();
}
TZarvo_LayerOperationEvent OnLayer_Operation_Started;
TNotifyEvent OnLayers_ChangedMode;
TNotifyEvent OnPaste;
TZarvo_MessageEvent OnEditor_ShowMessage;
TZarvo_ConfirmEvent OnEditor_Confirm;

// These are counters and not flags, so suspensions can nest: updates are allowed again only when
// the count is back at 0.
int32_t DisplaysSuspended = 0;
int32_t LayersListSuspended = 0;
bool TextLayerMode = false;

namespace {

constexpr const char* FunctionsUnit = "Zarvo_Editor_Functions";

// Throws for a number outside the list and also for 0, so code that accepts the background has to
// deal with 0 before calling this.
TZarvo_Output_Img_Layer* ImgLayer(int32_t Lay_idx) {
  if (!CurOutput || Lay_idx < 1 || Lay_idx > CurOutput->ImgLayers_HighIdx())
    throw Zarvo_AssertionError(FunctionsUnit, __LINE__);
  return CurOutput->Img_Layer(Lay_idx);
}

// Without an output the count is 0, so loops from 1 to the count do nothing and the range checks
// built on it refuse every number.
int32_t NumLayers() { return CurOutput ? CurOutput->ImgLayers_Count() : 0; }
int32_t NumTexts() { return CurOutput ? CurOutput->TextLayers_Count() : 0; }

void ShowMessage(const std::string& Text) {
  if (OnEditor_ShowMessage) OnEditor_ShowMessage(Text);
}

// With no handler the answer is no, so nothing is deleted without someone having been asked.
bool Confirm(const std::string& Question) { return OnEditor_Confirm && OnEditor_Confirm(Question); }

void LayoutChanged(TZarvo_Output_ReBuildStatus Status, int32_t First, int32_t Last) {
  if (OnImgLayer_LayoutChanged) OnImgLayer_LayoutChanged(nullptr, Status, First, Last);
}

// Undo entries follow their layers when the layer numbers change.
template <typename TMap>
void RenumberUndoEntries(TMap Map) {
  // Map receives the old layer number and returns the new one. It is also called for layers that
  // did not move, so it must return those numbers unchanged.
  if (!CurProject) return;
  for (int32_t n = 1; n <= Undo_MaxEntries; ++n) {
    TZarvo_Undo_Info& e = CurProject->UndoArray[static_cast<size_t>(n)];
    if (e.Initialized) e.layer_index = Map(e.layer_index);
  }
}

}  // namespace

// ------------------------------------------------------------------ pixels of a layer

void Layer_GetBitmap(bool SideBySide, int32_t Lay_idx, TBitmap& Bitmap) {
  // The background is copied in its own pixel format, and SideBySide has no effect on it.
  if (Lay_idx == 0) {
    Bitmap.Assign(*CurOutput->Back_BMP());
    return;
  }
  TZarvo_Output_Img_Layer* l = ImgLayer(Lay_idx);
  if (Layer_MemoryIsValid(Lay_idx)) {
    Bitmap.Assign(*l->Memory_PxBMP());
  } else {
    const std::string file = Layer_GetTempFileName(Lay_idx);
    // A write of this file may still be running, and loading before it ends could read an
    // incomplete picture.
    WaitForLayerSave(Lay_idx, file);
    Bitmap.LoadFromFile(file);
    if (Bitmap.PixelFormat() != pf32bit) Bitmap.SetPixelFormat(pf32bit);
    // Keeps the loaded pixels and a fresh icon in memory, so the next call does not need the file.
    Layer_UpdateMemoryCopy(Lay_idx, Bitmap);
  }
  // The layer's size follows the pixels just read. It has to be set before the side-by-side
  // conversion, which would make a layer 100 wide look 200 wide.
  l->Setw(Bitmap.Width());
  l->Seth(Bitmap.Height());
  if (SideBySide && Bitmap.PixelFormat() == pf32bit) Bitmap_AlphaToSideBySide(Bitmap);
}

void Layer_GetBitmap24(TBitmap& Bitmap, int32_t Lay_idx) {
  Layer_GetBitmap(false, Lay_idx, Bitmap);
  Bitmap.SetPixelFormat(pf24bit);
}

void Bitmap_AlphaToGray(TBitmap& Mask, const TBitmap& Bitmap, int32_t Mode) {
  Bitmap_MakeGray8(Mask, Bitmap.Width(), Bitmap.Height());
  const bool alpha = Bitmap.PixelFormat() == pf32bit;
  for (int32_t y = 0; y < Bitmap.Height(); ++y) {
    const uint8_t* s = static_cast<const uint8_t*>(Bitmap.ScanLine(y));
    uint8_t* d = static_cast<uint8_t*>(Mask.ScanLine(y));
    for (int32_t x = 0; x < Bitmap.Width(); ++x) {
      // The alpha is the fourth byte of a 32-bit pixel. Mode 1 turns it round, so 200 becomes 55;
      // other modes copy it.
      const uint8_t a = alpha ? s[4 * x + 3] : AlphaConst;  // a picture without alpha is covered
      d[x] = Mode == 1 ? static_cast<uint8_t>(255 - a) : a;
    }
  }
}

void Layer_AlphaToMaskBitmap(TBitmap& Mask, int32_t Lay_idx, int32_t Mode) {
  TBitmap b;
  Layer_GetBitmap(false, Lay_idx, b);
  Bitmap_AlphaToGray(Mask, b, Mode);
}

void Bitmap_CopyAs24(TBitmap& Target, const TBitmap& Source) {
  Target.Assign(Source);
  Target.SetPixelFormat(pf24bit);
}

namespace {

// The layers list's icon of a layer's picture, made from its pixels where they are (the icon of
// a 32-bit picture only reads them).
void MakeLayerIcon(const TBitmap& Bitmap, TBitmap& Icon) {
  // Icons keep their alpha and proportions within 120 x 90: a 1200 x 600 layer gives 120 x 60.
  Icon.AssignShared(Bitmap);
  Bitmap_MakeIcon(Icon, 120, 90, 2, 0, true, true, true);
}

}  // namespace

// Bitmap is converted in place, so the caller gets it back as 32-bit. A picture in another format
// is first taken as side-by-side, and the plain conversion handles what that step leaves
// unconverted.
void Layer_SetBitmap(int32_t Lay_idx, TBitmap& Bitmap, bool bWriteFile) {
  TZarvo_Output_Img_Layer* l = ImgLayer(Lay_idx);
  if (Bitmap.PixelFormat() != pf32bit) Bitmap_SideBySideToAlpha(Bitmap);
  if (Bitmap.PixelFormat() != pf32bit) Bitmap.SetPixelFormat(pf32bit);
  TBitmap icon;
  // The icon is made from the new pixels before the layer is touched, so an error here leaves the
  // layer with its old size, pixels and icon.
  Layer_LongWork([&] { MakeLayerIcon(Bitmap, icon); });
  l->Setw(Bitmap.Width());
  l->Seth(Bitmap.Height());
  // The memory copy and the working file's write take Bitmap's pixels without copying them: a
  // later change of either bitmap copies them first.
  l->Memory_PxBMP()->AssignShared(Bitmap);
  IO_SaveBitmapToStream(icon, *l->Memory_Icon_Stream());
  l->SetMemoryIsValid(true);
  // The save is identified by the layer's number, which is why code that changes numbers waits for
  // pending saves first.
  if (bWriteFile)
    BackgroundSave_Launch(l->BusySavingFlag(), Layer_GetTempFileName(Lay_idx), Bitmap, tpNormal,
                          Application_MainFormHandle, SaveID_Layer + Lay_idx, true);
  else
    // The working file no longer holds these pixels: a save writes them from memory instead.
    l->SetFileSaveFailed(true);
}

bool Layer_MemoryIsValid(int32_t Lay_idx) {
  // The flag alone is not enough: a layer marked valid but holding no pixels is still read from
  // its file.
  const TZarvo_Output_Img_Layer* l = ImgLayer(Lay_idx);
  return l->MemoryIsValid() && !l->Memory_PxBMP()->Empty();
}

// Takes the memory copy as it is, without the validity test or the fallback to the file that
// Layer_GetBitmap has.
void Layer_GetBitmapFromMemory(int32_t Lay_idx, TBitmap& Bitmap) { Bitmap.Assign(*ImgLayer(Lay_idx)->Memory_PxBMP()); }

void Layer_UpdateMemoryCopy(int32_t Lay_idx, const TBitmap& Bitmap) {
  TZarvo_Output_Img_Layer* l = ImgLayer(Lay_idx);
  // Only memory and icon change here. The layer's w and h are left to the caller, and no file is
  // written.
  l->Memory_PxBMP()->Assign(Bitmap);
  TBitmap icon;
  MakeLayerIcon(Bitmap, icon);
  IO_SaveBitmapToStream(icon, *l->Memory_Icon_Stream());
  l->SetMemoryIsValid(true);
}

void Layer_SetValidity(int32_t Lay_idx, bool bMemoryValid, bool bDisplayValid) {
  TZarvo_Output_Img_Layer* l = ImgLayer(Lay_idx);
  // With bMemoryValid false the next Layer_GetBitmap reloads the pixels from the working file.
  l->SetMemoryIsValid(bMemoryValid);
  l->SetDisplayIsValid(bDisplayValid);
}

void Layer_StoreIcon(int32_t Lay_idx, TBitmap& Icon) { IO_SaveBitmapToStream(Icon, *ImgLayer(Lay_idx)->Memory_Icon_Stream()); }

// ------------------------------------------------------------------ layer list

namespace {

// Adds a layer at the end (-1) or inserts it; -1 when the list refuses. Layers above an inserted
// one move up a number, and so do their undo entries and the identifiers of their pending writes,
// which are therefore waited for first.
int32_t AddOrInsertLayer(int32_t InsertIdx) {
  // A layer added at the end changes no other layer's number, so there is nothing to wait for or
  // renumber.
  if (InsertIdx == -1) return CurOutput->Add_ImgLayer();
  WaitForLayerSaves();
  const int32_t idx = CurOutput->Insert_ImgLayer(InsertIdx);
  // Inserting at 2 turns the entries of layers 2 and 3 into 3 and 4. When the new layer is the
  // last one, no layer above it has moved.
  if (idx > 0 && idx < CurOutput->ImgLayers_HighIdx())
    RenumberUndoEntries([idx](int32_t L) { return L >= idx ? L + 1 : L; });
  return idx;
}

// A new layer from Object's place and name with Pixels (32-bit, taken) and, when given, the icon
// made from them already.
int32_t NewLayerFromPixels(const TZarvoObject& Object, TBitmap& Pixels, TBitmap* Icon, bool bEditAlpha,
                           int32_t InsertIdx) {
  if (NumLayers() >= Output_MaxImgLayers) {
    ShowMessage(Output_MaxLayersMessage(Output_MaxImgLayers));
    return -1;
  }
  const int32_t idx = AddOrInsertLayer(InsertIdx);
  if (idx < 0) return -1;
  TZarvo_Output_Img_Layer* l = CurOutput->Img_Layer(idx);
  const TBitmap* bg = CurOutput->Back_BMP();
  // Keeps the layer inside the background where it fits. On a background 800 wide, a layer 300
  // wide at X 700 moves to 500. One 1000 wide gives a negative limit, and the outer max puts it at
  // 0.
  l->Setx(std::max(0, std::min(Object.Position.X, bg->Width() - Pixels.Width())));
  l->Sety(std::max(0, std::min(Object.Position.Y, bg->Height() - Pixels.Height())));
  l->SetTransp(0);
  l->SetVisible(true);
  l->SetBlendMode(0);
  l->SetBusySaving(false);
  l->SetEditAlpha(bEditAlpha);
  l->SetPreserveRatio(true);
  // The memory copy counts as valid only once both pixels and icon are in place, further down.
  l->SetMemoryIsValid(false);
  Layer_SetUniqueName(idx, Object.Name);
  l->Setw(Pixels.Width());
  l->Seth(Pixels.Height());
  // The pixels change owner without being copied. Pixels then holds what the layer had before,
  // which is why its width and height are read above and why callers must not use it afterwards.
  l->Memory_PxBMP()->SwapPixels(Pixels);
  l->Memory_PxBMP()->Changed();
  TBitmap icon;
  if (!Icon) MakeLayerIcon(*l->Memory_PxBMP(), icon);
  IO_SaveBitmapToStream(Icon ? *Icon : icon, *l->Memory_Icon_Stream());
  l->SetMemoryIsValid(true);
  // Straight from the layer's pixels: an edit before the thread is through copies them first.
  BackgroundSave_Launch(l->BusySavingFlag(), Layer_GetTempFileName(idx), *l->Memory_PxBMP(), tpNormal,
                        Application_MainFormHandle, SaveID_Layer + idx, true);
  // The built picture is invalidated before the events fire, so a handler that redraws does not
  // reuse the old one.
  Output_InvalidateBuilt(Reb_SpecImgLayers, idx, idx);
  if (OnImgLayer_New) OnImgLayer_New(nullptr, idx);
  LayoutChanged(Reb_SpecImgLayers, idx, idx);
  return idx;
}

}  // namespace

int32_t Layer_NewFromObject(const TZarvoObject& Object, bool bEditAlpha, int32_t InsertIdx) {
  if (!CurOutput || !Object.Bmp) return -1;
  // The place is kept within the picture by the object's stored width (twice the layer's for
  // side-by-side form).
  TZarvoObject placed = Object;
  const TBitmap* bg = CurOutput->Back_BMP();
  // On a background 800 wide, a side-by-side object stored 600 wide at X 400 is placed at 200,
  // although its layer is only 300 wide. The second clamp in NewLayerFromPixels then leaves it
  // there.
  placed.Position.X = std::max(0, std::min(Object.Position.X, bg->Width() - Object.Bmp->Width()));
  placed.Position.Y = std::max(0, std::min(Object.Position.Y, bg->Height() - Object.Bmp->Height()));
  // Works on a copy, because NewLayerFromPixels takes the pixels away and Object's bitmap must
  // keep its own.
  TBitmap pixels;
  pixels.Assign(*Object.Bmp);
  if (pixels.PixelFormat() != pf32bit) Bitmap_SideBySideToAlpha(pixels);
  if (pixels.PixelFormat() != pf32bit) pixels.SetPixelFormat(pf32bit);
  return NewLayerFromPixels(placed, pixels, nullptr, bEditAlpha, InsertIdx);
}

int32_t Layer_NewFromLayer(TZarvo_Output_Img_Layer& LayerObject, int32_t InsertIdx) {
  if (!CurOutput) return -1;
  if (NumLayers() >= Output_MaxImgLayers) {
    ShowMessage(Output_MaxLayersMessage(Output_MaxImgLayers));
    return -1;
  }
  const int32_t idx = AddOrInsertLayer(InsertIdx);
  if (idx < 0) return -1;
  TZarvo_Output_Img_Layer* l = CurOutput->Img_Layer(idx);
  l->Assign(LayerObject);
  // The flags just assigned describe the source layer, so those that concern saving and visibility
  // are set anew. Readers will use the memory copy, so LayerObject has to bring its pixels in
  // memory.
  l->SetVisible(true);
  l->SetBusySaving(false);
  l->SetMemoryIsValid(true);
  Output_InvalidateBuilt(Reb_SpecImgLayers, idx, idx);
  if (OnImgLayer_New) OnImgLayer_New(nullptr, idx);
  LayoutChanged(Reb_SpecImgLayers, idx, idx);
  return idx;
}

void Layer_PrepareCopy(int32_t Lay_idx, TZarvo_LayerCopy& Copy) {
  // A number out of range leaves Copy untouched. In Layer_Duplicate its bitmap is then still null,
  // and Layer_AddCopy does nothing.
  if (!CurOutput || Lay_idx < 0 || Lay_idx > NumLayers()) return;
  TZarvoObject& obj = Copy.Object;
  obj.Bmp = std::make_shared<TBitmap>();
  if (Lay_idx >= 1) {
    TZarvo_Output_Img_Layer* src = CurOutput->Img_Layer(Lay_idx);
    Layer_CopyBasicProps(*src, Copy.Props);
    Layer_GetBitmap(false, Lay_idx, *obj.Bmp);
    obj.Name = src->Name();
    obj.Position = TPoint{src->x(), src->y()};
  } else {
    obj.Bmp->Assign(*CurOutput->Back_BMP());
    obj.Bmp->SetPixelFormat(pf24bit);
    // The background copy becomes a 32-bit picture with the covered alpha level throughout, since
    // layers need an alpha channel.
    Bitmap_AddAlpha(*obj.Bmp, AlphaConst, 0, 0);
    obj.Name = (CurProject ? CurProject->Opt_NamingConventions_BackgroundLAyer() : std::string("Background")) + "_Copy";
    obj.Position = TPoint{0, 0};
  }
  if (obj.Bmp->PixelFormat() != pf32bit) Bitmap_SideBySideToAlpha(*obj.Bmp);
  if (obj.Bmp->PixelFormat() != pf32bit) obj.Bmp->SetPixelFormat(pf32bit);
  MakeLayerIcon(*obj.Bmp, Copy.Icon);
}

void Layer_Duplicate(int32_t Lay_idx) {
  // Preparing reads the pixels and makes the icon without changing the layer list; only
  // Layer_AddCopy changes the list.
  TZarvo_LayerCopy copy;
  Layer_PrepareCopy(Lay_idx, copy);
  Layer_AddCopy(Lay_idx, copy);
}

void Layer_AddCopy(int32_t Lay_idx, TZarvo_LayerCopy& Copy) {
  if (!CurOutput || Lay_idx < 0 || Lay_idx > NumLayers() || !Copy.Object.Bmp) return;
  int32_t n = -1;
  // Flag 3 holds back both the displays and the layers list, because the copy first appears at the
  // end and is moved afterwards. The catch block must resume them too, or the counters would stay
  // raised.
  Updates_Suspend(3);
  try {
    n = NewLayerFromPixels(Copy.Object, *Copy.Object.Bmp, &Copy.Icon, true, -1);
    if (Lay_idx >= 1 && n > 0) {
      // Gives the copy the original's place, transparency, blend mode and flags. The name is not
      // among them, so the unique name given on creation stays.
      Layer_UpdateFromProps(Copy.Props, n);
      // The copy goes directly above its original: a copy of layer 2 of 4 is created as 5 and
      // moved to 3. A copy of the topmost layer is already in place, and Layer_Move then does
      // nothing.
      const int32_t to = std::min(Lay_idx + 1, NumLayers());
      Layer_Move(n, to);
      n = to;
    }
  } catch (...) {
    Updates_Resume(3);
    throw;
  }
  Updates_Resume(3);
  if (n <= 0) return;
  // Fired again because the first notice came while refreshes were held back and may have carried
  // the number from before the move.
  if (OnImgLayer_New) OnImgLayer_New(nullptr, n);
  LayoutChanged(Reb_SpecImgLayers, n, n);
  Layer_SetActive(n);
}

void Layer_Move(int32_t From, int32_t To) {
  const int32_t count = NumLayers();
  if (From == To || From < 1 || From > count || To < 1 || To > count) return;
  // Every layer between the two changes its number: all pending writes finish first, since their
  // completions name layers by number.
  WaitForLayerSaves();
  CurOutput->Move_Img_Layer(From, To);
  // Moving 2 to 4 maps 2 to 4, 3 to 2 and 4 to 3. Moving 4 to 2 maps 4 to 2, 2 to 3 and 3 to 4.
  // Numbers outside that span stay.
  RenumberUndoEntries([From, To](int32_t L) {
    if (L == From) return To;
    if (From < To && L > From && L <= To) return L - 1;
    if (From > To && L >= To && L < From) return L + 1;
    return L;
  });
  LayoutChanged(Reb_LayoutImgLayers, std::min(From, To), std::max(From, To));
}

void Layer_Delete(int32_t Lay_idx, bool bAsk, bool bRemoveFromGroups) {
  if (Lay_idx < 1 || Lay_idx > NumLayers()) return;
  if (bAsk && !Confirm("Are you sure you want to delete the current Layer (this cannot be undone) ?")) return;
  WaitForUndoSaves();
  WaitForLayerSaves();
  TZarvo_Output_Img_Layer* l = CurOutput->Img_Layer(Lay_idx);
  if (bRemoveFromGroups)
    while (CurOutput->LayersGroup_HasGroup(l)) CurOutput->LayersGroup_RemoveLayerFromGroups(l);
  if (CurProject) {
    // The layer leaves the list but stays with the project, its working file and undo entries
    // included, so that undo brings it back.
    Undo_SaveLayerStack();
    Undo_KeepRemovedLayer(Lay_idx);
  } else {
    std::error_code ec;
    // The file name comes from the layer's number, so it has to be taken before the layer leaves
    // the list. With the error code, a file that is missing or cannot be removed does not stop the
    // deletion.
    std::filesystem::remove(Layer_GetTempFileName(Lay_idx), ec);
    CurOutput->Delete_ImgLayer(Lay_idx);
  }
  // The layer that took the deleted number, or the new last one: deleting 4 of 4 gives 3, and
  // deleting the only layer gives 0.
  const int32_t m = std::min(Lay_idx, NumLayers());
  Output_InvalidateBuilt(Reb_LayoutImgLayers, m, m);
  if (OnImgLayer_Delete) OnImgLayer_Delete(nullptr);
  LayoutChanged(Reb_LayoutImgLayers, m, m);
}

void Layer_SetUniqueName(int32_t Lay_idx, const std::string& Name) {
  TZarvo_Output_Img_Layer* self = ImgLayer(Lay_idx);
  std::string name = Name.empty() ? "New Layer" : Name;
  // Replaces characters that Windows does not allow in file names: "a/b" becomes "a_b".
  for (char& c : name)
    if (c == '"' || c == '*' || c == '/' || c == ':' || c == '<' || c == '>' || c == '?' || c == '\\' || c == '|')
      c = '_';
  // Names are compared without regard to case, and the layer itself is skipped so that it may keep
  // its present name.
  auto used = [self](const std::string& n) {
    const std::string key = PxAnsiUpperCase(n);
    for (int32_t i = 1; i <= NumLayers(); ++i) {
      const TZarvo_Output_Img_Layer* l = CurOutput->Img_Layer(i);
      if (l != self && PxAnsiUpperCase(l->Name()) == key) return true;
    }
    return false;
  };
  std::string result = name;
  // The number is added to the base name, not to the last attempt: with "Tree" and "Tree1" taken
  // the result is "Tree2".
  for (int32_t i = 1; used(result); ++i) result = name + std::to_string(i);
  self->SetName(result);
}

bool Layer_NameExists(const std::string& Name) {
  const std::string key = PxAnsiUpperCase(Name);
  for (int32_t i = 1; i <= NumLayers(); ++i)
    if (PxAnsiUpperCase(CurOutput->Img_Layer(i)->Name()) == key) return true;
  return false;
}

void Layer_SetActive(int32_t Lay_idx) {
  if (!CurOutput) return;
  // Out-of-range numbers are moved to the nearest valid one, with 0 selecting the background.
  Lay_idx = std::clamp(Lay_idx, 0, NumLayers());
  const int32_t previous = CurOutput->ActiveLayer();
  CurOutput->SetActiveLayer(Lay_idx);
  // The current group follows the active layer: the group holding it becomes current, and a layer
  // without one, or the background, clears it.
  int32_t group = -1;
  if (Lay_idx >= 1 && CurOutput->LayersGroup_HasGroup(CurOutput->Img_Layer(Lay_idx), group))
    CurOutput->LayersGroup_SetCurrent(group);
  else
    CurOutput->LayersGroup_ReSetCurrent();
  // The event fires even when the number stays the same; its flag tells whether it changed.
  if (OnImgLayer_SetCurrentIdx) OnImgLayer_SetCurrentIdx(nullptr, Lay_idx != previous);
}

void Layer_SetVisible(int32_t Lay_idx, bool bVisible) {
  ImgLayer(Lay_idx)->SetVisible(bVisible);
  LayoutChanged(Reb_LayoutImgLayers, Lay_idx, Lay_idx);
}

void Layer_CopyBasicProps(const TZarvo_Output_Img_Layer& Source, TZarvo_Output_Img_Layer& Target) {
  Target.Assign_Basic(Source);
}

void Layer_UpdateFromProps(const TZarvo_Output_Img_Layer& Properties, int32_t Lay_idx) {
  TZarvo_Output_Img_Layer* l = ImgLayer(Lay_idx);
  int32_t changes = 0;
  // Calls the setter only where the value differs and counts the changes, so that one layout event
  // covers them all and none is sent when nothing changed.
  auto set = [&changes](auto current, auto wanted, auto setter) {
    if (current != wanted) {
      setter(wanted);
      ++changes;
    }
  };
  set(l->x(), Properties.x(), [l](int32_t v) { l->Setx(v); });
  set(l->y(), Properties.y(), [l](int32_t v) { l->Sety(v); });
  set(l->w(), Properties.w(), [l](int32_t v) { l->Setw(v); });
  set(l->h(), Properties.h(), [l](int32_t v) { l->Seth(v); });
  set(l->Transp(), Properties.Transp(), [l](int32_t v) { l->SetTransp(v); });
  set(l->BlendMode(), Properties.BlendMode(), [l](int32_t v) { l->SetBlendMode(v); });
  set(l->Visible(), Properties.Visible(), [l](bool v) { l->SetVisible(v); });
  // Has to be compared before the next line overwrites the old value.
  const bool alphaChanged = l->EditAlpha() != Properties.EditAlpha();
  l->SetEditAlpha(Properties.EditAlpha());
  l->SetPreserveRatio(Properties.PreserveRatio());
  if (changes > 0) LayoutChanged(Reb_LayoutImgLayers, Lay_idx, Lay_idx);
  if (alphaChanged && OnImgLayer_OtherChanged) OnImgLayer_OtherChanged(nullptr, Lay_idx);
}

bool Object_NewLayerFromSlot(int32_t Slot, int32_t& Lay_idx) {
  Lay_idx = -1;
  if (!ObjectContainer || ObjectContainer->IsEmpty(Slot)) {
    ShowMessage("No Object was found");
    return false;
  }
  TZarvoObject copy = ObjectContainer->GetObject(Slot, false);
  bool made = false;
  if (copy.Bmp) {
    Lay_idx = Layer_NewFromObject(copy, false, -1);
    copy.Check_FreeObject();
    if (Lay_idx > 0) {
      Layer_SetActive(Lay_idx);
      made = true;
    }
  }
  // Also fired when no layer could be made, for instance at the layer limit, but not when the slot
  // was empty.
  if (OnPaste) OnPaste(nullptr);
  return made;
}

int32_t Object_PromoteToLayer(int32_t Slot) {
  int32_t idx = -1;
  return Object_NewLayerFromSlot(Slot, idx) ? idx : -1;
}

void Project_ComposeLayersWithAlpha(TBitmap& Bitmap) { Project_ComposeLayersWithAlpha(Project_TakeLayersForAlpha(), Bitmap); }

// Gathers all that composing needs, so the composing step no longer reads the output's layers.
// Hidden layers are left out, and the lists run from the lowest layer up.
TLayersForAlpha Project_TakeLayersForAlpha() {
  TLayersForAlpha r;
  const TBitmap* bg = CurOutput->Back_BMP();
  r.Width = bg->Width();
  r.Height = bg->Height();
  for (int32_t i = 1; i <= NumLayers(); ++i) {
    const TZarvo_Output_Img_Layer* l = CurOutput->Img_Layer(i);
    if (!l->Visible()) continue;
    auto b = std::make_shared<TBitmap>();
    if (Layer_MemoryIsValid(i))
      b->AssignShared(*l->Memory_PxBMP());
    else
      Layer_GetBitmap(false, i, *b);
    // Layers store transparency while blending takes opacity, so a Transp of 30 is passed as 70.
    r.Images.push_back({std::move(b), l->x(), l->y(), 100 - l->Transp(), l->BlendMode()});
  }
  for (int32_t i = 1; i <= NumTexts(); ++i) {
    const TZarvo_Output_Txt_Layer* t = CurOutput->Txt_Layer(i);
    if (!t->Visible()) continue;
    // One visible text that is too large stops the whole operation with an error, so no picture is
    // made with that text silently left out.
    if (!TextLayer_SizeAllowed(*t)) throw EInvalidGraphicOperation(Picture_TooLargeText());
    r.Texts.push_back({t->Text(), t->Font_Name(), t->Font_Style(), t->Font_Color(), t->x(), t->y(), t->Font_Height(),
                       t->Font_Width(), t->angle(), t->Transp()});
  }
  return r;
}

namespace {
// A text's picture with its alpha; false when it draws nothing.
bool RenderText(const TLayersForAlpha::TText& T, TBitmap& Picture) {
  Tmypix renderer(const_cast<TBlendingEngine*>(&BlendEngine_Get()));
  renderer.ConvertTextToBmp(Picture, T.Text, T.Font_Name, T.Font_Style, T.Font_Color, T.x, T.y, T.Font_Height,
                            T.Font_Width, T.angle, T.Transp, AlphaConst, AlphaNotConst);
  // The renderer's side-by-side picture becomes 32-bit here. If it does not, the text counts as
  // drawing nothing.
  Bitmap_SideBySideToAlpha(Picture);
  return Picture.PixelFormat() == pf32bit && !Picture.Empty();
}
}  // namespace

void Project_ComposeLayersWithAlpha(const TLayersForAlpha& Layers, TBitmap& Bitmap) {
  // Emptied first, so the format change has no old pixels to convert.
  Bitmap.SetSize(0, 0);
  Bitmap.SetPixelFormat(pf32bit);
  Bitmap.SetSize(Layers.Width, Layers.Height);
  for (int32_t y = 0; y < Bitmap.Height(); ++y) {
    uint8_t* p = static_cast<uint8_t*>(Bitmap.ScanLine(y));
    // Every pixel starts uncovered, so places no layer reaches stay transparent. The background
    // supplies only the size; its pixels are not drawn.
    for (int32_t x = 0; x < Bitmap.Width(); ++x) p[4 * x + 3] = AlphaNotConst;
  }
  for (const TLayersForAlpha::TImage& l : Layers.Images) Bitmap_BlendAt(Bitmap, *l.Bmp, l.x, l.y, 0, 0, l.Opacity, l.BlendMode);
  // Texts come after all images because text layers lie on top of them.
  for (const TLayersForAlpha::TText& t : Layers.Texts) {
    TBitmap pic;
    if (RenderText(t, pic)) Bitmap_BlendAt(Bitmap, pic, t.x, t.y, 0, 0, 100 - t.Transp, 0);
  }
}

std::string Project_FlattenBackdropText() {
  const TBitmap* bg = CurOutput ? CurOutput->Back_BMP() : nullptr;
  if (!bg || bg->Empty()) return "the background layer";
  const TColor first = bg->PixelColor(0, 0);
  // For 24-bit pixels the three bytes are compared directly, which avoids a PixelColor call per
  // pixel. The first pixel that differs ends the search.
  if (bg->PixelFormat() == pf24bit) {
    const auto* p0 = static_cast<const uint8_t*>(bg->ScanLine(0));
    for (int32_t y = 0; y < bg->Height(); ++y) {
      const auto* p = static_cast<const uint8_t*>(bg->ScanLine(y));
      for (int32_t x = 0; x < bg->Width(); ++x, p += 3)
        if (p[0] != p0[0] || p[1] != p0[1] || p[2] != p0[2]) return "the background layer";
    }
  } else {
    for (int32_t y = 0; y < bg->Height(); ++y)
      for (int32_t x = 0; x < bg->Width(); ++x)
        if (bg->PixelColor(x, y) != first) return "the background layer";
  }
  if (first == 0) return "black";
  if (first == 0xFFFFFF) return "white";
  // An even orange background, for example, gives "the colour (255, 128, 0)".
  return "the colour (" + std::to_string(GetRValue(first)) + ", " + std::to_string(GetGValue(first)) + ", " +
         std::to_string(GetBValue(first)) + ")";
}

// ------------------------------------------------------------------ text layers

bool Text_SizeAllowed(const std::string& Text, const std::string& FontName, TFontStyles FontStyle, int32_t FontHeight,
                      int32_t FontWidth, int32_t Angle) {
  // The size is only measured, in 64 bits, so an oversized text can be refused before a bitmap is
  // made for it.
  int64_t w = 0, h = 0;
  Tmypix::TextPictureSize(w, h, Text, FontName, FontStyle, FontHeight, FontWidth, Angle);
  return Picture_SizeAllowed(w, h);
}

bool TextLayer_SizeAllowed(const TZarvo_Output_Txt_Layer& T) {
  return Text_SizeAllowed(T.Text(), T.Font_Name(), T.Font_Style(), T.Font_Height(), T.Font_Width(), T.angle());
}

void TextLayer_New(const TZarvo_Output_Txt_Layer* Template) {
  if (!CurOutput) return;
  TZarvo_UndoStep step;  // one undo takes the change back
  if (NumTexts() >= Output_MaxTextLayers) {
    ShowMessage(Output_MaxLayersMessage(Output_MaxTextLayers));
    return;
  }
  // Tested before the layer is added, so a refused template leaves no empty text layer behind.
  if (Template && !TextLayer_SizeAllowed(*Template)) {
    ShowMessage(Picture_TooLargeText());
    return;
  }
  const int32_t idx = CurOutput->Add_TxtLayer();
  CurOutput->SetActiveString(idx);
  if (Template) CurOutput->Txt_Layer(idx)->Assign(const_cast<TZarvo_Output_Txt_Layer&>(*Template));
  Output_InvalidateBuilt(Reb_AllTextLayers, -1, -1);
  if (OnTextLayer_New) OnTextLayer_New(nullptr, CurOutput->ActiveString());
}

void TextLayer_Move(int32_t From, int32_t To) {
  const int32_t count = NumTexts();
  if (From == To || From < 1 || From > count || To < 1 || To > count) return;
  TZarvo_UndoStep step;  // one undo takes the change back
  CurOutput->Move_Txt_Layer(From, To);
  const int32_t active = CurOutput->ActiveString();
  if (active == From)
    CurOutput->SetActiveString(To);
  else if (active == To)
    CurOutput->SetActiveString(From);
  TextLayer_SetActive(CurOutput->ActiveString());
  if (OnTextLayer_LayoutChanged)
    OnTextLayer_LayoutChanged(nullptr, Reb_LayoutTextLayers, std::min(From, To), std::max(From, To));
}

void TextLayer_SetActive(int32_t Idx) {
  // This also protects the clamp below, whose upper bound must not be less than 1.
  if (NumTexts() == 0) return;
  CurOutput->SetActiveString(std::clamp(Idx, 1, NumTexts()));
  if (OnTextLayer_SetCurrentIdx) OnTextLayer_SetCurrentIdx(nullptr, true);
}

void TextLayer_Delete(int32_t Idx) {
  if (Idx < 1 || Idx > NumTexts()) return;
  if (!Confirm("Are you sure you want to delete the current Text layer (this cannot be undone) ?")) return;
  TZarvo_UndoStep step;  // one undo takes the change back
  CurOutput->Delete_TxtLayer(Idx);
  // The text that took the deleted number, or the new last one, or 0 when none is left.
  const int32_t m = std::min(Idx, NumTexts());
  Output_InvalidateBuilt(Reb_LayoutTextLayers, m, m);
  if (OnTextLayer_Deleted) OnTextLayer_Deleted(nullptr);
  if (OnTextLayer_LayoutChanged) OnTextLayer_LayoutChanged(nullptr, Reb_LayoutTextLayers, m, m);
}

bool TextLayer_RenderToPicture(int32_t Idx, TZarvoObject& Object) {
  if (Idx < 1 || Idx > NumTexts()) return false;
  const TZarvo_Output_Txt_Layer* t = CurOutput->Txt_Layer(Idx);
  if (!TextLayer_SizeAllowed(*t)) throw EInvalidGraphicOperation(Picture_TooLargeText());
  auto pic = std::make_shared<TBitmap>();
  if (!RenderText({t->Text(), t->Font_Name(), t->Font_Style(), t->Font_Color(), t->x(), t->y(), t->Font_Height(),
                   t->Font_Width(), t->angle(), t->Transp()},
                  *pic))
    return false;
  // Object is replaced only after the text has been rendered, so a false result leaves it as it
  // was.
  Object = TZarvoObject{};
  Object.Name = t->Text();
  Object.Bmp = pic;
  Object.Position = TPoint{t->x(), t->y()};
  return true;
}

void TextLayer_RenderToObject(int32_t Idx) {
  if (!ObjectContainer || NumTexts() == 0 || CurOutput->ActiveString() < 1) return;
  TZarvoObject obj;
  // Slot -2 is where TextLayer_ConvertToImageLayer picks the picture up again.
  if (TextLayer_RenderToPicture(Idx, obj)) ObjectContainer->SetObject(-2, obj);
}

int32_t TextLayer_ConvertToImageLayer(int32_t Idx) {
  try {
    if (!ObjectContainer) return -1;
    TextLayer_RenderToObject(Idx);
    TZarvoObject copy = ObjectContainer->GetObject(-2, false);
    if (!copy.Bmp) return -1;
    // The image layer is added at the end of the list, and the text layer itself stays.
    const int32_t n = Layer_NewFromObject(copy, false, -1);
    copy.Check_FreeObject();
    return n;
  } catch (const std::exception&) {
    return -1;
  }
}

// ------------------------------------------------------------------ notifications and cache

void Output_InvalidateBuilt(TZarvo_Output_ReBuildStatus Status, int32_t First, int32_t Last) {
  if (!CurOutput) return;
  const int32_t count = NumLayers();
  if (Status == Reb_SpecImgLayers || Status == Reb_LayoutImgLayers) {
    // A range that starts above the last image layer concerns nothing that was built.
    if (First > count) return;
    Last = std::min(std::max(First, Last), count);
  }
  // The pair -1, -1 stands for the whole range.
  if (First == -1 && Last == -1) First = 1;
  switch (Status) {
    case Reb_AllTextLayers:
    // Texts are drawn last, so a text change leaves the stages built from image layers usable.
    case Reb_LayoutTextLayers: CurOutput->SetBuilt(false); break;
    case Reb_SpecImgLayers:
    case Reb_LayoutImgLayers: {
      CurOutput->SetBuilt(false);
      CurOutput->SetBuilt_ToText(false);
      TZarvo_BuiltToImgLayer_Rcd r = CurOutput->Built_upToImgLayer();
      // The partial picture is lost only if it already contains a changed layer. Built up to layer
      // 5, it is dropped for a change at 3 and kept for one at 6.
      if (r.Idx >= First) {
        r.Valid = false;
        CurOutput->SetBuilt_upToImgLayer(r);
      }
      break;
    }
    case Reb_All:
    case Reb_AllImgLayers:
      CurOutput->SetBuilt(false);
      CurOutput->SetBuilt_ToText(false);
      CurOutput->SetBuilt_upToImgLayer({});
      break;
  }
  // Once the picture has to be built again, the project's record of what was saved no longer
  // applies.
  if (!CurOutput->Built() && Env_ProjectActive()) CurProject->Saved_Status = {};
}

void Layers_NotifyRebuild(TZarvo_Output_ReBuildStatus Status, int32_t First, int32_t Last) {
  if (Status == Reb_AllTextLayers || Status == Reb_LayoutTextLayers) {
    if (OnTextLayer_LayoutChanged) OnTextLayer_LayoutChanged(nullptr, Status, First, Last);
  } else {
    LayoutChanged(Status, First, Last);
  }
}

void Layer_NotifyOperation(TZarvo_Layer_OperationType Operation) {
  const int32_t active = CurOutput ? CurOutput->ActiveLayer() : 0;
  // The active layer is reported as changed before the operation event fires.
  Layers_NotifyRebuild(Reb_SpecImgLayers, active, active);
  if (OnLayer_Operation_Started) OnLayer_Operation_Started(nullptr, Operation);
}

void Updates_Suspend(int32_t Flags) {
  // Bit 1 stands for the displays and bit 2 for the layers list. Each call needs a matching
  // Updates_Resume with the same flags, also when an error interrupts.
  if (Flags & 1) ++DisplaysSuspended;
  if (Flags & 2) ++LayersListSuspended;
}

void Updates_Resume(int32_t Flags) {
  // Kept from going below 0: a negative count would fail the test for 0 and block updates.
  if (Flags & 1) DisplaysSuspended = std::max(DisplaysSuspended - 1, 0);
  if (Flags & 2) LayersListSuspended = std::max(LayersListSuspended - 1, 0);
}

bool Display_UpdatesAllowed() { return DisplaysSuspended == 0; }
bool LayersList_UpdatesAllowed() { return LayersListSuspended == 0; }

void Env_SetTextLayerMode(bool On) {
  TextLayerMode = On;
  if (OnLayers_ChangedMode) OnLayers_ChangedMode(nullptr);
}

void Env_ResetTextLayerMode() { Env_SetTextLayerMode(false); }
