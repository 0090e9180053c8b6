// A project's composed output: the background bitmap, the image layers (item 0 the background
// layer) and text layers it owns, the layer groups, the 24-bit bitmaps the layers are composed
// and drawn into, and a cache of the composition up to an image layer; and the display buffer
// bound to an output. Only the current project has an output and a display buffer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Classes.h"
#include "Graphics.h"
#include "Zarvo_Editor_Layers.h"

class TBlendingEngine;
class TPxBitmap;
class Tmypix;

// When Valid, the cached composition holds the background with the visible image layers
// 1 .. Idx blended over it.
struct TZarvo_BuiltToImgLayer_Rcd {
  bool Valid = false;
  int32_t Idx = 0;
};

// The editor refuses new layers beyond these counts ("Reached Maximum Number of Layers " and
// the limit in parentheses); the output itself does not enforce them.
constexpr int32_t Output_MaxImgLayers = 300;
constexpr int32_t Output_MaxTextLayers = 200;
std::string Output_MaxLayersMessage(int32_t Limit);

class TZarvo_Output : public TObject {
public:
  using TImgLayerPtr = std::unique_ptr<TZarvo_Output_Img_Layer>;
  using TTxtLayerPtr = std::unique_ptr<TZarvo_Output_Txt_Layer>;

  // One image layer (the background, referring to Back_BMP) and one placeholder text layer.
  TZarvo_Output();
  ~TZarvo_Output() override;
  TZarvo_Output(const TZarvo_Output&) = delete;
  TZarvo_Output& operator=(const TZarvo_Output&) = delete;

  // ---- bitmaps and composition state
  // Back_BMP, Proj_BMP and Screen are 24-bit; pxbmp_ToCurrentLayer holds the cached composition.
  TBitmap* Back_BMP() const { return fBack_BMP.get(); }
  TBitmap* Proj_BMP() const { return fProj_BMP.get(); }
  TBitmap* Screen() const { return fScreen.get(); }
  TBitmap* pxbmp_ToCurrentLayer() const { return fpxbmp_ToCurrentLayer.get(); }
  // The scratch copy of the layer a tool or the layers window is editing.
  TZarvo_Output_Img_Layer* TempImgLayer() const { return fTempImgLayer.get(); }
  // Replaces Screen with a new 24-bit bitmap of that size painted in BackColor.
  void Redefine_Screen(int32_t Scr_w, int32_t Scr_H, TColor BackColor);

  bool Built() const { return fBuilt; }
  void SetBuilt(bool theValue) { fBuilt = theValue; }
  bool Built_ToText() const { return fBuilt_ToText; }
  void SetBuilt_ToText(bool theValue) { fBuilt_ToText = theValue; }
  const TZarvo_BuiltToImgLayer_Rcd& Built_upToImgLayer() const { return fBuilt_upToImgLayer; }
  void SetBuilt_upToImgLayer(const TZarvo_BuiltToImgLayer_Rcd& theValue) { fBuilt_upToImgLayer = theValue; }

  int32_t ActiveLayer() const { return fActiveLayer; }
  void SetActiveLayer(int32_t Value) { fActiveLayer = Value; }
  int32_t ActiveString() const { return fActiveString; }
  void SetActiveString(int32_t Value) { fActiveString = Value; }

  // Fired after every change of the image-layer list and of the text-layer list.
  TNotifyEvent OnImgLayersChanged;
  TNotifyEvent OnTextLayersChanged;

  // ---- image layers (the background is not counted)
  int32_t ImgLayers_LowIdx() const { return 1; }
  int32_t ImgLayers_HighIdx() const { return static_cast<int32_t>(fImgLayers.size()) - 1; }
  int32_t ImgLayers_Count() const { return static_cast<int32_t>(fImgLayers.size()) - 1; }

