/*
 * Fills the table of built-in batch steps and supplies the code behind them. Each row pairs an id
 * and two names with a procedure that changes one picture in place; Editor and Effects wrap short
 * calls on the bitmap editor and the effects class into that shape, while larger steps read their
 * settings by position from the blue, green and red parameter lists, which hold plain settings
 * here and not colours. The table has to be filled before the lookups by id or name can find a
 * step. Saving goes through Batch_WritePicture, which builds the file under a temporary name and
 * renames it into place. The steps' own checks and the writers report failure by throwing
 * EBatchStepError.
 */
#include "batch/BatchLibrary.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <unistd.h>
#include <vector>

#include "batch/BatchScript.h"
#include "editor/core/Zarvo_Editor_FileFormats_Defs.h"
#include "editor/core/Zarvo_Editor_IO.h"
#include "editor/core/Zarvo_Editor_ImageProc.h"
#include "editor/core/Zarvo_Editor_Metadata.h"
#include "editor/tools/watermark.h"
#include "effects/bitmapeditor/BEClassesLibrary.h"
#include "effects/pixlib.h"
#include "imaging/core/PxBitmap.h"
#include "imaging/io/PixoIO.h"
#include "imaging/processing/PixoProc.h"
#include "platform/StreamedSave.h"

// Shared by the fill, the free and the lookups below. A procedure or pointer taken from it is only
// as current as the last fill.
std::array<TBatchScriptDefault, BatchDefaultTable_Count> BatchDefaultTable;

