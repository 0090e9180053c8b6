/*
 * Turns the save dialog's control values into writer parameters and back, and works out the names,
 * labels, loss texts and stored defaults that go with them. A control mostly holds an entry index,
 * which small tables or simple arithmetic map to samples and bits. Options go from the settings
 * section into TSaveDlg_Controls, through SaveDlg_SettleControls, which drops combinations a
 * format cannot write, and on to SaveDlg_ControlsToParams. The colour-loss and size-loss texts are
 * judged from those finished parameters. The functions keep no changing state of their own: it
 * lives in the caller's structs and in the settings section that loading and saving share.
 */
#include "SavePictureLogic.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <string_view>
#include <unordered_set>

#include "PictureLimits.h"
#include "editor/core/UReg.h"
#include "editor/core/Zarvo_Editor_FileFormats_Defs.h"
#include "imaging/io/IOParamsVals.h"

namespace {

// Loading, saving and the Stored test must all use this one section, or a stored choice would look
// absent.
constexpr const char* kSection = "TForm_Save";

// The position is the entry index, while format ids are neither consecutive nor sorted, so code
// that has an id must search with SaveDlg_EntryOfFormat rather than index by it.
const TSaveDlg_Type kTypes[kSaveDlg_TypeCount] = {
    {"Windows Bitmap (BMP)", 4, "BMP"},
    {"Jpeg (JPG)", 2, "JPEG"},
    {"Gif (GIF)", 3, "GIF"},
    {"Tiff Bitmap (TIFF)", 7, "TIFF"},
    {"Portable Network Graphics (PNG)", 5, "PNG"},
    {"PaintBrush (PCX)", 6, "PCX"},
    {"Targa (TGA)", 9, "TGA"},
    {"Portable Pixmap (PXM)", 13, "Other"},
    {"Portable Pixmap (PPM)", 14, "Other"},
    {"Portable GreyMap (PGM)", 15, "Other"},
    {"Portable Bitmap (PBM)", 16, "Other"},
    {"Jpeg 2000 (JP2000)", 10, "JPEG2000"},
    {"Windows Icon (ICO)", 12, "ICO"},
};

// "16M (24 bits)", "256 (8 bits)", "16", "B/W" of BMP, TIFF and PCX: samples x bits.
constexpr int32_t kTrueColorSpp[4] = {3, 1, 1, 1};
// Read in parallel with kTrueColorSpp: entry 2 is 1 sample of 4 bits, hence 16 colours, and entry
// 3 is 1 sample of 1 bit.
constexpr int32_t kTrueColorBps[4] = {8, 8, 4, 1};

// An entry outside 0..3 leaves P as it was. SaveDlg_ControlsToParams relies on this: it sets 3 x 8
// bits first, so a bad entry falls back to full colour.
void TrueColorsToParams(int32_t Entry, TIOParamsVals& P) {
  if (Entry < 0 || Entry > 3) return;
  P.SetSamplesPerPixel(kTrueColorSpp[Entry]);
  P.SetBitsPerSample(kTrueColorBps[Entry]);
}

// The four pairs differ, so at most one matches. A depth outside the table, such as 4 x 8, leaves
// Entry untouched, and the caller must have put a valid value there.
void TrueColorsFromParams(const TIOParamsVals& P, int32_t& Entry) {
  for (int32_t i = 0; i < 4; ++i)
    if (P.SamplesPerPixel() == kTrueColorSpp[i] && P.BitsPerSample() == kTrueColorBps[i]) Entry = i;
}

// "256 (8 bits)" .. "B/W" of GIF: one sample of 8 - entry bits.
void PaletteColorsToParams(int32_t Entry, TIOParamsVals& P) {
  // The range keeps 8 - Entry between 8 and 1 bits: entry 0 gives 256 colours, entry 4 gives 4
  // bits or 16 colours, entry 7 gives 1 bit.
  if (Entry < 0 || Entry > 7) return;
  P.SetSamplesPerPixel(1);
  P.SetBitsPerSample(8 - Entry);
}

// The sample count is not looked at, so parameters of 3 x 8 bits also select entry 0, the full
// 256-colour palette.
void PaletteColorsFromParams(const TIOParamsVals& P, int32_t& Entry) {
  if (P.BitsPerSample() >= 1 && P.BitsPerSample() <= 8) Entry = 8 - P.BitsPerSample();
}

// "32 bits (24 bits + alpha channel)", "24 bits", "256 (8 bits)" .. "B/W" of PNG and TGA: 4 x 8,
// 3 x 8, then one sample of 10 - entry bits. True for the entry with alpha.
bool DeepColorsToParams(int32_t Entry, TIOParamsVals& P) {
  // Entry 0 is the one place where true is returned; callers pass that result on as "an alpha
  // channel is kept".
  if (Entry == 0) {
    P.SetSamplesPerPixel(4);
    P.SetBitsPerSample(8);
    return true;
  }
  if (Entry == 1) {
    P.SetSamplesPerPixel(3);
    P.SetBitsPerSample(8);
  } else if (Entry >= 2 && Entry <= 9) {
    // Entry 2 gives 8 bits and entry 9 gives 1 bit. The offset is 10 here and 8 for GIF because
    // two true-colour entries come first.
    P.SetSamplesPerPixel(1);
    P.SetBitsPerSample(10 - Entry);
  }
  return false;
}

// The inverse of DeepColorsToParams: 1 sample of 4 bits gives 10 - 4 = entry 6. Anything else,
// such as 16-bit samples, leaves Entry alone.
void DeepColorsFromParams(const TIOParamsVals& P, int32_t& Entry) {
  if (P.SamplesPerPixel() == 4 && P.BitsPerSample() == 8)
    Entry = 0;
  else if (P.SamplesPerPixel() == 3 && P.BitsPerSample() == 8)
    Entry = 1;
  else if (P.SamplesPerPixel() == 1 && P.BitsPerSample() >= 1 && P.BitsPerSample() <= 8)
    Entry = 10 - P.BitsPerSample();
}

// The braces fill TRGB in member order, which starts with blue, so the arguments run opposite to
// those of RGB() in FromRGB.
TRGB ToRGB(TColor C) { return TRGB{GetBValue(C), GetGValue(C), GetRValue(C)}; }
TColor FromRGB(const TRGB& C) { return RGB(C.r, C.g, C.b); }

// Indexed by the JPEG 2000 photometry entry when writing parameters and searched by value when
// reading them back, so reordering it changes both directions together.
constexpr TIOJ2000ColorSpace kJ2000Spaces[3] = {ioJ2000_RGB, ioJ2000_YCbCr, ioJ2000_GRAYLEV};

// Ext is assigned only on success, so a failed call leaves the caller's string as it was. The
// extension is returned with its dot and in the name's own letter case.
bool EndsWithExtensionOf(const std::string& Name, int32_t ListId, std::string& Ext) {
  const size_t dot = Name.rfind('.');
  // A dot at position 0 starts a name rather than an extension: ".png" alone is treated as having
  // none.
  if (dot == std::string::npos || dot == 0) return false;
  const std::string e = Name.substr(dot);
  // The last dot may belong to a folder: "pics.v2/cat" would yield ".v2/cat", which is no
  // extension.
  if (e.find_first_of("/\\") != std::string::npos) return false;
  if (!FileFormat_IsExtension(e, ListId, false)) return false;
  Ext = e;
  return true;
}

// Whether two extensions are written by the same type: JPEG 2000's file and code stream
// extensions are one type.
bool SameSaveType(const std::string& A, const std::string& B) {
  // Id 11 is folded into 10 so that both JPEG 2000 kinds compare equal.
  auto type = [](const std::string& E) {
    const int32_t id = SaveDlg_FormatOfExtension(E);
    return id == 11 ? 10 : id;
  };
  const int32_t a = type(A);
  // Only ids from 0 to 99 count as a real type. Testing a is enough, since b has to equal it; two
  // unknown extensions therefore do not match each other.
  return a >= 0 && a < 100 && a == type(B);
}

}  // namespace

