// The format registry (every known picture format: id, display name, extensions, whether it can
// be read and written) and the detection of a stream's or file's format from its contents.
//
// The registry list lives in the image library's global settings (FileFormats) and owns its
// entries. It is built by BuildFormatRegistry at the module's start-up, or on first use when
// nobody built it yet.
//
// Built-in formats reach their codecs through codec routes: each codec registers its reader,
// writer and, optionally, its signature test for its format id with PxRegisterCodec (see
// PxRegisterBuiltinCodecs in PxBuiltinCodecs.cpp). A built-in format without a route loads and
// saves nothing and reports failure.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imaging/io/PxIOTypes.h"
#include "platform/Classes.h"

// Pages of the parameters dialog (a set).
enum TPreviewParamsItem : uint16_t {
  ppALL = 1 << 0,
  ppAUTO = 1 << 1,
  ppJPEG = 1 << 2,
  ppTIFF = 1 << 3,
  ppGIF = 1 << 4,
  ppBMP = 1 << 5,
  ppPCX = 1 << 6,
  ppPNG = 1 << 7,
  ppTGA = 1 << 8,
  ppJ2000 = 1 << 9
};
using TPreviewParams = uint16_t;

// One registered format.
class TPxFileFormatInfo : public TObject {
public:
  int32_t FileType = 0;
  std::string FullName;
  std::string Extensions;  // upper case, no dots, ";"-separated; may be empty
  // Built-in formats are routed by id; plug-in formats only through the three functions.
  bool InternalFormat = false;
  TPreviewParams DialogPage = 0;
  // Empty when the format cannot be read / written / tested. For built-in formats these are only
  // markers of presence (PxReadMarker, PxWriteMarker, PxTryMarker) and do nothing.
  TPxReadImageStream ReadFunction;
  TPxWriteImageStream WriteFunction;
  TPxTryImageStream TryFunction;
};

// The presence markers of the built-in formats.
void PxReadMarker(TStream& Stream, TPxBitmap* Bitmap, TIOParamsVals& IOParams, bool Preview, TProgressRec& Progress);
void PxWriteMarker(TStream& Stream, TPxBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress);
bool PxTryMarker(TStream& Stream, int32_t FileType);
// Whether a function is a real reader or writer rather than empty or a presence marker.
bool PxIsRealReader(const TPxReadImageStream& F);
bool PxIsRealWriter(const TPxWriteImageStream& F);

// ---------------------------------------------------------------- registry

// Fills the global list with the built-in formats (an existing list is freed first).
void BuildFormatRegistry();
// Frees every entry and the list; the global reference becomes null.
void FreeFormatRegistry();
// The global list, built on first use.
std::vector<TPxFileFormatInfo*>& PxFileFormatList();

TPxFileFormatInfo* FormatInfoById(int32_t FileType);
std::string FormatExtensionAt(int32_t FileType, int32_t Index);
int32_t FormatExtensionCount(int32_t FileType);
// Any case, with or without one leading dot.
TPxFileFormatInfo* FormatInfoByExtension(const std::string& Ext);
// Appends the entry; the list owns it from now on.
void RegisterFormat(std::unique_ptr<TPxFileFormatInfo> Info);
void RemoveFileFormat(int32_t FileType);
// A file-dialog mask ("*.tif;*.tiff;..."), without a trailing ";".
std::string SupportedExtensionsMask(bool ForReading, bool ForWriting, bool WithVideo);
// Gives the GIF entry a reader and a writer marker exactly when the global LZW hooks are set.
void UpdateGIFFormatAvailability();
// Whether the HD Photo format can be offered (its library is present).
bool WICAvailable();

// ---------------------------------------------------------------- codec routes

struct TPxCodecRoute {
  TPxReadImageStream ReadStream;
  TPxWriteImageStream WriteStream;
  TPxTryImageStream TryStream;  // replaces the built-in signature test of the format when set
};

void PxRegisterCodec(int32_t FileType, TPxReadImageStream Read, TPxWriteImageStream Write,
                     TPxTryImageStream Try = nullptr);
void PxUnregisterCodec(int32_t FileType);
// A copy of the route of a format (empty functions when it has none).
TPxCodecRoute PxCodecRoute(int32_t FileType);
// Registers the routes of the codecs built into the program (called once, on first use of a route).
void PxRegisterBuiltinCodecs();

// ---------------------------------------------------------------- detection

// The format id of the stream's contents from its position, or 0; the position is restored.
int32_t DetectStreamFormat(TStream& Stream);
// The format id of a file by its contents, with its extension deciding ties (and, with
// VerifyExtension, vetoing disagreement); 0 for an empty name or a missing file.
int32_t DetectFileFormat(const std::string& FileName, bool VerifyExtension);
bool IsReadableFileName(const std::string& FileName, bool IncludeVideo);
// Why a file that the readers gave up on did not open, in words for a message: no permission to
// read it, what the reader noted (a variant it does not read, no picture, too large, cut short),
// not a picture file (no format's signature), a metafile this build cannot draw, or damaged.
std::string PxUnreadableFileReason(const std::string& FileName);
// The kind of picture, of those no reader here reads, whose signature the first N bytes carry
// (WebP, HEIF, AVIF, DDS, OpenEXR, DPX, Cineon, GIMP's XCF, Softimage PIC, Radiance HDR, farbfeld,
// QOI, BPG, FLIF, JPEG XL, PGF, PICT, Paint Shop Pro, MIFF, XISF, FITS, WPG, DjVu, Kodak Photo CD,
// EPS and PostScript, PDF, MNG, JNG, ICNS, Sun raster, XPM, IFF ILBM, SVG), or nullptr. The
// signatures lie in the first 4096 bytes.
const char* PxUnreadPictureKind(const uint8_t* Head, int32_t N);
// The kind of camera RAW file ("Canon CRW", "Canon CR3", "Fujifilm RAF", "Olympus ORF", "Minolta MRW") whose own
// signature the first N bytes carry, or nullptr.
const char* PxCameraRawKind(const uint8_t* Head, int32_t N);
// "this kind of picture file is not supported: WebP pictures cannot be opened" for a file of such a
// kind that no format this program reads claims, "the file is damaged: its Canon CRW camera RAW
// data cannot be decoded" for a camera RAW file the RAW decoder does not take, else empty.
std::string PxUnreadKindReason(const std::string& FileName);
// Metafiles are recognised by content, but this build has no renderer to draw them.
constexpr const char* kPxNoMetafilesReason =
    "a Windows metafile (WMF or EMF): metafiles are not available in this build (no metafile renderer)";
// "RIFF", four bytes of size, "AVI "; the position is restored.
bool IsAVIStream(TStream& Stream);
