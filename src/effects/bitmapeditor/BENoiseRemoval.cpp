// Noise removal of the editor: each tool smooths a copy of the rectangle and blends it back
// through a mask of where the smoothing may act.
#include <cmath>

#include "BEEditRows.h"
#include "BEMask.h"
#include "imaging/core/ColorSpaces.h"
#include "imaging/core/GaussianBlur.h"

namespace {

// The corner is inclusive, as edit rectangles are here: a 100 x 50 bitmap gives (0, 0, 99, 49).
TRect WholeOf(const TBitmap& b) { return Rect(0, 0, b.Width() - 1, b.Height() - 1); }

// The core blur of radius r; 32-bit copies are blurred through the same kernel (the core routine
// takes 8 and 24 bits only, and a copy left sharp would make the tools do nothing on layers).
void Blur(TBitmap& b, double r) {
  // Written as a negated test so that a NaN radius also leaves the bitmap alone, along with zero
  // and negative ones.
  if (!(r > 0) || b.Empty()) return;
  if (b.PixelFormat() != pf32bit) {
    GaussianBlurBitmap(b, r);
    return;
  }
  TGaussianKernel kernel;
  MakeGaussianKernel(r, kernel);
  std::vector<int32_t> w(static_cast<size_t>(2 * kernel.r + 1));
  // The kernel keeps its centre weight at index 100, while the convolution takes a dense row of 2r
  // + 1 weights, so the used part is shifted down to start at 0.
  for (int32_t k = -kernel.r; k <= kernel.r; ++k) w[static_cast<size_t>(k + kernel.r)] = kernel.w[100 + k];
  SeparableConvolveInPlace(b.Bits(), b.RowBytes(), b.Width(), b.Height(), 4, w);
}

}  // namespace

// Everything grows with width plus height and is capped where cost matters. For 3000 x 2000, s is
// 5000: strong gives a pre-blur of 2.5625 and a filter size of min(21, 20) = 20, normal a pre-blur
// of about 2.67 and min(18, 15) = 15. The size divisions are integer ones, so they truncate before
// the 1 is added.
TBE_RemoveNoiseSettings BE_RemoveNoiseAutoSettings(int32_t W, int32_t H, tbe_RemoveNoise_Amount_Type amount) {
  const int32_t s = W + H;
  TBE_RemoveNoiseSettings r;
  switch (amount) {
    case rna_Strong: r = {s / 3200.0f + 1, 35, static_cast<uint32_t>(std::min(s / 250 + 1, 20)), 70, et_gblurdiff}; break;
    case rna_Normal: r = {s / 3000.0f + 1, 25, static_cast<uint32_t>(std::min(s / 280 + 1, 15)), 50, et_2}; break;
    case rna_Subtle: r = {s / 2800.0f + 1, 20, static_cast<uint32_t>(std::min(s / 300 + 1, 12)), 30, et_2}; break;
    case rna_verysubtle: r = {s / 3400.0f + 1, 15, static_cast<uint32_t>(std::min(s / 350 + 1, 10)), 10, et_2}; break;
  }
  return r;
}

// Replaces a pixel by its blurred value only as far as the two have a similar channel sum. The
// comparison is on sums, so a pure colour deviation such as (120, 80, 100) against (100, 100, 100)
// counts as no difference and is smoothed fully, while a brightness edge is kept.
void Tbitmapeditor::_RemoveRGBNoise(TBitmap* bitmap, TRect editrect, float radius) {
  TbeEditArea a;
  if (!BE_BeginEdit(bitmap, editrect, befAnyFormat, a)) return;
  // The loops leave out one pixel at the left and top and two at the right and bottom, so a side
  // of 4 is the shortest with anything to process.
  if (a.index == 1 || a.x2 - a.x1 + 1 < 4 || a.y2 - a.y1 + 1 < 4) return;
  TBitmap B;
  BE_CopyBitmapRect(B, *bitmap, editrect);
  Blur(B, radius);
  const int32_t n = a.lastChannel + 1;
  TbeEditArea inner = a;
  inner.y1 = a.y1 + 1;
  inner.y2 = a.y2 - 2;
  // A row reads only itself and the blurred copy, which nobody writes, so the result does not
  // depend on the order in which rows are handled.
  BE_RunRows(*this, inner, true, [&](int32_t y, uint8_t* row) {
    const auto* brow = static_cast<const uint8_t*>(B.ScanLine(y - a.y1));
    for (int32_t x = a.x1 + 1; x <= a.x2 - 2; ++x) {
      uint8_t* p = row + x * a.bpp;
      const uint8_t* q = brow + (x - a.x1) * a.bpp;
      int32_t sP = 0, sB = 0;
      for (int32_t c = 0; c < n; ++c) {
        sP += p[c];
        sB += q[c];
      }
      // Sums 10 apart give l = 50 and w = 205, so 100 against a blurred 110 becomes 27550 / 255 =
      // 108. From a difference of 51 on, w is 0 and the pixel stays as it is.
      const int32_t l = 5 * std::abs(sP - sB);
      const int32_t w = std::max(0, 255 - l);
      for (int32_t c = 0; c < n; ++c) p[c] = static_cast<uint8_t>((p[c] * (255 - w) + q[c] * w) / 255);
    }
  });
}

