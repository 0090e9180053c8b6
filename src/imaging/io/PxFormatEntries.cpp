/*
 * Connects the TPixoIO component to the JPEG and PNG codecs and gives each picture format its
 * load, save and count functions. Most of these pass a format id to TPixoIO, whose work reaches a
 * codec through the route registered for that id; some also write or check a small block header,
 * so that several pictures can share one stream. The JPEG write path first rebuilds the metadata
 * segments in the parameters' marker list, then encodes. PS and PDF documents of several pages
 * keep their state in the component's DocumentFiles between create, add and close, which must come
 * in that order. Module start-up and shutdown, a lossless JPEG transform and a mutex-guarded print
 * log complete it.
 */
#include "imaging/io/PxFormatEntries.h"
#include "imaging/io/PxXMPJoin.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <vector>

#include "imaging/core/PxEXIF.h"
#include "imaging/core/PxSettings.h"
#include "imaging/core/PxUtils.h"
#include "imaging/io/PxDocumentFiles.h"
#include "imaging/io/PxEXIFBlock.h"
#include "imaging/io/PxFileFormats.h"
#include "imaging/io/PxGIFCompose.h"
#include "imaging/io/PxJPEG.h"
#include "imaging/io/PxJpegTransform.h"
#include "imaging/io/PxPNG.h"
#include "imaging/io/PxScanlineConvert.h"
#include "imaging/io/PxCameraRAW.h"
#include "imaging/io/PxAcquire.h"
#include "imaging/io/PxIOPlugins.h"
#include "imaging/io/PxURLLoad.h"
#include "imaging/io/PxJ2000.h"
#include "platform/StreamedSave.h"

