// Operations on JPEG streams that never decode them to pixels: the lossless transformation
// (quarter turns, flips, transposition and cropping on the DCT coefficients, with an optional new
// EXIF thumbnail), the segment-replacing copies that put a new IPTC or EXIF block into a JPEG, and
// the length of a JPEG stream.
#pragma once

#include <cstdint>
#include <vector>

#include "imaging/core/PxIPTC.h"
#include "imaging/io/IOParamsVals.h"
#include "imaging/io/PxIOTypes.h"
#include "platform/Classes.h"
#include "platform/Graphics.h"

// Transformation codes: 2 to 8 are the JPEG library's own, in its order, with crop put at 1.
enum TPxJpegTransform : int32_t {
  jtNone = 0,
  jtCrop = 1,
  jtFlipH = 2,
  jtFlipV = 3,
  jtTranspose = 4,
  jtTransverse = 5,
  jtRotate90 = 6,   // clockwise
  jtRotate180 = 7,
  jtRotate270 = 8,  // clockwise
};

// Marker copying: 0 none, 1 comments, 2 all.
constexpr int32_t jcopyNone = 0;
constexpr int32_t jcopyComments = 1;
constexpr int32_t jcopyAll = 2;

// Transforms the JPEG found at the input's position (within its first 150 bytes) into the output.
// Partial blocks at the edges that the transformation would move are dropped (the result stays
// lossless). CropRect's right and bottom are inclusive; its left and top are moved back to a block
// boundary. With UpdateThumbnail the EXIF thumbnail is rebuilt (160 pixels wide) and, unless the
// transformation is a crop, the EXIF orientation becomes 1. With every marker copied, what follows
// the JPEG stream is kept too (JPEGWithTrailerOf). Failure sets the abort flag.
void JPEGLosslessTransform(TStream& InputStream, TStream& OutputStream, TProgressRec& Progress, bool UpdateThumbnail,
                           const TRect& CropRect, int32_t CopyMarkers, bool GrayScale, int32_t Transform);

// Output gets the JPEG stream of Rewritten (up to its end-of-image marker), a rewrite of the JPEG
// stream in Source, and then what Source holds after its own stream: a trailer (AFCP, FotoStation,
// Photo Mechanic), an MPF file's further pictures, bytes of any other kind. Those are kept byte
// for byte but for the offsets that find them again: an AFCP trailer's count from the file's
// start, an MPF index's from its own header (whose first picture takes its new length). Both are
// read from their positions, which are restored; Output is written from its position, where the
// file starts.
void JPEGWithTrailerOf(TStream& Source, TStream& Rewritten, TStream& Output);

// Copies a JPEG, replacing its IPTC segment (APP13) by one built from the list, or its EXIF
// segment (APP1) by one built from Params. True when the whole input was walked and the new
// segment placed; a damaged marker sequence, or (EXIF) a JPEG without APP0 or APP1, gives false.
bool JPEGInjectIPTC(TStream& InputStream, TStream& OutputStream, TPxIPTCInfoList& IPTCList, TProgressRec& Progress);
// The APP13 payload for a JPEG: the Photoshop resource block Old (null or empty: none, or one that
// cannot be read) with its IPTC resource made of IPTC (dropped when it has no records) and its IPTC
// digest brought up to date when it was current; every other resource as it was. Empty when no
// resource is left.
std::vector<uint8_t> JPEGPhotoshopBlockWithIPTC(const uint8_t* Old, size_t OldLen, const TPxIPTCInfoList& IPTC);
// The APP13 payloads that hold a Photoshop block (its head and resources): the block itself where
// it fits one segment, else pieces of at most 65533 bytes, each with the head, which readers join
// again in order. None for a block without resources.
std::vector<std::vector<uint8_t>> PxPhotoshopSegments(const std::vector<uint8_t>& Block);
// The Photoshop block a JPEG's markers hold: the head and the data of the first run of Photoshop
// APP13 segments in a row, joined; empty without one. First receives the run's first index (-1
// without one), Count its length.
std::vector<uint8_t> PxPhotoshopBlockOfMarkers(const TPxMarkerList& Markers, int32_t* First = nullptr,
                                               int32_t* Count = nullptr);
// Puts Block, in as many segments as it needs, in place of that run (at the end without one); an
// empty block removes the run.
void PxSetPhotoshopBlockInMarkers(TPxMarkerList& Markers, const std::vector<uint8_t>& Block);
// The IPTC records of a Photoshop block (head included) into Info: those of every IPTC resource in
// order, a later resource adding the fields the earlier ones lack. A block whose resources cannot
// be walked is searched for records as it stands. True when records were found.
bool PxIPTCFromPhotoshopBlock(const uint8_t* Block, size_t Len, TPxIPTCInfoList& Info);
bool JPEGInjectEXIF(TStream& InputStream, TStream& OutputStream, TIOParamsVals& Params, TProgressRec& Progress);
// Whether the JPEG at the stream's position has an APP0 or APP1 segment before its picture data,
// the segment a new EXIF segment follows (the position is restored).
bool JPEGHasPlaceForEXIF(TStream& InputStream);

// Bytes from the position up to and including the end-of-image marker (to the end of the stream
// when there is none); the position is restored.
int64_t JPEGStreamLength(TStream& InputStream);