void Tbitmapeditor::_RemoveRGBNoiseWeighted(int32_t amount, TBitmap* bitmap, TRect editrect) {
  TbeEditArea a;
  if (!BE_BeginEdit(bitmap, editrect, befAnyFormat, a)) return;
  TBitmap C;
  BE_CopyBitmapRect(C, *bitmap, editrect);
  // The radius follows the size of the whole picture, not of the rectangle, so a small selection
  // is treated like the full image: 3000 x 2000 gives 2.5. The cleaning runs on the copy so that
  // amount can fade it into the picture afterwards.
  _RemoveRGBNoise(&C, WholeOf(C), static_cast<float>((bitmap->Width() + bitmap->Height()) / 2000.0));
  _Blend(&C, bitmap, TPoint{a.x1, a.y1}, editrect, amount, blmnormal, 127);
}

// Builds two edge masks, MF with a radius taken from the picture size and ME with the pre-blur
// radius, then smooths luminance, colour or both in D. The picture itself is written only by the
// last line, so each earlier copy of it is still the untouched original.
void Tbitmapeditor::_RemoveNoise(TBitmap* bitmap, TRect editrect, float preblur_radius, double BilFilter_Sigma,
                                 uint32_t BilFilter_Size, int32_t SimplifyFilter_amt, TBE_EdgeType EdgeType,
                                 tbe_RemoveNoiseType removenoise_type) {
  TbeEditArea a;
  if (!BE_BeginEdit(bitmap, editrect, befAnyFormat, a)) return;
  const double E = (bitmap->Width() + bitmap->Height()) / 4000.0 + 1;
  // Each step's copy is made when it is needed and dropped when it is done, so that fewer
  // whole-picture buffers are alive at once.
  // Where the picture has no edges: only there the result replaces the picture.
  TBEMask MF;
  {
    TBitmap P;
    BE_CopyBitmapRect(P, *bitmap, editrect);
    // Inverted, so the mask is high away from edges. P is left holding the edges and is not used
    // again.
    MF.GetFromBMPEdgesOfCopy(&P, E, true, et_2);
  }
  // The mask was built from a copy starting at (0, 0); moving it to the rectangle's corner makes
  // it line up with the picture in the last step.
  MF.SetX1(a.x1);
  MF.SetY1(a.y1);
  TBitmap D;
  {
    TBitmap P;
    BE_CopyBitmapRect(P, *bitmap, editrect);
    _GaussianBlur(&P, WholeOf(P), preblur_radius + 1.0);
    // Grain varies the luminance locally: there the copy starts pre-blurred, so that the edge mask
    // below finds the picture's edges and not the grain.
    TBEMask MV;
    // The window is wider than the pre-blur, with a pre-blur of 2.5625 giving 13 + 2 = 15, and the
    // variation is measured on the blurred copy P. Not inverted, so P enters D where variation is
    // high.
    MV.GetFromBMPLumVar(&P, static_cast<int32_t>(std::nearbyint(preblur_radius * 5.0f)) + 2, false, eqm_None, true);
    MV.SetX1(0);
    MV.SetY1(0);
    BE_CopyBitmapRect(D, *bitmap, editrect);
    MV.CopyBitmap(&D, &P, 255, blmnormal, false, false);
  }
  TBEMask ME;
  // This overwrites D with the edges, which is why D is copied from the picture again before the
  // smoothing starts.
  ME.GetFromBMPEdgesOfCopy(&D, preblur_radius, true, EdgeType);
  ME.SetX1(0);
  ME.SetY1(0);
  BE_CopyBitmapRect(D, *bitmap, editrect);
  // Clamped before the unsigned cast, since a negative radius would otherwise turn into a huge
  // brush. A pre-blur of 2.5625 gives 3.84, rounded to 4.
  const auto brush = static_cast<uint32_t>(std::max(0L, std::lrint(1.5 * preblur_radius)));
  // With rn_LumChroma both branches run in this order, and the colour step then works on the D
  // that the luminance step has already smoothed.
  if (removenoise_type == rn_Lum || removenoise_type == rn_LumChroma) {
    _ImgSrc_BilateralFilter(&D, WholeOf(D), BilFilter_Size, 0, BilFilter_Sigma);
    TBitmap M;
    BE_CopyBitmapRect(M, D, WholeOf(D));
    _ImgSrc_OilPAint(&M, WholeOf(M), brush, 12);
    // The bilateral result covers all of D, but the painted simplification is added only away from
    // edges and only by SimplifyFilter_amt.
    ME.CopyBitmap(&D, &M, SimplifyFilter_amt, blmnormal, false, false);
  }
  if (removenoise_type == rn_Chroma || removenoise_type == rn_LumChroma) {
    // The smoothed colour taken under the picture's own luma.
    TBitmap K;
    BE_CopyBitmapRect(K, D, WholeOf(D));
    _ImgSrc_OilPAint(&K, WholeOf(K), brush, 10);
    // The colour blur is twice the pre-blur but at most 5, so a pre-blur of 2.5625 already reaches
    // the cap.
    _GaussianBlur(&K, WholeOf(K), std::min(2.0 * preblur_radius, 5.0));
    ME.CopyBitmap(&D, &K, 255, blmRemoveChromaNoise, false, false);
  }
  TBitmap F;
  BE_CopyBitmapRect(F, *bitmap, editrect);
  // D enters a fresh original through ME, and the outcome enters the picture through MF. A pixel
  // is therefore replaced fully only where both masks are at 255; an edge found at either radius
  // protects it.
  ME.CopyBitmap(&F, &D, 255, blmnormal, false, false);
  MF.CopyBitmap(bitmap, &F, 255, blmnormal, true, false);
}

