/*
 * Decodes a PNG from a stream into one block of rows and encodes such a block back, with
 * conversions from and to platform bitmaps. A load checks the signature and chunk lengths, reads
 * the header, copies texts, background and palette into the object, sets up the transformations,
 * and only then sizes and fills the rows. A save builds the header from the same fields and writes
 * the rows through callbacks. Each step returns false after a libpng error, and the caller throws
 * the message kept in the context. The graphic wrapper forwards to an image that several graphics
 * may share.
 */
#include "imaging/io/PxPNGImage.h"

#include <png.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <new>

#include "imaging/core/PxUtils.h"
#include "imaging/io/PxPNGLimits.h"
#include "platform/StreamedSave.h"

namespace {

// Everything one load or save needs in the library's callbacks, reached through its io pointer
// (never through process-wide variables, so loads and saves on several threads never mix).
struct TOpCtx {
  TStream* Stream = nullptr;
  TPngImage* Image = nullptr;
  TPngRowCallback UserRow = nullptr;
  bool Report = false;
  // A fixed array, so that ErrorFn can store the text without allocating or throwing just before
  // it jumps.
  char Message[200] = {};
};

// Must deliver exactly length bytes or not return, because libpng has no notion of a short read. A
// stream that hands out data in pieces is read again until the request is full.
void PNGCBAPI ReadFn(png_structp png, png_bytep data, size_t length) {
  auto* c = static_cast<TOpCtx*>(png_get_io_ptr(png));
  bool ok = true;
  try {
    size_t got = 0;
    while (got < length) {
      // The cap of 1 << 30 keeps each request inside the int32_t that Read takes; a longer one is
      // served in several rounds.
      const int32_t n = c->Stream->Read(data + got, static_cast<int32_t>(std::min<size_t>(length - got, 1 << 30)));
      // Zero or a negative count ends the loop, otherwise a stream at its end would spin here
      // forever.
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    ok = got == length;
  } catch (...) {
    ok = false;
  }
  // Raised after the try block has closed: png_error jumps away, and jumping out of a catch
  // handler would skip the destruction of the caught exception.
  if (!ok) png_error(png, "Unexpected end of PNG data");
}

// Follows the same pattern as ReadFn: an exception from the stream becomes a flag, and the flag
// becomes a libpng error once the handler has been left.
void PNGCBAPI WriteFn(png_structp png, png_bytep data, size_t length) {
  auto* c = static_cast<TOpCtx*>(png_get_io_ptr(png));
  bool ok = true;
  try {
    c->Stream->WriteBuffer(data, static_cast<int64_t>(length));
  } catch (...) {
    ok = false;
  }
  if (!ok) png_error(png, "Error writing PNG data");
}

// Deliberately empty but still needed: given a null flush function, libpng installs its default,
// which treats the io pointer as a C FILE.
void PNGCBAPI FlushFn(png_structp) {}

[[noreturn]] void PNGCBAPI ErrorFn(png_structp png, png_const_charp msg) {
  // Uses the error pointer, which is set when the structure is created, so it is valid before the
  // io pointer is installed.
  auto* c = static_cast<TOpCtx*>(png_get_error_ptr(png));
  std::snprintf(c->Message, sizeof(c->Message), "%s", msg ? msg : "PNG error");
  // Returns control to the setjmp of the guarded step now running, which then returns false.
  // libpng requires that an error handler does not return.
  png_longjmp(png, 1);
}
// Swallows warnings, which libpng would otherwise print to stderr; the operation simply goes on.
void PNGCBAPI WarningFn(png_structp, png_const_charp) {}

// Called by libpng after each row. The raw row callback runs first; if it throws, the progress
// report for that row is skipped and the load or save continues, so a handler cannot stop the
// operation by throwing.
void PNGCBAPI RowFn(png_structp png, png_uint_32 row, int pass) {
  auto* c = static_cast<TOpCtx*>(png_get_io_ptr(png));
  try {
    if (c->UserRow) c->UserRow(png, row, pass);
    if (c->Report) c->Image->RowProgress(row);
  } catch (...) {
    // Progress handlers must not unwind through the library.
  }
}

// Frees the libpng structures on every way out, including the throws between the steps. It is
// declared after the context in both users, so it is destroyed first and the pointers libpng holds
// to the context stay valid until then.
struct TPngHandles {
  png_structp png = nullptr;
  png_infop info = nullptr;
  bool write = false;
  ~TPngHandles() {
    if (!png) return;
    if (write)
      png_destroy_write_struct(&png, info ? &info : nullptr);
    else
      png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
  }
};

// Plain data carried between the guarded steps and their callers. When reading, text and palette
// point into memory owned by the info structure, so they must be used before the handles are
// destroyed.
struct THeader {
  png_uint_32 w = 0, h = 0;
  int depth = 0, ctype = 0, interlace = 0, compression = 0, filter = 0;
  png_textp text = nullptr;
  int ntext = 0;
  bool hasBKGD = false;
  png_color_16 bkgd{};
  bool trns = false;
  png_colorp palette = nullptr;
  int npal = 0;
  double gamma = 0;
  bool hasGamma = false;
};

// Guarded library steps: an error jumps back into them; their frames hold nothing with a destructor.
bool ReadInfoStep(png_structp png, png_infop info, THeader* h) {
  // The jump target is valid only while this frame is alive, so each step calls setjmp for itself.
  // It returns 0 at first, and nonzero when ErrorFn jumps back.
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_info(png, info);
  png_get_IHDR(png, info, &h->w, &h->h, &h->depth, &h->ctype, &h->interlace, &h->compression, &h->filter);
  png_get_text(png, info, &h->text, &h->ntext);
  png_color_16p bk = nullptr;
  if (png_get_bKGD(png, info, &bk) && bk) {
    h->hasBKGD = true;
    h->bkgd = *bk;
  }
  h->trns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  // A file without a palette leaves the count at 0, which the background code tests before it
  // indexes the palette.
  if (!png_get_PLTE(png, info, &h->palette, &h->npal)) h->npal = 0;
  h->hasGamma = png_get_gAMA(png, info, &h->gamma) != 0;
  return true;
}

// Chooses the in-memory pixel layout. With forceColor, palette and grey pictures become RGB;
// without it, a palette picture keeps its indices and a grey one stays grey. The requests must all
// come before png_read_update_info, and the row size may be asked for only after it.
bool TransformStep(png_structp png, png_infop info, const THeader* h, bool forceColor, int* passes) {
  if (setjmp(png_jmpbuf(png))) return false;
  const bool pal = h->ctype == PNG_COLOR_TYPE_PALETTE;
  const bool grey = h->ctype == PNG_COLOR_TYPE_GRAY || h->ctype == PNG_COLOR_TYPE_GRAY_ALPHA;
  if (pal && forceColor && h->depth <= 8) png_set_palette_to_rgb(png);
  // Scales the values as well as widening them, so a 2-bit grey of 3 becomes 255 and not 3.
  if (h->ctype == PNG_COLOR_TYPE_GRAY && h->depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  // Turning tRNS into alpha expands palettes, so a kept palette keeps its tRNS as it is.
  if (!(pal && !forceColor)) png_set_tRNS_to_alpha(png);
  if (forceColor && grey) png_set_gray_to_rgb(png);
  png_set_gamma(png, 2.2, h->hasGamma ? h->gamma : 0.45455);
  // PNG stores 255 for opaque; after this the rows in memory hold 0 for opaque and 255 for fully
  // transparent.
  png_set_invert_alpha(png);
  // Gives each 1, 2 or 4-bit pixel its own byte without scaling it, which is what the indices of a
  // kept palette need.
  png_set_packing(png);
  // PNG stores 16-bit samples with the high byte first; swapped, the high byte comes second, and
  // CopyToBmp relies on that.
  if (h->depth == 16) png_set_swap(png);
  *passes = png_set_interlace_handling(png);
  // Applies the requests to the info structure, so that the row bytes and channel count read
  // afterwards describe the converted rows and not those in the file.
  png_read_update_info(png, info);
  return true;
}

// png_read_image runs all the interlace passes itself and returns to rows it has already visited,
// so every row must be allocated beforehand.
bool ReadImageStep(png_structp png, png_bytepp rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_image(png, rows);
  png_read_end(png, nullptr);
  return true;
}

// With null rows only the chunks ahead of the image data are written. Otherwise the rows follow,
// then the closing chunks.
bool WriteStep(png_structp png, png_infop info, png_bytepp rows, int filters, bool swap16, png_timep mod) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_write_info(png, info);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, filters);
  if (rows) {
    // The counterpart of the swap made on loading: rows in memory have the low byte first, the
    // file needs the high byte first.
    if (swap16) png_set_swap(png);
    png_write_image(png, rows);
    // Set after png_write_info, so png_write_end puts the time chunk behind the image data.
    png_set_tIME(png, info, mod);
    png_write_end(png, info);
  }
  return true;
}

bool SetHeaderStep(png_structp png, png_infop info, const THeader* h, png_colorp pal, int npal, png_textp text,
                   int ntext, int level) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_compression_level(png, level);
  png_set_IHDR(png, info, h->w, h->h, h->depth, h->ctype, h->interlace, h->compression, h->filter);
  // The colour type is tested as well as the count, because CopyFromBmp leaves palette entries
  // behind for a bitmap that it stores as plain grey.
  if (h->ctype == PNG_COLOR_TYPE_PALETTE && npal > 0) png_set_PLTE(png, info, pal, npal);
  if (ntext > 0) png_set_text(png, info, text, ntext);
  return true;
}

