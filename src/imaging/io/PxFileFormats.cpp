#include "imaging/io/PxFileFormats.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include <zlib.h>

#include "imaging/codecs/BmpFilt.h"
#include "imaging/codecs/CodecCommon.h"
#include "imaging/io/PixoIO.h"
#include "imaging/core/PxSettings.h"
#include "imaging/core/PxStreams.h"
#include "imaging/core/PxUtils.h"
#include "imaging/io/PxSignatureTests.h"

namespace {

std::once_flag gBuiltinsOnce;
thread_local bool tRegisteringBuiltins = false;

// The built-in codecs register once, before anyone takes the registry: their registration takes
// the registry itself (the GIF entry), so a thread holding the registry while it waited for them
// would wait for ever on the thread registering them.
void EnsureBuiltinCodecs() {
  if (tRegisteringBuiltins) return;  // the registration's own calls
  std::call_once(gBuiltinsOnce, [] {
    struct TRegistering {
      TRegistering() { tRegisteringBuiltins = true; }
      ~TRegistering() { tRegisteringBuiltins = false; }
    } registering;
    PxRegisterBuiltinCodecs();
  });
}

std::recursive_mutex& RegistryMutex() {
  static std::recursive_mutex m;
  return m;
}

std::recursive_mutex& RegistryLock() {
  EnsureBuiltinCodecs();
  return RegistryMutex();
}

using TReadMarkerFn = void (*)(TStream&, TPxBitmap*, TIOParamsVals&, bool, TProgressRec&);
using TWriteMarkerFn = void (*)(TStream&, TPxBitmap*, TIOParamsVals&, TProgressRec&);

void AddBuiltin(std::vector<TPxFileFormatInfo*>& List, int32_t Id, const char* Name, const char* Exts,
                TPreviewParams Page, bool Readable, bool Writable) {
  auto info = std::make_unique<TPxFileFormatInfo>();
  info->FileType = Id;
  info->FullName = Name;
  info->Extensions = Exts;
  info->InternalFormat = true;
  info->DialogPage = Page;
  if (Readable) info->ReadFunction = PxReadMarker;
  if (Writable) info->WriteFunction = PxWriteMarker;
  info->TryFunction = PxTryMarker;
  List.push_back(info.release());
}

void FreeList(std::vector<TPxFileFormatInfo*>* List) {
  if (!List) return;
  for (TPxFileFormatInfo* i : *List) delete i;
  delete List;
}

std::vector<std::string> SplitExtensions(const std::string& Exts) {
  std::vector<std::string> out;
  size_t from = 0;
  while (from <= Exts.size()) {
    const size_t semi = Exts.find(';', from);
    const size_t to = semi == std::string::npos ? Exts.size() : semi;
    if (to > from) out.push_back(Exts.substr(from, to - from));
    if (semi == std::string::npos) break;
    from = semi + 1;
  }
  return out;
}

// ---------------------------------------------------------------- codec routes

std::mutex& RouteLock() {
  static std::mutex m;
  return m;
}

std::map<int32_t, TPxCodecRoute>& Routes() {
  static std::map<int32_t, TPxCodecRoute> r;
  return r;
}

std::once_flag gExitHookOnce;

}  // namespace

// ---------------------------------------------------------------- markers

void PxReadMarker(TStream&, TPxBitmap*, TIOParamsVals&, bool, TProgressRec&) {}
void PxWriteMarker(TStream&, TPxBitmap*, TIOParamsVals&, TProgressRec&) {}
bool PxTryMarker(TStream&, int32_t) { return false; }

bool PxIsRealReader(const TPxReadImageStream& F) {
  if (!F) return false;
  const TReadMarkerFn* fn = F.target<TReadMarkerFn>();
  return !(fn && *fn == &PxReadMarker);
}

bool PxIsRealWriter(const TPxWriteImageStream& F) {
  if (!F) return false;
  const TWriteMarkerFn* fn = F.target<TWriteMarkerFn>();
  return !(fn && *fn == &PxWriteMarker);
}

// ---------------------------------------------------------------- registry