namespace {

// EXIF and XMP both travel in APP1, so the type alone does not tell them apart; FirstAPP1 looks at
// the payload.
constexpr uint8_t MarkerAPP1 = 0xE1;
constexpr uint8_t MarkerAPP2 = 0xE2;
constexpr uint8_t MarkerAPP13 = 0xED;

// The braces fill TRGB with bits 16-23 first, then 8-15, then 0-7, that is blue, green, red. This
// matches TRGBToColor only while TRGB declares its members in that order.
TRGB ColorToTRGB(TColor C) { return TRGB{static_cast<uint8_t>((C >> 16) & 0xFF), static_cast<uint8_t>((C >> 8) & 0xFF),
                                        static_cast<uint8_t>(C & 0xFF)}; }
// Red goes into the low byte: r=255, g=128, b=0 gives 0x0080FF.
TColor TRGBToColor(const TRGB& C) { return static_cast<TColor>(C.r | (C.g << 8) | (C.b << 16)); }

// Photoshop resources store numbers high byte first, whatever the byte order of the machine.
void PutBE16(uint8_t* P, uint16_t V) {
  P[0] = static_cast<uint8_t>(V >> 8);
  P[1] = static_cast<uint8_t>(V);
}
void PutBE32(uint8_t* P, uint32_t V) {
  PutBE16(P, static_cast<uint16_t>(V >> 16));
  PutBE16(P + 2, static_cast<uint16_t>(V));
}
// The bytes are widened to unsigned before shifting, so a first byte of 0x80 or more does not run
// into a sign bit. The caller must have checked that four bytes are there.
uint32_t GetBE32(const uint8_t* P) {
  return (uint32_t(P[0]) << 24) | (uint32_t(P[1]) << 16) | (uint32_t(P[2]) << 8) | P[3];
}
// The stream headers store their length low byte first; the shift is done on the unsigned value,
// so a negative number keeps its bit pattern.
void PutLE32(uint8_t* P, int32_t V) {
  for (int i = 0; i < 4; ++i) P[i] = static_cast<uint8_t>(static_cast<uint32_t>(V) >> (8 * i));
}
int32_t GetLE32(const uint8_t* P) {
  return static_cast<int32_t>(uint32_t(P[0]) | (uint32_t(P[1]) << 8) | (uint32_t(P[2]) << 16) | (uint32_t(P[3]) << 24));
}

// The 12-byte stream header: signature (4 characters and a zero), 3 bytes of padding, length.
void WriteStreamHeader(TStream& S, int64_t At, const char* Signature, int64_t Length) {
  // Zeroing the whole header supplies both the zero after the signature and the three padding
  // bytes; only bytes 0-3 and 8-11 are set afterwards.
  uint8_t h[12] = {};
  std::memcpy(h, Signature, 4);
  PutLE32(h + 8, static_cast<int32_t>(Length));
  // The header is written back over space reserved earlier, so the end position is kept and
  // restored; otherwise the next write would land on the picture data.
  const int64_t end = S.Position();
  S.SetPosition(At);
  S.WriteBuffer(h, 12);
  S.SetPosition(end);
}
// On a short read the position has already moved, so a caller that goes on without a header must
// put it back itself.
bool ReadStreamHeader(TStream& S, uint8_t (&H)[12]) { return S.Read(H, 12) == 12; }

// The Photoshop resolution resource (8BIM 0x03ED) inside APP13 takes the current resolution.
void RewriteResolutionResource(TIOParamsVals& P) {
  TPxMarkerList* m = P.JPEG_MarkerList();
  // The block is edited as one copy, even when it is spread over several segments, and goes back
  // to the markers only if the resolution really changes.
  std::vector<uint8_t> data = PxPhotoshopBlockOfMarkers(*m);
  if (data.empty()) return;
  // The search goes byte by byte instead of from resource to resource, so damaged lengths in
  // earlier resources do not stop it. The bound leaves room for the signature and the two id
  // bytes.
  for (size_t p = 0; p + 6 <= data.size(); ++p) {
    if (std::memcmp(&data[p], "8BIM", 4) != 0 || data[p + 4] != 0x03 || data[p + 5] != 0xED) continue;
    size_t q = p + 6;
    if (q >= data.size()) return;
    // The resource name is a length byte and its characters, padded to an even total. An empty
    // name takes 1 byte and is padded to 2; a name of 3 characters takes 4 and needs no padding.
    size_t nameLen = 1 + data[q];
    if (nameLen & 1) ++nameLen;
    q += nameLen;
    if (q + 4 > data.size()) return;
    const uint32_t size = GetBE32(&data[q]);
    q += 4;
    // The layout used below needs 16 bytes: horizontal value at 0, its unit at 4, vertical value
    // at 8, its unit at 12. A shorter or cut-off resource is left alone.
    if (size < 16 || q + 16 > data.size()) return;
    // A resolution only assumed, or the one the resource states, leaves it as it came; the units it
    // shows them in (inches or centimetres) stay, the values being pixels per inch either way.
    const auto whole = [&](size_t At) { return static_cast<int32_t>((uint64_t{GetBE32(&data[At])} + 32768) >> 16); };
    // The stored values are 16.16 fixed point, rounded here to whole numbers: 0x0047E666 (about
    // 71.9) plus 32768 is 0x00486666, which gives 72. The sum is made in 64 bits so that a value
    // near the top of the range cannot wrap to zero.
    if (P.DpiAssumed() || (whole(q) == P.DpiX() && whole(q + 8) == P.DpiY())) return;
    // The whole number goes into the upper 16 bits and the fraction becomes zero: 300 is stored as
    // 0x012C0000.
    PutBE32(&data[q], static_cast<uint32_t>(P.DpiX()) << 16);
    PutBE32(&data[q + 8], static_cast<uint32_t>(P.DpiY()) << 16);
    // A unit that is neither inches (1) nor centimetres (2) would leave the values unread: inches.
    for (const size_t u : {q + 4, q + 12})
      if (const uint32_t unit = uint32_t{data[u]} << 8 | data[u + 1]; unit != 1 && unit != 2) data[u] = 0, data[u + 1] = 1;
    PxSetPhotoshopBlockInMarkers(*m, data);
    return;
  }
}

// Returns the index of the first APP1 segment whose payload is EXIF (Exif true) or XMP (Exif
// false), or -1. The index holds only until the list is next changed.
int32_t FirstAPP1(TPxMarkerList* M, bool Exif) {
  for (int32_t i = 0; i < M->Count(); ++i) {
    if (M->MarkerType(i) != MarkerAPP1) continue;
    const auto* d = static_cast<const uint8_t*>(M->MarkerData(i));
    if (Exif ? PxIsEXIFHeader(d, M->MarkerLength(i)) : PxFindXMPData(d, M->MarkerLength(i)) != nullptr) return i;
  }
  return -1;
}

// ---------------------------------------------------------------- routes

void JpegRead(TStream& Stream, TPxBitmap* Bitmap, TIOParamsVals& P, bool Preview, TProgressRec& Progress) {
  // A "JFIF" stream header is accepted whatever the component's StreamHeaders says.
  const int64_t start = Stream.Position();
  uint8_t h[12];
  // Stays -1 when there is no header; otherwise it is the position just past the block, from the
  // length in the header.
  int64_t after = -1;
  if (ReadStreamHeader(Stream, h) && std::memcmp(h, "JFIF\0", 5) == 0)
    after = start + 12 + GetLE32(h + 8);
  else
    Stream.SetPosition(start);
  // The stream now stands at the JPEG data in either case: after the 12 header bytes, or back at
  // the start.
  JPEGReadStream(Stream, nullptr, Bitmap, P.IsNativePixelFormat, -1, true, true, false, true, false, Preview,
                 Progress, &P);
  // The decoder may stop before or after the end of its data, so the position is set from the
  // header and the next block in the stream can be read.
  if (after >= 0) Stream.SetPosition(after);
}

// The order matters: the picture size has to be in the EXIF fields before PxJpegPrepareMarkers
// turns them into a segment, and the segments have to be ready before JPEGWriteStream gets the
// parameters. Without a bitmap the size passed on is 0 by 0.
void JpegWrite(TStream& Stream, TPxBitmap* Bitmap, TIOParamsVals& P, TProgressRec& Progress) {
  PxEXIFForJpeg(P, Bitmap ? Bitmap->Width() : 0, Bitmap ? Bitmap->Height() : 0, true);
  if (Bitmap) P.SetEXIFPictureSize(Bitmap->Width(), Bitmap->Height());
  PxJpegPrepareMarkers(P);
  JPEGWriteStream(Stream, Bitmap, P, Progress);
}

void PngRead(TStream& Stream, TPxBitmap* Bitmap, TIOParamsVals& P, bool Preview, TProgressRec& Progress) {
  PNGReadStream(Stream, Bitmap, P, Progress, Preview);
  // Only a full load changes the component's background; a preview leaves it alone.
  // LoadFromFilePNG puts the component's colour into the parameters beforehand, so a file that
  // sets none gives the same colour back.
  if (!Preview && Bitmap && P.PixoIO()) P.PixoIO()->SetBackground(TRGBToColor(P.PNG_Background()));
}

void PngWrite(TStream& Stream, TPxBitmap* Bitmap, TIOParamsVals& P, TProgressRec& Progress) {
  if (Bitmap) P.SetEXIFPictureSize(Bitmap->Width(), Bitmap->Height());
  // The alpha channel is handed over as a separate mask bitmap, null when the picture has none.
  TPxBitmap* mask = Bitmap && Bitmap->HasAlphaChannel() ? Bitmap->AlphaChannel() : nullptr;
  PNGWriteStream(Stream, Bitmap, P, Progress, mask);
}

bool JpegTry(TStream& Stream, int32_t) { return PxJpegFindStart(Stream, true) >= 0; }
bool PngTry(TStream& Stream, int32_t) { return PNGTryStream(Stream); }

// ---------------------------------------------------------------- log

struct TLogState {
  // Guards the name and also the writing of the file, so that lines from several threads do not
  // mix.
  std::mutex Lock;
  std::string Name;
};
// A function-local static is built on first use, so the log works even when called while other
// globals are still being initialised.
TLogState& Log() {
  static TLogState s;
  return s;
}

// Entry frames shared by the formats whose entries only add stream headers.
int32_t LoadStreamWithHeader(TPixoIO& IO, TStream& Stream, int32_t Id, const char* Signature) {
  // With StreamHeaders off the stream is read as plain picture data from its current position, and
  // no header is looked for.
  if (!IO.StreamHeaders()) {
    IO.LoadFromStreamFormat(Stream, Id);
    return IO.Params()->ImageCount();
  }
  const int64_t start = Stream.Position();
  uint8_t h[12];
  if (!ReadStreamHeader(Stream, h) || std::memcmp(h, Signature, 4) != 0) {
    // A wrong or short header counts as an aborted load with 0 pictures; the position is restored
    // so that the caller can try something else.
    Stream.SetPosition(start);
    IO.SetAborting(true);
    return 0;
  }
  IO.LoadFromStreamFormat(Stream, Id);
  // The end comes from the header, not from where the decoder stopped: a block at 100 with length
  // 5000 ends at 5112, where the next one may begin.
  Stream.SetPosition(start + 12 + GetLE32(h + 8));
  return IO.Params()->ImageCount();
}

void SaveStreamWithHeader(TPixoIO& IO, TStream& Stream, int32_t Id, const char* Signature) {
  if (!IO.StreamHeaders()) {
    IO.SaveToStream(Stream, Id);
    return;
  }
  const int64_t start = Stream.Position();
  const uint8_t zero[12] = {};
  // The length is known only after encoding, so 12 zero bytes hold the place of the header.
  Stream.WriteBuffer(zero, 12);
  IO.SaveToStream(Stream, Id);
  // The length leaves out the header itself: from start 100 to position 5112 it is 5000. After an
  // aborted save the zeros stay, and they match no signature on loading.
  if (!IO.Aborting()) WriteStreamHeader(Stream, start, Signature, Stream.Position() - start - 12);
}

// Reads only the parameters, through a component of its own, so the caller's picture and
// parameters are not touched. A file that turns out to be of another format counts as 0.
int32_t CountOf(const std::string& FileName, int32_t Id) {
  TPixoIO io;
  io.ParamsFromFileFormat(FileName, Id);
  return io.Params()->FileType() == Id ? io.Params()->ImageCount() : 0;
}

}  // namespace

