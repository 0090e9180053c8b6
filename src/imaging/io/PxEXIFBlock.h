// The EXIF block that JPEG files carry in APP1: a small TIFF structure read and written by the
// TIFF codec (through its codec route), page 0 holding the EXIF and GPS tags, page 1 the thumbnail.
// Without a TIFF codec no block can be read (false) or written (empty).
#pragma once

#include <cstdint>
#include <vector>

#include "imaging/io/IOParamsVals.h"

// False unless the payload begins with "Exif"; otherwise the EXIF and GPS fields, EXIF_HasEXIFData
// and the thumbnail (turned by the stored orientation) are read into Params.
bool PxLoadEXIFFromBuffer(const uint8_t* Data, int32_t Length, TIOParamsVals& Params);

// The EXIF block of Params; with WithHeader it begins with "Exif" and two zero bytes. Empty when
// it cannot be made.
void PxSaveEXIFToBuffer(TIOParamsVals& Params, std::vector<uint8_t>& Buffer, bool WithHeader);
