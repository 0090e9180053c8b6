/*
 * Keeps the parameters of one picture: how the various formats are read and written, and the
 * metadata that travels with it, such as EXIF, GPS and IPTC. Defaults are set first, resets drop
 * the metadata of an earlier picture, and copies go field by field. Several fields are tied
 * together by their setters, among them the page indexes, the page counts, the orientations and
 * the resolutions, so the order of calls matters: a later setter can overwrite an earlier value.
 * Unset EXIF values are marked by agreed numbers, and a list of tags records which of the simple
 * ones are set. The remaining code derives texts and numbers from the fields: format names, frame
 * delays, positions and IPTC text.
 */
#include "imaging/io/IOParamsVals.h"

#include <QDate>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "imaging/core/PxBitmap.h"
#include "imaging/core/PxUtils.h"
#include "imaging/io/PixoIO.h"
#include "imaging/io/PxFileFormats.h"

namespace {

// Truncation toward zero that stays inside the 32-bit range (NaN gives 0).
int32_t TruncToInt(double v) {
  // NaN has to be caught first: it fails both comparisons below and would reach the cast, where
  // the result is undefined. Values beyond the range stop at its ends, so 1e12 gives 2147483647.
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(std::trunc(v));
}

// Rounding with halves to even, inside the 32-bit range.
int32_t RoundToInt(double v) { return TruncToInt(std::nearbyint(v)); }

// Whole days since 30 December 1899, the day zero of TDateTime, with no time of day. 1 January
// 1900 would be 2.
TDateTime Today() {
  return static_cast<double>(QDate::currentDate().toJulianDay() - QDate(1899, 12, 30).toJulianDay());
}

// The tags of the bookkeeping table.
constexpr int32_t kTagExposureTime = 33434;
constexpr int32_t kTagFNumber = 33437;
constexpr int32_t kTagExposureProgram = 34850;
constexpr int32_t kTagCompressedBitsPerPixel = 37122;
constexpr int32_t kTagShutterSpeedValue = 37377;
constexpr int32_t kTagApertureValue = 37378;
constexpr int32_t kTagBrightnessValue = 37379;
constexpr int32_t kTagExposureBiasValue = 37380;
constexpr int32_t kTagMaxApertureValue = 37381;
constexpr int32_t kTagSubjectDistance = 37382;
constexpr int32_t kTagMeteringMode = 37383;
constexpr int32_t kTagLightSource = 37384;
constexpr int32_t kTagFlash = 37385;
constexpr int32_t kTagFocalLength = 37386;
constexpr int32_t kTagColorSpace = 40961;
constexpr int32_t kTagExifImageWidth = 40962;
constexpr int32_t kTagExifImageHeight = 40963;
constexpr int32_t kTagFocalPlaneXResolution = 41486;
constexpr int32_t kTagFocalPlaneYResolution = 41487;
constexpr int32_t kTagFocalPlaneResolutionUnit = 41488;
constexpr int32_t kTagExposureIndex = 41493;
constexpr int32_t kTagSensingMethod = 41495;
constexpr int32_t kTagFileSource = 41728;
constexpr int32_t kTagSceneType = 41729;

std::string CleanIPTCText(std::string s) {
  while (!s.empty() && s.back() == '\0') s.pop_back();
  // Only the carriage return is replaced, so a Windows line end becomes a blank and a line feed.
  std::replace(s.begin(), s.end(), '\r', ' ');
  return s;
}

// Leading and trailing blanks and control characters off; a trailing zero dropped; repeated
// until nothing changes.
std::string CleanGPSRef(std::string s) {
  // Dropping a zero can uncover another blank, which is why one pass is not enough. Each step only
  // shortens the text, so the loop comes to an end.
  for (;;) {
    const std::string before = s;
    s = PxAnsiTrim(s);
    if (!s.empty() && s.back() == '\0') s.pop_back();
    if (s == before) return s;
  }
}

// Builds the readable form of one coordinate from its parts. The degree sign is written as its two
// UTF-8 bytes.
std::string GPSText(double Degrees, double Minutes, double Seconds, const std::string& Ref) {
  const std::string ref = CleanGPSRef(Ref);
  // Zero degrees without a reference is how ResetEXIF leaves a position, so it counts as none.
  // Zero degrees with a reference is a real place on the equator or the prime meridian and gets
  // its text.
  if (Degrees == 0 && ref.empty()) return std::string();
  // Some positions carry their seconds as a fraction of the minutes: 48 degrees, 51.5 minutes and
  // 0 seconds show as 51 minutes and 30 seconds.
  if (Seconds == 0) Seconds = (Minutes - std::trunc(Minutes)) * 60;
  return std::to_string(TruncToInt(Degrees)) + "\xC2\xB0 " + std::to_string(TruncToInt(Minutes)) + "' " +
         PxFloatToStrDecimals(Seconds, 2, true) + "\" " + PxAnsiUpperCase(ref);
}

}  // namespace

// ---------------------------------------------------------------- life

TIOParamsVals::TIOParamsVals(TPixoIO* PXIO)
    : fPixoIO(PXIO),
      fGIF_Comments(std::make_unique<TStringList>()),
      fJPEG_MarkerList(std::make_unique<TPxMarkerList>()),
      fPNG_TextKeys(std::make_unique<TStringList>()),
      fPNG_TextValues(std::make_unique<TStringList>()),
      fDICOM_Tags(std::make_unique<TPxDICOMTags>()),
      fIPTC_Info(std::make_unique<TPxIPTCInfoList>()),
      fPXM_Comments(std::make_unique<TStringList>()),
      fEXIF_Tags(std::make_unique<TPxIntegerList>()),
      fEXIF_MakerNote(std::make_unique<TPxTagsHandler>()) {
  // Runs after the lists are made, as it clears them through their pointers.
  SetDefaultParams();
}

TIOParamsVals::~TIOParamsVals() = default;

// Takes the comments from the first source that has any, in the order GIF, portable any-map, JPEG;
// the sources are never mixed. An empty result means that none has a comment.
std::vector<std::string> PxPictureComments(const TIOParamsVals& Params) {
  std::vector<std::string> r;
  for (int32_t i = 0; Params.GIF_Comments() && i < Params.GIF_Comments()->Count(); ++i)
    if (!Params.GIF_Comments()->Strings(i).empty()) r.push_back(Params.GIF_Comments()->Strings(i));
  if (!r.empty()) return r;
  // A portable any-map's comment lines are one comment, as its readers take them.
  std::string lines;
  // The lines are joined by line feeds into one entry, so two comment lines come back as a single
  // string, unlike GIF comments, which stay separate.
  for (int32_t i = 0; Params.PXM_Comments() && i < Params.PXM_Comments()->Count(); ++i)
    lines += (i ? "\n" : "") + Params.PXM_Comments()->Strings(i);
  if (!lines.empty()) return {lines};
  const TPxMarkerList* m = Params.JPEG_MarkerList();
  for (int32_t i = 0; m && i < m->Count(); ++i)
    if (m->MarkerType(i) == 0xFE && m->MarkerLength(i) > 0) {
      // 0xFE is the JPEG comment marker. Its data is taken by length, as nothing promises a
      // closing zero; zeros at the end are cut, and a comment made only of zeros is left out.
      std::string t(static_cast<const char*>(m->MarkerData(i)), m->MarkerLength(i));
      while (!t.empty() && t.back() == '\0') t.pop_back();
      if (!t.empty()) r.push_back(t);
    }
  return r;
}

