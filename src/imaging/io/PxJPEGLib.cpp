/*
 * Puts a guarded C++ layer over the JPEG library, feeding it from and draining it to TStream
 * objects. The error, source and destination managers extend the library's own structures, so its
 * callbacks can reach the stream, the buffer and the abort flag. Each call that may fail first
 * arms a jump in the error manager; ErrorExit jumps back to it, and the call then returns a
 * fallback value or throws EPxJpegException. The order is create, attach a source or destination,
 * run the picture, then release and destroy. Stream exceptions are caught inside the callbacks,
 * because they must not unwind through the library's C frames.
 */
#include "imaging/io/PxJPEGLib.h"

#include <algorithm>
#include <cstring>

#include <jerror.h>

#include "imaging/codecs/CodecCommon.h"
#include "imaging/core/PxEXIF.h"
#include "imaging/io/PxEXIFBlock.h"

namespace {

constexpr size_t BufferSize = 65536;

// The library's text of a code with "?" for each parameter, into a fixed buffer (no allocation,
// so the error exit can use it before it jumps).
void MessageText(int32_t Code, char* Out, size_t OutSize) {
  // A code outside the standard table leaves this empty string. For a known code, "0x%02x" comes
  // out as "0x?".
  Out[0] = 0;
  jpeg_error_mgr std;
  jpeg_std_error(&std);
  if (Code < 0 || Code > std.last_jpeg_message || !std.jpeg_message_table[Code]) return;
  const char* fmt = std.jpeg_message_table[Code];
  size_t o = 0;
  // Each pass stores at most one character, so testing for one free place plus the terminator is
  // enough.
  for (size_t i = 0; fmt[i] && o + 1 < OutSize; ++i) {
    if (fmt[i] != '%') {
      Out[o++] = fmt[i];
      continue;
    }
    if (fmt[i + 1] == '%') {
      Out[o++] = '%';
      ++i;
      continue;
    }
    // The loop below tests fmt[j] itself because strchr also finds the terminating zero and would
    // run past the end of the text.
    size_t j = i + 1;  // flags, width and length modifiers up to the conversion letter
    while (fmt[j] && std::strchr("0123456789.-+ #lhz", fmt[j])) ++j;
    Out[o++] = '?';
    // The text ended inside a parameter; moving i there would let the loop's increment step over
    // the terminator.
    if (!fmt[j]) break;
    i = j;
  }
  Out[o] = 0;
}

// The cast holds only while pub is the first member of TPxJpegErrorMgr, since cinfo->err points at
// pub. SrcOf and DestOf rely on the same layout.
TPxJpegErrorMgr* ErrOf(j_common_ptr cinfo) { return reinterpret_cast<TPxJpegErrorMgr*>(cinfo->err); }

// Never returns into the library: the thin call that entered it resumes at its setjmp.
[[noreturn]] void ErrorExit(j_common_ptr cinfo) {
  TPxJpegErrorMgr* err = ErrOf(cinfo);
  // Stored before the jump because Tolerated decides by LastCode. The abort flag goes up for every
  // error that comes through here, the tolerated one included.
  err->LastCode = err->pub.msg_code;
  if (err->Aborting) *err->Aborting = true;
  // Nothing with a destructor may live here: longjmp skips it.
  MessageText(err->pub.msg_code, err->Message, sizeof(err->Message));
  // The target is the frame of the thin call that armed JumpBuffer last, so the library may only
  // raise errors while such a call is still running.
  std::longjmp(err->JumpBuffer, 1);
}

void EmitMessage(j_common_ptr cinfo, int msg_level) {
  TPxJpegErrorMgr* err = ErrOf(cinfo);
  // Level -1 marks a warning; trace messages have levels of 0 and up and are ignored.
  if (msg_level == -1) {
    ++err->WarningTot;
    ++err->pub.num_warnings;
    err->LastCode = err->pub.msg_code;
    const int code = err->pub.msg_code;
    if (code == JWRN_HIT_MARKER) err->DataShort = true;
    // Warnings of a variant (an unknown JFIF version, an odd Adobe marker or profile, scan
    // parameters a sequential decoder has no use for) or of the data's end (told as an incomplete
    // file) are no corruption: the picture decodes as the file means it.
    const bool variant = code == JWRN_JFIF_MAJOR || code == JWRN_ADOBE_XFORM || code == JWRN_BOGUS_ICC ||
                         code == JWRN_NOT_SEQUENTIAL;
    // Only the first corruption is kept, so CorruptRow tells where the damage began to show.
    // JWRN_HIT_MARKER counts here too, besides setting DataShort.
    if (!variant && code != JWRN_JPEG_EOF && err->CorruptCode == 0) {
      err->CorruptCode = code;
      err->CorruptRow = cinfo->is_decompressor
                            ? static_cast<int32_t>(reinterpret_cast<j_decompress_ptr>(cinfo)->output_scanline)
                            : -1;
    }
  }
}

// Replaces the library's default, which prints to stderr.
void OutputMessage(j_common_ptr) {}

void FormatMessage(j_common_ptr, char* buffer) { buffer[0] = 0; }

// The library calls this as it starts a new datastream, so counts and corruption details cover one
// picture. A CorruptRow of -1 means no row.
void ResetErrorMgr(j_common_ptr cinfo) {
  TPxJpegErrorMgr* err = ErrOf(cinfo);
  err->WarningTot = 0;
  err->LastCode = 0;
  err->DataShort = false;
  err->CorruptCode = 0;
  err->CorruptRow = -1;
  err->pub.num_warnings = 0;
  err->pub.msg_code = 0;
}

// What a thin call does when the library jumped back: the one tolerated code returns, any other
// error becomes an exception in our own frame.
bool Tolerated(const TPxJpegErrorMgr* err) { return err->LastCode == JERR_TOO_LITTLE_DATA; }
[[noreturn]] void Raise(const TPxJpegErrorMgr* err) { throw EPxJpegException(err->Message); }

// ---------------------------------------------------------------- source manager

TPxJpegSourceMgr* SrcOf(j_decompress_ptr cinfo) { return reinterpret_cast<TPxJpegSourceMgr*>(cinfo->src); }

// Leaves the buffer alone: bytes already read ahead stay available when a second datastream
// follows in the same source.
void InitSource(j_decompress_ptr cinfo) { SrcOf(cinfo)->StartOfFile = true; }

boolean FillInputBuffer(j_decompress_ptr cinfo) {
  TPxJpegSourceMgr* src = SrcOf(cinfo);
  int32_t got = 0;
  bool failed = false;
  try {
    got = src->Stream->Read(src->Buffer.get(), static_cast<int32_t>(BufferSize));
  } catch (...) {
    failed = true;
  }
  // Raised only after the catch block has ended, because a longjmp out of a handler would leave
  // the caught exception unfinished.
  if (failed) ERREXIT(cinfo, JERR_FILE_READ);  // leaves through the error manager
  if (got <= 0) {
    // No data at the very start means there is no picture at all, so it aborts; running dry later
    // only sets EndedEarly.
    if (src->StartOfFile && src->Aborting) *src->Aborting = true;
    // The file ends before its end marker: the library goes on with what it has (the rest of
    // the picture comes out blank).
    if (!src->StartOfFile) src->EndedEarly = true;
    // A made-up end marker lets the library finish normally. Returning FALSE instead would mean
    // suspension, which the callers here do not resume from.
    src->Buffer[0] = 0xFF;
    src->Buffer[1] = JPEG_EOI;
    got = 2;
  }
  src->pub.next_input_byte = src->Buffer.get();
  src->pub.bytes_in_buffer = static_cast<size_t>(got);
  src->StartOfFile = false;
  return TRUE;
}

void SkipInputData(j_decompress_ptr cinfo, long num_bytes) {
  if (num_bytes <= 0) return;
  TPxJpegSourceMgr* src = SrcOf(cinfo);
  size_t n = static_cast<size_t>(num_bytes);
  // Skipping 100,000 bytes with 65,536 buffered leaves 34,464 to skip after one refill. At the end
  // of the stream each refill still supplies two bytes, so the loop ends.
  while (n > src->pub.bytes_in_buffer) {
    n -= src->pub.bytes_in_buffer;
    FillInputBuffer(cinfo);
  }
  src->pub.next_input_byte += n;
  src->pub.bytes_in_buffer -= n;
}

// The stream is not moved back, so after decoding its position may lie beyond the JPEG by whatever
// was read ahead.
void TermSource(j_decompress_ptr) {}

// ---------------------------------------------------------------- destination manager

TPxJpegDestMgr* DestOf(j_compress_ptr cinfo) { return reinterpret_cast<TPxJpegDestMgr*>(cinfo->dest); }

void WriteOut(TPxJpegDestMgr* dest, size_t Count) {
  if (Count == 0) return;
  int32_t written = 0;
  try {
    written = dest->Stream->Write(dest->Buffer.get(), static_cast<int32_t>(Count));
  } catch (...) {
    written = -1;
  }
  // A short or failed write raises only the abort flag; the library goes on compressing, so the
  // caller has to check the flag.
  if (written != static_cast<int32_t>(Count) && dest->Aborting) *dest->Aborting = true;
}

void InitDestination(j_compress_ptr cinfo) {
  TPxJpegDestMgr* dest = DestOf(cinfo);
  if (!dest->Buffer) dest->Buffer.reset(new JOCTET[BufferSize]);
  dest->pub.next_output_byte = dest->Buffer.get();
  dest->pub.free_in_buffer = BufferSize;
}

boolean EmptyOutputBuffer(j_compress_ptr cinfo) {
  TPxJpegDestMgr* dest = DestOf(cinfo);
  // Writes the whole buffer whatever free_in_buffer says: the library calls this when the buffer
  // is full, and the encoder may hold newer values in its own copies of these fields.
  WriteOut(dest, BufferSize);
  dest->pub.next_output_byte = dest->Buffer.get();
  dest->pub.free_in_buffer = BufferSize;
  return TRUE;
}

void TermDestination(j_compress_ptr cinfo) {
  TPxJpegDestMgr* dest = DestOf(cinfo);
  // Flushes only the used part: with 65,000 bytes free, 536 are written. Resetting the fields
  // afterwards keeps PxJpeg_BytesWritten from counting those bytes twice.
  WriteOut(dest, BufferSize - dest->pub.free_in_buffer);
  dest->pub.next_output_byte = dest->Buffer.get();
  dest->pub.free_in_buffer = BufferSize;
}

}  // namespace