void BuildFormatRegistry() {
  std::lock_guard<std::recursive_mutex> lock(RegistryLock());
  TPxGlobalSettings* gs = PxGetGlobalSettings();
  // A program that never shuts the module down still frees the list, before the settings go.
  std::call_once(gExitHookOnce, [] { std::atexit(FreeFormatRegistry); });
  auto* list = new std::vector<TPxFileFormatInfo*>();
  FreeList(gs->FileFormats());
  gs->SetFileFormats(list);
  const bool gifRead = gs->DefGIF_LZWDECOMPFUNC() != nullptr;
  const bool gifWrite = gs->DefGIF_LZWCOMPFUNC() != nullptr;
  AddBuiltin(*list, iofmtTIFF, "TIFF Bitmap", "TIF;TIFF;FAX;G3N;G3F;XIF", ppTIFF, true, true);
  AddBuiltin(*list, iofmtGIF, "CompuServe Bitmap", "GIF", ppGIF, gifRead, gifWrite);
  AddBuiltin(*list, iofmtJPEG, "JPEG Bitmap", "JPG;JPEG;JPE;JIF", ppJPEG, true, true);
  AddBuiltin(*list, iofmtPCX, "PaintBrush", "PCX", ppPCX, true, true);
  AddBuiltin(*list, iofmtBMP, "Windows Bitmap", "BMP;DIB;RLE", ppBMP, true, true);
  AddBuiltin(*list, iofmtBMPRAW, "Raw Bitmap", "", 0, true, true);
  AddBuiltin(*list, iofmtICO, "Windows Icon", "ICO", 0, true, true);
  AddBuiltin(*list, iofmtCUR, "Windows Cursor", "CUR", 0, true, false);
  AddBuiltin(*list, iofmtPNG, "Portable Network Graphics", "PNG", ppPNG, true, true);
  AddBuiltin(*list, iofmtDICOM, "DICOM Bitmap", "DCM;DIC;DICOM;V2", 0, true, false);
  AddBuiltin(*list, iofmtWMF, "Windows Metafile", "WMF", 0, true, false);
  AddBuiltin(*list, iofmtEMF, "Enhanced Windows Metafile", "EMF", 0, true, false);
  AddBuiltin(*list, iofmtTGA, "Targa Bitmap", "TGA;TARGA;VDA;ICB;VST;PIX", ppTGA, true, true);
  AddBuiltin(*list, iofmtPXM, "Portable Pixmap, GrayMap, BitMap", "PXM;PPM;PGM;PBM", 0, true, true);
  AddBuiltin(*list, iofmtWBMP, "Wireless Bitmap", "WBMP", 0, true, true);
  AddBuiltin(*list, iofmtJP2, "JPEG2000", "JP2", ppJ2000, true, true);
  AddBuiltin(*list, iofmtJ2K, "JPEG2000 Code Stream", "J2K;JPC;J2C", ppJ2000, true, true);
  AddBuiltin(*list, iofmtPS, "PostScript Level 2", "PS;EPS", 0, false, true);
  AddBuiltin(*list, iofmtPDF, "Adobe PDF", "PDF", 0, false, true);
  AddBuiltin(*list, iofmtDCX, "Multipage PCX", "DCX", 0, true, true);
  AddBuiltin(*list, iofmtRAW, "Camera RAW", "CRW;CR2;NEF;RAW;PEF;RAF;X3F;BAY;ORF;SRF;MRW;DCR;SR2", 0, true, false);
  AddBuiltin(*list, iofmtPSD, "Photoshop PSD", "PSD", 0, true, true);
  AddBuiltin(*list, iofmtPxV, "Vectorial objects", "PXV", 0, true, true);
  AddBuiltin(*list, iofmtLYR, "Layers", "LYR", 0, true, true);
  AddBuiltin(*list, iofmtALL, "Layers and objects", "ALL", 0, true, true);
  if (WICAvailable()) AddBuiltin(*list, iofmtHDP, "Microsoft HD Photo", "WDP;HDP;JXR", 0, true, true);
}

void FreeFormatRegistry() {
  // Freeing registers nothing (it also runs at exit).
  std::lock_guard<std::recursive_mutex> lock(RegistryMutex());
  TPxGlobalSettings* gs = PxGetGlobalSettings();
  FreeList(gs->FileFormats());
  gs->SetFileFormats(nullptr);
}

std::vector<TPxFileFormatInfo*>& PxFileFormatList() {
  std::lock_guard<std::recursive_mutex> lock(RegistryLock());
  if (!PxGetGlobalSettings()->FileFormats()) BuildFormatRegistry();
  return *PxGetGlobalSettings()->FileFormats();
}

TPxFileFormatInfo* FormatInfoById(int32_t FileType) {
  std::lock_guard<std::recursive_mutex> lock(RegistryLock());
  for (TPxFileFormatInfo* i : PxFileFormatList())
    if (i->FileType == FileType) return i;
  return nullptr;
}

std::string FormatExtensionAt(int32_t FileType, int32_t Index) {
  std::lock_guard<std::recursive_mutex> lock(RegistryLock());
  const TPxFileFormatInfo* info = FormatInfoById(FileType);
  if (!info || Index < 0) return std::string();
  const std::vector<std::string> exts = SplitExtensions(info->Extensions);
  return Index < static_cast<int32_t>(exts.size()) ? exts[static_cast<size_t>(Index)] : std::string();
}