// A steady clock, useful only for differences: changes to the system time cannot stall or flood
// the progress reports.
int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

bool SameText(const std::string& A, const char* B) {
  if (A.size() != std::strlen(B)) return false;
  // The casts matter: tolower is undefined for negative values, which a plain char can hold for
  // non-ASCII bytes.
  for (size_t i = 0; i < A.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(A[i])) != std::tolower(static_cast<unsigned char>(B[i]))) return false;
  return true;
}

// Strips spaces and control characters, that is every byte up to 32, from both ends. Text made
// only of these gives an empty string, which SaveToStream uses to leave out a chunk.
std::string Trimmed(const std::string& S) {
  size_t a = 0, b = S.size();
  while (a < b && static_cast<unsigned char>(S[a]) <= ' ') ++a;
  while (b > a && static_cast<unsigned char>(S[b - 1]) <= ' ') --b;
  return S.substr(a, b - a);
}

}  // namespace

TPngImage::TPngImage() = default;

void TPngImage::Report(TPngProgressStage Stage, uint8_t Percent, const std::string& Msg) {
  if (OnProgress) OnProgress(this, Stage, Percent, Msg);
}

// Reports at most once in 100 ms, and only between the FRunning switches around the row work. Row
// 250 of 1000 gives 250 * 100 / 1000 = 25 percent.
void TPngImage::RowProgress(uint32_t Row) {
  if (!FRunning || !OnProgress) return;
  const int64_t now = NowMs();
  if (now - FLastReport <= 100) return;
  FLastReport = now;
  const uint32_t pct = FHeight ? Row * 100 / FHeight : 0;
  Report(psRunning, static_cast<uint8_t>(std::min<uint32_t>(pct, 100)), "Running");
}

