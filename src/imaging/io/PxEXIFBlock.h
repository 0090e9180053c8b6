// The EXIF block that JPEG files carry in APP1: a small TIFF structure read and written by the
// TIFF codec, page 0 holding the EXIF and GPS tags without an image, page 1 the thumbnail. Beside
// it, EXIF read from TIFF-structured files (camera raw and plain TIFF streams).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "imaging/io/IOParamsVals.h"

// False unless the payload begins with "Exif"; otherwise the EXIF and GPS fields, EXIF_HasEXIFData
// and the thumbnail (turned by the stored orientation) are read into Params. A block whose TIFF
// structure cannot be read leaves Params as they were and gives false.
bool PxLoadEXIFFromBuffer(const uint8_t* Data, int32_t Length, TIOParamsVals& Params);

// The TIFF type of the tag in the main directory of the block (beginning with "Exif"), -1 without
// it; the parameters cannot tell a missing or mistyped resolution from the default they are given.
int32_t PxEXIFBlockTagType(const uint8_t* Data, int32_t Length, int32_t Tag);

// Makes the offsets of a JPEG's EXIF segment that count from the file's start (a Canon note's
// original decision data) true for the segment whose payload (beginning with "Exif") is written at
// file position At. Its blocks count them from the TIFF header, as other files do.
void PxEXIFSegmentPlaced(uint8_t* Payload, size_t Length, int64_t At);
// The same for an EXIF block without that header (a PNG's eXIf), its TIFF header at file position
// At: exiftool counts such offsets from the file's start there too.
void PxEXIFTIFFPlaced(uint8_t* TIFF, size_t Length, int64_t At);

// The EXIF block of Params (page 1 the thumbnail when EXIF_Bitmap holds one, old-style JPEG);
// with WithHeader it begins with "Exif" and two zero bytes. Empty when it cannot be made.
void PxSaveEXIFToBuffer(TIOParamsVals& Params, std::vector<uint8_t>& Buffer, bool WithHeader);

// The same, made to fit Limit bytes: when the block is larger, what a user needs least is left out
// until it fits (the thumbnail and a maker note's preview taken along from outside its block, padding
// tags, the maker notes, then the tags no reader here knows, largest first); empty when even the rest
// does not fit. Params stay as they are. What was left out
// (all but the thumbnail and the preview, which any viewer makes anew) is noted for this thread's save until
// PxEXIFLeftOutClear, and PxEXIFLeftOutText names it ("its maker notes and its EXIF padding").
void PxSaveEXIFToBufferFitting(TIOParamsVals& Params, std::vector<uint8_t>& Buffer, bool WithHeader, size_t Limit);
void PxEXIFLeftOutClear();
std::string PxEXIFLeftOutText();
// Notes for this thread's save what another writer left out ("its XMP"), named as above.
void PxEXIFNoteLeftOut(const std::string& What);

// Makes the EXIF of Params one a JPEG's APP1 may carry (for a photo that came from a PNG or a
// TIFF): the tags a JPEG's EXIF must have are added where missing (ExifVersion, FlashpixVersion,
// ComponentsConfiguration, ColorSpace sRGB, YCbCrPositioning, and the pixel size when Width and
// Height are given), and a TIFF's Photoshop resource block (tag 34377) leaves the EXIF for an
// APP13 of its own: added to the marker list with MayAddAPP13, kept in the EXIF otherwise unless
// the list already holds a Photoshop block.
void PxEXIFForJpeg(TIOParamsVals& Params, int32_t Width, int32_t Height, bool MayAddAPP13);

// The EXIF of a TIFF-structured stream (camera raw) at its position: the tags of page
// TIFF_ImageIndex read as an EXIF block, and as thumbnail the smaller of pages 0 and 1 that fits
// 400 x 400 and is not all black. The stream position is restored, also when an error passes on.
bool PxLoadEXIFFromTIFFStream(TStream& Stream, TIOParamsVals& Params);

// The tags of the page TIFF_ImageIndex of a TIFF stream, read as an ordinary TIFF without pixels,
// straight into Params; EXIF_Bitmap is made empty. The stream position is restored.
bool PxLoadEXIFFromStream(TStream& Stream, TIOParamsVals& Params);

// The tags of page TIFF_ImageIndex of the TIFF at the stream position into Params, no pixels.
// With AsEXIFBlock the main directory's tags count as EXIF tags when there is no EXIF directory.
// A page without an image is no failure here (EXIF blocks have none); false when the stream holds
// no readable TIFF or no such page.
bool PxReadTIFFTags(TStream& Stream, TIOParamsVals& Params, bool AsEXIFBlock);