// Brings the marker list in line with the current parameters, in place, so it must run after the
// last metadata change and before encoding. The resolution is rewritten first; the IPTC step then
// reads the Photoshop block back from the markers and so keeps that change.
void PxJpegPrepareMarkers(TIOParamsVals& P) {
  TPxMarkerList* m = P.JPEG_MarkerList();
  RewriteResolutionResource(P);
  // The pictures a multi-picture index lists after the first (a gain map, a preview) are not
  // written after ours: an index kept would point at bytes that are not there.
  for (int32_t i = m->Count() - 1; i >= 0; --i)
    if (m->MarkerType(i) == MarkerAPP2 && PxIsMPFSegment(static_cast<const uint8_t*>(m->MarkerData(i)), m->MarkerLength(i)))
      m->DeleteMarker(i);

  // The Photoshop resource block stays whole (print, URL and the other resources); its IPTC
  // resource is made of the records as they are now.
  // A block too large for one segment is spread over several, as it came.
  TPxIPTCInfoList* iptc = P.IPTC_Info();
  // UserChanged covers records that were all deleted: the count is then 0, yet the old IPTC
  // resource must still be replaced. With no records and no change the block stays as it came.
  if (iptc->UserChanged() || iptc->Count() > 0) {
    const std::vector<uint8_t> old = PxPhotoshopBlockOfMarkers(*m);
    PxSetPhotoshopBlockInMarkers(*m, JPEGPhotoshopBlockWithIPTC(old.empty() ? nullptr : old.data(), old.size(), *iptc));
  }

  if (P.EXIF_HasEXIFData()) {
    std::vector<uint8_t> exif;
    // A JPEG segment holds at most 65533 bytes of data, since its 16-bit length field (65535 at
    // most) also counts its own two bytes.
    PxSaveEXIFToBufferFitting(P, exif, true, 65533);
    // The block the file came with never stays in place of the picture's own: it would describe
    // another picture (its orientation, its size). What did not fit is noted for the save.
    const int32_t i = FirstAPP1(m, true);
    // The old segment is deleted before the new one is known to exist, so when nothing fits the
    // file is written without EXIF rather than with the old block.
    if (i >= 0) m->DeleteMarker(i);
    if (!exif.empty()) m->AddMarker(MarkerAPP1, exif.data(), static_cast<uint16_t>(exif.size()));
  }

  // An empty packet leaves len at 0: the old XMP segments are still removed below and nothing
  // takes their place, which is how cleared XMP disappears from the file.
  std::vector<uint8_t> xmp;
  int32_t len = 0;
  const std::string packet = P.XMP_Info().empty() ? std::string() : PxXMPWithWrapper(P.XMP_Info());
  if (!packet.empty()) PxSaveXMPToBuffer(packet, xmp, len);
  // The packet replaces the file's own segments (the main one and its extension): in one segment
  // where it fits, else as a main packet and its extension.
  // It stands where the first packet stood: a second packet the file holds stays after it, as in
  // the file (readers take the first as the picture's).
  PxDeleteExtendedXMPSegments(*m);
  int32_t x = FirstAPP1(m, false);
  if (x >= 0) m->DeleteMarker(x);
  // Places a segment where the old packet stood and moves the slot on, so that several stay in
  // order: with x=2 the main packet goes to 2 and its extensions to 3, 4 and so on. With x=-1
  // there was no old packet, and they are appended.
  auto put = [m, &x](const void* Data, size_t Len) {
    if (x >= 0) m->InsertMarker(x++, Data, MarkerAPP1, static_cast<uint16_t>(Len));
    else m->AddMarker(MarkerAPP1, Data, static_cast<uint16_t>(Len));
  };
  if (len > 0 && len <= 65533) {
    put(xmp.data(), static_cast<size_t>(len));
  } else if (len > 0) {
    for (const std::string& s : PxExtendedXMPSegments(packet)) put(s.data(), s.size());
  }
}