// Puts the object back to its starting values, partly from the global settings. Annotations and
// profiles are destroyed here, so pointers obtained from their accessors are no longer valid
// afterwards.
void TIOParamsVals::SetDefaultParams() {
  const TPxGlobalSettings* gs = PxGetGlobalSettings();
  // Cleared before SetDpiX is called below: with the flag still up, a default equal to the assumed
  // resolution would be ignored and the flag would stay.
  fDpiAssumed = false;
  fStated = TPxStatedResolution();
  FreeColorMap();
  fFileName.clear();
  fFileType = 0;
  fBitsPerSample = 8;
  fSamplesPerPixel = 3;
  IsNativePixelFormat = false;
  fEnableCMS = gs->EnableCMS();
  // Without a TPixoIO the size and the resolution keep their values; with one that has no bitmap
  // only the size does.
  if (fPixoIO) {
    if (TPxBitmap* b = fPixoIO->PxBitmap()) {
      fWidth = b->Width();
      fHeight = b->Height();
    }
    // These setters also write the EXIF resolutions, which ResetEXIF further down sets back to 0.
    SetDpiX(gs->DefaultDPIX());
    SetDpiY(gs->DefaultDPIY());
  }
  // Sets the page index of every format; the format setters called below repeat the same 0.
  SetImageIndex(0);
  fImageCount = 0;
  fGetThumbnail = false;
  fIsResource = false;
  fEnableAdjustOrientation = false;
  fOriginalWidth = 0;
  fOriginalHeight = 0;

  fTIFF_Compression = ioTIFF_UNCOMPRESSED;
  SetTIFF_ImageIndex(0);
  fTIFF_SubIndex = -1;
  fTIFF_NewSubfileType = -1;
  fTIFF_PhotometInterpret = ioTIFF_RGB;
  fTIFF_PlanarConf = 1;
  fTIFF_XPos = 0;
  fTIFF_YPos = 0;
  fTIFF_GetTile = -1;
  fTIFF_DocumentName.clear();
  fTIFF_ImageDescription.clear();
  fTIFF_PageName.clear();
  fTIFF_PageNumber = -1;
  fTIFF_PageCount = -1;
  fTIFF_Orientation = 1;
  fTIFF_LZWDecompFunc = gs->DefTIFF_LZWDECOMPFUNC();
  fTIFF_LZWCompFunc = gs->DefTIFF_LZWCOMPFUNC();
  fTIFF_EnableAdjustOrientation = false;
  fTIFF_JPEGQuality = 80;
  fTIFF_JPEGColorSpace = ioJPEG_YCbCr;
  fTIFF_ZIPCompression = 1;
  fTIFF_StripCount = 0;
  fTIFF_ImageCount = 0;
  fTIFF_FillOrder = 1;
  fTIFF_ByteOrder = ioLittleEndian;
  SetDCX_ImageIndex(0);
  fGIF_Version = "GIF89a";
  SetGIF_ImageIndex(0);
  fGIF_XPos = 0;
  fGIF_YPos = 0;
  fGIF_DelayTime = 0;
  fGIF_FlagTranspColor = false;
  fGIF_Dithered = false;
  fGIF_TranspColor = TRGB{};
  fGIF_Interlaced = false;
  fGIF_WinWidth = 0;
  fGIF_WinHeight = 0;
  fGIF_Background = TRGB{};
  fGIF_Ratio = 0;
  fGIF_Action = ioGIF_DrawBackground;
  fGIF_RAWLoad = false;
  fGIF_LZWDecompFunc = gs->DefGIF_LZWDECOMPFUNC();
  fGIF_LZWCompFunc = gs->DefGIF_LZWCOMPFUNC();
  fGIF_ImageCount = 0;

  fJPEG_ColorSpace = ioJPEG_YCbCr;
  fJPEG_Quality = 86;
  fJPEG_DCTMethod = ioJPEG_ISLOW;
  fJPEG_CromaSubsampling = ioJPEG_HIGH;
  fJPEG_OptimalHuffman = false;
  fJPEG_Smooth = 0;
  fJPEG_Progressive = false;
  fJPEG_Scale = ioJPEG_FULLSIZE;
  fJPEG_Scale_Used = 1;
  fJPEG_EnableAdjustOrientation = false;
  fJPEG_GetExifThumbnail = false;
  // A save that offers no choice codes the colours through the colour transform, which keeps more
  // of a photo at a lossy rate; "RGB" codes them as they are.
  fJ2000_ColorSpace = ioJ2000_YCbCr;
  fJ2000_Rate = 0.07;
  fJ2000_ScalableBy = ioJ2000_Rate;
  fPCX_Version = 5;
  fPCX_Compression = ioPCX_RLE;
  fBMP_Version = ioBMP_BM3;
  fBMP_Compression = ioBMP_UNCOMPRESSED;
  fBMP_HandleTransparency = false;
  SetICO_ImageIndex(0);
  fICO_Background = TRGB{255, 255, 255};
  SetCUR_ImageIndex(0);
  fCUR_XHotSpot = 0;
  fCUR_YHotSpot = 0;
  fCUR_Background = TRGB{255, 255, 255};
  fPNG_Interlaced = false;
  fPNG_Background = TRGB{};
  fPNG_HasBackground = false;
  fPNG_Filter = ioPNG_FILTER_NONE;
  fPNG_Compression = 5;
  fPNG_FlagTranspColor = false;
  fPNG_TranspColor = TRGB{};

  fDICOM_WindowCenterOffset = 0.0;
  fDICOM_Range = pxdrAdjust;
  fTGA_XPos = 0;
  fTGA_YPos = 0;
  fTGA_Compressed = true;
  fTGA_Descriptor.clear();
  fTGA_Author.clear();
  // Taken from the clock, so objects reset on different days differ in this field.
  fTGA_Date = Today();
  fTGA_ImageName.clear();
  fTGA_Background = TRGB{};
  fTGA_AspectRatio = 1.0;
  fTGA_Gamma = 2.2;
  fTGA_GrayLevel = false;

  fGIF_Comments->Clear();
  fPNG_TextKeys->Clear();
  fPNG_TextValues->Clear();
  fPNG_TextChunks.clear();
  fJ2000_Boxes.clear();
  fPXM_Comments->Clear();
  fJPEG_MarkerList->Clear();
  fDICOM_Tags->Clear();
  fIPTC_Info->Clear();
  // Comes after the marker list is cleared, so its search for an EXIF marker finds nothing here.
  ResetEXIF();

  fAVI_FrameCount = 0;
  fAVI_FrameDelayTime = 0.0;
  fMEDIAFILE_FrameCount = 0;
  fPS_PaperWidth = 595;
  fPS_PaperHeight = 842;
  fPS_Compression = ioPS_G4FAX;
  fPS_Title = "No Title";
  fPDF_PaperWidth = 595;
  fPDF_PaperHeight = 842;
  fPDF_Compression = ioPDF_G4FAX;
  fPDF_Title.clear();
  fPDF_Author.clear();
  fPDF_Subject.clear();
  fPDF_Keywords.clear();
  fPDF_Creator.clear();
  fPDF_Producer.clear();
  // These four are built on demand by their accessors, so dropping them is enough to reset them.
  fImagingAnnot.reset();
  fInputICC.reset();
  fOutputICC.reset();
  fDefaultICC.reset();

  fRAW_HalfSize = false;
  fRAW_Gamma = 0.6;
  fRAW_Bright = 1.0;
  fRAW_RedScale = 1.0;
  fRAW_BlueScale = 1.0;
  fRAW_QuickInterpolate = true;
  fRAW_UseAutoWB = false;
  fRAW_UseCameraWB = false;
  fRAW_FourColorRGB = false;
  fRAW_Camera.clear();
  fRAW_GetExifThumbnail = false;
  fRAW_AutoAdjustColors = false;
  fRAW_ExtraParams.clear();
  fBMPRAW_ChannelOrder = coRGB;
  fBMPRAW_Planes = plInterleaved;
  fBMPRAW_RowAlign = 8;
  fBMPRAW_HeaderSize = 0;
  fBMPRAW_DataFormat = dfBinary;
  fPSD_LoadLayers = false;
  fPSD_ReplaceLayers = true;
  fPSD_HasPremultipliedAlpha = false;
  fHDP_ImageQuality = 0.9;
  fHDP_Lossless = false;
  ICO_Sizes.fill(TIOICOSize{});
  // By default one icon of 64 by 64 is asked for, at a bit count of 8; the other entries of both
  // arrays stay zero.
  ICO_Sizes[0] = TIOICOSize{64, 64};
  ICO_BitCount.fill(0);
  ICO_BitCount[0] = 8;
  fXMP_Info.clear();
}

// Drops what belonged to the previous picture and keeps the settings for saving. Compression,
// quality, the size and the resolution values stay, and of the profiles only the input one goes.
void TIOParamsVals::ResetInfo() {
  fDpiAssumed = false;
  fStated = TPxStatedResolution();
  fPNG_HasBackground = false;
  fIPTC_Info->Clear();
  fImagingAnnot.reset();
  fJPEG_MarkerList->Clear();
  ResetEXIF();
  fGIF_Comments->Clear();
  fDICOM_Tags->Clear();
  fPNG_TextKeys->Clear();
  fPNG_TextValues->Clear();
  fPNG_TextChunks.clear();
  fJ2000_Boxes.clear();
  fPXM_Comments->Clear();
  fTIFF_DocumentName.clear();
  fTIFF_ImageDescription.clear();
  fTIFF_PageName.clear();
  fTGA_Descriptor.clear();
  fTGA_Author.clear();
  fTGA_ImageName.clear();
  fXMP_Info.clear();
  fInputICC.reset();
}

// Writes the fields directly, because the setters reach further: SetEXIF_XResolution(0) would also
// set the picture's own resolution to 0, and SetEXIF_Orientation would change the TIFF
// orientation. The unset values used here must agree with those given to the PXIO_TAG_SETTER
// lines.
void TIOParamsVals::ResetEXIF() {
  // The direct writes below bypass TagKeep, so the list of set tags is emptied by hand.
  fEXIF_Tags->Clear();
  fEXIF_Original.reset();
  fEXIF_HasEXIFData = false;
  fEXIF_Bitmap.reset();
  fEXIF_Orientation = 0;
  fEXIF_ImageDescription.clear();
  fEXIF_Make.clear();
  fEXIF_Model.clear();
  fEXIF_XResolution = 0.0;
  fEXIF_YResolution = 0.0;
  fEXIF_ThumbResolution = TPxEXIFThumbResolution{};
  fEXIF_ResolutionUnit = 0;
  fEXIF_Software.clear();
  fEXIF_Artist.clear();
  fEXIF_DateTime.clear();
  fEXIF_WhitePoint.fill(-1.0);
  fEXIF_PrimaryChromaticities.fill(-1.0);
  fEXIF_YCbCrCoefficients.fill(-1.0);
  fEXIF_YCbCrPositioning = -1;
  fEXIF_ReferenceBlackWhite.fill(-1.0);
  fEXIF_Copyright.clear();
  fEXIF_ExposureTime = -1.0;
  fEXIF_FNumber = -1.0;
  fEXIF_ExposureProgram = -1;
  fEXIF_ISOSpeedRatings.fill(0);
  fEXIF_ExifVersion.clear();
  fEXIF_DateTimeOriginal.clear();
  fEXIF_DateTimeDigitized.clear();
  fEXIF_CompressedBitsPerPixel = 0.0;
  fEXIF_ShutterSpeedValue = -1.0;
  fEXIF_ApertureValue = -1.0;
  // Brightness and exposure bias can properly be negative, and -1.0 is an ordinary bias, so -1
  // could not serve as the mark for unset; -1000 does.
  fEXIF_BrightnessValue = -1000.0;
  fEXIF_ExposureBiasValue = -1000.0;
  fEXIF_MaxApertureValue = -1000.0;
  fEXIF_SubjectDistance = -1.0;
  fEXIF_MeteringMode = -1;
  fEXIF_LightSource = -1;
  fEXIF_Flash = -1;
  fEXIF_FocalLength = -1.0;
  fEXIF_SubsecTime.clear();
  fEXIF_SubsecTimeOriginal.clear();
  fEXIF_SubsecTimeDigitized.clear();
  fEXIF_FlashPixVersion.clear();
  fEXIF_ColorSpace = -1;
  // For the two picture sizes 0 means unset, not -1.
  fEXIF_ExifImageWidth = 0;
  fEXIF_ExifImageHeight = 0;
  fEXIF_RelatedSoundFile.clear();
  fEXIF_FocalPlaneXResolution = -1.0;
  fEXIF_FocalPlaneYResolution = -1.0;
  fEXIF_FocalPlaneResolutionUnit = -1;
  fEXIF_ExposureIndex = -1.0;
  fEXIF_SensingMethod = -1;
  fEXIF_FileSource = -1;
  fEXIF_SceneType = -1;
  fEXIF_UserComment.clear();
  fEXIF_UserCommentCode.clear();
  fEXIF_MakerNote->Clear();
  fEXIF_XPRating = -1;
  fEXIF_XPTitle.clear();
  fEXIF_XPComment.clear();
  fEXIF_XPAuthor.clear();
  fEXIF_XPKeywords.clear();
  fEXIF_XPSubject.clear();
  fEXIF_ExposureMode = -1;
  fEXIF_WhiteBalance = -1;
  fEXIF_DigitalZoomRatio = -1.0;
  fEXIF_FocalLengthIn35mmFilm = -1;
  fEXIF_SceneCaptureType = -1;
  fEXIF_GainControl = -1;
  fEXIF_Contrast = -1;
  fEXIF_Saturation = -1;
  fEXIF_Sharpness = -1;
  fEXIF_SubjectDistanceRange = -1;
  fEXIF_ImageUniqueID.clear();

  fEXIF_GPSVersionID.clear();
  fEXIF_GPSLatitudeRef.clear();
  // All zeros together with an empty reference is what GPSText takes as no position.
  fEXIF_GPSLatitudeDegrees = fEXIF_GPSLatitudeMinutes = fEXIF_GPSLatitudeSeconds = 0.0;
  fEXIF_GPSLongitudeRef.clear();
  fEXIF_GPSLongitudeDegrees = fEXIF_GPSLongitudeMinutes = fEXIF_GPSLongitudeSeconds = 0.0;
  fEXIF_GPSAltitudeRef.clear();
  fEXIF_GPSAltitude = 0.0;
  fEXIF_GPSTimeStampHour = fEXIF_GPSTimeStampMinute = fEXIF_GPSTimeStampSecond = 0.0;
  fEXIF_GPSSatellites.clear();
  fEXIF_GPSStatus.clear();
  fEXIF_GPSMeasureMode.clear();
  fEXIF_GPSDOP = 0.0;
  fEXIF_GPSSpeedRef.clear();
  fEXIF_GPSSpeed = 0.0;
  fEXIF_GPSTrackRef.clear();
  fEXIF_GPSTrack = 0.0;
  fEXIF_GPSImgDirectionRef.clear();
  fEXIF_GPSImgDirection = 0.0;
  fEXIF_GPSMapDatum.clear();
  fEXIF_GPSDestLatitudeRef.clear();
  fEXIF_GPSDestLatitudeDegrees = fEXIF_GPSDestLatitudeMinutes = fEXIF_GPSDestLatitudeSeconds = 0.0;
  fEXIF_GPSDestLongitudeRef.clear();
  fEXIF_GPSDestLongitudeDegrees = fEXIF_GPSDestLongitudeMinutes = fEXIF_GPSDestLongitudeSeconds = 0.0;
  fEXIF_GPSDestBearingRef.clear();
  fEXIF_GPSDestBearing = 0.0;
  fEXIF_GPSDestDistanceRef.clear();
  fEXIF_GPSDestDistance = 0.0;
  fEXIF_GPSDateStamp.clear();

  // The old EXIF block must not be written again by the next JPEG save.
  for (int32_t i = 0; i < fJPEG_MarkerList->Count(); ++i) {
    // 0xE1 is APP1, a marker that XMP uses as well, so the data must also begin with an EXIF
    // header before it is deleted.
    if (fJPEG_MarkerList->MarkerType(i) == 0xE1 &&
        PxIsEXIFHeader(fJPEG_MarkerList->MarkerData(i), fJPEG_MarkerList->MarkerLength(i))) {
      fJPEG_MarkerList->DeleteMarker(i);
      // Only the first EXIF marker is removed. Leaving the loop here also means the index is not
      // used again on the shortened list.
      break;
    }
  }
}