// An entry out of range is clamped, so -1 from SaveDlg_EntryOfFormat would give the first type,
// BMP. A caller that must tell "no entry" apart has to test for -1 first.
const TSaveDlg_Type& SaveDlg_Type(int32_t Entry) { return kTypes[std::clamp(Entry, 0, kSaveDlg_TypeCount - 1)]; }

int32_t SaveDlg_EntryOfFormat(int32_t FormatId) {
  for (int32_t i = 0; i < kSaveDlg_TypeCount; ++i)
    if (kTypes[i].FormatId == FormatId) return i;
  return -1;
}

// "Other" has two sources: formats missing from the table, and the portable map types whose rows
// name that page themselves.
std::string SaveDlg_PageOfFormat(int32_t FormatId) {
  const int32_t e = SaveDlg_EntryOfFormat(FormatId);
  return e < 0 ? "Other" : kTypes[e].Page;
}

// Fills all five slots so that no size from an earlier choice survives. With SizeEntry 2 the main
// size is 64 and the slots become 64, 32, 16, 0, 0. An entry out of range gives sizes of 0, or a
// bit count of 0 and so a false result.
bool SaveDlg_IcoSizes(int32_t SizeEntry, int32_t ColorsEntry, TIOParamsVals& P) {
  static constexpr int32_t kMain[5] = {256, 128, 64, 32, 16};
  static constexpr int32_t kBits[3] = {32, 24, 8};
  const int32_t s = SizeEntry >= 0 && SizeEntry < 5 ? kMain[SizeEntry] : 0;
  const int32_t bits = ColorsEntry >= 0 && ColorsEntry < 3 ? kBits[ColorsEntry] : 0;
  for (int32_t i = 0; i < 5; ++i) {
    const int32_t side = s >> i;
    // The shift halves the main size once per slot; 16 >> 1 is 8, below the smallest side kept, so
    // it is stored as 0.
    P.ICO_Sizes[static_cast<size_t>(i)] = TIOICOSize{side >= 16 ? side : 0, side >= 16 ? side : 0};
    P.ICO_BitCount[static_cast<size_t>(i)] = bits;
  }
  return P.ICO_BitCount[0] == 32;
}