int32_t FormatExtensionCount(int32_t FileType) {
  int32_t n = 0;
  while (!FormatExtensionAt(FileType, n).empty()) ++n;
  return n;
}

TPxFileFormatInfo* FormatInfoByExtension(const std::string& Ext) {
  std::string e = PxAnsiLowerCase(Ext);
  if (!e.empty() && e[0] == '.') e.erase(0, 1);
  std::lock_guard<std::recursive_mutex> lock(RegistryLock());
  for (TPxFileFormatInfo* i : PxFileFormatList())
    for (const std::string& x : SplitExtensions(i->Extensions))
      if (PxAnsiLowerCase(x) == e) return i;
  return nullptr;
}

void RegisterFormat(std::unique_ptr<TPxFileFormatInfo> Info) {
  if (!Info) return;
  std::lock_guard<std::recursive_mutex> lock(RegistryLock());
  PxFileFormatList().push_back(Info.release());
}

void RemoveFileFormat(int32_t FileType) {
  std::lock_guard<std::recursive_mutex> lock(RegistryLock());
  auto& list = PxFileFormatList();
  for (auto it = list.begin(); it != list.end(); ++it) {
    if ((*it)->FileType == FileType) {
      delete *it;
      list.erase(it);
      return;
    }
  }
}

std::string SupportedExtensionsMask(bool ForReading, bool ForWriting, bool WithVideo) {
  std::string mask;
  {
    std::lock_guard<std::recursive_mutex> lock(RegistryLock());
    for (const TPxFileFormatInfo* i : PxFileFormatList()) {
      if (i->Extensions.empty()) continue;
      if (!((i->WriteFunction && ForWriting) || (i->ReadFunction && ForReading))) continue;
      for (const std::string& x : SplitExtensions(i->Extensions)) mask += "*." + PxAnsiLowerCase(x) + ";";
    }
  }
  if (WithVideo) mask += ForReading ? "*.avi;*.mpe;*.mpg;*.mpeg;*.wmv;" : "*.avi;";
  if (!mask.empty()) mask.pop_back();
  return mask;
}

void UpdateGIFFormatAvailability() {
  std::lock_guard<std::recursive_mutex> lock(RegistryLock());
  TPxFileFormatInfo* gif = FormatInfoById(iofmtGIF);
  if (!gif) return;
  const TPxGlobalSettings* gs = PxGetGlobalSettings();
  gif->ReadFunction = gs->DefGIF_LZWDECOMPFUNC() ? TPxReadImageStream(PxReadMarker) : TPxReadImageStream();
  gif->WriteFunction = gs->DefGIF_LZWCOMPFUNC() ? TPxWriteImageStream(PxWriteMarker) : TPxWriteImageStream();
}

bool WICAvailable() { return static_cast<bool>(PxCodecRoute(iofmtHDP).ReadStream); }

// ---------------------------------------------------------------- codec routes

void PxRegisterCodec(int32_t FileType, TPxReadImageStream Read, TPxWriteImageStream Write, TPxTryImageStream Try) {
  std::lock_guard<std::mutex> lock(RouteLock());
  Routes()[FileType] = TPxCodecRoute{std::move(Read), std::move(Write), std::move(Try)};
}

void PxUnregisterCodec(int32_t FileType) {
  std::lock_guard<std::mutex> lock(RouteLock());
  Routes().erase(FileType);
}

TPxCodecRoute PxCodecRoute(int32_t FileType) {
  EnsureBuiltinCodecs();
  std::lock_guard<std::mutex> lock(RouteLock());
  const auto it = Routes().find(FileType);
  return it == Routes().end() ? TPxCodecRoute{} : it->second;
}

// ---------------------------------------------------------------- detection

