// A picture read as stored, turned as it is meant to be seen.
#pragma once

#include <cstdint>

#include "imaging/core/PxBitmap.h"
#include "imaging/io/IOParamsVals.h"

// Turns Bitmap (none: the parameters only) and the EXIF thumbnail of Params by the stored
// orientation (2..8), which then reads 1: the parameters describe the turned picture (a quarter
// turn swaps their resolution's axes), so a file saved with them shows it as it was shown. False, nothing changed, for any other orientation.
bool PxTurnUpright(TPxBitmap* Bitmap, TIOParamsVals& Params);
