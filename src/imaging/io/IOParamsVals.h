// TIOParamsVals: everything known about one picture file apart from its pixels: name and format,
// size, resolution, palette, the options of every format reader and writer, and the metadata
// (EXIF with GPS, IPTC, ICC profiles, JPEG markers, comments, DICOM tags, TIFF annotations).
// Every load fills one, every save reads one. It is also stored as a versioned binary record
// (SaveToStream / LoadFromStream) and every field can be read and written by name
// (GetProperty / SetProperty).
//
// Most properties read and write their field; the setters that keep other fields in step are
// listed where they are declared. Texts are UTF-8; the binary record stores them as Windows-1252.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imaging/core/PxAnnot.h"
#include "imaging/core/PxDICOMTags.h"
#include "imaging/core/PxEXIF.h"
#include "imaging/core/PxICC.h"
#include "imaging/core/PxIPTC.h"
#include "imaging/core/PxLists.h"
#include "imaging/core/PxMarkers.h"
#include "imaging/core/PxPixelTypes.h"
#include "imaging/core/PxSettings.h"
#include "imaging/core/PxTIFFHandler.h"
#include "imaging/io/PxIOTypes.h"
#include "platform/Classes.h"

class TPixoIO;
class TPxBitmap;

// One EXIF directory entry as a file held it: tag, TIFF type, count and the value bytes, turned to
// little-endian order (the order every EXIF block and TIFF of ours is written in).
struct TPxEXIFEntry {
  uint16_t Tag = 0;
  uint16_t Type = 0;
  uint32_t Count = 0;
  std::string Value;
  bool operator==(const TPxEXIFEntry&) const = default;
};
using TPxEXIFDirectory = std::vector<TPxEXIFEntry>;
enum TPxEXIFDirKind { pxexifIFD0, pxexifExif, pxexifGPS, pxexifInterop, pxexifDirCount };

// The EXIF directories of a picture as they were read, so that a save carries over what no field
// holds and what nobody changed. Encoded holds what the writer made of the fields right after the
// reading: a field whose encoding still equals it was not edited and goes out as it came.
// The resolution of an EXIF thumbnail's directory (IFD1) as the file gave it, in its own unit
// (X and Y 0: it gave none); written back with the thumbnail.
struct TPxEXIFThumbResolution {
  double X = 0, Y = 0;
  int32_t Unit = 2;
};

// A resolution as the file stated it, where whole dots per inch would say less: an aspect alone (no
// unit), or each axis in the file's own unit, unrounded.
struct TPxStatedResolution {
  enum TUnit : uint8_t { None, Aspect, Inch, Centimetre, Metre };
  TUnit Unit = None;
  double X = 0, Y = 0;
  bool Physical() const { return Unit == Inch || Unit == Centimetre || Unit == Metre; }
  // Pixels per metre of an axis (a physical unit only).
  double PerMetre(double V) const { return Unit == Inch ? V / 0.0254 : Unit == Centimetre ? V * 100 : V; }
  // An aspect in whole numbers no larger than Max, of the same proportion as near as they can be.
  void AspectWithin(uint32_t Max, uint32_t& OutX, uint32_t& OutY) const;
};

// A directory of the EXIF that no field covers and no reader here interprets (Kodak's, tag 0x8290),
// reached by the pointer Tag of type Type: carried whole, with the directories it points at itself.
struct TPxEXIFSubDirectory {
  uint16_t Tag = 0;
  uint16_t Type = 0;
  TPxEXIFDirectory Entries;
  std::vector<TPxEXIFSubDirectory> Subs;
  bool operator==(const TPxEXIFSubDirectory&) const = default;
};

struct TPxEXIFOriginal {
  std::array<TPxEXIFDirectory, pxexifDirCount> Dirs;
  std::array<TPxEXIFDirectory, pxexifDirCount> Encoded;
  // The sub-directories each directory points at, beside its entries.
  std::array<std::vector<TPxEXIFSubDirectory>, pxexifDirCount> SubDirs;
  // From a TIFF page or an EXIF block without an EXIF directory (as a project file keeps a TIFF
  // page's tags): a save adds one only for a field it holds.
  bool PageOnly = false;
  // The EXIF thumbnail's directory (IFD1) as the photo held it, but for what its writer makes anew
  // (how the thumbnail is stored, its resolution, its orientation).
  TPxEXIFDirectory Thumb;
};

// ---------------------------------------------------------------- enumerations (one byte each)