// ---------------------------------------------------------------- copying

void TIOParamsVals::Assign(const TIOParamsVals& Source) {
  // Without this test a self-assignment would free the palette below before copying from it.
  if (&Source == this) return;
  const TIOParamsVals& s = Source;
  fFileName = s.fFileName;
  fFileType = s.fFileType;
  fBitsPerSample = s.fBitsPerSample;
  fSamplesPerPixel = s.fSamplesPerPixel;
  fWidth = s.fWidth;
  fHeight = s.fHeight;
  // Lowered first, so that SetDpiX does not ignore a value equal to an assumed one. The source's
  // own flag is copied near the end.
  fDpiAssumed = false;
  SetDpiX(s.fDpiX);
  SetDpiY(s.fDpiY);
  IsNativePixelFormat = s.IsNativePixelFormat;
  fEnableCMS = s.fEnableCMS;

  FreeColorMap();
  if (s.fColorMap && s.fColorMapCount > 0) {
    // The palette is copied into memory of its own, so the two objects share nothing here.
    TRGB* map = AllocColorMap(s.fColorMapCount);
    std::copy(s.fColorMap.get(), s.fColorMap.get() + s.fColorMapCount, map);
  }

  // TIFF
  fTIFF_Compression = s.fTIFF_Compression;
  fTIFF_SubIndex = s.fTIFF_SubIndex;
  fTIFF_NewSubfileType = s.fTIFF_NewSubfileType;
  fTIFF_PhotometInterpret = s.fTIFF_PhotometInterpret;
  fTIFF_PlanarConf = s.fTIFF_PlanarConf;
  fTIFF_XPos = s.fTIFF_XPos;
  fTIFF_YPos = s.fTIFF_YPos;
  fTIFF_GetTile = s.fTIFF_GetTile;
  fTIFF_DocumentName = s.fTIFF_DocumentName;
  fTIFF_ImageDescription = s.fTIFF_ImageDescription;
  fTIFF_PageName = s.fTIFF_PageName;
  fTIFF_PageNumber = s.fTIFF_PageNumber;
  fTIFF_PageCount = s.fTIFF_PageCount;
  // Writes the EXIF orientation as well.
  SetTIFF_Orientation(s.fTIFF_Orientation);
  fTIFF_LZWDecompFunc = s.fTIFF_LZWDecompFunc;
  fTIFF_LZWCompFunc = s.fTIFF_LZWCompFunc;
  fTIFF_EnableAdjustOrientation = s.fTIFF_EnableAdjustOrientation;
  fTIFF_JPEGQuality = s.fTIFF_JPEGQuality;
  fTIFF_JPEGColorSpace = s.fTIFF_JPEGColorSpace;
  fTIFF_ZIPCompression = s.fTIFF_ZIPCompression;
  fTIFF_StripCount = s.fTIFF_StripCount;
  fTIFF_FillOrder = s.fTIFF_FillOrder;
  fTIFF_ByteOrder = s.fTIFF_ByteOrder;
  // GIF
  fGIF_Version = s.fGIF_Version;
  fGIF_XPos = s.fGIF_XPos;
  fGIF_YPos = s.fGIF_YPos;
  fGIF_DelayTime = s.fGIF_DelayTime;
  fGIF_FlagTranspColor = s.fGIF_FlagTranspColor;
  fGIF_Dithered = s.fGIF_Dithered;
  fGIF_TranspColor = s.fGIF_TranspColor;
  fGIF_Interlaced = s.fGIF_Interlaced;
  fGIF_WinWidth = s.fGIF_WinWidth;
  fGIF_WinHeight = s.fGIF_WinHeight;
  fGIF_Background = s.fGIF_Background;
  fGIF_Ratio = s.fGIF_Ratio;
  fGIF_Action = s.fGIF_Action;
  fGIF_RAWLoad = s.fGIF_RAWLoad;
  fGIF_LZWDecompFunc = s.fGIF_LZWDecompFunc;
  fGIF_LZWCompFunc = s.fGIF_LZWCompFunc;
  // JPEG, JPEG 2000
  fJPEG_ColorSpace = s.fJPEG_ColorSpace;
  fJPEG_Quality = s.fJPEG_Quality;
  fJPEG_DCTMethod = s.fJPEG_DCTMethod;
  fJPEG_CromaSubsampling = s.fJPEG_CromaSubsampling;
  fJPEG_OptimalHuffman = s.fJPEG_OptimalHuffman;
  fJPEG_Smooth = s.fJPEG_Smooth;
  fJPEG_Progressive = s.fJPEG_Progressive;
  fJPEG_Scale = s.fJPEG_Scale;
  fJPEG_EnableAdjustOrientation = s.fJPEG_EnableAdjustOrientation;
  // This setter also changes fGetThumbnail, which gets the source's own value further down; the
  // order matters when the two differ in the source.
  SetJPEG_GetExifThumbnail(s.fJPEG_GetExifThumbnail);
  fJ2000_ColorSpace = s.fJ2000_ColorSpace;
  fJ2000_Rate = s.fJ2000_Rate;
  fJ2000_ScalableBy = s.fJ2000_ScalableBy;
  // PCX, BMP, ICO, CUR, PNG
  fPCX_Version = s.fPCX_Version;
  fPCX_Compression = s.fPCX_Compression;
  fBMP_Version = s.fBMP_Version;
  fBMP_Compression = s.fBMP_Compression;
  fBMP_HandleTransparency = s.fBMP_HandleTransparency;
  fICO_Background = s.fICO_Background;
  ICO_Sizes = s.ICO_Sizes;
  ICO_BitCount = s.ICO_BitCount;
  fCUR_XHotSpot = s.fCUR_XHotSpot;
  fCUR_YHotSpot = s.fCUR_YHotSpot;
  fCUR_Background = s.fCUR_Background;
  fPNG_Interlaced = s.fPNG_Interlaced;
  fPNG_Background = s.fPNG_Background;
  fPNG_HasBackground = s.fPNG_HasBackground;
  fPNG_Filter = s.fPNG_Filter;
  fPNG_Compression = s.fPNG_Compression;
  fPNG_FlagTranspColor = s.fPNG_FlagTranspColor;
  fPNG_TranspColor = s.fPNG_TranspColor;
  // DICOM, TGA, PSD, HD Photo
  fDICOM_WindowCenterOffset = s.fDICOM_WindowCenterOffset;
  fDICOM_Range = s.fDICOM_Range;
  fTGA_XPos = s.fTGA_XPos;
  fTGA_YPos = s.fTGA_YPos;
  fTGA_Compressed = s.fTGA_Compressed;
  fTGA_Descriptor = s.fTGA_Descriptor;
  fTGA_Author = s.fTGA_Author;
  fTGA_Date = s.fTGA_Date;
  fTGA_ImageName = s.fTGA_ImageName;
  fTGA_Background = s.fTGA_Background;
  fTGA_AspectRatio = s.fTGA_AspectRatio;
  fTGA_Gamma = s.fTGA_Gamma;
  fTGA_GrayLevel = s.fTGA_GrayLevel;
  fPSD_LoadLayers = s.fPSD_LoadLayers;
  fPSD_ReplaceLayers = s.fPSD_ReplaceLayers;
  fPSD_HasPremultipliedAlpha = s.fPSD_HasPremultipliedAlpha;
  fHDP_ImageQuality = s.fHDP_ImageQuality;
  fHDP_Lossless = s.fHDP_Lossless;
  // PostScript, PDF
  fPS_PaperWidth = s.fPS_PaperWidth;
  fPS_PaperHeight = s.fPS_PaperHeight;
  fPS_Compression = s.fPS_Compression;
  fPS_Title = s.fPS_Title;
  fPDF_PaperWidth = s.fPDF_PaperWidth;
  fPDF_PaperHeight = s.fPDF_PaperHeight;
  fPDF_Compression = s.fPDF_Compression;
  fPDF_Title = s.fPDF_Title;
  fPDF_Author = s.fPDF_Author;
  fPDF_Subject = s.fPDF_Subject;
  fPDF_Keywords = s.fPDF_Keywords;
  fPDF_Creator = s.fPDF_Creator;
  fPDF_Producer = s.fPDF_Producer;
  // RAW, raw bitmap
  fRAW_HalfSize = s.fRAW_HalfSize;
  fRAW_Gamma = s.fRAW_Gamma;
  fRAW_Bright = s.fRAW_Bright;
  fRAW_RedScale = s.fRAW_RedScale;
  fRAW_BlueScale = s.fRAW_BlueScale;
  fRAW_QuickInterpolate = s.fRAW_QuickInterpolate;
  fRAW_UseAutoWB = s.fRAW_UseAutoWB;
  fRAW_UseCameraWB = s.fRAW_UseCameraWB;
  fRAW_FourColorRGB = s.fRAW_FourColorRGB;
  fRAW_Camera = s.fRAW_Camera;
  fRAW_GetExifThumbnail = s.fRAW_GetExifThumbnail;
  fRAW_AutoAdjustColors = s.fRAW_AutoAdjustColors;
  fRAW_ExtraParams = s.fRAW_ExtraParams;
  fBMPRAW_ChannelOrder = s.fBMPRAW_ChannelOrder;
  fBMPRAW_Planes = s.fBMPRAW_Planes;
  fBMPRAW_RowAlign = s.fBMPRAW_RowAlign;
  fBMPRAW_HeaderSize = s.fBMPRAW_HeaderSize;
  fBMPRAW_DataFormat = s.fBMPRAW_DataFormat;
  // General
  fImageIndex = s.fImageIndex;
  fImageCount = s.fImageCount;
  fGetThumbnail = s.fGetThumbnail;
  fIsResource = s.fIsResource;
  fEnableAdjustOrientation = s.fEnableAdjustOrientation;
  fOriginalWidth = s.fOriginalWidth;
  fOriginalHeight = s.fOriginalHeight;
  fJPEG_Scale_Used = s.fJPEG_Scale_Used;
  fAVI_FrameDelayTime = s.fAVI_FrameDelayTime;
  // The page index fields share one setter: they all end with the cursor index.
  SetImageIndexAll(s.fTIFF_ImageIndex);
  SetImageIndexAll(s.fGIF_ImageIndex);
  SetImageIndexAll(s.fDCX_ImageIndex);
  SetImageIndexAll(s.fICO_ImageIndex);
  SetImageIndexAll(s.fCUR_ImageIndex);
  // Sets all the page and frame counts to the source's AVI frame count, replacing the fImageCount
  // copied above.
  SetImageCountAll(s.fAVI_FrameCount);

  fGIF_Comments->Assign(*s.fGIF_Comments);
  fPNG_TextKeys->Assign(*s.fPNG_TextKeys);
  fPNG_TextValues->Assign(*s.fPNG_TextValues);
  fPNG_TextChunks = s.fPNG_TextChunks;
  fJ2000_Boxes = s.fJ2000_Boxes;
  fPXM_Comments->Assign(*s.fPXM_Comments);
  fJPEG_MarkerList->Assign(s.fJPEG_MarkerList.get());
  fDICOM_Tags->Assign(*s.fDICOM_Tags);
  fIPTC_Info->Assign(s.fIPTC_Info.get());

  // A profile missing in the source is removed here too. An existing target object is reused, so a
  // pointer to it stays valid; a new one is made only where there was none.
  auto copyProfile = [](const std::unique_ptr<TPXICC>& From, std::unique_ptr<TPXICC>& To) {
    if (!From) {
      To.reset();
      return;
    }
    if (!To) To = std::make_unique<TPXICC>();
    To->Assign(*From);
  };
  if (!s.fImagingAnnot) {
    fImagingAnnot.reset();
  } else {
    // A new annotation object is tied to this object, not to the source, before the contents are
    // copied.
    if (!fImagingAnnot) fImagingAnnot = std::make_unique<TPxImagingAnnot>(this);
    fImagingAnnot->Assign(*s.fImagingAnnot);
  }
  copyProfile(s.fInputICC, fInputICC);
  copyProfile(s.fOutputICC, fOutputICC);
  copyProfile(s.fDefaultICC, fDefaultICC);

  // Must come before the resolution fields below, since the EXIF setters it calls change them.
  PxCopyEXIFParams(s, *this, true);
  // That copy takes the description from where the TIFF reader leaves it; a copy of parameters
  // takes the EXIF one as it is (a photo's, from its JPEG or PNG).
  fEXIF_ImageDescription = s.fEXIF_ImageDescription;
  // The EXIF copy writes the resolutions through their setters, which would turn an unset EXIF
  // resolution into a resolution of 0; a copy keeps the source's resolution.
  fDpiX = s.fDpiX;
  fDpiY = s.fDpiY;
  fDpiAssumed = s.fDpiAssumed;
  // The stated resolution counts only while the dots per inch and the flag equal those noted with
  // it, so the three notes travel along with it.
  fStated = s.fStated;
  fStatedDpiX = s.fStatedDpiX;
  fStatedDpiY = s.fStatedDpiY;
  fStatedAssumed = s.fStatedAssumed;
  fXMP_Info = s.fXMP_Info;
}

