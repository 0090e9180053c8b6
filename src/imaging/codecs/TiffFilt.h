// TIFF: one page of a stream into the image container with everything its tags say (size,
// layout, compression, resolution, page data, EXIF, GPS, IPTC, XMP, ICC, imaging annotations), one
// picture written as a new file or as a page inserted into an existing one, pages deleted, EXIF
// tags injected into a page, and the signature tests of TIFF, TIFF-based camera raw and HD Photo.
//
// The reader never raises for a bad file: every failure sets the progress record's abort flag. It
// reads only what the stream holds: IFD chains that loop end, tag values and pixel data are
// checked against the stream before anything is allocated.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imaging/core/PxBitmap.h"
#include "imaging/core/PxMask.h"
#include "imaging/io/IOParamsVals.h"
#include "imaging/io/PxIOTypes.h"

// One 12-byte IFD entry, in machine order once loaded.
struct TTIFFTAG {
  uint16_t IdTag = 0;
  uint16_t DataType = 0;
  uint32_t DataNum = 0;
  uint32_t DataPos = 0;  // the value itself when it fits in 4 bytes, else its offset
};

// The read context of one IFD; all its offsets count from StreamBase.
struct TTIFFEnv {
  bool Intel = true;
  TStream* Stream = nullptr;
  std::vector<TTIFFTAG> IFD;
  uint16_t NumTags = 0;
  int64_t StreamBase = 0;
};

// The state of one page being read (zero at the start).
struct TTIFFVars {
  int32_t ImageWidth = 0, ImageHeight = 0, SamplesPerPixel = 0, BitsPerSample = 0, RowsPerStrip = 0;
  int32_t TileWidth = 0, TileLength = 0;
  uint16_t PhotometricInterpretation = 0, PlanarConfiguration = 0, Orientation = 0, Compression = 0;
  std::vector<uint32_t> StripOffsets, StripByteCounts, TileOffsets, TileByteCounts;
  int32_t StripOffsets_Num = 0, StripByteCounts_Num = 0, TileOffsets_Num = 0, TileByteCounts_Num = 0;
  std::vector<TRGB> ColorMap;  // blue, green, red per entry
  int32_t ColorMap_Num = 0;
  int32_t ResolutionUnit = 0;
  double XResolution = 0, YResolution = 0;
  int32_t Predictor = 0;
  int32_t DamagedFromRow = -1;  // the first row whose coded data failed or ended before it
  bool ShortByteCounts = false;  // the one uncompressed strip's stated length was shorter than its rows, and read past
  std::vector<uint8_t> JPEGTables;
  int32_t JPEGTablesSize = 0;
  int32_t T4Options = 0;
  int32_t FillOrder = 0;
  double XPosition = 0, YPosition = 0;
  std::string DocumentName, ImageDescription, PageName, Software, Artist;
  int32_t PageNumber = 0, PageCount = 0;
  int32_t YCbCrSubSampling[2] = {0, 0};
  int32_t JPEGProc = 0;
  uint32_t JPEGInterchangeFormat = 0, JPEGInterchangeFormatLength = 0;
  // Old-style JPEG without an interchange stream: where each component's quantisation, DC and AC
  // tables lie (tags 519, 520, 521), and the restart interval (tag 515).
  std::vector<uint32_t> JPEGQTables, JPEGDCTables, JPEGACTables;
  int32_t JPEGRestartInterval = 0;
  TTIFFLZWDecompFunc LZWDecompFunc = nullptr;
  bool intel = true;
  TIOParamsVals* RefParams = nullptr;
  TPxMask* AlphaChannel = nullptr;
  bool IgnoreAlpha = false;
  int32_t ExtraSamples = 0;
  int32_t ExtraSamplesCount = 0;
  int32_t ExtraSamplesVal[10] = {};
  int32_t SampleFormat = 1;  // tag 339: 1 unsigned, 2 signed, 3 IEEE floating point
};

// ---------------------------------------------------------------- reading

// Reads page TIFF_ImageIndex (or counts pages, without Params) from the stream position. Header:
// the 8 header bytes when the caller read them already, else nullptr. See the TIFF reader's callers
// for the combinations of the flags.
void TIFFReadStream(TPxBitmap* Bitmap, TStream& Stream, int32_t& NumImages, TIOParamsVals* Params,
                    TProgressRec& Progress, bool ParamsOnly, std::unique_ptr<TPxMask>& AlphaChannel,
                    bool TranslateBase, bool IgnoreAlpha, bool IsExifThumbnail, bool IsExifBlock,
                    const uint8_t* Header);