// Can be called from several places and threads; only the first call registers. Later calls do not
// bring back a route removed in between, which is why PxIOModuleStartup tests the routes itself.
void PxRegisterJpegPngCodecs() {
  static std::once_flag once;
  std::call_once(once, [] {
    PxRegisterCodec(iofmtJPEG, JpegRead, JpegWrite, JpegTry);
    PxRegisterCodec(iofmtPNG, PngRead, PngWrite, PngTry);
  });
}

void PxIOModuleStartup() {
  BuildFormatRegistry();
  PxRegisterJpegPngCodecs();
  // A route taken away since (unregistered) comes back with the module.
  if (!PxCodecRoute(iofmtJPEG).ReadStream) PxRegisterCodec(iofmtJPEG, JpegRead, JpegWrite, JpegTry);
  // Only a route without a reader is filled in, so a codec that someone registered in place of the
  // built-in one stays.
  if (!PxCodecRoute(iofmtPNG).ReadStream) PxRegisterCodec(iofmtPNG, PngRead, PngWrite, PngTry);
  if (!PxCodecRoute(iofmtJP2).ReadStream) PxRegisterJ2000Codecs();
  if (!PxCodecRoute(iofmtRAW).ReadStream) PxRegisterCameraRAWCodec();
  PxInstallGIFComposition();
  TPxGlobalSettings* gs = PxGetGlobalSettings();
  // A conversion function already set by the application is kept.
  if (!gs->ConvertColorFunction()) gs->SetConvertColorFunction(DefConvertColorFunction);
  // An empty name turns logging off until a file is named.
  SetPrintLogFile(std::string());
  PxURLModuleStartup();
  FreeCMYKProfile();
}

void PxIOModuleShutdown() {
  // Plug-ins are unloaded while the registry still exists. The other way round, a registry lookup
  // during unloading would build the list anew after it was freed.
  UnloadIOPlugins();
  FreeCMYKProfile();
  FreeFormatRegistry();
  PxAcquireModuleShutdown();
  PxURLModuleShutdown();
  SetPrintLogFile(std::string());
}

// ---------------------------------------------------------------- JPEG and PNG

void LoadFromFileJpeg(TPixoIO& IO, const std::string& FileName) { IO.LoadFromFileFormat(FileName, iofmtJPEG); }
// No header handling is needed here: JpegRead recognises the "JFIF" header that SaveToStreamJpeg
// may write, whatever StreamHeaders says.
void LoadFromStreamJpeg(TPixoIO& IO, TStream& Stream) { IO.LoadFromStreamFormat(Stream, iofmtJPEG); }
void SaveToFileJpeg(TPixoIO& IO, const std::string& FileName) { IO.SaveToFile(FileName, iofmtJPEG); }
void SaveToStreamJpeg(TPixoIO& IO, TStream& Stream) { SaveStreamWithHeader(IO, Stream, iofmtJPEG, "JFIF"); }