namespace {

namespace fs = std::filesystem;

// Under the default rounding mode ties go to the even neighbour, so 2.5 gives 2 and 3.5 gives 4.
// The result must fit in 32 bits.
int32_t RoundHalfEven(double v) { return static_cast<int32_t>(std::nearbyint(v)); }

// Compares byte by byte without regard to case. The sizes are compared first because std::equal
// reads as many bytes of b as a has, and the unsigned char casts are needed because tolower is
// undefined for negative values other than EOF.
bool SameText(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Right and Bottom lie one past the last pixel here, and on the last pixel in FullRectMinus1: a
// 100 x 50 picture gives 0, 0, 100, 50 and 0, 0, 99, 49. The editor calls below take one form or
// the other, so keep each call with the form it has.
TRect FullRect(const TBitmap& b) { return TRect{0, 0, b.Width(), b.Height()}; }
TRect FullRectMinus1(const TBitmap& b) { return TRect{0, 0, b.Width() - 1, b.Height() - 1}; }

// A step on the bitmap editor, attached to the picture for the call.
template <typename F>
TBatch_CustomProc Editor(F f) {
  // The callable is captured by value, so the procedure stays usable after Editor returns. Each
  // run makes its own Tbitmapeditor, which carries nothing over from one picture to the next, and
  // the sample data and parameters are ignored.
  return [f](const TBatchSampleData&, TBitmap& pic, const TBatch_Std_BGRA_ParamArray&) {
    Tbitmapeditor editor;
    f(editor, pic);
  };
}

// The counterpart of Editor for Tmypix. It also hands on the sample data, which the two histogram
// stretches need for their limits.
template <typename F>
TBatch_CustomProc Effects(F f) {
  return [f](const TBatchSampleData& sd, TBitmap& pic, const TBatch_Std_BGRA_ParamArray&) {
    Tmypix effects;
    f(effects, pic, sd);
  };
}

// The value r follows the picture's size by integer division, held to 1 through 7: 1600 x 1200
// gives 2800 / 800 = 3, and a small thumbnail gives 0, raised to 1. The three Smart Flash rows
// differ only in rough.
void FillFlash(TBitmap& pic, int32_t rough) {
  const int32_t r = std::clamp((pic.Width() + pic.Height()) / 800, 1, 7);
  Tbitmapeditor e;
  e._SmartFlash(&pic, FullRect(pic), 0, rough, r, false, false, true);
}

// Works like FillFlash but divides by 750, so r reaches its limit of 7 at a width plus height of
// 5250 instead of 5600.
void ReduceHilights(TBitmap& pic, int32_t amount) {
  const int32_t r = std::clamp((pic.Width() + pic.Height()) / 750, 1, 7);
  Tbitmapeditor e;
  e._SmartReduceHilights(&pic, FullRect(pic), amount, r, false, false, true);
}

// Shifts the colours of the whole picture on a copy, then merges that copy with the untouched
// picture by closeness to hue. The shift has to happen on the copy, because the merge needs the
// original colours too.
void ToneCorrection(TBitmap& pic, int32_t b, int32_t g, int32_t r, double hue, float selectivity) {
  TBitmap copy;
  copy.Assign(pic);
  Tbitmapeditor e;
  // The array runs blue, green, red, the same order as this function's parameters; the table's 0,
  // 12, 0 for skin tones therefore changes green alone.
  e._RGBColorBalance(&copy, FullRect(copy), TbeBGRGrayintarray{b, g, r, 0}, bmAll);
  Tmypix fx;
  fx.mergebyhuematch(0, copy, pic, FullRect(pic), 0, 0, 0, selectivity, hue, 1.0, false);
}

// The table passes -90 for the right turn and 90 for the left one. The pivot is the centre in
// whole pixels and the fill is white.
void Rotate90(TBitmap& pic, int32_t angle) {
  Bitmap_RotateDeg(pic, angle, false, TPoint{pic.Width() / 2, pic.Height() / 2}, {255, 255, 255, 255});
}

// One processor measures the skew and turns the same attached picture. The measured angle is used
// as it comes, with no smallest or largest angle set here.
void AutoRotate(TBitmap& pic) {
  TPixoProc proc;
  proc.SetAttachedBitmap(&pic);
  const double angle = proc.SkewDetection(300, 15, 0.1, true);
  proc.Rotate(angle, true, pxrBicubic, static_cast<TColor>(-1));
}

// Equalizes a copy, then blends the original into it, so the picture ends up between the two
// instead of fully equalized.
void Equalize(TBitmap& pic) {
  TBitmap copy;
  copy.Assign(pic);
  {
    // The block ends the processor's hold on the copy before the editor writes to it.
    TPixoProc proc;
    proc.SetAutoUndo(false);
    proc.SetAttachedBitmap(&copy);
    proc.HistAutoEqualize();
  }
  Tbitmapeditor e;
  // The blend leaves its result in the copy, which is why the copy is assigned back to the picture
  // afterwards.
  e._Blend(&pic, &copy, TPoint{0, 0}, FullRectMinus1(pic), 255, blmColorize3, 127);
  pic.Assign(copy);
}

// Reads width, height, percentage and background from the blue list, in that order, and the mode
// from the green one. The last argument of each read is the value for a missing setting, so with
// no settings at all the mode is percent at 100 and the size stays.
void ResizeStep(const TBatchSampleData&, TBitmap& pic, const TBatch_Std_BGRA_ParamArray& p) {
  const auto& b = p[BatchSlot_Blue];
  const int32_t reqW = Batch_ParamInt(b, 0, 1), reqH = Batch_ParamInt(b, 1, 1);
  const double pct = Batch_ParamFloat(b, 2, 100.0);
  const TColor back = static_cast<TColor>(Batch_ParamInt(b, 3, 0xFFFFFF));
  const int32_t mode = Batch_ParamInt(p[BatchSlot_Green], 0, RmPercent);
  int32_t w, h;
  Batch_ResizeTarget(pic.Width(), pic.Height(), reqW, reqH, pct, mode, w, h);
  // Checked before the picture is touched. Rounding can empty a side: 100 x 1 at 40 percent gives
  // 40 x 0.
  if (w < 1 || h < 1) throw EBatchStepError("Resize: the new size is empty");
  pic.SetPixelFormat(pf24bit);
  {
    // The block detaches the processor before the code below reads the resampled rows and replaces
    // the picture.
    TPixoProc proc;
    proc.SetAutoUndo(false);
    proc.SetAttachedBitmap(&pic);
    proc.Resample(w, h, rfLanczos3, false);
  }
  // Only the fill mode goes on to a canvas of the requested size; in the others the resampled
  // picture is the result.
  if (mode != rmFitFill) return;
  if (reqW < 1 || reqH < 1) throw EBatchStepError("Resize: the fill size is empty");
  TBitmap canvas;
  canvas.SetPixelFormat(pf24bit);
  canvas.SetSize(reqW, reqH);
  // A TColor keeps red in its lowest byte, while the 24-bit rows run blue, green, red, so the
  // bytes are taken from the top down: 0x0080FF becomes 0x00, 0x80, 0xFF.
  const uint8_t fill[3] = {static_cast<uint8_t>(back >> 16), static_cast<uint8_t>(back >> 8),
                           static_cast<uint8_t>(back)};
  // Centres the picture. A 1600 x 900 picture fitted into 800 x 600 becomes 800 x 450, so ox is 0
  // and oy is 75: rows 0 to 74 and 525 to 599 stay pure background.
  const int32_t ox = (reqW - w) / 2, oy = (reqH - h) / 2;
  for (int32_t y = 0; y < reqH; ++y) {
    auto* d = static_cast<uint8_t*>(canvas.ScanLine(y));
    // The whole row gets the background first and the picture is copied over it, which leaves the
    // side bars without code of their own.
    for (int32_t x = 0; x < reqW; ++x) std::copy_n(fill, 3, d + 3 * x);
    const int32_t sy = y - oy;
    if (sy < 0 || sy >= pic.Height()) continue;
    const auto* s = static_cast<const uint8_t*>(pic.ScanLine(sy));
    // Cuts the copied span to the canvas and shifts the source start by the same amount. With ox
    // 100, a 600 pixel wide picture and an 800 wide canvas, columns 100 to 699 are copied from
    // source column 0.
    const int32_t x0 = std::max(0, ox), x1 = std::min(reqW, ox + pic.Width());
    if (x1 > x0) std::copy_n(s + 3 * (x0 - ox), 3 * (x1 - x0), d + 3 * x0);
  }
  pic.Assign(canvas);
}

// Margins that meet or cross are refused before the crop: 60 from the left and 50 from the right
// of a 100 pixel wide picture give Left 60 and Right 50.
void CropStep(const TBatchSampleData&, TBitmap& pic, const TBatch_Std_BGRA_ParamArray& p) {
  const TRect r = Batch_CropRect(pic.Width(), pic.Height(), p);
  if (r.Right <= r.Left || r.Bottom <= r.Top) throw EBatchStepError("Crop: nothing of the picture would be left");
  Tmypix fx;
  fx.crop(pic, r.Left, r.Top, r.Right, r.Bottom);
}

// All settings come from the blue list by position: 0 and 1 the text lines, 2 the colour, 3 the
// font, 4 the transparency, 5 the size, 6 to 9 the styles, 10 autoscale, 11 the shadow, 12 the
// alignment and 13 the margin. A change of that order must be made on the side that fills the list
// as well.
void WatermarkStep(const TBatchSampleData&, TBitmap& pic, const TBatch_Std_BGRA_ParamArray& p) {
  const auto& b = p[BatchSlot_Blue];
  TWatermark wm;
  wm.SetXMargin(4);
  wm.SetYMargin(4);
  wm.SetAlignedto(waBottomCenter);
  wm.SetBlendMode(wbwatercolor);
  wm.SetShadowPercent(7);
  wm.SetWatermarkLines({Batch_ParamStr(b, 0), Batch_ParamStr(b, 1)});
  TFont& f = wm.WatermarkFont();
  f.SetColor(static_cast<TColor>(Batch_ParamInt(b, 2, 0)));
  const std::string font = Batch_ParamStr(b, 3);
  // Without a name the font the watermark object starts with is kept.
  if (!font.empty()) f.SetName(font);
  f.SetSize(std::max(1, Batch_ParamInt(b, 5, 8)));
  TFontStyles st = 0;
  if (Batch_ParamInt(b, 6, 0)) st |= fsBold;
  if (Batch_ParamInt(b, 7, 0)) st |= fsItalic;
  if (Batch_ParamInt(b, 8, 0)) st |= fsUnderline;
  if (Batch_ParamInt(b, 9, 0)) st |= fsStrikeOut;
  f.SetStyle(st);
  wm.SetAutoscale(Batch_ParamInt(b, 10, 0) != 0);
  wm.SetShadowmode(Batch_ParamInt(b, 11, 0) ? wsbottomright : wsnone);
  const int32_t align = Batch_ParamInt(b, 12, waBottomCenter);
  // The number is checked against the ends of the enumeration before the cast; one outside it
  // falls back to bottom centre.
  wm.SetAlignedto(align >= wanone && align <= waTopRight ? static_cast<TWatermarkAlign>(align) : waBottomCenter);
  const int32_t margin = Batch_ParamInt(b, 13, 1);
  wm.SetXMarginPercent(margin);
  wm.SetYMarginPercent(margin);
  // Clamped while still signed, because a negative number cast to uint32_t would turn into a huge
  // one.
  wm.SetTransparence(static_cast<uint32_t>(std::clamp(Batch_ParamInt(b, 4, 0), 0, 100)));
  wm.SetNumberofPasses(1);
  pic.SetPixelFormat(pf24bit);
  // The picture is handed over last, when its format and all the settings are in place, and
  // Dowatermark then draws into it.
  wm.fbitmap = &pic;
  wm.Dowatermark();
}

// Takes the background colour from the blue list, and the shadow's size in percent and its
// direction from the green one.
void DropShadowStep(const TBatchSampleData&, TBitmap& pic, const TBatch_Std_BGRA_ParamArray& p) {
  const TColor back = static_cast<TColor>(Batch_ParamInt(p[BatchSlot_Blue], 0, 0xFFFFFF));
  const double s = Batch_ParamInt(p[BatchSlot_Green], 0, 3) / 100.0;
  const int32_t dir = Batch_ParamInt(p[BatchSlot_Green], 1, 3);
  const int32_t W = pic.Width(), H = pic.Height();
  if (W < 1 || H < 1) throw EBatchStepError("Add Drop Shadow: the picture is empty");
  // The offset is the given percentage of the mean of width and height: 3 percent of 800 x 600 is
  // 1400 * 0.03 / 2 = 21 pixels, and the value passed on for the softness is then 21 * 1.6 = 33.6.
  const int32_t d = RoundHalfEven((W + H) * s / 2);
  int32_t dx = d, dy = d;
  // Directions 0 to 2 turn one or both offsets negative; 3 and any other number leave both
  // positive.
  switch (dir) {
    case 0: dx = -d; dy = -d; break;
    case 1: dx = d; dy = -d; break;
    case 2: dx = -d; dy = d; break;
    default: break;
  }
  pic.SetPixelFormat(pf24bit);
  TPxBitmap shadowed;
  // The shadow is built on a separate TPxBitmap, which can carry an alpha channel for the soft
  // edge until it is flattened below.
  shadowed.CopyFromTBitmap(&pic);
  TPixoProc proc;
  proc.SetAutoUndo(false);
  proc.SetAttachedPxBitmap(&shadowed);
  proc.AddSoftShadow(d * 1.6, dx, dy, true, 0, 100);
  // The soft edge is laid on the background colour, then the whole is scaled into the picture.
  if (shadowed.PixelFormat() != px24RGB) shadowed.SetPixelFormat(px24RGB);
  if (shadowed.HasAlphaChannel()) shadowed.RemoveAlphaChannel(true, back);
  // W and H were read before the shadow was added, so the step leaves the picture's size as it
  // was. This runs after the flattening, so the scaling works on finished colours.
  proc.Resample(W, H, rfBilinear, false);
  shadowed.CopyToTBitmap(&pic);
  pic.SetPixelFormat(pf24bit);
}

// The answer includes the dot, as in ".jpg", and is empty for a name without an extension.
std::string Ext(const std::string& Name) { return fs::path(Name).extension().string(); }

// The blue list holds one output name per entry, the green one the file whose metadata is copied,
// the red one the quality. The names are written in order, and an exception ends the loop: files
// before it stay, names after it are not tried.
void SaveStep(const TBatchSampleData&, TBitmap& pic, const TBatch_Std_BGRA_ParamArray& p) {
  const auto& names = p[BatchSlot_Blue];
  if (names.empty()) throw EBatchStepError("SAVE TO FILE: no output file name was given");
  const std::string source = Batch_ParamStr(p[BatchSlot_Green], 0);
  const int32_t quality = Batch_ParamInt(p[BatchSlot_Red], 0, 90);
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string name = Batch_ParamStr(names, i);
    if (name.empty()) throw EBatchStepError("SAVE TO FILE: an output file name is empty");
    // Types outside this group keep 8 and are spared the colour count, which has to look at the
    // whole picture.
    int32_t bits = 8;
    if (FileFormat_IsExtension(Ext(name), 5, false)) {
      // A palette only when every exact colour fits in it.
      TPixoProc proc;
      proc.SetAttachedBitmap(&pic);
      // Exactly 256 colours still give 8 bits; 257 give 24.
      bits = proc.CalcImageNumColors() <= 256 ? 8 : 24;
    }
    Batch_WritePicture(pic, name, quality, bits, source);
  }
}

}  // namespace

