// Free procedures and constant tables the thumbnails browser's units share: extension tables and
// file masks, the sort comparisons, EXIF date reading in any date order, the reader settings of the
// browser, EXIF orientation, the cache key and small file and text helpers.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "browser/ThumbsBrowserTypes.h"
#include "imaging/core/PxSettings.h"

class TIOParamsVals;
class TPixoIO;
class TPxBitmap;
class TStream;
class TThumb;

// ---------------------------------------------------------------- extension tables
extern const std::vector<std::string> TB_ReadableExt;  // 72 entries
extern const std::vector<std::string> TB_WritableExt;  // 28
extern const std::vector<std::string> TB_RAWExt;       // 24
extern const std::vector<std::string> TB_TIFFExt;
extern const std::vector<std::string> TB_GIFExt;
extern const std::vector<std::string> TB_JPEGExt;
extern const std::vector<std::string> TB_VideoExt;

// Whether the extension (blanks trimmed, case ignored) is among the table's first HighIdx + 1
// entries; HighIdx -1 means the whole table.
bool TB_ExtInList(const std::string& Ext, const std::vector<std::string>& Table, int32_t HighIdx = -1);
bool TB_IsJPEGExt(const std::string& Ext);
bool TB_IsGIFExt(const std::string& Ext);
bool TB_IsTIFFExt(const std::string& Ext);
bool TB_IsRAWExt(const std::string& Ext);
bool TB_IsVideoExt(const std::string& Ext);

int32_t TB_FindFileFormat(const TTB_Browser_FileFormat& Format, const std::vector<TTB_Browser_FileFormat>& Table,
                          int32_t HighIdx = -1);
void TB_ClearFileFormat(TTB_Browser_FileFormat& Format);

// "*.*" and "[*.*]" pass everything; "*" + extension passes that extension (case ignored);
// "[RAW FILES]" passes the RAW extensions. An empty file name passes.
bool TB_ExtMatchesMask(const std::string& Ext, const std::string& Mask);
bool TB_FileMatchesMask(const std::string& FileName, const std::string& Mask);
std::string TB_DotExtension(const std::string& Ext);
std::string TB_ExtWithoutDot(const std::string& FileName, bool bUpperCase);
// The extension with its dot, taken after the last dot of the last path element ("" when none).
std::string TB_ExtractFileExt(const std::string& FileName);
std::string TB_ExtractFilePath(const std::string& FileName);  // with the trailing "/"
std::string TB_ExtractFileName(const std::string& FileName);

// ---------------------------------------------------------------- comparisons
// ASCII letters without case, then byte order: <0, 0, >0.
int32_t TB_CompareText(const std::string& A, const std::string& B);
bool TB_SameText(const std::string& A, const std::string& B);
// Natural order: digit runs compare by length, then as digit strings (leading zeros count), so
// img2 < img10 < img010; with bIgnoreExt the extensions only break ties (by byte order).
int32_t TB_NaturalCompare(const std::string& A, const std::string& B, bool bIgnoreExt);

int32_t TB_CompareNames(TThumb* A, TThumb* B);
int32_t TB_CompareDates(TThumb* A, TThumb* B);
int32_t TB_CompareEXIFDates(TThumb* A, TThumb* B);
int32_t TB_CompareSizes(TThumb* A, TThumb* B);
int32_t TB_CompareFolders(TThumb* A, TThumb* B);
int32_t TB_CompareFileTypes(TThumb* A, TThumb* B);
int32_t TB_CompareNamesNatural(TThumb* A, TThumb* B);
int32_t TB_CompareFoldersNatural(TThumb* A, TThumb* B);

// ---------------------------------------------------------------- dates
// The locale's date and time settings the browser reads EXIF dates with. They start as the
// system locale's; tests and the host may set others (before threads read them).
struct TTB_DateSettings {
  char DateSeparator = '/';
  char TimeSeparator = ':';
  std::string ShortDateFormat = "dd/MM/yyyy";  // Delphi letters: d, m (or M), y
};
TTB_DateSettings TB_GetDateSettings();
void TB_SetDateSettings(const TTB_DateSettings& Settings);
char TB_GetDateSeparator();
char TB_GetTimeSeparator();
std::string TB_GetShortDateFormat();
// The twelve date patterns of the separator: year first (0-3), day first (4-7), month first (8-11).
std::vector<std::string> TB_DatePatterns();

