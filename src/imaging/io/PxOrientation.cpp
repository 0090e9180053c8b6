#include "PxOrientation.h"

#include "imaging/core/PxGeometry.h"

bool PxTurnUpright(TPxBitmap* Bitmap, TIOParamsVals& Params) {
  const int32_t o = Params.EXIF_Orientation();
  if (o < 2 || o > 8) return false;
  if (Bitmap && !Bitmap->IsEmpty()) PxApplyEXIFOrientation(Bitmap, o);
  if (TPxBitmap* th = Params.EXIF_Bitmap(); th && !th->IsEmpty()) PxApplyEXIFOrientation(th, o);
  // A quarter turn (5 to 8) swaps the sides of a pixel, and so a resolution of unequal axes.
  if (o >= 5) Params.SwapResolutionAxes();
  Params.SetEXIF_Orientation(1);
  return true;
}
