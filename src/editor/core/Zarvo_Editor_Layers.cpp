/*
 * Copies layer settings and pixels between layer objects and keeps the ordered member lists of
 * layer groups. Both image copy routes meet in AssignFrom, which differs only in whether the pixel
 * buffer is duplicated or shared. The checked Assign methods take a plain TObject and test its
 * class before touching a field, so a refused source leaves the target as it was. Groups hold bare
 * pointers, so a layer must be dropped from them before it is freed.
 */
#include "Zarvo_Editor_Layers.h"

#include <cxxabi.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <typeinfo>

namespace {

// Since TObject is polymorphic, typeid gives the object's actual class rather than TObject. A name
// that cannot be demangled is returned raw.
std::string ClassNameOf(const TObject& Obj) {
  const char* mangled = typeid(Obj).name();
  int status = 0;
  char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  std::string name = status == 0 && demangled ? demangled : mangled;
  // The demangler allocates with malloc, so the buffer needs free, and only after name has copied
  // it; free accepts the null of a failed call.
  std::free(demangled);
  return name;
}

// Atomic, so layers constructed on different threads still draw different numbers; the first gets
// 1 and the file name $layer_1.bmp.
std::atomic<uint32_t> gNextLayerId{1};

}  // namespace

std::string Zarvo_AssignErrorText(const TObject& Source, const TObject& Target) {
  return "Cannot assign a " + ClassNameOf(Source) + " to a " + ClassNameOf(Target);
}

// Builds the exception without raising it; the throw is left to the caller.
EAssertionFailed Zarvo_AssertionError(const std::string& UnitName, int32_t Line) {
  return EAssertionFailed("Assertion failed (" + UnitName + ".pas, line " + std::to_string(Line) + ")");
}

// ------------------------------------------------------------------ image layer

TZarvo_Output_Img_Layer::TZarvo_Output_Img_Layer(TBitmap* TheRefBmp)
    : fUniqueId(gNextLayerId++),
      fRowTable(std::make_unique<TbeScanlines>()),
      fRefBmp(TheRefBmp),
      fMemory_PxBMP(std::make_unique<TBitmap>()),
      fMemory_Icon_Stream(std::make_unique<TMemoryStream>()) {}

TZarvo_Output_Img_Layer::~TZarvo_Output_Img_Layer() = default;

std::string TZarvo_Output_Img_Layer::WorkFileName() const { return "$layer_" + std::to_string(fUniqueId) + ".bmp"; }

void TZarvo_Output_Img_Layer::Assign_Basic(const TZarvo_Output_Img_Layer& Source) {
  fX = Source.x();
  fY = Source.y();
  // Read through the accessor: a source with stored width 0 but an 800 pixel wide reference bitmap
  // gives 800 here.
  fW = Source.w();
  fH = Source.h();
  fTransp = Source.fTransp;
  fBlendMode = Source.fBlendMode;
  fVisible = Source.fVisible;
  fEditAlpha = Source.fEditAlpha;
  fName = Source.fName;
  fPreserveRatio = Source.fPreserveRatio;
}

void TZarvo_Output_Img_Layer::Assign(TObject& Source) {
  // The pointer form of the cast yields null on a mismatch, which lets the error name both
  // classes.
  auto* src = dynamic_cast<TZarvo_Output_Img_Layer*>(&Source);
  if (!src) throw EConvertError(Zarvo_AssignErrorText(Source, *this));
  AssignFrom(*src, false);
}

void TZarvo_Output_Img_Layer::AssignShared(const TZarvo_Output_Img_Layer& Source) { AssignFrom(Source, true); }