// Takes over only how the pixels are coded: depth, compression, colour space, quality and the
// like. The palette, the texts, the page positions and the resolution of the target stay. The
// orientation is copied too, and its setter changes the EXIF orientation with it.
void TIOParamsVals::AssignCompressionInfo(const TIOParamsVals& Source) {
  const TIOParamsVals& s = Source;
  fBitsPerSample = s.fBitsPerSample;
  fSamplesPerPixel = s.fSamplesPerPixel;
  fTIFF_Compression = s.fTIFF_Compression;
  fTIFF_PhotometInterpret = s.fTIFF_PhotometInterpret;
  fTIFF_PlanarConf = s.fTIFF_PlanarConf;
  SetTIFF_Orientation(s.fTIFF_Orientation);
  fTIFF_LZWDecompFunc = s.fTIFF_LZWDecompFunc;
  fTIFF_LZWCompFunc = s.fTIFF_LZWCompFunc;
  fTIFF_EnableAdjustOrientation = s.fTIFF_EnableAdjustOrientation;
  fTIFF_JPEGQuality = s.fTIFF_JPEGQuality;
  fTIFF_JPEGColorSpace = s.fTIFF_JPEGColorSpace;
  fTIFF_FillOrder = s.fTIFF_FillOrder;
  fTIFF_ZIPCompression = s.fTIFF_ZIPCompression;
  fTIFF_StripCount = s.fTIFF_StripCount;
  fGIF_Interlaced = s.fGIF_Interlaced;
  fGIF_LZWDecompFunc = s.fGIF_LZWDecompFunc;
  fGIF_LZWCompFunc = s.fGIF_LZWCompFunc;
  fJPEG_ColorSpace = s.fJPEG_ColorSpace;
  fJPEG_Quality = s.fJPEG_Quality;
  fJPEG_DCTMethod = s.fJPEG_DCTMethod;
  fJPEG_CromaSubsampling = s.fJPEG_CromaSubsampling;
  fJPEG_OptimalHuffman = s.fJPEG_OptimalHuffman;
  fJPEG_Smooth = s.fJPEG_Smooth;
  fJPEG_Progressive = s.fJPEG_Progressive;
  fJ2000_ColorSpace = s.fJ2000_ColorSpace;
  fJ2000_Rate = s.fJ2000_Rate;
  fJ2000_ScalableBy = s.fJ2000_ScalableBy;
  fPCX_Version = s.fPCX_Version;
  fPCX_Compression = s.fPCX_Compression;
  fBMP_Version = s.fBMP_Version;
  fBMP_Compression = s.fBMP_Compression;
  fBMP_HandleTransparency = s.fBMP_HandleTransparency;
  fPNG_Interlaced = s.fPNG_Interlaced;
  fPNG_Filter = s.fPNG_Filter;
  fPNG_Compression = s.fPNG_Compression;
  fTGA_Compressed = s.fTGA_Compressed;
  fTGA_GrayLevel = s.fTGA_GrayLevel;
  fPS_Compression = s.fPS_Compression;
  fPDF_Compression = s.fPDF_Compression;
}

// The pointer and the count go together; code that walks the palette relies on the count alone.
void TIOParamsVals::FreeColorMap() {
  fColorMap.reset();
  fColorMapCount = 0;
}

// Frees the old palette in any case and returns null for a count of zero or less. The new entries
// start zeroed. The memory belongs to this object and lasts until the next call of this method or
// FreeColorMap.
TRGB* TIOParamsVals::AllocColorMap(int32_t Count) {
  FreeColorMap();
  if (Count <= 0) return nullptr;
  fColorMap = std::make_unique<TRGB[]>(static_cast<size_t>(Count));
  fColorMapCount = Count;
  return fColorMap.get();
}

// Takes over the bitmap and destroys the previous one; passing null removes the thumbnail.
void TIOParamsVals::SetEXIF_Bitmap(std::unique_ptr<TPxBitmap> Value) { fEXIF_Bitmap = std::move(Value); }

