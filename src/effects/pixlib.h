// The effects library: picture effects on plain 24-bit bitmaps. So far it holds the text
// renderer that text layers, their hit test and the composition use.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "imaging/core/BlendingEngine.h"
#include "platform/Graphics.h"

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

  // Makes bitmap a text layer picture: 24-bit, twice the work picture's width and its height;
  // the left half is mycolor, the right half the text's coverage as a grey level, alphaconst
  // where the text covers fully and alphaNotconst outside it. posx, posy and tras have no effect.
  void ConvertTextToBmp(TBitmap& bitmap, const std::string& frase, const std::string& myfont,
                        TFontStyles myfontstyle, TColor mycolor, int32_t posx, int32_t posy, int32_t dimy,
                        int32_t dimx, int32_t angle, int32_t tras, uint8_t alphaconst, uint8_t alphaNotconst);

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
