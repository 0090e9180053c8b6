// Small pictures made from layers: the icons the layers palette shows (each image layer keeps one in
// its icon stream), and the source pictures the preview dialogs work on, kept at full size and
// fitted into the dialog's preview box.
//
// Icon modes: 0 the fitted picture centred on a checkerboard over the background colour, 1 the same
// on the plain colour, 2 the fitted picture itself as 32-bit, 3 the fitted picture in side-by-side
// form.
#pragma once

#include <cstdint>

#include "Classes.h"
#include "Graphics.h"

// The last preview box (the preview area less 5 pixels each way), kept for the preview dialogs.
extern int32_t Preview_BoxWidth;
extern int32_t Preview_BoxHeight;

// The source size Bitmap_MakeIcon works from: the picture's height, and its width halved for a
// picture that is not 32-bit when it is to go on a canvas (a side-by-side picture).
void Icon_CalcSizes(const TBitmap& Picture, bool bOnCanvas, int32_t& SourceWidth, int32_t& SourceHeight);
// Turns Picture into its icon of at most Width x Height (never enlarged). A size below 1 fails the
// unit's assertion and leaves the picture unchanged.
void Bitmap_MakeIcon(TBitmap& Picture, int32_t Width, int32_t Height, int32_t Mode, TColor BackColor, bool bOnCanvas,
                     bool bShowAlphaInverted, bool bSmooth);
// The icon of image layer Lay_idx (from its stored icon when its memory copy is valid) or of the
// background (0).
void Layer_DrawIcon(int32_t Lay_idx, TBitmap& Picture, int32_t Width, int32_t Height, TColor BackColor, int32_t Mode);
// Writes Picture into Stream from its start as a bitmap file.
void IO_SaveBitmapToStream(TBitmap& Picture, TMemoryStream& Stream);

// The preview sources of a picture. A 24-bit picture fills the colour streams only; any other is
// split into its colour and its alpha (24-bit grey with bAlphaAs24, else 8-bit grey), both kept
// full size and fitted into the box. The sizes returned are those of the colour pictures.
struct TZarvo_PreviewSources {
  TMemoryStream* FullColor = nullptr;
  TMemoryStream* FullAlpha = nullptr;
  TMemoryStream* FittedColor = nullptr;
  TMemoryStream* FittedAlpha = nullptr;
  int32_t FullWidth = 0, FullHeight = 0;
  int32_t FittedWidth = 0, FittedHeight = 0;
};
void Preview_PrepareSources(const TBitmap& Picture, int32_t BoxWidth, int32_t BoxHeight, bool bAlphaAs24,
                            TZarvo_PreviewSources& Sources);
// The same for the active image layer or the background; an error leaves the sources as they are.
void Preview_PrepareActiveLayerSources(int32_t BoxWidth, int32_t BoxHeight, bool bAlphaAs24,
                                       TZarvo_PreviewSources& Sources);