// Entry is passed apart from C so that a choice can be tested before it is made. For TIFF the fax
// kinds need colour entry 3 and the JPEG kinds entry 0, which also rules out the alpha entry.
// Formats other than 4 and 7 have no such ties and answer true.
bool SaveDlg_CompressionHonoured(int32_t FormatId, const TSaveDlg_Controls& C, int32_t Entry) {
  if (FormatId == 4) return Entry != 1 || C.BMP_Colors == 1 || C.BMP_Colors == 2;
  if (FormatId != 7) return true;
  const TIOTIFFCompression c = static_cast<TIOTIFFCompression>(Entry);
  if (c == ioTIFF_CCITT1D || c == ioTIFF_G3FAX1D || c == ioTIFF_G3FAX2D || c == ioTIFF_G4FAX) return C.Tiff_Colors == 3;
  if (c == ioTIFF_OLDJPEG || c == ioTIFF_JPEG) return C.Tiff_Colors == 0;
  return true;
}

// The colour choice wins and the compression gives way: a TIFF set to a fax compression and then
// switched from black and white to 16M falls back to compression 0. All formats are settled at
// once, whichever page is showing, and a second call changes nothing.
void SaveDlg_SettleControls(TSaveDlg_Controls& C) {
  if (!SaveDlg_CompressionHonoured(4, C, C.BMP_Compression)) C.BMP_Compression = 0;
  if (!SaveDlg_CompressionHonoured(7, C, C.Tiff_Compression)) C.Tiff_Compression = 0;
  // Black and white is written by a threshold: no one colour of the picture stays to be hidden.
  if (C.PNG_Colors == 9) C.PNG_Transparent = false;
  C.Gif_Dithering = false;  // the GIF writer does not dither
}

// Reads the controls as they stand and does not settle them, so a combination the format cannot
// write is carried into P unless SaveDlg_SettleControls ran before. Numeric entries are clamped
// before the casts to enums, since the controls may hold anything. The result tells the caller
// whether alpha survives.
bool SaveDlg_ControlsToParams(int32_t FormatId, const TSaveDlg_Controls& C, TIOParamsVals& P, int32_t DpiX, int32_t DpiY) {
  bool alpha = false;
  // This start must come before the switch. JPEG, JPEG 2000 and PPM rely on it entirely, PGM
  // changes just the sample count, and the colour helpers leave it in place for an entry out of
  // range.
  P.SetSamplesPerPixel(3);
  P.SetBitsPerSample(8);
  P.SetDpiX(DpiX);
  P.SetDpiY(DpiY);
  switch (FormatId) {
    case 2:  // JPEG
      P.SetJPEG_Quality(std::clamp(C.JPG_Quality, 0, 100));
      P.SetJPEG_DCTMethod(static_cast<TIOJPEGDctMethod>(std::clamp(C.JPG_DCT, 0, 2)));
      P.SetJPEG_Smooth(std::clamp(C.JPG_Smooth, 0, 100));
      P.SetJPEG_ColorSpace(static_cast<TIOJPEGColorspace>(std::clamp(C.JPG_Photometry, 0, 4)));
      P.SetJPEG_OptimalHuffman(C.JPG_Huffman);
      P.SetJPEG_Progressive(C.JPG_Progressive);
      break;
    case 3:  // GIF
      // The index counts only when several frames are being edited; otherwise the first image is
      // meant, whatever the control still holds.
      P.SetImageIndex(C.Gif_MultiFrames ? std::max(0, C.Gif_ImageIdx) : 0);
      PaletteColorsToParams(C.Gif_Colors, P);
      P.SetGIF_Interlaced(C.Gif_Interlaced);
      P.SetGIF_FlagTranspColor(C.Gif_Transparent);
      P.SetGIF_TranspColor(ToRGB(C.Gif_TranspColor));
      P.SetGIF_Background(ToRGB(C.Gif_BgColor));
      P.SetGIF_Dithered(C.Gif_Dithering);
      break;
    case 4:  // BMP
      TrueColorsToParams(C.BMP_Colors, P);
      // Entry 1 is run-length encoding; other values, out-of-range ones included, mean
      // uncompressed.
      P.SetBMP_Compression(C.BMP_Compression == 1 ? ioBMP_RLE : ioBMP_UNCOMPRESSED);
      break;
    case 5:  // PNG
      alpha = DeepColorsToParams(C.PNG_Colors, P);
      P.SetPNG_Interlaced(C.PNG_Interlaced);
      P.SetPNG_Filter(static_cast<TIOPNGFilter>(std::clamp(C.PNG_Filter, 0, 2)));
      P.SetPNG_Compression(std::clamp(C.PNG_Compression, 0, 9));
      P.SetPNG_Background(ToRGB(C.PNG_BgColor));
      // Set without condition, so the background colour goes along even when it is the default
      // black.
      P.SetPNG_HasBackground(true);
      P.SetPNG_FlagTranspColor(C.PNG_Transparent);
      P.SetPNG_TranspColor(ToRGB(C.PNG_TranspColor));
      break;
    case 6:  // PCX
      TrueColorsToParams(C.PCX_Colors, P);
      P.SetPCX_Compression(C.PCX_Compression == 1 ? ioPCX_RLE : ioPCX_UNCOMPRESSED);
      break;
    case 7:  // TIFF
      P.SetImageIndex(C.Tif_MultiPages ? std::max(0, C.Tiff_ImgIndex) : 0);
      P.SetTIFF_Compression(static_cast<TIOTIFFCompression>(std::clamp(C.Tiff_Compression, 0, 10)));
      // Entry 4 lies past the end of the true-colour tables and has to be caught before
      // TrueColorsToParams, which would ignore it and leave 3 x 8 bits.
      if (C.Tiff_Colors == kSaveDlg_TiffAlphaEntry) {
        P.SetSamplesPerPixel(4);
        P.SetBitsPerSample(8);
        // Alpha is paired with RGB samples, so the photometry box is overruled here.
        P.SetTIFF_PhotometInterpret(ioTIFF_RGB);
        // The writer keeps alpha uncompressed or with LZW, PackBits or Deflate.
        const TIOTIFFCompression c = P.TIFF_Compression();
        alpha = c == ioTIFF_UNCOMPRESSED || c == ioTIFF_LZW || c == ioTIFF_PACKBITS || c == ioTIFF_ZIP || c == ioTIFF_DEFLATE;
      } else {
        TrueColorsToParams(C.Tiff_Colors, P);
        P.SetTIFF_PhotometInterpret(static_cast<TIOTIFFPhotometInterpret>(std::clamp(C.Tiff_Photometry, 0, 7)));
      }
      break;
    case 9:  // TGA
      alpha = DeepColorsToParams(C.TGA_Colors, P);
      P.SetTGA_Compressed(C.TGA_Compression);
      P.SetTGA_Author(C.TGA_Author);
      P.SetTGA_Descriptor(C.TGA_Description);
      break;
    case 10:  // JPEG 2000
      // Quality 0 would be the rate that means no loss at all: the lowest is 1.
      P.SetJ2000_Rate(std::clamp(C.JP2_Quality, 1, 100) / 100.0);
      // Clamped because the value indexes an array directly.
      P.SetJ2000_ColorSpace(kJ2000Spaces[std::clamp(C.JP2_Photometry, 0, 2)]);
      break;
    case 12:  // ICO
      // An icon's depth travels in ICO_BitCount, one per image; the common 3 x 8 bits are left
      // unchanged.
      alpha = SaveDlg_IcoSizes(C.ICO_Sizes, C.ICO_Colors, P);
      break;
    case 15:  // PGM: one grey sample
      // The 8 bits per sample set at the start remain, which gives 256 grey levels.
      P.SetSamplesPerPixel(1);
      break;
    case 16:  // PBM: one bit
      P.SetSamplesPerPixel(1);
      P.SetBitsPerSample(1);
      break;
    // The remaining portable pixmaps are written with the 3 x 8 bits of the common start.
    default:
      break;
  }
  return alpha;
}