// Makes one zeroed block with a pointer to the start of each row, so rows not reached by a failed
// decode read as zeros. The pointers go stale if FData is resized elsewhere, so the two must
// always be rebuilt together. FHeight and FRowBytes must be set first.
void TPngImage::Allocate() {
  FData.assign(static_cast<size_t>(FHeight) * FRowBytes, 0);
  FRowPtrs.resize(FHeight);
  for (uint32_t y = 0; y < FHeight; ++y) FRowPtrs[y] = FData.data() + static_cast<size_t>(y) * FRowBytes;
}

void TPngImage::LoadFromStream(TStream& Stream) {
  uint8_t sig[4] = {};
  // Takes only half of the 8-byte signature; png_set_sig_bytes below tells libpng so, and it reads
  // and checks the other half itself.
  if (Stream.Read(sig, 4) != 4 || png_sig_cmp(sig, 0, 4) != 0) throw Exception("Is not a valid PNG !");

  TOpCtx ctx;
  ctx.Stream = &Stream;
  ctx.Image = this;
  TPngHandles h;
  h.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &ctx, ErrorFn, WarningFn);
  if (!h.png) throw Exception("Failed to Create read struct");
  Report(psStarting, 0, "Start PNG read");
  h.info = png_create_info_struct(h.png);
  if (!h.info) throw Exception("Failed to Create info struct");
  png_set_sig_bytes(h.png, 4);
  PxPNGSetReadLimits(h.png);
  {
    // The stream stands 4 bytes into the signature, so the first chunk begins 4 bytes further on.
    // The position must be put back afterwards, since libpng still expects those 4 bytes.
    const int64_t at = Stream.Position();
    Stream.SetPosition(at + 4);  // the rest of the signature
    const bool fits = PxPNGChunksFitStream(Stream);
    Stream.SetPosition(at);
    if (!fits) throw Exception("PNG chunk longer than the file");
  }
  png_set_read_fn(h.png, &ctx, ReadFn);
  ctx.UserRow = FReadProgressCallback;
  ctx.Report = static_cast<bool>(OnProgress);
  if (ctx.UserRow || ctx.Report) png_set_read_status_fn(h.png, RowFn);

  THeader hd;
  // A failure up to here leaves the fields of this object as they were; from the texts onward they
  // are overwritten step by step.
  if (!ReadInfoStep(h.png, h.info, &hd)) throw Exception(ctx.Message);

  // Texts.
  FTextChk.Clear();
  for (int i = 0; i < hd.ntext; ++i) {
    // iTXt chunks carry UTF-8, while tEXt and zTXt carry 8-bit text. libpng numbers the two iTXt
    // forms from PNG_ITXT_COMPRESSION_NONE upward, so one comparison tells them apart.
    const bool utf8 = hd.text[i].compression >= PNG_ITXT_COMPRESSION_NONE;
    const std::string key = PxAnsiToUTF8(hd.text[i].key ? hd.text[i].key : "");
    const std::string raw = hd.text[i].text ? hd.text[i].text : "";
    const std::string val = utf8 ? raw : PxAnsiToUTF8(raw);
    FTextChk.Add(key + "=" + val);
    // Matches the keyword regardless of case. When a keyword occurs twice the last one wins here,
    // while FTextChk receives both.
    if (SameText(key, "Title")) FTitle = val;
    else if (SameText(key, "Author")) FAuthor = val;
    else if (SameText(key, "Description")) FDescription = val;
  }

  // Header, background, transparency.
  FWidth = hd.w;
  FHeight = hd.h;
  FBitDepth = hd.depth;
  FColorType = hd.ctype;
  FInterlaceType = hd.interlace;
  FCompression = hd.compression;
  FFilter = hd.filter;
  FBgColor = 0;
  if (hd.hasBKGD) {
    uint8_t r, g, b;
    if (hd.ctype == PNG_COLOR_TYPE_PALETTE) {
      // An index beyond the palette falls back to entry 0, and an empty palette gives black.
      const int i = hd.bkgd.index < hd.npal ? hd.bkgd.index : 0;
      r = hd.npal ? hd.palette[i].red : 0;
      g = hd.npal ? hd.palette[i].green : 0;
      b = hd.npal ? hd.palette[i].blue : 0;
    } else if (hd.ctype == PNG_COLOR_TYPE_GRAY || hd.ctype == PNG_COLOR_TYPE_GRAY_ALPHA) {
      // The background is stored at the depth of the file and is brought to 8 bits here: 2-bit 2
      // becomes 2 * 85 = 170, 4-bit 9 becomes 9 * 17 = 153, and 16-bit 0x1234 keeps its high byte
      // 0x12.
      const uint16_t v = hd.bkgd.gray;
      uint8_t l = static_cast<uint8_t>(v);
      if (hd.depth == 16) l = static_cast<uint8_t>(v >> 8);
      else if (hd.depth == 1) l = v ? 255 : 0;
      else if (hd.depth == 2) l = static_cast<uint8_t>((v & 3) * 85);
      else if (hd.depth == 4) l = static_cast<uint8_t>((v & 15) * 17);
      r = g = b = l;
    } else if (hd.depth == 16) {
      r = static_cast<uint8_t>(hd.bkgd.red >> 8);
      g = static_cast<uint8_t>(hd.bkgd.green >> 8);
      b = static_cast<uint8_t>(hd.bkgd.blue >> 8);
    } else {
      r = static_cast<uint8_t>(hd.bkgd.red);
      g = static_cast<uint8_t>(hd.bkgd.green);
      b = static_cast<uint8_t>(hd.bkgd.blue);
    }
    // TColor has red in the low byte: red 255, green 128, blue 0 gives 0x0080FF.
    FBgColor = static_cast<TColor>(r | (g << 8) | (b << 16));
  }
  FTransparent = hd.trns;
  FGamma = hd.hasGamma ? hd.gamma : 0.45455;
  FNumPalette = 0;
  // Kept only when the rows will hold indices; with FForceColor the colours go into the pixels
  // instead. The limit of 256 is the size of FPngPalette.
  if (hd.ctype == PNG_COLOR_TYPE_PALETTE && !FForceColor) {
    FNumPalette = std::min(hd.npal, 256);
    for (int i = 0; i < FNumPalette; ++i)
      FPngPalette[i] = TPngColor{hd.palette[i].red, hd.palette[i].green, hd.palette[i].blue};
  }

  int passes = 1;
  if (!TransformStep(h.png, h.info, &hd, FForceColor, &passes)) throw Exception(ctx.Message);
  FNumberOfPasses = passes;
  FRowBytes = static_cast<uint32_t>(png_get_rowbytes(h.png, h.info));
  // Holds the number of channels, not bytes: 16-bit RGB gives 3 although a pixel takes 6 bytes.
  // CopyToBmp multiplies by the sample size for this reason.
  FBytesPerPixel = png_get_channels(h.png, h.info);
  {
    const int rawChannels = hd.ctype == PNG_COLOR_TYPE_RGB ? 3 : hd.ctype == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                            : hd.ctype == PNG_COLOR_TYPE_RGB_ALPHA ? 4 : 1;
    // Bits per pixel as stored in the file, against outBits for the converted rows. For 100 pixels
    // of 8-bit RGBA, outBits is (400 * 8 + 99) / 100 = 32. Both go into the size check with the
    // bytes left in the stream, and this has to happen before Allocate so that a header alone
    // cannot cause a huge allocation.
    const int64_t rawBits = static_cast<int64_t>(hd.depth) * rawChannels;
    const int64_t outBits = FWidth ? (static_cast<int64_t>(FRowBytes) * 8 + FWidth - 1) / FWidth : 0;
    if (!PxPNGSizeAllowed(FWidth, FHeight, static_cast<int32_t>(outBits), static_cast<int32_t>(rawBits),
                          Stream.Size() - Stream.Position()))
      throw Exception("PNG picture too large for its data");
  }
  try {
    Allocate();
  } catch (const std::bad_alloc&) {
    throw EOutOfMemory("Not enough memory for the PNG picture");
  }

  FRunning = true;
  // Starting the interval now means a picture decoded within 100 ms sends no running reports, only
  // the starting and ending ones.
  FLastReport = NowMs();
  const bool ok = ReadImageStep(h.png, FRowPtrs.data());
  FRunning = false;
  if (!ok) throw Exception(ctx.Message);

  png_timep mod = nullptr;
  if (png_get_tIME(h.png, h.info, &mod) && mod) {
    TDateTime t = 0;
    // A date that cannot be encoded leaves FLastMod unchanged and does not fail the load.
    if (PxTryEncodeDateTime(mod->year, mod->month, mod->day, mod->hour, mod->minute, mod->second, t)) FLastMod = t;
  }
  Report(psEnding, 100, "Ended PNG read");
}