enum TIOTIFFCompression : uint8_t {
  ioTIFF_UNCOMPRESSED, ioTIFF_CCITT1D, ioTIFF_G3FAX1D, ioTIFF_G3FAX2D, ioTIFF_G4FAX, ioTIFF_LZW,
  ioTIFF_OLDJPEG, ioTIFF_JPEG, ioTIFF_PACKBITS, ioTIFF_ZIP, ioTIFF_DEFLATE, ioTIFF_UNKNOWN
};
enum TIOTIFFPhotometInterpret : uint8_t {
  ioTIFF_WHITEISZERO, ioTIFF_BLACKISZERO, ioTIFF_RGB, ioTIFF_RGBPALETTE, ioTIFF_TRANSPMASK, ioTIFF_CMYK,
  ioTIFF_YCBCR, ioTIFF_CIELAB
};
enum TIOJPEGColorspace : uint8_t { ioJPEG_RGB, ioJPEG_GRAYLEV, ioJPEG_YCbCr, ioJPEG_CMYK, ioJPEG_YCbCrK };
enum TIOJPEGDctMethod : uint8_t { ioJPEG_ISLOW, ioJPEG_IFAST, ioJPEG_FLOAT };
enum TIOJPEGCromaSubsampling : uint8_t { ioJPEG_MEDIUM, ioJPEG_HIGH, ioJPEG_NONE };
enum TIOJPEGScale : uint8_t { ioJPEG_AUTOCALC, ioJPEG_FULLSIZE, ioJPEG_HALF, ioJPEG_QUARTER, ioJPEG_EIGHTH };
enum TIOJ2000ColorSpace : uint8_t { ioJ2000_GRAYLEV, ioJ2000_RGB, ioJ2000_YCbCr };
enum TIOJ2000ScalableBy : uint8_t { ioJ2000_Rate, ioJ2000_Resolution };
enum TIOPCXCompression : uint8_t { ioPCX_UNCOMPRESSED, ioPCX_RLE };
enum TIOBMPVersion : uint8_t { ioBMP_BM, ioBMP_BM3, ioBMP_BMOS2V1, ioBMP_BMOS2V2 };
enum TIOBMPCompression : uint8_t { ioBMP_UNCOMPRESSED, ioBMP_RLE };
// Paeth is 2, before Up and Average.
enum TIOPNGFilter : uint8_t {
  ioPNG_FILTER_NONE, ioPNG_FILTER_SUB, ioPNG_FILTER_PAETH, ioPNG_FILTER_UP, ioPNG_FILTER_AVG, ioPNG_FILTER_ALL
};
enum TPxGIFAction : uint8_t { ioGIF_None, ioGIF_DontRemove, ioGIF_DrawBackground, ioGIF_RestorePrev };
enum TPxDICOMRange : uint8_t { pxdrAdjust, pxdrSetBlackWhite };
enum TIOPSCompression : uint8_t { ioPS_RLE, ioPS_G4FAX, ioPS_G3FAX2D, ioPS_JPEG };
enum TIOPDFCompression : uint8_t { ioPDF_UNCOMPRESSED, ioPDF_RLE, ioPDF_G4FAX, ioPDF_G3FAX2D, ioPDF_JPEG, ioPDF_LZW };
enum TIOBMPRAWChannelOrder : uint8_t { coRGB, coBGR };
enum TIOBMPRAWPlanes : uint8_t { plInterleaved, plPlanar };
enum TIOBMPRAWDataFormat : uint8_t { dfBinary, dfTextDecimal, dfTextHex };
enum TIOByteOrder : uint8_t { ioBigEndian, ioLittleEndian };

// Width and height of one icon to write.
struct TIOICOSize {
  int32_t cx = 0;
  int32_t cy = 0;
};

