// Small bridges between the platform bitmap and the image container.
#pragma once

#include "imaging/core/PxBitmap.h"
#include "platform/Graphics.h"

// pf1bit -> px1g; pf4bit and pf8bit -> px8p; anything else -> px24RGB.
TPxPixelFormat PxVclPixelFormatToPx(TPixelFormat Format);
// Copies the colour table of an 8-bit platform bitmap into a px8p container, index for index;
// any other pair is left alone.
void PxCopyPaletteFromTBitmap(TBitmap& Bitmap, TPxBitmap& Container);
