// The effects library: picture effects on plain 24-bit bitmaps (rows B, G, R): the legacy blend
// that mixes two colours through the blend-mode engine, colour-space procedures, tables and tonal
// operations, colour effects, automatic levels, adjustments, merges and gradients, and the text
// renderer that text layers use.
//
// Conventions of every method: a rectangle x1, y1, x2, y2 excludes its right and bottom edge and
// is limited to the bitmap first (what lies inside is processed as given, the rest is left out);
// a method that works on 24-bit pixels leaves a bitmap of another format alone unless it says it
// converts it. Amounts are percentages unless stated; a transparency (trans, tras, transp) is 100
// minus the strength. Round is to nearest with halves to even. No method keeps a picture between
// calls; an instance is used by one thread at a time.
#pragma once

#include <array>
#include <functional>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "imaging/core/BlendingEngine.h"
#include "imaging/core/ColorSpaces.h"
#include "effects/gradients/Zarvo_Editor_GradientsTypes.h"
#include "platform/Graphics.h"

// A one-input table: entry i is the output for level i.
using Ttable1x1 = std::array<int32_t, 256>;
// A two-input table: entry i * 256 + j for a level i and a reference level j. 256 KB: keep it on
// the heap.
using Ttable2x2 = std::array<int32_t, 65536>;
// Per-pixel bytes, [column][row].
using TTreshtable = std::vector<std::vector<uint8_t>>;

// Unit procedures (plain functions the library's methods and other subsystems share).
// 255 when a > 254, 0 when a <= 0, else a.
int32_t Pix_ClampByte(int32_t a);
void Pix_ClampRGB(int32_t& R, int32_t& G, int32_t& B);
double Pix_HueToValue(double h, double m2, double m1);
// R, G, B in 0..1; H in degrees 0..360, L and S in 0..1. Grey gives H = 0, S = 0.
void Pix_RGBToHLS(double R, double G, double B, double& H, double& L, double& S);
void Pix_HLSToRGB(double H, double L, double S, double& R, double& G, double& B);
TRGBTriple Pix_RGBToTriple(uint8_t R, uint8_t G, uint8_t B);
// H 0..360 (360 counts as 0), S and V 0..1; a hue past 360 leaves the triple unchanged.
void Pix_HSVToTriple(double H, double S, double V, TRGBTriple& triple);
void Pix_ColorToHSV(double& H, double& S, double& V, const TRGBTriple& rgb);
// No offsets are added: Cr and Cb are centred on 0.
void Pix_RGBToYCrCb(int32_t R, int32_t G, int32_t B, double& Y, double& Cr, double& Cb);
void Pix_YCrCbToRGB(double Y, double Cr, double Cb, int32_t& R, int32_t& G, int32_t& B);
// Under colour removed: K = min(C, M, Y) is taken out of C, M and Y.
void Pix_RGBToCMYK(int32_t R, int32_t G, int32_t B, int32_t& C, int32_t& M, int32_t& Y, int32_t& K);
void Pix_CMYKToRGB(int32_t C, int32_t M, int32_t Y, int32_t K, int32_t& R, int32_t& G, int32_t& B);
// The 16 x 16 ordered-dither (Bayer) matrix, values 0..255, [row][column].
using TPixDitherMatrix = std::array<std::array<uint8_t, 16>, 16>;
const TPixDitherMatrix& Pix_DitherMatrix16();

// Anti-aliased lines in the canvas's pen colour, written straight into the rows of the canvas's
// bitmap (24- and 32-bit; other formats through the canvas's pixels); pixels outside the bitmap
// are left out. A one-pixel line in the manner of Wu's algorithm, and one of width >= 2.
void Pix_AALine(TCanvas& Canvas, int32_t x0, int32_t y0, int32_t x1, int32_t y1);
void Pix_AAWideLine(int32_t width, TCanvas& Canvas, int32_t x0, int32_t y0, int32_t x1, int32_t y1);

// The busy cursor of the long drawing operations: the user interface sets it (true: show the
// hourglass, false: back to the default); engines never touch the cursor themselves.
using TPixCursorHook = std::function<void(bool Busy)>;
void Pix_SetCursorHook(TPixCursorHook Hook);

// The light studio's shapes and blend modes.
struct TLightStudio_Info_EllipticSpot {
  int32_t aMag = 0;        // semi-axis along the spot's direction
  int32_t aMin = 0;        // semi-axis across it
  int32_t angle_degr = 0;  // direction in degrees
};
struct TLightStudio_Info_DoubleBeam {
  int32_t thickness = 0;   // half-width at the centre
  int32_t opening = 0;     // how fast it widens
  int32_t angle_degr = 0;  // direction in degrees
};
struct TLightStudio_Info_SNova {
  int32_t radius = 0;     // the unit of distance
  int32_t NSpokes = 0;    // number of rays
  int32_t MaxSpokes = 0;  // the ray count at which rays dominate
};
enum TBlendLightMode { blLight_Normal, blLight_Hardlight, blLight_Overlay, blLight_Boost };

// The untouched picture that a distortion reads while it writes the bitmap: [column][row] cells
// of R + G * 256 + B * 65536, five columns and rows of black (0) past the picture. Each call
// makes its own.
struct TPixelGrid {
  int32_t Cols = 0, Rows = 0;
  std::vector<int32_t> Cells;
  int32_t At(int32_t x, int32_t y) const {
    return x >= 0 && y >= 0 && x < Cols && y < Rows ? Cells[size_t(x) * Rows + y] : 0;
  }
};