// Brings the size noted in the EXIF data in line with the picture, but only where the file gave
// one; it never adds a size. A width or height of zero or less changes nothing.
void TIOParamsVals::SetEXIFPictureSize(int32_t Width, int32_t Height) {
  if (Width <= 0 || Height <= 0) return;
  // A size the photo held as 0 (no value, to the field) is still a size the file gives.
  auto held = [this](int32_t Tag) {
    // The list of set tags is the quick answer. It misses a stored 0, because the setters take 0
    // as unset and remove the tag, so the directory kept from the file is searched next.
    if (fEXIF_Tags->IndexOf(Tag) >= 0) return true;
    if (!fEXIF_Original) return false;
    const TPxEXIFDirectory& d = fEXIF_Original->Dirs[pxexifExif];
    return std::any_of(d.begin(), d.end(), [Tag](const TPxEXIFEntry& e) { return e.Tag == Tag; });
  };
  // Each side is judged on its own: a file that gave only the width gets only the width updated.
  if (held(kTagExifImageWidth)) SetEXIF_ExifImageWidth(Width);
  if (held(kTagExifImageHeight)) SetEXIF_ExifImageHeight(Height);
}

void TIOParamsVals::UpdateEXIFThumbnail(int32_t Width, int32_t Height, TResampleFilter ResampleFilter) {
  if (!fEXIF_Bitmap) fEXIF_Bitmap = std::make_unique<TPxBitmap>();
  TPxBitmap* src = fPixoIO ? fPixoIO->PxBitmap() : nullptr;
  // Without a picture the method ends here: an existing thumbnail stays as it was, and where there
  // was none an empty bitmap has been created.
  if (!src || src->IsEmpty()) return;
  // The picture is copied first, so the resampling changes only the copy. Width and Height are
  // passed on as given; keeping the proportions is up to the caller.
  fEXIF_Bitmap->Assign(src);
  fEXIF_Bitmap->Resample(Width, Height, ResampleFilter, false);
}

// Created at the first call, so merely asking changes the object. The caller borrows the pointer,
// which ends with the next reset.
TPxImagingAnnot* TIOParamsVals::ImagingAnnot() {
  if (!fImagingAnnot) fImagingAnnot = std::make_unique<TPxImagingAnnot>(this);
  return fImagingAnnot.get();
}

// ---------------------------------------------------------------- profiles

TPXICC* TIOParamsVals::InputICCProfile() {
  // Starts as a bare profile; only the output profile is filled in when it is created.
  if (!fInputICC) fInputICC = std::make_unique<TPXICC>();
  return fInputICC.get();
}

TPXICC* TIOParamsVals::OutputICCProfile() {
  // Output without a chosen profile is taken as sRGB, which is set once, at creation; later
  // changes by the caller stay.
  if (!fOutputICC) {
    fOutputICC = std::make_unique<TPXICC>();
    fOutputICC->Assign_sRGBProfile();
  }
  return fOutputICC.get();
}

// Created bare on demand, like the input profile.
TPXICC* TIOParamsVals::DefaultICCProfile() {
  if (!fDefaultICC) fDefaultICC = std::make_unique<TPXICC>();
  return fDefaultICC.get();
}

// ---------------------------------------------------------------- setters with side effects

namespace {
// Whether an EXIF resolution already is Dpi to the whole dot (170.75 is 170 and 171): it then
// stays as exact as the file gave it.
bool IsWholeDpi(double Exif, int32_t Dpi) { return std::trunc(Exif) == Dpi || std::nearbyint(Exif) == Dpi; }
}  // namespace

void TIOParamsVals::SetDpiX(int32_t Value) {
  // Handing an assumed resolution back (a dialog's or a project's copy of it) sets nothing.
  if (fDpiAssumed && Value == fDpiX) return;
  // The flag covers both axes: once one axis gets a new value, neither counts as assumed any more.
  fDpiAssumed = false;
  fDpiX = Value;
  // An EXIF resolution of 300.4 stays when 300 is set, but one of 72 is replaced by 300.
  if (!IsWholeDpi(fEXIF_XResolution, Value)) fEXIF_XResolution = Value;
}

// The counterpart of SetDpiX for the other axis; a change to one belongs in both.
void TIOParamsVals::SetDpiY(int32_t Value) {
  if (fDpiAssumed && Value == fDpiY) return;
  fDpiAssumed = false;
  fDpiY = Value;
  if (!IsWholeDpi(fEXIF_YResolution, Value)) fEXIF_YResolution = Value;
}

// For a resolution that no one has stated. The EXIF values are left alone, so they do not claim a
// guess as a fact.
void TIOParamsVals::SetAssumedDpi(int32_t X, int32_t Y) {
  fDpiX = X;
  fDpiY = Y;
  fDpiAssumed = true;
}

// Gives the exact resolution only while the whole-dot values and the flag are those present when
// it was stored. If it was noted at 300 by 300, SetDpiX(150) makes the result empty without
// anything having to clear it, and a return to 300 brings it back.
TPxStatedResolution TIOParamsVals::StatedResolution() const {
  if (fStatedDpiX != fDpiX || fStatedDpiY != fDpiY || fStatedAssumed != fDpiAssumed) return {};
  return fStated;
}

// Call it after the resolution is set, because it notes the current values, and a later change
// makes the stored one void.
void TIOParamsVals::SetStatedResolution(TPxStatedResolution::TUnit Unit, double X, double Y) {
  fStated = TPxStatedResolution();
  // Written as a negated comparison so that NaN is refused along with zero and negative numbers;
  // infinity needs its own test. Refused input leaves no stated resolution, not the former one.
  if (Unit == TPxStatedResolution::None || !(X > 0) || !(Y > 0) || !std::isfinite(X) || !std::isfinite(Y)) return;
  fStated = {Unit, X, Y};
  fStatedDpiX = fDpiX;
  fStatedDpiY = fDpiY;
  fStatedAssumed = fDpiAssumed;
}

// For a picture turned by a quarter. The fields are exchanged directly, as the setters would alter
// the EXIF values, and the noted values are exchanged as well so that StatedResolution still finds
// them matching.
void TIOParamsVals::SwapResolutionAxes() {
  std::swap(fDpiX, fDpiY);
  std::swap(fEXIF_XResolution, fEXIF_YResolution);
  std::swap(fStated.X, fStated.Y);
  std::swap(fStatedDpiX, fStatedDpiY);
}

// Fits the two numbers into whole numbers from 1 to Max and keeps their ratio as nearly as
// rounding allows. Max must be at least 1, as clamp needs its lower bound not to exceed the upper
// one.
void TPxStatedResolution::AspectWithin(uint32_t Max, uint32_t& OutX, uint32_t& OutY) const {
  double x = X, y = Y;
  if (x > Max || y > Max) {
    // Scales by the larger number, which then lands on Max: 1020 and 408 with a Max of 255 give a
    // factor of 0.25, so 255 and 102.
    const double k = Max / std::max(x, y);
    x *= k;
    y *= k;
  }
  // Numbers already within Max are only rounded, 2.4 to 2. The lower bound keeps a very small side
  // from becoming 0, which would destroy the ratio.
  OutX = static_cast<uint32_t>(std::clamp(std::nearbyint(x), 1.0, static_cast<double>(Max)));
  OutY = static_cast<uint32_t>(std::clamp(std::nearbyint(y), 1.0, static_cast<double>(Max)));
}

void TIOParamsVals::SetDpi(int32_t Value) {
  SetDpiX(Value);
  SetDpiY(Value);
}

// There is one current page under several names, so code for any format sees the page chosen
// through another. The setters below differ only in name.
void TIOParamsVals::SetImageIndexAll(int32_t Value) {
  fImageIndex = fTIFF_ImageIndex = fGIF_ImageIndex = fDCX_ImageIndex = fICO_ImageIndex = fCUR_ImageIndex = Value;
}
void TIOParamsVals::SetImageIndex(int32_t Value) { SetImageIndexAll(Value); }
void TIOParamsVals::SetTIFF_ImageIndex(int32_t Value) { SetImageIndexAll(Value); }
void TIOParamsVals::SetGIF_ImageIndex(int32_t Value) { SetImageIndexAll(Value); }
void TIOParamsVals::SetDCX_ImageIndex(int32_t Value) { SetImageIndexAll(Value); }
void TIOParamsVals::SetICO_ImageIndex(int32_t Value) { SetImageIndexAll(Value); }
void TIOParamsVals::SetCUR_ImageIndex(int32_t Value) { SetImageIndexAll(Value); }

// The same for the number of pages or frames: setting it for one format sets it for the others.
void TIOParamsVals::SetImageCountAll(int32_t Value) {
  fImageCount = fTIFF_ImageCount = fGIF_ImageCount = fAVI_FrameCount = fMEDIAFILE_FrameCount = Value;
}
void TIOParamsVals::SetImageCount(int32_t Value) { SetImageCountAll(Value); }
void TIOParamsVals::SetTIFF_ImageCount(int32_t Value) { SetImageCountAll(Value); }
void TIOParamsVals::SetGIF_ImageCount(int32_t Value) { SetImageCountAll(Value); }
void TIOParamsVals::SetAVI_FrameCount(int32_t Value) { SetImageCountAll(Value); }
void TIOParamsVals::SetMEDIAFILE_FrameCount(int32_t Value) { SetImageCountAll(Value); }

// The general switch sets both format switches, while SetJPEG_GetExifThumbnail below leaves the
// RAW one as it is.
void TIOParamsVals::SetGetThumbnail(bool Value) {
  fGetThumbnail = fJPEG_GetExifThumbnail = fRAW_GetExifThumbnail = Value;
}

void TIOParamsVals::SetJPEG_GetExifThumbnail(bool Value) { fGetThumbnail = fJPEG_GetExifThumbnail = Value; }

// Only the general setter ties these three together.
void TIOParamsVals::SetEnableAdjustOrientation(bool Value) {
  fEnableAdjustOrientation = fTIFF_EnableAdjustOrientation = fJPEG_EnableAdjustOrientation = Value;
}

// Orientation is one value kept in two fields, so either setter writes both, and the last call
// wins.
void TIOParamsVals::SetTIFF_Orientation(int32_t Value) { fTIFF_Orientation = fEXIF_Orientation = Value; }
void TIOParamsVals::SetEXIF_Orientation(int32_t Value) { fTIFF_Orientation = fEXIF_Orientation = Value; }

void TIOParamsVals::SetEXIF_XResolution(double Value) {
  // SetDpiX comes first, because it may put the whole number into the EXIF field; the exact value
  // is then stored over it. 170.75 leaves 170 as the dots per inch and 170.75 in EXIF.
  SetDpiX(TruncToInt(Value));
  fEXIF_XResolution = Value;
}