std::string SaveDlg_GifAlphaCutText(bool Future) {
  return Future ? "GIF holds no partial transparency: pixels less than half opaque will be fully transparent, the "
                  "others fully opaque"
                : "GIF holds no partial transparency: pixels less than half opaque were made fully transparent, the "
                  "others fully opaque";
}

// Works on the one format's controls and leaves the others alone. It is not a full inverse: frame
// and page indexes and the icon choices keep what C already holds, so C should be filled
// beforehand.
void SaveDlg_ParamsToControls(int32_t FormatId, const TIOParamsVals& P, TSaveDlg_Controls& C) {
  switch (FormatId) {
    case 2:
      C.JPG_Quality = std::clamp(P.JPEG_Quality(), 0, 100);
      // The explicit template argument turns the enum into an integer; without it std::clamp could
      // not deduce one common type.
      C.JPG_DCT = std::clamp<int32_t>(P.JPEG_DCTMethod(), 0, 2);
      C.JPG_Smooth = std::clamp(P.JPEG_Smooth(), 0, 100);
      C.JPG_Photometry = std::clamp<int32_t>(P.JPEG_ColorSpace(), 0, 4);
      C.JPG_Huffman = P.JPEG_OptimalHuffman();
      C.JPG_Progressive = P.JPEG_Progressive();
      break;
    case 3:
      PaletteColorsFromParams(P, C.Gif_Colors);
      C.Gif_Interlaced = P.GIF_Interlaced();
      C.Gif_Transparent = P.GIF_FlagTranspColor();
      C.Gif_TranspColor = FromRGB(P.GIF_TranspColor());
      C.Gif_BgColor = FromRGB(P.GIF_Background());
      C.Gif_Dithering = P.GIF_Dithered();
      break;
    case 4:
      TrueColorsFromParams(P, C.BMP_Colors);
      C.BMP_Compression = P.BMP_Compression() == ioBMP_RLE ? 1 : 0;
      break;
    case 5:
      DeepColorsFromParams(P, C.PNG_Colors);
      C.PNG_Interlaced = P.PNG_Interlaced();
      // A value beyond the last accepted filter is skipped rather than clamped, so the box keeps
      // its earlier choice instead of showing one that was not in the parameters.
      if (P.PNG_Filter() <= ioPNG_FILTER_PAETH) C.PNG_Filter = P.PNG_Filter();
      C.PNG_Compression = std::clamp(P.PNG_Compression(), 0, 9);
      C.PNG_BgColor = FromRGB(P.PNG_Background());
      break;
    case 6:
      TrueColorsFromParams(P, C.PCX_Colors);
      C.PCX_Compression = P.PCX_Compression() == ioPCX_RLE ? 1 : 0;
      break;
    case 7:
      // RGB with alpha, 4 x 8 bits, is not in the table, so Tiff_Colors keeps its value, the alpha
      // entry included.
      TrueColorsFromParams(P, C.Tiff_Colors);
      if (P.TIFF_Compression() <= ioTIFF_DEFLATE) C.Tiff_Compression = P.TIFF_Compression();
      if (P.TIFF_PhotometInterpret() <= ioTIFF_CIELAB) C.Tiff_Photometry = P.TIFF_PhotometInterpret();
      break;
    case 9:
      DeepColorsFromParams(P, C.TGA_Colors);
      C.TGA_Compression = P.TGA_Compressed();
      C.TGA_Author = P.TGA_Author();
      C.TGA_Description = P.TGA_Descriptor();
      break;
    case 10: {
      // Rounding matters: quality 29 is stored as 0.29, and 0.29 * 100 is slightly below 29 in
      // binary, so plain truncation would lose one step per round trip.
      const double q = std::nearbyint(P.J2000_Rate() * 100);
      // Casting a NaN, an infinity or a double too large for an int is undefined, hence the finite
      // test and the clamp while the value is still a double.
      if (std::isfinite(q)) C.JP2_Quality = static_cast<int32_t>(std::clamp(q, 0.0, 100.0));
      for (int32_t i = 0; i < 3; ++i)
        if (kJ2000Spaces[i] == P.J2000_ColorSpace()) C.JP2_Photometry = i;
      break;
    }
    default:
      break;
  }
}

