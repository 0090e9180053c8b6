// Resampling of pictures: the two-pass filtered resampler (integer weights, the horizontal pass on
// worker threads of the library's pool), the fast linear stretch, black-and-white projections for
// document pictures, single-channel and 1-bit variants, the nearest-pixel stretch, and the
// resample front that picks among them for a pair of pictures.
//
// The caller allocates the destination at the wanted size; the routines fill it. Filter numbers
// are those of TResampleFilter (imaging/core/PxSettings.h), not the editor's kernel list.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "imaging/core/PxBitmap.h"
#include "imaging/core/PxDIB.h"
#include "imaging/core/PxThreadPool.h"

// ---- filter table ----
// Kernel value of a filter with a kernel (rfTriangle .. rfLinear), 0 for the others.
double ResampleFilterKernel(TResampleFilter Filter, double x);
// Support radius of a filter with a kernel, 0 for the others.
double ResampleFilterRadius(TResampleFilter Filter);

// ---- contribution lists ----
struct TContributor {
  int32_t pixel;   // source column or row, borders mirrored
  int32_t weight;  // kernel weight x 256, rounded
};
using TContributorList = std::vector<TContributor>;
using PContributorList = TContributor*;
struct TCList {
  int32_t n = 0;               // contributors in use
  PContributorList p = nullptr;
};
using TCListList = std::vector<TCList>;
using PCListList = TCList*;

// The lists of every destination column (or row) of one pass, owning their storage.
class TPxContributions {
public:
  // Corner-aligned scale; kernel widened by the reduction. Filter must have a kernel.
  TPxContributions(int32_t SrcSize, int32_t DstSize, TResampleFilter Filter);
  TPxContributions(const TPxContributions&) = delete;
  TPxContributions& operator=(const TPxContributions&) = delete;
  PCListList Lists() { return fLists.data(); }
  const TCList& List(int32_t i) const { return fLists[static_cast<size_t>(i)]; }
  int32_t Count() const { return static_cast<int32_t>(fLists.size()); }
  // Sum of the weights of list i, 256 when it is 0.
  int32_t WeightSum(int32_t i) const { return fSums[static_cast<size_t>(i)]; }

private:
  TCListList fLists;
  TContributorList fStore;
  std::vector<int32_t> fSums;
};

// The lists of a size pair and filter, made once and shared while they are among the last few asked
// for: a folder of thumbnails asks for the same ones picture after picture, and making them costs a
// sine per weight. Safe from any thread.
std::shared_ptr<const TPxContributions> PxSharedContributions(int32_t SrcSize, int32_t DstSize,
                                                              TResampleFilter Filter);

// ---- the horizontal workers ----
// What every horizontal worker reads: copied into each.
struct TResampleHorizSharedFields {
  int32_t ThreadsCount = 1;
  int32_t DstWidth = 0;
  TPxContributions* contrib = nullptr;
  TPxBaseBitmap* Src = nullptr;     // 24-bit source
  TPxWorkBitmap* Work = nullptr;    // destination width x source height, 24 bits
  double per1 = 0;                  // progress percent per processed row
  std::atomic<int32_t>* RowsDone = nullptr;  // worker 0 counts its rows here for the caller
};

class TResampleHorizThread : public TThread {
public:
  TResampleHorizThread(int32_t startY_, int32_t rowCount_, const TResampleHorizSharedFields& sharedFields_,
                       int32_t threadIndex_, class TPxJoinSignal* Signal);

protected:
  void Execute() override;

private:
  TResampleHorizSharedFields fShared;
  int32_t fStartY, fRowCount, fThreadIndex;
  class TPxJoinSignal* fSignal;
};

// Rows of worker i of n over Hs source rows: Trunc(Hs / n) each, the last one the remainder.
void ResampleHorizBand(int32_t Hs, int32_t n, int32_t i, int32_t& startY, int32_t& rowCount);
// The horizontal pass of 24-bit rows [StartY, StartY + RowCount) of Src into Work.
void ResampleHorizRows(TPxBaseBitmap* Src, TPxWorkBitmap* Work, const TPxContributions& contrib, int32_t StartY,
                       int32_t RowCount, std::atomic<int32_t>* RowsDone);

// ---- the resamplers ----
// Source into Dest (allocated at the target size). Bilinear and bicubic go to the area-weighted
// resamplers when Source and Dest share a format among px24RGB, px8g, px48RGB and px16g (a 24-bit
// source with SourceAlpha never mixes a colour with a more transparent neighbour's when
// enlarging), else take the global DefaultResampleFilter path; a 24-bit Dest is needed for a
// 24-bit Source (other sources go through a 24-bit copy and leave Dest 24-bit).
void ResampleFiltered(TPxBitmap* Source, TPxBitmap* Dest, TPxBitmap* SourceAlpha, TResampleFilter Filter,
                      const TPxProgressEvent& OnProgress = {}, TObject* Sender = nullptr);
