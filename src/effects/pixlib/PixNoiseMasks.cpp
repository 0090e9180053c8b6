// The two noise removers that work through masks of the picture's local variation.
#include "PixRows.h"

// They wait for the masks' luminance-variation and edge builders: until then they change nothing.
void Tmypix::RemoveChromaNoise(TBitmap& /*BMP*/, int32_t, int32_t, int32_t, int32_t) {}
void Tmypix::RemoveLuminanceNoise(TBitmap& /*BMP*/, int32_t, int32_t, int32_t, int32_t) {}