// The number of pages in the main IFD chain.
int32_t TIFFGetImageCount(TStream& Stream);

// Signature tests; each restores the stream position and never raises.
bool TIFFTryStream(TStream& Stream);
bool HDPTryStream(TStream& Stream);
bool TIFFStreamIsCameraRAW(TStream& Stream);
// The type of the tag in the first directory of the TIFF at the stream position; -1 without it.
int32_t TIFFFirstIFDTagType(TStream& Stream, int32_t Tag);

// Loads the IFD at StreamBase + Offset into Env (machine order); false when it cannot be read.
bool TIFFLoadIFD(TTIFFEnv& Env, int64_t Offset);

// Tag readers over a loaded IFD; a missing tag gives the default.
int32_t TIFFFindTag(int32_t Tag, const TTIFFEnv& Env);
int32_t TIFFGetTagLength(const TTIFFEnv& Env, int32_t Tag);
int32_t TIFFReadInteger(const TTIFFEnv& Env, int32_t Tag, int32_t Default);
int32_t TIFFReadIntegerIndexed(const TTIFFEnv& Env, int32_t Tag, int32_t Index, int32_t Default);
// All values of a SHORT or LONG tag (a single value of any type); 0 and nothing when the tag is
// absent or its values do not fit in the stream.
int32_t TIFFReadIntegerArray(const TTIFFEnv& Env, std::vector<uint32_t>& Values, int32_t Tag);
double TIFFReadRational(const TTIFFEnv& Env, int32_t Tag, double Default);
double TIFFReadRationalIndexed(const TTIFFEnv& Env, int32_t Tag, int32_t Index, double Default);
// DataNum bytes of the tag's value; empty when absent or beyond the stream.
std::vector<uint8_t> TIFFReadRawData(const TTIFFEnv& Env, int32_t Tag, int32_t& Length);
// An ASCII value as text (Windows-1252 bytes to UTF-8); counts above 1,048,575 leave Text as it was.
void TIFFReadString(const TTIFFEnv& Env, int32_t Tag, bool CutAtNul, std::string& Text);
void TIFFReadMiniString(const TTIFFEnv& Env, int32_t Tag, bool CutAtNul, std::string& Text);

// ---------------------------------------------------------------- writing

// Writes Bitmap (nullptr: a metadata-only IFD) as a new little-endian TIFF at the stream position,
// or, with Insert, appends it to the little-endian TIFF that starts at stream position 0 and links
// it as page TIFF_ImageIndex. Returns the pages the stream holds afterwards (0 when an insertion
// was refused).
int32_t TIFFWriteStream(TStream& Stream, bool Insert, TPxBitmap* Bitmap, TIOParamsVals& Params, TProgressRec& Progress);
// The metadata-only TIFF of EXIF that goes into a page of a TIFF file, not into another type's
// block: its EXIF directory holds what a TIFF's must. Returns as TIFFWriteStream.
int32_t TIFFWriteEXIFForPage(TStream& Stream, TIOParamsVals& Params, TProgressRec& Progress);

// ---------------------------------------------------------------- pages

// Rebuilds the TIFF from the stream position without the listed pages (ascending indexes), in its
// own byte order; returns the pages kept (0 for a stream that is not a TIFF, which stays as it was).
int32_t TIFFDeletePages(TStream& Stream, const int32_t* Indexes, int32_t Count);
// The TIFF of Stream (at its position) without those pages, written into Dest from Dest's
// position 0 on (a file the caller then puts in place); the pages kept, -1 when Stream holds no
// TIFF (its position then restored).
int32_t TIFFCopyWithoutPages(TStream& Stream, TStream& Dest, const int32_t* Indexes, int32_t Count);
int32_t TIFFDeletePage(TStream& Stream, int32_t Index);

// Copies the EXIF tags of Params into page PageIndex of a TIFF, pixel data untouched. Source and
// Dest may be one stream. The file forms replace the destination file only once it is complete.
// False when the source is no TIFF or has no such page.
bool TIFFInjectEXIF(TStream& Source, TStream& Dest, TIOParamsVals& Params, int32_t PageIndex);
bool TIFFInjectEXIF(const std::string& SourceFile, const std::string& DestFile, TIOParamsVals& Params, int32_t PageIndex);