// ---------------------------------------------------------------- error manager

std::unique_ptr<TPxJpegErrorMgr> PxJpegCreateErrorMgr(std::atomic<bool>* Aborting) {
  auto err = std::make_unique<TPxJpegErrorMgr>();
  // Fills in the default handlers and the message table, so it has to run before the replacements
  // below. The library structure keeps a plain pointer to this record, which must outlive it.
  jpeg_std_error(&err->pub);
  err->pub.error_exit = ErrorExit;
  err->pub.emit_message = EmitMessage;
  err->pub.output_message = OutputMessage;
  err->pub.format_message = FormatMessage;
  err->pub.reset_error_mgr = ResetErrorMgr;
  err->Aborting = Aborting;
  return err;
}

std::string PxJpegMessageText(int32_t Code) {
  char buf[JMSG_LENGTH_MAX];
  MessageText(Code, buf, sizeof(buf));
  return buf;
}

int32_t PxJpegWarningCount(const TPxJpegErrorMgr& Err) { return Err.WarningTot; }
int32_t PxJpegLastCode(const TPxJpegErrorMgr& Err) { return Err.LastCode; }

// ---------------------------------------------------------------- JPEG test

int64_t PxJpegFindStart(TStream& Stream, bool Scan) {
  const int64_t start = Stream.Position();
  uint8_t buf[152];
  // 150 start positions need two bytes more, since a match at index 149 reads up to index 151.
  const int32_t want = Scan ? 152 : 3;
  int32_t got = 0;
  try {
    // A stream may deliver fewer bytes than asked for, so reading goes on until enough arrived or
    // the stream ends.
    while (got < want) {
      const int32_t n = Stream.Read(buf + got, want - got);
      if (n <= 0) break;
      got += n;
    }
  } catch (...) {
    Stream.SetPosition(start);
    throw;
  }
  Stream.SetPosition(start);
  const int32_t positions = Scan ? 150 : 1;
  // With Scan the result is a stream position: five stray bytes after position 1000 give 1005.
  // Without Scan a match returns 0, not the position.
  for (int32_t i = 0; i < positions && i + 3 <= got; ++i)
    if (buf[i] == 0xFF && buf[i + 1] == 0xD8 && buf[i + 2] == 0xFF) return Scan ? start + i : 0;
  return -1;
}

