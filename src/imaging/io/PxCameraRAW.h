// The built-in camera RAW reader (format 20) on the shared RAW engine, the RAW test of the format
// detection, the metadata of Canon CIFF files and the front end's RAW entries.
#pragma once

#include <cstdint>
#include <string>

#include "imaging/core/PxBitmap.h"
#include "imaging/io/IOParamsVals.h"
#include "imaging/io/PxIOTypes.h"
#include "platform/Classes.h"

class TPixoIO;

// Never raises: an unidentified or damaged file sets Progress.Aborting and leaves the bitmap as
// it was. RAW_ExtraParams, when set, is parsed as the RAW option text (a bad text aborts).
void CameraRAWReadStream(TStream& Stream, TPxBitmap* Bitmap, TIOParamsVals& IOParams, bool Preview,
                         TProgressRec& Progress);
// Whether the decoder identifies the stream as a RAW file; the position is restored.
bool CameraRAWTryStream(TStream& Stream);

// The metadata of a CIFF ("HEAPCCDR") file from the stream's start: texts, picture size, capture
// time, owner name (EXIF CameraOwnerName) and the smallest embedded JPEG into EXIF_Bitmap. Nothing (and no error) for another kind of file.
// Heaps nest at most 8 deep, each smaller than its parent, and every offset and length stays inside it.
void CIFFReadEXIF(TStream& Stream, TIOParamsVals& IOParams);
// The metadata of a camera raw file from the stream's start, wherever its kind keeps it: the EXIF of a
// TIFF-structured file (with Panasonic's and Olympus's own header versions, and the EXIF of the
// JPEG an RW2 holds), of a CR3's CMT boxes (with its XMP and thumbnail), or a CIFF heap; then the
// resolution that EXIF states, else the default as assumed. Never raises.
void CameraRAWReadMetadata(TStream& Stream, TIOParamsVals& IOParams);
// Whether a file's first bytes (14 or more) are those of a camera raw that keeps its metadata in a
// structure of its own kind: a CIFF heap, a CR3's boxes, a TIFF structure behind a raw maker's own
// header version (RW2, ORF).
bool CameraRAWOwnMetadataHeader(const uint8_t* Head, size_t Length);
// The CIFF heap ("HEAPJPGM") that old Canon cameras keep in a JPEG's APP0 segment (Data: the
// segment's bytes after its length): the same fields as CIFFReadEXIF, without pictures; the
// maker note is rebuilt from the heap's records. False when the segment holds no such heap.
bool CIFFReadJpegSegment(const uint8_t* Data, int32_t Length, TIOParamsVals& IOParams);
// The largest embedded JPEG of a CIFF file into Bitmap; false when there is none.
bool CIFFLoadJpeg(TPxBitmap& Bitmap, TStream& Stream);

// Registers the built-in RAW reader and test (again when it was taken away).
void PxRegisterCameraRAWCodec();

void LoadFromFileRAW(TPixoIO& IO, const std::string& FileName);
void LoadFromStreamRAW(TPixoIO& IO, TStream& Stream);
void LoadJpegFromFileCRW(TPixoIO& IO, const std::string& FileName);