enum TTB_DateOrder : uint8_t { do_YearFirst, do_DayFirst, do_MonthFirst };
std::string TB_NormalizeExifDate(const std::string& Text);
TTB_DateOrder TB_DetectDateOrder(const std::string& Text);
std::string TB_DateDay(const std::string& Text, TTB_DateOrder Order);
std::string TB_DateMonth(const std::string& Text, TTB_DateOrder Order);
std::string TB_DateYear(const std::string& Text, TTB_DateOrder Order);
void TB_SplitDate(const std::string& Text, const std::string& Pattern, std::string& Day, std::string& Month,
                  std::string& Year, std::string& TimePart);
std::string TB_ReorderDate(const std::string& Text, const std::string& SourcePattern, const std::string& TargetPattern);
std::string TB_ExifDateToLocale(const std::string& Text);
int32_t TB_FindSpace(const std::string& Text);  // 1-based position of the first blank, 0 when none
// The locale's text-to-date-time conversion (short date order, then an optional time).
bool TB_TryStrToDateTime(const std::string& Text, TDateTime& Value);
// An EXIF date text to a date-time; -1 when empty or unreadable.
TDateTime TB_ExifDateToDateTime(const std::string& Text);
TDateTime TB_CombineDateTime(TDateTime TimeOfDay, TDateTime Date);
bool TB_YearAtLeast(int32_t MinYear, TDateTime Date);
// Time stamp of the file (or of the first entry matching a "*"/"?" pattern), 0 when none.
TDateTime TB_FileDate(const std::string& FileNameOrPattern);
// A file's modification time as a date-time in local time.
TDateTime TB_FileTimeToDateTime(int64_t UnixSeconds, int32_t Nanoseconds);
// "yyyy-MM-dd hh:mm:ss.zzz"
std::string TB_FormatDateTimeFixed(TDateTime Value);
// The short date as the locale writes it + " hh:mm".
std::string TB_FormatShortDateTime(TDateTime Value);
void TB_DecodeDateTime(TDateTime Value, int32_t& Year, int32_t& Month, int32_t& Day, int32_t& Hour, int32_t& Min,
                       int32_t& Sec, int32_t& MSec);

// ---------------------------------------------------------------- pictures
// Loads with the browser's reader settings; colour management is chosen for this load only.
// bAsStored: the colours as the file stores them, its profile not applied (for a file written again
// in place with its profile).
void TB_IOLoadFile(TPixoIO& IO, const std::string& FileName, bool bThumbnailMode, bool bAsStored = false);
void TB_LoadPicture(TPxBitmap* Bitmap, const std::string& FileName);
// Writes the loaded picture with what the load read (EXIF, IPTC, XMP, a JPEG's Photoshop block) and
// its profile where it still describes the pixels (TB_KeepProfileThatHolds).
void TB_IOSaveFile(TPixoIO& IO, const std::string& FileName);
// After a load that read the colours into sRGB: a profile of sRGB still tells the truth about the
// pixels and is written again; any other is dropped. Answers whether a profile is kept.
bool TB_KeepProfileThatHolds(TIOParamsVals& Params);
// A PNG written again from the PNG Source (Written: its bytes) with the source's chunks the writer
// does not make: gAMA, cHRM, sRGB, sBIT, pHYs, oFFs, tIME, texts, and chunks of other programs
// marked safe to copy. Turned: the picture was turned a quarter, so a pHYs or sCAL of unequal
// sides swaps them. ColoursAsStored false: the colours were read into another space, and the
// chunks describing the old one are left out. Chunks the written file has (by type; texts as one
// kind), the EXIF and the profile (the writer's), and chunks a turn invalidates stay out. Empty
// when either is no PNG.
std::string TB_PngWithSourceChunks(const std::string& Source, const std::string& Written, bool Turned,
                                   bool ColoursAsStored);