// A property that reads and writes its field.
#define PXIO_FIELD(T, N)                    \
 public:                                    \
  T N() const { return f##N; }              \
  void Set##N(T Value) { f##N = Value; }    \
                                            \
 private:                                   \
  T f##N {}
#define PXIO_TEXT(N)                                            \
 public:                                                        \
  const std::string& N() const { return f##N; }                 \
  void Set##N(const std::string& Value) { f##N = Value; }       \
                                                                \
 private:                                                       \
  std::string f##N
// A property whose setter has side effects (defined in the .cpp).
#define PXIO_SIDE(T, N)         \
 public:                        \
  T N() const { return f##N; }  \
  void Set##N(T Value);         \
                                \
 private:                       \
  T f##N {}

class TIOParamsVals : public TObject {
public:
  // PXIO: the owning front end, or nullptr for a standalone record.
  explicit TIOParamsVals(TPixoIO* PXIO);
  ~TIOParamsVals() override;
  TIOParamsVals(const TIOParamsVals&) = delete;
  TIOParamsVals& operator=(const TIOParamsVals&) = delete;

  TPixoIO* PixoIO() const { return fPixoIO; }

  // Every field to its default (see the .cpp for the order).
  void SetDefaultParams();
  // Forgets the metadata of the last file and keeps every option; runs before every load.
  void ResetInfo();
  // Every EXIF and GPS field to its unset value, the EXIF thumbnail freed, and the first "Exif"
  // APP1 marker dropped so that a following JPEG save does not write the old block again.
  void ResetEXIF();
  void Assign(const TIOParamsVals& Source);
  // Only the fields that choose how pixels are stored.
  void AssignCompressionInfo(const TIOParamsVals& Source);
  void FreeColorMap();
  // EXIF_Bitmap := the owner's picture resampled to Width x Height.
  void UpdateEXIFThumbnail(int32_t Width, int32_t Height, TResampleFilter ResampleFilter);

  // "JPEG Bitmap (JPG) Gray level" and the like; empty for a type the registry does not know.
  std::string FileTypeStr() const;
  // Display time of the current frame in milliseconds.
  int32_t ImageDelayTime() const;

  // Any parameter by name; "INVALID PROPERTY" (get) or nothing (set) for an unknown name.
  std::string GetProperty(const std::string& Prop);
  void SetProperty(const std::string& Prop, const std::string& Value);

  // The binary record, always written as version 49; any version is read. A damaged record
  // (a count or length beyond the data, a value out of range) raises EReadError and leaves this
  // object unchanged.
  void SaveToStream(TStream& Stream);
  void LoadFromStream(TStream& Stream);
  void SaveToFile(const std::string& FileName);
  void LoadFromFile(const std::string& FileName);

  // IPTC as text. Record 2, data set 25 (keywords) is a list, read as the items joined by ", ".
  std::string ReadIPTCField(int32_t iRecNo, int32_t iFieldIndex);
  void ReadIPTCField(int32_t iRecNo, int32_t iFieldIndex, TStringList& Dest);
  void WriteIPTCField(int32_t iRecNo, int32_t iFieldIndex, const std::string& Value);
  void WriteIPTCField(int32_t iRecNo, int32_t iFieldIndex, const TStringList& ssValues);
  void ClearIPTCField(int32_t iRecNo, int32_t iFieldIndex);
  std::string GetIPTC_Photoshop(int32_t FieldID) { return ReadIPTCField(2, FieldID); }
  void SetIPTC_Photoshop(int32_t FieldID, const std::string& Value) { WriteIPTCField(2, FieldID, Value); }

  // ---------------------------------------------------------------- general
  PXIO_FIELD(int32_t, BitsPerSample);
  PXIO_TEXT(FileName);
  PXIO_FIELD(int32_t, SamplesPerPixel);
  PXIO_FIELD(int32_t, Width);
  PXIO_FIELD(int32_t, Height);
  // Also set EXIF_XResolution / EXIF_YResolution, unless they already are that resolution to the whole dot.
  PXIO_SIDE(int32_t, DpiX);
  PXIO_SIDE(int32_t, DpiY);
  PXIO_FIELD(int32_t, FileType);
  // One shared setter: ImageIndex, TIFF_, GIF_, DCX_, ICO_ and CUR_ImageIndex all take the value.
  PXIO_SIDE(int32_t, ImageIndex);
  // One shared setter: ImageCount, TIFF_ and GIF_ImageCount, AVI_ and MEDIAFILE_FrameCount.
  PXIO_SIDE(int32_t, ImageCount);
  // Also sets JPEG_GetExifThumbnail and RAW_GetExifThumbnail.
  PXIO_SIDE(bool, GetThumbnail);
  PXIO_FIELD(bool, IsResource);
  // Also sets TIFF_ and JPEG_EnableAdjustOrientation.
  PXIO_SIDE(bool, EnableAdjustOrientation);
  PXIO_FIELD(int32_t, OriginalWidth);
  PXIO_FIELD(int32_t, OriginalHeight);
  bool fDpiAssumed = false;
  TPxStatedResolution fStated;
  int32_t fStatedDpiX = 0, fStatedDpiY = 0;
  bool fStatedAssumed = false;

 public:
  // Sets DpiX and DpiY.
  void SetDpi(int32_t Value);
  // A resolution the picture's format did not store as its own (none at all: the program's default;
  // or only its EXIF block's): the picture is measured by it, but no save writes it into a file
  // (pHYs, JFIF density, TIFF resolution), nor does it replace the EXIF resolution. SetDpiX/SetDpiY
  // with another value make it the picture's own; with the same value they leave it assumed.
  bool DpiAssumed() const { return fDpiAssumed; }
  void SetAssumedDpi(int32_t X, int32_t Y);
  // The resolution as the file stated it, to be written as exactly as the saved type's units allow
  // (Unit None: it said nothing beyond DpiX and DpiY). It holds while DpiX, DpiY and DpiAssumed are
  // still those it was given with: a resolution given since is the picture's.
  TPxStatedResolution StatedResolution() const;
  void SetStatedResolution(TPxStatedResolution::TUnit Unit, double X, double Y);
  // A quarter turn: each side takes the other's resolution, stated, assumed and the EXIF's alike.
  void SwapResolutionAxes();
  int32_t JPEG_OriginalWidth() const { return fOriginalWidth; }
  void SetJPEG_OriginalWidth(int32_t Value) { fOriginalWidth = Value; }
  int32_t JPEG_OriginalHeight() const { return fOriginalHeight; }
  void SetJPEG_OriginalHeight(int32_t Value) { fOriginalHeight = Value; }
  // Colour management for this load or save (the global EnableCMS is only its default), so that
  // loads on several threads never race on a process-wide switch.
  bool EnableCMS() const { return fEnableCMS; }
  void SetEnableCMS(bool Value) { fEnableCMS = Value; }

  // ---------------------------------------------------------------- TIFF, DCX, GIF
  PXIO_FIELD(TIOTIFFCompression, TIFF_Compression);
  PXIO_SIDE(int32_t, TIFF_ImageIndex);
  PXIO_FIELD(int32_t, TIFF_SubIndex);
  PXIO_FIELD(int32_t, TIFF_NewSubfileType);
  PXIO_FIELD(TIOTIFFPhotometInterpret, TIFF_PhotometInterpret);
  PXIO_FIELD(int32_t, TIFF_PlanarConf);
  PXIO_FIELD(int32_t, TIFF_XPos);
  PXIO_FIELD(int32_t, TIFF_YPos);
  PXIO_FIELD(int32_t, TIFF_GetTile);
  PXIO_TEXT(TIFF_DocumentName);
  PXIO_TEXT(TIFF_ImageDescription);
  PXIO_TEXT(TIFF_PageName);
  PXIO_FIELD(int32_t, TIFF_PageNumber);
  PXIO_FIELD(int32_t, TIFF_PageCount);
  // Also sets EXIF_Orientation.
  PXIO_SIDE(int32_t, TIFF_Orientation);
  PXIO_FIELD(TTIFFLZWDecompFunc, TIFF_LZWDecompFunc);
  PXIO_FIELD(TTIFFLZWCompFunc, TIFF_LZWCompFunc);
  PXIO_FIELD(bool, TIFF_EnableAdjustOrientation);
  PXIO_FIELD(int32_t, TIFF_JPEGQuality);
  PXIO_FIELD(TIOJPEGColorspace, TIFF_JPEGColorSpace);
  PXIO_FIELD(int32_t, TIFF_ZIPCompression);
  PXIO_FIELD(int32_t, TIFF_StripCount);
  PXIO_SIDE(int32_t, TIFF_ImageCount);
  PXIO_FIELD(int32_t, TIFF_FillOrder);
  PXIO_FIELD(TIOByteOrder, TIFF_ByteOrder);
  PXIO_SIDE(int32_t, DCX_ImageIndex);
  PXIO_TEXT(GIF_Version);
  PXIO_SIDE(int32_t, GIF_ImageIndex);
  PXIO_FIELD(int32_t, GIF_XPos);
  PXIO_FIELD(int32_t, GIF_YPos);
  PXIO_FIELD(int32_t, GIF_DelayTime);
  PXIO_FIELD(bool, GIF_FlagTranspColor);
  PXIO_FIELD(bool, GIF_Dithered);
  PXIO_FIELD(TRGB, GIF_TranspColor);
  PXIO_FIELD(bool, GIF_Interlaced);
  PXIO_FIELD(int32_t, GIF_WinWidth);
  PXIO_FIELD(int32_t, GIF_WinHeight);
  PXIO_FIELD(TRGB, GIF_Background);
  PXIO_FIELD(int32_t, GIF_Ratio);
  PXIO_FIELD(TPxGIFAction, GIF_Action);
  PXIO_FIELD(bool, GIF_RAWLoad);
  PXIO_FIELD(TGIFLZWDecompFunc, GIF_LZWDecompFunc);
  PXIO_FIELD(TGIFLZWCompFunc, GIF_LZWCompFunc);
  PXIO_SIDE(int32_t, GIF_ImageCount);

 public:
  TStringList* GIF_Comments() const { return fGIF_Comments.get(); }

  // ---------------------------------------------------------------- JPEG, JPEG 2000, PCX, BMP, ICO, CUR, PNG
  PXIO_FIELD(TIOJPEGColorspace, JPEG_ColorSpace);
  PXIO_FIELD(int32_t, JPEG_Quality);
  PXIO_FIELD(TIOJPEGDctMethod, JPEG_DCTMethod);
  PXIO_FIELD(TIOJPEGCromaSubsampling, JPEG_CromaSubsampling);
  PXIO_FIELD(bool, JPEG_OptimalHuffman);
  PXIO_FIELD(int32_t, JPEG_Smooth);
  PXIO_FIELD(bool, JPEG_Progressive);
  PXIO_FIELD(TIOJPEGScale, JPEG_Scale);
  PXIO_FIELD(int32_t, JPEG_Scale_Used);
  PXIO_FIELD(int32_t, JPEG_WarningTot);
  PXIO_FIELD(int32_t, JPEG_WarningCode);
  PXIO_FIELD(bool, JPEG_EnableAdjustOrientation);
  // Also sets GetThumbnail.
  PXIO_SIDE(bool, JPEG_GetExifThumbnail);
  PXIO_FIELD(TIOJ2000ColorSpace, J2000_ColorSpace);
  PXIO_FIELD(double, J2000_Rate);
  PXIO_FIELD(TIOJ2000ScalableBy, J2000_ScalableBy);
  PXIO_FIELD(int32_t, PCX_Version);
  PXIO_FIELD(TIOPCXCompression, PCX_Compression);
  PXIO_FIELD(TIOBMPVersion, BMP_Version);
  PXIO_FIELD(TIOBMPCompression, BMP_Compression);
  PXIO_FIELD(bool, BMP_HandleTransparency);
  PXIO_SIDE(int32_t, ICO_ImageIndex);
  PXIO_FIELD(TRGB, ICO_Background);
  PXIO_SIDE(int32_t, CUR_ImageIndex);
  PXIO_FIELD(int32_t, CUR_XHotSpot);
  PXIO_FIELD(int32_t, CUR_YHotSpot);
  PXIO_FIELD(TRGB, CUR_Background);
  PXIO_FIELD(bool, PNG_Interlaced);
  PXIO_FIELD(TRGB, PNG_Background);
  // The picture came with a background colour of its own (a PNG's bKGD): only then is one written.
  PXIO_FIELD(bool, PNG_HasBackground);
  PXIO_FIELD(TIOPNGFilter, PNG_Filter);
  PXIO_FIELD(int32_t, PNG_Compression);
  PXIO_FIELD(bool, PNG_FlagTranspColor);
  PXIO_FIELD(TRGB, PNG_TranspColor);

 public:
  TPxMarkerList* JPEG_MarkerList() const { return fJPEG_MarkerList.get(); }
  TStringList* PNG_TextKeys() const { return fPNG_TextKeys.get(); }
  TStringList* PNG_TextValues() const { return fPNG_TextValues.get(); }
  // How the text at the same index of PNG_TextKeys was stored; a text without an entry here is
  // written as its characters need (Latin-1 as tEXt, anything else as UTF-8 iTXt).
  struct TPNGTextChunk {
    char Kind = 't';  // 't' tEXt, 'z' zTXt, 'i' iTXt
    bool Compressed = false;  // of an iTXt
    std::string Language, TranslatedKey;  // of an iTXt, UTF-8
  };
  std::vector<TPNGTextChunk>& PNG_TextChunks() { return fPNG_TextChunks; }
  // A JP2 file's boxes that only a JP2 file holds (its XML boxes, its GeoJP2 box), in file order,
  // each as its type and contents (a uuid box's contents start with its UUID), kept byte for byte
  // for a JP2 file saved from the picture.
  struct TJ2000Box {
    char Type[4] = {};
    std::vector<uint8_t> Data;
  };
  std::vector<TJ2000Box>& J2000_Boxes() { return fJ2000_Boxes; }
  const std::vector<TJ2000Box>& J2000_Boxes() const { return fJ2000_Boxes; }

  // ---------------------------------------------------------------- DICOM, TGA, metadata objects
  PXIO_FIELD(double, DICOM_WindowCenterOffset);
  PXIO_FIELD(TPxDICOMRange, DICOM_Range);
  PXIO_FIELD(int32_t, TGA_XPos);
  PXIO_FIELD(int32_t, TGA_YPos);
  PXIO_FIELD(bool, TGA_Compressed);
  PXIO_TEXT(TGA_Descriptor);
  PXIO_TEXT(TGA_Author);
  PXIO_FIELD(TDateTime, TGA_Date);
  PXIO_TEXT(TGA_ImageName);
  PXIO_FIELD(TRGB, TGA_Background);
  PXIO_FIELD(double, TGA_AspectRatio);
  PXIO_FIELD(double, TGA_Gamma);
  PXIO_FIELD(bool, TGA_GrayLevel);

 public:
  TPxDICOMTags* DICOM_Tags() const { return fDICOM_Tags.get(); }
  TPxIPTCInfoList* IPTC_Info() const { return fIPTC_Info.get(); }
  TStringList* PXM_Comments() const { return fPXM_Comments.get(); }
  // TIFF imaging annotations; created on first read, with this object as their parent.
  TPxImagingAnnot* ImagingAnnot();
  TPxImagingAnnot* ImagingAnnotOpt() const { return fImagingAnnot.get(); }

  // ---------------------------------------------------------------- EXIF
  // Numbers of the EXIF tags that currently hold a value; the setters marked "tag" below keep it.
  TPxIntegerList* EXIF_Tags() const { return fEXIF_Tags.get(); }
  // The EXIF thumbnail, owned; nullptr when there is none.
  TPxBitmap* EXIF_Bitmap() const { return fEXIF_Bitmap.get(); }
  void SetEXIF_Bitmap(std::unique_ptr<TPxBitmap> Value);
  TPxTagsHandler* EXIF_MakerNote() const { return fEXIF_MakerNote.get(); }
  // The directories as read (nullptr when the EXIF was not read from a file); shared, never changed.
  const std::shared_ptr<const TPxEXIFOriginal>& EXIF_Original() const { return fEXIF_Original; }
  void SetEXIF_Original(std::shared_ptr<const TPxEXIFOriginal> Value) { fEXIF_Original = std::move(Value); }
  // The EXIF pixel dimensions become the saved picture's, where the EXIF gives them.
  void SetEXIFPictureSize(int32_t Width, int32_t Height);

  PXIO_FIELD(bool, EXIF_HasEXIFData);
  // Also sets TIFF_Orientation.
  PXIO_SIDE(int32_t, EXIF_Orientation);
  PXIO_TEXT(EXIF_ImageDescription);
  PXIO_TEXT(EXIF_Make);
  PXIO_TEXT(EXIF_Model);
  // Also set DpiX / DpiY to the value truncated toward zero.
  PXIO_FIELD(TPxEXIFThumbResolution, EXIF_ThumbResolution);
  PXIO_SIDE(double, EXIF_XResolution);
  PXIO_SIDE(double, EXIF_YResolution);
  PXIO_FIELD(int32_t, EXIF_ResolutionUnit);
  PXIO_TEXT(EXIF_Software);
  PXIO_TEXT(EXIF_Artist);
  PXIO_TEXT(EXIF_DateTime);
  PXIO_FIELD(int32_t, EXIF_YCbCrPositioning);
  PXIO_TEXT(EXIF_Copyright);
  PXIO_SIDE(double, EXIF_ExposureTime);             // tag
  PXIO_SIDE(double, EXIF_FNumber);                  // tag
  PXIO_SIDE(int32_t, EXIF_ExposureProgram);         // tag
  PXIO_TEXT(EXIF_ExifVersion);
  PXIO_TEXT(EXIF_DateTimeOriginal);
  PXIO_TEXT(EXIF_DateTimeDigitized);
  PXIO_SIDE(double, EXIF_CompressedBitsPerPixel);   // tag
  PXIO_SIDE(double, EXIF_ShutterSpeedValue);        // tag
  PXIO_SIDE(double, EXIF_ApertureValue);            // tag
  PXIO_SIDE(double, EXIF_BrightnessValue);          // tag
  PXIO_SIDE(double, EXIF_ExposureBiasValue);        // tag
  PXIO_SIDE(double, EXIF_MaxApertureValue);         // tag
  PXIO_SIDE(double, EXIF_SubjectDistance);          // tag
  PXIO_SIDE(int32_t, EXIF_MeteringMode);            // tag
  PXIO_SIDE(int32_t, EXIF_LightSource);             // tag
  PXIO_SIDE(int32_t, EXIF_Flash);                   // tag
  PXIO_SIDE(double, EXIF_FocalLength);              // tag
  PXIO_TEXT(EXIF_SubsecTime);
  PXIO_TEXT(EXIF_SubsecTimeOriginal);
  PXIO_TEXT(EXIF_SubsecTimeDigitized);
  PXIO_TEXT(EXIF_FlashPixVersion);
  PXIO_SIDE(int32_t, EXIF_ColorSpace);              // tag
  PXIO_SIDE(int32_t, EXIF_ExifImageWidth);          // tag
  PXIO_SIDE(int32_t, EXIF_ExifImageHeight);         // tag
  PXIO_TEXT(EXIF_RelatedSoundFile);
  PXIO_SIDE(double, EXIF_FocalPlaneXResolution);    // tag
  PXIO_SIDE(double, EXIF_FocalPlaneYResolution);    // tag
  PXIO_SIDE(int32_t, EXIF_FocalPlaneResolutionUnit);  // tag
  PXIO_SIDE(double, EXIF_ExposureIndex);            // tag
  PXIO_SIDE(int32_t, EXIF_SensingMethod);           // tag
  PXIO_SIDE(int32_t, EXIF_FileSource);              // tag
  PXIO_SIDE(int32_t, EXIF_SceneType);               // tag
  PXIO_TEXT(EXIF_UserComment);
  PXIO_TEXT(EXIF_UserCommentCode);
  PXIO_FIELD(int32_t, EXIF_XPRating);
  PXIO_TEXT(EXIF_XPTitle);
  PXIO_TEXT(EXIF_XPComment);
  PXIO_TEXT(EXIF_XPAuthor);
  PXIO_TEXT(EXIF_XPKeywords);
  PXIO_TEXT(EXIF_XPSubject);
  PXIO_FIELD(int32_t, EXIF_ExposureMode);
  PXIO_FIELD(int32_t, EXIF_WhiteBalance);
  PXIO_FIELD(double, EXIF_DigitalZoomRatio);
  PXIO_FIELD(int32_t, EXIF_FocalLengthIn35mmFilm);
  PXIO_FIELD(int32_t, EXIF_SceneCaptureType);
  PXIO_FIELD(int32_t, EXIF_GainControl);
  PXIO_FIELD(int32_t, EXIF_Contrast);
  PXIO_FIELD(int32_t, EXIF_Saturation);
  PXIO_FIELD(int32_t, EXIF_Sharpness);
  PXIO_FIELD(int32_t, EXIF_SubjectDistanceRange);
  PXIO_TEXT(EXIF_ImageUniqueID);

 public:
  // Indexed EXIF values; an index outside the array reads 0 and writes nothing.
  double GetEXIF_WhitePoint(int32_t Index) const;                 // 2 values
  void SetEXIF_WhitePoint(int32_t Index, double Value);
  double GetEXIF_PrimaryChromaticities(int32_t Index) const;      // 6 values
  void SetEXIF_PrimaryChromaticities(int32_t Index, double Value);
  double GetEXIF_YCbCrCoefficients(int32_t Index) const;          // 3 values
  void SetEXIF_YCbCrCoefficients(int32_t Index, double Value);
  double GetEXIF_ReferenceBlackWhite(int32_t Index) const;        // 6 values
  void SetEXIF_ReferenceBlackWhite(int32_t Index, double Value);
  int32_t GetEXIF_ISOSpeedRatings(int32_t Index) const;           // 2 values
  void SetEXIF_ISOSpeedRatings(int32_t Index, int32_t Value);

  // Date views of the three EXIF date texts (0 for an empty or malformed text; 0 writes "").
  TDateTime EXIF_DateTime2() const;
  void SetEXIF_DateTime2(TDateTime Value);
  TDateTime EXIF_DateTimeOriginal2() const;
  void SetEXIF_DateTimeOriginal2(TDateTime Value);
  TDateTime EXIF_DateTimeDigitized2() const;
  void SetEXIF_DateTimeDigitized2(TDateTime Value);

  // ---------------------------------------------------------------- GPS
  PXIO_TEXT(EXIF_GPSVersionID);
  PXIO_TEXT(EXIF_GPSLatitudeRef);
  PXIO_FIELD(double, EXIF_GPSLatitudeDegrees);
  PXIO_FIELD(double, EXIF_GPSLatitudeMinutes);
  PXIO_FIELD(double, EXIF_GPSLatitudeSeconds);
  PXIO_TEXT(EXIF_GPSLongitudeRef);
  PXIO_FIELD(double, EXIF_GPSLongitudeDegrees);
  PXIO_FIELD(double, EXIF_GPSLongitudeMinutes);
  PXIO_FIELD(double, EXIF_GPSLongitudeSeconds);
  PXIO_TEXT(EXIF_GPSAltitudeRef);
  PXIO_FIELD(double, EXIF_GPSAltitude);
  PXIO_FIELD(double, EXIF_GPSTimeStampHour);
  PXIO_FIELD(double, EXIF_GPSTimeStampMinute);
  PXIO_FIELD(double, EXIF_GPSTimeStampSecond);
  PXIO_TEXT(EXIF_GPSSatellites);
  PXIO_TEXT(EXIF_GPSStatus);
  PXIO_TEXT(EXIF_GPSMeasureMode);
  PXIO_FIELD(double, EXIF_GPSDOP);
  PXIO_TEXT(EXIF_GPSSpeedRef);
  PXIO_FIELD(double, EXIF_GPSSpeed);
  PXIO_TEXT(EXIF_GPSTrackRef);
  PXIO_FIELD(double, EXIF_GPSTrack);
  PXIO_TEXT(EXIF_GPSImgDirectionRef);
  PXIO_FIELD(double, EXIF_GPSImgDirection);
  PXIO_TEXT(EXIF_GPSMapDatum);
  PXIO_TEXT(EXIF_GPSDestLatitudeRef);
  PXIO_FIELD(double, EXIF_GPSDestLatitudeDegrees);
  PXIO_FIELD(double, EXIF_GPSDestLatitudeMinutes);
  PXIO_FIELD(double, EXIF_GPSDestLatitudeSeconds);
  PXIO_TEXT(EXIF_GPSDestLongitudeRef);
  PXIO_FIELD(double, EXIF_GPSDestLongitudeDegrees);
  PXIO_FIELD(double, EXIF_GPSDestLongitudeMinutes);
  PXIO_FIELD(double, EXIF_GPSDestLongitudeSeconds);
  PXIO_TEXT(EXIF_GPSDestBearingRef);
  PXIO_FIELD(double, EXIF_GPSDestBearing);
  PXIO_TEXT(EXIF_GPSDestDistanceRef);
  PXIO_FIELD(double, EXIF_GPSDestDistance);
  PXIO_TEXT(EXIF_GPSDateStamp);

 public:
  // Decimal degrees, negative to the south (west); writing sets reference, degrees, minutes and
  // seconds.
  double EXIF_GPSLatitude() const;
  void SetEXIF_GPSLatitude(double Value);
  double EXIF_GPSLongitude() const;
  void SetEXIF_GPSLongitude(double Value);
  // "10° 20' 30" N" and the like; empty for 0 degrees without a reference.
  std::string EXIF_GPSLatitude_Str() const;
  std::string EXIF_GPSLongitude_Str() const;

  // ---------------------------------------------------------------- video, PS, PDF, RAW, raw bitmap, PSD, HD Photo, XMP
  PXIO_SIDE(int32_t, AVI_FrameCount);
  PXIO_FIELD(double, AVI_FrameDelayTime);
  PXIO_SIDE(int32_t, MEDIAFILE_FrameCount);
  PXIO_FIELD(double, MEDIAFILE_FrameDelayTime);
  PXIO_FIELD(int32_t, PS_PaperWidth);
  PXIO_FIELD(int32_t, PS_PaperHeight);
  PXIO_FIELD(TIOPSCompression, PS_Compression);
  PXIO_TEXT(PS_Title);
  PXIO_FIELD(int32_t, PDF_PaperWidth);
  PXIO_FIELD(int32_t, PDF_PaperHeight);
  PXIO_FIELD(TIOPDFCompression, PDF_Compression);
  PXIO_TEXT(PDF_Title);
  PXIO_TEXT(PDF_Author);
  PXIO_TEXT(PDF_Subject);
  PXIO_TEXT(PDF_Keywords);
  PXIO_TEXT(PDF_Creator);
  PXIO_TEXT(PDF_Producer);
  PXIO_FIELD(bool, RAW_HalfSize);
  PXIO_FIELD(double, RAW_Gamma);
  PXIO_FIELD(double, RAW_Bright);
  PXIO_FIELD(double, RAW_RedScale);
  PXIO_FIELD(double, RAW_BlueScale);
  PXIO_FIELD(bool, RAW_QuickInterpolate);
  PXIO_FIELD(bool, RAW_UseAutoWB);
  PXIO_FIELD(bool, RAW_UseCameraWB);
  PXIO_FIELD(bool, RAW_FourColorRGB);
  PXIO_TEXT(RAW_Camera);
  PXIO_FIELD(bool, RAW_GetExifThumbnail);
  PXIO_FIELD(bool, RAW_AutoAdjustColors);
  PXIO_TEXT(RAW_ExtraParams);
  PXIO_FIELD(TIOBMPRAWChannelOrder, BMPRAW_ChannelOrder);
  PXIO_FIELD(TIOBMPRAWPlanes, BMPRAW_Planes);
  PXIO_FIELD(int32_t, BMPRAW_RowAlign);
  PXIO_FIELD(int32_t, BMPRAW_HeaderSize);
  PXIO_FIELD(TIOBMPRAWDataFormat, BMPRAW_DataFormat);
  PXIO_FIELD(bool, PSD_LoadLayers);
  PXIO_FIELD(bool, PSD_ReplaceLayers);
  PXIO_FIELD(double, HDP_ImageQuality);
  PXIO_FIELD(bool, HDP_Lossless);
  PXIO_TEXT(XMP_Info);

 public:
  // Set by the PSD reader.
  bool PSD_HasPremultipliedAlpha() const { return fPSD_HasPremultipliedAlpha; }
  void SetPSD_HasPremultipliedAlpha(bool Value) { fPSD_HasPremultipliedAlpha = Value; }

  // ---------------------------------------------------------------- palette and profiles
  // Keep the file's native pixel format.
  bool IsNativePixelFormat = false;
  // Icon sizes and bit depths to write; entries after the first of width 0 are not used.
  std::array<TIOICOSize, 16> ICO_Sizes{};
  std::array<int32_t, 16> ICO_BitCount{};

  // The file's palette (ColorMapCount entries), owned; nullptr when there is none.
  const TRGB* ColorMap() const { return fColorMap.get(); }
  TRGB* ColorMap() { return fColorMap.get(); }
  int32_t ColorMapCount() const { return fColorMapCount; }
  // A new palette of Count entries (black), replacing the old one; for the readers.
  TRGB* AllocColorMap(int32_t Count);

  // Profile embedded in the file; created empty on first read.
  TPXICC* InputICCProfile();
  // Target profile; created on first read holding the built-in sRGB profile.
  TPXICC* OutputICCProfile();
  // Profile assumed for files without one; created empty on first read.
  TPXICC* DefaultICCProfile();
  TPXICC* InputICCProfileOpt() const { return fInputICC.get(); }
  TPXICC* OutputICCProfileOpt() const { return fOutputICC.get(); }
  TPXICC* DefaultICCProfileOpt() const { return fDefaultICC.get(); }

private:
  friend class TIOParamsRecord;  // the binary record reads and writes the fields themselves

  void SetImageIndexAll(int32_t Value);
  void SetImageCountAll(int32_t Value);
  void TagKeep(int32_t Tag, bool Present);

  TPixoIO* fPixoIO = nullptr;
  bool fEnableCMS = false;
  bool fPSD_HasPremultipliedAlpha = false;
  std::unique_ptr<TStringList> fGIF_Comments;
  std::unique_ptr<TPxMarkerList> fJPEG_MarkerList;
  std::unique_ptr<TStringList> fPNG_TextKeys;
  std::unique_ptr<TStringList> fPNG_TextValues;
  std::vector<TPNGTextChunk> fPNG_TextChunks;
  std::vector<TJ2000Box> fJ2000_Boxes;
  std::unique_ptr<TPxDICOMTags> fDICOM_Tags;
  std::unique_ptr<TPxIPTCInfoList> fIPTC_Info;
  std::unique_ptr<TStringList> fPXM_Comments;
  std::unique_ptr<TPxImagingAnnot> fImagingAnnot;
  std::unique_ptr<TPxIntegerList> fEXIF_Tags;
  std::unique_ptr<TPxBitmap> fEXIF_Bitmap;
  std::unique_ptr<TPxTagsHandler> fEXIF_MakerNote;
  std::shared_ptr<const TPxEXIFOriginal> fEXIF_Original;
  std::array<double, 2> fEXIF_WhitePoint{};
  std::array<double, 6> fEXIF_PrimaryChromaticities{};
  std::array<double, 3> fEXIF_YCbCrCoefficients{};
  std::array<double, 6> fEXIF_ReferenceBlackWhite{};
  std::array<int32_t, 2> fEXIF_ISOSpeedRatings{};
  std::unique_ptr<TRGB[]> fColorMap;
  int32_t fColorMapCount = 0;
  std::unique_ptr<TPXICC> fInputICC;
  std::unique_ptr<TPXICC> fOutputICC;
  std::unique_ptr<TPXICC> fDefaultICC;
};

#undef PXIO_FIELD
#undef PXIO_TEXT
#undef PXIO_SIDE

// Copies every EXIF and GPS field, the EXIF tag list and, with WithThumbnail, the EXIF thumbnail
// from Source to Target; orientation, resolutions and the rational values go through Target's
// setters.
void PxCopyEXIFParams(const TIOParamsVals& Source, TIOParamsVals& Target, bool WithThumbnail);

// The comments the picture's file held, as lines of text: a GIF's comment extensions, a portable
// any-map's comment lines, else a JPEG's COM segments (a JPEG 2000 code stream's comment is kept as
// one), for the types with a place of their own for them.
std::vector<std::string> PxPictureComments(const TIOParamsVals& Params);