void TZarvo_Output_Img_Layer::AssignFrom(const TZarvo_Output_Img_Layer& Source, bool SharePixels) {
  const TZarvo_Output_Img_Layer* src = &Source;
  if (src == this) return;
  Assign_Basic(*src);
  fBusySaving = src->fBusySaving;
  fTempInitialized = src->fTempInitialized;
  if (SharePixels)
    fMemory_PxBMP->AssignShared(*src->fMemory_PxBMP);
  else
    fMemory_PxBMP->Assign(*src->fMemory_PxBMP);
  // An empty source stream leaves this layer's existing thumbnail data in place.
  if (src->fMemory_Icon_Stream->Size() > 0) fMemory_Icon_Stream->CopyFrom(*src->fMemory_Icon_Stream, 0);
  fMemoryIsValid = src->fMemoryIsValid;
  fDisplay_Rect = src->fDisplay_Rect;
  fDisplayIsValid = false;
}

// ------------------------------------------------------------------ text layer

void TZarvo_Output_Txt_Layer::Assign(TObject& Source) {
  auto* src = dynamic_cast<TZarvo_Output_Txt_Layer*>(&Source);
  if (!src) throw EConvertError(Zarvo_AssignErrorText(Source, *this));
  fText = src->fText;
  fW = src->fW;
  fH = src->fH;
  fX = src->fX;
  fY = src->fY;
  fTransp = src->fTransp;
  fAngle = src->fAngle;
  fFx1 = src->fFx1;
  fFx2 = src->fFx2;
  fVisible = src->fVisible;
  fFont_Width = src->fFont_Width;
  fFont_Height = src->fFont_Height;
  fFont_Name = src->fFont_Name;
  fFont_Color = src->fFont_Color;
  fFont_Style = src->fFont_Style;
}

// ------------------------------------------------------------------ group

void TZarvo_LayersGroup::CheckIndex(int32_t idx) const {
  // With three members, 0 to 2 pass, while -1 and 3 raise.
  if (idx < 0 || idx >= Count()) throw EListError("List index out of bounds (" + std::to_string(idx) + ")");
}

TZarvo_Output_Img_Layer* TZarvo_LayersGroup::GetLayer(int32_t idx) const {
  CheckIndex(idx);
  return fLayers[static_cast<size_t>(idx)];
}

void TZarvo_LayersGroup::SetLayer(int32_t idx, TZarvo_Output_Img_Layer* theLayer) {
  CheckIndex(idx);
  fLayers[static_cast<size_t>(idx)] = theLayer;
}

void TZarvo_LayersGroup::AddLayer(TZarvo_Output_Img_Layer* theLayer) {
  fLayers.push_back(theLayer);
  // Raised after the append, so a handler already finds the layer in the list.
  if (OnLayerAdded) OnLayerAdded(theLayer);
}

void TZarvo_LayersGroup::RemoveLayer(TZarvo_Output_Img_Layer* theLayer) {
  auto it = std::find(fLayers.begin(), fLayers.end(), theLayer);
  if (it != fLayers.end()) fLayers.erase(it);
  if (OnLayerRemoved) OnLayerRemoved(theLayer);
}

void TZarvo_LayersGroup::Swap(int32_t idx1, int32_t idx2) {
  CheckIndex(idx1);
  // Both positions are checked before anything moves, so a bad one leaves the order unchanged.
  CheckIndex(idx2);
  std::swap(fLayers[static_cast<size_t>(idx1)], fLayers[static_cast<size_t>(idx2)]);
}

void TZarvo_LayersGroup::Clear() {
  fLayers.clear();
  if (OnClear) OnClear(this);
}

int32_t TZarvo_LayersGroup::Indexof(const TZarvo_Output_Img_Layer* theLayer) const {
  auto it = std::find(fLayers.begin(), fLayers.end(), theLayer);
  // The first match counts: in A, B, A the result for A is 0. The -1 for a non-member would raise
  // if passed to GetLayer.
  return it == fLayers.end() ? -1 : static_cast<int32_t>(it - fLayers.begin());
}

void TZarvo_LayersGroup::Forget(const TZarvo_Output_Img_Layer* theLayer) {
  // Unlike RemoveLayer, this turns A, B, A into B, leaving no dangling pointer to A.
  std::erase(fLayers, theLayer);
}