// W and H are the picture's size, w and h the requested one. Percent mode ignores the request, the
// two fit modes shorten one requested side to keep the proportions, and any other mode answers the
// request unchanged. The result can be zero or negative, so the caller has to check it.
void Batch_ResizeTarget(int32_t W, int32_t H, int32_t w, int32_t h, double p, int32_t mode, int32_t& outW,
                        int32_t& outH) {
  if (mode == RmPercent) {
    // Both sides round on their own, halves to even: a side of 25 at 50 percent is 12.5 and
    // becomes 12.
    w = RoundHalfEven(W * p / 100);
    h = RoundHalfEven(H * p / 100);
  } else if ((mode == rmFit || mode == rmFitFill) && W > 0 && H > 0 && w > 0 && h > 0) {
    // The side with the smaller scale decides. For 1600 x 900 into 800 x 600 the scales are 0.5
    // and 0.67, so the width stays 800 and the height becomes 900 * 800 / 1600 = 450. The casts
    // matter, as 800 / 1600 in integers would be 0.
    if (static_cast<double>(w) / W >= static_cast<double>(h) / H)
      w = RoundHalfEven(static_cast<double>(W) * h / H);
    else
      h = RoundHalfEven(static_cast<double>(H) * w / W);
  }
  outW = w;
  outH = h;
}

