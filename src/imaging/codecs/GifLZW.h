// The LZW coding of GIF image data: the default decoder and encoder that the image input and
// output start-up stores in the global settings (DefGIF_LZWDECOMPFUNC, DefGIF_LZWCOMPFUNC). The
// GIF reader and writer call them only through those hooks or the parameters' own.
#pragma once

#include <cstdint>

#include "imaging/core/PxSettings.h"

// The stream stands at the code size byte of one image's data; FData receives Width x Height
// colour indexes, row by row from the top (interlaced data are put in their rows). On success the
// stream is left after the data's block terminator; when the data cannot be used the stream is
// put back where it was (how the caller tells), keeping the pixels written so far. Pixels the data
// do not reach are not written. Code sizes outside 2..8 are refused.
void GIFLZWDecompress(TStream* Stream, int32_t Height, int32_t Width, bool Interlaced, uint8_t* FData);

// Writes the code size byte (BitsPerPixel, at least 2), the data sub-blocks and the terminator of
// Width x Height indexes (interlaced order when asked). Writes go to Stream unchecked.
void GIFLZWCompress(TStream* Stream, int32_t Height, int32_t Width, bool Interlaced, uint8_t* FData,
                    int32_t BitsPerPixel);