// The same order as for the X axis, for the same reason.
void TIOParamsVals::SetEXIF_YResolution(double Value) {
  SetDpiY(TruncToInt(Value));
  fEXIF_YResolution = Value;
}

// Keeps each tag in the list at most once, so repeated calls with the same arguments change
// nothing further.
void TIOParamsVals::TagKeep(int32_t Tag, bool Present) {
  const int32_t idx = fEXIF_Tags->IndexOf(Tag);
  if (Present && idx < 0) fEXIF_Tags->Add(Tag);
  if (!Present && idx >= 0) fEXIF_Tags->Delete(idx);
}

// Makes a setter that stores the value and keeps the tag list in step: SetEXIF_Flash(0) lists the
// Flash tag, SetEXIF_Flash(-1) takes it off. Code that writes such a field directly must look
// after the list itself.
#define PXIO_TAG_SETTER(T, N, Tag, Unset) \
  void TIOParamsVals::Set##N(T Value) {   \
    f##N = Value;                         \
    TagKeep(Tag, Value != (Unset));       \
  }
// The last argument is the value meaning unset, and it must match ResetEXIF: 0 for the compressed
// bits and the two picture sizes, -1000 for brightness, exposure bias and maximum aperture, and -1
// for the others.
PXIO_TAG_SETTER(double, EXIF_ExposureTime, kTagExposureTime, -1.0)
PXIO_TAG_SETTER(double, EXIF_FNumber, kTagFNumber, -1.0)
PXIO_TAG_SETTER(int32_t, EXIF_ExposureProgram, kTagExposureProgram, -1)
PXIO_TAG_SETTER(double, EXIF_CompressedBitsPerPixel, kTagCompressedBitsPerPixel, 0.0)
PXIO_TAG_SETTER(double, EXIF_ShutterSpeedValue, kTagShutterSpeedValue, -1.0)
PXIO_TAG_SETTER(double, EXIF_ApertureValue, kTagApertureValue, -1.0)
PXIO_TAG_SETTER(double, EXIF_BrightnessValue, kTagBrightnessValue, -1000.0)
PXIO_TAG_SETTER(double, EXIF_ExposureBiasValue, kTagExposureBiasValue, -1000.0)
PXIO_TAG_SETTER(double, EXIF_MaxApertureValue, kTagMaxApertureValue, -1000.0)
PXIO_TAG_SETTER(double, EXIF_SubjectDistance, kTagSubjectDistance, -1.0)
PXIO_TAG_SETTER(int32_t, EXIF_MeteringMode, kTagMeteringMode, -1)
PXIO_TAG_SETTER(int32_t, EXIF_LightSource, kTagLightSource, -1)
PXIO_TAG_SETTER(int32_t, EXIF_Flash, kTagFlash, -1)
PXIO_TAG_SETTER(double, EXIF_FocalLength, kTagFocalLength, -1.0)
PXIO_TAG_SETTER(int32_t, EXIF_ColorSpace, kTagColorSpace, -1)
PXIO_TAG_SETTER(int32_t, EXIF_ExifImageWidth, kTagExifImageWidth, 0)
PXIO_TAG_SETTER(int32_t, EXIF_ExifImageHeight, kTagExifImageHeight, 0)
PXIO_TAG_SETTER(double, EXIF_FocalPlaneXResolution, kTagFocalPlaneXResolution, -1.0)
PXIO_TAG_SETTER(double, EXIF_FocalPlaneYResolution, kTagFocalPlaneYResolution, -1.0)
PXIO_TAG_SETTER(int32_t, EXIF_FocalPlaneResolutionUnit, kTagFocalPlaneResolutionUnit, -1)
PXIO_TAG_SETTER(double, EXIF_ExposureIndex, kTagExposureIndex, -1.0)
PXIO_TAG_SETTER(int32_t, EXIF_SensingMethod, kTagSensingMethod, -1)
PXIO_TAG_SETTER(int32_t, EXIF_FileSource, kTagFileSource, -1)
PXIO_TAG_SETTER(int32_t, EXIF_SceneType, kTagSceneType, -1)
#undef PXIO_TAG_SETTER

// ---------------------------------------------------------------- indexed EXIF values

namespace {
// An index outside the array gives 0, not the -1 that marks an unset element in the arrays of
// doubles, so a caller can tell the two apart.
template <typename A>
typename A::value_type ElementOr0(const A& Arr, int32_t Index) {
  // The index is compared as a signed number before the cast; a negative one would otherwise turn
  // into a huge position.
  return Index >= 0 && Index < static_cast<int32_t>(Arr.size()) ? Arr[static_cast<size_t>(Index)]
                                                                : typename A::value_type{};
}
// An index outside the array is ignored without an error.
template <typename A>
void StoreElement(A& Arr, int32_t Index, typename A::value_type Value) {
  if (Index >= 0 && Index < static_cast<int32_t>(Arr.size())) Arr[static_cast<size_t>(Index)] = Value;
}
}  // namespace

double TIOParamsVals::GetEXIF_WhitePoint(int32_t Index) const { return ElementOr0(fEXIF_WhitePoint, Index); }
// The indexed setters do not touch the tag list; whether such a value is set shows only in the
// elements themselves.
void TIOParamsVals::SetEXIF_WhitePoint(int32_t Index, double Value) { StoreElement(fEXIF_WhitePoint, Index, Value); }
double TIOParamsVals::GetEXIF_PrimaryChromaticities(int32_t Index) const {
  return ElementOr0(fEXIF_PrimaryChromaticities, Index);
}
void TIOParamsVals::SetEXIF_PrimaryChromaticities(int32_t Index, double Value) {
  StoreElement(fEXIF_PrimaryChromaticities, Index, Value);
}
double TIOParamsVals::GetEXIF_YCbCrCoefficients(int32_t Index) const {
  return ElementOr0(fEXIF_YCbCrCoefficients, Index);
}
void TIOParamsVals::SetEXIF_YCbCrCoefficients(int32_t Index, double Value) {
  StoreElement(fEXIF_YCbCrCoefficients, Index, Value);
}
double TIOParamsVals::GetEXIF_ReferenceBlackWhite(int32_t Index) const {
  return ElementOr0(fEXIF_ReferenceBlackWhite, Index);
}
void TIOParamsVals::SetEXIF_ReferenceBlackWhite(int32_t Index, double Value) {
  StoreElement(fEXIF_ReferenceBlackWhite, Index, Value);
}
// Here 0 is also the unset value, so an unset rating and a wrong index look the same.
int32_t TIOParamsVals::GetEXIF_ISOSpeedRatings(int32_t Index) const { return ElementOr0(fEXIF_ISOSpeedRatings, Index); }
void TIOParamsVals::SetEXIF_ISOSpeedRatings(int32_t Index, int32_t Value) {
  StoreElement(fEXIF_ISOSpeedRatings, Index, Value);
}

// ---------------------------------------------------------------- EXIF dates and GPS position

TDateTime TIOParamsVals::EXIF_DateTime2() const { return PxEXIFDateToDateTime(fEXIF_DateTime); }
// The date is held only as EXIF text; the TDateTime form is converted at each call, so the two
// cannot disagree.
void TIOParamsVals::SetEXIF_DateTime2(TDateTime Value) { fEXIF_DateTime = PxDateTimeToEXIFDate(Value); }
TDateTime TIOParamsVals::EXIF_DateTimeOriginal2() const { return PxEXIFDateToDateTime(fEXIF_DateTimeOriginal); }
void TIOParamsVals::SetEXIF_DateTimeOriginal2(TDateTime Value) {
  fEXIF_DateTimeOriginal = PxDateTimeToEXIFDate(Value);
}
TDateTime TIOParamsVals::EXIF_DateTimeDigitized2() const { return PxEXIFDateToDateTime(fEXIF_DateTimeDigitized); }
void TIOParamsVals::SetEXIF_DateTimeDigitized2(TDateTime Value) {
  fEXIF_DateTimeDigitized = PxDateTimeToEXIFDate(Value);
}

// Decimal degrees, negative to the south: 48 degrees, 51 minutes and 30 seconds north give about
// 48.8583. Only a reference of exactly S turns the sign.
double TIOParamsVals::EXIF_GPSLatitude() const {
  const double v = fEXIF_GPSLatitudeDegrees + fEXIF_GPSLatitudeMinutes / 60 + fEXIF_GPSLatitudeSeconds / 3600;
  return fEXIF_GPSLatitudeRef == "S" ? -v : v;
}

// The sign goes into the reference and the parts are stored without it; 0 counts as north. For
// -33.8625 this gives S, 33 degrees, 51 minutes from 0.8625 times 60, which is 51.75, and 45
// seconds from the remaining 0.75.
void TIOParamsVals::SetEXIF_GPSLatitude(double Value) {
  fEXIF_GPSLatitudeRef = Value >= 0 ? "N" : "S";
  const double a = std::fabs(Value);
  const double m = (a - std::trunc(a)) * 60;
  fEXIF_GPSLatitudeDegrees = std::trunc(a);
  fEXIF_GPSLatitudeMinutes = std::trunc(m);
  fEXIF_GPSLatitudeSeconds = (m - std::trunc(m)) * 60;
}

// Works as the latitude does, with W as the negative side.
double TIOParamsVals::EXIF_GPSLongitude() const {
  const double v = fEXIF_GPSLongitudeDegrees + fEXIF_GPSLongitudeMinutes / 60 + fEXIF_GPSLongitudeSeconds / 3600;
  return fEXIF_GPSLongitudeRef == "W" ? -v : v;
}

// Zero counts as east. 2.2945 becomes E, 2 degrees, 17 minutes and about 40.2 seconds.
void TIOParamsVals::SetEXIF_GPSLongitude(double Value) {
  fEXIF_GPSLongitudeRef = Value >= 0 ? "E" : "W";
  const double a = std::fabs(Value);
  const double m = (a - std::trunc(a)) * 60;
  fEXIF_GPSLongitudeDegrees = std::trunc(a);
  fEXIF_GPSLongitudeMinutes = std::trunc(m);
  fEXIF_GPSLongitudeSeconds = (m - std::trunc(m)) * 60;
}

// Built from the stored parts and not from the decimal value, so no rounding from a conversion
// creeps in. Empty when no position is set.
std::string TIOParamsVals::EXIF_GPSLatitude_Str() const {
  return GPSText(fEXIF_GPSLatitudeDegrees, fEXIF_GPSLatitudeMinutes, fEXIF_GPSLatitudeSeconds, fEXIF_GPSLatitudeRef);
}