// Reads width and height from positions 0 and 1 of the blue list, the percentage from 2, and the
// left, top, right and bottom margins from 3 to 6; the mode is in the green list. Right and Bottom
// lie one past the last kept pixel.
TRect Batch_CropRect(int32_t W, int32_t H, const TBatch_Std_BGRA_ParamArray& p) {
  const auto& b = p[BatchSlot_Blue];
  const int32_t mode = Batch_ParamInt(p[BatchSlot_Green], 0, CmPercent);
  if (mode == CmMargins)
    return TRect{Batch_ParamInt(b, 3, 0), Batch_ParamInt(b, 4, 0), W - Batch_ParamInt(b, 5, 0),
                 H - Batch_ParamInt(b, 6, 0)};
  int32_t w = Batch_ParamInt(b, 0, 1), h = Batch_ParamInt(b, 1, 1);
  if (mode == CmPercent) {
    const double pct = Batch_ParamFloat(b, 2, 100.0);
    w = RoundHalfEven(W * pct / 100);
    h = RoundHalfEven(H * pct / 100);
  }
  // Centres the kept part, with an odd pixel left over on the right or bottom: 50 out of 101 gives
  // left 25 and right 75, which drops 25 columns on one side and 26 on the other.
  const int32_t left = (W - w) / 2, top = (H - h) / 2;
  return TRect{left, top, left + w, top + h};
}

namespace {
// Whether a picture file holds any transparency (a pixel less than opaque).
bool HasTransparency(const std::string& File) {
  // A file that cannot be loaded counts as having no transparency, so the check adds no complaint
  // of its own to a finished save. The opaque flag and the pixel format settle many files without
  // a scan.
  TBitmap b;
  bool opaque = true;
  try {
    if (!IO_LoadPictureIndex(b, File, 0, &opaque) || opaque || b.PixelFormat() != pf32bit) return false;
  } catch (const std::exception&) {
    return false;
  }
  // Stops at the first pixel that is not opaque; only a picture marked as transparent whose pixels
  // all turn out opaque is read to the end.
  for (int32_t y = 0; y < b.Height(); ++y) {
    const auto* r = static_cast<const uint8_t*>(b.ScanLine(y));
    for (int32_t x = 0; x < b.Width(); ++x)
      if (r[4 * x + 3] != 0) return true;  // the editor's fourth byte: 0 is opaque
  }
  return false;
}
}  // namespace

