// Stand-in for the effect engine's text writer (Tbitmapeditor._WriteText) that the watermark
// calls: a line of text written through a white-on-black mask, the letters taking the font colour
// or an effect of the picture beneath, blended by the transparency. It goes when the effect engine
// provides _WriteText; the watermark then calls that.
#pragma once

#include <cstdint>
#include <string>

#include "platform/Graphics.h"

enum TbeTextEffects { teNone, teWater, teWaterColor, teinverted, teaverageinverted };

// Writes Text with its cell's top-left at TopLeft onto a 24-bit picture (other formats: nothing);
// Transparence is a percentage (0 opaque text, 100 invisible).
void WriteText_StandIn(TBitmap& Bitmap, TPoint TopLeft, const std::string& Text, const TFont& TextFont,
                       TbeTextEffects Effect, int32_t Transparence);