namespace {

std::string TextUpToZero(const uint8_t* p, size_t n) {
  const size_t len = strnlen(reinterpret_cast<const char*>(p), n);
  return std::string(reinterpret_cast<const char*>(p), len);
}

uint32_t LE32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

int32_t ReadAt(TStream& S, int64_t Pos, void* Buffer, int32_t Count) {
  if (Pos < 0 || S.Seek(Pos, soBeginning) != Pos) return 0;
  return S.Read(Buffer, Count);
}

bool VectorObjectsAt(TStream& S, int64_t Pos) {
  uint8_t b[4];
  if (ReadAt(S, Pos, b, 4) != 4) return false;
  return b[0] == 'P' && b[1] == 'X' && b[2] == 'V' && b[3] > '0' && b[3] <= 'S';
}

bool LayersAt(TStream& S, int64_t Pos) {
  uint8_t b[25];
  if (ReadAt(S, Pos, b, 25) != 25) return false;
  return TextUpToZero(b, 13) == "PIXOLAYERS" && static_cast<int32_t>(LE32(b + 13)) > 0;
}

// A signature test, replaced by the codec's own when its route carries one.
bool Probe(TStream& S, int64_t P, int32_t Id, bool (*BuiltIn)(TStream&)) {
  S.Seek(P, soBeginning);
  const TPxTryImageStream own = PxCodecRoute(Id).TryStream;
  const bool r = own ? own(S, Id) : BuiltIn(S);
  S.Seek(P, soBeginning);
  return r;
}

// The format whose unmistakable signature the stream starts with, or 0.
int32_t SignatureFormat(const uint8_t* Head, int32_t N, TStream& Stream, int64_t P) {
  const auto starts = [&](const char* Sig, int32_t Len) { return N >= Len && std::memcmp(Head, Sig, static_cast<size_t>(Len)) == 0; };
  if (starts("II*\0", 4) || starts("MM\0*", 4) || starts("II+\0", 4) || starts("MM\0+", 4)) return iofmtTIFF;
  if (starts("GIF87a", 6) || starts("GIF89a", 6)) return iofmtGIF;
  if (starts("\x89PNG\r\n\x1a\n", 8)) return iofmtPNG;
  // A JPEG's start of image, whatever follows it (a damaged JPEG is still a JPEG).
  if (starts("\xFF\xD8", 2)) return iofmtJPEG;
  if (starts("8BPS", 4)) return iofmtPSD;
  if (starts("\0\0\0\x0CjP  \r\n\x87\n", 12)) return iofmtJP2;
  if (starts("\xFF\x4F\xFF\x51", 4)) return iofmtJ2K;
  if (starts("\xB1\x68\xDE\x3A", 4)) return iofmtDCX;
  if (starts("BM", 2)) return iofmtBMP;
  // Netpbm's magic numbers, each followed by white space (or, in a damaged header, by a number).
  if (N >= 3 && Head[0] == 'P' && Head[1] && std::strchr("1234567Ff", Head[1]) &&
      (std::isspace(Head[2]) || std::isdigit(Head[2])))
    return iofmtPXM;
  // An icon or cursor directory that lists nothing, and is all the file holds.
  if (N == 6 && (starts("\0\0\1\0\0\0", 6) || starts("\0\0\2\0\0\0", 6))) return Head[2] == 1 ? iofmtICO : iofmtCUR;
  uint8_t dicm[4];
  if (ReadAt(Stream, P + 128, dicm, 4) == 4 && std::memcmp(dicm, "DICM", 4) == 0) {
    Stream.Seek(P, soBeginning);
    return iofmtDICOM;
  }
  Stream.Seek(P, soBeginning);
  return 0;
}

int32_t RunProbes(TStream& Stream, int64_t P) {
  const int64_t S = Stream.Size();
  const int64_t R = S - P;  // bytes from the start position
  uint8_t head[152] = {};
  const int32_t n = ReadAt(Stream, P, head, sizeof(head));
  Stream.Seek(P, soBeginning);

  // Stream headers of the front end and plain signatures.
  if (R > 12 && n >= 12 && TextUpToZero(head, 5) == "JFIF") return iofmtJPEG;
  // A JPEG's start of image, also where the marker after it is damaged.
  if (n >= 3 && head[0] == 0xFF && head[1] == 0xD8) return iofmtJPEG;
  if (R > 13 && n >= 3 && head[0] == 'G' && head[1] == 'I' && head[2] == 'F') return iofmtGIF;
  if (R > 12 && n >= 12 && TextUpToZero(head, 5) == "PCX2") return iofmtPCX;
  if (R > 4 && n >= 4 && TextUpToZero(head, 4) == "PCX") return iofmtPCX;
  if (R > 14 && n >= 2 && (head[0] | (head[1] << 8)) == 0x4D42) return iofmtBMP;
  // OS/2's icons, pointers and bitmap arrays: the bitmap reader names them.
  if (BMPOS2Kind(head, n)) return iofmtBMP;
  if (R > 128 && n >= 2 && head[0] == 10 && head[1] <= 5) return iofmtPCX;
  if (R > 12 && n >= 12 && TextUpToZero(head, 5) == "TIFF") return iofmtTIFF;

  if (Probe(Stream, P, iofmtHDP, HDPTryStream)) return iofmtHDP;
  if (Probe(Stream, P, iofmtTIFF, TIFFTryStream)) {
    const bool raw = TIFFStreamIsCameraRAW(Stream);
    Stream.Seek(P, soBeginning);
    if (!raw) return iofmtTIFF;
  }
  if (R > 8 && Probe(Stream, P, iofmtPNG, PNGTryStream)) return iofmtPNG;
  if (Probe(Stream, P, iofmtDICOM, DICOMTryStream)) return iofmtDICOM;
  if (Probe(Stream, P, iofmtICO, ICOTryStream)) return iofmtICO;
  if (Probe(Stream, P, iofmtCUR, CURTryStream)) return iofmtCUR;
  // A bitmap without its file header: its info header, checked field by field, before the weak
  // tests below.
  if (BMPIsInfoHeader(head, n, R)) return iofmtBMP;
  const bool pnmLike = n >= 2 && head[0] == 'P' && head[1] >= '2' && head[1] <= '6';
  if (!pnmLike && Probe(Stream, P, iofmtTGA, TGATryStream)) return iofmtTGA;
  if (Probe(Stream, P, iofmtPXM, PXMTryStream)) return iofmtPXM;
  if (Probe(Stream, P, iofmtJP2, JP2TryStream)) return iofmtJP2;
  if (Probe(Stream, P, iofmtJ2K, J2KTryStream)) return iofmtJ2K;
  if (IsAVIStream(Stream)) return iofmtAVI;
  if (Probe(Stream, P, iofmtDCX, DCXTryStream)) return iofmtDCX;
  if (Probe(Stream, P, iofmtWMF, WMFTryStream)) return iofmtWMF;
  if (Probe(Stream, P, iofmtEMF, EMFTryStream)) return iofmtEMF;
  if (Probe(Stream, P, iofmtPSD, PSDTryStream)) return iofmtPSD;

  // Formats of the view controls.
  if (VectorObjectsAt(Stream, P)) return iofmtPxV;
  if (LayersAt(Stream, P)) return iofmtLYR;
  if (n >= 4) {
    const int64_t v = static_cast<int32_t>(LE32(head));
    if (v <= S && LayersAt(Stream, P + 4) && VectorObjectsAt(Stream, v)) return iofmtALL;
  }

  // A JPEG start of image somewhere in the first 150 bytes, unless it is the preview of a camera
  // RAW file of its own signature (a Fujifilm RAF's or a Canon CRW's sits that early).
  for (int32_t i = 0; i < 150 && i + 2 < n && !PxCameraRawKind(head, n); ++i)
    if (head[i] == 0xFF && head[i + 1] == 0xD8 && head[i + 2] == 0xFF) return iofmtJPEG;

  // The tests of the registered formats (plug-ins), in order.
  std::vector<std::pair<int32_t, TPxTryImageStream>> tries;
  {
    std::lock_guard<std::recursive_mutex> lock(RegistryLock());
    for (const TPxFileFormatInfo* i : PxFileFormatList())
      if (i->TryFunction) tries.emplace_back(i->FileType, i->TryFunction);
  }
  for (const auto& [id, fn] : tries) {
    Stream.Seek(P, soBeginning);
    const bool hit = fn(Stream, id);
    Stream.Seek(P, soBeginning);
    if (hit) return id;
  }

  // Camera RAW, when the RAW decoder has registered its test.
  if (const TPxTryImageStream raw = PxCodecRoute(iofmtRAW).TryStream) {
    Stream.Seek(P, soBeginning);
    const bool hit = raw(Stream, iofmtRAW);
    Stream.Seek(P, soBeginning);
    if (hit) return iofmtRAW;
  }
  return 0;
}

}  // namespace