// Tries up to three writers on the same temporary file: the photo save with metadata, the icon
// save, and the plain save when neither has written. Losses are collected on the way and thrown
// only after the rename, so an exception does not always mean that the file is absent; its words
// tell the two cases apart.
void Batch_WritePicture(TBitmap& Bitmap, const std::string& FileName, int32_t Quality, int32_t Bits,
                        const std::string& MetadataSource) {
  // For "out/a.jpg" in process 42 the temporary file is "out/.~zlbatch42-a.jpg". The process id
  // keeps two running batches off each other's file, and the target is not touched until the
  // rename, so a failed write leaves an older target as it was.
  const fs::path target(FileName);
  // Same folder and extension, so the writer picks the same format and the rename stays on one disk.
  const fs::path tmp = target.parent_path() / (".~zlbatch" + std::to_string(::getpid()) + "-" +
                                                target.stem().string() + target.extension().string());
  // The file system calls below take this code so that they do not throw: removing a file that is
  // not there is no error, and a source that cannot be examined counts as not existing.
  std::error_code ec;
  const std::string ext = Ext(FileName);
  // The types that hold a photo's metadata get what the editor's save of the photo writes: its
  // EXIF, maker notes, GPS, IPTC, XMP, profile and resolution (the batch loaded the picture turned
  // by its orientation, as the editor does).
  const bool holdsMetadata = FileFormat_IsExtension(ext, 2, false) || FileFormat_IsExtension(ext, 5, false) ||
                             FileFormat_IsExtension(ext, 7, false);
  // These two are independent: written decides whether the plain writer still has to run,
  // metaError whether the call ends in an exception although the file is there.
  std::string metaError;
  bool written = false;
  if (holdsMetadata && !MetadataSource.empty() && fs::exists(MetadataSource, ec)) {
    try {
      std::shared_ptr<TPixoIO> metadata = IO_ReadMetadata(MetadataSource);
      if (!metadata) {
        metaError = "the metadata of " + MetadataSource + " could not be read";
      } else {
        std::unique_ptr<TPixoIO> io = IO_PhotoSaveParams(Bitmap, *metadata, Quality);
        TIOParamsVals& p = *io->Params();
        p.SetJPEG_Progressive(true);
        if (FileFormat_IsExtension(ext, 5, false)) {
          // A palette only when every exact colour fits in it.
          p.SetSamplesPerPixel(Bits <= 8 ? 1 : 3);
          // Eight bits per sample in both cases: one sample for a palette index, three for full
          // colour, in step with the 8 or 24 of Bits.
          p.SetBitsPerSample(8);
        }
        // A false answer is not final, as the plain writer below then saves the picture and
        // metaError is still reported.
        written = IO_SavePhotoWithMetadata(Bitmap, tmp.string(), *io, metadata.get());
        if (!written) metaError = "its metadata could not be copied from " + MetadataSource;
        else if (const std::string left = IO_LastSaveLeftOut(); !left.empty()) metaError = "without " + left;
      }
    } catch (const std::exception& e) {
      // When the exception comes before written is set, the picture goes on to the plain writer;
      // the message is kept for the end either way.
      metaError = std::string("its metadata could not be copied: ") + e.what();
    }
  }
  if (!holdsMetadata && !MetadataSource.empty() && fs::exists(MetadataSource, ec)) {
    // The other types are written without any of the photo's metadata: what it had is named.
    try {
      // A source without readable metadata yields a null pointer and is passed over silently. The
      // list is asked for twice, with and without the last argument, and the two answers are
      // compared to choose the closing words.
      if (const std::shared_ptr<TPixoIO> metadata = IO_ReadMetadata(MetadataSource))
        if (const auto left = IO_MetadataTheTypeLeavesOut(*metadata->Params(), FileName, true); !left.empty())
          // Said of the type only where the type holds none of it (a BMP holds a resolution).
          metaError = "without its " + IO_NamesText(left) +
                      (left == IO_MetadataTheTypeLeavesOut(*metadata->Params(), FileName)
                           ? " (the type holds none)"
                           : " (the batch writes none into this type)");
    } catch (const std::exception&) {
      // Not read: nothing to name.
    }
  }
  // An icon is written at the picture's own size where an icon can hold it (256 x 256 at most),
  // in one image of 24 bits; a larger picture at the largest size, and said.
  std::string iconSize;
  const bool icon = FileFormat_IsExtension(ext, 12, false);
  if (!written && icon) {
    const bool fits = Bitmap.Width() <= 256 && Bitmap.Height() <= 256;
    TPixoIO io;
    TIOParamsVals& p = *io.Params();
    p.SetDefaultParams();
    // All sizes are cleared first so that only the one set next remains. A 200 x 100 picture asks
    // for 200 x 100, a 300 x 200 one for 256 x 256.
    p.ICO_Sizes.fill(TIOICOSize{0, 0});
    p.ICO_Sizes[0] = fits ? TIOICOSize{Bitmap.Width(), Bitmap.Height()} : TIOICOSize{256, 256};
    p.ICO_BitCount.fill(24);
    fs::remove(tmp, ec);
    if (!IO_SavePictureWithParams(Bitmap, io, tmp.string())) {
      // Clears away whatever part of the file was written, so a failure leaves no temporary file
      // in the user's folder.
      fs::remove(tmp, ec);
      throw EBatchStepError("The file " + FileName + " could not be written");
    }
    written = true;
    if (!fits)
      iconSize = "at 256 x 256 pixels (an icon holds at most 256 x 256 pixels: the " + std::to_string(Bitmap.Width()) +
                 " x " + std::to_string(Bitmap.Height()) + " picture was reduced)";
  }
  if (!written) {
    // The picture is written all the same; a lost copy of its metadata is still a failure.
    std::string err;
    // A failed metadata save may have left a partial file under this name; it is removed before
    // the plain writer starts.
    fs::remove(tmp, ec);
    if (!IO_SavePicture(Bitmap, tmp.string(), Quality, true, false, false, Bits, &err)) {
      fs::remove(tmp, ec);
      throw EBatchStepError("The file " + FileName + " could not be written" + (err.empty() ? "" : ": " + err));
    }
  }
  // The rename replaces an existing target in one step. From here on the file counts as written,
  // and what follows only reports losses.
  fs::rename(tmp, target, ec);
  if (ec) {
    fs::remove(tmp, ec);
    throw EBatchStepError("The file " + FileName + " could not be written: " + ec.message());
  }
  // The batch works on pictures flattened onto white: a type that holds transparency gets none,
  // and the picture counts as failed with the words.
  const bool holdsAlpha = FileFormat_IsExtension(ext, 3, false) || FileFormat_IsExtension(ext, 5, false) ||
                          FileFormat_IsExtension(ext, 7, false) || FileFormat_IsExtension(ext, 9, false) ||
                          FileFormat_IsExtension(ext, 10, false) || FileFormat_IsExtension(ext, 11, false) || icon;
  std::vector<std::string> lost;
  // HasTransparency loads the source picture, so the cheaper conditions stand before it and spare
  // that work for most types that cannot hold transparency.
  if (holdsAlpha && !MetadataSource.empty() && fs::exists(MetadataSource, ec) && HasTransparency(MetadataSource))
    lost.push_back("without its transparency (the batch writes every picture flattened onto white)");
  if (!iconSize.empty()) lost.push_back(iconSize);
  if (!metaError.empty()) lost.push_back(metaError);
  if (!lost.empty()) {
    std::string words;
    // Joins the losses as a sentence: two become "a and b", three become "a, b and c".
    for (size_t i = 0; i < lost.size(); ++i) words += (i == 0 ? "" : i + 1 == lost.size() ? " and " : ", ") + lost[i];
    throw EBatchStepError("The file " + FileName + " was written, but " + words);
  }
}

// Types of group 4 are written by the bitmap itself through an atomic save. The others go to
// Batch_WritePicture at quality 95 and 24 bits, with no metadata source named.
void Batch_WriteWorkFile(TBitmap& Bitmap, const std::string& FileName) {
  if (!FileFormat_IsExtension(Ext(FileName), 4, false)) {
    Batch_WritePicture(Bitmap, FileName, 95, 24);
    return;
  }
  try {
    SaveStreamAtomically(
        FileName,
        [&](TStream& out) {
          Bitmap.SaveToStream(out);
          return true;
        },
        false);
  } catch (const std::exception& e) {
    // Turned into the batch's own exception, so both branches report a failed write with the same
    // type and wording.
    throw EBatchStepError("The file " + FileName + " could not be written: " + e.what());
  }
}

