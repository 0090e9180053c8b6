// Editor-wide enumerations, records, events and constants, and the small utility routines every
// part of the editor uses: paths and files, the desktop shell, strings, colour text, units of
// length and integer arrays.
#pragma once

#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "Classes.h"
#include "Graphics.h"

class TPixoIO;  // the image input and output front end

// ------------------------------------------------------------------ enumerations

enum TZarvo_Saved_ColorDepth : uint8_t { depth_32bits, depth_24bits, depth_8bits, depth_other };

enum TZarvo_Layer_OperationType : uint8_t { loMove, loResize, loRotate, loTransform };

enum TZarvo_CloneSourceType : uint8_t { cs_Layer, cs_Project, cs_File, cs_resized, cs_none };

enum TZarvo_FormScreenPositionType : uint8_t { sp_TopLEft, sp_center, sp_BottomRight };

enum TZarvo_Savedlg_Style : uint8_t { sd_WindowsStyle, sd_ZarvoStyle };

enum TZarvo_SaveDlg_Type : uint8_t { st_WindowsDlg, st_OwnDlg, st_NoDlg };

enum TZarvo_Output_ReBuildStatus : uint8_t {
  Reb_All, Reb_AllImgLayers, Reb_AllTextLayers, Reb_SpecImgLayers, Reb_LayoutImgLayers, Reb_LayoutTextLayers
};

enum TZarvoCorrectionKind : uint8_t {
  ck_Dynamizer, ck_Dynamizer_Discrete, ck_WhiteBlackPoints, ck_Decontrast_Negative_Overlay, ck_DeHaze,
  ck_DynamicRange, ck_SmartFlash, ck_MidtonesCompress, ck_Fill_BackLight, ck_GammaLevels, ck_HistoLevels,
  ck_SMH, ck_ExposureContrast, ck_Curves, ck_none, ck_RGBChannels, ck_RGB, ck_CMY, ck_saturation_RGB,
  ck_saturation_LAB, ck_hls, ck_Temperature_exact, ck_Temperature, ck_WB_Coefs, ck_Calibrate,
  ck_ReplaceColor, ck_Grayscale, ck_Invert, ck_Palette
};

enum tzarvo_picbrowserkind : uint8_t { bkgeneral, bkTexture, bkBrushes, bkPattern, bkGradients };

enum tZarvo_SelectionMode : uint8_t { smOnce, smAdd, smSubtract, smLogAnd, smLogAndNot };

enum TZarvo_ResizeLayerMode : uint8_t {
  mlResizeNone, mlResizeImageL, mlResizeImageR, mlResizeImageT, mlResizeImageB, mlResizeImageTL,
  mlResizeImageTR, mlResizeImageBL, mlResizeImageBR, mlResizeImageWidth, mlResizeImageHeight, mlResizePercent
};

enum TZarvo_TransformLayerMode : uint8_t { tl_Off, tl_TopLeft, tl_TopRight, tl_BottomLeft, tl_BottomRight };

enum TZarvo_RotateLayerMode : uint8_t { rlOff, rlOn };

enum tzarvo_editmode : uint8_t {
  emColor, emTexture, emRedeye, emBrightness, emSaturation, emContrast, emRed, emGreen, emBlue, emCyan,
  emMagenta, emYellow, emSharpen, emBlur, emEmbossUp, emEmbossDown, emEmbossLeft, emEmbossRight, emClone,
  emGradientReplace, emLocalGradient, emGlobalGradient
};

enum tzarvo_toolmode : uint8_t {
  tmnone, tmcrop, tmmovelayer, tmeraselayer, tmmoveselection, tmSelectbyColor, tmSelectbyMagicWand,
  tmSelectbyLasso, tmSelectbyPolygon, tmSelectbyPainting, tmGeomSelectPencil, tmGeomSelectLine,
  tmGeomSelectArrow, tmGeomSelectEllipse, tmGeomSelectRect, tmGeomSelectRoundRect,
  tmGeomSelectRegularPolygon, tmGeomSelectBezier, tmPickColor, tmText, tmPencil, tmLine, tmArrow,
  tmEllipse, tmRect, tmRoundRect, tmRegularPolygon, tmBezier, tmFill, tmReplace, tmPaint, tmHistoryBrush,
  tmCloneBrush, tmObjectStamp, tmDeform, tmMeasure, tmRotateLayer, tmTransformLayer
};