class Tmypix : public TObject {
public:
  // Without an engine the library makes one of its own (opacity base 255, no table built).
  Tmypix();
  explicit Tmypix(TBlendingEngine* theBlendingEngine);
  static std::unique_ptr<Tmypix> create() { return std::make_unique<Tmypix>(); }
  static std::unique_ptr<Tmypix> create_WithEngine(TBlendingEngine* theEngine) {
    return std::make_unique<Tmypix>(theEngine);
  }
  ~Tmypix() override;
  Tmypix(const Tmypix&) = delete;
  Tmypix& operator=(const Tmypix&) = delete;

  TBlendingEngine* BlendingEngine() const { return fBlendingEngine; }
  void Init() {}
  void Finalize() {}

  // ---- Blending and selectivity ----
  // Blends (r, g, b) over (r1, g1, b1) with the engine's mode blendtype (0..32) at opacity
  // Round((100 - trans) * 2.55): trans 0 is the mode's full result, 100 the background.
  void blendpixels_legacy(uint8_t blendtype, int32_t trans, int32_t r, int32_t g, int32_t b, int32_t r1, int32_t g1,
                          int32_t b1, int32_t& resultr, int32_t& resultg, int32_t& resultb) const;
  // Blends mycolor over every pixel of the rectangle at intens percent; with preservelum the
  // pixel keeps its own lightness in the model preservemode picks (0 L*a*b*, 1 YCrCb, 2 HLS,
  // 3 HSV, 4 less colour on bright pixels; other values keep the plain blend).
  void blendedcolor(TBitmap& bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, TColor mycolor, int32_t intens,
                    int32_t blendmode, bool preservelum, int32_t preservemode);
  // The weight 0..1 of the colour (r, g, b) in the hue window around samplehue (degrees): 1 at the
  // sample hue, falling along a sine arch to 0 at half-width (1 - selectivity) * 140 + 1 degrees.
  float GetValuefromHueMatching(float samplehue, float samplesat, int32_t r, int32_t g, int32_t b,
                                float selectivity, bool Matchsaturation) const;