// Builds the table anew on every call. Rows are stored in the order listed, which is not the order
// of the ids (40 follows 12, 59 stands before 58), so steps must be looked up by id or name and
// not by position. The number of rows must stay within BatchDefaultTable_Count, since the copying
// loop counts up without a check.
void BatchDefaultLibrary_FillTable() {
  using P = TBatch_CustomProc;
  // The two names are separate because some rows differ in them, such as 53 with "Luminance" in
  // one and "Lum." in the other. A null needs means that the step depends on nothing further.
  struct Row {
    int32_t id;
    const char* name;
    const char* res;
    P proc;
    const char* needs;
  };
  // An empty procedure marks the rows that have no code here: the one with id 0 and the three for
  // plug-ins, whose needs text says what they depend on.
  const P none;
  const Row rows[] = {
      {1, "Auto Contrast", "Auto Contrast",
       Effects([](Tmypix& fx, TBitmap& b, const TBatchSampleData& sd) {
         // The limits come from the sample data, so this step and the next one are only right when
         // a sample was taken first; Opt_ReqSample below asks for it.
         fx.histostretch(b, 0, 0, b.Width(), b.Height(), sd.grayhistomin, sd.grayhistomax, 0, false);
       }), nullptr},
      {2, "Auto Stretch", "Auto Stretch",
       Effects([](Tmypix& fx, TBitmap& b, const TBatchSampleData& sd) {
         // The sample arrays run blue, green, red, while this call is given index 2 first, then 1,
         // then 0. Swapping them would stretch one channel by another's limits.
         fx.colorshistostretch(b, 0, 0, b.Width(), b.Height(), sd.BGRAHistoMin[2], sd.BGRAHistoMax[2],
                               sd.BGRAHistoMin[1], sd.BGRAHistoMax[1], sd.BGRAHistoMin[0], sd.BGRAHistoMax[0]);
       }), nullptr},
      {3, "Auto Colors", "Auto Colors", Editor([](Tbitmapeditor& e, TBitmap& b) { e._AutoColor(&b, FullRect(b)); }), nullptr},
      // Its effect is to leave the picture as it is.
      {4, "Auto Enhance", "Auto Enhance", [](const TBatchSampleData&, TBitmap&, const TBatch_Std_BGRA_ParamArray&) {}, nullptr},
      {5, "Smart Flash Strong", "Smart Flash Strong", Editor([](Tbitmapeditor&, TBitmap& b) { FillFlash(b, 255); }), nullptr},
      {6, "Smart Flash Normal", "Smart Flash Normal", Editor([](Tbitmapeditor&, TBitmap& b) { FillFlash(b, 135); }), nullptr},
      {7, "Smart Flash Faint", "Smart Flash Faint", Editor([](Tbitmapeditor&, TBitmap& b) { FillFlash(b, 65); }), nullptr},
      {8, "Reduce Hilights Strong", "Reduce Hilights Strong", Editor([](Tbitmapeditor&, TBitmap& b) { ReduceHilights(b, 255); }), nullptr},
      {9, "Reduce Hilights Normal", "Reduce Hilights Normal", Editor([](Tbitmapeditor&, TBitmap& b) { ReduceHilights(b, 135); }), nullptr},
      {10, "Reduce Hilights Faint", "Reduce Hilights Faint", Editor([](Tbitmapeditor&, TBitmap& b) { ReduceHilights(b, 65); }), nullptr},
      {11, "Rotate 90 Right", "Rotate 90 Right", Editor([](Tbitmapeditor&, TBitmap& b) { Rotate90(b, -90); }), nullptr},
      {12, "Rotate 90 Left", "Rotate 90 Left", Editor([](Tbitmapeditor&, TBitmap& b) { Rotate90(b, 90); }), nullptr},
      {40, "SAVE TO FILE", "SAVE TO FILE", SaveStep, nullptr},
      {13, "Quick Fix", "Quick Fix", Editor([](Tbitmapeditor& e, TBitmap& b) { e._QuickFix_AUTO(&b, FullRect(b), false, {}, {}); }), nullptr},
      {14, "Auto Sharpen", "Auto Sharpen", Editor([](Tbitmapeditor& e, TBitmap& b) { e._AutoSharpen(&b, FullRect(b)); }), nullptr},
      {15, "Remove JPG Noise", "Remove JPG Noise",
       Effects([](Tmypix& fx, TBitmap& b, const TBatchSampleData&) { fx.autodustremoval(b, 0, 0, b.Width(), b.Height(), 2); }), nullptr},
      {16, "Remove RGB Noise", "Remove RGB Noise", Editor([](Tbitmapeditor& e, TBitmap& b) { e._RemoveRGBNoiseWeighted(127, &b, FullRect(b)); }), nullptr},
      {17, "Clarify", "Clarify", Editor([](Tbitmapeditor& e, TBitmap& b) { e._Clarify_auto(&b, FullRect(b), cmSubtle); }), nullptr},
      {18, "Resize", "Resize", ResizeStep, nullptr},
      {19, "Crop", "Crop", CropStep, nullptr},
      {20, "Add Watermark", "Add Watermark", WatermarkStep, nullptr},
      {21, "Quick Enhance", "Quick Enhance", Editor([](Tbitmapeditor& e, TBitmap& b) { e._QuickFix_AUTO(&b, FullRect(b), false, {}, {}); }), nullptr},
      {22, "Natural Skin Tones", "Natural Skin Tones", Editor([](Tbitmapeditor&, TBitmap& b) { ToneCorrection(b, 0, 12, 0, 300, 0.25f); }), nullptr},
      {23, "Natural Green Tones", "Natural Green Tones", Editor([](Tbitmapeditor&, TBitmap& b) { ToneCorrection(b, -16, 0, 0, 84, 0.2f); }), nullptr},
      {25, "Auto White Balance", "Auto White Balance", Editor([](Tbitmapeditor& e, TBitmap& b) { e._AutoWhiteBalance(&b, FullRect(b)); }), nullptr},
      {26, "Improve by Equalization", "Improve by Equalization", Editor([](Tbitmapeditor&, TBitmap& b) { Equalize(b); }), nullptr},
      {27, "Convert to Mac Screen", "Convert to Mac Screen",
       Effects([](Tmypix& fx, TBitmap& b, const TBatchSampleData&) { fx.gammacorrection(b, 0, 0, b.Width(), b.Height(), 1.6, 2.2, 2.2, 2.2); }), nullptr},
      {28, "Convert to Pc Screen", "Convert to Pc Screen",
       Effects([](Tmypix& fx, TBitmap& b, const TBatchSampleData&) { fx.gammacorrection(b, 0, 0, b.Width(), b.Height(), 2.2, 1.6, 1.6, 1.6); }), nullptr},
      {24, "Natural Sky Tones", "Natural Sky Tones", Editor([](Tbitmapeditor&, TBitmap& b) { ToneCorrection(b, -2, 6, 0, 166, 0.25f); }), nullptr},
      {29, "Add Drop Shadow", "Add Drop Shadow", DropShadowStep, nullptr},
      {30, "Smart Contrast", "Smart Contrast", Editor([](Tbitmapeditor& e, TBitmap& b) { e._SmartContrast(&b, FullRect(b), 255); }), nullptr},
      {31, "Smart Decontrast", "Smart Decontrast", Editor([](Tbitmapeditor& e, TBitmap& b) { e._SmartDecontrast(&b, FullRect(b), 255); }), nullptr},
      {32, "Smart Exposure Compensation", "Smart Exposure Compensation",
       Editor([](Tbitmapeditor& e, TBitmap& b) { e._SmartExposureCompensation(&b, FullRect(b), 255, 50); }), nullptr},
      {33, "Compress Midtones", "Compress Midtones", Editor([](Tbitmapeditor& e, TBitmap& b) { e._CompressMidtones_Auto(&b, FullRect(b)); }), nullptr},
      {0, "", "", none, nullptr},
      {35, "Remove Chroma Noise", "Remove Chroma Noise",
       Editor([](Tbitmapeditor& e, TBitmap& b) { e._RemoveNoise_AUTO(&b, FullRectMinus1(b), rn_Chroma, rna_Strong); }), nullptr},
      {36, "Auto Rotate", "Auto Rotate", Editor([](Tbitmapeditor&, TBitmap& b) { AutoRotate(b); }), nullptr},
      {37, "Auto Dynamic Range", "Auto Dynamic Range",
       Editor([](Tbitmapeditor& e, TBitmap& b) { e._AutoDR(&b, FullRect(b), 255, 255, 255, 0, true, true, nullptr, -1); }), nullptr},
      {38, "Auto Decontrast", "Auto Decontrast", Editor([](Tbitmapeditor& e, TBitmap& b) {
         // The amount is measured on the picture before it is changed, over the same area the
         // overlay then works on.
         const int32_t amount = e.GetAutomatic_DecontrastOverlay_Amount(&b, FullRect(b));
         e._DecontrastOverlay(&b, FullRect(b), amount, true);
       }), nullptr},
      {39, "Apply Last Plugin", "Apply Last Plugin", none, "the main window's last plug-in"},
      {41, "Auto Adaptive Exposure", "Auto Adaptive Exposure", Editor([](Tbitmapeditor& e, TBitmap& b) {
         // The size argument grows with the picture: 1600 x 1200 gives 2800 * 0.0125 = 35.
         e._AdaptiveExposure(&b, FullRect(b), true, 100, 2, RoundHalfEven((b.Width() + b.Height()) * 0.0125), true);
       }), nullptr},
      {42, "Auto Enhance (ACE)", "Auto Enhance (ACE)", Editor([](Tbitmapeditor& e, TBitmap& b) { e._AutoEnhance_px(&b, FullRect(b), 1); }), nullptr},
      {43, "Auto Enhance (RETINEX)", "Auto Enhance (RETINEX)", Editor([](Tbitmapeditor& e, TBitmap& b) { e._AutoEnhance_px(&b, FullRect(b), 2); }), nullptr},
      {44, "Auto Enhance (VIVACITY)", "Auto Enhance (VIVACITY)", Editor([](Tbitmapeditor& e, TBitmap& b) { e._AutoEnhance_px(&b, FullRect(b), 3); }), nullptr},
      {45, "Auto Enhance (HDR Soft)", "Auto Enhance (HDR Soft)", Editor([](Tbitmapeditor& e, TBitmap& b) { e._AutoEnhance_px(&b, FullRect(b), 5); }), nullptr},
      {46, "Auto Enhance (HDR Crisp)", "Auto Enhance (HDR Crisp)", Editor([](Tbitmapeditor& e, TBitmap& b) { e._AutoEnhance_px(&b, FullRect(b), 4); }), nullptr},
      {47, "Auto Enhance (HDR Relight)", "Auto Enhance (HDR Relight)", Editor([](Tbitmapeditor& e, TBitmap& b) { e._AutoEnhance_px(&b, FullRect(b), 7); }), nullptr},
      {48, "Auto Enhance (HDR Detail)", "Auto Enhance (HDR Detail)", Editor([](Tbitmapeditor& e, TBitmap& b) { e._AutoEnhance_px(&b, FullRect(b), 6); }), nullptr},
      {49, "Auto Enhance (HDR Boost)", "Auto Enhance (HDR Boost)", Editor([](Tbitmapeditor& e, TBitmap& b) { e._AutoEnhance_px(&b, FullRect(b), 8); }), nullptr},
      {50, "Remove Noise (Subtle)", "Remove Noise (Subtle)", Editor([](Tbitmapeditor& e, TBitmap& b) { e._RemoveNoise_AUTO(&b, FullRectMinus1(b), rn_LumChroma, rna_Subtle); }), nullptr},
      {51, "Remove Noise (Normal)", "Remove Noise (Normal)", Editor([](Tbitmapeditor& e, TBitmap& b) { e._RemoveNoise_AUTO(&b, FullRectMinus1(b), rn_LumChroma, rna_Normal); }), nullptr},
      {52, "Remove Noise (Strong)", "Remove Noise (Strong)", Editor([](Tbitmapeditor& e, TBitmap& b) { e._RemoveNoise_AUTO(&b, FullRectMinus1(b), rn_LumChroma, rna_Strong); }), nullptr},
      {53, "Remove Luminance Noise (Subtle)", "Remove Lum. Noise (Subtle)", Editor([](Tbitmapeditor& e, TBitmap& b) { e._RemoveNoise_AUTO(&b, FullRectMinus1(b), rn_Lum, rna_Subtle); }), nullptr},
      {54, "Remove Luminance Noise (Normal)", "Remove Lum. Noise (Normal)", Editor([](Tbitmapeditor& e, TBitmap& b) { e._RemoveNoise_AUTO(&b, FullRectMinus1(b), rn_Lum, rna_Normal); }), nullptr},
      {55, "Remove Luminance Noise (Strong)", "Remove Lum. Noise (Strong)", Editor([](Tbitmapeditor& e, TBitmap& b) { e._RemoveNoise_AUTO(&b, FullRectMinus1(b), rn_Lum, rna_Strong); }), nullptr},
      {56, "Vintage Lomo", "Vintage Lomo", Editor([](Tbitmapeditor& e, TBitmap& b) { e._Vintage_Lomo(&b, FullRectMinus1(b)); }), nullptr},
      {57, "Vintage Cross-Process", "Vintage Cross-Process", Editor([](Tbitmapeditor& e, TBitmap& b) { e._Vintage_CrossProcess(&b, FullRectMinus1(b)); }), nullptr},
      {59, "Vintage Nashville", "Vintage Nashville", Editor([](Tbitmapeditor& e, TBitmap& b) { e._Vintage_Nashville(&b, FullRectMinus1(b)); }), nullptr},
      {58, "Vintage 1977", "Vintage 1977", Editor([](Tbitmapeditor& e, TBitmap& b) { e._Vintage_1977(&b, FullRectMinus1(b)); }), nullptr},
      {60, "Vintage XPro", "Vintage XPRO", Editor([](Tbitmapeditor& e, TBitmap& b) { e._Vintage_xpro(&b, FullRectMinus1(b)); }), nullptr},
      {61, "Vintage Walden", "Vintage Walden", Editor([](Tbitmapeditor& e, TBitmap& b) { e._Vintage_walden(&b, FullRectMinus1(b)); }), nullptr},
      {62, "Auto DeHaze", "Auto De-Haze", Editor([](Tbitmapeditor& e, TBitmap& b) { e._DeHaze_Auto(&b, FullRectMinus1(b)); }), nullptr},
      {63, "Last Plugin (Auto)", "Last Plugin (Auto)", none, "the main window's last plug-in"},
      {64, "Last Plugin (Manual)", "Last Plugin (Manual)", none, "the main window's last plug-in"},
      {65, "Negative", "Negative", Editor([](Tbitmapeditor& e, TBitmap& b) { e._Negative(&b, FullRect(b)); }), nullptr},
      {66, "Grayscale", "Grayscale", Editor([](Tbitmapeditor& e, TBitmap& b) { e._grayscale(&b, FullRect(b)); }), nullptr},
  };
  // Clearing first returns entries past the last row to their defaults, so nothing of an earlier
  // fill remains.
  BatchDefaultLibrary_Free();
  size_t i = 0;
  for (const Row& r : rows) {
    TBatchScriptDefault& d = BatchDefaultTable[i++];
    d.Unique_ID = r.id;
    d.ID_Name = r.name;
    d.Res_Str = r.res;
    d.CustomProc = r.proc;
    // Building a string from a null pointer is undefined, hence the replacement.
    d.Needs = r.needs ? r.needs : "";
    d.Opt_Sync = r.id != 0;
    // Must name every step whose code reads the sample data; at present those are the two
    // histogram stretches.
    d.Opt_ReqSample = r.id == 1 || r.id == 2;
  }
}

