// A grid of 8-bit weights placed over a rectangle of a picture: selections, layer masks and the
// masks that restrict or fade an effect.
#pragma once

#include <cstdint>

#include "BEClassesLibrary.h"

enum TBEMaskEqualizeMode { eqm_None, eqm_equalize, eqm_Stretch };
enum TBE_EdgeType : int { et_1, et_2, et_sobel, et_canny, et_gblurdiff };

struct tFillRecord {
  bool fill_x = false;
  bool fill_y = false;
};

// Element [row][column] covers picture pixel (X1 + column, Y1 + row); 255 (or 1 in a 1-bit
// mask) is fully selected. Every operation that loads values builds them aside first, so an
// error leaves the mask as it was.
class TBEMask : public TObject {
public:
  int32_t Width() const { return fWidth; }
  int32_t Height() const { return fHeight; }
  int32_t X1() const { return fX1; }
  int32_t Y1() const { return fY1; }
  int32_t X2() const { return fX2; }
  int32_t Y2() const { return fY2; }
  int32_t BitsperPixel() const { return fBitsperpixel; }
  void SetX1(int32_t v) { fX1 = v; fX2 = fX1 + fWidth - 1; }
  void SetY1(int32_t v) { fY1 = v; fY2 = fY1 + fHeight - 1; }
  const TbeMaskarray& Values() const { return fmaskarray; }

  void Define(int32_t theWidth, int32_t theHeight, int32_t The_x1, int32_t The_y1, uint8_t blankValue);
  // Keeps the values that still fit; new ones are 0.
  void ReDefine(int32_t theWidth, int32_t theHeight, int32_t The_x1, int32_t The_y1);
  // Mask coordinates, unchecked: callers stay inside the grid.
  uint8_t GetValue(int32_t x, int32_t y) const { return fmaskarray[static_cast<size_t>(y)][static_cast<size_t>(x)]; }
  bool GetValue_bool(int32_t x, int32_t y) const { return GetValue(x, y) != 0; }
  void SetValue(int32_t x, int32_t y, uint8_t value) { fmaskarray[static_cast<size_t>(y)][static_cast<size_t>(x)] = value; }
  void SetValue_bool(int32_t x, int32_t y, bool value) { SetValue(x, y, value ? 1 : 0); }

  // pf8bit only; placement kept.
  void LoadFrom8bitBMP(const TBitmap* thebmp, bool Inverted = false);
  void Saveto8bitBMP(TBitmap& thebmp, bool Inverted = false) const;
  // The mean of the processed channels (255 minus it when inverted); placement kept. Any mode
  // but eqm_None equalises a copy of the bitmap first.
  void LoadfromBMP(const TBitmap* thebmp, bool bInvertMAsk, TBEMaskEqualizeMode bEqMode);

  // Masks from pixel values: the whole bitmap, 8 bits, placement (0, 0). A nil, unsupported or
  // empty bitmap leaves the mask unchanged.
  // The edges of a copy loaded with LoadfromBMP, placement kept; UsmAmt and bEqMode are not used.
  void GetFromBMPEdges(const TBitmap* thebmp, double UsmRadius, double UsmAmt, bool bInvertMAsk,
                       TBEMaskEqualizeMode bEqMode, TBE_EdgeType edgeType);
  // The same mask from a copy the caller no longer needs: the edges are found in it (it is left
  // holding them), so no second copy is made.
  void GetFromBMPEdgesOfCopy(TBitmap* copy, double UsmRadius, bool bInvertMAsk, TBE_EdgeType edgeType);
  // The edges of the convolution preset 13, blurred by 2, loaded with LoadfromBMP (bEqMode
  // applies); placement kept.
  void GetFromBMPEdges_old(const TBitmap* thebmp, bool bInvertMAsk, TBEMaskEqualizeMode bEqMode);
  void GetFromSimpleColorMatch(const TBitmap* thebmp, TColor thecolor, bool bInvertMAsk, TBEMaskEqualizeMode bEqMode);
  // 24- and 32-bit bitmaps.
  void GetFromColorMatch(const TBitmap* thebmp, TColor thecolor, float sel_Hue, float sel_Sat, float sel_Lum,
                         bool bInvertMAsk, TBEMaskEqualizeMode bEqMode);
  void GetFromBMPSaturation(const TBitmap* thebmp, bool bInvertMAsk, TBEMaskEqualizeMode bEqMode);
  void GetFromBMPThreshold(const TBitmap* thebmp, int32_t min_thresh, int32_t max_thresh,
                           const TbeBGRAboolArray& Channels, bool bInvertMAsk, TBEMaskEqualizeMode bEqMode);
  // A soft ramp from 0 at the minimum to 255 at the maximum; 0 outside.
  void GetFromBMPThreshold_Gray(const TBitmap* thebmp, int32_t min_thresh, int32_t max_thresh,
                                const TbeBGRAboolArray& Channels, bool bInvertMAsk, TBEMaskEqualizeMode bEqMode);
  void GetFromBMPShadowsThresh(const TBitmap* thebmp, int32_t sh_thresh, bool bInvertMAsk, TBEMaskEqualizeMode bEqMode);
  void GetFromBMPHilightsThresh(const TBitmap* thebmp, int32_t hi_thresh, bool bInvertMAsk,
                                TBEMaskEqualizeMode bEqMode);