  // Appends a new layer without reference bitmap, or the given one (the output takes it).
  int32_t Add_ImgLayer();
  int32_t Add_ImgLayer(TImgLayerPtr theImgLayer);
  // Inserts at insert_Idx (0 or less counts as 1, so nothing goes below the background) and
  // returns the index; -1 when the index lies beyond the list, and then the caller's pointer
  // keeps its layer.
  int32_t Insert_ImgLayer(int32_t insert_Idx);
  int32_t Insert_ImgLayer(int32_t insert_Idx, TImgLayerPtr&& theImgLayer);
  // Removes and frees the layer; it stops being a member of any group first.
  void Delete_ImgLayer(int32_t lay_idx);
  // Removes the layer and hands it to the caller; it stops being a member of any group first unless
  // KeepGroups (a layer that goes back into the list at once keeps its groups).
  TImgLayerPtr Take_ImgLayer(int32_t lay_idx, bool KeepGroups = false);
  void Move_Img_Layer(int32_t lay_idx, int32_t To_Idx);
  void Define_Img_Layer(int32_t lay_idx, const TZarvo_Output_Img_Layer_Def& theDef);
  // Frees every image layer, the background layer included; the caller adds a new background
  // layer (referring to Back_BMP) before the list is used again.
  void Clear_ImgLayers();
  // Index at or above the count: the assertion of line 701; a negative one: EListError.
  TZarvo_Output_Img_Layer* Img_Layer(int32_t Lay_idx) const;
  TZarvo_Output_Img_Layer* Background() const;
  int32_t Indexof_ImgLayer(const TZarvo_Output_Img_Layer* theImageLayer) const;
  // The first layer from index 0 up whose name matches ignoring case; null when none.
  TZarvo_Output_Img_Layer* Img_Layer_byname(const std::string& thename) const;

  // ---- text layers (item 0 is a placeholder, never shown or edited)
  int32_t TextLayers_LowIdx() const { return 1; }
  int32_t TextLayers_HighIdx() const { return static_cast<int32_t>(fTxtLayers.size()) - 1; }
  int32_t TextLayers_Count() const { return static_cast<int32_t>(fTxtLayers.size()) - 1; }

  int32_t Add_TxtLayer();
  int32_t Add_TxtLayer(TTxtLayerPtr theTxtLayer);
  void Delete_TxtLayer(int32_t lay_idx);
  void Move_Txt_Layer(int32_t lay_idx, int32_t To_Idx);
  // Copies Text, x, y, w, h, Transp, angle, Visible, Font_Color and Font_Name.
  void Define_Txt_Layer(int32_t lay_idx, const TZarvo_Output_Text_Layer_Def& theDef);
  // Frees every text layer, the placeholder included; the caller adds a new placeholder first.
  void Clear_TextLayers();
  // Index 0 gives the placeholder; one outside the list raises EListError.
  TZarvo_Output_Txt_Layer* Txt_Layer(int32_t Lay_idx) const;

  // ---- groups (the output owns them; LayersGroup_Remove hands one back to the caller)
  TZarvo_LayersGroup* LayersGroup_Add();
  std::unique_ptr<TZarvo_LayersGroup> LayersGroup_Remove(TZarvo_LayersGroup* theGroup);
  void LayersGroup_ReSetCurrent() { fCurrentGroup = nullptr; }
  void LayersGroup_SetCurrent(int32_t idx);
  void LayersGroup_SetCurrent(TZarvo_LayersGroup* theGroup);
  TZarvo_LayersGroup* LayersGroup_GetCurrent() const { return fCurrentGroup; }
  bool LayersGroup_CurrentAssigned() const { return fCurrentGroup != nullptr; }
  int32_t LayersGroup_GetIndex(const TZarvo_LayersGroup* theGroup) const;
  TZarvo_LayersGroup* LayersGroup_Get(int32_t idx) const;
  int32_t LayersGroup_Count() const { return static_cast<int32_t>(fGroups.size()); }
  // Frees every group; no group is current afterwards.
  void Clear_LayerGroups();
  bool LayersGroup_HasGroup(const TZarvo_Output_Img_Layer* theImgLayer) const;
  bool LayersGroup_HasGroup(const TZarvo_Output_Img_Layer* theImgLayer, int32_t& Group_Idx) const;
  // Takes the layer out of the first group holding it; a group left empty is removed and freed.
  void LayersGroup_RemoveLayerFromGroups(TZarvo_Output_Img_Layer* theImgLayer);

