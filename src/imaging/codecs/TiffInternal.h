// What the TIFF reader, the image-data decoders, the writer and the page editor share inside the
// codec library.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "imaging/codecs/TiffFilt.h"

// Bytes per value of TIFF types 1..13 (0 for any other type).
int32_t TIFFTypeSize(int32_t Type);

// Text of UTF-16 code units (little- or big-endian bytes) in UTF-8.
std::string TIFFUTF16ToText(const uint8_t* Bytes, size_t Units, bool LittleEndian);
// UTF-8 text as UTF-16 little-endian bytes.
std::string TIFFTextToUTF16LE(const std::string& Text);

// The decoders of strips, tiles and old-style JPEG data of a page whose bitmap (and alpha mask)
// the reader has prepared. Failures set the abort flag.
void TIFFDecodeStrips(const TTIFFEnv& Env, TTIFFVars& Vars, TPxBitmap* Bitmap, TProgressRec& Progress);
void TIFFDecodeTiles(const TTIFFEnv& Env, TTIFFVars& Vars, TPxBitmap* Bitmap, TProgressRec& Progress, int32_t GetTile);
void TIFFDecodeOldJPEG(const TTIFFEnv& Env, TTIFFVars& Vars, TPxBitmap* Bitmap, TProgressRec& Progress);

// Whether the decoders have a branch for a compression value.
bool TIFFCompressionDecoded(int32_t Compression);
// A compression value in words for a message: "LZMA (34925)", or the bare number when the value
// has no name we know.
std::string TIFFCompressionText(int32_t Compression);
// A page's sample layout in words ("photometric interpretation CIE Lab (8) with 3 samples of 16
// bits"), for the message on a layout no conversion reads.
std::string TIFFLayoutText(const TTIFFVars& V);
// Marks the last read as refused for a variant of TIFF it does not read, with the sentence that
// says which ("TIFF compression LZMA (34925) is not supported").
void TIFFNoteUnsupported(const std::string& Why);
// The same for a sample layout: "TIFF pictures of <TIFFLayoutText> are not supported".
void TIFFNoteLayoutUnsupported(const TTIFFVars& V);

// The most a decoder expects one byte of the page's compressed data to expand to.
int64_t TIFFCompressionRatio(int32_t Compression, int32_t Width);

// The EXIF fields of the parameters as the writer encodes them, one directory each (IFD0, EXIF,
// GPS; the interoperability directory has no fields), every tag with its standard type.
void TIFFEncodeEXIF(const TIOParamsVals& P, std::array<TPxEXIFDirectory, pxexifDirCount>& Out);
// Whether a tag of the photo's EXIF directory Dir (a TPxEXIFDirKind) is carried over as it came
// when no field covers it: not the pointers and data the writer makes itself, nor (in IFD0) how
// a page's pixels are stored.
bool TIFFEXIFCarriedTag(int32_t Dir, uint16_t Tag);
// Whether an IFD0 tag describes a raw page's sensor data (its levels, pattern, crop and
// corrections), which a picture developed from it no longer is: left out of a raw's EXIF only.
// The rest of a raw converter's IFD0 (camera serial number, original raw file name, the camera's
// colour calibration, its private data) still tells of the photo.
bool TIFFRawSensorTag(uint16_t Tag);
// Whether an IFD0 tag names a raw format's version (DNG's, DNG's backward one, TIFF/EP's): left out
// of a raw's EXIF, and a TIFF written here never states the DNG ones, which would make it a raw DNG
// to every reader, this program's too.
bool TIFFRawVersionTag(uint16_t Tag);
// Whether a carried IFD0 tag of a TIFF page is metadata that makes the page's EXIF: not the
// resolution, orientation and page fields that a page without EXIF writes from fields of its own.
bool TIFFPageMetadataTag(uint16_t Tag);
