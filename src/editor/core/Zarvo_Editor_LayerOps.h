// The editor-wide operations on the current project's layers (CurProject, CurOutput): a layer's
// pixels through its memory copy and its working file, new layers from pictures, objects or other
// layers, duplicating, moving, deleting, naming and activating layers, the text layers, and the
// notifications that keep the composite cache and the layers palette up to date.
//
// Image layers are numbered 1 .. numlayers (0 is the background, the output's Back_BMP); text
// layers 1 .. numscritte. At most 300 image layers and 200 text layers. Events are fired only when
// assigned; nothing they return is used. All of this runs on the user-interface thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Graphics.h"
#include "Zarvo_Editor_Layers.h"
#include "Zarvo_Editor_Object_Types.h"
#include "Zarvo_types.h"

using TZarvo_LayerIdxEvent = std::function<void(TObject* Sender, int32_t Idx)>;
using TZarvo_LayoutChangedEvent =
    std::function<void(TObject* Sender, TZarvo_Output_ReBuildStatus Status, int32_t First, int32_t Last)>;
using TZarvo_FlagEvent = std::function<void(TObject* Sender, bool Value)>;
using TZarvo_LayerOperationEvent = std::function<void(TObject* Sender, TZarvo_Layer_OperationType Operation)>;
// The editor never shows a window itself: an information message and a Yes/No question go to the
// main window through these (a question nobody answers counts as No).
using TZarvo_MessageEvent = std::function<void(const std::string& Text)>;
using TZarvo_ConfirmEvent = std::function<bool(const std::string& Question)>;

extern TZarvo_LayerIdxEvent OnImgLayer_New;
extern TNotifyEvent OnImgLayer_Delete;
extern TZarvo_LayoutChangedEvent OnImgLayer_LayoutChanged;
extern TZarvo_FlagEvent OnImgLayer_SetCurrentIdx;
extern TZarvo_LayerIdxEvent OnImgLayer_OtherChanged;
extern TZarvo_LayerIdxEvent OnTextLayer_New;
extern TNotifyEvent OnTextLayer_Deleted;
extern TZarvo_LayoutChangedEvent OnTextLayer_LayoutChanged;
extern TZarvo_FlagEvent OnTextLayer_SetCurrentIdx;
extern TNotifyEvent OnTextLayer_UpdateList;
extern TNotifyEvent OnImgLayer_UpdateList;
extern TZarvo_LayerOperationEvent OnLayer_Operation_Started;
extern TNotifyEvent OnLayers_ChangedMode;
extern TNotifyEvent OnPaste;
extern TZarvo_MessageEvent OnEditor_ShowMessage;
extern TZarvo_ConfirmEvent OnEditor_Confirm;

// Pixel work on whole layers that can take seconds on a large picture (no window, no drawing, no
// notification inside). The main window runs it beside the window, painting and showing progress
// while the user's input waits; unset, the work simply runs.
extern std::function<void(const std::function<void()>& Work)> OnLayer_LongWork;
void Layer_LongWork(const std::function<void()>& Work);

// Refreshes of the display and of the layers palette wait while these are above 0.
extern int32_t DisplaysSuspended;
extern int32_t LayersListSuspended;
// The user works on the text layers.
extern bool TextLayerMode;

// ---- pixels of a layer

// Bitmap gets the layer's picture: a copy of the background for 0; else the memory copy, or the
// layer's file (after its pending write) which then becomes the memory copy. The layer's w and h
// follow the picture; with SideBySide a 32-bit picture is given in side-by-side form. A file that
// cannot be read raises its error.
void Layer_GetBitmap(bool SideBySide, int32_t Lay_idx, TBitmap& Bitmap);
// Layer_GetBitmap, then 24-bit (alpha dropped).
void Layer_GetBitmap24(TBitmap& Bitmap, int32_t Lay_idx);
// The layer's alpha bytes as an 8-bit grey bitmap: mode 0 as stored, 1 inverted.
void Layer_AlphaToMaskBitmap(TBitmap& Mask, int32_t Lay_idx, int32_t Mode);
void Bitmap_AlphaToGray(TBitmap& Mask, const TBitmap& Bitmap, int32_t Mode);
void Bitmap_CopyAs24(TBitmap& Target, const TBitmap& Source);
// Stores a picture as the layer's content (a picture that is not 32-bit is taken as side-by-side
// form and converted in place); with bWriteFile its file is written in the background.
void Layer_SetBitmap(int32_t Lay_idx, TBitmap& Bitmap, bool bWriteFile);
bool Layer_MemoryIsValid(int32_t Lay_idx);
void Layer_GetBitmapFromMemory(int32_t Lay_idx, TBitmap& Bitmap);
// The memory copy, and the icon made from it, become the picture's.
void Layer_UpdateMemoryCopy(int32_t Lay_idx, const TBitmap& Bitmap);
void Layer_SetValidity(int32_t Lay_idx, bool bMemoryValid, bool bDisplayValid);
void Layer_StoreIcon(int32_t Lay_idx, TBitmap& Icon);

// ---- layer list

