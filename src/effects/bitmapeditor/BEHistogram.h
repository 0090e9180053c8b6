// Level counts of a bitmap rectangle and what the automatic corrections derive from them.
#pragma once

#include <array>
#include <cstdint>

#include "BEClassesLibrary.h"

// Entry level * 5 + channel (0 B, 1 G, 2 R, 3 A, 4 Gray).
using TbeBGRAGrayHistoEntries = std::array<int32_t, 1280>;

class TbeHistogram : public TObject {
public:
  TbeHistogram() { ResetGrayConsts(); }

  // Weights in percent; the gray level is (R * wR + G * wG + B * wB) div 100.
  void SetGrayConsts(uint8_t BlueConst, uint8_t GreenConst, uint8_t RedConst);
  void ResetGrayConsts() { SetGrayConsts(9, 58, 33); }

  // A nil bitmap, an unsupported format or an empty bitmap leaves every value as it was.
  void GetHistogramfromBMP(const TBitmap* Bitmap, TRect editrect);
  void GetHistogramAndDatafromBMP(const TBitmap* Bitmap, TRect editrect, bool grayOnly, bool bScale);
  void AdjournHistogramData(bool grayOnly, float PicScale);
  void AdjournHistogramDensity(bool grayOnly);
  void AdjournHistogramLimits(bool grayOnly, float PicScale);
  void GetHistogramvariances(TbeBGRAGraysinglearray& variances, TbeBGRAGrayint64array& integralsS,
                             TbeBGRAGrayint64array& integralsM, TbeBGRAGrayint64array& integralsH) const;

  int32_t Count(int32_t level, int32_t channel) const { return fBGRAGraydata[static_cast<size_t>(level * 5 + channel)]; }
  const TbeBGRAGrayHistoEntries& Data() const { return fBGRAGraydata; }
  int32_t NumberofValues() const { return fNumberOfValues; }
  const TbeBGRAGraysinglearray& BGRAGrayDensityS() const { return fBGRAGrayDensityS; }
  const TbeBGRAGraysinglearray& BGRAGrayDensityM() const { return fBGRAGrayDensityM; }
  const TbeBGRAGraysinglearray& BGRAGrayDensityH() const { return fBGRAGrayDensityH; }
  const TbeBGRAGrayintarray& BGRAGrayAverage() const { return fBGRAGrayAverage; }
  const TbeBGRAGrayintarray& NumberOfValuesinShadows() const { return fNumberOfValuesinShadows; }
  const TbeBGRAGrayintarray& NumberOfValuesinMidTones() const { return fNumberOfValuesinMidTones; }
  const TbeBGRAGrayintarray& NumberOfValuesinHilights() const { return fNumberOfValuesinHilights; }
  float Ssignificant_shadows_ratio() const { return fsignificant_shadows_ratio; }
  float Highest_hilights_ratio() const { return fHighest_hilights_ratio; }
  float AverageGrayDensityS() const { return fAverageGrayDensityS; }
  float AverageGrayDensityM() const { return fAverageGrayDensityM; }
  float AverageGrayDensityH() const { return fAverageGrayDensityH; }
  // A caller may overwrite the limits before using them.
  const TbeBGRAGraybytearray& BGRAGrayMinEntry() const { return fBGRAGrayMinEntry; }
  void SetBGRAGrayMinEntry(const TbeBGRAGraybytearray& v) { fBGRAGrayMinEntry = v; }
  const TbeBGRAGraybytearray& BGRAGrayMaxEntry() const { return fBGRAGrayMaxEntry; }
  void SetBGRAGrayMaxEntry(const TbeBGRAGraybytearray& v) { fBGRAGrayMaxEntry = v; }

  // The normalisation of the three shares, each step with the values already changed (the
  // automatic corrections are tuned to these values, not to one common total).
  static void NormaliseShares(float& S, float& M, float& H);

private:
  bool CountPixels(const TBitmap* Bitmap, TRect editrect);

  TbeBGRAGrayHistoEntries fBGRAGraydata{};
  TbeBGRAGraybytearray fBGRAGrayMinEntry{};
  TbeBGRAGraybytearray fBGRAGrayMaxEntry{};
  TbeBGRAGrayintarray fBGRAGrayAverage{};
  int32_t fNumberOfValues = 0;
  TbeBGRAGrayintarray fNumberOfValuesinShadows{};
  TbeBGRAGrayintarray fNumberOfValuesinMidTones{};
  TbeBGRAGrayintarray fNumberOfValuesinHilights{};
  TbeBGRAGraysinglearray fBGRAGrayDensityS{};
  TbeBGRAGraysinglearray fBGRAGrayDensityM{};
  TbeBGRAGraysinglearray fBGRAGrayDensityH{};
  float fsignificant_shadows_ratio = 0;
  float fHighest_hilights_ratio = 0;
  float fAverageGrayDensityS = 0;
  float fAverageGrayDensityM = 0;
  float fAverageGrayDensityH = 0;
  TbeBGRAbytearray fGRAYConsts{};
};