void Tbitmapeditor::_RemoveNoise_AUTO(TBitmap* bitmap, TRect editrect, tbe_RemoveNoiseType removenoise_type,
                                      tbe_RemoveNoise_Amount_Type remove_Amount_type) {
  // Checked here because the settings read the bitmap's size before _RemoveNoise makes its own
  // checks.
  if (!bitmap) return;
  const TBE_RemoveNoiseSettings s = BE_RemoveNoiseAutoSettings(bitmap->Width(), bitmap->Height(), remove_Amount_type);
  _RemoveNoise(bitmap, editrect, s.preblur_radius, s.BilFilter_Sigma, s.BilFilter_Size, s.SimplifyFilter_amt,
               s.EdgeType, removenoise_type);
}

// Mixes the original with a blurred copy, using the softened brightness of the picture as the
// mask. JaBig takes larger radii for both the mask and the blur.
void Tbitmapeditor::_RemoveJpegArtefacts(TBitmap* bitmap, TRect editrect, TbeJpegArtefactsmode mode) {
  TbeEditArea a;
  if (!BE_BeginEdit(bitmap, editrect, befAnyFormat, a)) return;
  if (a.index == 1) return;
  const double r1 = mode == JaBig ? 2.0 : 0.4, r2 = mode == JaBig ? 4.0 : 0.8;
  TBitmap G;
  BE_CopyBitmapRect(G, *bitmap, editrect);
  if (G.PixelFormat() != pf8bit) G.SetPixelFormat(pf8bit);
  Blur(G, r1);
  TBEMask mask;
  mask.LoadfromBMP(&G, false, eqm_None);
  TBitmap C, S;
  BE_CopyBitmapRect(C, *bitmap, editrect);
  S.Assign(C);
  // The blur is done in 24 bits, then S returns to C's format, because CopyBitmap refuses an 8- or
  // 16-bit picture paired with another format.
  if (S.PixelFormat() != pf24bit) S.SetPixelFormat(pf24bit);
  Blur(S, r2);
  if (S.PixelFormat() != C.PixelFormat()) S.SetPixelFormat(C.PixelFormat());
  // The original goes over the blurred copy here, not the reverse: where the mask is 255 the
  // original stays, where it is 0 the blur remains.
  mask.CopyBitmap(&S, &C, 255, blmnormal, false, false);
  BE_DrawBack(*bitmap, S, a.x1, a.y1);
}