std::string TIOParamsVals::EXIF_GPSLongitude_Str() const {
  return GPSText(fEXIF_GPSLongitudeDegrees, fEXIF_GPSLongitudeMinutes, fEXIF_GPSLongitudeSeconds,
                 fEXIF_GPSLongitudeRef);
}

// ---------------------------------------------------------------- texts of the format

std::string TIOParamsVals::FileTypeStr() const {
  // A type that is not in the table of formats gives an empty text; otherwise the text is the
  // format's full name with its first extension in brackets, followed by a detail for some
  // formats.
  const TPxFileFormatInfo* info = FormatInfoById(fFileType);
  if (!info) return std::string();
  std::string s = info->FullName + " (" + PxAnsiUpperCase(FormatExtensionAt(fFileType, 0)) + ")";
  switch (fFileType) {
    case iofmtTIFF: {
      // The texts are picked by the number of the enumerator, so their order must follow the
      // enumeration; a new compression in the middle needs its text at the same place.
      static const char* const kTIFF[] = {" Uncompressed", " Huffman", " Group 3 Fax", " Group 3 Fax 2D",
                                          " Group 4 Fax",  " LZW",     " Jpeg v.5",    " Jpeg",
                                          " PackBits RLE", " ZIP",     " Deflate"};
      // A value beyond the table adds nothing and reads nothing outside it.
      if (fTIFF_Compression < std::size(kTIFF)) s += kTIFF[fTIFF_Compression];
      break;
    }
    case iofmtGIF:
      if (fGIF_Interlaced) s += " Interlaced";
      break;
    case iofmtJPEG: {
      // The first entry is empty on purpose of position: it keeps the texts behind it lined up
      // with their enumerators and adds nothing itself.
      static const char* const kJPEG[] = {"", " Gray level", " YCbCr", " CMYK", " YCbCrK"};
      if (fJPEG_ColorSpace < std::size(kJPEG)) s += kJPEG[fJPEG_ColorSpace];
      break;
    }
    case iofmtPCX:
      // Only the uncompressed case is mentioned, as with the interlaced one for GIF and PNG; TGA
      // names both of its states.
      if (fPCX_Compression == ioPCX_UNCOMPRESSED) s += " Uncompressed";
      break;
    case iofmtBMP: {
      static const char* const kBMP[] = {" ver.1", " ver.3", " OS/2 v.1", " OS/2 v.2"};
      if (fBMP_Version < std::size(kBMP)) s += kBMP[fBMP_Version];
      break;
    }
    case iofmtPNG:
      if (fPNG_Interlaced) s += " Interlaced";
      break;
    case iofmtTGA:
      s += fTGA_Compressed ? " Compressed" : " Uncompressed";
      break;
    // Both JPEG 2000 file types share one table of colour spaces.
    case iofmtJP2:
    case iofmtJ2K: {
      static const char* const kJ2K[] = {" Gray level", " RGB", " YCbCr"};
      if (fJ2000_ColorSpace < std::size(kJ2K)) s += kJ2K[fJ2000_ColorSpace];
      break;
    }
    case iofmtRAW:
      s += " (" + fRAW_Camera + ")";
      break;
    default:
      break;
  }
  return s;
}

// The time between frames in milliseconds, or 0 where the format has none or the file gives none.
int32_t TIOParamsVals::ImageDelayTime() const {
  switch (fFileType) {
    case iofmtGIF:
      // GIF counts in hundredths of a second, so a stored 7 means 70 milliseconds.
      return fGIF_DelayTime * 10;
    case iofmtAVI:
      return RoundToInt(fAVI_FrameDelayTime);
    case iofmtWMV:
    case iofmtMPEG:
      return RoundToInt(fMEDIAFILE_FrameDelayTime);
    case iofmtDICOM: {
      // Turns a rate in frames per second into a delay: 25 gives 40 milliseconds. A missing, zero
      // or negative rate gives 0, which lets the next source have its turn.
      auto rateDelay = [this](uint16_t Group, uint16_t Element) {
        const int32_t r = PxAnsiStrToIntDef(PxAnsiTrim(fDICOM_Tags->GetTagString(Group, Element)), 0);
        return r > 0 ? RoundToInt(1000.0 / r) : 0;
      };
      // The sources are tried in order: the cine rate, then the recommended display frame rate,
      // and last the frame time.
      int32_t d = rateDelay(0x0018, 0x0040);
      if (d == 0) d = rateDelay(0x0008, 0x2144);
      if (d == 0) {
        const std::string t = PxAnsiTrim(fDICOM_Tags->GetTagString(0x0018, 0x1063));
        // The frame time is already in milliseconds and may have decimals, so it is not inverted,
        // only cut: 33.33 gives 33.
        d = TruncToInt(static_cast<double>(PxStrToFloatDefA(t, 0.0L)));
      }
      return d;
    }
    default:
      return 0;
  }
}

// ---------------------------------------------------------------- IPTC as text

std::string TIOParamsVals::ReadIPTCField(int32_t iRecNo, int32_t iFieldIndex) {
  std::string out;
  bool first = true;
  for (int32_t i = 0; i < fIPTC_Info->Count(); ++i) {
    if (fIPTC_Info->RecordNumber(i) != iRecNo || fIPTC_Info->DataSet(i) != iFieldIndex) continue;
    const std::string v = CleanIPTCText(fIPTC_Info->StringItem(i));
    // Dataset 2:25 holds keywords and may occur many times, so its items are collected. For any
    // other field the first match is the answer, even if it is empty.
    if (!(iRecNo == 2 && iFieldIndex == 25)) return v;
    // A flag is used and not a test of the text so far, so an empty first keyword is still
    // followed by its separator.
    if (!first) out += ", ";
    out += v;
    first = false;
  }
  return out;
}

// Gives every matching item a line of its own and joins nothing, keywords included. Dest loses its
// old contents even when nothing matches.
void TIOParamsVals::ReadIPTCField(int32_t iRecNo, int32_t iFieldIndex, TStringList& Dest) {
  Dest.Clear();
  for (int32_t i = 0; i < fIPTC_Info->Count(); ++i)
    if (fIPTC_Info->RecordNumber(i) == iRecNo && fIPTC_Info->DataSet(i) == iFieldIndex)
      Dest.Add(CleanIPTCText(fIPTC_Info->StringItem(i)));
}

void TIOParamsVals::WriteIPTCField(int32_t iRecNo, int32_t iFieldIndex, const std::string& Value) {
  // The reverse of the joined text from ReadIPTCField: "sea, sky" is split at the comma, the
  // blanks are trimmed, and two items are stored. A comma inside a keyword therefore separates it
  // as well.
  if (iRecNo == 2 && iFieldIndex == 25) {
    std::string t = Value;
    std::replace(t.begin(), t.end(), ',', '\n');
    TStringList lines;
    lines.SetText(t);
    TStringList items;
    for (int32_t i = 0; i < lines.Count(); ++i) items.Add(PxAnsiTrim(lines.Strings(i)));
    // The list version replaces all old keywords and leaves out empty ones, so an empty Value
    // removes them all.
    WriteIPTCField(iRecNo, iFieldIndex, items);
    return;
  }
  // Only the first matching item is changed or deleted; further ones of the same number stay.
  const int32_t idx = fIPTC_Info->IndexOf(iRecNo, iFieldIndex);
  if (idx >= 0) {
    if (Value.empty())
      fIPTC_Info->DeleteItem(idx);
    else if (fIPTC_Info->StringItem(idx) != Value)
      fIPTC_Info->SetStringItem(idx, Value);
  } else if (!Value.empty()) {
    // An empty text for a field that does not exist creates nothing.
    fIPTC_Info->AddStringItem(iRecNo, iFieldIndex, PxUTF8ToAnsi(Value));
  }
}

void TIOParamsVals::WriteIPTCField(int32_t iRecNo, int32_t iFieldIndex, const TStringList& ssValues) {
  // The old items go first, so the field ends up with exactly the non-empty strings given, in
  // their order. An empty list just clears it.
  ClearIPTCField(iRecNo, iFieldIndex);
  for (int32_t i = 0; i < ssValues.Count(); ++i)
    if (!ssValues.Strings(i).empty()) fIPTC_Info->AddStringItem(iRecNo, iFieldIndex, PxUTF8ToAnsi(ssValues.Strings(i)));
}

void TIOParamsVals::ClearIPTCField(int32_t iRecNo, int32_t iFieldIndex) {
  // Runs from the end, because deleting an item moves the later ones down; going forward would
  // skip the one behind each deletion.
  for (int32_t i = fIPTC_Info->Count() - 1; i >= 0; --i)
    if (fIPTC_Info->RecordNumber(i) == iRecNo && fIPTC_Info->DataSet(i) == iFieldIndex) fIPTC_Info->DeleteItem(i);
}

// ---------------------------------------------------------------- EXIF copy