// The save state of a project: a set of the two items.
enum TZarvo_Project_SaveStatusItem : uint8_t { ps_SavedToFile, ps_SavedToProject };

struct TZarvo_Project_SaveStatus {
  uint8_t Bits = 0;
  bool Contains(TZarvo_Project_SaveStatusItem I) const { return (Bits >> I) & 1u; }
  void Include(TZarvo_Project_SaveStatusItem I) { Bits = static_cast<uint8_t>(Bits | (1u << I)); }
  void Exclude(TZarvo_Project_SaveStatusItem I) { Bits = static_cast<uint8_t>(Bits & ~(1u << I)); }
  bool Empty() const { return Bits == 0; }
  bool operator==(const TZarvo_Project_SaveStatus&) const = default;
};

// ------------------------------------------------------------------ records

// How a change of the background moves and scales the layers; the default record changes nothing.
struct TZarvo_BG_Transformation_Info {
  int32_t shiftX = 0;
  int32_t shiftY = 0;
  int32_t Angle = 0;
  double ResizeRatioX = 1.0;
  double ResizeRatioY = 1.0;
};

struct TZarvo_PerformanceProfiler {
  int32_t Start = 0;
  int32_t Stop = 0;
  int32_t Value = 0;
};

// A work point of flood fills.
struct TZarvoFloodFill_Buffer {
  int32_t X = 0;
  int32_t Y = 0;
};

struct TZarvo_Save_AsTiles_rcd {
  bool SaveAsTiles = false;
  int32_t Tile_w = 0;
  int32_t Tile_h = 0;
};

// A row of bytes, a pointer to one, and a list of such pointers (one per row of a bitmap).
using TZarvo_ByteRow = uint8_t;
using PZarvo_ByteRow = uint8_t*;
using TZarvo_ByteRows = std::vector<PZarvo_ByteRow>;

// ------------------------------------------------------------------ events

using TZarvoToggleViewEvent = std::function<void(bool View)>;
// x and y: the proposed place, which the handler may change.
using TZarvoMovedFormEvent = std::function<void(TObject* Sender, int32_t& x, int32_t& y)>;
using TZarvoOpenCloseFormEvent = std::function<void(TObject* Sender, const std::string& classname)>;
// Paints a tool window's caption (Sender is the window).
using TZarvoTool_DrawCaptionEvent =
    std::function<void(TObject* Sender, TCanvas* cv, const TRect& arect, const std::string& aCaptionTitle)>;
using TZarvo_SaveExecutedEvent =
    std::function<void(TObject* Sender, TPixoIO* io, TBitmap* theOutputBmp, bool bSaveAlphaChannel,
                       const TZarvo_Save_AsTiles_rcd& Save_AsTiles_rcd, const std::string& sFileName,
                       bool bCheckOverWrite)>;
using TZarvo_MouseWheel_Event = std::function<void(TObject* Sender, int32_t WheelDelta, const TPoint& MousePos)>;

// ------------------------------------------------------------------ constants

// The editor's alpha convention: the fourth byte of a 32-bit layer pixel, a selection-mask pixel
// and the coverage plane of rendered text hold AlphaConst where the pixel is covered and
// AlphaNotConst where it is not, so 0 is opaque. Image containers and picture files use the
// opposite polarity (AlphaOpaqueLevel is opaque).
constexpr uint8_t AlphaConst = 0;
constexpr uint8_t AlphaNotConst = 255;
constexpr uint8_t AlphaOpaqueLevel = 255;
constexpr uint8_t BackgroundGrayLevel = 255;
constexpr int16_t Unset_Value = -12345;

// This program's version number as kept in settings.
constexpr int32_t Zarvo_VersionNumber = 705;

// The one crossing between the editor's alpha convention and the image library's: a level of
// one convention becomes the same coverage in the other (the same operation both ways). Read an
// editor byte as an opacity only through this.
constexpr uint8_t Alpha_SwapConvention(uint8_t Level) {
  return AlphaConst == AlphaOpaqueLevel ? Level : static_cast<uint8_t>(255 - Level);
}