void LoadFromFilePNG(TPixoIO& IO, const std::string& FileName) {
  // A file without a background colour keeps the current one.
  IO.Params()->SetPNG_Background(ColorToTRGB(IO.Background()));
  IO.LoadFromFileFormat(FileName, iofmtPNG);
}
void LoadFromStreamPNG(TPixoIO& IO, TStream& Stream) { IO.LoadFromStreamFormat(Stream, iofmtPNG); }
void SaveToFilePNG(TPixoIO& IO, const std::string& FileName) { IO.SaveToFile(FileName, iofmtPNG); }
void SaveToStreamPNG(TPixoIO& IO, TStream& Stream) { IO.SaveToStream(Stream, iofmtPNG); }

// ---------------------------------------------------------------- the other formats

int32_t LoadFromFileTIFF(TPixoIO& IO, const std::string& FileName) {
  IO.LoadFromFileFormat(FileName, iofmtTIFF);
  return IO.Params()->TIFF_ImageCount();
}
// Returns the page count, or 0 with Aborting set when StreamHeaders is on and the "TIFF" header is
// missing.
int32_t LoadFromStreamTIFF(TPixoIO& IO, TStream& Stream) { return LoadStreamWithHeader(IO, Stream, iofmtTIFF, "TIFF"); }
void SaveToFileTIFF(TPixoIO& IO, const std::string& FileName) { IO.SaveToFile(FileName, iofmtTIFF); }
void SaveToStreamTIFF(TPixoIO& IO, TStream& Stream) { SaveStreamWithHeader(IO, Stream, iofmtTIFF, "TIFF"); }

int32_t LoadFromFileGIF(TPixoIO& IO, const std::string& FileName) {
  IO.LoadFromFileFormat(FileName, iofmtGIF);
  return IO.Params()->GIF_ImageCount();
}
int32_t LoadFromStreamGIF(TPixoIO& IO, TStream& Stream) {
  IO.LoadFromStreamFormat(Stream, iofmtGIF);
  return IO.Params()->GIF_ImageCount();
}
void SaveToFileGIF(TPixoIO& IO, const std::string& FileName) { IO.SaveToFile(FileName, iofmtGIF); }
void SaveToStreamGIF(TPixoIO& IO, TStream& Stream) { IO.SaveToStream(Stream, iofmtGIF); }

void LoadFromFilePCX(TPixoIO& IO, const std::string& FileName) { IO.LoadFromFileFormat(FileName, iofmtPCX); }
// Reads two kinds of header: "PCX2" with a length, 12 bytes long, as SaveToStreamPCX writes it,
// and an older one of 4 bytes starting with "PCX".
void LoadFromStreamPCX(TPixoIO& IO, TStream& Stream) {
  if (!IO.StreamHeaders()) {
    IO.LoadFromStreamFormat(Stream, iofmtPCX);
    return;
  }
  const int64_t start = Stream.Position();
  uint8_t h[12] = {};
  const int32_t got = Stream.Read(h, 12);
  // Four bytes are enough here, because a short stream may still carry the older header; the
  // buffer starts zeroed, so bytes not read are never garbage.
  if (got < 4 || std::memcmp(h, "PCX", 3) != 0) {
    Stream.SetPosition(start);
    IO.SetAborting(true);
    return;
  }
  if (got == 12 && h[3] == '2') {
    IO.LoadFromStreamFormat(Stream, iofmtPCX);
    Stream.SetPosition(start + 12 + GetLE32(h + 8));
  } else {  // the older 4-byte header
    // The 12-byte read went past the short header, so the position goes back to the first picture
    // byte. This header has no length, so afterwards the stream stays where the decoder left it.
    Stream.SetPosition(start + 4);
    IO.LoadFromStreamFormat(Stream, iofmtPCX);
  }
}
void SaveToFilePCX(TPixoIO& IO, const std::string& FileName) { IO.SaveToFile(FileName, iofmtPCX); }
void SaveToStreamPCX(TPixoIO& IO, TStream& Stream) { SaveStreamWithHeader(IO, Stream, iofmtPCX, "PCX2"); }

void LoadFromFileDCX(TPixoIO& IO, const std::string& FileName) { IO.LoadFromFileFormat(FileName, iofmtDCX); }
void LoadFromStreamDCX(TPixoIO& IO, TStream& Stream) { IO.LoadFromStreamFormat(Stream, iofmtDCX); }
void SaveToFileDCX(TPixoIO& IO, const std::string& FileName) { IO.SaveToFile(FileName, iofmtDCX); }
void SaveToStreamDCX(TPixoIO& IO, TStream& Stream) {
  // The stream is emptied first, so a DCX document replaces whatever it held and cannot be
  // appended to other data.
  Stream.SetSize(0);
  IO.SaveToStream(Stream, iofmtDCX);
}