void TPngImage::LoadFromFile(const std::string& Filename) {
  TFileStream fs(Filename, fmOpenRead);
  LoadFromStream(fs);
}

void TPngImage::SaveToStream(TStream& Stream) {
  TOpCtx ctx;
  ctx.Stream = &Stream;
  ctx.Image = this;
  TPngHandles h;
  // Set before the structure is created, so that any throw from here on frees it with the matching
  // destroy function.
  h.write = true;
  h.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &ctx, ErrorFn, WarningFn);
  if (!h.png) throw Exception("Failed to Create write struct");
  Report(psStarting, 0, "Starting PNG write");
  h.info = png_create_info_struct(h.png);
  if (!h.info) throw Exception("Failed to Create info struct");
  png_set_write_fn(h.png, &ctx, WriteFn, FlushFn);
  ctx.UserRow = FWriteProgressCallback;
  ctx.Report = static_cast<bool>(OnProgress);
  if (ctx.UserRow || ctx.Report) png_set_write_status_fn(h.png, RowFn);

  THeader hd;
  hd.w = FWidth;
  hd.h = FHeight;
  hd.depth = FBitDepth;
  hd.ctype = FColorType;
  hd.interlace = FInterlaceType;
  hd.compression = FCompression;
  hd.filter = FFilter;
  png_color pal[256];
  for (int i = 0; i < 256; ++i) pal[i] = png_color{FPngPalette[i].red, FPngPalette[i].green, FPngPalette[i].blue};

  // The four known text chunks, as 8-bit text, when they hold something.
  std::vector<std::string> keys, values;
  for (const auto& [k, v] : {std::pair<const char*, const std::string*>{"Author", &FAuthor},
                             {"Description", &FDescription},
                             {"Software", &FSoftware},
                             {"Title", &FTitle}})
    if (!Trimmed(*v).empty()) {
      keys.emplace_back(k);
      // These go out as tEXt chunks, which hold 8-bit text, so the UTF-8 fields are converted;
      // loading does the reverse.
      values.push_back(PxUTF8ToAnsi(*v));
    }
  // Built only after keys and values are complete: the entries point into those strings, and a
  // growing vector would move them and leave the pointers dangling.
  std::vector<png_text> texts(keys.size());
  for (size_t i = 0; i < keys.size(); ++i) {
    texts[i].compression = PNG_TEXT_COMPRESSION_NONE;
    texts[i].key = keys[i].data();
    texts[i].text = values[i].data();
    texts[i].text_length = values[i].size();
  }
  // The compression level is clamped to the 0 to 9 that zlib takes, so a level of 12 is used as 9.
  if (!SetHeaderStep(h.png, h.info, &hd, pal, FNumPalette, texts.empty() ? nullptr : texts.data(),
                     static_cast<int>(texts.size()), std::clamp(FCompressionLevel, 0, 9)))
    throw Exception(ctx.Message);

  png_time mod{};
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  // The C structure counts years from 1900 and months from 0, so a tm_year of 100 with tm_mon 0
  // becomes January 2000.
  mod.year = static_cast<png_uint_16>(tm.tm_year + 1900);
  mod.month = static_cast<png_byte>(tm.tm_mon + 1);
  mod.day = static_cast<png_byte>(tm.tm_mday);
  mod.hour = static_cast<png_byte>(tm.tm_hour);
  mod.minute = static_cast<png_byte>(tm.tm_min);
  mod.second = static_cast<png_byte>(std::min(tm.tm_sec, 60));
  // Row pointers are handed over only when there is one for each row of the header, since libpng
  // will read FHeight of them.
  const bool hasPixels = !FData.empty() && FRowPtrs.size() == FHeight;
  FRunning = true;
  FLastReport = NowMs();
  const bool ok = WriteStep(h.png, h.info, hasPixels ? FRowPtrs.data() : nullptr, FFilters, FBitDepth == 16, &mod);
  FRunning = false;
  if (!ok) throw Exception(ctx.Message);
  if (hasPixels) Report(psEnding, 100, "Ended PNG write");
}

