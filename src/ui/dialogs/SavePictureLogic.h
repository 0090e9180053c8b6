// What the save-picture dialog decides, without a window: the thirteen writable types and their
// option pages, the options as the writers' parameters and back, the icon sizes, the name's
// extension, the file list's mask, and the options kept between sessions.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/Graphics.h"

class TIOParamsVals;

struct TSaveDlg_Type {
  const char* Caption;
  int32_t FormatId;
  const char* Page;  // the options page's name
};

// The file-type box's entries in their order.
constexpr int32_t kSaveDlg_TypeCount = 13;
const TSaveDlg_Type& SaveDlg_Type(int32_t Entry);
// The entry of a format id, -1 when the box has none (the "Other" page shows).
int32_t SaveDlg_EntryOfFormat(int32_t FormatId);
// The options page of a format id: "BMP", "JPEG", ... or "Other".
std::string SaveDlg_PageOfFormat(int32_t FormatId);

// Every option control's value, as the controls hold them.
struct TSaveDlg_Controls {
  int32_t BMP_Colors = 0, BMP_Compression = 0;
  bool BMP_Tile = false;
  int32_t Tile_W = 16, Tile_H = 16;

  // YCbCr by default: an RGB JPEG has no JFIF header, so no resolution where EXIF holds none.
  int32_t JPG_Quality = 100, JPG_DCT = 0, JPG_Smooth = 0, JPG_Photometry = 2;
  bool JPG_Huffman = false, JPG_Progressive = false;

  bool Tif_MultiPages = false;
  int32_t Tiff_ImgIndex = 0, Tiff_Colors = 0, Tiff_Compression = 0, Tiff_Photometry = 0;

  bool Gif_MultiFrames = false;
  int32_t Gif_ImageIdx = 0, Gif_Colors = 0;
  bool Gif_Interlaced = false, Gif_Transparent = false, Gif_Dithering = false;
  TColor Gif_TranspColor = 0, Gif_BgColor = 0;

  // zlib's own default level until the user picks another (kept from then on).
  int32_t PNG_Colors = 1, PNG_Filter = 0, PNG_Compression = 6;
  bool PNG_Interlaced = false, PNG_Transparent = false;
  TColor PNG_BgColor = 0, PNG_TranspColor = 0;

  // Run-length encoded: the only encoding the format's own definition knows, and most readers take.
  int32_t PCX_Colors = 0, PCX_Compression = 1;

  // Targa is true colour: the picture's own depth unless the user stored another.
  int32_t TGA_Colors = 1;
  bool TGA_Compression = false;
  std::string TGA_Author, TGA_Description;

  int32_t JP2_Quality = 100, JP2_Photometry = 0;
  // 0 a JP2 file (".jp2": boxes for alpha, EXIF, XMP and a profile), 1 a bare code stream (".J2C").
  int32_t JP2_FileType = 0;

  int32_t ICO_Sizes = 0, ICO_Colors = 0;
};

// Whether entry Entry of the compression box of BMP ("CB_BMP_Compression") or TIFF
// ("CB_Tiff_Compression") is written as chosen with the other choices of C: run-length encoding
// takes 256 or 16 colours, the fax compressions black and white, JPEG full colour without alpha.
bool SaveDlg_CompressionHonoured(int32_t FormatId, const TSaveDlg_Controls& C, int32_t Entry);
// A compression the other choices leave without effect set back to none (and a PNG's transparent
// colour off in black and white), so the page never shows a choice the file will not honour.
void SaveDlg_SettleControls(TSaveDlg_Controls& C);

// The options of FormatId into the parameters, after the common start (3 x 8 bits, the project's
// resolution); true when the chosen options keep an alpha channel.
bool SaveDlg_ControlsToParams(int32_t FormatId, const TSaveDlg_Controls& C, TIOParamsVals& P, int32_t DpiX, int32_t DpiY);
// The parameters back into the controls of FormatId; values without an entry leave a box as it is.
void SaveDlg_ParamsToControls(int32_t FormatId, const TIOParamsVals& P, TSaveDlg_Controls& C);

