// How many bytes of pixels bitmaps have copied since the program started because they wrote to
// pixels they shared with a snapshot or another bitmap (TBitmap's copy on write). A reader that
// takes the writable rows of a shared picture shows here as a whole copy of it.
#pragma once

#include <cstdint>

uint64_t SharedPixelBytesCopied();
