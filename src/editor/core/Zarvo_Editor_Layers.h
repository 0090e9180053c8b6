// The elements of a project's layer stack: image layers, text layers and named groups of image
// layers, with the plain records that carry a layer's settings between dialogs, project files
// and the composed output. They hold settings and references only; pixels, files and thumbnails
// are handled by the editor operations, composing by the composed output.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Classes.h"
#include "Graphics.h"
#include "imaging/core/ScanlineTables.h"

// The text of the error Assign raises when the source is of another class.
std::string Zarvo_AssignErrorText(const TObject& Source, const TObject& Target);
// The error of a failed internal check, naming the unit and the line of the check.
EAssertionFailed Zarvo_AssertionError(const std::string& UnitName, int32_t Line);

// The kind of layer a hit test found.
enum tZarvo_LayerKind : uint8_t { lkImage, lkText, lkBackground };

struct TZarvo_Output_Img_Layer_Def {
  std::string Name;
  int32_t x = 0;
  int32_t y = 0;
  int32_t w = 0;
  int32_t h = 0;
  int32_t Transp = 0;
  int32_t BlendMode = 0;
  bool Visible = false;
  bool EditAlpha = false;
  bool PreserveRatio = false;
};

struct TZarvo_Output_Text_Layer_Def {
  std::string Text;
  std::string Font_Name;
  int32_t Font_Color = 0;
  int32_t Font_Height = 0;
  int32_t Font_Width = 0;
  int32_t x = 0;
  int32_t y = 0;
  int32_t w = 0;
  int32_t h = 0;
  int32_t Transp = 0;
  int32_t angle = 0;
  int32_t Fx1 = 0;
  int32_t Fx2 = 0;
  bool Visible = false;
};

// An image layer. Its pixels are 32-bit (B, G, R and a fourth byte in the editor's alpha
// convention: AlphaConst covered) and live in a working file of the temporary folder, with a copy
// in Memory_PxBMP that counts while MemoryIsValid is set. The background layer (item 0 of the
// output) refers to the output's 24-bit background bitmap, whose size it reports as w and h.
class TZarvo_Output_Img_Layer : public TObject {
public:
  // TheRefBmp may be null; it is never owned.
  explicit TZarvo_Output_Img_Layer(TBitmap* TheRefBmp = nullptr);
  ~TZarvo_Output_Img_Layer() override;
  TZarvo_Output_Img_Layer(const TZarvo_Output_Img_Layer&) = delete;
  TZarvo_Output_Img_Layer& operator=(const TZarvo_Output_Img_Layer&) = delete;

  // Copies the settings: x, y, w and h as the source reports them, Transp, BlendMode, Visible,
  // EditAlpha, Name and PreserveRatio.
  void Assign_Basic(const TZarvo_Output_Img_Layer& Source);
  // For an image layer: Assign_Basic, then BusySaving, TempInitialized, a full copy of the
  // memory picture, the whole icon stream (appended at this stream's position), MemoryIsValid
  // and Display_Rect; DisplayIsValid becomes false. The layer's UniqueId is never copied. Any
  // other source raises EConvertError.
  void Assign(TObject& Source);
  // Assign, the pixels shared with Source until either writes to them: for the scratch copy a
  // layer tool starts from, and for taking that copy back.
  void AssignShared(const TZarvo_Output_Img_Layer& Source);

  // A number of its own for the layer's lifetime, never shared by two layers of the process;
  // working files are named after it, so a layer's name is free to be anything the user types.
  uint32_t UniqueId() const { return fUniqueId; }
  // "$layer_" + UniqueId + ".bmp": the short name of the layer's working file.
  std::string WorkFileName() const;