// ---------------------------------------------------------------- thin calls

// Opens a guarded region: a library error jumps back here. Locals of the enclosing call have
// trivial destructors only.
#define PXJ_GUARD(common, onTolerated)                     \
  TPxJpegErrorMgr* guardErr_ = ErrOf(common);              \
  if (setjmp(guardErr_->JumpBuffer)) {                     \
    if (Tolerated(guardErr_)) onTolerated;                 \
    Raise(guardErr_);                                      \
  }

void PxJpeg_CreateDecompress(jpeg_decompress_struct& cinfo, TPxJpegErrorMgr& Err) {
  // Clearing comes first because it would wipe err, and err must be set before the library can
  // report anything. It also leaves mem null, which the destroy calls take as never created.
  std::memset(&cinfo, 0, sizeof(cinfo));
  cinfo.err = &Err.pub;
  PXJ_GUARD(reinterpret_cast<j_common_ptr>(&cinfo), return);
  jpeg_CreateDecompress(&cinfo, JPEG_LIB_VERSION, sizeof(jpeg_decompress_struct));
}

void PxJpeg_CreateCompress(jpeg_compress_struct& cinfo, TPxJpegErrorMgr& Err) {
  std::memset(&cinfo, 0, sizeof(cinfo));
  cinfo.err = &Err.pub;
  PXJ_GUARD(reinterpret_cast<j_common_ptr>(&cinfo), return);
  jpeg_CreateCompress(&cinfo, JPEG_LIB_VERSION, sizeof(jpeg_compress_struct));
}

