// Copy, cut and paste of pictures through the system clipboard. A copied piece of the picture is
// first stored in a slot of the object container (ObjectContainer; -1 the current object, -2 the
// temporary object, 0 and up the repository) with its name and its place in the picture, and is
// then put on the clipboard either as a plain image or in the program's own format, which keeps
// the place as well. Pasting reads the clipboard back into the temporary slot and makes a new
// image layer from it.
//
// The program's own format is one block of bytes under the MIME type Clipboard_PrivateFormat: a
// complete 32-bit bitmap file of the piece (fourth byte in the editor's alpha convention), directly
// followed by the piece's x and then its y, each a 32-bit signed little-endian integer. A piece put
// in that format is offered as an ordinary image too, so that other programs can paste it.
//
// Everything here runs on the user-interface thread and needs a QGuiApplication.
#pragma once

#include <cstdint>
#include <string>

#include "Classes.h"
#include "Graphics.h"
#include "Zarvo_Editor_Object_Types.h"

// The MIME type of the program's own clipboard format.
inline constexpr const char* Clipboard_PrivateFormat = "application/x-da-zevizireruvizuru";

// What the clipboard offers: 1 an image, else 2 the program's own format, else 0. The main window
// keeps ClipboardContentKind current (Clipboard_StartWatching does it for it).
extern int32_t ClipboardContentKind;
int32_t Clipboard_ContentKind();
// Follows the clipboard's changes: ClipboardContentKind is updated, then OnClipboard_Changed fires.
extern TNotifyEvent OnClipboard_Changed;
void Clipboard_StartWatching();
void Clipboard_StopWatching();

// The selected rectangle (the mask's bounds when the mask is active, else the work area) of Bitmap
// as a 32-bit piece whose coverage is the mask's, into Slot at the rectangle's corner, named after
// the project's layer-from-copy name; then onto the clipboard (plain image when Plain, else the
// program's own format). An empty rectangle shows "One dimension of the selection to be copied is
// zero" and changes nothing. Cut also removes the piece's coverage from the active layer (the
// background turns white there), with an undo entry.
// A 32-bit Bitmap brings its own coverage (editor convention), which the mask's level multiplies,
// as the copy from an image layer does: colours always leave straight, never blended onto what
// lies under them.
void Clipboard_CopyOrCut(TBitmap& Bitmap, bool Cut, int32_t Slot, bool Plain);
// The current project's picture as Edit > Copy and Cut take it: the composite, or for a picture
// with alpha (its black background stands for transparency) its layers composed with their
// coverage into Holder.
TBitmap& Clipboard_PictureToCopy(TBitmap& Holder);
void Clipboard_CopySelection(TBitmap& Bitmap, int32_t Slot, bool Plain);
void Clipboard_CutSelection(TBitmap& Bitmap, int32_t Slot);
// The selected rectangle of image layer Lay_idx (0 the background), cut to the layer, as a piece
// named "Copied Op" at its place in the picture, through the mask; then onto the clipboard in the
// program's own format.
void Clipboard_CopyLayerSelection(int32_t Lay_idx, int32_t Slot);
// A whole layer into Slot (the background as an opaque copy named after the background naming
// convention + "_Copy", at 0,0); onto the clipboard in the program's own format when asked.
void Layer_CopyToObject(int32_t Lay_idx, int32_t Slot, bool ToClipboard);
// Puts a copy of the slot's object on the clipboard; nothing for an empty slot.
void Clipboard_PutObject(int32_t Slot, bool Plain);
// Fills the object (its bitmap made when missing) from the clipboard: from the program's own
// format with its position when the clipboard holds it, else from a picture file's bytes (PNG
// first, then any other image/ type, read by the program's own readers as a file of them opens,
// with no size limit of their own), else from the platform's image; a picture without alpha
// becomes fully covered; the position stays. False when the clipboard offers no picture; a damaged
// block of the own format raises the bitmap's error (EInvalidGraphic) or EReadError, picture data
// that no reader can read or that does not fit in memory EInvalidGraphic saying which.
bool Clipboard_GetObject(TZarvoObject& Object);
// A new active image layer from the clipboard, through slot -2 named "Clipboard". A clipboard
// without a picture raises EInvalidGraphic.
void Clipboard_PasteAsLayer();

// The whole stream (from its start) onto the clipboard under Format, replacing what it held; the
// stream is rewound. A missing stream raises the assertion error of Zarvo_Editor_Functions; a
// block that cannot be allocated EOutOfMemory.
void CopyStreamToClipboard(const std::string& Format, TStream* Stream);
// Appends the clipboard's block under Format (when there is one) to the stream and rewinds it.
void CopyStreamFromClipboard(const std::string& Format, TStream* Stream);