int32_t DetectStreamFormat(TStream& Stream) {
  int64_t P = 0;
  int32_t result = 0;
  try {
    P = Stream.Position();
    result = RunProbes(Stream, P);
  } catch (...) {
    result = 0;
  }
  try {
    Stream.Seek(P, soBeginning);
  } catch (...) {
  }
  return result;
}

int32_t DetectFileFormat(const std::string& FileName, bool VerifyExtension) {
  if (FileName.empty() || !PxFileExists(FileName)) return 0;
  int32_t result = 0;
  try {
    TPxWideFileStream fs(FileName, fmOpenRead | fmShareDenyWrite);
    result = DetectStreamFormat(fs);
  } catch (...) {
    result = 0;
  }
  const TPxFileFormatInfo* info = FormatInfoByExtension(PxExtractFileExt(FileName, true));
  if (info && info->FileType == iofmtRAW && result == iofmtTIFF) return iofmtRAW;
  if (info && !info->InternalFormat) return info->FileType;
  if (VerifyExtension && result != 0) {
    if (!info || result == iofmtICO || result == iofmtCUR) return info ? info->FileType : 0;
    if (info->FileType != result) return 0;
  }
  return result;
}

namespace {

// Whether Head holds SVG: XML text (after a byte-order mark, declarations and comments) whose first
// element is svg.
bool SvgText(const uint8_t* Head, int32_t N) {
  std::string text(reinterpret_cast<const char*>(Head), static_cast<size_t>(std::max(N, 0)));
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
  const size_t lead = text.find_first_not_of(" \t\r\n");
  if (lead == std::string::npos || text[lead] != '<') return false;
  for (size_t at = lead; at != std::string::npos && at < text.size();) {
    if (text.compare(at, 4, "<svg") == 0) return true;
    // Declarations, processing instructions and comments may come first; any other element is
    // another kind of XML.
    if (text.compare(at, 2, "<?") != 0 && text.compare(at, 2, "<!") != 0) return false;
    const size_t end = text.compare(at, 4, "<!--") == 0 ? text.find("-->", at) : text.find('>', at);
    if (end == std::string::npos) return false;
    at = text.find('<', end);
  }
  return false;
}

}  // namespace