// Destroying never raises in the library; a structure that was never created is left alone.
void PxJpeg_DestroyDecompress(jpeg_decompress_struct& cinfo) {
  if (cinfo.mem) jpeg_destroy_decompress(&cinfo);
}
void PxJpeg_DestroyCompress(jpeg_compress_struct& cinfo) {
  if (cinfo.mem) jpeg_destroy_compress(&cinfo);
}
// Drops the current picture but keeps the structure, which can then read another one.
void PxJpeg_AbortDecompress(jpeg_decompress_struct& cinfo) {
  if (cinfo.mem) jpeg_abort_decompress(&cinfo);
}

std::unique_ptr<TPxJpegSourceMgr> PxJpeg_AttachSource(jpeg_decompress_struct& cinfo, TStream& Stream,
                                                      std::atomic<bool>* Aborting) {
  auto src = std::make_unique<TPxJpegSourceMgr>();
  src->pub.init_source = InitSource;
  src->pub.fill_input_buffer = FillInputBuffer;
  src->pub.skip_input_data = SkipInputData;
  src->pub.resync_to_restart = jpeg_resync_to_restart;
  src->pub.term_source = TermSource;
  // An empty buffer makes the library call FillInputBuffer for its first byte.
  src->pub.bytes_in_buffer = 0;
  src->pub.next_input_byte = nullptr;
  src->Stream = &Stream;
  src->Buffer.reset(new JOCTET[BufferSize]);
  src->Aborting = Aborting;
  // The structure only borrows the manager; the caller owns it and must keep it until decoding
  // ends or PxJpeg_ReleaseSource is called.
  cinfo.src = &src->pub;
  return src;
}

void PxJpeg_ReleaseSource(jpeg_decompress_struct& cinfo, std::unique_ptr<TPxJpegSourceMgr>& Src) {
  // Cleared only if it still points at this manager, so a source attached later stays in place.
  if (Src && cinfo.src == &Src->pub) cinfo.src = nullptr;
  Src.reset();
}

std::unique_ptr<TPxJpegDestMgr> PxJpeg_AttachDest(jpeg_compress_struct& cinfo, TStream& Stream,
                                                  std::atomic<bool>* Aborting) {
  auto dest = std::make_unique<TPxJpegDestMgr>();
  dest->pub.init_destination = InitDestination;
  dest->pub.empty_output_buffer = EmptyOutputBuffer;
  dest->pub.term_destination = TermDestination;
  dest->Stream = &Stream;
  dest->Aborting = Aborting;
  // Remembered so that PxJpeg_BytesWritten counts from the start of the JPEG even when it begins
  // in the middle of a stream.
  dest->Start = Stream.Position();
  cinfo.dest = &dest->pub;
  return dest;
}

void PxJpeg_ReleaseDest(jpeg_compress_struct& cinfo, std::unique_ptr<TPxJpegDestMgr>& Dest) {
  if (Dest && cinfo.dest == &Dest->pub) cinfo.dest = nullptr;
  Dest.reset();
}

