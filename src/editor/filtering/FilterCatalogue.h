// The filters dialog's catalogue: every filter id with its place in the tree, the captions,
// ranges and start positions of its slider rows, its option groups and the engine operation its
// processing step calls. One table; the dialog only binds controls to it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "effects/gradients/Zarvo_Editor_GradientsTypes.h"
#include "platform/Graphics.h"

class Tmypix;
class Tbitmapeditor;
class TZarvoGradient;

// Range that depends on the picture.
enum TFilterRangeKind { frkFixed, frkDiagDiv6, frkDiagDiv12, frkHalfW, frkHalfH, frkPW, frkPH };

struct TFilterSliderSpec {
  std::string Caption;  // empty: the row is not shown
  int32_t Min = 0, Max = 100;
  TFilterRangeKind Kind = frkFixed;
  bool SetsRange = true;
};

struct TFilterCatalogueRow {
  int32_t Id = 0;
  std::string Caption;                        // tree caption (empty for ids without a tree entry)
  std::array<TFilterSliderSpec, 5> Sliders;  // S1 .. S5
  // Empty when the engine operation exists; else what the row still needs (tree tooltip).
  std::string Missing;
  bool Available() const { return Missing.empty(); }
};

struct TFilterCategory {
  std::string Caption;
  std::vector<int32_t> Ids;
};

// The nine tree categories in order, each with its entries.
const std::vector<TFilterCategory>& FilterCatalogue_Tree();
// Every id with an operation (tree entries plus 4014, 6004, 10001).
const std::vector<TFilterCatalogueRow>& FilterCatalogue_Rows();
// Null for an id that is not in the catalogue.
const TFilterCatalogueRow* FilterCatalogue_Find(int32_t Id);
// "Not available yet" and what the row needs; empty when available.
std::string FilterCatalogue_Tooltip(int32_t Id);

// The slider rows as the dialog shows them.
struct TFilterSliderState {
  int32_t Min = -100, Max = 100, Position = 0;
  bool Visible = false;
  std::string Caption;
};
using TFilterSliders = std::array<TFilterSliderState, 5>;

// Picture sizes some ranges depend on: the picture (W, H) and the full-size preview source (PW, PH).
struct TFilterPictureSizes {
  int32_t W = 0, H = 0, PW = 0, PH = 0;
};

// Shows the rows of the id with their captions, sets the ranges it gives and puts every slider at
// its start ("Boost Colors" always starts 0, 50, 0). Keep (the same filter chosen again) keeps the
// positions whose range stays as it was.
void FilterCatalogue_SetupSliders(int32_t Id, TFilterSliders& Sliders, const TFilterPictureSizes& Sizes,
                                  bool Keep = false);
// What the value label of slider Index (0 .. 4) shows at Position: the number, or the name of the
// kind a slider of kinds chooses ("Mirror").
std::string FilterCatalogue_SliderText(int32_t Id, int32_t Index, int32_t Position);
// Ids 3016-3018: Max := max(Max, Min), then Min := min(Min, Max) on the positions of S1, S2.
void FilterCatalogue_SyncThresholdSliders(int32_t Id, TFilterSliders& Sliders);

// The option groups the dialog shows for an id.
struct TFilterPanels {
  bool UnsharpMask = false;
  bool CommonOptions = false, FilterBlendMode = false, FilterSim = false, Sepia = false, WarholFX = false;
  bool ColorGroup = false, ColorOptionsRow = false, ColorBlendMode = false, PreserveLum = false;
  bool Kernel = false, NoiseType = false, RippleType = false, ButtonizeLight = false, FrameLight = false;
  bool TwistMatrix = false, WaterColorBlend = false, BilateralType = false, Randomize = false;
  // 5001, 5002: gradients palette; 7002, 7003, 12001, 12002: texture palette.
  bool GradientsPalette = false, TexturePalette = false;
};
TFilterPanels FilterCatalogue_Panels(int32_t Id);

// The 25 blend-mode names of the blend lists, in order.
const std::vector<std::string>& FilterCatalogue_BlendNames();
// The 13 applying methods, the colour-mask items, the channel items.
const std::vector<std::string>& FilterCatalogue_ApplyMethods();
const std::vector<std::string>& FilterCatalogue_ColorMaskItems();
const std::vector<std::string>& FilterCatalogue_ChannelItems();