void TPngImage::SaveToFile(const std::string& Filename) {
  // Streamed into a temporary file renamed over the target when complete: a failed save never
  // leaves half a file.
  SaveStreamAtomically(Filename, [&](TStream& out) {
    SaveToStream(out);
    return true;
  });
}

// Replaces the picture with a copy of the bitmap, 8 bits per sample and not interlaced. An
// unsupported format throws before the size and rows are touched, though the palette count has
// already been cleared.
void TPngImage::CopyFromBmp(const TBitmap& aBmp, int32_t AlphaValue) {
  FNumPalette = 0;
  switch (aBmp.PixelFormat()) {
    case pf8bit: {
      FColorType = PNG_COLOR_TYPE_GRAY;
      FBytesPerPixel = 1;
      const auto& p = aBmp.Palette();
      if (!p.empty()) {
        FNumPalette = static_cast<int32_t>(std::min<size_t>(p.size(), 256));
        bool identity = true;
        for (int32_t i = 0; i < FNumPalette; ++i) {
          FPngPalette[i] = TPngColor{p[i].rgbRed, p[i].rgbGreen, p[i].rgbBlue};
          // Stays true only while entry i is the grey (i, i, i). Such a ramp adds nothing to a
          // grey picture, so it is stored as grey; a single differing entry makes it a palette
          // picture.
          identity &= p[i].rgbRed == i && p[i].rgbGreen == i && p[i].rgbBlue == i;
        }
        if (!identity) FColorType = PNG_COLOR_TYPE_PALETTE;
      }
      break;
    }
    case pf24bit:
      FColorType = PNG_COLOR_TYPE_RGB;
      FBytesPerPixel = 3;
      break;
    case pf32bit:
      FColorType = PNG_COLOR_TYPE_RGB_ALPHA;
      FBytesPerPixel = 4;
      break;
    default:
      throw EInvalidGraphicOperation("Unsupported bitmap format");
  }
  FWidth = static_cast<uint32_t>(aBmp.Width());
  FHeight = static_cast<uint32_t>(aBmp.Height());
  FBitDepth = 8;
  FInterlaceType = 0;
  FRowBytes = FWidth * FBytesPerPixel;
  Allocate();
  for (uint32_t y = 0; y < FHeight; ++y) {
    const auto* s = static_cast<const uint8_t*>(aBmp.ScanLine(static_cast<int32_t>(y)));
    uint8_t* d = FRowPtrs[y];
    if (FBytesPerPixel == 1) {
      // Copies FWidth bytes and not the bitmap's full row, whose length may include padding.
      std::memcpy(d, s, FWidth);
    } else {
      for (uint32_t x = 0; x < FWidth; ++x) {
        const uint8_t* sp = s + x * FBytesPerPixel;
        uint8_t* dp = d + x * FBytesPerPixel;
        // Bitmaps keep blue first and PNG keeps red first, so the outer two bytes change places.
        dp[0] = sp[2];
        dp[1] = sp[1];
        dp[2] = sp[0];
        if (FBytesPerPixel == 4) dp[3] = AlphaValue != 0 ? sp[3] : static_cast<uint8_t>(255 - sp[3]);
      }
    }
  }
}