// A new layer from an object's picture (32-bit or side-by-side), at the end (-1) or inserted at
// InsertIdx; its file is written in the background. The new number, or -1 (300 layers exist).
int32_t Layer_NewFromObject(const TZarvoObject& Object, bool bEditAlpha, int32_t InsertIdx);
// A new layer copied from a layer object (memory copy included); no file is written.
int32_t Layer_NewFromLayer(TZarvo_Output_Img_Layer& LayerObject, int32_t InsertIdx);
void Layer_Duplicate(int32_t Lay_idx);
// Layer_Duplicate in two steps, so the pixel work of a large picture can run beside the window:
// Layer_PrepareCopy reads layer Lay_idx (0: the background) into Copy and makes the new layer's
// pixels and icon; it changes nothing and raises no event, so it may run on another thread while
// nothing edits the project. Layer_AddCopy then adds the copy (taking its pixels) as
// Layer_Duplicate does.
struct TZarvo_LayerCopy {
  TZarvoObject Object;                              // the new layer's 32-bit picture, name, place
  TZarvo_Output_Img_Layer Props{nullptr};          // a layer's own properties (Lay_idx >= 1)
  TBitmap Icon;                                     // the layers list's icon of the picture
};
void Layer_PrepareCopy(int32_t Lay_idx, TZarvo_LayerCopy& Copy);
void Layer_AddCopy(int32_t Lay_idx, TZarvo_LayerCopy& Copy);
// Moves a layer to another position; the layers between shift by one, and so do the undo entries
// of every layer in the shifted range.
void Layer_Move(int32_t From, int32_t To);
void Layer_Delete(int32_t Lay_idx, bool bAsk, bool bRemoveFromGroups);
// Empty names become "New Layer"; the characters " * / : < > ? \ | become "_"; a name already used
// by another image layer (ignoring case) gets the smallest free number appended.
void Layer_SetUniqueName(int32_t Lay_idx, const std::string& Name);
bool Layer_NameExists(const std::string& Name);
void Layer_SetActive(int32_t Lay_idx);
void Layer_SetVisible(int32_t Lay_idx, bool bVisible);
void Layer_CopyBasicProps(const TZarvo_Output_Img_Layer& Source, TZarvo_Output_Img_Layer& Target);
void Layer_UpdateFromProps(const TZarvo_Output_Img_Layer& Properties, int32_t Lay_idx);
// A new active layer from the object in a slot of ObjectContainer (Object_NewLayerFromSlot: false
// with the message "No Object was found" for an empty slot; Object_PromoteToLayer: the new
// number or -1). OnPaste follows whenever an object was there.
bool Object_NewLayerFromSlot(int32_t Slot, int32_t& Lay_idx);
int32_t Object_PromoteToLayer(int32_t Slot);
// The visible layers (not the background) composed with their alpha onto a 32-bit picture of the
// background's size, every pixel starting uncovered.
void Project_ComposeLayersWithAlpha(TBitmap& Bitmap);
// The same in two halves, for a large picture composed beside the window: what is composed, taken
// from the current project on its thread (the layers' pixels shared, not copied; a text past the
// picture limits raises here), then composed from that alone, on any thread.
struct TLayersForAlpha {
  struct TImage {
    std::shared_ptr<TBitmap> Bmp;
    int32_t x = 0, y = 0, Opacity = 100, BlendMode = 0;
  };
  struct TText {
    std::string Text, Font_Name;
    TFontStyles Font_Style = 0;
    TColor Font_Color = 0;
    int32_t x = 0, y = 0, Font_Height = 0, Font_Width = 0, angle = 0, Transp = 0;
  };
  int32_t Width = 0, Height = 0;
  std::vector<TImage> Images;
  std::vector<TText> Texts;
};
TLayersForAlpha Project_TakeLayersForAlpha();
void Project_ComposeLayersWithAlpha(const TLayersForAlpha& Layers, TBitmap& Bitmap);
// What a picture flattened for a format without alpha is laid onto, as a message says it: "black",
// "white", "the colour (R, G, B)" when the background is of one colour, else "the background layer".
std::string Project_FlattenBackdropText();

// ---- text layers

// Whether a text's picture (the whole text at that font, size and angle) stays within the picture
// limits; worked out from the font's measures, nothing drawn. A text past them is refused with
// Picture_TooLargeText() where it would be made or changed.
bool Text_SizeAllowed(const std::string& Text, const std::string& FontName, TFontStyles FontStyle, int32_t FontHeight,
                      int32_t FontWidth, int32_t Angle);
bool TextLayer_SizeAllowed(const TZarvo_Output_Txt_Layer& T);
// A new text layer, a copy of Template (when given) made active; a text past the picture limits
// is refused with the reason and nothing is made.
void TextLayer_New(const TZarvo_Output_Txt_Layer* Template);
void TextLayer_Move(int32_t From, int32_t To);
void TextLayer_SetActive(int32_t Idx);
void TextLayer_Delete(int32_t Idx);
// The text layer drawn as a 32-bit object picture named after its text, at its place. A text past
// the picture limits raises EInvalidGraphicOperation with Picture_TooLargeText(), nothing made.
bool TextLayer_RenderToPicture(int32_t Idx, TZarvoObject& Object);
// The same picture stored in the temporary object slot (-2) of ObjectContainer; only while text
// layers exist and one is active.
void TextLayer_RenderToObject(int32_t Idx);
// A new image layer from the rendered text layer (through slot -2); its number or -1.
int32_t TextLayer_ConvertToImageLayer(int32_t Idx);

// ---- notifications and cache

void Output_InvalidateBuilt(TZarvo_Output_ReBuildStatus Status, int32_t First, int32_t Last);
void Layers_NotifyRebuild(TZarvo_Output_ReBuildStatus Status, int32_t First, int32_t Last);
void Layer_NotifyOperation(TZarvo_Layer_OperationType Operation);
// Bit 1 the display counter, bit 2 the layers-palette counter.
void Updates_Suspend(int32_t Flags);
void Updates_Resume(int32_t Flags);
bool Display_UpdatesAllowed();
bool LayersList_UpdatesAllowed();
void Env_SetTextLayerMode(bool On);
void Env_ResetTextLayerMode();