int PxJpeg_ReadHeader(jpeg_decompress_struct& cinfo, bool RequireImage) {
  PXJ_GUARD(reinterpret_cast<j_common_ptr>(&cinfo), return 0);
  // With RequireImage false, a stream holding only tables returns JPEG_HEADER_TABLES_ONLY; with
  // true the library raises an error, which is thrown.
  return jpeg_read_header(&cinfo, RequireImage ? TRUE : FALSE);
}

void PxJpeg_SaveMarkers(jpeg_decompress_struct& cinfo, int MarkerCode, unsigned LengthLimit) {
  PXJ_GUARD(reinterpret_cast<j_common_ptr>(&cinfo), return);
  jpeg_save_markers(&cinfo, MarkerCode, LengthLimit);
}

bool PxJpeg_StartDecompress(jpeg_decompress_struct& cinfo) {
  PXJ_GUARD(reinterpret_cast<j_common_ptr>(&cinfo), return false);
  return jpeg_start_decompress(&cinfo) != FALSE;
}

uint32_t PxJpeg_ReadScanlines(jpeg_decompress_struct& cinfo, JSAMPARRAY Rows, uint32_t MaxLines) {
  PXJ_GUARD(reinterpret_cast<j_common_ptr>(&cinfo), return 0);
  // May return fewer rows than MaxLines, so callers have to advance by the result.
  return jpeg_read_scanlines(&cinfo, Rows, MaxLines);
}

uint32_t PxJpeg_SkipScanlines(jpeg_decompress_struct& cinfo, uint32_t Lines) {
  PXJ_GUARD(reinterpret_cast<j_common_ptr>(&cinfo), return 0);
  return jpeg_skip_scanlines(&cinfo, Lines);
}

bool PxJpeg_FinishDecompress(jpeg_decompress_struct& cinfo) {
  PXJ_GUARD(reinterpret_cast<j_common_ptr>(&cinfo), return false);
  // Finishing before all rows were read raises the tolerated code, so this returns false instead
  // of throwing.
  return jpeg_finish_decompress(&cinfo) != FALSE;
}

void PxJpeg_CalcOutputDimensions(jpeg_decompress_struct& cinfo) {
  PXJ_GUARD(reinterpret_cast<j_common_ptr>(&cinfo), return);
  jpeg_calc_output_dimensions(&cinfo);
}

void PxJpeg_SetDefaults(jpeg_compress_struct& cinfo) {
  PXJ_GUARD(reinterpret_cast<j_common_ptr>(&cinfo), return);
  // Needs in_color_space set beforehand, and overwrites earlier settings, so colour space, quality
  // and progression come after it.
  jpeg_set_defaults(&cinfo);
}

void PxJpeg_SetColorspace(jpeg_compress_struct& cinfo, J_COLOR_SPACE ColorSpace) {
  PXJ_GUARD(reinterpret_cast<j_common_ptr>(&cinfo), return);
  jpeg_set_colorspace(&cinfo, ColorSpace);
}

void PxJpeg_SetQuality(jpeg_compress_struct& cinfo, int Quality, bool ForceBaseline) {
  PXJ_GUARD(reinterpret_cast<j_common_ptr>(&cinfo), return);
  jpeg_set_quality(&cinfo, Quality, ForceBaseline ? TRUE : FALSE);
}

void PxJpeg_SimpleProgression(jpeg_compress_struct& cinfo) {
  PXJ_GUARD(reinterpret_cast<j_common_ptr>(&cinfo), return);
  // The scan script depends on the number of components and the colour space, so both must be
  // settled first.
  jpeg_simple_progression(&cinfo);
}

void PxJpeg_StartCompress(jpeg_compress_struct& cinfo, bool WriteAllTables) {
  PXJ_GUARD(reinterpret_cast<j_common_ptr>(&cinfo), return);
  jpeg_start_compress(&cinfo, WriteAllTables ? TRUE : FALSE);
}

void PxJpeg_WriteMarker(jpeg_compress_struct& cinfo, int Marker, const JOCTET* Data, unsigned Length) {
  PXJ_GUARD(reinterpret_cast<j_common_ptr>(&cinfo), return);
  // The library accepts markers only between starting the compression and the first row.
  jpeg_write_marker(&cinfo, Marker, Data, Length);
}