// ------------------------------------------------------------------ paths, files and the shell
// Paths here use "/" between folders; file names are case-sensitive.

// The path with "/" appended, unchanged when empty or already ending with one.
std::string AddTrailingBackslash(const std::string& Path);
// Compares two folders after giving both a trailing "/" (negative, 0, positive).
int32_t ComparePaths(const std::string& A, const std::string& B);
// The full path of Path + "/..".
std::string ParentFolderOf(const std::string& Path);
// A desktop folder by shell number (CSIDL_ in SystemFolders.h) with a trailing "/"; empty when none.
std::string GetSpecialFolderPath(int32_t Csidl);
// The full path of Name with "." and ".." resolved.
std::string ExpandToLongFileName(const std::string& Name);
// The file's last-write time; now when it is not found.
std::chrono::system_clock::time_point GetFileDateTime(const std::string& Name);
// The file's size; 0 when it is not found.
int64_t GetFileSize64(const std::string& Name);
void ShellOpen(const std::string& Target);
void ShellExplore(const std::string& Folder);
// Deletes a file or a folder with its content, without asking; nothing for an empty path.
void ShellDeleteFolder(const std::string& Path);
// Lists the drive letters of a kind; this system has none, so the list stays empty.
void GetDrivesByType(TStringList& List, uint32_t DriveType, bool bAddRoot);
// Folder + name of every file matching Mask in Folder whose extension is in Exts (trimmed,
// ignoring case), sorted by SortStringList(SortKind). Nothing is done when Folder is missing.
void FindFilesByExtensions(TStringList& List, const std::string& Folder, const std::string& Mask,
                           int32_t SortKind, std::span<const std::string> Exts);
std::string FindFirstFileByExtensions(const std::string& Folder, const std::string& Mask,
                                      std::span<const std::string> Exts);

// A text file opened by the routines below; raise EInOutError when the file cannot be used.
struct TTextFile {
  std::fstream Stream;
  std::string FileName;
};
void TextFile_Create(TTextFile& F, const std::string& FileName);        // replaced, open for writing
void TextFile_OpenOrCreate(TTextFile& F, const std::string& FileName);  // created when missing, open for reading
void TextFile_Close(TTextFile& F);

// ------------------------------------------------------------------ strings and lists

int32_t NaturalCompareFileNames(const std::string& A, const std::string& B, bool bSplitExt);
// Ascending exchange sort: 0 plain order ignoring case, 1 natural order of file names.
void SortStringList(TStringList& List, int32_t SortKind);
bool IsInStringArray(const std::string& Text, std::span<const std::string> Values);
void SplitStringToList(const std::string& Text, const std::string& Separator, TStringList& List);
std::string SpacesToUnderscores(const std::string& Text);
std::string SanitizeFileName(const std::string& Text);
bool IsShortName(const std::string& Text);
// "#RRGGBB" of a colour with red in its lowest byte.
std::string ColorToHTMLHex(uint32_t Color);
void SwapIntegers(int32_t& A, int32_t& B);

// ------------------------------------------------------------------ screen

std::string GetMenuFontName();
// The kind of system version the start-up asks about; 7 means a current system.
int32_t GetWindowsVersionKind();

// ------------------------------------------------------------------ units of length
// Units: 0 pixels, 1 inches, 2 centimetres, 3 millimetres; resolutions in pixels per inch.

float PixelsToInches(float Pixels, float Resolution);
float PixelsToCentimeters(float Pixels, float Resolution);
float PixelsToMillimeters(float Pixels, float Resolution);
int32_t InchesToPixels(double Resolution, double Inches);
int32_t CentimetersToPixels(double Resolution, double Centimeters);
int32_t MillimetersToPixels(double Resolution, double Millimeters);
double ConvertLengthUnits(int32_t FromUnit, int32_t ToUnit, double Value, double Resolution);

// ------------------------------------------------------------------ integer arrays

void SortIntArray(std::span<int32_t> Values);
int32_t MinOfIntArray(std::span<const int32_t> Values);
int32_t MaxOfIntArray(std::span<const int32_t> Values);