// Area-weighted resampling, mode 0 bilinear and 1 bicubic, of px24RGB or px8g (the 16-bit one:
// px48RGB or px16g) Source into Dest of the same format at its own size. SourceAlpha (px8g, the
// source's size, or nullptr) makes bilinear enlarging take one neighbour's colour where the
// neighbours' opacities differ. Other formats, or differing ones, leave Dest unchanged.
void ResampleAreaInterpolated(TPxBitmap* Source, TPxBitmap* Dest, TPxBitmap* SourceAlpha,
                              const TPxProgressEvent& OnProgress, TObject* Sender, int32_t Mode);
void ResampleAreaInterpolated16(TPxBitmap* Source, TPxBitmap* Dest, int32_t Mode, const TPxProgressEvent& OnProgress = {},
                                TObject* Sender = nullptr);
// One 8-bit channel (alpha channels) or one 16-bit grey channel; no progress.
void ResampleGrayChannel(TPxBitmap* Source, TPxBitmap* Dest, TResampleFilter Filter);
void ResampleGray16Channel(TPxBitmap* Source, TPxBitmap* Dest, TResampleFilter Filter);
// A px1g Source into a px24RGB grey Dest, or a px1g Dest for rfProjectBW and rfProjectWB.
void Resample1BitImage(TPxBitmap* Source, TPxBitmap* Dest, TResampleFilter Filter);
// Nearest pixel, every format; Dest takes Source's format (and palette).
void StretchNearest(TPxBaseBitmap* Source, TPxBitmap* Dest, const TPxProgressEvent& OnProgress = {},
                    TObject* Sender = nullptr);
// Linear interpolation when enlarging, box means when reducing (17-bit fixed point).
void StretchFastLinear24(TPxBitmap* Source, TPxBitmap* Dest, const TPxProgressEvent& OnProgress = {},
                         TObject* Sender = nullptr);
void StretchFastLinear8(TPxBitmap* Source, TPxBitmap* Dest, const TPxProgressEvent& OnProgress = {},
                        TObject* Sender = nullptr);
void StretchFastLinear16(TPxBitmap* Source, TPxBitmap* Dest, const TPxProgressEvent& OnProgress = {},
                         TObject* Sender = nullptr);
void StretchFastLinear1BitToGray(TPxBitmap* Source, TPxBitmap* Dest, const TPxProgressEvent& OnProgress = {},
                                 TObject* Sender = nullptr);
// Projection to 1 bit: black wins (WhiteWins false, rfProjectBW) or white wins (rfProjectWB).
// Dest is re-allocated as px1g at its own size when it has another format; returns Dest.
TPxBitmap* Project24BitTo1Bit(TPxBitmap* Source, TPxBitmap* Dest, bool WhiteWins,
                              const TPxProgressEvent& OnProgress = {}, TObject* Sender = nullptr);
TPxBitmap* Project1BitTo1Bit(TPxBitmap* Source, TPxBitmap* Dest, bool WhiteWins,
                             const TPxProgressEvent& OnProgress = {}, TObject* Sender = nullptr);
// Each Dest (px24RGB) pixel the grey mean of the bits of its cell of the inclusive source
// rectangle.
void Reduce1BitToGray(TPxBaseBitmap* Source, int32_t x1, int32_t y1, int32_t x2, int32_t y2, TPxBitmap* Dest);
void FillFromSinglePixel(TPxBitmap* Source, TPxBitmap* Dest);

// The container's names of the same services.
inline void _ResampleEx(TPxBitmap* Source, TPxBitmap* Dest, TPxBitmap* SourceAlpha, TResampleFilter Filter) {
  ResampleFiltered(Source, Dest, SourceAlpha, Filter);
}
inline void _PxBmpStretchEx(TPxBitmap* Source, TPxBitmap* Dest) { StretchNearest(Source, Dest); }
inline void _Resample1BitEx(TPxBitmap* Source, TPxBitmap* Dest, TResampleFilter Filter) {
  Resample1BitImage(Source, Dest, Filter);
}

// ---- the resample front ----
// Requested size to final size: 0 or less switches the aspect option off; -1 follows the other
// side by the source's ratio, 0 keeps the source side, other values count by their absolute
// value, results below 1 become 1; with the option the largest size of the source's ratio in the
// box. Both sides negative: left as they are.
void ComputeResampleSize(int32_t& Width, int32_t& Height, int32_t SourceWidth, int32_t SourceHeight,
                         bool MaintainAspectRatio);
// Source into the allocated Dest by the filter (same size: a copy); the alpha channel follows.
void ResampleBitmapTo(TPxBitmap* Source, TPxBitmap* Dest, TResampleFilter Filter, TObject* Sender = nullptr,
                      const TPxProgressEvent& OnProgress = {});
void ResampleBitmapInPlace(TPxBitmap* Bitmap, TResampleFilter Filter, int32_t NewWidth, int32_t NewHeight,
                           TObject* Sender = nullptr, const TPxProgressEvent& OnProgress = {});
// Mirrors the picture in place (every pixel format), then its alpha channel.
void FlipPxBitmap(TPxBitmap* Bitmap, TFlipDir dir);
// The same for the picture alone, its alpha channel untouched.
void PxFlipImage(TPxBitmap* Bitmap, TFlipDir dir);
// Turns the picture half a turn in place in one pass (every pixel format), then its alpha channel.
void PxHalfTurnInPlace(TPxBitmap* Bitmap);