void TB_SetTransparentColor(TPxBitmap* Bitmap, TColor Color);
void TB_ApplyExifOrientation(TPxBitmap* Bitmap, int32_t Orientation);
int32_t TB_InverseExifOrientation(int32_t Orientation);
// The orientation (1..8) whose turn equals First's turn followed by Then's (a right turn is 6, a left one 8).
int32_t TB_ComposeExifOrientations(int32_t First, int32_t Then);
// After the picture of the JPEG in In was turned by Turn (an orientation code): Out gets the JPEG with its
// EXIF thumbnail turned alike (made from the picture when it has none) and the orientation 1. False, Out
// untouched, when In has no EXIF block; raises when the block cannot be mended.
bool TB_RotateExifThumbnail(TStream& In, TStream& Out, int32_t Turn);
// After the picture of the JPEG in In was turned by Turn (an orientation code): Out gets the JPEG with
// the thumbnails its other segments hold turned alike (a JFXX thumbnail, a FlashPix screen nail),
// every other byte as it was. False, Out untouched, when it holds none that could be turned.
bool TB_TurnEmbeddedThumbnails(TStream& In, TStream& Out, int32_t Turn);
// Makes the JPEG's EXIF thumbnail anew from its picture (always with bForce, else only when it is
// missing or of another shape), in place; the reason when it could not, empty otherwise.
std::string TB_RebuildExifThumbnail(const std::string& FileName, bool bForce);
void TB_FitSize(int32_t& Width, int32_t& Height, int32_t BoxWidth, int32_t BoxHeight);
TColor TB_InvertColor(TColor Color);
int32_t TB_CaptionLineCount(TTB_Thumb_CaptionsSettings Settings);

// ---------------------------------------------------------------- EXIF values
// The standard names of coded EXIF values (as the EXIF standard and exiftool give them); an empty text
// for a field the file does not have (negative), the number for a code the standard does not know.
std::string TB_ExifFlashName(int32_t Value);
std::string TB_ExifMeteringModeName(int32_t Value);
std::string TB_ExifLightSourceName(int32_t Value);
std::string TB_ExifExposureProgramName(int32_t Value);
// The Dublin Core texts of an XMP packet: dc:creator (its list joined by "; "), dc:title and
// dc:description (the default language's entry, else the first); empty where the packet has none.
void TB_XmpDublinCore(const std::string& Xmp, std::string& Creator, std::string& Title, std::string& Description);
// A picture's author, title and comment: the Windows texts, else the standard EXIF Artist,
// ImageDescription and UserComment, else XMP's dc:creator, dc:title and dc:description.
void TB_PictureTexts(const TIOParamsVals& P, std::string& Author, std::string& Title, std::string& Comment);

// ---------------------------------------------------------------- names and files
std::string TB_MakeUniqueName(const std::string& FullFileName, int64_t Size, TDateTime Date);
std::string TB_UniqueFileName(const std::string& FileName);
std::string TB_IncludeTrailingBackslash(const std::string& Folder);  // the folder separator here is "/"
bool TB_ClearReadOnly(const std::string& FileName);
// Appends the text unless an equal line exists (exact comparison: paths are case-sensitive here).
void TB_AddUniquePath(const std::string& Text, TStringList& List);
void TB_CopyStrings(const TStringList* Source, TStringList* Target);
bool TB_ValidListIndex(int32_t Count, int32_t Index);
bool TB_PointInRect(const TPoint& P, const TRect& R);
int32_t TB_Percent(int32_t Position, int32_t Minimum, int32_t Maximum);
bool TB_IsDigit(char C);
int32_t TB_Sign(int64_t Value);
void TB_ListPictureFiles(TStringList& List, const std::string& Folder);
// The directory entry of a path without following a final symbolic link; false when absent.
bool TB_FindEntry(const std::string& Path, TSearchRec& Rec);
bool TB_FileExists(const std::string& FileName);
bool TB_DirectoryExists(const std::string& Folder);

// Delphi Round: halves to even.
inline int32_t TB_Round(double v) { return static_cast<int32_t>(std::nearbyint(v)); }
