// The JPEG library seen from this program: stream source and destination managers, the error
// manager and its exception, the JPEG start test and one thin call per library operation.
//
// The library is C: an error inside it must never unwind through its frames. Its error exit
// records the message and jumps (longjmp) back into the thin call that entered the library; the
// thin call, back in our own frame, raises EPxJpegException. Every library call therefore goes
// through one of the thin calls below, and nothing with a destructor lives in those frames.
#pragma once

#include <atomic>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include <jpeglib.h>

#include "platform/Classes.h"

// A failure reported by the JPEG library, with the library's message text.
class EPxJpegException : public Exception {
public:
  using Exception::Exception;
};

// The library's error manager with this program's callbacks. Compressor and decompressor may
// share one (the lossless transformation does).
struct TPxJpegErrorMgr {
  jpeg_error_mgr pub;  // first member: the library sees only this
  // The caller's abort flag, set by every error; nullptr once errors must no longer set it.
  std::atomic<bool>* Aborting = nullptr;
  int32_t WarningTot = 0;
  int32_t LastCode = 0;
  bool DataShort = false;  // a scan's entropy data ended before its blocks did
  // The first warning that the data are corrupt (not of a variant, nor of the file's end), and the
  // output row the decoder stood at then; 0 and -1 when none came.
  int32_t CorruptCode = 0;
  int32_t CorruptRow = -1;
  char Message[JMSG_LENGTH_MAX] = {};
  std::jmp_buf JumpBuffer;
};

// Errors: message text of the last error; warnings counted into WarningTot.
std::unique_ptr<TPxJpegErrorMgr> PxJpegCreateErrorMgr(std::atomic<bool>* Aborting);
// The library's text for a message code with "?" in place of every numeric or text parameter;
// empty for a code outside the table.
std::string PxJpegMessageText(int32_t Code);
int32_t PxJpegWarningCount(const TPxJpegErrorMgr& Err);
int32_t PxJpegLastCode(const TPxJpegErrorMgr& Err);

// Reads from any stream through a 65,536-byte buffer. A stream that gives nothing ends the data
// with an end-of-image marker (so the library finishes truncated files cleanly) and sets
// EndedEarly; when that happens on the very first read the abort flag is set (an empty stream).
// Whether pixels were lost is the reader's to judge: a file may lack only its end marker.
struct TPxJpegSourceMgr {
  jpeg_source_mgr pub;
  TStream* Stream = nullptr;
  std::unique_ptr<JOCTET[]> Buffer;
  bool StartOfFile = true;
  bool EndedEarly = false;
  std::atomic<bool>* Aborting = nullptr;
};
// Writes to any stream through a 65,536-byte buffer; a short write sets the abort flag.
struct TPxJpegDestMgr {
  jpeg_destination_mgr pub;
  TStream* Stream = nullptr;
  std::unique_ptr<JOCTET[]> Buffer;
  std::atomic<bool>* Aborting = nullptr;
  int64_t Start = 0;  // the stream position the JPEG starts at
};

// Where the JPEG data starts: from the current position the three bytes FF D8 FF are looked for;
// with Scan at up to 150 start positions (result: the absolute position, or -1), without Scan only
// at the current one (result 0 or -1). The position is restored.
int64_t PxJpegFindStart(TStream& Stream, bool Scan);

// ---------------------------------------------------------------- thin calls
// Each passes its arguments to the library call of the same role. A library error raises
// EPxJpegException, except "Application transferred too few scanlines", which only sets the abort
// flag (when the manager still holds it) and makes the call return false / 0.

void PxJpeg_CreateDecompress(jpeg_decompress_struct& cinfo, TPxJpegErrorMgr& Err);
void PxJpeg_CreateCompress(jpeg_compress_struct& cinfo, TPxJpegErrorMgr& Err);
void PxJpeg_DestroyDecompress(jpeg_decompress_struct& cinfo);
void PxJpeg_DestroyCompress(jpeg_compress_struct& cinfo);
void PxJpeg_AbortDecompress(jpeg_decompress_struct& cinfo);