// Convolution presets: 14 named kernels (row-major 5 x 5) with a divisor; item 15 is "Custom".
struct TConvolutionPreset {
  std::string Name;
  int32_t Divisor = 1;
  std::array<int32_t, 25> Kernel{};
};
const std::vector<TConvolutionPreset>& ConvolutionPresets();
// The names of the kernel list: the 14 presets and "Custom".
std::vector<std::string> ConvolutionPresets_ListItems();
// Kernel and divisor of a preset (negative counts as 0; above 13 changes nothing).
void LoadConvolutionPreset(int32_t Index, std::array<int32_t, 25>& Kernel, int32_t& Divisor);
std::array<int32_t, 25> ConvolutionIdentity();

// Everything a filter's operation reads besides the source and the rectangle.
struct TFilterParams {
  std::array<int32_t, 5> S{};
  TColor Color = 0x808080;        // filter colour C
  int32_t ColorBlend = 0;         // CB_ColorBlendMode index
  int32_t PreserveLum = -1;       // CB_PreserveLum index (-1 none)
  int32_t FilterBlend = 0;        // CB_FilterBlendMode index
  int32_t Sepia = 0;
  bool BlackWhite = false;
  bool WarholFX = false;
  int32_t NoiseType = 0;          // "Pixel Color Noise", "Pixel Mono Noise"
  int32_t RippleType = 0;         // "Decreasing", "Increasing", "Random"
  int32_t ButtonizeLight = 0;
  int32_t FrameLight = 0;
  int32_t WaterColorBlend = -1;   // "Drawing Blend Type" (-1 none chosen)
  int32_t BilateralType = 0;
  std::array<int32_t, 9> Twist{255, 0, 0, 0, 255, 0, 0, 0, 255};
  std::array<int32_t, 25> Kernel{};
  double USM_Radius = 1.55, USM_Amount = 2.5;
  int32_t USM_Equalize = 50;
  // Picture-coordinate target (selection bounds or work area, right/bottom exclusive) and the
  // layer's offset, for the gradient area of 5001.
  TRect Target{};
  int32_t LayerX = 0, LayerY = 0;
  // The rectangle Apply processes, in full-size layer coordinates (empty: the pass's own). A
  // preview of a part of it anchors the mosaic's blocks where the whole area's lie.
  TRect Area{};
  // The pop-art colours of "Tiles" with "Warhol FX" (the dialog draws them; fewer than three keys:
  // drawn for the pass).
  Tmultigradient WarholGradient;
};

// The engines a pass uses; null members fall back to the program-wide instances.
struct TFilterEngines {
  Tmypix* Pix = nullptr;
  Tbitmapeditor* BE = nullptr;
  TZarvoGradient* Gradient = nullptr;
  const TBitmap* Texture = nullptr;  // null: the textures palette's current texture
};

// Runs the operation of Id on Source inside the exclusive rectangle Rx with pass zoom z. An id
// not in the catalogue processes nothing; an id whose operation has not landed raises
// EFilterNotAvailable; engine errors pass on.
void FilterCatalogue_Apply(int32_t Id, const TFilterParams& P, TBitmap& Source, const TRect& Rx, double z,
                           const TFilterEngines& Engines = {});

// How far the operation of Id reads around a pixel it writes at full size (see FilterReach_Whole
// in FilterPipeline.h): 0 for the pointwise colour and channel operations, the window of the
// neighbourhood filters from their sliders (summed over the steps of a chain), the whole area for
// the rest (statistics of the area, geometry from its corner, random numbers). PictureW/H: the
// full-size picture the pass runs on, for the blurs that grow with it (0: not known, their
// largest reach).
int32_t FilterCatalogue_Reach(int32_t Id, const TFilterParams& P, int32_t PictureW = 0, int32_t PictureH = 0);

class EFilterNotAvailable : public Exception {
  using Exception::Exception;
};

// The blend mode passed to the watercolour operation for a "Drawing Blend Type" index; no item
// chosen uses the first item's mode (8, "Boost").
int32_t FilterCatalogue_WaterColorMode(int32_t Index);
