// Reduction of a picture to at most N colours: a grey ramp for grey pictures, the picture's own
// palette for px8p, the exact list of colours when a px24RGB picture has no more than N, else a
// variance-driven median cut or the NeuQuant network (global setting ColorReductionAlgorithm).
// The container's conversion to px8p and the palette writers use it.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "imaging/core/PxPixelTypes.h"

class TPxBitmap;

class TPxQuantizer : public TObject {
public:
  // Fills ColorMap (at least NCol entries; entries not chosen keep their values). SrcBitmap must
  // stay alive and unchanged while indexes are asked.
  TPxQuantizer(TPxBitmap* SrcBitmap, TRGB* ColorMap, int32_t NCol);
  ~TPxQuantizer() override;
  TPxQuantizer(const TPxQuantizer&) = delete;
  TPxQuantizer& operator=(const TPxQuantizer&) = delete;

  // Palette index for a colour (-1 for a colour missing from an exact list).
  int32_t GetRGBIndex(TRGB cl) const;
  int32_t RGBIndex(TRGB cl) const { return GetRGBIndex(cl); }
  bool GrayScale() const { return fGrayScale; }
  // Whether every colour of one 32 x 32 x 32 cell (the colour's top five bits per channel) has
  // the same index, so that callers may look indexes up once per cell.
  bool IndexByCell() const;

private:
  struct TMedianCut;
  struct TNeuQuant;
  bool BuildExactPalette(TRGB* ColorMap);

  int32_t fMethod = 0;  // 0 NeuQuant, 1 median cut
  std::unique_ptr<TMedianCut> fMC;
  std::unique_ptr<TNeuQuant> fNQ;
  bool fGrayScale = false;
  bool fHasSQ = false;
  std::vector<TRGB> fSQ;                             // the exact colours, first appearance first
  std::unordered_map<uint32_t, int32_t> fSQIndex;  // colour -> its position in fSQ
  int32_t fNCol = 0;
  TPxBitmap* fSrcBmp = nullptr;
};