// One selectivity serves both hue and saturation; a negative one selects the defaults of
// _SmoothByColor.
void Tbitmapeditor::_Skin_Cleanup(TBitmap* bitmap, TRect EditRect, TColor skin_tone, double smooth_radius,
                                  float selectivity, int32_t strength) {
  _SmoothByColor(bitmap, EditRect, skin_tone, smooth_radius, selectivity, selectivity, -1, strength);
}

// Two masks in turn limit the effect: first a colour match decides where C2 takes the blur, then
// an edge mask decides where C2 reaches the picture. C0 stays unmodified throughout because both
// masks are computed from it.
void Tbitmapeditor::_SmoothByColor(TBitmap* bitmap, TRect EditRect, TColor aColor, double smooth_radius,
                                   float Selectivity_HUE, float Selectivity_SAT, float /*Selectivity_LUM*/,
                                   int32_t strength) {
  TbeEditArea a;
  if (!BE_BeginEdit(bitmap, EditRect, befAnyFormat, a)) return;
  const float selHue = Selectivity_HUE < 0 ? 0.7f : Selectivity_HUE;
  const float selSat = Selectivity_SAT < 0 ? 0.5f : Selectivity_SAT;
  TBitmap C0, C1, C2;
  BE_CopyBitmapRect(C0, *bitmap, EditRect);
  C1.Assign(C0);
  C2.Assign(C0);
  TBEMask mask;
  mask.GetFromColorMatch(&C0, aColor, selHue, selSat, 0, false, eqm_None);
  Blur(C1, smooth_radius);
  // Works out to 55 + strength, so 45 gives 100 and 200 gives the full 255; strength has to stay
  // at or below 200 for the value to fit the byte.
  const int32_t g = static_cast<uint8_t>(static_cast<int32_t>(std::nearbyint(255 - (1 - strength / 200.0) * 200)));
  mask.CopyBitmap(&C2, &C1, g, blmDissolve, false, false);
  // A second, weaker pass of the same blur on top of the dissolve; with g = 100 it runs at 70.
  mask.CopyBitmap(&C2, &C1, static_cast<int32_t>(std::nearbyint(g * 0.7)), blmnormal, false, false);
  // The colour mask has done its work, so the same object is reloaded with the edges, inverted to
  // keep them sharp.
  mask.GetFromBMPEdges(&C0, smooth_radius / 10 + 1, 3.0, true, eqm_equalize, et_sobel);
  mask.SetX1(a.x1);
  mask.SetY1(a.y1);
  mask.CopyBitmap(bitmap, &C2, 255, blmnormal, true, false);
}

void Tbitmapeditor::_ApplyChromaticAberration_Correction(TBitmap* bitmap, int32_t edgesize) {
  TbeEditArea a;
  // The nil test comes first because WholeOf already dereferences the bitmap.
  if (!bitmap || !BE_BeginEdit(bitmap, WholeOf(*bitmap), befColourOnly, a)) return;
  TBitmap B;
  B.Assign(*bitmap);
  Blur(B, 6.0 * edgesize);
  BE_RunRows(*this, a, true, [&](int32_t y, uint8_t* row) {
    const auto* brow = static_cast<const uint8_t*>(B.ScanLine(y));
    for (int32_t x = a.x1; x <= a.x2; ++x) {
      uint8_t* p = row + x * a.bpp;
      const uint8_t* q = brow + x * a.bpp;
      int32_t s = 0;
      // An approximate grey: (200, 100, 60) gives 66 + 33 + 20 = 119. It is taken before the loop
      // below changes the channels.
      for (int32_t c = 0; c < 3; ++c) s += static_cast<int32_t>(std::nearbyint(p[c] * 0.33));
      float h = 0, l = 0, sat = 0, h2 = 0, l2 = 0, sat2 = 0;
      RGBToHSL(p[2], p[1], p[0], h, l, sat);
      RGBToHSL(q[2], q[1], q[0], h2, l2, sat2);
      // Weighs the pixel against the hue and saturation of its blurred surroundings, but with its
      // own lightness.
      const float w = HueRangeWeight(p[2], p[1], p[0], h2, sat2, l, 0.9f, 0.3f);
      // The share of grey: w = 1 keeps the pixel's colour and w = 0 makes it grey. At w = 0.5, k
      // is 0.75, so a channel of 200 with a grey of 120 becomes 140.
      const double k = 1.0 - static_cast<double>(w) * w;
      for (int32_t c = 0; c < 3; ++c)
        p[c] = IntToByte(static_cast<int32_t>(std::nearbyint((s - p[c]) * k + p[c])));
    }
  });
}