// Both flags start true and are cleared by the first pixel that contradicts them, so an empty
// picture reports grey, black and white, and 0 colours.
TSaveDlg_PictureColours SaveDlg_PictureColours(const TBitmap& Bitmap) {
  TSaveDlg_PictureColours r;
  TBitmap copy;
  const TBitmap* b = &Bitmap;
  if (Bitmap.PixelFormat() != pf24bit) {
    // The conversion is done on a copy because the caller's bitmap must keep its depth.
    copy.Assign(Bitmap);
    copy.SetPixelFormat(pf24bit);
    b = &copy;
  }
  std::unordered_set<uint32_t> seen;
  for (int32_t y = 0; y < b->Height(); ++y) {
    // The row address is fetched anew for each line, so padding and row order in memory do not
    // matter.
    const uint8_t* p = static_cast<const uint8_t*>(b->ScanLine(y));
    for (int32_t x = 0; x < b->Width(); ++x, p += 3) {
      const bool grey = p[0] == p[1] && p[1] == p[2];
      r.Grey = r.Grey && grey;
      r.BlackWhite = r.BlackWhite && grey && (p[0] == 0 || p[0] == 255);
      // Insertion stops once the set holds 257, which is enough to mean "more than 256" and bounds
      // the memory used. The three bytes are packed into separate bit ranges, so different colours
      // cannot share a key.
      if (seen.size() <= 256) seen.insert(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16);
    }
    // Past 256 colours and not grey: nothing further can change the answer (a photo ends here at once).
    if (!r.Grey && seen.size() > 256) break;
  }
  // A value of 257 is a cap and not a true count; compare it with limits up to 256 only.
  r.Count = static_cast<int32_t>(seen.size());
  return r;
}

// Judges the parameters against what the picture really contains, so a grey picture saved as PGM
// gives no text. An empty string means there is no loss to report.
std::string SaveDlg_ColourLoss(int32_t FormatId, const TIOParamsVals& P, const TSaveDlg_PictureColours& Pic) {
  const std::string grey = "grey levels only", bw = "black and white only";
  auto palette = [&Pic](int32_t Bits) -> std::string {
    // The clamp keeps the shift in range. With 4 bits n is 16, so a picture of 16 colours passes
    // and one of 17 yields "at most 16 colours".
    const int32_t n = 1 << std::clamp(Bits, 1, 8);
    return Pic.Count > n ? "at most " + std::to_string(n) + " colours" : std::string();
  };
  switch (FormatId) {
    case 15: return Pic.Grey ? "" : grey;      // PGM
    case 16: return Pic.BlackWhite ? "" : bw;  // PBM
    case 2: return P.JPEG_ColorSpace() == ioJPEG_GRAYLEV && !Pic.Grey ? grey : "";
    case 10: return P.J2000_ColorSpace() == ioJ2000_GRAYLEV && !Pic.Grey ? grey : "";
    // If the parameters still say 3 samples, the palette is taken as the full 8 bits.
    case 3: return palette(P.SamplesPerPixel() == 1 ? P.BitsPerSample() : 8);  // GIF is always a palette
    // The first image's bit count speaks for the whole icon; 24 and 32 bits lose no colours, and 0
    // means that none was chosen.
    case 12: return P.ICO_BitCount[0] > 0 && P.ICO_BitCount[0] <= 8 ? palette(P.ICO_BitCount[0]) : "";
    default: return P.SamplesPerPixel() == 1 ? palette(P.BitsPerSample()) : "";
  }
}