void TPngImage::CopyToBmp(TBitmap& aBmp, int32_t originX, int32_t originY, int32_t AlphaValue) {
  // The size is cast to int32_t below, and a value from 0x80000000 up would turn negative there.
  if (FHeight >= 0x80000000u) throw Exception("Image too high");
  if (FWidth >= 0x80000000u) throw Exception("Image too wide");
  // 16-bit samples are brought to 8 bits (their high byte); the channel count decides the format.
  const uint32_t ch = FBytesPerPixel;
  // For 16-bit RGB, the green of pixel 2 starts at byte (2 * 3 + 1) * 2 = 14, and its high byte is
  // at 15.
  const uint32_t sampleBytes = FBitDepth == 16 ? 2 : 1;
  TPixelFormat pf = pf24bit;
  switch (ch) {
    case 1: pf = pf8bit; break;
    case 2: pf = sampleBytes == 2 ? pf8bit : pf16bit; break;
    case 3: pf = pf24bit; break;
    default: pf = pf32bit; break;
  }
  aBmp.SetPixelFormat(pf);
  // The bitmap only ever grows: with a width of 100, an originX of 20 and a picture 90 wide it
  // becomes 110, while a larger bitmap keeps its size.
  const int32_t needW = std::max(aBmp.Width(), originX + static_cast<int32_t>(FWidth));
  const int32_t needH = std::max(aBmp.Height(), originY + static_cast<int32_t>(FHeight));
  if (needW != aBmp.Width() || needH != aBmp.Height()) aBmp.SetSize(needW, needH);
  if (pf == pf8bit && FNumPalette != 0) {
    auto& pal = aBmp.Palette();
    for (int32_t i = 0; i < FNumPalette && i < static_cast<int32_t>(pal.size()); ++i)
      pal[static_cast<size_t>(i)] = TRGBQuad{FPngPalette[i].blue, FPngPalette[i].green, FPngPalette[i].red, 0};
  }
  aBmp.Transparent = FTransparent;
  // An image without rows still sets the format, size and transparency of the bitmap.
  if (FData.empty()) return;
  for (uint32_t y = 0; y < FHeight; ++y) {
    // Rows that would land above the bitmap are skipped. There is no clipping at the left edge, so
    // a negative originX copies no pixels at all.
    if (static_cast<int32_t>(y) + originY < 0 || originX < 0) continue;
    auto* d = static_cast<uint8_t*>(aBmp.ScanLine(originY + static_cast<int32_t>(y)));
    const uint8_t* s = FRowPtrs[y];
    // 16-bit samples were swapped to little-endian: the high byte is the second.
    auto sample = [&](uint32_t x, uint32_t c) { return s[(x * ch + c) * sampleBytes + (sampleBytes - 1)]; };
    if (pf == pf8bit) {
      for (uint32_t x = 0; x < FWidth; ++x) d[originX + x] = sample(x, 0);
    } else if (pf == pf16bit) {
      std::memcpy(d + originX * 2, s, static_cast<size_t>(FWidth) * 2);
    } else {
      const uint32_t ob = pf == pf32bit ? 4 : 3;
      for (uint32_t x = 0; x < FWidth; ++x) {
        uint8_t* dp = d + (originX + x) * ob;
        dp[0] = sample(x, 2);
        dp[1] = sample(x, 1);
        dp[2] = sample(x, 0);
        if (ob == 4) {
          const uint8_t a = ch >= 4 ? sample(x, 3) : 0;
          // After a load the rows hold 0 for opaque, so a nonzero AlphaValue turns this back into
          // 255 for opaque.
          dp[3] = AlphaValue == 0 ? a : static_cast<uint8_t>(255 - a);
        }
      }
    }
  }
}