void LoadFromFileBMP(TPixoIO& IO, const std::string& FileName) { IO.LoadFromFileFormat(FileName, iofmtBMP); }
void LoadFromStreamBMP(TPixoIO& IO, TStream& Stream) { IO.LoadFromStreamFormat(Stream, iofmtBMP); }
void SaveToFileBMP(TPixoIO& IO, const std::string& FileName) { IO.SaveToFile(FileName, iofmtBMP); }
void SaveToStreamBMP(TPixoIO& IO, TStream& Stream) { IO.SaveToStream(Stream, iofmtBMP); }

void LoadFromFileICO(TPixoIO& IO, const std::string& FileName) { IO.LoadFromFileFormat(FileName, iofmtICO); }
void LoadFromStreamICO(TPixoIO& IO, TStream& Stream) { IO.LoadFromStreamFormat(Stream, iofmtICO); }
void SaveToFileICO(TPixoIO& IO, const std::string& FileName) { IO.SaveToFile(FileName, iofmtICO); }
void SaveToStreamICO(TPixoIO& IO, TStream& Stream) { IO.SaveToStream(Stream, iofmtICO); }
void LoadFromFileCUR(TPixoIO& IO, const std::string& FileName) { IO.LoadFromFileFormat(FileName, iofmtCUR); }
void LoadFromStreamCUR(TPixoIO& IO, TStream& Stream) { IO.LoadFromStreamFormat(Stream, iofmtCUR); }

void LoadFromFileTGA(TPixoIO& IO, const std::string& FileName) { IO.LoadFromFileFormat(FileName, iofmtTGA); }
void LoadFromStreamTGA(TPixoIO& IO, TStream& Stream) { IO.LoadFromStreamFormat(Stream, iofmtTGA); }
void SaveToFileTGA(TPixoIO& IO, const std::string& FileName) { IO.SaveToFile(FileName, iofmtTGA); }
void SaveToStreamTGA(TPixoIO& IO, TStream& Stream) { IO.SaveToStream(Stream, iofmtTGA); }

void LoadFromFilePXM(TPixoIO& IO, const std::string& FileName) { IO.LoadFromFileFormat(FileName, iofmtPXM); }
void LoadFromStreamPXM(TPixoIO& IO, TStream& Stream) { IO.LoadFromStreamFormat(Stream, iofmtPXM); }
void SaveToFilePXM(TPixoIO& IO, const std::string& FileName) { IO.SaveToFile(FileName, iofmtPXM); }
void SaveToStreamPXM(TPixoIO& IO, TStream& Stream) {
  // The stream form keeps only 1-bit and 24-bit pictures.
  TPxBitmap* b = IO.PxBitmap();
  // The attached bitmap itself is converted, so a picture of another pixel format is still 24-bit
  // for the caller after the save. SaveToFilePXM makes no such conversion here.
  if (b && b->PixelFormat() != px1g && b->PixelFormat() != px24RGB) b->SetPixelFormat(px24RGB);
  IO.SaveToStream(Stream, iofmtPXM);
}

void LoadFromFileDICOM(TPixoIO& IO, const std::string& FileName) { IO.LoadFromFileFormat(FileName, iofmtDICOM); }
void LoadFromStreamDICOM(TPixoIO& IO, TStream& Stream) { IO.LoadFromStreamFormat(Stream, iofmtDICOM); }

void LoadFromFileWBMP(TPixoIO& IO, const std::string& FileName) { IO.LoadFromFileFormat(FileName, iofmtWBMP); }
void LoadFromStreamWBMP(TPixoIO& IO, TStream& Stream) { IO.LoadFromStreamFormat(Stream, iofmtWBMP); }
void SaveToFileWBMP(TPixoIO& IO, const std::string& FileName) { IO.SaveToFile(FileName, iofmtWBMP); }
void SaveToStreamWBMP(TPixoIO& IO, TStream& Stream) { IO.SaveToStream(Stream, iofmtWBMP); }
void SaveToFilePS(TPixoIO& IO, const std::string& FileName) { IO.SaveToFile(FileName, iofmtPS); }
void SaveToStreamPS(TPixoIO& IO, TStream& Stream) { IO.SaveToStream(Stream, iofmtPS); }
void SaveToFilePDF(TPixoIO& IO, const std::string& FileName) { IO.SaveToFile(FileName, iofmtPDF); }
void SaveToStreamPDF(TPixoIO& IO, TStream& Stream) { IO.SaveToStream(Stream, iofmtPDF); }
void LoadFromFilePSD(TPixoIO& IO, const std::string& FileName) { IO.LoadFromFileFormat(FileName, iofmtPSD); }
void LoadFromStreamPSD(TPixoIO& IO, TStream& Stream) { IO.LoadFromStreamFormat(Stream, iofmtPSD); }
void SaveToFilePSD(TPixoIO& IO, const std::string& FileName) { IO.SaveToFile(FileName, iofmtPSD); }
void SaveToStreamPSD(TPixoIO& IO, TStream& Stream) { IO.SaveToStream(Stream, iofmtPSD); }

// A library Exception while reading counts as no frames. The TIFF, DCX and ICO counters below let
// it through to the caller.
int32_t CountGIFFrames(const std::string& FileName) {
  try {
    return CountOf(FileName, iofmtGIF);
  } catch (const Exception&) {
    return 0;
  }
}
int32_t CountTIFFPages(const std::string& FileName) { return CountOf(FileName, iofmtTIFF); }
int32_t CountDCXPages(const std::string& FileName) { return CountOf(FileName, iofmtDCX); }
int32_t CountICOImages(const std::string& FileName) { return CountOf(FileName, iofmtICO); }