  // ---- hit test
  // The layer under a point in picture pixels: the topmost weighted by opacity, a text layer
  // only where its rendered text covers the point when an image layer is there too.
  void GetLayerFromClickPoint(const TPoint& ClickPoint, int32_t& Lay_Idx, tZarvo_LayerKind& Layer_Kind) const;

private:
  void ImgLayersChanged();
  void TextLayersChanged();
  void CheckImgIndex(int32_t idx) const;
  void CheckTxtIndex(int32_t idx) const;
  void ForgetInGroups(const TZarvo_Output_Img_Layer* theLayer);

  TZarvo_LayersGroup* fCurrentGroup = nullptr;
  std::unique_ptr<TBitmap> fBack_BMP;
  std::vector<TImgLayerPtr> fImgLayers;
  std::vector<TTxtLayerPtr> fTxtLayers;
  bool fBuilt = false;
  bool fBuilt_ToText = false;
  TZarvo_BuiltToImgLayer_Rcd fBuilt_upToImgLayer;
  std::unique_ptr<TZarvo_Output_Img_Layer> fTempImgLayer;
  std::unique_ptr<TBitmap> fProj_BMP;
  std::unique_ptr<TBitmap> fScreen;
  std::unique_ptr<TBitmap> fpxbmp_ToCurrentLayer;
  std::vector<std::unique_ptr<TZarvo_LayersGroup>> fGroups;
  int32_t fActiveLayer = 0;
  int32_t fActiveString = 1;
};

// The 24-bit buffer the display of an output is drawn into.
class TZarvo_Display : public TObject {
public:
  explicit TZarvo_Display(TZarvo_Output* theOutput);
  TZarvo_Output* Output() const { return fOutput; }
  TBitmap* DisplayBuffer() const { return fDisplayBuffer.get(); }

private:
  TZarvo_Output* fOutput;
  std::unique_ptr<TBitmap> fDisplayBuffer;
};

// The current project's output and display buffer; made and freed with the current project's
// working state, null while no project is current.
extern TZarvo_Output* CurOutput;
extern TZarvo_Display* CurDisplay;

// ---- composition
// Layers blend with their blend mode at the opacity of their transparency (255 minus
// Transp x 2.55, an exact half rounded down), each pixel further weighted by its coverage; a
// layer is taken from its memory copy (32-bit), and one without a valid copy is left out.

// Opacity 0..255 of a transparency percentage.
int32_t Output_OpacityFromTransp(int32_t Transp);
// Fills a whole 24-bit bitmap with one colour (an RGB colour, not a system one), row by row: the
// canvas would take it through a drawing surface and back, which costs more than a picture's
// reduction onto it.
void Output_FillBitmap24(TBitmap& Bitmap, TColor Color);
// A layer of the image view (a picture with its alpha channel, 255 opaque) as a 32-bit bitmap in
// the editor's alpha convention.
void PxLayer_ToBitmap32(TPxBitmap& Layer, TBitmap& Bitmap);
// Blends the visible image layers From..To into the 24-bit Bitmap.
void Compose_BlendImageLayerRange(TZarvo_Output& Output, const TBlendingEngine& Engine, TBitmap& Bitmap,
                                  int32_t From, int32_t To);
// Bitmap becomes the background with the visible image layers below the active one, taken from
// the cached composition where it reaches and refreshing it.
void Compose_UpToActiveLayer(TZarvo_Output& Output, const TBlendingEngine& Engine, TBitmap& Bitmap);
// Compose_UpToActiveLayer, then the layers from the active one (at least 1) to the top.
void Compose_ImageLayers(TZarvo_Output& Output, const TBlendingEngine& Engine, TBitmap& Bitmap);
// Draws the visible text layers First..Last (-1: the first, the last) with the text renderer
// and stores the drawn size in each layer's w and h.
void Compose_TextLayers(TZarvo_Output& Output, Tmypix& Renderer, TBitmap& Bitmap, int32_t First, int32_t Last);