int64_t PxJpeg_BytesWritten(jpeg_compress_struct& cinfo) {
  const TPxJpegDestMgr* dest = DestOf(&cinfo);
  if (!dest || !dest->Stream) return 0;
  // Adds the bytes still in the buffer to those already in the stream. Valid only once
  // InitDestination has set free_in_buffer, that is, after compression has started.
  return dest->Stream->Position() - dest->Start + static_cast<int64_t>(BufferSize - dest->pub.free_in_buffer);
}

void PxJpeg_WriteKeptMarker(jpeg_compress_struct& cinfo, int Marker, const JOCTET* Data, unsigned Length) {
  if (Marker != JPEG_APP0 + 1 || !PxIsEXIFHeader(Data, static_cast<int32_t>(Length))) {
    PxJpeg_WriteMarker(cinfo, Marker, Data, Length);
    return;
  }
  // A copy, since the placing call below gets writable bytes while Data is const. The vector is
  // destroyed properly on an error because the jump ends inside PxJpeg_WriteMarker, which throws
  // from there; a guard in this function would break that.
  std::vector<uint8_t> segment(Data, Data + Length);
  // The payload follows the marker and its length.
  PxEXIFSegmentPlaced(segment.data(), segment.size(), PxJpeg_BytesWritten(cinfo) + 4);
  // The four bytes are two for the marker and two for its length: with 20 bytes written so far,
  // the payload starts at offset 24.
  PxJpeg_WriteMarker(cinfo, Marker, segment.data(), Length);
}

uint32_t PxJpeg_WriteScanlines(jpeg_compress_struct& cinfo, JSAMPARRAY Rows, uint32_t Lines) {
  PXJ_GUARD(reinterpret_cast<j_common_ptr>(&cinfo), return 0);
  return jpeg_write_scanlines(&cinfo, Rows, Lines);
}

void PxJpeg_FinishCompress(jpeg_compress_struct& cinfo) {
  PXJ_GUARD(reinterpret_cast<j_common_ptr>(&cinfo), return);
  // Flushes the buffer through TermDestination, so it must precede PxJpeg_ReleaseDest. If rows are
  // missing, the library raises the tolerated code and this returns quietly, with the abort flag
  // set.
  jpeg_finish_compress(&cinfo);
}

jvirt_barray_ptr* PxJpeg_ReadCoefficients(jpeg_decompress_struct& cinfo) {
  PXJ_GUARD(reinterpret_cast<j_common_ptr>(&cinfo), return nullptr);
  return jpeg_read_coefficients(&cinfo);
}

void PxJpeg_CopyCriticalParameters(jpeg_decompress_struct& src, jpeg_compress_struct& dst) {
  // Guards dst alone because the library reports this call's errors through the destination
  // structure.
  PXJ_GUARD(reinterpret_cast<j_common_ptr>(&dst), return);
  jpeg_copy_critical_parameters(&src, &dst);
}

void PxJpeg_WriteCoefficients(jpeg_compress_struct& cinfo, jvirt_barray_ptr* Coefficients) {
  PXJ_GUARD(reinterpret_cast<j_common_ptr>(&cinfo), return);
  // The blocks are really written in PxJpeg_FinishCompress, so the arrays and the structure that
  // owns them must live until then.
  jpeg_write_coefficients(&cinfo, Coefficients);
}

jvirt_barray_ptr PxJpeg_RequestVirtBArray(j_common_ptr cinfo, bool PreZero, JDIMENSION BlocksPerRow,
                                         JDIMENSION NumRows, JDIMENSION MaxAccess) {
  PXJ_GUARD(cinfo, return nullptr);
  // Image pool memory goes away when the picture is finished or aborted. The array can be accessed
  // only after the library has realized it, and MaxAccess bounds the rows of one access.
  return cinfo->mem->request_virt_barray(cinfo, JPOOL_IMAGE, PreZero ? TRUE : FALSE, BlocksPerRow, NumRows,
                                         MaxAccess);
}

JBLOCKARRAY PxJpeg_AccessVirtBArray(j_common_ptr cinfo, jvirt_barray_ptr Array, JDIMENSION StartRow,
                                    JDIMENSION NumRows, bool Writable) {
  PXJ_GUARD(cinfo, return nullptr);
  // The returned rows stay valid only until the next access to the same array. Changes need
  // Writable, or they may be lost when the library swaps blocks out.
  return cinfo->mem->access_virt_barray(cinfo, Array, StartRow, NumRows, Writable ? TRUE : FALSE);
}