void PxCopyEXIFParams(const TIOParamsVals& Source, TIOParamsVals& Target, bool WithThumbnail) {
  // Copies through the setters of the target, so their side effects apply there too: the tag list
  // is maintained, and the orientation and the resolution of the picture change with their EXIF
  // counterparts.
  const TIOParamsVals& s = Source;
  TIOParamsVals& t = Target;
  t.EXIF_Tags()->Assign(s.EXIF_Tags());
  // Without the flag the target keeps its own thumbnail. With it, the target gets a separate copy,
  // or loses its thumbnail when the source has none.
  if (WithThumbnail) {
    std::unique_ptr<TPxBitmap> thumb;
    if (s.EXIF_Bitmap()) {
      thumb = std::make_unique<TPxBitmap>();
      thumb->Assign(s.EXIF_Bitmap());
    }
    t.SetEXIF_Bitmap(std::move(thumb));
  }
  t.SetEXIF_HasEXIFData(s.EXIF_HasEXIFData());
  // The TIFF reader leaves the description of an EXIF block's main directory there.
  t.SetEXIF_ImageDescription(s.TIFF_ImageDescription());
  t.SetEXIF_Make(s.EXIF_Make());
  t.SetEXIF_Model(s.EXIF_Model());
  // Sets the TIFF orientation of the target as well.
  t.SetEXIF_Orientation(s.EXIF_Orientation());
  // Also sets the dots per inch of the target, to 0 if the source has no EXIF resolution. A caller
  // that wants to keep them has to put them back afterwards, as Assign does.
  t.SetEXIF_XResolution(s.EXIF_XResolution());
  t.SetEXIF_YResolution(s.EXIF_YResolution());
  t.SetEXIF_ResolutionUnit(s.EXIF_ResolutionUnit());
  t.SetEXIF_ThumbResolution(s.EXIF_ThumbResolution());
  t.SetEXIF_Software(s.EXIF_Software());
  t.SetEXIF_XPRating(s.EXIF_XPRating());
  t.SetEXIF_XPTitle(s.EXIF_XPTitle());
  t.SetEXIF_XPComment(s.EXIF_XPComment());
  t.SetEXIF_XPAuthor(s.EXIF_XPAuthor());
  t.SetEXIF_XPKeywords(s.EXIF_XPKeywords());
  t.SetEXIF_XPSubject(s.EXIF_XPSubject());
  t.SetEXIF_Artist(s.EXIF_Artist());
  t.SetEXIF_DateTime(s.EXIF_DateTime());
  // The bounds in these loops stand for the lengths of the arrays. The indexed accessors check
  // their range, so a bound too large does no harm, while one too small would leave elements
  // uncopied.
  for (int32_t i = 0; i < 2; ++i) t.SetEXIF_WhitePoint(i, s.GetEXIF_WhitePoint(i));
  for (int32_t i = 0; i < 6; ++i) t.SetEXIF_PrimaryChromaticities(i, s.GetEXIF_PrimaryChromaticities(i));
  for (int32_t i = 0; i < 3; ++i) t.SetEXIF_YCbCrCoefficients(i, s.GetEXIF_YCbCrCoefficients(i));
  t.SetEXIF_YCbCrPositioning(s.EXIF_YCbCrPositioning());
  for (int32_t i = 0; i < 6; ++i) t.SetEXIF_ReferenceBlackWhite(i, s.GetEXIF_ReferenceBlackWhite(i));
  t.SetEXIF_Copyright(s.EXIF_Copyright());
  // From here many setters also add or remove their tag, so the list copied at the start is
  // brought into line with the values themselves.
  t.SetEXIF_ExposureTime(s.EXIF_ExposureTime());
  t.SetEXIF_FNumber(s.EXIF_FNumber());
  t.SetEXIF_ExposureProgram(s.EXIF_ExposureProgram());
  for (int32_t i = 0; i < 2; ++i) t.SetEXIF_ISOSpeedRatings(i, s.GetEXIF_ISOSpeedRatings(i));
  t.SetEXIF_ExifVersion(s.EXIF_ExifVersion());
  t.SetEXIF_DateTimeOriginal(s.EXIF_DateTimeOriginal());
  t.SetEXIF_DateTimeDigitized(s.EXIF_DateTimeDigitized());
  t.SetEXIF_CompressedBitsPerPixel(s.EXIF_CompressedBitsPerPixel());
  t.SetEXIF_ShutterSpeedValue(s.EXIF_ShutterSpeedValue());
  t.SetEXIF_ApertureValue(s.EXIF_ApertureValue());
  t.SetEXIF_BrightnessValue(s.EXIF_BrightnessValue());
  t.SetEXIF_ExposureBiasValue(s.EXIF_ExposureBiasValue());
  t.SetEXIF_MaxApertureValue(s.EXIF_MaxApertureValue());
  t.SetEXIF_SubjectDistance(s.EXIF_SubjectDistance());
  t.SetEXIF_MeteringMode(s.EXIF_MeteringMode());
  t.SetEXIF_LightSource(s.EXIF_LightSource());
  t.SetEXIF_Flash(s.EXIF_Flash());
  t.SetEXIF_FocalLength(s.EXIF_FocalLength());
  t.SetEXIF_SubsecTime(s.EXIF_SubsecTime());
  t.SetEXIF_SubsecTimeOriginal(s.EXIF_SubsecTimeOriginal());
  t.SetEXIF_SubsecTimeDigitized(s.EXIF_SubsecTimeDigitized());
  t.SetEXIF_FlashPixVersion(s.EXIF_FlashPixVersion());
  t.SetEXIF_ColorSpace(s.EXIF_ColorSpace());
  t.SetEXIF_ExifImageWidth(s.EXIF_ExifImageWidth());
  t.SetEXIF_ExifImageHeight(s.EXIF_ExifImageHeight());
  t.SetEXIF_RelatedSoundFile(s.EXIF_RelatedSoundFile());
  t.SetEXIF_FocalPlaneXResolution(s.EXIF_FocalPlaneXResolution());
  t.SetEXIF_FocalPlaneYResolution(s.EXIF_FocalPlaneYResolution());
  t.SetEXIF_FocalPlaneResolutionUnit(s.EXIF_FocalPlaneResolutionUnit());
  t.SetEXIF_ExposureIndex(s.EXIF_ExposureIndex());
  t.SetEXIF_SensingMethod(s.EXIF_SensingMethod());
  t.SetEXIF_FileSource(s.EXIF_FileSource());
  t.SetEXIF_SceneType(s.EXIF_SceneType());
  t.SetEXIF_UserComment(s.EXIF_UserComment());
  t.SetEXIF_UserCommentCode(s.EXIF_UserCommentCode());
  // The contents go into the target's own object, which each TIOParamsVals keeps for its whole
  // life.
  t.EXIF_MakerNote()->Assign(*s.EXIF_MakerNote());
  t.SetEXIF_Original(s.EXIF_Original());
  t.SetEXIF_ExposureMode(s.EXIF_ExposureMode());
  t.SetEXIF_WhiteBalance(s.EXIF_WhiteBalance());
  t.SetEXIF_DigitalZoomRatio(s.EXIF_DigitalZoomRatio());
  t.SetEXIF_FocalLengthIn35mmFilm(s.EXIF_FocalLengthIn35mmFilm());
  t.SetEXIF_SceneCaptureType(s.EXIF_SceneCaptureType());
  t.SetEXIF_GainControl(s.EXIF_GainControl());
  t.SetEXIF_Contrast(s.EXIF_Contrast());
  t.SetEXIF_Saturation(s.EXIF_Saturation());
  t.SetEXIF_Sharpness(s.EXIF_Sharpness());
  t.SetEXIF_SubjectDistanceRange(s.EXIF_SubjectDistanceRange());
  t.SetEXIF_ImageUniqueID(s.EXIF_ImageUniqueID());

  t.SetEXIF_GPSVersionID(s.EXIF_GPSVersionID());
  // The position is copied in its parts, not as decimal degrees: the round trip would split the
  // minutes and seconds anew and would turn a missing reference into N or E.
  t.SetEXIF_GPSLatitudeRef(s.EXIF_GPSLatitudeRef());
  t.SetEXIF_GPSLatitudeDegrees(s.EXIF_GPSLatitudeDegrees());
  t.SetEXIF_GPSLatitudeMinutes(s.EXIF_GPSLatitudeMinutes());
  t.SetEXIF_GPSLatitudeSeconds(s.EXIF_GPSLatitudeSeconds());
  t.SetEXIF_GPSLongitudeRef(s.EXIF_GPSLongitudeRef());
  t.SetEXIF_GPSLongitudeDegrees(s.EXIF_GPSLongitudeDegrees());
  t.SetEXIF_GPSLongitudeMinutes(s.EXIF_GPSLongitudeMinutes());
  t.SetEXIF_GPSLongitudeSeconds(s.EXIF_GPSLongitudeSeconds());
  t.SetEXIF_GPSAltitudeRef(s.EXIF_GPSAltitudeRef());
  t.SetEXIF_GPSAltitude(s.EXIF_GPSAltitude());
  t.SetEXIF_GPSTimeStampHour(s.EXIF_GPSTimeStampHour());
  t.SetEXIF_GPSTimeStampMinute(s.EXIF_GPSTimeStampMinute());
  t.SetEXIF_GPSTimeStampSecond(s.EXIF_GPSTimeStampSecond());
  t.SetEXIF_GPSSatellites(s.EXIF_GPSSatellites());
  t.SetEXIF_GPSStatus(s.EXIF_GPSStatus());
  t.SetEXIF_GPSMeasureMode(s.EXIF_GPSMeasureMode());
  t.SetEXIF_GPSDOP(s.EXIF_GPSDOP());
  t.SetEXIF_GPSSpeedRef(s.EXIF_GPSSpeedRef());
  t.SetEXIF_GPSSpeed(s.EXIF_GPSSpeed());
  t.SetEXIF_GPSTrackRef(s.EXIF_GPSTrackRef());
  t.SetEXIF_GPSTrack(s.EXIF_GPSTrack());
  t.SetEXIF_GPSImgDirectionRef(s.EXIF_GPSImgDirectionRef());
  t.SetEXIF_GPSImgDirection(s.EXIF_GPSImgDirection());
  t.SetEXIF_GPSMapDatum(s.EXIF_GPSMapDatum());
  t.SetEXIF_GPSDestLatitudeRef(s.EXIF_GPSDestLatitudeRef());
  t.SetEXIF_GPSDestLatitudeDegrees(s.EXIF_GPSDestLatitudeDegrees());
  t.SetEXIF_GPSDestLatitudeMinutes(s.EXIF_GPSDestLatitudeMinutes());
  t.SetEXIF_GPSDestLatitudeSeconds(s.EXIF_GPSDestLatitudeSeconds());
  t.SetEXIF_GPSDestLongitudeRef(s.EXIF_GPSDestLongitudeRef());
  t.SetEXIF_GPSDestLongitudeDegrees(s.EXIF_GPSDestLongitudeDegrees());
  t.SetEXIF_GPSDestLongitudeMinutes(s.EXIF_GPSDestLongitudeMinutes());
  t.SetEXIF_GPSDestLongitudeSeconds(s.EXIF_GPSDestLongitudeSeconds());
  t.SetEXIF_GPSDestBearingRef(s.EXIF_GPSDestBearingRef());
  t.SetEXIF_GPSDestBearing(s.EXIF_GPSDestBearing());
  t.SetEXIF_GPSDestDistanceRef(s.EXIF_GPSDestDistanceRef());
  t.SetEXIF_GPSDestDistance(s.EXIF_GPSDestDistance());
  t.SetEXIF_GPSDateStamp(s.EXIF_GPSDateStamp());
}