// An exact match among the icon sizes wins; otherwise the image of largest area is reported. A 100
// x 80 picture with sizes 64, 32 and 16 gives 64 x 64. With no usable size the picture's own size
// comes back.
std::pair<int32_t, int32_t> SaveDlg_SavedSize(int32_t FormatId, const TIOParamsVals& P, int32_t Width, int32_t Height) {
  if (FormatId != 12) return {Width, Height};
  TIOICOSize largest{0, 0};
  // An icon that holds an image of the picture's own size keeps the picture whole beside its other sizes.
  for (const TIOICOSize& s : P.ICO_Sizes)
    if (s.cx == Width && s.cy == Height) return {Width, Height};
  // Areas are compared in 64 bits to avoid overflow, and the strict comparison keeps the first of
  // two equal sizes.
  for (const TIOICOSize& s : P.ICO_Sizes)
    if (s.cx > 0 && s.cy > 0 && int64_t(s.cx) * s.cy > int64_t(largest.cx) * largest.cy) largest = s;
  return largest.cx > 0 ? std::pair{largest.cx, largest.cy} : std::pair{Width, Height};
}

// Builds the text from SaveDlg_SavedSize, so the message and the reported size cannot disagree.
std::string SaveDlg_SizeLoss(int32_t FormatId, const TIOParamsVals& P, int32_t Width, int32_t Height) {
  const auto [w, h] = SaveDlg_SavedSize(FormatId, P, Width, Height);
  if (w == Width && h == Height) return {};
  auto size = [](int32_t W, int32_t H) { return std::to_string(W) + " x " + std::to_string(H); };
  // An icon's images are square, of the sizes chosen, 256 x 256 at most: a larger picture is
  // reduced, a smaller or not square one scaled to the largest size chosen.
  const bool larger = Width > 256 || Height > 256;
  const std::string why = larger ? "an icon holds at most " + size(256, 256) + " pixels"
                                 : "an icon holds images of the sizes chosen only, the largest " + size(w, h);
  // The verb needs both sides to agree: 100 x 80 to 256 x 256 is "scaled up", 512 x 512 to 256 x
  // 256 is "reduced", and 300 x 200 to 256 x 256 shrinks one side and stretches the other, so it
  // is just "scaled".
  return "its size (" + why + ": the " + size(Width, Height) + " picture was " +
         (w >= Width && h >= Height ? "scaled up and " : w <= Width && h <= Height ? "reduced and " : "scaled and ") +
         "written as a " + size(w, h) + " icon)";
}

// These five extensions are settled here before the general lookup is asked, so the result for
// them does not depend on it.
int32_t SaveDlg_FormatOfExtension(const std::string& Ext) {
  std::string upper = Ext;
  // The cast to unsigned char is required: std::toupper is undefined for negative values, which
  // bytes of non-ASCII names can be.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const auto& [ext, id] : {std::pair{".PXM", 13}, {".PPM", 14}, {".PGM", 15}, {".PBM", 16}, {".JP2", 10}})
    if (upper == ext) return id;
  return FileFormat_FromExtension(Ext);
}

// With ".jpg" as Ext, "cat.jpeg" stays, "cat.png" becomes "cat.jpg" and "cat" becomes "cat.jpg". A
// dotted ending that is not a picture extension is part of the name, and Ext is appended after it.
std::string SaveDlg_NameWithExtension(const std::string& Name, const std::string& Ext) {
  std::string known;
  // A writable extension of the type itself (".jpeg", ".tiff", ".j2k" ...) is the user's choice of
  // spelling: kept, not doubled.
  if (EndsWithExtensionOf(Name, 1100, known) && SameSaveType(known, Ext)) return Name;
  // Whichever lookup succeeds has filled known, and its length says how much to cut from the end.
  if (EndsWithExtensionOf(Name, 1000, known) || EndsWithExtensionOf(Name, 1100, known))
    return Name.substr(0, Name.size() - known.size()) + Ext;
  return Name + Ext;
}

std::string SaveDlg_Extension(int32_t FormatId, int32_t JP2FileType) {
  if (FormatId == 10 && JP2FileType == 0) return ".jp2";
  return FileFormat_GetDefaultExtension(FormatId);
}

// Positions are the filter indexes, so a new filter inserted in the middle shifts those after it.
// The list is built on first use, and the returned reference stays valid for the rest of the
// program.
const std::vector<std::string>& SaveDlg_SystemStyleFilters() {
  static const std::vector<std::string> kFilters = {
      "All pictures (*.bmp *.dib *.rle *.jpg *.jpeg *.jpe *.gif *.png *.tif *.tiff *.pcx *.tga *.j2c *.jpc *.j2k *.ico)",
      "Windows Bitmap (*.bmp *.dib *.rle)",
      "JPEG (*.jpg *.jpeg *.jpe)",
      "GIF (*.gif)",
      "PNG (*.png)",
      "TIFF (*.tif *.tiff)",
      "PCX (*.pcx)",
      "Targa (*.tga *.targa)",
      "Portable bitmap (*.pbm)",
      "Portable greymap (*.pgm)",
      "Portable pixmap (*.ppm)",
      "JPEG 2000 (*.jp2)",
      "JPEG 2000 code stream (*.j2c *.jpc)",
      "JPEG 2000 (*.j2k)",
      "Icon (*.ico)",
  };
  return kFilters;
}