  // Reshaping.
  void Contrast(int32_t amount);
  void Invert();
  // Fills zeros enclosed by runs at least two elements thick, row- and column-wise.
  void FillHoles();
  void Blur(float radius);
  void Resize(int32_t newW, int32_t newH);
  // The mask's grey limits stretched to 0..255; a flat mask stays.
  void AutoStretch();
  // The values equalised through a 24-bit copy.
  void Equalize();

  // Masks from local tone statistics: the whole bitmap, 8 bits, placement (0, 0) unless said
  // otherwise; a nil, unsupported or empty bitmap leaves the mask unchanged. bDownsample works on
  // a copy with its longer side halved (at least 300 pixels) and samples the map back.
  // High in dark regions, weighted by the pixel's own darkness.
  void GetFromBMPShadows(const TBitmap* thebmp, int32_t radius, bool bInvertMAsk, TBEMaskEqualizeMode bEqMode,
                         bool bDownsample);
  void GetFromBMPMidtones(const TBitmap* thebmp, int32_t radius, bool bInvertMAsk, TBEMaskEqualizeMode bEqMode,
                          bool bDownsample);
  void GetFromBMPHilights(const TBitmap* thebmp, int32_t radius, bool bInvertMAsk, TBEMaskEqualizeMode bEqMode,
                          bool bDownsample);
  void GetFromBMPShadows_Midtones(const TBitmap* thebmp, int32_t radius, bool bInvertMAsk,
                                  TBEMaskEqualizeMode bEqMode, bool bDownsample);
  // High where the picture varies locally (inverted: where it is flat); bEqMode is not used.
  void GetFromBMPLumVar(const TBitmap* thebmp, int32_t radius, bool bInvertMAsk, TBEMaskEqualizeMode bEqMode,
                        bool bDownsample);
  void GetFromBMPHueVar(const TBitmap* thebmp, int32_t radius, bool bInvertMAsk, TBEMaskEqualizeMode bEqMode,
                        bool bDownsample);
  // The local mean, stretched to 0..255; bEqMode is not used.
  void GetFromBMPContrast(const TBitmap* thebmp, int32_t radius, bool bInvertMAsk, TBEMaskEqualizeMode bEqMode,
                          bool bDownsample);
  // The local share of pixels whose level lies in range_min..range_max (a soft ramp across the
  // range with bProgressive).
  void GetFromBMPToneRange(const TBitmap* thebmp, bool bProgressive, int32_t range_min, int32_t range_max,
                           int32_t radius, bool bInvertMAsk, TBEMaskEqualizeMode bEqMode, bool bDownsample);
  // High where a pixel stands out from the mean of its surroundings; always at full size
  // (bDownsample and bEqMode are not used).
  void GetFromBMPLocalThreshold(const TBitmap* thebmp, int32_t radius, bool bInvertMAsk,
                                TBEMaskEqualizeMode bEqMode, bool bDownsample);
  // The tone map (BE_GetToneMap); placement kept; bEqMode is not used.
  void GetFromBMPToneMapped(const TBitmap* thebmp, int32_t radius, int32_t amount, bool bInvertMAsk,
                            TBEMaskEqualizeMode bEqMode, bool bDownsample);
  // The discrete-zone map; placement kept; bInvertMAsk and bEqMode are not used.
  void GetFromBMPToneMapped_DiscreteZones(const TBitmap* thebmp, int32_t zonescount, bool bInvertMAsk,
                                          TBEMaskEqualizeMode bEqMode);

  // Blends Source into Dest through the mask at the mask's placement. Dest keeps its format (and
  // the alpha of a 32-bit Dest): 24- and 32-bit pictures mix freely, 8- and 16-bit ones only with
  // their own format; any other pair is refused and Dest stays as it is.
  void CopyBitmap(TBitmap* Dest, const TBitmap* Source, int32_t amount, Tbeblendmode blendmode,
                  bool alignSourcetoMask, bool bInverted);

private:
  void TakeToneMap(const TBitmap& map, bool bInvertMAsk, TBEMaskEqualizeMode bEqMode);
  void TakeValues(TBEMask& other, int32_t x1, int32_t y1);
  void VariationMask(const TBitmap* thebmp, int32_t radius, uint8_t type, double blurTiles, bool bInvertMAsk,
                     bool bDownsample);
  // Makes the values of the whole bitmap aside and takes them only when all are done.
  template <typename TValue>
  bool Generate(const TBitmap* thebmp, bool colourOnly, bool bInvertMAsk, bool keepPlacement, const TValue& Value);

  TbeMaskarray fmaskarray;
  int32_t fWidth = 0;
  int32_t fHeight = 0;
  int32_t fBitsperpixel = 8;
  int32_t fX1 = 0, fY1 = 0, fX2 = 0, fY2 = 0;
};