const char* PxUnreadPictureKind(const uint8_t* Head, int32_t N) {
  const auto at = [&](int32_t Pos, const char* Sig, int32_t Len) {
    return N >= Pos + Len && std::memcmp(Head + Pos, Sig, static_cast<size_t>(Len)) == 0;
  };
  if (at(0, "RIFF", 4) && at(8, "WEBP", 4)) return "WebP";
  if (at(4, "ftyp", 4)) {
    // The ISO media file's brands: the major one, then the compatible ones to the end of the box.
    const uint32_t box = (uint32_t{Head[0]} << 24) | (uint32_t{Head[1]} << 16) | (uint32_t{Head[2]} << 8) | Head[3];
    const int32_t end = static_cast<int32_t>(std::min<uint32_t>(box, static_cast<uint32_t>(std::max(N, 0))));
    bool heif = false;
    for (int32_t b = 8; b + 4 <= end; b += b == 8 ? 8 : 4) {
      if (at(b, "avif", 4) || at(b, "avis", 4)) return "AVIF";
      for (const char* brand : {"heic", "heix", "hevc", "hevx", "heim", "heis", "hevm", "hevs", "mif1", "msf1"})
        heif = heif || at(b, brand, 4);
    }
    if (heif) return "HEIF (HEIC)";
  }
  if (at(0, "DDS ", 4)) return "DirectDraw Surface (DDS)";
  if (at(0, "\x76\x2F\x31\x01", 4)) return "OpenEXR";
  if (at(0, "SDPX", 4) || at(0, "XPDS", 4)) return "DPX";
  if (at(0, "\x80\x2A\x5F\xD7", 4) || at(0, "\xD7\x5F\x2A\x80", 4)) return "Cineon";
  if (at(0, "gimp xcf ", 9)) return "GIMP (XCF)";
  if (at(0, "\x53\x80\xF6\x34", 4) && at(88, "PICT", 4)) return "Softimage PIC";
  if (at(0, "#?RADIANCE", 10) || at(0, "#?RGBE", 6)) return "Radiance HDR";
  if (at(0, "farbfeld", 8)) return "farbfeld";
  if (at(0, "qoif", 4)) return "QOI";
  if (at(0, "BPG\xFB", 4)) return "BPG";
  if (at(0, "FLIF", 4)) return "FLIF";
  if (at(0, "\xFF\x0A", 2) || at(0, "\0\0\0\x0CJXL \r\n\x87\n", 12)) return "JPEG XL";
  if (at(0, "PGF", 3)) return "PGF (Progressive Graphics File)";
  // QuickDraw pictures: the version opcode after the size and frame, behind the 512-byte header
  // of a file (or without it, as the clipboard holds them).
  if (at(522, "\x00\x11\x02\xFF", 4) || at(522, "\x11\x01", 2) || at(10, "\x00\x11\x02\xFF", 4))
    return "PICT (QuickDraw)";
  if (at(0, "Paint Shop Pro Image File\n\x1A", 27)) return "Paint Shop Pro";
  if (at(0, "id=ImageMagick", 14)) return "MIFF (ImageMagick)";
  if (at(0, "XISF0100", 8)) return "XISF";
  if (at(0, "SIMPLE  =", 9)) return "FITS";
  if (at(0, "\xFFWPC", 4) && N > 9 && Head[9] == 0x16) return "WordPerfect graphics (WPG)";
  if (at(0, "AT&TFORM", 8) && (at(12, "DJVU", 4) || at(12, "DJVM", 4) || at(12, "DJVI", 4))) return "DjVu";
  if (at(0, "PCD_OPA", 7) || at(2048, "PCD_IPI", 7)) return "Kodak Photo CD";
  if (at(0, "\xC5\xD0\xD3\xC6", 4)) return "EPS (Encapsulated PostScript)";
  if (at(0, "%!PS", 4)) {
    // The first line says whether it is an encapsulated picture or a document.
    const int32_t line = static_cast<int32_t>(
        std::find_if(Head, Head + N, [](uint8_t c) { return c == '\r' || c == '\n'; }) - Head);
    const std::string first(reinterpret_cast<const char*>(Head), static_cast<size_t>(line));
    return first.find("EPSF") != std::string::npos ? "EPS (Encapsulated PostScript)" : "PostScript";
  }
  if (at(0, "%PDF-", 5)) return "PDF";
  if (at(0, "\x8AMNG\r\n\x1A\n", 8)) return "MNG";
  if (at(0, "\x8BJNG\r\n\x1A\n", 8)) return "JNG";
  if (at(0, "icns", 4)) return "Apple icon (ICNS)";
  if (at(0, "\x59\xA6\x6A\x95", 4)) return "Sun raster";
  if (at(0, "/* XPM */", 9)) return "XPM";
  if (at(0, "FORM", 4) && (at(8, "ILBM", 4) || at(8, "PBM ", 4))) return "IFF ILBM (Amiga)";
  if (at(0, "FORM", 4) && at(8, "ACBM", 4)) return "IFF ACBM (Amiga)";
  if (at(0, "FORM", 4) && at(8, "RGFX", 4)) return "IFF RGFX (Amiga)";
  if (at(0, "FORM", 4) && (at(8, "DEEP", 4) || at(8, "TVPP", 4))) return "IFF DEEP (Amiga)";
  if ((at(0, "FOR4", 4) || at(0, "FOR8", 4)) && (at(8, "CIMG", 4) || at(16, "CIMG", 4))) return "Maya IFF";
  // SGI: its magic number, a storage of 0 (plain) or 1 (run-length), 1 or 2 bytes a sample and 1
  // to 3 dimensions.
  if (at(0, "\x01\xDA", 2) && N >= 6 && Head[2] <= 1 && (Head[3] == 1 || Head[3] == 2) && Head[4] == 0 &&
      Head[5] >= 1 && Head[5] <= 3)
    return "SGI";
  if (at(0, "\x80\xE8\x00\x00", 4)) return "Pixar";
  // PlayStation TIM: its identifier, then flags of which only the pixel mode (0 to 4) and the
  // colour table's bit may be set.
  if (at(0, "\x10\0\0\0", 4) && N >= 8 && (Head[4] & 0xF0) == 0 && (Head[4] & 0x07) <= 4 && Head[5] == 0 &&
      Head[6] == 0 && Head[7] == 0)
    return "PlayStation TIM";
  // Scitex CT: a name of 80 characters, then the kind of the file.
  if (at(80, "CT", 2) && std::all_of(Head, Head + 80, [](uint8_t c) { return c == 0 || (c >= ' ' && c < 0x7F); }))
    return "Scitex CT";
  if (SvgText(Head, N)) return "SVG";
  // Gzipped SVG: the first part of what the gzip stream holds.
  if (at(0, "\x1F\x8B\x08", 3)) {
    uint8_t text[2048];
    z_stream z{};
    if (inflateInit2(&z, 16 + MAX_WBITS) == Z_OK) {
      z.next_in = const_cast<uint8_t*>(Head);
      z.avail_in = static_cast<uInt>(N);
      z.next_out = text;
      z.avail_out = sizeof(text);
      inflate(&z, Z_SYNC_FLUSH);
      const int32_t got = static_cast<int32_t>(sizeof(text) - z.avail_out);
      inflateEnd(&z);
      if (SvgText(text, got)) return "SVGZ (gzipped SVG)";
    }
  }
  // X bitmap: C source that defines the picture's width first.
  {
    const std::string text(reinterpret_cast<const char*>(Head), static_cast<size_t>(std::min(std::max(N, 0), 256)));
    const size_t lead = text.find_first_not_of(" \t\r\n");
    if (lead != std::string::npos && text.compare(lead, 8, "#define ") == 0) {
      const size_t eol = text.find('\n', lead);
      const size_t width = text.find("_width", lead);
      if (width != std::string::npos && (eol == std::string::npos || width < eol)) return "XBM (X bitmap)";
    }
  }
  return nullptr;
}