// 1100 is the list id that NameWithExtension also uses for the writable types.
std::string SaveDlg_TypeFilter(bool FilterDown, int32_t FormatId) {
  return FileFormat_GetMaskList(FilterDown ? FormatId : 1100, ";");
}

// Index counts from 0, so 5 is shown as frame 6; it is not checked against Count.
std::string SaveDlg_FrameLabel(int32_t Index, int32_t Count) {
  return "Frame " + std::to_string(Index + 1) + "(of " + std::to_string(Count) + ")";
}

std::string SaveDlg_SavedLabel(double KB, bool Written) {
  return Written ? "Saved: " + std::to_string(static_cast<int64_t>(std::nearbyint(KB))) + " KB" : "Saved: n/a";
}

// Assumes 3 bytes per pixel without padding or alpha: 1024 x 768 gives 2304 KB. The product is
// formed in double because large pictures would overflow an int.
std::string SaveDlg_InMemoryLabel(int32_t Width, int32_t Height) {
  const double kb = static_cast<double>(Width) * Height * 3 / 1024;
  return "In Memory: " + std::to_string(static_cast<int64_t>(std::nearbyint(kb))) + " KB";
}

namespace {

// The colour entries a picture starts with: with alpha, the alpha entry of each type that has one.
struct TColourStart {
  const char* Name;
  // A pointer to member lets one loop set different fields of whichever controls struct is being
  // loaded.
  int32_t TSaveDlg_Controls::*Field;
  int32_t Opaque, WithAlpha;
};
// Names must equal the keys used when loading and saving. ICO has the same start twice because its
// entry 0 is already the 32-bit one; types not listed start from the struct's defaults.
const TColourStart kColourStarts[] = {
    {"PNG_Colors", &TSaveDlg_Controls::PNG_Colors, 1, 0},
    {"TIFF_Colors", &TSaveDlg_Controls::Tiff_Colors, 0, kSaveDlg_TiffAlphaEntry},
    {"ICO_Colors", &TSaveDlg_Controls::ICO_Colors, 0, 0},
    {"TGA_Colors", &TSaveDlg_Controls::TGA_Colors, 1, 0},
};

// The options' version: 1 since PCX is run-length encoded by default (before it: none stored).
constexpr const char* kOptionsVersionKey = "Options_Version";
constexpr int32_t kOptionsVersion = 1;

// Reads with a default no option uses; getting that default back means that nothing is stored
// under the name.
bool Stored(const char* Name) {
  constexpr int32_t kNone = std::numeric_limits<int32_t>::min();
  return Reg_ReadInteger(kSection, Name, kNone) != kNone;
}

}  // namespace

// Runs in layers: struct defaults, then the colour starts for this picture, then stored values on
// top. The order matters, since a missing value keeps whatever the layer below has set.
void SaveDlg_LoadControls(TSaveDlg_Controls& C, bool Alpha) {
  auto i = [](const char* Name, int32_t& V, int32_t Lo, int32_t Hi) {
    const int32_t r = Reg_ReadInteger(kSection, Name, V);
    if (r >= Lo && r <= Hi) V = r;  // a stored value out of range keeps the default
  };
  auto b = [](const char* Name, bool& V) { V = Reg_ReadBool(kSection, Name, V); };
  // The mask keeps the three colour bytes and drops the top byte of the stored integer.
  auto c = [](const char* Name, TColor& V) { V = static_cast<TColor>(Reg_ReadInteger(kSection, Name, static_cast<int32_t>(V))) & 0xFFFFFF; };
  // The reset also clears what is not stored, such as the Targa author and description and the PNG
  // transparent colour, so these do not carry over.
  C = TSaveDlg_Controls{};
  for (const TColourStart& k : kColourStarts) C.*k.Field = Alpha ? k.WithAlpha : k.Opaque;
  i("BMP_Colors", C.BMP_Colors, 0, 3);
  i("BMP_Compression", C.BMP_Compression, 0, 1);
  b("BMP_TILES_TILED", C.BMP_Tile);
  i("BMP_TILES_W", C.Tile_W, 1, kPictureMaxSide);
  i("BMP_TILES_H", C.Tile_H, 1, kPictureMaxSide);
  i("JPG_Quality", C.JPG_Quality, 0, 100);
  i("JPG_DCT", C.JPG_DCT, 0, 2);
  i("JPG_Smooth", C.JPG_Smooth, 0, 100);
  i("JPG_Photometry", C.JPG_Photometry, 0, 4);
  b("JPG_Huffman", C.JPG_Huffman);
  b("JPG_Progressive", C.JPG_Progressive);
  i("TIFF_ImgIndex", C.Tiff_ImgIndex, 0, 100);
  i("TIFF_Colors", C.Tiff_Colors, 0, kSaveDlg_TiffAlphaEntry);
  i("TIFF_Compression", C.Tiff_Compression, 0, 10);
  i("TIFF_Photometry", C.Tiff_Photometry, 0, 7);
  i("GIF_ImgIndex", C.Gif_ImageIdx, 0, 100);
  i("GIF_Colors", C.Gif_Colors, 0, 7);
  b("GIF_Interlaced", C.Gif_Interlaced);
  b("GIF_Transparent", C.Gif_Transparent);
  c("GIF_TranspColor", C.Gif_TranspColor);
  c("GIF_BgColor", C.Gif_BgColor);
  i("PNG_Colors", C.PNG_Colors, 0, 9);
  b("PNG_Interlaced", C.PNG_Interlaced);
  i("PNG_Filter", C.PNG_Filter, 0, 2);
  i("PNG_Compression", C.PNG_Compression, 0, 9);
  c("PNG_BgColor", C.PNG_BgColor);
  i("PCX_Colors", C.PCX_Colors, 0, 3);
  i("PCX_Compression", C.PCX_Compression, 0, 1);
  // Options stored before run-length PCX became the default hold the old default, uncompressed,
  // which every save stored and most readers refuse: taken as the new default. An uncompressed
  // choice stored since is the user's and kept.
  if (Reg_ReadInteger(kSection, kOptionsVersionKey, 0) < kOptionsVersion && C.PCX_Compression == 0) C.PCX_Compression = 1;
  i("TGA_Colors", C.TGA_Colors, 0, 9);
  b("TGA_Compression", C.TGA_Compression);
  // 0 is accepted here and raised to 1 when the parameters are built.
  i("JP2_Quality", C.JP2_Quality, 0, 100);
  i("JP2_Photometry", C.JP2_Photometry, 0, 2);
  i("JP2_FileType", C.JP2_FileType, 0, 1);
  i("ICO_Sizes", C.ICO_Sizes, 0, 4);
  i("ICO_Colors", C.ICO_Colors, 0, 2);
}