  TbeScanlines* RowTable() const { return fRowTable.get(); }
  int32_t x() const { return fX; }
  void Setx(int32_t Value) { fX = Value; }
  int32_t y() const { return fY; }
  void Sety(int32_t Value) { fY = Value; }
  // The reference bitmap's size when there is one, else the stored value.
  int32_t w() const { return fRefBmp ? fRefBmp->Width() : fW; }
  void Setw(int32_t Value) { fW = Value; }
  int32_t h() const { return fRefBmp ? fRefBmp->Height() : fH; }
  void Seth(int32_t Value) { fH = Value; }
  int32_t Transp() const { return fTransp; }
  void SetTransp(int32_t Value) { fTransp = Value; }
  int32_t BlendMode() const { return fBlendMode; }
  void SetBlendMode(int32_t Value) { fBlendMode = Value; }
  bool Visible() const { return fVisible; }
  void SetVisible(bool Value) { fVisible = Value; }
  bool EditAlpha() const { return fEditAlpha; }
  void SetEditAlpha(bool Value) { fEditAlpha = Value; }
  const std::string& Name() const { return fName; }
  void SetName(const std::string& Value) { fName = Value; }
  bool MemoryIsValid() const { return fMemoryIsValid; }
  void SetMemoryIsValid(bool Value) { fMemoryIsValid = Value; }
  bool DisplayIsValid() const { return fDisplayIsValid; }
  void SetDisplayIsValid(bool Value) { fDisplayIsValid = Value; }
  const TRect& Display_Rect() const { return fDisplay_Rect; }
  void SetDisplay_Rect(const TRect& Value) { fDisplay_Rect = Value; }
  bool PreserveRatio() const { return fPreserveRatio; }
  void SetPreserveRatio(bool Value) { fPreserveRatio = Value; }
  TBitmap* RefBmp() const { return fRefBmp; }
  bool TempInitialized() const { return fTempInitialized; }
  void SetTempInitialized(bool Value) { fTempInitialized = Value; }
  // The in-memory copy of the layer's 32-bit pixels (empty until the layer's bitmap is set).
  TBitmap* Memory_PxBMP() const { return fMemory_PxBMP.get(); }
  // The layer's thumbnail as a stored bitmap.
  TMemoryStream* Memory_Icon_Stream() const { return fMemory_Icon_Stream.get(); }
  // A background save of the working file is running; readers of the file wait while it is set.
  bool BusySaving() const { return fBusySaving; }
  void SetBusySaving(bool Value) { fBusySaving = Value; }
  // The flag itself, for the launcher that sets it and the waits that watch it.
  bool& BusySavingFlag() { return fBusySaving; }
  // The last background save of the working file failed: the file does not hold the layer.
  bool FileSaveFailed() const { return fFileSaveFailed; }
  void SetFileSaveFailed(bool Value) { fFileSaveFailed = Value; }

private:
  void AssignFrom(const TZarvo_Output_Img_Layer& Source, bool SharePixels);
  uint32_t fUniqueId;
  std::unique_ptr<TbeScanlines> fRowTable;
  int32_t fX = 0;
  int32_t fY = 0;
  int32_t fW = 0;
  int32_t fH = 0;
  int32_t fTransp = 0;
  int32_t fBlendMode = 0;
  bool fVisible = true;
  bool fEditAlpha = true;
  std::string fName;
  bool fMemoryIsValid = false;
  bool fDisplayIsValid = false;
  TRect fDisplay_Rect;
  bool fPreserveRatio = true;
  TBitmap* fRefBmp;
  bool fTempInitialized = false;
  std::unique_ptr<TBitmap> fMemory_PxBMP;
  std::unique_ptr<TMemoryStream> fMemory_Icon_Stream;
  bool fBusySaving = false;
  bool fFileSaveFailed = false;
};

// A text layer: the settings the text renderer draws it from.
class TZarvo_Output_Txt_Layer : public TObject {
public:
  TZarvo_Output_Txt_Layer() = default;
  // For a text layer copies all fifteen settings; any other source raises EConvertError.
  void Assign(TObject& Source);