void LoadThumbnailFromExplorer(TPixoIO& IO, const std::string&, int32_t, int32_t) {
  if (!IO.PxBitmap()) return;
  IO.SetAborting(true);
  if (IO.OnProgress) IO.OnProgress(&IO, 100);
  if (IO.OnFinishWork) IO.OnFinishWork(&IO);
}

// ---------------------------------------------------------------- JPEG file transformation

bool JpegLosslessTransformFile(const std::string& FileName, int32_t Transform, bool GrayScale, const TRect& CropRect,
                               int32_t CopyMarkers, bool UpdateThumbnail) {
  std::error_code ec;
  if (!std::filesystem::exists(FileName, ec)) return false;
  bool ok = false;
  try {
    TFileStream in(FileName, fmOpenRead);
    // The input is the very file being replaced, so the result goes to a separate stream and takes
    // the file's place only when the callback returns true.
    SaveStreamAtomically(FileName, [&](TStream& out) {
      std::atomic<bool> aborting{false};
      TProgressRec progress;
      progress.Aborting = &aborting;
      JPEGLosslessTransform(in, out, progress, UpdateThumbnail, CropRect, CopyMarkers, GrayScale, Transform);
      // The transform reports failure through the Aborting flag; returning false leaves the
      // original file as it was.
      ok = !aborting;
      return ok;
    });
  } catch (...) {
    // ok may already be true when the exception comes, for instance if putting the finished file
    // in place fails, so it has to be reset.
    ok = false;
  }
  return ok;
}

// ---------------------------------------------------------------- log

void SetPrintLogFile(const std::string& FileName) {
  TLogState& s = Log();
  std::lock_guard<std::mutex> lock(s.Lock);
  s.Name = FileName;
  // Opening with trunc creates the file or empties an old one, and the temporary closes it at
  // once; each later entry opens it again.
  if (!FileName.empty()) std::ofstream(FileName, std::ios::trunc);
}

std::string PrintLogFile() {
  TLogState& s = Log();
  std::lock_guard<std::mutex> lock(s.Lock);
  return s.Name;
}

void WritePrintLog(const std::string& Text) {
  TLogState& s = Log();
  std::lock_guard<std::mutex> lock(s.Lock);
  if (s.Name.empty()) return;
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  // localtime_r fills the local structure instead of the buffer that localtime shares between
  // threads.
  localtime_r(&now, &tm);
  char stamp[64];
  std::strftime(stamp, sizeof stamp, "%x %X", &tm);
  // The file is opened for appending and closed again for each entry, so earlier lines are on file
  // even if the program ends abruptly. The lock is held throughout.
  std::ofstream f(s.Name, std::ios::app);
  f << stamp << " : " << Text << "\n";
  f.flush();
}

// ---------------------------------------------------------------- documents of several pages