// Writes the same keys and entry numbers that SaveDlg_LoadControls reads; a key added to one must
// be added to the other.
void SaveDlg_SaveControls(const TSaveDlg_Controls& C, bool Alpha) {
  auto i = [Alpha](const char* Name, int32_t V) {
    // An untouched start value is not written. Otherwise saving one picture with alpha would store
    // PNG entry 0, and later opaque pictures would start with alpha too. Once a choice is stored
    // it is updated even when it equals the start. The string_view makes this a comparison of
    // text, not of pointers.
    for (const TColourStart& k : kColourStarts)
      if (std::string_view(Name) == k.Name && V == (Alpha ? k.WithAlpha : k.Opaque) && !Stored(Name)) return;
    Reg_WriteInteger(kSection, Name, V);
  };
  auto b = [](const char* Name, bool V) { Reg_WriteBool(kSection, Name, V); };
  // From here on a stored PCX_Compression of 0 is taken as the user's own choice, because loading
  // converts it only below this version.
  Reg_WriteInteger(kSection, kOptionsVersionKey, kOptionsVersion);
  i("BMP_Colors", C.BMP_Colors);
  i("BMP_Compression", C.BMP_Compression);
  b("BMP_TILES_TILED", C.BMP_Tile);
  i("BMP_TILES_W", C.Tile_W);
  i("BMP_TILES_H", C.Tile_H);
  i("JPG_Quality", C.JPG_Quality);
  i("JPG_DCT", C.JPG_DCT);
  i("JPG_Smooth", C.JPG_Smooth);
  i("JPG_Photometry", C.JPG_Photometry);
  b("JPG_Huffman", C.JPG_Huffman);
  b("JPG_Progressive", C.JPG_Progressive);
  i("TIFF_ImgIndex", C.Tiff_ImgIndex);
  i("TIFF_Colors", C.Tiff_Colors);
  i("TIFF_Compression", C.Tiff_Compression);
  i("TIFF_Photometry", C.Tiff_Photometry);
  i("GIF_ImgIndex", C.Gif_ImageIdx);
  i("GIF_Colors", C.Gif_Colors);
  b("GIF_Interlaced", C.Gif_Interlaced);
  b("GIF_Transparent", C.Gif_Transparent);
  i("GIF_TranspColor", static_cast<int32_t>(C.Gif_TranspColor));
  i("GIF_BgColor", static_cast<int32_t>(C.Gif_BgColor));
  i("PNG_Colors", C.PNG_Colors);
  b("PNG_Interlaced", C.PNG_Interlaced);
  i("PNG_Filter", C.PNG_Filter);
  i("PNG_Compression", C.PNG_Compression);
  i("PNG_BgColor", static_cast<int32_t>(C.PNG_BgColor));
  i("PCX_Colors", C.PCX_Colors);
  i("PCX_Compression", C.PCX_Compression);
  i("TGA_Colors", C.TGA_Colors);
  b("TGA_Compression", C.TGA_Compression);
  i("JP2_Quality", C.JP2_Quality);
  i("JP2_Photometry", C.JP2_Photometry);
  i("JP2_FileType", C.JP2_FileType);
  i("ICO_Sizes", C.ICO_Sizes);
  i("ICO_Colors", C.ICO_Colors);
}