  const std::string& Text() const { return fText; }
  void SetText(const std::string& Value) { fText = Value; }
  int32_t w() const { return fW; }
  void Setw(int32_t Value) { fW = Value; }
  int32_t h() const { return fH; }
  void Seth(int32_t Value) { fH = Value; }
  int32_t x() const { return fX; }
  void Setx(int32_t Value) { fX = Value; }
  int32_t y() const { return fY; }
  void Sety(int32_t Value) { fY = Value; }
  int32_t Transp() const { return fTransp; }
  void SetTransp(int32_t Value) { fTransp = Value; }
  int32_t angle() const { return fAngle; }
  void Setangle(int32_t Value) { fAngle = Value; }
  int32_t Fx1() const { return fFx1; }
  void SetFx1(int32_t Value) { fFx1 = Value; }
  int32_t Fx2() const { return fFx2; }
  void SetFx2(int32_t Value) { fFx2 = Value; }
  bool Visible() const { return fVisible; }
  void SetVisible(bool Value) { fVisible = Value; }
  int32_t Font_Width() const { return fFont_Width; }
  void SetFont_Width(int32_t Value) { fFont_Width = Value; }
  int32_t Font_Height() const { return fFont_Height; }
  void SetFont_Height(int32_t Value) { fFont_Height = Value; }
  const std::string& Font_Name() const { return fFont_Name; }
  void SetFont_Name(const std::string& Value) { fFont_Name = Value; }
  TColor Font_Color() const { return fFont_Color; }
  void SetFont_Color(TColor Value) { fFont_Color = Value; }
  TFontStyles Font_Style() const { return fFont_Style; }
  void SetFont_Style(TFontStyles Value) { fFont_Style = Value; }

private:
  std::string fText;
  int32_t fW = 0;
  int32_t fH = 0;
  int32_t fX = 0;
  int32_t fY = 0;
  int32_t fTransp = 0;
  int32_t fAngle = 0;
  int32_t fFx1 = 0;
  int32_t fFx2 = 0;
  bool fVisible = true;
  int32_t fFont_Width = 0;
  int32_t fFont_Height = 0;
  std::string fFont_Name;
  TColor fFont_Color = 0;
  TFontStyles fFont_Style = 0;
};

// Sets a text layer from a stored record with the layer's field names (project files old and new).
template <class TFields>
void TxtLayer_SetFields(TZarvo_Output_Txt_Layer& t, const TFields& s) {
  t.SetText(s.Text);
  t.SetFont_Name(s.Font_Name);
  t.SetFont_Color(static_cast<TColor>(s.Font_Color));
  t.SetFont_Height(s.Font_Height);
  t.SetFont_Width(s.Font_Width);
  t.SetFont_Style(s.Font_Style);
  t.Setx(s.x);
  t.Sety(s.y);
  t.SetTransp(s.Transp);
  t.Setangle(s.angle);
  t.SetFx1(s.Fx1);
  t.SetFx2(s.Fx2);
  t.SetVisible(s.Visible);
}

using TZarvo_LayersGroup_ItemEvent = std::function<void(TZarvo_Output_Img_Layer* theLayer)>;

// A named group of image layers. It lists its members (in insertion order) without owning them;
// a layer knows nothing of its groups.
class TZarvo_LayersGroup : public TObject {
public:
  TZarvo_LayersGroup() = default;

  bool Visible() const { return fVisible; }
  void SetVisible(bool Value) { fVisible = Value; }
  const std::string& Name() const { return fName; }
  void SetName(const std::string& Value) { fName = Value; }

  // Positions outside the member list raise EListError.
  TZarvo_Output_Img_Layer* GetLayer(int32_t idx) const;
  void SetLayer(int32_t idx, TZarvo_Output_Img_Layer* theLayer);
  // Appends (also a layer already there), then OnLayerAdded.
  void AddLayer(TZarvo_Output_Img_Layer* theLayer);
  // Removes the first occurrence, then OnLayerRemoved, also when the layer was not a member.
  void RemoveLayer(TZarvo_Output_Img_Layer* theLayer);
  void Swap(int32_t idx1, int32_t idx2);
  // Empties the list, then OnClear with the group as sender.
  void Clear();
  int32_t Indexof(const TZarvo_Output_Img_Layer* theLayer) const;
  int32_t Count() const { return static_cast<int32_t>(fLayers.size()); }

  TZarvo_LayersGroup_ItemEvent OnLayerAdded;
  TZarvo_LayersGroup_ItemEvent OnLayerRemoved;
  TNotifyEvent OnClear;

private:
  friend class TZarvo_Output;
  // Drops every occurrence of a layer that is about to be freed, without events.
  void Forget(const TZarvo_Output_Img_Layer* theLayer);
  void CheckIndex(int32_t idx) const;
  bool fVisible = false;
  std::string fName;
  std::vector<TZarvo_Output_Img_Layer*> fLayers;
};