const char* PxCameraRawKind(const uint8_t* Head, int32_t N) {
  const auto at = [&](int32_t Pos, const char* Sig, int32_t Len) {
    return N >= Pos + Len && std::memcmp(Head + Pos, Sig, static_cast<size_t>(Len)) == 0;
  };
  if ((at(0, "II", 2) || at(0, "MM", 2)) && at(6, "HEAPCCDR", 8)) return "Canon CRW";
  if (at(4, "ftypcrx ", 8)) return "Canon CR3";
  if (at(0, "FUJIFILMCCD-RAW", 15)) return "Fujifilm RAF";
  if (at(0, "IIRO", 4) || at(0, "IIRS", 4) || at(0, "MMOR", 4)) return "Olympus ORF";
  if (at(0, "\0MRM", 4)) return "Minolta MRW";
  return nullptr;
}

std::string PxUnreadKindReason(const std::string& FileName) {
  // Enough for the signatures that sit deep (a Photo CD's at 2048) and for XML's preamble.
  uint8_t head[4096] = {};
  int32_t n = 0;
  try {
    TPxWideFileStream fs(FileName, fmOpenRead | fmShareDenyWrite);
    n = ReadAt(fs, 0, head, sizeof(head));
    const char* kind = PxUnreadPictureKind(head, n);
    // A camera RAW file by its own signature whose data the RAW decoder (when this build has one)
    // cannot decode: a damaged RAW file, not a file of no picture.
    const char* raw = PxCodecRoute(iofmtRAW).TryStream ? PxCameraRawKind(head, n) : nullptr;
    if (!kind && !raw) return {};
    // Named only where no format this program reads claims the contents.
    fs.Seek(0, soBeginning);
    if (DetectStreamFormat(fs) != 0) return {};
    // Said over what a reader noted on its way (a decoder that did not recognise the data).
    PxCodecNoteClear();
    if (raw) PxCodecNoteBroken("its " + std::string(raw) + " camera RAW data cannot be decoded");
    else PxCodecNoteUnsupported("picture", std::string(kind) + " pictures cannot be opened");
    return PxCodecNoteText();
  } catch (...) {
    return {};
  }
}