// Puts a default entry in every place, which also releases the stored procedures. The array keeps
// its size.
void BatchDefaultLibrary_Free() { BatchDefaultTable.fill(TBatchScriptDefault{}); }

// Compares without regard to case and answers the first match in table order, or -1, which no row
// uses as its id.
int32_t BatchDefaultLibrary_GetIdByResStr(const std::string& text) {
  for (const auto& d : BatchDefaultTable)
    if (SameText(d.Res_Str, text)) return d.Unique_ID;
  return -1;
}

// The same search over the other name: "Remove Luminance Noise (Subtle)" finds 53 here, whereas
// the lookup above needs "Remove Lum. Noise (Subtle)".
int32_t BatchDefaultLibrary_GetIdByIdName(const std::string& text) {
  for (const auto& d : BatchDefaultTable)
    if (SameText(d.ID_Name, text)) return d.Unique_ID;
  return -1;
}

// Entries without a name are passed over even when the id matches. The pointer leads into the
// table itself, so the next fill or free changes what it shows; the caller must not delete it.
const TBatchScriptDefault* BatchDefaultLibrary_FindById(int32_t Id) {
  for (const auto& d : BatchDefaultTable)
    if (d.Unique_ID == Id && !d.ID_Name.empty()) return &d;
  return nullptr;
}