std::unique_ptr<TPxJpegSourceMgr> PxJpeg_AttachSource(jpeg_decompress_struct& cinfo, TStream& Stream,
                                                      std::atomic<bool>* Aborting);
void PxJpeg_ReleaseSource(jpeg_decompress_struct& cinfo, std::unique_ptr<TPxJpegSourceMgr>& Src);
std::unique_ptr<TPxJpegDestMgr> PxJpeg_AttachDest(jpeg_compress_struct& cinfo, TStream& Stream,
                                                  std::atomic<bool>* Aborting);
void PxJpeg_ReleaseDest(jpeg_compress_struct& cinfo, std::unique_ptr<TPxJpegDestMgr>& Dest);

int PxJpeg_ReadHeader(jpeg_decompress_struct& cinfo, bool RequireImage);
void PxJpeg_SaveMarkers(jpeg_decompress_struct& cinfo, int MarkerCode, unsigned LengthLimit);
bool PxJpeg_StartDecompress(jpeg_decompress_struct& cinfo);
uint32_t PxJpeg_ReadScanlines(jpeg_decompress_struct& cinfo, JSAMPARRAY Rows, uint32_t MaxLines);
// Passes over Lines output rows (their data are decoded, their pixels not made); the rows passed.
uint32_t PxJpeg_SkipScanlines(jpeg_decompress_struct& cinfo, uint32_t Lines);
bool PxJpeg_FinishDecompress(jpeg_decompress_struct& cinfo);
void PxJpeg_CalcOutputDimensions(jpeg_decompress_struct& cinfo);

void PxJpeg_SetDefaults(jpeg_compress_struct& cinfo);
void PxJpeg_SetColorspace(jpeg_compress_struct& cinfo, J_COLOR_SPACE ColorSpace);
void PxJpeg_SetQuality(jpeg_compress_struct& cinfo, int Quality, bool ForceBaseline);
void PxJpeg_SimpleProgression(jpeg_compress_struct& cinfo);
void PxJpeg_StartCompress(jpeg_compress_struct& cinfo, bool WriteAllTables);
void PxJpeg_WriteMarker(jpeg_compress_struct& cinfo, int Marker, const JOCTET* Data, unsigned Length);
// The bytes of the JPEG written so far (those still in the buffer included): where the next
// marker starts in the file.
int64_t PxJpeg_BytesWritten(jpeg_compress_struct& cinfo);
// Writes a kept marker as PxJpeg_WriteMarker does; an EXIF segment's offsets that count from the
// file's start are made true for where it lands.
void PxJpeg_WriteKeptMarker(jpeg_compress_struct& cinfo, int Marker, const JOCTET* Data, unsigned Length);
uint32_t PxJpeg_WriteScanlines(jpeg_compress_struct& cinfo, JSAMPARRAY Rows, uint32_t Lines);
void PxJpeg_FinishCompress(jpeg_compress_struct& cinfo);

// Steps of the lossless transformation (coefficients in, coefficients out).
jvirt_barray_ptr* PxJpeg_ReadCoefficients(jpeg_decompress_struct& cinfo);
void PxJpeg_CopyCriticalParameters(jpeg_decompress_struct& src, jpeg_compress_struct& dst);
void PxJpeg_WriteCoefficients(jpeg_compress_struct& cinfo, jvirt_barray_ptr* Coefficients);
jvirt_barray_ptr PxJpeg_RequestVirtBArray(j_common_ptr cinfo, bool PreZero, JDIMENSION BlocksPerRow,
                                         JDIMENSION NumRows, JDIMENSION MaxAccess);
JBLOCKARRAY PxJpeg_AccessVirtBArray(j_common_ptr cinfo, jvirt_barray_ptr Array, JDIMENSION StartRow,
                                    JDIMENSION NumRows, bool Writable);
