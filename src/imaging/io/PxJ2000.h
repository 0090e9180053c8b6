// JPEG 2000 pictures (JP2 files and bare code streams) into the image container and back, through
// OpenJPEG. OpenJPEG reads and writes through stream callbacks over our TStream (8192-byte
// buffer, positions relative to where the picture starts) and decodes on all cores.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "imaging/core/PxBitmap.h"
#include "imaging/io/IOParamsVals.h"
#include "imaging/io/PxIOTypes.h"
#include "imaging/io/PxSignatureTests.h"  // JP2TryStream, J2KTryStream
#include "platform/Classes.h"

// Reads a JP2 file or a code stream (told apart by their signatures) from the stream's position.
// With Preview (or a null Bitmap) only the parameters are filled. Never raises: a stream of
// neither kind, a picture too large, an unsupported colour space or a decoding failure set
// Progress.Aborting.
void J2KReadStream(TStream& Stream, TPxBitmap* Bitmap, TIOParamsVals& IOParams, bool Preview, TProgressRec& Progress);

// Writes Bitmap (px24RGB or px1g) at the stream's position: Format 0 a JP2 file, 1 a bare code
// stream. J2000_Rate below 1 asks for that fraction of the uncompressed size (1 or more, or 0: no
// loss); J2000_ScalableBy picks the progression (rate: LRCP, resolution: RLCP). A failure sets
// Progress.Aborting.
void J2KWriteStream(TStream& Stream, TPxBitmap* Bitmap, TIOParamsVals& IOParams, int32_t Format,
                    TProgressRec& Progress);

// The boxes only a JP2 file holds that the picture came with and no other type has a place for,
// named as a save's words name what it leaves out: {"JPEG 2000 XML box"}; empty without any. (A
// GeoJP2 box's GeoTIFF tags go with the photo's EXIF, which the words name as such.)
std::vector<std::string> J2KBoxNames(const TIOParamsVals& IOParams);

// Registers the JP2 and J2K routes with the format registry (again when taken away).
void PxRegisterJ2000Codecs();

// The YCbCr to RGB tables (index: the 8-bit Cr or Cb sample): red from Cr, green from Cr, green
// from Cb, blue from Cb.
struct TPxJ2KYCbCrTables {
  int32_t RCr[256];
  int32_t GCr[256];
  int32_t GCb[256];
  int32_t BCb[256];
};
const TPxJ2KYCbCrTables& PxJ2KYCbCrTables();

class TPixoIO;
// The front end's entries: loads set FileType 13 (JP2) or 14 (J2K), saves write a JP2 file or a
// code stream (a picture neither px24RGB nor px1g is converted to px24RGB first).
void LoadFromFileJP2(TPixoIO& IO, const std::string& FileName);
void LoadFromStreamJP2(TPixoIO& IO, TStream& Stream);
void LoadFromFileJ2K(TPixoIO& IO, const std::string& FileName);
void LoadFromStreamJ2K(TPixoIO& IO, TStream& Stream);
void SaveToFileJP2(TPixoIO& IO, const std::string& FileName);
void SaveToStreamJP2(TPixoIO& IO, TStream& Stream);
void SaveToFileJ2K(TPixoIO& IO, const std::string& FileName);
void SaveToStreamJ2K(TPixoIO& IO, TStream& Stream);
