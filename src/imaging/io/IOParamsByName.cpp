// Every picture parameter read and written as text under a fixed upper-case name (the format
// plug-ins talk to the parameters this way). The names are compared in the order of the table.
#include <QDate>
#include <QLocale>
#include <cmath>
#include <functional>
#include <vector>

#include "imaging/core/PxUtils.h"
#include "imaging/io/IOParamsVals.h"
#include "imaging/io/PixoIO.h"

namespace {

using P = TIOParamsVals;
using TGetter = std::function<std::string(P&)>;
using TSetter = std::function<void(P&, const std::string&)>;

// One named parameter with its conversions to and from text. Three shapes occur: Get and Set both
// filled, Get alone for a read-only name, and neither for the palette entry. GetProperty and
// SetProperty recognise the palette entry by its empty Get alone, so an ordinary parameter added
// without a getter would be handled as palette entry 0, and its setter would never run.
struct TPropEntry {
  const char* Name;
  TGetter Get;
  TSetter Set;  // empty for the read-only names
};

// Takes 64 bits so that the various count and ordinal types of the getters widen into one
// signature.
std::string IntText(int64_t v) { return std::to_string(v); }

// Builds an entry for a whole number. Default replaces text that does not parse, so "abc" written
// to WIDTH calls SetWidth(1). A number that does parse goes to the setter as it is: unlike
// EnumProp there is no range check here, and any limit has to come from the setter itself.
TPropEntry IntProp(const char* Name, std::function<int32_t(P&)> Get, std::function<void(P&, int32_t)> Set,
                   int32_t Default) {
  TSetter s;
  // Without a Set function s stays empty and the name becomes read-only. Set and Default are
  // captured by value because the entry outlives this call in the static table.
  if (Set) s = [Set, Default](P& p, const std::string& v) { Set(p, PxAnsiStrToIntDef(v, Default)); };
  return {Name, [Get](P& p) { return IntText(Get(p)); }, s};
}

// Ordinals outside the enumeration count as "not a number" and give the entry's default, so no
// codec ever sees a value it cannot index with.
template <typename E>
TPropEntry EnumProp(const char* Name, E (P::*Get)() const, void (P::*Set)(E), E Last, int32_t Default) {
  // The text form is the ordinal, not the enumerator's name; the names ending in STR give readable
  // text where the table offers it.
  return {Name, [Get](P& p) { return IntText(static_cast<int32_t>((p.*Get)())); },
          [Set, Last, Default](P& p, const std::string& v) {
            int32_t n = PxAnsiStrToIntDef(v, Default);
            // The test assumes ordinals running from 0 to Last, so Last has to be the highest
            // enumerator; when an enumeration grows at the end, its table entry must name the new
            // last one or the new value is turned into Default. Example: "-1" written to
            // TIFF_BYTEORDER is below 0 and becomes 1. Default itself is cast unchecked and must
            // therefore be a valid ordinal.
            if (n < 0 || n > static_cast<int32_t>(Last)) n = Default;
            (p.*Set)(static_cast<E>(n));
          }};
}

// Takes function objects instead of member pointers because two of its users are not plain getter
// and setter pairs: ISNATIVEPIXELFORMAT is a public field, and ABORTING is forwarded to the PixoIO
// object.
TPropEntry BoolProp(const char* Name, std::function<bool(P&)> Get, std::function<void(P&, bool)> Set) {
  TSetter s;
  // There is no Default parameter as in the numeric builders; what unreadable text means is left
  // to PxStrToBool.
  if (Set) s = [Set](P& p, const std::string& v) { Set(p, PxStrToBool(v)); };
  return {Name, [Get](P& p) { return PxBoolToStrW(Get(p)); }, s};
}

// Entries made through PX_DBL pass no default, so unreadable text stores 0.0 for them;
// HDP_IMAGEQUALITY is spelled out in the table because it needs 0.9 instead.
TPropEntry DblProp(const char* Name, std::function<double(P&)> Get, std::function<void(P&, double)> Set,
                   double Default = 0.0) {
  return {Name, [Get](P& p) { return PxFloatToWideStrPoint(Get(p)); },
          [Set, Default](P& p, const std::string& v) {
            // The parser works in long double, so the default is widened for the call and the
            // result narrowed again for the setter.
            Set(p, static_cast<double>(PxStrToFloatDefU(v, static_cast<long double>(Default))));
          }};
}

// Uses the same pair of conversions as the palette entries in GetProperty and SetProperty, so a
// colour has one text form under all names. If that form changes, both places have to change
// together.
TPropEntry ColorProp(const char* Name, TRGB (P::*Get)() const, void (P::*Set)(TRGB)) {
  return {Name, [Get](P& p) { return PxRGBToStrW((p.*Get)()); },
          [Set](P& p, const std::string& v) { (p.*Set)(PxStrToRGBW<TRGB>(v)); }};
}

// The getter yields a reference into the parameters, but the lambda's deduced return type is a
// plain std::string, so the caller receives its own copy. The text is stored as it arrives, with
// no parsing and no default; SetProperty has already taken out the control characters by then.
TPropEntry TextProp(const char* Name, const std::string& (P::*Get)() const, void (P::*Set)(const std::string&)) {
  TSetter s;
  if (Set) s = [Set](P& p, const std::string& v) { (p.*Set)(v); };
  return {Name, [Get](P& p) { return (p.*Get)(); }, s};
}

// The null Set becomes an empty std::function, which SetProperty tests before calling; writing to
// such a name is silently ignored, not an error.
TPropEntry ReadOnly(const char* Name, TGetter Get) { return {Name, std::move(Get), nullptr}; }

// Indexed directly by the ordinal of TIFF_Compression, so the order must follow the enumeration:
// ordinal 0 reads "UNCOMPRESSED", 5 reads "LZW" and 10 reads "DEFLATE". Inserting a name in the
// middle shifts all those after it.
const char* const kTIFFCompressionNames[] = {"UNCOMPRESSED", "CCITT1D", "G3FAX1D",  "G3FAX2D", "G4FAX", "LZW",
                                             "OLDJPEG",      "JPEG",    "PACKBITS", "ZIP",     "DEFLATE"};
// Indexed by the ordinal of TIFF_PhotometInterpret under the same rule; ordinal 2 reads "RGB".
const char* const kPhotometNames[] = {"WB", "BW", "RGB", "RGBPAL", "TRANSPMASK", "CMYK", "YCBCR", "CIELAB"};

// A TDateTime counts days from 30 December 1899 with the time of day as its fraction. Rounding
// down drops the time: 2.75 becomes 2 days, which gives 1 January 1900. The TGA_DATE setter does
// the reverse from the same base date, so the two must stay in step.
QDate DateTimeToQDate(TDateTime d) {
  return QDate(1899, 12, 30).addDays(static_cast<qint64>(std::floor(d)));
}

// From one member name M these macros derive the getter M() and, by token pasting, the setter
// SetM(), so both must exist under exactly those names. The integer form goes through lambdas
// rather than member pointers, which lets the accessors use any type that converts to and from
// int32_t.
#define PX_INT(N, M, D) \
  IntProp(N, [](P& p) { return p.M(); }, [](P& p, int32_t v) { p.Set##M(v); }, D)
// Passes member pointers, so the enumeration type E is deduced from the getter, the setter and
// Last together. A Last taken from a different enumeration does not compile.
#define PX_ENUM(N, M, Last, D) EnumProp(N, &P::M, &P::Set##M, Last, D)
#define PX_BOOL(N, M) BoolProp(N, [](P& p) { return p.M(); }, [](P& p, bool v) { p.Set##M(v); })
#define PX_DBL(N, M) DblProp(N, [](P& p) { return p.M(); }, [](P& p, double v) { p.Set##M(v); })
#define PX_COLOR(N, M) ColorProp(N, &P::M, &P::Set##M)
#define PX_TEXT(N, M) TextProp(N, &P::M, &P::Set##M)
// For parameters stored as a small indexed group, where each element has its own name. The index
// is written into the lambda as text, so it has to be a constant: EXIF_WHITEPOINT1 calls
// GetEXIF_WhitePoint(1) and SetEXIF_WhitePoint(1, v).
#define PX_IDX_DBL(N, M, I) \
  DblProp(N, [](P& p) { return p.Get##M(I); }, [](P& p, double v) { p.Set##M(I, v); })

// Builds the table on the first call and shares it between all parameter objects; the language
// guarantees that this happens once even with several threads. The entries hold no object, which
// is why each function takes the P it works on. Names must be written in upper case, since
// CleanName raises the requested name before the comparison and a lower-case letter here would
// never match. The last argument of an integer or enumeration entry is the value stored for
// unreadable text, which explains the 1 for WIDTH or the -1 for many EXIF numbers.
const std::vector<TPropEntry>& Table() {
  static const std::vector<TPropEntry> table = {
      ReadOnly("FILENAME", [](P& p) { return p.FileName(); }),
      ReadOnly("FILETYPESTR", [](P& p) { return p.FileTypeStr(); }),
      ReadOnly("FILETYPE", [](P& p) { return IntText(p.FileType()); }),
      PX_INT("BITSPERSAMPLE", BitsPerSample, 8),
      PX_INT("SAMPLESPERPIXEL", SamplesPerPixel, 8),
      PX_INT("WIDTH", Width, 1),
      PX_INT("HEIGHT", Height, 1),
      PX_INT("DPIX", DpiX, 1),
      PX_INT("DPIY", DpiY, 1),
      {"COLORMAPITEM", nullptr, nullptr},  // handled by name prefix
      ReadOnly("COLORMAPCOUNT", [](P& p) { return IntText(p.ColorMapCount()); }),
      BoolProp("ISNATIVEPIXELFORMAT", [](P& p) { return p.IsNativePixelFormat; },
               [](P& p, bool v) { p.IsNativePixelFormat = v; }),
      PX_BOOL("ENABLEADJUSTORIENTATION", EnableAdjustOrientation),
      BoolProp("ABORTING", [](P& p) { return p.PixoIO() ? p.PixoIO()->Aborting() : false; },
               [](P& p, bool v) {
                 // With no PixoIO attached the request is dropped, matching the getter, which then
                 // reports false.
                 if (p.PixoIO()) p.PixoIO()->SetAborting(v);
               }),
      ReadOnly("TIFF_COMPRESSIONSTR",
               [](P& p) -> std::string {
                 // The bound matters because the enumeration has values without a name here;
                 // ordinal 11, one past the last name, gives "UNKNOWN" instead of reading beyond
                 // the array.
                 const auto c = p.TIFF_Compression();
                 return c < std::size(kTIFFCompressionNames) ? kTIFFCompressionNames[c] : "UNKNOWN";
               }),
      PX_ENUM("TIFF_COMPRESSION", TIFF_Compression, ioTIFF_UNKNOWN, 0),
      PX_INT("TIFF_IMAGEINDEX", TIFF_ImageIndex, 0),
      PX_INT("TIFF_SUBINDEX", TIFF_SubIndex, 0),
      ReadOnly("TIFF_IMAGECOUNT", [](P& p) { return IntText(p.TIFF_ImageCount()); }),
      PX_INT("TIFF_JPEGQUALITY", TIFF_JPEGQuality, 0),
      PX_INT("TIFF_ZIPCOMPRESSION", TIFF_ZIPCompression, 0),
      PX_INT("TIFF_STRIPCOUNT", TIFF_StripCount, 0),
      ReadOnly("TIFF_PHOTOMETINTEPRETSTR",
               [](P& p) -> std::string {
                 // Same bound as for the compression names, but a value without a name gives empty
                 // text.
                 const auto c = p.TIFF_PhotometInterpret();
                 return c < std::size(kPhotometNames) ? kPhotometNames[c] : "";
               }),
      PX_ENUM("TIFF_PHOTOMETINTEPRET", TIFF_PhotometInterpret, ioTIFF_CIELAB, 0),
      PX_INT("TIFF_PLANARCONF", TIFF_PlanarConf, 0),
      PX_INT("TIFF_NEWSUBFILETYPE", TIFF_NewSubfileType, 0),
      PX_INT("TIFF_XPOS", TIFF_XPos, 0),
      PX_INT("TIFF_YPOS", TIFF_YPos, 0),
      PX_INT("TIFF_GETTILE", TIFF_GetTile, -1),
      PX_TEXT("TIFF_DOCUMENTNAME", TIFF_DocumentName),
      PX_TEXT("TIFF_IMAGEDESCRIPTION", TIFF_ImageDescription),
      PX_TEXT("TIFF_PAGENAME", TIFF_PageName),
      PX_INT("TIFF_PAGENUMBER", TIFF_PageNumber, 0),
      PX_INT("TIFF_PAGECOUNT", TIFF_PageCount, 0),
      PX_ENUM("TIFF_JPEGCOLORSPACE", TIFF_JPEGColorSpace, ioJPEG_YCbCrK, 0),
      PX_INT("TIFF_FILLORDER", TIFF_FillOrder, 1),
      PX_INT("TIFF_ORIENTATION", TIFF_Orientation, 1),
      PX_BOOL("TIFF_ENABLEADJUSTORIENTATION", TIFF_EnableAdjustOrientation),
      PX_ENUM("TIFF_BYTEORDER", TIFF_ByteOrder, ioLittleEndian, 1),
      PX_INT("DCX_IMAGEINDEX", DCX_ImageIndex, 0),
      PX_INT("AVI_FRAMECOUNT", AVI_FrameCount, 0),
      PX_DBL("AVI_FRAMEDELAYTIME", AVI_FrameDelayTime),
      PX_TEXT("GIF_VERSION", GIF_Version),
      PX_INT("GIF_IMAGEINDEX", GIF_ImageIndex, 0),
      ReadOnly("GIF_IMAGECOUNT", [](P& p) { return IntText(p.GIF_ImageCount()); }),
      PX_INT("GIF_XPOS", GIF_XPos, 0),
      PX_INT("GIF_YPOS", GIF_YPos, 0),
      PX_INT("GIF_DELAYTIME", GIF_DelayTime, 0),
      PX_BOOL("GIF_TRANSPARENT", GIF_FlagTranspColor),
      PX_COLOR("GIF_TRANSPCOLOR", GIF_TranspColor),
      PX_BOOL("GIF_INTERLACED", GIF_Interlaced),
      PX_INT("GIF_WINWIDTH", GIF_WinWidth, 0),
      PX_INT("GIF_WINHEIGHT", GIF_WinHeight, 0),
      PX_COLOR("GIF_BACKGROUND", GIF_Background),
      PX_INT("GIF_RATIO", GIF_Ratio, 0),
      PX_ENUM("JPEG_COLORSPACE", JPEG_ColorSpace, ioJPEG_YCbCrK, 0),
      PX_INT("JPEG_QUALITY", JPEG_Quality, 0),
      PX_ENUM("JPEG_DCTMETHOD", JPEG_DCTMethod, ioJPEG_FLOAT, 0),
      PX_BOOL("JPEG_OPTIMALHUFFMAN", JPEG_OptimalHuffman),
      PX_INT("JPEG_SMOOTH", JPEG_Smooth, 0),
      PX_BOOL("JPEG_PROGRESSIVE", JPEG_Progressive),
      PX_INT("JPEG_SCALE_USED", JPEG_Scale_Used, 0),
      PX_ENUM("JPEG_SCALE", JPEG_Scale, ioJPEG_EIGHTH, 0),
      PX_BOOL("JPEG_ENABLEADJUSTORIENTATION", JPEG_EnableAdjustOrientation),
      PX_BOOL("JPEG_GETEXIFTHUMBNAIL", JPEG_GetExifThumbnail),
      PX_INT("JPEG_WARNINGTOT", JPEG_WarningTot, 0),
      PX_INT("JPEG_WARNINGCODE", JPEG_WarningCode, 0),
      PX_INT("JPEG_ORIGINALWIDTH", JPEG_OriginalWidth, 0),
      PX_INT("JPEG_ORIGINALHEIGHT", JPEG_OriginalHeight, 0),
      PX_INT("ORIGINALWIDTH", OriginalWidth, 0),
      PX_INT("ORIGINALHEIGHT", OriginalHeight, 0),
      PX_ENUM("JPEG_CROMASUBSAMPLING", JPEG_CromaSubsampling, ioJPEG_NONE, 1),
      PX_INT("PCX_VERSION", PCX_Version, 0),
      PX_ENUM("PCX_COMPRESSION", PCX_Compression, ioPCX_RLE, 0),
      PX_ENUM("BMP_VERSION", BMP_Version, ioBMP_BMOS2V2, 0),
      PX_ENUM("BMP_COMPRESSION", BMP_Compression, ioBMP_RLE, 0),
      PX_BOOL("BMP_HANDLETRANSPARENCY", BMP_HandleTransparency),
      PX_ENUM("BMPRAW_CHANNELORDER", BMPRAW_ChannelOrder, coBGR, 0),
      PX_ENUM("BMPRAW_PLANES", BMPRAW_Planes, plPlanar, 0),
      PX_INT("BMPRAW_ROWALIGN", BMPRAW_RowAlign, 8),
      PX_INT("BMPRAW_HEADERSIZE", BMPRAW_HeaderSize, 0),
      PX_ENUM("BMPRAW_DATAFORMAT", BMPRAW_DataFormat, dfTextHex, 0),
      PX_INT("ICO_IMAGEINDEX", ICO_ImageIndex, 0),
      PX_COLOR("ICO_BACKGROUND", ICO_Background),
      PX_INT("CUR_IMAGEINDEX", CUR_ImageIndex, 0),
      PX_INT("CUR_XHOTSPOT", CUR_XHotSpot, 0),
      PX_INT("CUR_YHOTSPOT", CUR_YHotSpot, 0),
      PX_COLOR("CUR_BACKGROUND", CUR_Background),
      PX_BOOL("PNG_INTERLACED", PNG_Interlaced),
      PX_COLOR("PNG_BACKGROUND", PNG_Background),
      PX_ENUM("PNG_FILTER", PNG_Filter, ioPNG_FILTER_ALL, 0),
      PX_INT("PNG_COMPRESSION", PNG_Compression, 1),
      PX_BOOL("PSD_LOADLAYERS", PSD_LoadLayers),
      PX_BOOL("PSD_REPLACELAYERS", PSD_ReplaceLayers),
      ReadOnly("PSD_HASPREMULTIPLIEDALPHA", [](P& p) { return PxBoolToStrW(p.PSD_HasPremultipliedAlpha()); }),
      DblProp("HDP_IMAGEQUALITY", [](P& p) { return p.HDP_ImageQuality(); },
              [](P& p, double v) { p.SetHDP_ImageQuality(v); }, 0.9),
      PX_BOOL("HDP_LOSSLESS", HDP_Lossless),
      PX_INT("TGA_XPOS", TGA_XPos, 0),
      PX_INT("TGA_YPOS", TGA_YPos, 0),
      PX_BOOL("TGA_COMPRESSED", TGA_Compressed),
      PX_TEXT("TGA_DESCRIPTOR", TGA_Descriptor),
      PX_TEXT("TGA_AUTHOR", TGA_Author),
      {"TGA_DATE",
       [](P& p) { return QLocale::system().toString(DateTimeToQDate(p.TGA_Date()), QLocale::ShortFormat).toStdString(); },
       [](P& p, const std::string& v) {
         // Expects the short date format of the system locale, the one the getter writes, so text
         // produced under another locale may fail to parse. An invalid date leaves the stored one
         // untouched.
         const QDate d = QLocale::system().toDate(QString::fromStdString(v), QLocale::ShortFormat);
         // Counts whole days from the base date, so 1 January 1900 is stored as 2.0 with no time
         // of day.
         if (d.isValid()) p.SetTGA_Date(static_cast<double>(QDate(1899, 12, 30).daysTo(d)));
       }},
      PX_TEXT("TGA_IMAGENAME", TGA_ImageName),
      PX_COLOR("TGA_BACKGROUND", TGA_Background),
      PX_DBL("TGA_ASPECTRATIO", TGA_AspectRatio),
      PX_DBL("TGA_GAMMA", TGA_Gamma),
      PX_BOOL("TGA_GRAYLEVEL", TGA_GrayLevel),
      PX_ENUM("J2000_COLORSPACE", J2000_ColorSpace, ioJ2000_YCbCr, 0),
      PX_DBL("J2000_RATE", J2000_Rate),
      PX_ENUM("J2000_SCALABLEBY", J2000_ScalableBy, ioJ2000_Resolution, 0),
      PX_INT("PS_PAPERWIDTH", PS_PaperWidth, 595),
      PX_INT("PS_PAPERHEIGHT", PS_PaperHeight, 842),
      PX_ENUM("PS_COMPRESSION", PS_Compression, ioPS_JPEG, 0),
      PX_TEXT("PS_TITLE", PS_Title),
      PX_INT("PDF_PAPERWIDTH", PDF_PaperWidth, 595),
      PX_INT("PDF_PAPERHEIGHT", PDF_PaperHeight, 842),
      PX_ENUM("PDF_COMPRESSION", PDF_Compression, ioPDF_LZW, 0),
      PX_TEXT("PDF_TITLE", PDF_Title),
      PX_TEXT("PDF_AUTHOR", PDF_Author),
      PX_TEXT("PDF_SUBJECT", PDF_Subject),
      PX_TEXT("PDF_KEYWORDS", PDF_Keywords),
      PX_TEXT("PDF_CREATOR", PDF_Creator),
      PX_TEXT("PDF_PRODUCER", PDF_Producer),
      PX_BOOL("EXIF_HASEXIF", EXIF_HasEXIFData),
      PX_TEXT("EXIF_IMAGEDESCRIPTION", EXIF_ImageDescription),
      PX_TEXT("EXIF_MAKE", EXIF_Make),
      PX_TEXT("EXIF_MODEL", EXIF_Model),
      PX_INT("EXIF_ORIENTATION", EXIF_Orientation, 0),
      PX_DBL("EXIF_XRESOLUTION", EXIF_XResolution),
      PX_DBL("EXIF_YRESOLUTION", EXIF_YResolution),
      PX_INT("EXIF_RESOLUTIONUNIT", EXIF_ResolutionUnit, 0),
      PX_TEXT("EXIF_SOFTWARE", EXIF_Software),
      PX_TEXT("EXIF_DATETIME", EXIF_DateTime),
      PX_TEXT("EXIF_COPYRIGHT", EXIF_Copyright),
      PX_DBL("EXIF_EXPOSURETIME", EXIF_ExposureTime),
      PX_DBL("EXIF_FNUMBER", EXIF_FNumber),
      PX_INT("EXIF_EXPOSUREPROGRAM", EXIF_ExposureProgram, -1),
      PX_TEXT("EXIF_EXIFVERSION", EXIF_ExifVersion),
      PX_TEXT("EXIF_DATETIMEORIGINAL", EXIF_DateTimeOriginal),
      PX_TEXT("EXIF_DATETIMEDIGITIZED", EXIF_DateTimeDigitized),
      PX_DBL("EXIF_COMPRESSEDBITSPERPIXEL", EXIF_CompressedBitsPerPixel),
      PX_DBL("EXIF_SHUTTERSPEEDVALUE", EXIF_ShutterSpeedValue),
      PX_DBL("EXIF_APERTUREVALUE", EXIF_ApertureValue),
      PX_DBL("EXIF_BRIGHTNESSVALUE", EXIF_BrightnessValue),
      PX_DBL("EXIF_EXPOSUREBIASVALUE", EXIF_ExposureBiasValue),
      PX_DBL("EXIF_MAXAPERTUREVALUE", EXIF_MaxApertureValue),
      PX_DBL("EXIF_SUBJECTDISTANCE", EXIF_SubjectDistance),
      PX_INT("EXIF_METERINGMODE", EXIF_MeteringMode, -1),
      PX_INT("EXIF_LIGHTSOURCE", EXIF_LightSource, -1),
      PX_INT("EXIF_FLASH", EXIF_Flash, -1),
      PX_DBL("EXIF_FOCALLENGTH", EXIF_FocalLength),
      PX_TEXT("EXIF_SUBSECTIME", EXIF_SubsecTime),
      PX_TEXT("EXIF_SUBSECTIMEORIGINAL", EXIF_SubsecTimeOriginal),
      PX_TEXT("EXIF_SUBSECTIMEDIGITIZED", EXIF_SubsecTimeDigitized),
      PX_TEXT("EXIF_FLASHPIXVERSION", EXIF_FlashPixVersion),
      PX_INT("EXIF_COLORSPACE", EXIF_ColorSpace, -1),
      PX_INT("EXIF_EXIFIMAGEWIDTH", EXIF_ExifImageWidth, 0),
      PX_INT("EXIF_EXIFIMAGEHEIGHT", EXIF_ExifImageHeight, 0),
      PX_TEXT("EXIF_RELATEDSOUNDFILE", EXIF_RelatedSoundFile),
      PX_DBL("EXIF_FOCALPLANEXRESOLUTION", EXIF_FocalPlaneXResolution),
      PX_DBL("EXIF_FOCALPLANEYRESOLUTION", EXIF_FocalPlaneYResolution),
      PX_INT("EXIF_FOCALPLANERESOLUTIONUNIT", EXIF_FocalPlaneResolutionUnit, -1),
      PX_DBL("EXIF_EXPOSUREINDEX", EXIF_ExposureIndex),
      PX_INT("EXIF_SENSINGMETHOD", EXIF_SensingMethod, -1),
      PX_INT("EXIF_FILESOURCE", EXIF_FileSource, -1),
      PX_INT("EXIF_SCENETYPE", EXIF_SceneType, -1),
      PX_TEXT("EXIF_USERCOMMENT", EXIF_UserComment),
      PX_TEXT("EXIF_USERCOMMENTCODE", EXIF_UserCommentCode),
      PX_INT("EXIF_EXPOSUREMODE", EXIF_ExposureMode, -1),
      PX_INT("EXIF_WHITEBALANCE", EXIF_WhiteBalance, -1),
      PX_DBL("EXIF_DIGITALZOOMRATIO", EXIF_DigitalZoomRatio),
      PX_INT("EXIF_FOCALLENGTHIN35MMFILM", EXIF_FocalLengthIn35mmFilm, -1),
      PX_INT("EXIF_SCENECAPTURETYPE", EXIF_SceneCaptureType, -1),
      PX_INT("EXIF_GAINCONTROL", EXIF_GainControl, -1),
      PX_INT("EXIF_CONTRAST", EXIF_Contrast, -1),
      PX_INT("EXIF_SATURATION", EXIF_Saturation, -1),
      PX_INT("EXIF_SHARPNESS", EXIF_Sharpness, -1),
      PX_INT("EXIF_SUBJECTDISTANCERANGE", EXIF_SubjectDistanceRange, -1),
      PX_TEXT("EXIF_IMAGEUNIQUEID", EXIF_ImageUniqueID),
      PX_TEXT("EXIF_ARTIST", EXIF_Artist),
      IntProp("EXIF_ISOSPEEDRATINGS0", [](P& p) { return p.GetEXIF_ISOSpeedRatings(0); },
              [](P& p, int32_t v) { p.SetEXIF_ISOSpeedRatings(0, v); }, 0),
      IntProp("EXIF_ISOSPEEDRATINGS1", [](P& p) { return p.GetEXIF_ISOSpeedRatings(1); },
              [](P& p, int32_t v) { p.SetEXIF_ISOSpeedRatings(1, v); }, 0),
      PX_INT("EXIF_XPRATING", EXIF_XPRating, -1),
      PX_TEXT("EXIF_XPTITLE", EXIF_XPTitle),
      PX_TEXT("EXIF_XPCOMMENT", EXIF_XPComment),
      PX_TEXT("EXIF_XPAUTHOR", EXIF_XPAuthor),
      PX_TEXT("EXIF_XPKEYWORDS", EXIF_XPKeywords),
      PX_TEXT("EXIF_XPSUBJECT", EXIF_XPSubject),
      PX_IDX_DBL("EXIF_WHITEPOINT0", EXIF_WhitePoint, 0),
      PX_IDX_DBL("EXIF_WHITEPOINT1", EXIF_WhitePoint, 1),
      PX_IDX_DBL("EXIF_YCBCRCOEFFICIENTS0", EXIF_YCbCrCoefficients, 0),
      PX_IDX_DBL("EXIF_YCBCRCOEFFICIENTS1", EXIF_YCbCrCoefficients, 1),
      PX_IDX_DBL("EXIF_YCBCRCOEFFICIENTS2", EXIF_YCbCrCoefficients, 2),
      PX_INT("EXIF_YCBCRPOSITIONING", EXIF_YCbCrPositioning, 0),
      PX_TEXT("EXIF_GPSVERSIONID", EXIF_GPSVersionID),
      PX_DBL("EXIF_GPSLATITUDE", EXIF_GPSLatitude),
      PX_TEXT("EXIF_GPSLATITUDEREF", EXIF_GPSLatitudeRef),
      PX_DBL("EXIF_GPSLATITUDEDEGREES", EXIF_GPSLatitudeDegrees),
      PX_DBL("EXIF_GPSLATITUDEMINUTES", EXIF_GPSLatitudeMinutes),
      PX_DBL("EXIF_GPSLATITUDESECONDS", EXIF_GPSLatitudeSeconds),
      PX_DBL("EXIF_GPSLONGITUDE", EXIF_GPSLongitude),
      PX_TEXT("EXIF_GPSLONGITUDEREF", EXIF_GPSLongitudeRef),
      PX_DBL("EXIF_GPSLONGITUDEDEGREES", EXIF_GPSLongitudeDegrees),
      PX_DBL("EXIF_GPSLONGITUDEMINUTES", EXIF_GPSLongitudeMinutes),
      PX_DBL("EXIF_GPSLONGITUDESECONDS", EXIF_GPSLongitudeSeconds),
      PX_TEXT("EXIF_GPSALTITUDEREF", EXIF_GPSAltitudeRef),
      PX_DBL("EXIF_GPSALTITUDE", EXIF_GPSAltitude),
      PX_DBL("EXIF_GPSTIMESTAMPHOUR", EXIF_GPSTimeStampHour),
      PX_DBL("EXIF_GPSTIMESTAMPMINUTE", EXIF_GPSTimeStampMinute),
      PX_DBL("EXIF_GPSTIMESTAMPSECOND", EXIF_GPSTimeStampSecond),
      PX_TEXT("EXIF_GPSSATELLITES", EXIF_GPSSatellites),
      PX_TEXT("EXIF_GPSSTATUS", EXIF_GPSStatus),
      PX_TEXT("EXIF_GPSMEASUREMODE", EXIF_GPSMeasureMode),
      PX_DBL("EXIF_GPSDOP", EXIF_GPSDOP),
      PX_TEXT("EXIF_GPSSPEEDREF", EXIF_GPSSpeedRef),
      PX_DBL("EXIF_GPSSPEED", EXIF_GPSSpeed),
      PX_TEXT("EXIF_GPSTRACKREF", EXIF_GPSTrackRef),
      PX_DBL("EXIF_GPSTRACK", EXIF_GPSTrack),
      PX_TEXT("EXIF_GPSIMGDIRECTIONREF", EXIF_GPSImgDirectionRef),
      PX_DBL("EXIF_GPSIMGDIRECTION", EXIF_GPSImgDirection),
      PX_TEXT("EXIF_GPSMAPDATUM", EXIF_GPSMapDatum),
      PX_TEXT("EXIF_GPSDESTLATITUDEREF", EXIF_GPSDestLatitudeRef),
      PX_DBL("EXIF_GPSDESTLATITUDEDEGREES", EXIF_GPSDestLatitudeDegrees),
      PX_DBL("EXIF_GPSDESTLATITUDEMINUTES", EXIF_GPSDestLatitudeMinutes),
      PX_DBL("EXIF_GPSDESTLATITUDESECONDS", EXIF_GPSDestLatitudeSeconds),
      PX_TEXT("EXIF_GPSDESTLONGITUDEREF", EXIF_GPSDestLongitudeRef),
      PX_DBL("EXIF_GPSDESTLONGITUDEDEGREES", EXIF_GPSDestLongitudeDegrees),
      PX_DBL("EXIF_GPSDESTLONGITUDEMINUTES", EXIF_GPSDestLongitudeMinutes),
      PX_DBL("EXIF_GPSDESTLONGITUDESECONDS", EXIF_GPSDestLongitudeSeconds),
      PX_TEXT("EXIF_GPSDESTBEARINGREF", EXIF_GPSDestBearingRef),
      PX_DBL("EXIF_GPSDESTBEARING", EXIF_GPSDestBearing),
      PX_TEXT("EXIF_GPSDESTDISTANCEREF", EXIF_GPSDestDistanceRef),
      PX_DBL("EXIF_GPSDESTDISTANCE", EXIF_GPSDestDistance),
      PX_TEXT("EXIF_GPSDATESTAMP", EXIF_GPSDateStamp),
      PX_BOOL("RAW_HALFSIZE", RAW_HalfSize),
      PX_DBL("RAW_GAMMA", RAW_Gamma),
      PX_DBL("RAW_BRIGHT", RAW_Bright),
      PX_DBL("RAW_REDSCALE", RAW_RedScale),
      PX_DBL("RAW_BLUESCALE", RAW_BlueScale),
      PX_BOOL("RAW_QUICKINTERPOLATE", RAW_QuickInterpolate),
      PX_BOOL("RAW_USEAUTOWB", RAW_UseAutoWB),
      PX_BOOL("RAW_USECAMERAWB", RAW_UseCameraWB),
      PX_BOOL("RAW_FOURCOLORRGB", RAW_FourColorRGB),
      PX_TEXT("RAW_CAMERA", RAW_Camera),
      PX_BOOL("RAW_GETEXIFTHUMBNAIL", RAW_GetExifThumbnail),
      PX_BOOL("RAW_AUTOADJUSTCOLORS", RAW_AutoAdjustColors),
      PX_TEXT("RAW_EXTRAPARAMS", RAW_ExtraParams),
      PX_INT("MEDIAFILE_FRAMECOUNT", MEDIAFILE_FrameCount, 0),
      PX_DBL("MEDIAFILE_FRAMEDELAYTIME", MEDIAFILE_FrameDelayTime),
      PX_INT("IMAGEINDEX", ImageIndex, 0),
      PX_INT("IMAGECOUNT", ImageCount, 0),
      PX_BOOL("GETTHUMBNAIL", GetThumbnail),
      PX_BOOL("ISRESOURCE", IsResource),
      PX_TEXT("XMP_INFO", XMP_Info),
  };
  // The vector is constant and lives until the program ends, so the entry pointers handed out by
  // Find stay valid.
  return table;
}

#undef PX_INT
#undef PX_ENUM
#undef PX_BOOL
#undef PX_DBL
#undef PX_COLOR
#undef PX_TEXT
#undef PX_IDX_DBL

// Control characters out, ASCII letters upper case.
std::string CleanName(const std::string& Prop) {
  // Cleaning comes first so that a stray control character in a plug-in's request does not prevent
  // the match.
  std::string s = PxRemoveControlChars(Prop);
  // Converts by character range, not with a library call, so the result does not depend on the
  // current locale. Example: "gif_Interlaced" becomes "GIF_INTERLACED"; digits, underscores and
  // non-ASCII bytes pass unchanged.
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

constexpr char kColorMapItem[] = "COLORMAPITEM";
// sizeof counts the terminating zero as well, 13 in all, so one is taken off to leave the 12
// letters of the prefix.
constexpr size_t kColorMapItemLen = sizeof(kColorMapItem) - 1;

// The table entry of a name, or nullptr; Index receives the palette index of COLORMAPITEMn.
const TPropEntry* Find(const std::string& Name, int32_t& Index) {
  // A linear search from the top in which the first match wins; a name entered twice would only be
  // reached at its first place. Index is written for a palette name only, so callers set it
  // beforehand.
  for (const TPropEntry& e : Table()) {
    // Wrapped in std::string so that the characters are compared and not the two pointers.
    if (std::string(e.Name) == kColorMapItem) {
      // Only the first 12 characters are compared. A shorter name such as "COLOR" is unequal, and
      // so is "COLORMAPCOUNT", which goes on to its own entry.
      if (Name.compare(0, kColorMapItemLen, kColorMapItem) == 0) {
        // The rest of the name is the palette index: "COLORMAPITEM17" gives 17, and a suffix that
        // is no number, as in "COLORMAPITEMX", gives 0. The index is not checked here; a negative
        // or too large one is caught by both callers.
        Index = PxAnsiStrToIntDef(Name.substr(kColorMapItemLen), 0);
        return &e;
      }
      // Skips the exact comparison, since the prefix test has already covered this entry.
      continue;
    }
    if (Name == e.Name) return &e;
  }
  return nullptr;
}

}  // namespace

// Cleans the name, finds its entry and lets that entry's getter format the value. An unknown name
// is answered with fixed text rather than an exception, so a caller has to compare the result to
// notice a misspelt name.
std::string TIOParamsVals::GetProperty(const std::string& Prop) {
  int32_t index = 0;
  const TPropEntry* e = Find(CleanName(Prop), index);
  if (!e) return "INVALID PROPERTY";
  if (!e->Get) {  // palette entry; outside the palette reads as black
    // The limit is the count of palette colours in use: with fColorMapCount at 16, index 15 is
    // read and index 16 gives the zeroed TRGB. The tests run before the cast to size_t, which
    // would turn a negative index into a huge one.
    const TRGB c = index >= 0 && index < fColorMapCount ? fColorMap[static_cast<size_t>(index)] : TRGB{};
    return PxRGBToStrW(c);
  }
  return e->Get(*this);
}

// The counterpart of GetProperty through the same lookup. It reports nothing back: an unknown
// name, a read-only name and a palette index out of range all leave the parameters as they were.
void TIOParamsVals::SetProperty(const std::string& Prop, const std::string& Value) {
  int32_t index = 0;
  const TPropEntry* e = Find(CleanName(Prop), index);
  if (!e) return;
  // Done once for all kinds of value, so the setters in the table need no cleaning of their own;
  // it also means that control characters in a text parameter are not kept.
  const std::string v = PxRemoveControlChars(Value);
  if (!e->Get) {  // palette entry; outside the palette nothing is written
    // Replaces a colour in the existing palette only; fColorMapCount is not raised, so a palette
    // cannot be extended by writing past its end.
    if (index >= 0 && index < fColorMapCount) fColorMap[static_cast<size_t>(index)] = PxStrToRGBW<TRGB>(v);
    return;
  }
  // Calling an empty std::function would throw, so read-only entries are passed over here.
  if (e->Set) e->Set(*this, v);
}