std::string PxUnreadableFileReason(const std::string& FileName) {
  if (::access(FileName.c_str(), R_OK) != 0) return "the file cannot be read (no permission)";
  // A kind no reader here reads, also where its name sent it to a reader of another format.
  if (std::string kind = PxUnreadKindReason(FileName); !kind.empty()) return kind;
  if (std::string noted = PxCodecNoteText(); !noted.empty()) return noted;
  const int32_t format = DetectFileFormat(FileName, false);
  if (format == 0) {
    // A format's own signature whose contents the format's tests found wanting: a damaged file of
    // that format.
    int32_t signature = 0, n = 0;
    uint8_t head[16] = {};
    try {
      TPxWideFileStream fs(FileName, fmOpenRead | fmShareDenyWrite);
      n = ReadAt(fs, 0, head, sizeof(head));
      signature = SignatureFormat(head, n, fs, 0);
    } catch (...) {
      signature = 0;
    }
    // Sigma's camera RAW files: the RAW decoder of this build has no reading of them.
    if (!signature && n >= 4 && std::memcmp(head, "FOVb", 4) == 0) {
      PxCodecNoteUnsupported("camera RAW", "Sigma X3F files cannot be read");
      return PxCodecNoteText();
    }
    if (!signature) return "not a picture file";
    // Its reader, asked for the file's parameters, may know the variant it does not read.
    PxCodecNoteClear();
    try {
      TPixoIO io;
      io.ParamsFromFileFormat(FileName, signature);
    } catch (...) {
    }
    if (std::string noted = PxCodecNoteText(); !noted.empty()) return noted;
    return "the file is damaged";
  }
  if (format == iofmtWMF || format == iofmtEMF) return kPxNoMetafilesReason;
  return "the file is damaged";
}

bool IsReadableFileName(const std::string& FileName, bool IncludeVideo) {
  const std::string ext = PxExtractFileExt(FileName, true);
  if (!ext.empty() && PxIsExtensionInList(ext, "*.avi;*.mpe;*.mpg;*.mpeg;*.wmv;")) return IncludeVideo;
  if (ext.empty()) return false;
  const TPxFileFormatInfo* info = FormatInfoByExtension(ext);
  return info && info->ReadFunction;
}

bool IsAVIStream(TStream& Stream) {
  const int64_t P = Stream.Position();
  uint8_t b[12];
  const int32_t n = Stream.Read(b, 12);
  Stream.Seek(P, soBeginning);
  return n == 12 && std::memcmp(b, "RIFF", 4) == 0 && std::memcmp(b + 8, "AVI ", 4) == 0;
}