// Goes through a temporary bitmap on each call. It stretches only when the rectangle has a
// positive size that differs from the picture; an empty rectangle draws at natural size from its
// top left corner.
void TPngImage::Draw(TCanvas& ACanvas, const TRect& Rect) {
  TBitmap tmp;
  CopyToBmp(tmp, 0, 0, 0);
  if (Rect.Width() > 0 && Rect.Height() > 0 &&
      (Rect.Width() != static_cast<int32_t>(FWidth) || Rect.Height() != static_cast<int32_t>(FHeight)))
    ACanvas.StretchDraw(Rect, tmp);
  else
    ACanvas.Draw(Rect.Left, Rect.Top, tmp);
}

// ---------------------------------------------------------------- TPngGraphic

TPngGraphic::TPngGraphic() : Image(std::make_shared<TPngImage>()) {}

// Copies the pointer, not the picture: a later load through either graphic replaces the pixels
// both of them show.
void TPngGraphic::Assign(const TPngGraphic& Source) { Image = Source.Image; }

void TPngGraphic::Draw(TCanvas& ACanvas, const TRect& Rect) {
  if (Image) Image->Draw(ACanvas, Rect);
}

void TPngGraphic::SetHeight(int32_t) { throw Exception("Cannot set height on a TPngGraphic"); }
void TPngGraphic::SetWidth(int32_t) { throw Exception("Cannot set width on a TPngGraphic"); }

void TPngGraphic::LoadFromFile(const std::string& Filename) {
  // Creates an image when there is none, whereas LoadFromStream then does nothing and leaves the
  // stream unread. An existing image is reloaded in place, so graphics sharing it change too.
  if (!Image) Image = std::make_shared<TPngImage>();
  Image->LoadFromFile(Filename);
}
void TPngGraphic::SaveToFile(const std::string& Filename) {
  if (Image) Image->SaveToFile(Filename);
}
void TPngGraphic::LoadFromStream(TStream& Stream) {
  if (Image) Image->LoadFromStream(Stream);
}
void TPngGraphic::SaveToStream(TStream& Stream) {
  if (Image) Image->SaveToStream(Stream);
}
void TPngGraphic::LoadFromClipboardFormat() { throw Exception("Cannot load a TPngGraphic from the Clipboard"); }
void TPngGraphic::SaveToClipboardFormat() { throw Exception("Cannot save a TPngGraphic to the Clipboard"); }