// The icon sizes of the "Main Size:" entry (256, 128, 64, 32, 16; -1 none): halving five times,
// sizes under 16 become 0; each image gets the bit count. True when the first is 32 bits.
bool SaveDlg_IcoSizes(int32_t SizeEntry, int32_t ColorsEntry, TIOParamsVals& P);

// The name with the type's extension: a writable extension of the same type (JPEG 2000's kinds
// counted one type) is kept, another known picture extension is replaced, any other name gets the
// extension appended.
std::string SaveDlg_NameWithExtension(const std::string& Name, const std::string& Ext);
// The extension a save as FormatId gets: the type's own, but for JPEG 2000 the one of its file
// type entry (JP2FileType 0 ".jp2", 1 the code stream's ".J2C").
std::string SaveDlg_Extension(int32_t FormatId, int32_t JP2FileType);
// The system-style save dialog's filters, in the order of their indexes (0 all pictures, 1 BMP ...
// 14 ICO).
const std::vector<std::string>& SaveDlg_SystemStyleFilters();
// The file list's masks: the chosen format's, or all writable types' (under 255 characters).
std::string SaveDlg_TypeFilter(bool FilterDown, int32_t FormatId);
// "Frame 6(of 3)".
std::string SaveDlg_FrameLabel(int32_t Index, int32_t Count);
// Sizes in KB as the labels show them.
std::string SaveDlg_SavedLabel(double KB, bool Written);
std::string SaveDlg_InMemoryLabel(int32_t Width, int32_t Height);

// What a picture's colours are, as far as a save's choice of colours needs to know.
struct TSaveDlg_PictureColours {
  int32_t Count = 0;        // distinct colours, counted up to 257
  bool Grey = true;         // every pixel grey
  bool BlackWhite = true;   // every pixel black or white
};
// The colours of a picture (any depth; read as 24 bits).
TSaveDlg_PictureColours SaveDlg_PictureColours(const TBitmap& Bitmap);
// What a save as FormatId with the parameters P keeps of a picture's colours, when it cannot keep
// them all: "at most 256 colours", "grey levels only", "black and white only"; empty when the
// colours are kept (within the compression's loss).
std::string SaveDlg_ColourLoss(int32_t FormatId, const TIOParamsVals& P, const TSaveDlg_PictureColours& Pic);
// What a GIF makes of a picture's partial transparency, said before the save (Future) or after it.
std::string SaveDlg_GifAlphaCutText(bool Future);

// The width and height a Width x Height picture is written at as FormatId with the parameters P:
// its own, but for an icon without an image of the picture's own size, whose largest image has the
// size the parameters give.
std::pair<int32_t, int32_t> SaveDlg_SavedSize(int32_t FormatId, const TIOParamsVals& P, int32_t Width, int32_t Height);
// What a save says of a size it did not keep ("" when kept): the type's largest size and the
// size written.
std::string SaveDlg_SizeLoss(int32_t FormatId, const TIOParamsVals& P, int32_t Width, int32_t Height);
// The format of a save's extension, the portable any-maps told apart (".pgm" is the grey map) and
// ".jp2" counted as JPEG 2000.
int32_t SaveDlg_FormatOfExtension(const std::string& Ext);

// The TIFF colour entry "16M + Alpha (32 bits)": RGB with an unassociated alpha sample.
constexpr int32_t kSaveDlg_TiffAlphaEntry = 4;

// The options kept in the dialog's settings section. A picture with alpha (Alpha) starts PNG, TIFF,
// TGA and ICO with their alpha entries where the user stored no colour choice; a colour choice is
// stored once the user makes one that differs from the picture's start, and is kept from then on.
void SaveDlg_LoadControls(TSaveDlg_Controls& C, bool Alpha);
void SaveDlg_SaveControls(const TSaveDlg_Controls& C, bool Alpha);