struct TPxDocumentEntries {
  // A bare name such as "out.pdf" has an empty parent path and means the current folder, so it
  // passes; "missing/out.pdf" fails. The error_code overload makes an unreadable folder a false
  // instead of an exception.
  static bool FolderOk(const std::string& FileName) {
    std::error_code ec;
    const std::filesystem::path dir = std::filesystem::path(FileName).parent_path();
    return !FileName.empty() && (dir.empty() || std::filesystem::is_directory(dir, ec));
  }
  // The attached picture as a page: converted as for a one-page save, Aborting cleared.
  static TPxBitmap* PagePicture(TPixoIO& IO, int32_t Id) {
    // The bitmap returned still belongs to the component and must not be freed; null means there
    // is nothing to add as a page.
    if (!IO.PrepareBitmap() || !IO.fPxBitmap || IO.fPxBitmap->IsEmpty()) return nullptr;
    IO.ConvertForSave(Id, true);
    return IO.fPxBitmap;
  }
  static void CreatePS(TPixoIO& IO, const std::string& FileName) {
    // A document still open is finished first, and written if it was sound. That may leave
    // Aborting set, so the flag is cleared only afterwards.
    ClosePS(IO);
    IO.fAborting = false;
    TPxDocumentFiles& d = IO.DocumentFiles();
    d.PSFailed = !FolderOk(FileName);
    d.PSFileName = FileName;
    d.PSFile.reset();
    d.PSDiscard.reset();
    if (!d.PSFailed) {
      try {
        d.PSFile = std::make_unique<TPendingFile>(FileName);
      } catch (const Exception&) {
        d.PSFailed = true;
      }
    }
    // Without a usable file the pages go into memory, so the calls that add them still have a
    // stream; ClosePS then throws it away and reports the failure.
    if (!d.PSFile) d.PSDiscard = std::make_unique<TMemoryStream>();
    TProgressRec progress = IO.MakeProgress();
    d.PS = PSCreateStream(d.PSStream(), *IO.fParams, progress);
    if (IO.fAborting || d.PSFailed) d.PSFailed = IO.fAborting = true;
  }
  static void AddPS(TPixoIO& IO) {
    TPxDocumentFiles& d = IO.DocumentFiles();
    TPxBitmap* page = d.PS ? PagePicture(IO, iofmtPS) : nullptr;
    // Cleared so that the test after PSAddPage sees only what happened to this page.
    IO.fAborting = false;
    // A missing picture fails this call but does not mark the document, so further pages can
    // follow and the file can still be closed normally.
    if (!page) {
      IO.Fail();
      return;
    }
    TProgressRec progress = IO.MakeProgress();
    PSAddPage(d.PS.get(), d.PSStream(), page, *IO.fParams, progress);
    // A page broken off midway has already put bytes into the stream, so the whole document counts
    // as failed and ClosePS will not commit it.
    if (IO.fAborting) d.PSFailed = true;
    IO.DoFinishWork();
  }
  static void ClosePS(TPixoIO& IO) {
    TPxDocumentFiles& d = IO.DocumentFiles();
    if (!d.PS) return;
    TProgressRec progress = IO.MakeProgress();
    PSCloseStream(d.PS, d.PSStream(), progress);
    const bool failed = d.PSFailed || IO.fAborting;
    // The file is moved out and the state reset before the outcome is decided, so each way out,
    // even an exception from Commit, leaves the component ready for a new document.
    std::unique_ptr<TPendingFile> file = std::move(d.PSFile);
    d.PSDiscard.reset();
    d.PSFailed = false;
    if (failed || !file) {
      IO.fAborting = true;
      return;  // the temporary file goes with its owner
    }
    file->Commit();
    // The parameters take the new name and type only once the file is in place.
    IO.fParams->SetFileName(d.PSFileName);
    IO.fParams->SetFileType(iofmtPS);
  }
  static void CreatePDF(TPixoIO& IO, const std::string& FileName) {
    ClosePDF(IO);
    IO.fAborting = false;
    TPxDocumentFiles& d = IO.DocumentFiles();
    d.PDFFailed = !FolderOk(FileName);
    d.PDFFileName = FileName;
    // Unlike PS, no file is opened here: pages collect in the PDF object and the file is written
    // on closing. A bad folder is noted now, but pages can still be added.
    d.PDF = PDFCreateStream(*IO.fParams);
    if (d.PDFFailed) IO.fAborting = true;
  }
  static void AddPDF(TPixoIO& IO) {
    TPxDocumentFiles& d = IO.DocumentFiles();
    TPxBitmap* page = d.PDF ? PagePicture(IO, iofmtPDF) : nullptr;
    IO.fAborting = false;
    if (!page) {
      IO.Fail();
      return;
    }
    TProgressRec progress = IO.MakeProgress();
    PDFAddPage(d.PDF.get(), page, *IO.fParams, progress);
    // As with PS, an aborted page spoils the whole document, and ClosePDF drops it without
    // writing.
    if (IO.fAborting) d.PDFFailed = true;
    IO.DoFinishWork();
  }
  static void ClosePDF(TPixoIO& IO) {
    TPxDocumentFiles& d = IO.DocumentFiles();
    if (!d.PDF) return;
    if (d.PDFFailed) {
      d.PDF.reset();
      d.PDFFailed = false;
      IO.fAborting = true;
      return;
    }
    TProgressRec progress = IO.MakeProgress();
    // An abort left over from an earlier operation must not cancel the write; from here only
    // PDFCloseStream can.
    IO.fAborting = false;
    // Written straight into the temporary file that replaces the target.
    SaveStreamAtomically(d.PDFFileName, [&](TStream& out) {
      PDFCloseStream(d.PDF, out, *IO.fParams, progress);
      // False drops the temporary file, so an existing target keeps its old contents.
      return !IO.fAborting;
    });
    if (IO.fAborting) return;
    IO.fParams->SetFileName(d.PDFFileName);
    IO.fParams->SetFileType(iofmtPDF);
  }
};

// One component can have a PS and a PDF document open together, as each has its own fields.
// Nothing appears under the target name until the close call.
void CreatePSFile(TPixoIO& IO, const std::string& FileName) { TPxDocumentEntries::CreatePS(IO, FileName); }
void SaveToPS(TPixoIO& IO) { TPxDocumentEntries::AddPS(IO); }
void ClosePSFile(TPixoIO& IO) { TPxDocumentEntries::ClosePS(IO); }
void CreatePDFFile(TPixoIO& IO, const std::string& FileName) { TPxDocumentEntries::CreatePDF(IO, FileName); }
void SaveToPDF(TPixoIO& IO) { TPxDocumentEntries::AddPDF(IO); }
void ClosePDFFile(TPixoIO& IO) { TPxDocumentEntries::ClosePDF(IO); }

void LoadFromFileBMPRAW(TPixoIO& IO, const std::string& FileName) { IO.LoadFromFileFormat(FileName, iofmtBMPRAW); }
void LoadFromStreamBMPRAW(TPixoIO& IO, TStream& Stream) { IO.LoadFromStreamFormat(Stream, iofmtBMPRAW); }
void SaveToFileBMPRAW(TPixoIO& IO, const std::string& FileName) { IO.SaveToFile(FileName, iofmtBMPRAW); }
void SaveToStreamBMPRAW(TPixoIO& IO, TStream& Stream) { IO.SaveToStream(Stream, iofmtBMPRAW); }