  // ---- Tables and tonal operations ----
  void calculatehistostretchtable(int32_t minvalue, int32_t maxvalue, Ttable1x1& table) const;
  void calculatebrightnesstable(Ttable1x1& table, int32_t brightmode, int32_t amount) const;
  void calculatecontrasttable(Ttable1x1& table, int32_t contrastmode, int32_t gray, int32_t amount) const;
  void calcunsharpmasktable(Ttable2x2& table, float amount) const;
  void calccolorpilottable(Ttable2x2& table, int32_t gray, int32_t delta, double sel) const;
  void calcrgbcorrectiontable(Ttable2x2& table, int32_t amount, int32_t mode) const;
  // The local contrast of each pixel: |mean of the square of side 2 radius + 1 - its own level|;
  // entries within radius of an edge stay 0. Takes a 24-bit bitmap (else the table stays empty).
  void calculatetresholdtable(int32_t radius, TTreshtable& treshtable, const TBitmap& bit) const;
  void gammacorrection(TBitmap& bit, int32_t x1, int32_t y1, int32_t x2, int32_t y2, double oldgamma,
                       double newgammar, double newgammag, double newgammab);
  void grayscale(TBitmap& bit, int32_t x1, int32_t y1, int32_t x2, int32_t y2, double redweight,
                 double greenweight, double blueWeight);
  void easygrayscale(TBitmap& bit, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
  void weightedgrayscale(int32_t amount, TBitmap& bit, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                         double redweight, double greenweight);
  // Part of the interface; they change nothing.
  void curves(TBitmap& bit, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t mode, double coeff1,
              double coeff2, double coeff3, double coeff4);
  void Hystogram_shift(TBitmap& bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t redshift,
                       int32_t greenshift, int32_t blueshift);

  // ---- Colour effects ----
  void sepiaclassic(TBitmap& bit, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
  void sepiastudio(int32_t sepia_mode, int32_t amount, int32_t satrange, int32_t lumrange, TBitmap& bit, int32_t x1,
                   int32_t y1, int32_t x2, int32_t y2);
  void Recolor(int32_t colortype, int32_t amount, TBitmap& bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
               TColor mycolor);
  void KodakfilterSim(TColor theColor, TBitmap& bit, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t amount);
  void BoostColors(int32_t colortype, double CMY_ratio, TBitmap& bitmap, int32_t x1, int32_t y1, int32_t x2,
                   int32_t y2, int32_t amount);
  // matrix: nine entries, rows of a 3 x 3 matrix scaled so that 255 means 1 (fewer: nothing
  // happens). Makes the bitmap 24-bit first.
  void colortwist(TBitmap& bit, int32_t x1, int32_t y1, int32_t x2, int32_t y2, std::span<const int32_t> matrix);
  void invertchannels(int32_t mode, TBitmap& bit, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
  // Both 24-bit; the rectangle is limited to both bitmaps.
  void copychannels(TBitmap& dest, const TBitmap& source, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                    bool copyRed, bool copyGreen, bool copyBlue);
  void Redeyeremove(TColor eyecolor, TBitmap& bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
  // Makes both bitmaps 24-bit; source is the light map placed at (x0, y0).
  void RenderLighteffect(TBitmap& dest, TBitmap& source, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2,
                         int32_t y2, int32_t amount, TRGBTriple rgbcol);
  void Xormania(int32_t amount, int32_t redamount, int32_t greenamount, int32_t blueamount, int32_t redfilter,
                int32_t greenfilter, int32_t bluefilter, TBitmap& bitmap, int32_t x1, int32_t y1, int32_t x2,
                int32_t y2);
  void imageenhance(int32_t enhance_type, int32_t amount, TBitmap& bit, int32_t x1, int32_t y1, int32_t x2, int32_t y2);

  // ---- Automatic levels and histogram stretch ----
  // Black and white points of luminance and of R, G, B, then the averages of luminance, R, G, B.
  // An empty rectangle measures nothing: the outputs become 0..255 and averages 0.
  void getautohistogramvalues(const TBitmap& bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t& minimo,
                              int32_t& massimo, int32_t& minimor, int32_t& massimor, int32_t& minimog,
                              int32_t& massimog, int32_t& minimob, int32_t& massimob, int32_t& average,
                              int32_t& averager, int32_t& averageg, int32_t& averageb) const;
  void averagehistovalues(int32_t& minimo, int32_t& massimo, int32_t amount) const;
  // A channel whose measured white point is not above its black point is left as it is.
  void autohistostretch(TBitmap& bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t amount,
                        bool usesampledbitmap, const TBitmap* sample);
  void autohistostretchgray(TBitmap& bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t amount,
                            bool usesampledbitmap, const TBitmap* sample);
  void colorshistostretch(TBitmap& bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t minred,
                          int32_t maxred, int32_t mingreen, int32_t maxgreen, int32_t minblue, int32_t maxblue);
  // channel 0 all, 1 R, 2 G, 3 B, 4 C, 5 Y, 6 M (through CMYK); auto has no effect.
  void histostretch(TBitmap& bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t minvalue,
                    int32_t maxvalue, int32_t channel, bool autoflag);
  void getaveragevalues(const TBitmap& bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t& average,
                        int32_t& averager, int32_t& averageg, int32_t& averageb) const;
  int32_t calculatemidvalue(const TBitmap& bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2) const;
  // sample becomes a copy of srcbmp reduced with fastsmoothresize so that its longer side is
  // samplesize; emptied when srcbmp's longer side is below samplesize; nothing when srcbmp is
  // empty or missing.
  void CreateSample(TBitmap& sample, const TBitmap* srcbmp, int32_t samplesize) const;
  // Makes the bitmap 24-bit; editrect excludes its right and bottom edge.
  void GetAutoBalanceValues(int32_t& Redamount, int32_t& GreenAmount, int32_t& BlueAmount, TBitmap* bitmap,
                            const TRect& editrect);

  // ---- Tonal and colour adjustments ----
  void regola(uint8_t tipo, TBitmap& bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t intens);
  void contrast(int32_t mode, int32_t midvalue, TBitmap& bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                int32_t amount, bool selective, double samplehue, double samplesat, double selectivity);
  void brightness(int32_t mode, int32_t brightmode, TBitmap& bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                  int32_t intens1, bool selective, double samplehue, double samplesat, double selectivity);
  void shadowshilights(int32_t mode, TBitmap& bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t intens1,
                       int32_t intens2, int32_t intens3, bool selective, double samplehue, double samplesat,
                       double selectivity);
  void saturation(TBitmap& bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t intens1, int32_t intens2,
                  int32_t intens3, bool selective, double samplehue, double samplesat, double selectivity);
  void hlschange(TBitmap& bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t intens1, int32_t intens2,
                 int32_t intens3, bool selective, double samplehue, double samplesat, double selectivity);
  void colore(TBitmap& bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, TColor mycolor, int32_t sat);
  void colorpilot(TBitmap& bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, TColor sourcecolor,
                  TColor destcolor, double sel, bool autostretch, int32_t stretchmode, const TBitmap* sample);
  // Makes the bitmap 24-bit; the whole bitmap.
  void Darkness(TBitmap& src, int32_t Amount);
  void splitlight(TBitmap& clip, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t amount, double trasp);
  void coloredprint(TBitmap& bit, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t amount);

  // ---- Merging and blending of bitmaps (both 24-bit) ----
  void fastcopy(const TBitmap& source, TBitmap& target, const TRect& sourcerect, const TRect& targetrect);
  void merge(int32_t blendmode, const TBitmap& source, TBitmap& target, int32_t x1, int32_t y1, int32_t tras);
  // Limited to both bitmaps. A negative blendmode is the colour-difference dissolve.
  void mergerect(const TBitmap& source, TBitmap& target, int32_t amount, int32_t blendmode, int32_t x1, int32_t y1,
                 int32_t x2, int32_t y2);
  // sourcemask: a 24-bit bitmap of the source's size (else nothing happens).
  void mergebymask(int32_t blendmode, const TBitmap& source, const TBitmap& sourcemask, TBitmap& target, int32_t xp,
                   int32_t yp, int32_t x1, int32_t y1, int32_t x2, int32_t y2, double tras);
  void mergewithoutmask(int32_t blendmode, const TBitmap& source, TBitmap& target, int32_t xp, int32_t yp, int32_t x1,
                        int32_t y1, int32_t x2, int32_t y2, double tras);
  void mergebycolormatch(int32_t blendmode, const TBitmap& source, TBitmap& target, const TRect& targetRect,
                         int32_t x1, int32_t y1, int32_t tras, float selectivity, TColor samplecolor);
  void mergebyhuematch(int32_t blendmode, const TBitmap& source, TBitmap& target, const TRect& targetRect, int32_t x1,
                       int32_t y1, int32_t tras, float selectivity, double samplehue, double samplesat,
                       bool InvertMatch);
  void dissolve(const TBitmap& source, TBitmap& target, int32_t xstart, int32_t ystart, int32_t x1, int32_t y1,
                int32_t x2, int32_t y2, int32_t amt, int32_t sfuma, int32_t blendtype);
  void gradiente(int32_t blendmode, const TBitmap& source, TBitmap& target, double trasp, const TRect& boundrect,
                 int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t tipodegr);
  // The weight is trasp plus the row's or pixel's term, computed for each pixel.
  void gradientfade(TBitmap& target, double trasp, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t tipodegr);
  void smoothcolorreplace(TBitmap& bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, TColor sourcecolor,
                          TColor destcolor, int32_t blendtype, double tolerance, int32_t selectivemode,
                          int32_t replacemode);

  // ---- Gradients ----
  // Maps the rectangle onto a gradient black, dark tone, light tone, white of mycolor, its keys
  // placed by the rectangle's black and white points; Blend_Amt percent of the result is kept.
  void fourcolorscolorize(TBitmap& bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, TColor mycolor,
                          int32_t Midtones_Amt, int32_t Blend_Amt);
  void gradientreplace(TBitmap& bit, int32_t blendindex, int32_t transp, int32_t x1, int32_t y1, int32_t x2,
                       int32_t y2, const Tgradientarray& gradientarray);
  // Makes the bitmap 24-bit; fills the box (x1, y1, x2, y2) inside the clip (x3, y3, x4, y4).
  void multicolorgradient(TBitmap& bit, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3,
                          int32_t x4, int32_t y4, const Tmultigradient& theGradient, int32_t xcenter, int32_t ycenter,
                          double alfa, uint8_t blendtype, uint8_t progresstype, Tgradienttype gtype);
  // A text file of decimal integers, one a line (CR LF): count, header, then five lines a key
  // (red, green, blue, first, second). Saved through a temporary file. EInOutError when the file
  // cannot be written; count keys must fit the arrays (EInOutError otherwise, nothing written).
  void savegradient(const std::string& filename, int32_t count, int32_t header, std::span<const TRGBTriple> colours,
                    std::span<const int32_t> first, std::span<const int32_t> second);
  // EInOutError when the file cannot be read, is short or holds more keys than the arrays;
  // EConvertError when a line is not an integer. On any error nothing is written to the outputs.
  void loadgradient(const std::string& filename, int32_t& count, int32_t& header, std::span<TRGBTriple> colours,
                    std::span<int32_t> first, std::span<int32_t> second);

  // ---- Flips, mirrors, crop and canvas size ----
  // Flips and mirrors make the bitmap 24-bit first.
  void vertflip(TBitmap& src);
  void horzflip(TBitmap& src);
  // One half copied mirrored onto the other: MirrorRight shows the left half on the right,
  // Mirrorleft the right half on the left, MirrorDown the top half at the bottom, Mirrorup the
  // bottom half at the top.
  void MirrorRight(TBitmap& src);
  void Mirrorleft(TBitmap& src);
  void MirrorDown(TBitmap& src);
  void Mirrorup(TBitmap& src);
  // Cuts the bitmap to x1, y1, x2, y2 (x2, y2 excluded), any pixel format; area outside the old
  // picture takes the canvas brush colour. Nothing happens for an empty rectangle or one of the
  // bitmap's own size. backColor has no effect.
  void crop(TBitmap& bit, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
  void crop(TBitmap& bit, int32_t x1, int32_t y1, int32_t x2, int32_t y2, TColor backColor);
  // Changes the canvas size with the old picture anchored by mode: 0 bottom right, 1 bottom left,
  // 2 centre, 3 top right, 4 top left, 5 bottom and 6 top (width kept), 7 left and 8 right
  // (height kept). New area takes the canvas brush colour; another mode changes nothing.
  void cropresize(TBitmap& bit, int32_t newwidth, int32_t newheight, int32_t mode);
  // The inclusive box of the pixels none of whose channels equals trascolor's; makes the bitmap
  // 24-bit. Without such pixels: minx = width, miny = height, maxx = maxy = 0.
  void calcolalimiti(TBitmap& bit, TColor trascolor, int32_t& minx, int32_t& miny, int32_t& maxx, int32_t& maxy);

  // ---- Resizing, copying and pixel formats ----
  // Bilinear resize in 15-bit fixed point; the result is 24-bit. A size of 0 changes nothing
  // (not even the format); at equal size the picture is slightly resampled. A failure leaves the
  // picture as it was. Keeps no state: safe from any thread.
  void fastsmoothresize(TBitmap& dst, int32_t nuwidth, int32_t nuheight) const;
  // Bilinear resize in floating point; a source under 2 pixels wide or high is left unchanged.
  void smoothresize(TBitmap& abmp, int32_t nuwidth, int32_t nuheight);
  // Nearest-neighbour resize; the result is 24-bit. Keeps no state: safe from any thread.
  void fastresize(TBitmap& bit, int32_t newwidth, int32_t newheight) const;
  // Copies srcrect of src into destrect of dest (right and bottom excluded), resized bilinearly
  // when smoothed, else nearest; the copy takes dest's pixel format (a 32-bit dest gets a fourth
  // byte of 0). An empty destrect changes nothing. Keeps no state: safe from any thread.
  void _CopyRect(bool smoothed, const TBitmap& src, TBitmap& dest, const TRect& srcrect, const TRect& destrect) const;
  // An 8-bit picture of grey levels to 24 bits (v, v, v); another format is just made 24-bit.
  void convert8to24bit(TBitmap& bit);
  // To 8 bits with the grey palette, v = (R + G + B) div 3.
  void convert24to8bit(TBitmap& bit);
  // To 32 bits with the fourth byte from the red of each pixel of maskbit (made 24-bit); a mask
  // narrower than the picture or short of rows leaves the rest of the fourth bytes 0.
  void convert24to32bit(TBitmap& bit, TBitmap& maskbit);
  void assigngrayscalepalette(TBitmap& bmp);
  // Empties the bitmap and makes it 24-bit.
  void Set_nil(TBitmap& bit);
  // 32-bit only: the fourth byte A of each pixel of the rectangle becomes value, or with
  // bPreserve Round(v / 255 * A + (255 - v) / 255 * v) when Alpha_Const is 255, else
  // Round((255 - v) / 255 * A + v).
  void Fill_AlphaChannel(TBitmap& bit, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint8_t value, bool bPreserve,
                         uint8_t Alpha_Const);
  // Copies source's pixels outside restrictbox (right and bottom excluded) into target (same format).
  void excluderect(TBitmap& target, const TBitmap& source, const TRect& restrictbox);

  // ---- Blur, sharpen, morphology and noise removal ----
  // A 3 x 3 neighbourhood in raster order: clamp(Round(sum of p * kernel / divisor)); a divisor
  // of 0 counts as 1.
  int32_t convolution(std::span<const int32_t> kernel, uint8_t p1, uint8_t p2, uint8_t p3, uint8_t p4, uint8_t p5,
                      uint8_t p6, uint8_t p7, uint8_t p8, uint8_t p9, int32_t divisor) const;
  // Convolves the square spot of side 2 radius + 1 around (x, y), limited to rect (right and
  // bottom excluded), from source into target (same size, 24- or 32-bit; only B, G, R change).
  // Rows past the top or bottom repeat the edge row; the first and last columns are copied.
  // Keeps no state: the painting thread calls it.
  void LocalConvolution(TBitmap& target, const TBitmap& source, const TRect& rect, std::span<const int32_t> kernel,
                        int32_t divisor, int32_t x, int32_t y, int32_t radius) const;
  // Makes the bitmap 24-bit; convolves the inner pixels of the rectangle (mode 0: sum div
  // divisor; mode 1: the smallest difference to the centre's term div divisor; another mode:
  // nothing), then repeats the first and last processed columns and rows onto the rim.
  void convolution3x3(TBitmap& bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, std::span<const int32_t> kernel,
                      uint16_t divisor, int32_t mode);
  // The mean of the eight neighbours merged over the rectangle at intens percent.
  void normalblur(TBitmap& bit, int32_t intens, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
  // Gaussian blur of the rectangle of an 8- or 24-bit bitmap; the outside does not bleed in.
  void GaussianBlurRect(TBitmap& bit, double intens, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
  // Sharpens edges more than flat areas; baseamount 0..255.
  void advancedsharpen(TBitmap& bit, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t baseamount,
                       int32_t amount);
  // Per channel median (0 or -1), minimum (1) or maximum (2) of the 3 x 3 neighbourhood blended
  // over the inner pixels at amount percent. Makes the bitmap 24-bit.
  void morphological_filter(int32_t filtertype, int32_t amount, TBitmap& bit, int32_t x1, int32_t y1, int32_t x2,
                            int32_t y2);
  // The same on whole pixels, picked by their grey (R + G + B) div 3; the first in raster order wins.
  void custommorphological_filter(int32_t filtertype, TBitmap& bit, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
  void RemoveRGBNoise(TBitmap& bit, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
  void RemoveChromaNoise(TBitmap& BMP, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
  // Its edge mask needs the mask library's unsharp mask: until that lands it raises the mask's
  // "not available yet" error before the picture changes.
  void RemoveLuminanceNoise(TBitmap& BMP, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
  void RemovePixelNoise(TBitmap& bit, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t iterations,
                        bool applyblurring);
  void autodustremoval(TBitmap& bit, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t filtertype);

  // ---- Pixel grid and distortions (24-bit) ----
  // grid becomes (width + 5) x (height + 5) cells holding the 24-bit bitmap's pixels, 0 elsewhere.
  void fillpixelgrid(const TBitmap& bitmap, int32_t width, int32_t height, TPixelGrid& grid) const;
  // Whole bitmap; an amount below 1 or a height below 2 amount + 1 changes nothing.
  void Wave(TBitmap& clip, int32_t amount, int32_t inference, int32_t phase, int32_t style);
  // Draws from the program's random generator.
  void RippleRandom(TBitmap& src, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t amount);
  void RippleTooth(TBitmap& src, int32_t amount, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t rippletype);
  // Lens of radius Amount * width; on the ring itself a pixel keeps its colour.
  void FishEye(TBitmap& Bmp, double Amount);
  // The sine waves write only the rectangle; sources past the picture take its nearest edge.
  void onda1(TBitmap& bit, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t ratioval, int32_t xdiv, int32_t ydiv,
             bool antialias);
  void ondahr(TBitmap& bit, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t amplitude, int32_t period,
              int32_t phase, bool antialias);
  void ondavt(TBitmap& bit, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t amplitude, int32_t period,
              int32_t phase, bool antialias);
  // Makes the bitmap square (its larger side), the picture centred, then whirls it by alfa radians.
  void whirpool(TBitmap& bitmap, double alfa, bool antialias);
  void skew(TBitmap& bitmap, double alfa, bool antialias);
  // Turns by alfa radians about (xc, yc), bilinear inside; fitinwindow grows the bitmap to hold
  // the turned picture. Uncovered pixels are white; alfa 0 changes nothing. aalias has no effect.
  void smoothrotate(TBitmap& bitmap, double alfa, bool fitinwindow, int32_t xc, int32_t yc, int32_t aalias);
  // A turbulence below 1 or a scale of 0 changes nothing.
  void glass(TBitmap& src, int32_t x1, int32_t y1, int32_t x2, int32_t y2, double scale, int32_t turbulence,
             double sfocatura);
  void Spray(TBitmap& bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t Amount);
  // Part of the interface; changes nothing.
  void Lens(TBitmap& bitmap, int32_t LensEllipse_MajorRadius, int32_t LensEllipse_MinorRadius, bool antialias);

  // ---- Small filters (24-bit) ----
  // The channel becomes 255 where min < it < max, else 0; the other two channels 0.
  void filterred(TBitmap& src, int32_t min, int32_t max, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
  void filtergreen(TBitmap& src, int32_t min, int32_t max, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
  void filterblue(TBitmap& src, int32_t min, int32_t max, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
  void inverti(TBitmap& bit, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
  // Each channel the mean of itself and the inverted neighbour at the shift (inside the rectangle).
  void Embossgray(TBitmap& Bmp, int32_t xshift, int32_t yshift, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
  void AddColorNoise(TBitmap& clip, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t Amount);
  void AddMonoNoise(TBitmap& clip, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t Amount);
  void colornoise(TBitmap& bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t Amount);
  // fil 0 blurs both ways; 1 and 2 sharpen or darken against the right neighbour, 4 and 5 against
  // the pixel below; other values change nothing.
  void sharpen_blur(uint8_t fil, TBitmap& bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t intens);
  void soft(TBitmap& bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t intens);
  // Softens pixels darker than 150 with their four direct neighbours.
  void doantialias(TBitmap& bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t intens);
  // The lightness from the eight neighbours' means (c1..c8 clockwise from the upper left) and the
  // pixel's own lightness (c9), times intens percent.
  void filtroutente(TBitmap& bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t intens, int32_t c1,
                    int32_t c2, int32_t c3, int32_t c4, int32_t c5, int32_t c6, int32_t c7, int32_t c8, int32_t c9);

  // ---- Patterns, textures and relief (24-bit) ----
  // Cross-fades the right and bottom bands (percent / 2 of each side) into the left and top ones
  // and cuts those away: opposite edges then match.
  void makeseamless(TBitmap& bit, int32_t percent);
  // Doubles the tile with mirrored copies right, below and diagonally; percent is not used.
  void MakeSeamless_Symmetric(TBitmap& bmp, int32_t percent);
  // A turbulence below 1 or a scale of 0 changes nothing.
  void marble(TBitmap& src, double scale, int32_t turbulence);
  // Moves each pixel by its brightness; turbulence limited to 0..99, scale at least 1.
  void Plasma(TBitmap& dst, int32_t x1, int32_t y1, int32_t x2, int32_t y2, double scale, double turbulence);
  // Lays the texture (anchored at the bitmap's origin, repeated) over the rectangle with a legacy
  // mode (negative: 0) at intens percent.
  void texturize(int32_t blendtype, TBitmap& bit, const TBitmap& mytexture, int32_t intens, int32_t x1, int32_t y1,
                 int32_t x2, int32_t y2);
  // Embosses, greys and contrasts the texture itself, then stamps it over the rectangle.
  void bumpmap(TBitmap& bit, TBitmap& mytexture, int32_t intens, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
               int32_t xshift, int32_t yshift);
  void pixelshift(bool bBumpMap, int32_t shifttype, int32_t xshift, int32_t yshift, TBitmap& bit, int32_t x1,
                  int32_t y1, int32_t x2, int32_t y2, double bumpamount);
  // Every channel gains Round(amount * 1.8 * mask red / 255) (loses it for lighttype 1).
  void create3deffectfrommask(TBitmap& bit, const TBitmap& maskbit, int32_t lighttype, int32_t amount);
  // The bevel of a border: the darker of the inverted mask and the shifted mask, blurred.
  void createbordersfrommask(TBitmap& borderbit, const TBitmap& maskbit, int32_t xshift, int32_t yshift,
                             int32_t bumping);
  void Trace(TBitmap& src, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t intensity, int32_t soglia,
             int32_t cleanfactor);
  // Makes both 24-bit and the brush grey; the picture is otherwise unchanged.
  void brushstrokes(TBitmap& bit, TBitmap& brush, int32_t x1, int32_t y1, int32_t x2, int32_t y2);

  // ---- Frames, borders and texture fill (24-bit) ----
  // A frame of mycol, spessorex wide left and right and spessorey high top and bottom; the
  // texture (24-bit, where it reaches) blended over it with a legacy mode at transparency
  // texturetras (0..1); with b3D the frame and the picture inside get bevels.
  void cornice(TBitmap& bitmap, TColor mycol, int32_t spessorex, int32_t spessorey, const TBitmap* texturebitmap,
               double texturetras, uint8_t blendmode, bool b3D, int32_t lightdirection);
  // Grows the picture by borders of bordercolor: sin left, sup top, destro right, inf bottom.
  void bordi(TBitmap& bitmap, int32_t sin, int32_t sup, int32_t destro, int32_t inf, TColor bordercolor);
  // Tiles the texture (from the bitmap's origin) over the rectangle; makes both 24-bit.
  void texture(TBitmap& bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, TBitmap& mytexture);

  // ---- Tiles, pop-art tiles and mosaic (24-bit) ----
  // Three colours, dark to light, from the program's random generator.
  Tmultigradient GenerateWarholGradient() const;
  // Fills the rectangle of dest with reduced tiles of srcToTile (7 / amount of its size, less the
  // spacing); the pop-art variant recolours each tile through the gradient's first three
  // colours. An empty source or an amount below 1 changes nothing.
  void tile(TBitmap& dest, const TBitmap& srcToTile, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t amount,
            int32_t spacing, bool warholeffect, const Tmultigradient& warholGradient);
  // Bilinear resample of Src into Dst at Dst's size (both 24-bit), 15-bit fixed point.
  void SmoothResize_bis(const TBitmap& Src, TBitmap& Dst) const;
  // Blocks of size x size showing their top-left pixel; a size below 1 changes nothing.
  void Mosaic(TBitmap& Bm, int32_t size, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
  // The same with the block grid anchored at (ax, ay) instead of the rectangle's corner: blocks
  // lie at ax + k size, ay + k size and take the colour of their top-left pixel, read from the
  // picture also where it lies outside the rectangle, so a part of an area pixelates as the whole
  // area does.
  void Mosaic(TBitmap& Bm, int32_t size, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t ax, int32_t ay);

  // Draws one line of text into the 24-bit bitmap with the top-left corner of its work picture
  // at (posx, posy): the text is rendered anti-aliased, white on black, turned clockwise by
  // angle degrees, and its squared coverage blends mycolor in at opacity 1 - tras / 100. dimy is
  // the font height and dimx its average character width (0: the font's own), as a font cell
  // height is given (positive: the whole cell, negative: without internal leading). Returns the
  // work picture's size, which is the text's box plus the width of "g" as a margin.
  void MakeText(TBitmap& bitmap, int32_t& ReturnedWidth, int32_t& ReturnedHeight, const std::string& frase,
                const std::string& myfont, TFontStyles myfontstyle, TColor mycolor, int32_t posx, int32_t posy,
                int32_t dimy, int32_t dimx, int32_t angle, int32_t tras);
  void MakeText(TBitmap& bitmap, const std::string& frase, const std::string& myfont, TFontStyles myfontstyle,
                TColor mycolor, int32_t posx, int32_t posy, int32_t dimy, int32_t dimx, int32_t angle,
                int32_t tras);

  // The work picture's size MakeText returns, worked out from the font's measures without drawing
  // anything: what a caller checks before making a picture of the whole text.
  static void TextPictureSize(int64_t& W, int64_t& H, const std::string& frase, const std::string& myfont,
                              TFontStyles myfontstyle, int32_t dimy, int32_t dimx, int32_t angle);

  // Makes bitmap a text layer picture: 24-bit, twice the work picture's width and its height;
  // the left half is mycolor, the right half the text's coverage as a grey level, alphaconst
  // where the text covers fully and alphaNotconst outside it. posx, posy and tras have no effect.
  // The picture is as large as the whole text: the caller checks TextPictureSize first.
  void ConvertTextToBmp(TBitmap& bitmap, const std::string& frase, const std::string& myfont,
                        TFontStyles myfontstyle, TColor mycolor, int32_t posx, int32_t posy, int32_t dimy,
                        int32_t dimx, int32_t angle, int32_t tras, uint8_t alphaconst, uint8_t alphaNotconst);

  // Selects into cv the font built from myfont (name, styles, charset, colour) with height dimy and
  // average character width dimx (0: the font's own); with ruota, turned clockwise by angle degrees.
  void proftesto(TCanvas& cv, int32_t angle, int32_t dimy, int32_t dimx, bool ruota, const TFont& myfont);
  // The box of textstring's text turned by angle degrees (the plain text size at angle 0).
  void GetTextsize(int32_t& textw, int32_t& texth, const std::string& textstring, int32_t angle, int32_t fontw,
                   int32_t fonth, const std::string& fontname);

  // ---- drawing primitives (on the bitmap's canvas with its pen and brush)
  // An anti-aliased line under the pen's own line (pen widths above 1: the anti-aliased line is
  // the even width below the pen's).
  void myLine(TBitmap& bitmap, int32_t xStart, int32_t yStart, int32_t xEnd, int32_t yEnd);
  // Anti-aliased with the pen, a round end.
  void smoothedline(TBitmap& bitmap, int32_t xStart, int32_t yStart, int32_t xEnd, int32_t yEnd);
  void smoothedpolyline(TBitmap& bitmap, std::span<const TPoint> points);
  // The closed outline (anti-aliased), filled with the canvas brush unless it is clear.
  void smoothedpolygon(TBitmap& bitmap, std::span<const TPoint> points);
  // fcolor blended through the coverage of a myLine, within dim pixels of the line's start.
  void RenderLine(TBitmap& bitmap, int32_t dim, int32_t xStart, int32_t yStart, int32_t xEnd, int32_t yEnd,
                  TColor fcolor);
  void RenderPolygon(TBitmap& bitmap, std::span<const TPoint> points, int32_t dim, TColor fcolor);
  // max(3, Round(pen width * 1.25) + (width + height) div 300).
  int32_t GetArrowRadius(TBitmap& bitmap);
  // count vertices around centre, vertex 0 pointing from the centre in the direction fromPt ->
  // toPt. False (points untouched) for count < 3, radius 0 or fewer than count points; false with
  // every point set to fromPt when fromPt = toPt.
  bool GetRegularPolygonPoints(std::span<TPoint> points, int32_t count, TPoint centre, int32_t radius, TPoint fromPt,
                               TPoint toPt);
  // The arrow head's three vertices around the line's end (points must hold three).
  bool GetArrowPoints(std::span<TPoint> points, TBitmap& bitmap, int32_t xStart, int32_t yStart, int32_t xEnd,
                      int32_t yEnd);
  // A canvas line with a filled triangular head; myArrow: myLine and a smoothed head; smoothedArrow:
  // smoothedline and a smoothed head. The heads are filled with the canvas brush colour.
  void DrawArrow(TBitmap& bitmap, int32_t xStart, int32_t yStart, int32_t xEnd, int32_t yEnd);
  void myArrow(TBitmap& bitmap, int32_t xStart, int32_t yStart, int32_t xEnd, int32_t yEnd);
  void smoothedArrow(TBitmap& bitmap, int32_t xStart, int32_t yStart, int32_t xEnd, int32_t yEnd);
  // count + 1 points of the ellipse turned by angle degrees (the last equals the first); nothing
  // when points holds fewer or count < 1.
  void Ellipsegetpoints(std::span<TPoint> points, int32_t count, int32_t cx, int32_t cy, int32_t rx, int32_t ry,
                        int32_t angle);
  // pen width + 1 nested one-pixel dash-dot rectangles; pen and brush settings kept.
  void makeDashdotRect(TCanvas& thecanvas, const TRect& therect);
  // Dabs of the 24-bit gray brush (its red byte: 0 paints fully, 255 not at all) along the path
  // into the 24-bit target, every step pixels, each pixel taken with probability density (the
  // program's generator); usepattern raises the brush level by the pattern's tiles.
  void Strokepath(TColor color, std::span<const TPoint> points, int32_t step, double density, const TBitmap& brush,
                  bool usepattern, const TBitmap* pattern, TBitmap& target);
  // An anti-aliased ellipse; with pen widths above 1 a ring of that width whose inside is
  // cleared to trascolor, then filled with brushcolor in brushstyle unless it is clear.
  void smoothedellipse(TBitmap& thebmp, int32_t x1, int32_t y1, int32_t x2, int32_t y2, TBrushStyle brushstyle,
                       TColor brushcolor, TColor trascolor);

  // ---- light studio: a coloured light of LightType 0 elliptic spot, 1 double beam, 2 supernova,
  // 3 double supernova centred at (xc, yc), over the rectangle (x2, y2 excluded) of a 24-bit
  // picture. Supernova rays come from the program's generator.
  void lightstudio(int32_t LightType, TBitmap& bit, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t xc,
                   int32_t yc, TColor LightColor, int32_t ColorAmt, int32_t LightLum, int32_t Fading,
                   TBlendLightMode BlendLightMode, int32_t GlobalLight,
                   const TLightStudio_Info_EllipticSpot& EllipticSpot_Info,
                   const TLightStudio_Info_DoubleBeam& DoubleBeam_Info, const TLightStudio_Info_SNova& SNova_Info);

  // maskbit becomes a 24-bit picture of (A, A, A) from each alpha byte A of the 32-bit bit, which
  // then becomes 24-bit (alpha dropped).
  void convert32to24bit(TBitmap& bit, TBitmap& maskbit);
  // The same with maskbit 8-bit with the grey palette, the alpha bytes as values.
  void convert32to24_8_bit(TBitmap& bit, TBitmap& maskbit);
  // Paints the white and grey ($808080) checkerboard that stands for transparency: boxes of
  // boxwidth (-1: a tenth of GenRect's smaller side, rounded, at least 1) laid from GenRect's
  // top-left plus the offsets, rows alternating their first colour (the first row starts white);
  // only boxes touching Boundrect are painted, clipped to it. The canvas brush keeps the last colour.
  void makebackground(TBitmap& bit, const TRect& GenRect, const TRect& Boundrect, int32_t boxwidth,
                      int32_t offsetx, int32_t offsety);

private:
  TBlendingEngine* fBlendingEngine;
  std::unique_ptr<TBlendingEngine> fOwnBlendingEngine;
};