void Tbitmapeditor::_RemoveChromaticAberration1(TBitmap* bitmap, TRect EditRect, int32_t EdgesSize) {
  TbeEditArea a;
  if (!BE_BeginEdit(bitmap, EditRect, befAnyFormat, a)) return;
  TBitmap D, K;
  BE_CopyBitmapRect(D, *bitmap, EditRect);
  // Taken before the sharpening turns D into a detail image; K has to start from the real picture.
  K.Assign(D);
  // Only strong local detail survives; its saturated part is the colour fringes.
  _UnsharpMask(&D, WholeOf(D), EdgesSize, 80.0f, blmdifference, 80, 0, 0, 60);
  TBEMask mask;
  mask.GetFromBMPSaturation(&D, false, eqm_equalize);
  _ApplyChromaticAberration_Correction(&K, EdgesSize);
  mask.SetX1(a.x1);
  mask.SetY1(a.y1);
  // The corrected copy is used only where the detail was saturated, so colours elsewhere stay.
  mask.CopyBitmap(bitmap, &K, 255, blmnormal, true, false);
}

void Tbitmapeditor::_RemoveChromaticAberration2(TBitmap* bitmap, TRect EditRect, int32_t EdgesSize,
                                                int32_t Selectivity) {
  TbeEditArea a;
  if (!BE_BeginEdit(bitmap, EditRect, befAnyFormat, a)) return;
  // Equals 60 + 0.6 x Selectivity: 0 gives 60, 50 gives 90 and 100 gives 120. A higher value
  // leaves fewer, stronger edges in the mask.
  const int32_t T = static_cast<int32_t>(
      std::nearbyint((1 - Selectivity / 100.0) * 60 + (static_cast<int64_t>(Selectivity) * 120) / 100.0));
  TBitmap K;
  BE_CopyBitmapRect(K, *bitmap, EditRect);
  // Computed once, before the loop starts changing the picture; both passes blend in this same
  // result.
  _RemoveChromaticAberration1(&K, WholeOf(K), EdgesSize);
  // Shifting both ways along the diagonal covers both sides of an edge. The second pass measures
  // the picture as the first one left it.
  for (const int32_t d : {-EdgesSize, EdgesSize}) {
    // The picture against its shifted self is bright along the edges.
    TBitmap S;
    BE_CopyBitmapRect(S, *bitmap, EditRect);
    _PixelShift(&S, WholeOf(S), d, d, blmdifference);
    uint8_t lo = 0, hi = 255, av = 0;
    Getgrayautohistogramvalues(&S, WholeOf(S), lo, hi, av);
    // The levels are stretched first so that T cuts at a comparable strength in low- and
    // high-contrast pictures.
    _grayhistostretch(&S, WholeOf(S), lo, hi);
    _CutBelowThreshold(&S, WholeOf(S), static_cast<uint8_t>(std::clamp(T, 0, 255)), false);
    TBEMask mask;
    mask.LoadfromBMP(&S, false, eqm_equalize);
    mask.SetX1(a.x1);
    mask.SetY1(a.y1);
    mask.CopyBitmap(bitmap, &K, 255, blmnormal, true, false);
  }
}

void Tbitmapeditor::_Selective_BilateralFilter(TBitmap* bitmap, TRect EditRect, uint32_t FilterSize,
                                               uint32_t FilterType, double Sigma, int32_t Selectivity) {
  TbeEditArea a;
  if (!BE_BeginEdit(bitmap, EditRect, befAnyFormat, a)) return;
  // FilterSize at selectivity 0 down to 1 at 100.
  const int64_t r = (static_cast<int64_t>(Selectivity) + static_cast<int64_t>(FilterSize) * (100 - Selectivity)) / 100;
  TBitmap C;
  BE_CopyBitmapRect(C, *bitmap, EditRect);
  // The filter acts where the copy is flat, not where a pixel stands out.
  TBEMask mask;
  mask.GetFromBMPLocalThreshold(&C, static_cast<int32_t>(std::clamp<int64_t>(r, INT32_MIN, INT32_MAX)), true,
                                eqm_None, true);
  mask.SetX1(a.x1);
  mask.SetY1(a.y1);
  // Has to follow the mask, since it overwrites the copy the mask is measured on.
  _ImgSrc_BilateralFilter(&C, WholeOf(C), FilterSize, FilterType, Sigma);
  mask.CopyBitmap(bitmap, &C, 255, blmnormal, true, false);
}
