// Row conversion between the colour layouts of files and pictures (the default of the global
// ConvertColorFunction hook) and the CMYK conversions: through the picture's ICC profiles or a
// built-in CMYK profile when colour management allows, by simple formulas otherwise. Pictures keep
// CMYK inverted: 255 means no ink.
#pragma once

#include <cstdint>

#include "imaging/core/PxPixelTypes.h"
#include "imaging/core/PxSettings.h"

class TIOParamsVals;
class TPxBitmap;

// Converts ImageWidth pixels. Pairs of layouts that neither colour management nor the formulas
// handle leave the output untouched.
void DefConvertColorFunction(void* InputScanline, TPxColorSpace InputColorSpace, void* OutputScanline,
                             TPxColorSpace OutputColorSpace, int32_t ImageWidth, TIOParamsVals* IOParams);

// The global hook when one is installed, DefConvertColorFunction otherwise.
void PxConvertColorRow(void* InputScanline, TPxColorSpace InputColorSpace, void* OutputScanline,
                       TPxColorSpace OutputColorSpace, int32_t ImageWidth, TIOParamsVals* IOParams);

// Asks a load to show its picture in sRGB through the picture's own profile: the output profile is
// sRGB and colour management is on for this load only (the switch travels with the parameters, so
// loads on other threads are not affected).
void PxManageColours(TIOParamsVals& Params);

// The colours of a decoded 24-bit picture through the load's embedded profile into its output
// profile (sRGB), when the load asks for colour management and no row went through the profile
// while the picture was decoded: an RGB profile on the rows as they stand; a grey profile only for
// a picture of grey levels (Grey), from one channel of each row. The alpha channel lies apart and
// stays as it is. The profile is marked applied; false when nothing was converted.
bool PxApplyInputProfile(TPxBitmap* Bitmap, TIOParamsVals& Params, bool Grey);

// Prepares the built-in CMYK profile (decompressed on first use) with an sRGB profile and the two
// transforms between them; false when the profile cannot be used.
bool LoadCMYKProfile();
// Frees the built-in profile and its transforms (module shut-down); the next use loads it again.
void FreeCMYKProfile();

TRGB CMYKToRGB(TCMYK CMYK);
// Count pixels of inverted CMYK to B, G, R. With Weights (one per pixel, 262144 meaning 1) each
// destination channel moves that far from its old value towards the converted one.
void CMYKRowToRGB(const TCMYK* Source, TRGB* Dest, int32_t Count, const int32_t* Weights);
TCMYK RGBToCMYK(TRGB RGB);
