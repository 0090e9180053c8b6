#include "FilterCatalogue.h"
#include "FilterPipeline.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>

#include "editor/core/Zarvo_Editor_OpenSave.h"
#include "editor/core/Zarvo_Editor_PaintPixels.h"
#include "editor/core/Zarvo_Editor_Startup.h"
#include "editor/core/Zarvo_Editor_Textures.h"
#include "effects/bitmapeditor/BEClassesLibrary.h"
#include "effects/bitmapeditor/BEMask.h"
#include "effects/gradients/Zarvo_Editor_GradientsTypes.h"
#include "effects/pixlib.h"
#include "imaging/core/GaussianBlur.h"
#include "imaging/processing/PixoProc.h"

namespace {

int32_t RoundI(double v) { return static_cast<int32_t>(std::nearbyint(v)); }
int32_t Max1(int32_t v) { return std::max(1, v); }

TFilterSliderSpec S(const char* Caption, int32_t Min = 0, int32_t Max = 100, TFilterRangeKind Kind = frkFixed) {
  TFilterSliderSpec s;
  s.Caption = Caption;
  s.Min = Min;
  s.Max = Max;
  s.Kind = Kind;
  return s;
}

// A slider the operation reads while the row does not show it.
TFilterSliderSpec Hidden() {
  TFilterSliderSpec s;
  s.SetsRange = false;
  return s;
}

struct RowBuilder {
  std::vector<TFilterCatalogueRow> rows;
  void Add(int32_t id, const char* caption, std::vector<TFilterSliderSpec> sliders, const char* missing = "") {
    TFilterCatalogueRow r;
    r.Id = id;
    r.Caption = caption;
    for (size_t i = 0; i < sliders.size() && i < 5; ++i) r.Sliders[i] = sliders[i];
    for (size_t i = sliders.size(); i < 5; ++i) r.Sliders[i] = Hidden();
    r.Missing = missing;
    rows.push_back(std::move(r));
  }
};

std::vector<TFilterCatalogueRow> BuildRows() {
  RowBuilder b;
  const auto fs30 = S("- Filter Size +", 1, 30);
  b.Add(2001, "Erode", {fs30});
  b.Add(2002, "Dilate", {fs30});
  b.Add(2003, "Close", {fs30});
  b.Add(2004, "Open", {fs30});
  b.Add(2005, "Oil Paint Simplified", {S("- Brush Size +", 1, 100), S("- Max Density +")});
  b.Add(2006, "Oil Paint 1",
        {S("- Brush Size +", 1, 100), S("- Max Density +"), S("- Palette Simplification +", 0, 30)});
  b.Add(2007, "Oil Paint 2",
        {S("- Brush Size +", 1, 100), S("- Max Density +"), S("- Palette Simplification +", 0, 30)});
  b.Add(2008, "Oil Paint 3", {S("- Intensity +", 1, 30)});
  b.Add(2009, "Oil Paint 4", {S("- Intensity +", 1, 30)});
  b.Add(2010, "Trace",
        {S("- Amount +"), S("- Trace Size +", 0, 15), S("- Sigma +", 1, 100), S("- Low Value +", 1, 100),
         S("- High Value +", 1, 100)});
  b.Add(2011, "Cartoonize",
        {S("- Ink +"), S("- Pen Size +", 1, 100), S("- Threshold +"), S("- Color Boost +")});
  b.Add(2012, "Find Edges Sobel", {S("- Edge Size +", 0, 15)});
  b.Add(2013, "Find Edges Canny",
        {S("- Edge Size +", 0, 15), S("- Sigma +", 1, 100), S("- Low Value +", 1, 100), S("- High Value +", 1, 100)});
  b.Add(2014, "Find Edges 1", {S("- Edge Size +", 0, 15), S("- Detail +", 0, 10)});
  b.Add(2015, "Find Edges 2", {S("- Edge Size +", 0, 15), S("- Detail +", 0, 10)});
  b.Add(2016, "Threshold", {S("- Threshold +", 0, 255)});
  b.Add(2017, "Pencil Sketch",
        {S("- Edge Size +", 0, 15), S("- Brightness +"), S("- Shadows +"), S("- High Lights +")});
  b.Add(2018, "WaterColor",
        {S("- Edge Size +", 0, 15), S("- Blur Amount +"), S("- Blend Amount +"), S("- Color Boost +")});
  b.Add(2019, "Crayon",
        {S("- Edge Size +", 0, 15), S("- Painted Amount +"), S("- Brightness +"), S("- Shadows +"),
         S("- High Lights +")});
  b.Add(2021, "HalfTone", {S("- Dot Size +", 0, 50)});

  const char* ch[] = {"Invert R Channel",       "Invert G Channel",      "Invert B Channel",
                      "Invert R&G Channels",    "Invert R&B Channels",   "Invert G&B Channels",
                      "Copy R Channel to G",    "Copy R Channel to B",   "Copy R Channel to G,B",
                      "Copy G Channel to R",    "Copy G Channel to B",   "Copy G Channel to R,B",
                      "Copy B Channel to R",    "Copy B Channel to G",   "Copy B Channel to R,G"};
  for (int32_t i = 0; i < 15; ++i) b.Add(3001 + i, ch[i], {});
  const std::vector<TFilterSliderSpec> minmax = {S("- Min +", 0, 255), S("- Max +", 0, 255)};
  b.Add(3016, "Threshold RED", minmax);
  b.Add(3017, "Threshold GREEN", minmax);
  b.Add(3018, "Threshold BLUE", minmax);

  b.Add(4001, "Boost Colors", {S("- Intensity +"), S("<<<  RGB     CMY  >>>")});
  b.Add(4002, "Colorize - HLS", {S("- Intensity +")});
  b.Add(4003, "Colorize - Tint", {S("- Intensity +"), Hidden()});
  // Seven colourings, each named apart in the list.
  const char* col[] = {"Colorize - 1", "Colorize - 2", "Colorize - 3", "Colorize - 4",
                       "Colorize - 5", "Colorize - 6", "Colorize - 7"};
  for (int32_t i = 0; i < 7; ++i) b.Add(4004 + i, col[i], {S("- Intensity +")});
  b.Add(4011, "Color Twisting", {});
  b.Add(4012, "Dissolvence", {S("- Dissolvence +"), S("- Fade +"), S("- Contrast +")});
  b.Add(4013, "Filter SIM", {S("- Intensity +")});
  b.Add(4014, "", {});
  b.Add(4015, "Sepia Studio",
        {S("- Intensity +"), S("- Saturation Range +", -10, 10), S("- Luminosity Range +", -10, 10),
         S("- Tint +", -50, 50), S("- Contrast +", -100, 100)});
  b.Add(4016, "Color Filter", {S("- Intensity +")});

  b.Add(5001, "Gradient - Apply", {});
  b.Add(5002, "Gradient - Colorize", {S("- Intensity +")});

  b.Add(6001, "Bumping", {S("- X shift +", -20, 20), S("- Y shift +", -20, 20), S("- Intensity +")});
  b.Add(6002, "Convolution", {S("- Divisor +", 1, 8)});
  b.Add(6003, "Emboss Gray", {S("- X shift +", -10, 10), S("- Y shift +", -10, 10)});
  b.Add(6004, "", {});

  b.Add(7001, "Buttonize", {S("- Intensity +", 0, 0, frkDiagDiv6)});
  const std::vector<TFilterSliderSpec> frame = {S("- Texture amount +"), S("- Horiz. borders +", 0, 0, frkHalfW),
                                                S("- Vert. borders +", 0, 0, frkHalfH)};
  b.Add(7002, "Frame", frame);
  b.Add(7003, "Frame 3D", frame);
  b.Add(7004, "Tiles", {S("- Intensity +"), S("- Spacing +")});

  b.Add(10001, "", {S("- Base Intensity +"), S("- Contours Intensity +")});
  b.Add(10002, "Unsharp Mask", {S("- Blacks +", -50, 50), S("- Whites +", -50, 50), S("- Threshold +")});
  b.Add(10003, "Contrast Mask", {S("Radius", 1, 100)});
  b.Add(10004, "Despeckle", {S("- Filter Size +", 1, 50)});
  b.Add(10005, "Micro Softness", {S("Radius")});
  b.Add(10006, "Gaussian Blur", {S("Radius")});
  b.Add(10007, "High-Pass Filter", {S("Radius")});
  b.Add(10008, "Dust & Scratches", {S("- Filter Size +", 1, 50), S("- Threshold +", 1, 255), S("- Amount +")});
  b.Add(10009, "Bilateral Filter", {S("- Filter Size +", 1, 50), S("- Sigma +", 1, 100)});
  b.Add(10010, "Selective Bilateral (Rem. Noise)",
        {S("- Filter Size +", 1, 50), S("- Sigma +", 1, 100), S("- Selective Radius +")});

  b.Add(11001, "Splitlight",
        {S("- Amount +"), S("- Build Up +", 1, 5), S("- Harshness +"), S("- Radius +"), S("- Range Min +", 0, 220)});
  b.Add(11002, " Add Noise", {S("- Intensity +")});
  b.Add(11003, "Colored Print", {S("- Intensity +")});
  b.Add(11004, "Negative Variations", {});
  const char* glow[] = {"Flu",  "HiKey1",    "HiKey2",    "Mood1",     "Mood2",
                        "Glow", "Radiance1", "Radiance2", "Radiance3", "Dark Edges Flu"};
  for (int32_t i = 0; i < 10; ++i) {
    b.Add(11005 + i, glow[i],
          {S("- Amount Boost +"), S("- Blur Radius +", 1, 100), S("- Contrast Amount +", -100, 100),
           S("- Saturation Amount +", -100, 100)});
  }
  b.Add(12001, "Texture - Apply", {S("- Intensity +")});
  b.Add(12002, "Texture - Paper Canvas", {S("- Intensity +"), S("- X shift +", -10, 10), S("- Y shift +", -10, 10)});

  b.Add(13001, "Mirror", {S("Type: ", 0, 3)});
  b.Add(13002, "Zoom Blur", {S("- Amount +"), S("- Center X +", 0, 0, frkPW), S("- Center Y +", 0, 0, frkPH)});
  b.Add(13003, "Motion Blur", {S("- Amount +", 1, 20), S("- Direction of Movement +", 0, 360)});
  b.Add(13004, "Radial Blur", {S("- Angle +", 0, 360), S("- Center X +", 0, 0, frkPW), S("- Center Y +", 0, 0, frkPH)});
  b.Add(13005, "Glass", {S("- Intensity +", 1, 100), S("- Scale +", 1, 20)});
  b.Add(13006, "Plasma", {S("- Turbulance +", 1, 100), S("- Scale +", 1, 20), S("- Smooth Scale +", 1, 30)});
  b.Add(13007, "Ripple", {S("- Intensity +")});
  b.Add(13008, "Spray", {S("- Intensity +")});
  b.Add(13009, "Mosaic", {S("- Intensity +", 0, 0, frkDiagDiv12)});
  b.Add(13010, "Pixel Shift", {S("- X shift +", -20, 20), S("- Y shift +", -20, 20)});

  // Rows that only pass data set no range at all.
  for (TFilterCatalogueRow& r : b.rows) {
    if ((r.Id >= 3001 && r.Id <= 3015) || r.Id == 4011 || r.Id == 4014 || r.Id == 5001 || r.Id == 11004 ||
        r.Id == 6004) {
      for (TFilterSliderSpec& s : r.Sliders) s.SetsRange = false;
    }
  }
  return b.rows;
}

}  // namespace

const std::vector<TFilterCatalogueRow>& FilterCatalogue_Rows() {
  static const std::vector<TFilterCatalogueRow> rows = BuildRows();
  return rows;
}

const TFilterCatalogueRow* FilterCatalogue_Find(int32_t Id) {
  static const std::map<int32_t, size_t> index = [] {
    std::map<int32_t, size_t> m;
    const auto& rows = FilterCatalogue_Rows();
    for (size_t i = 0; i < rows.size(); ++i) m[rows[i].Id] = i;
    return m;
  }();
  auto it = index.find(Id);
  return it == index.end() ? nullptr : &FilterCatalogue_Rows()[it->second];
}

std::string FilterCatalogue_Tooltip(int32_t Id) {
  const TFilterCatalogueRow* r = FilterCatalogue_Find(Id);
  if (!r || r->Available()) return {};
  return "Not available yet: needs " + r->Missing;
}

const std::vector<TFilterCategory>& FilterCatalogue_Tree() {
  static const std::vector<TFilterCategory> tree = {
      {"Artistic", {2003, 2004, 2001, 2002, 2005, 2006, 2007, 2008, 2009, 2010, 2017, 2011, 2019, 2018, 2021}},
      {"Channels",
       {3001, 3002, 3003, 3004, 3006, 3005, 3007, 3008, 3009, 3010, 3011, 3012, 3013, 3014, 3015, 3016, 3017, 3018}},
      {"Color", {4001, 4012, 4002, 4003, 4004, 4005, 4006, 4007, 4008, 4009, 4010, 4011, 4013, 4015, 4016}},
      {"Effects", {13005, 13003, 13004, 13002, 13001, 13009, 13010, 13006, 13007, 13008}},
      {"Gradient", {5001, 5002}},
      {"Edges", {2016, 2012, 2013, 2014, 2015, 6001, 6002, 6003}},
      {"Layout", {7001, 7002, 7003, 7004}},
      {"Detail / Noise", {10002, 10003, 10005, 10006, 10007, 10008, 10009, 10010, 10004}},
      {"Style",
       {11002, 12001, 12002, 11003, 11004, 11001, 11005, 11006, 11007, 11008, 11009, 11010, 11011, 11012, 11013,
        11014}},
  };
  return tree;
}

void FilterCatalogue_SetupSliders(int32_t Id, TFilterSliders& Sliders, const TFilterPictureSizes& Sz, bool Keep) {
  for (TFilterSliderState& s : Sliders) {
    s.Visible = false;
    s.Caption.clear();
  }
  const TFilterCatalogueRow* row = FilterCatalogue_Find(Id);
  if (!row) return;
  const double diag = std::sqrt(double(Sz.W) * Sz.W + double(Sz.H) * Sz.H);
  for (int32_t i = 0; i < 5; ++i) {
    const TFilterSliderSpec& spec = row->Sliders[static_cast<size_t>(i)];
    TFilterSliderState& s = Sliders[static_cast<size_t>(i)];
    if (!spec.Caption.empty()) {
      s.Visible = true;
      s.Caption = spec.Caption;
    }
    if (!spec.SetsRange) {
      // A slider the row gives no range starts as the dialog made it, not as the last filter left it.
      if (!Keep) s = TFilterSliderState{-100, 100, 0, s.Visible, s.Caption};
      continue;
    }
    int32_t mn = spec.Min, mx = spec.Max;
    switch (spec.Kind) {
      case frkDiagDiv6: mx = std::max(1, RoundI(diag / 6)); break;
      case frkDiagDiv12: mx = std::max(1, RoundI(diag / 12)); break;
      case frkHalfW: mx = Sz.W / 2; break;
      case frkHalfH: mx = Sz.H / 2; break;
      case frkPW: mx = Sz.PW; break;
      case frkPH: mx = Sz.PH; break;
      default: break;
    }
    const bool changed = mn != s.Min || mx != s.Max;
    s.Min = mn;
    s.Max = mx;
    // Another filter's positions mean nothing here (a Tint of 1 left by Trace tints the sepia):
    // every slider starts at its own start, hidden ones too, since some operations read them.
    if (!Keep || changed) s.Position = std::max(0, mn);
    s.Position = std::clamp(s.Position, s.Min, std::max(s.Min, s.Max));
  }
  // Texture Apply at no intensity changes nothing: a slider left at its start shows the texture half strong.
  if (Id == 12001 && Sliders[0].Position <= Sliders[0].Min) Sliders[0].Position = std::min(50, Sliders[0].Max);
  // A channel threshold whose band is empty shows black whatever the lower bound says (it pulls
  // the upper one along): such a band opens as wide as it goes, so both bounds act at once.
  if (Id >= 3016 && Id <= 3018 && Sliders[1].Position <= Sliders[0].Position) Sliders[1].Position = Sliders[1].Max;
  // A dust window of one pixel finds no dust, so the amount would wait on the size and the size on
  // the amount: a size left at its start opens at the smallest window that finds a speck.
  if (Id == 10008 && Sliders[0].Position <= Sliders[0].Min) Sliders[0].Position = std::min(3, Sliders[0].Max);
  if (Id == 4001) {
    Sliders[0].Position = 0;
    Sliders[1].Position = 50;
    Sliders[2].Position = std::clamp(0, Sliders[2].Min, std::max(Sliders[2].Min, Sliders[2].Max));
  }
}

std::string FilterCatalogue_SliderText(int32_t Id, int32_t Index, int32_t Position) {
  // Mirror's four kinds: which half is copied, mirrored, over the other.
  static const char* const kMirror[4] = {"Right half to left", "Left half to right", "Bottom half to top",
                                         "Top half to bottom"};
  if (Id == 13001 && Index == 0 && Position >= 0 && Position < 4) return kMirror[Position];
  return std::to_string(Position);
}

void FilterCatalogue_SyncThresholdSliders(int32_t Id, TFilterSliders& Sl) {
  if (Id < 3016 || Id > 3018) return;
  Sl[1].Position = std::max(Sl[1].Position, Sl[0].Position);
  Sl[0].Position = std::min(Sl[0].Position, Sl[1].Position);
}

TFilterPanels FilterCatalogue_Panels(int32_t Id) {
  TFilterPanels p;
  p.UnsharpMask = Id == 10002;
  p.CommonOptions = Id == 4001 || Id == 4013 || Id == 4015 || Id == 6001 || Id == 7004 || Id == 13010;
  p.FilterBlendMode = Id == 4001 || Id == 6001 || Id == 13010;
  p.FilterSim = Id == 4013;
  p.Sepia = Id == 4015;
  p.WarholFX = Id == 7004;
  p.ColorGroup = (Id >= 4002 && Id <= 4010) || Id == 4012 || Id == 4013 || Id == 4016 || Id == 7001 ||
                 Id == 7002 || Id == 7003 || Id == 11004;
  p.ColorOptionsRow = p.ColorGroup && Id != 4013 && Id != 7001 && Id != 11004;
  p.ColorBlendMode = Id == 4012 || Id == 4016 || Id == 7002 || Id == 7003;
  p.PreserveLum = Id == 4016;
  p.Kernel = Id == 6002;
  p.NoiseType = Id == 11002;
  p.RippleType = Id == 13007;
  p.ButtonizeLight = Id == 7001;
  p.FrameLight = Id == 7003;
  p.TwistMatrix = Id == 4011;
  p.WaterColorBlend = Id == 2018;
  p.BilateralType = Id == 10009 || Id == 10010;
  p.Randomize = Id == 7004;
  p.GradientsPalette = Id == 5001 || Id == 5002;
  p.TexturePalette = Id == 7002 || Id == 7003 || Id == 12001 || Id == 12002;
  return p;
}

const std::vector<std::string>& FilterCatalogue_BlendNames() {
  static const std::vector<std::string> n = {"Normal",   "Average",   "Difference", "Multiply", "Screen",
                                             "Overlay",  "C.Overlay", "Hue",        "Hue&Sat.", "HardLight",
                                             "SoftLight", "Dodge",    "Burn",       "Boost",    "Reflect",
                                             "Glow",     "Heat",      "Freeze",     "Stamp",    "Additive",
                                             "Darker",   "Lighter",   "Colorize1",  "Colorize2", "Colorize3"};
  return n;
}

const std::vector<std::string>& FilterCatalogue_ApplyMethods() {
  static const std::vector<std::string> n = {"Full",
                                             "Average",
                                             "Dissolve",
                                             "Top --> Bottom",
                                             "Top <-- Bottom",
                                             "Left --> Right",
                                             "Left <-- Right",
                                             "Top-Left --> Bottom-Right",
                                             "Top-Left <-- Bottom-Right",
                                             "Bottom-Left --> Top-Right",
                                             "Bottom-Left <-- Top-Right",
                                             "Radial -->",
                                             "Radial <--"};
  return n;
}

const std::vector<std::string>& FilterCatalogue_ColorMaskItems() {
  static const std::vector<std::string> n = {"Master", "Red", "Green", "Blue", "Cyan", "Magenta", "Yellow", "CUSTOM"};
  return n;
}

const std::vector<std::string>& FilterCatalogue_ChannelItems() {
  static const std::vector<std::string> n = {"R,G,B", "R", "G", "B", "R,G", "R,B", "G,B"};
  return n;
}

namespace {

std::array<int32_t, 25> K3(std::initializer_list<int32_t> v) {
  std::array<int32_t, 25> k{};
  size_t i = 0;
  for (int32_t x : v) {
    k[(1 + i / 3) * 5 + 1 + i % 3] = x;
    ++i;
  }
  return k;
}

std::array<int32_t, 25> K5(std::initializer_list<int32_t> v) {
  std::array<int32_t, 25> k{};
  std::copy(v.begin(), v.end(), k.begin());
  return k;
}

}  // namespace

const std::vector<TConvolutionPreset>& ConvolutionPresets() {
  static const std::vector<TConvolutionPreset> p = {
      {"Sharpen more (3x3)", 4, K3({-1, -2, -1, -2, 16, -2, -1, -2, -1})},
      {"Sharpen less (3x3)", 8, K3({-1, -1, -1, -1, 16, -1, -1, -1, -1})},
      {"Sharpen (3x3)", 4, K3({-1, -1, -1, -1, 12, -1, -1, -1, -1})},
      {"Blur (3x3)", 8, K3({1, 1, 1, 1, 0, 1, 1, 1, 1})},
      {"Emboss up (3x3)", 1, K3({-1, -1, -1, 0, 1, 0, 1, 1, 1})},
      {"Emboss down (3x3)", 1, K3({1, 1, 1, 0, 1, 0, -1, -1, -1})},
      {"Emboss left (3x3)", 1, K3({-1, 0, 1, -1, 1, 1, -1, 0, 1})},
      {"Emboss Right (3x3)", 1, K3({1, 0, -1, 1, 1, -1, 1, 0, -1})},
      {"Emboss dark (3x3)", 1, K3({-1, -2, -1, 0, 0, 0, 1, 2, 1})},
      {"Edge1", 1, K3({1, 1, 1, 1, -2, 1, -1, -1, -1})},
      {"Edge2", 1, K3({-6, -2, -6, -1, 32, -1, -6, -2, -6})},
      {"All Edges (3x3)", 1, K3({1, 3, 1, 3, -16, 3, 1, 3, 1})},
      {"All Edges (5x5)", 1, K5({1, 1, 1, 1, 1, 1, -1, 0, -1, 1, 1, 0, -12, 0, 1, 1, -1, 0, -1, 1, 1, 1, 1, 1, 1})},
      {"Psychidelic distilation (5x5)", 1,
       K5({0, -1, -2, -3, -4, 0, -1, 3, 2, 1, -1, 10, 2, 1, 0, 0, -1, 3, 2, 1, 0, -1, -2, -3, -4})},
  };
  return p;
}

std::vector<std::string> ConvolutionPresets_ListItems() {
  std::vector<std::string> n;
  for (const auto& p : ConvolutionPresets()) n.push_back(p.Name);
  n.push_back("Custom");
  return n;
}

void LoadConvolutionPreset(int32_t Index, std::array<int32_t, 25>& Kernel, int32_t& Divisor) {
  if (Index < 0) Index = 0;
  if (Index > 13) return;
  Kernel = ConvolutionPresets()[static_cast<size_t>(Index)].Kernel;
  Divisor = ConvolutionPresets()[static_cast<size_t>(Index)].Divisor;
}

std::array<int32_t, 25> ConvolutionIdentity() {
  std::array<int32_t, 25> k{};
  k[12] = 1;
  return k;
}

int32_t FilterCatalogue_WaterColorMode(int32_t Index) {
  static const int32_t modes[4] = {8, 1, 11, 12};
  return (Index >= 0 && Index < 4) ? modes[Index] : 8;
}

namespace {

// The texture palette's current texture, scaled by the pass zoom.
void CatalogueTexture(TBitmap& T, const TBitmap* Given, bool Inverted, bool Coloured, double z) {
  if (Given) {
    T.Assign(*Given);
    if (T.PixelFormat() != pf24bit) T.SetPixelFormat(pf24bit);
  } else if (!Texture_PrepareBitmap(T, Inverted, Coloured)) {
    throw EFilterNotAvailable("Choose a texture in the textures palette first");
  }
  if (z != 1.0) {
    std::unique_ptr<TPixoProc> proc = TPixoProc::CreateFromBitmap(&T);
    proc->Resample(Max1(RoundI(z * T.Width())), Max1(RoundI(z * T.Height())), rfLanczos3, false);
  }
}

}  // namespace

int32_t FilterCatalogue_Reach(int32_t Id, const TFilterParams& P, int32_t PictureW, int32_t PictureH) {
  const auto& s = P.S;
  // A Gaussian's weights end within ceil(4.5 sigma) + 1 pixels.
  const auto gaussian = [](double Sigma) { return Sigma > 0 ? static_cast<int32_t>(std::ceil(Sigma * 4.5)) + 1 : 0; };
  // The core blur's kernel (the glows', the bump's): its own half width, never over 100.
  const auto coreBlur = [](double Radius) {
    if (!(Radius > 0)) return 0;
    TGaussianKernel k;
    MakeGaussianKernel(Radius, k);
    return static_cast<int32_t>(k.r) + 1;
  };
  // The dissolving blend (30) draws random numbers in scan order.
  const auto blended = [](int32_t Mode, int32_t Reach) { return Mode == 30 ? FilterReach_Whole : Reach; };
  switch (Id) {
    // Pointwise: each pixel from its own colour and the parameters.
    case 2016:
    case 3001: case 3002: case 3003: case 3004: case 3005: case 3006: case 3007: case 3008: case 3009:
    case 3010: case 3011: case 3012: case 3013: case 3014: case 3015: case 3016: case 3017: case 3018:
    case 4002: case 4004: case 4005: case 4006: case 4007: case 4008: case 4009: case 4010:
    case 4011: case 4013: case 4014: case 4015: case 11003:
      return 0;
    // The bevel is measured from the picture's sides, not the area's: each pixel from its place.
    case 7001: return 0;
    // Blended with the chosen mode.
    case 4001: return blended(P.FilterBlend, 0);
    case 4016: return blended(P.ColorBlend, 0);
    case 5002: {
      const TZarvoGradient* g = CurrentGradient;
      return g ? blended(g->Gradient_Blendtype(), 0) : FilterReach_Whole;
    }
    // Tiles of the whole picture shrunk (not of the area), laid from the picture's corner: a part
    // meets the same tiles. Pop-art colours drawn for the pass are random.
    case 7004: return P.WarholFX && P.WarholGradient.gColors.size() < 3 ? FilterReach_Whole : 0;
    // The texture is tiled from the picture's corner, so each pixel meets the same texel.
    case 12001: return blended(TexturesShell ? TexturesShell->Texture_BlendMode() : 0, 0);
    case 12002: return 0;
    // Minimum and maximum over a window of that radius; opening and closing are two passes.
    case 2001: case 2002: return Max1(s[0]);
    case 2003: case 2004: return 2 * Max1(s[0]);
    // Counts of levels over a square of the brush's radius.
    case 2005: return std::min(std::max(0, s[0]), 200);
    // A median of the intensity's size, a closing of half of it (Oil Paint 4), then a sharpening.
    case 2008: case 2009: {
      const int32_t k = Max1(s[0]);
      return k + (Id == 2009 ? 2 * (k / 2 + 1) : 0) + gaussian(k / 5.0);
    }
    // Boosted colours (pointwise) sharpened with a blur of the pen size.
    case 2011: return gaussian(s[1] / 10.0 + 1.5);
    // A 5 x 5 kernel; two 3-tap passes (across, then down); a 3 x 3 sharpening weighed by the
    // contrast against the 8 neighbours.
    case 6002: case 6004: case 10001: return 2;
    // The picture shifted, the shift blurred and compared with each pixel.
    case 6001: {
      const int32_t sh = std::abs(s[0]) + std::abs(s[1]);
      const double k = (s[2] / 30.0 + 1) / 3;
      return blended(P.FilterBlend, sh + coreBlur(k / 100 * 5 + sh / 4.0));
    }
    case 13010: return blended(P.FilterBlend, std::abs(s[0]) + std::abs(s[1]));
    // Each pixel against its shifted neighbour, then a bilateral filter as wide as the shift.
    case 6003: {
      const int32_t sh = std::abs(s[0]) + std::abs(s[1]);
      return sh + sh + 2;
    }
    // Medians over a window of the filter size.
    case 10004: case 10008: return Max1(s[0]);
    case 10005: return 1;
    case 10006: case 10007: return gaussian(s[0]);
    // A sharpening against a blur of the radius; the threshold and boosts are per pixel.
    case 10002: return gaussian(P.USM_Radius);
    // An overlay with a blurred negative.
    case 10003: return gaussian(std::max(1.0, double(s[0])));
    // A window of the filter size around each pixel.
    case 10009: return Max1(s[0]);
    // Contrast and saturation per pixel, then a blur whose radius grows with the picture.
    case 11005: case 11006: case 11007: case 11008: case 11009: case 11010: case 11011: case 11012: case 11013:
    case 11014:
      return PictureW > 0 && PictureH > 0 ? coreBlur((PictureW + PictureH) / 1000.0 + s[1]) : 101;
    // Samples along the direction of movement, three sigmas out, read between pixels.
    case 13003: return std::min(static_cast<int32_t>(std::ceil(3.0 * std::max(0, s[0]))), 600) + 2;
    // Samples on the arc through each pixel about the centre, turned by up to half the angle each
    // way: no farther than the arc's chord 2 r sin(angle / 4), r up to the farthest corner of the
    // picture, and one more pixel for reading between pixels.
    case 13004: {
      if (PictureW <= 0 || PictureH <= 0) return FilterReach_Whole;
      const double dx = std::max(std::abs(double(s[1])), std::abs(double(PictureW - s[1])));
      const double dy = std::max(std::abs(double(s[2])), std::abs(double(PictureH - s[2])));
      const double arc = std::min(std::abs(double(s[0])), 360.0) * std::numbers::pi / 180.0;
      return static_cast<int32_t>(std::ceil(2 * std::hypot(dx, dy) * std::sin(arc / 4))) + 2;
    }
    // Samples on the segment from each pixel towards the centre, up to the amount times half the
    // distance (the farthest corner of the picture the longest), one more for reading between pixels.
    case 13002: {
      if (PictureW <= 0 || PictureH <= 0) return FilterReach_Whole;
      const double dx = std::max(std::abs(double(s[1])), std::abs(double(PictureW - s[1])));
      const double dy = std::max(std::abs(double(s[2])), std::abs(double(PictureH - s[2])));
      const double amount = std::clamp(s[0] / 100.0, 0.0, 1.0);
      return static_cast<int32_t>(std::ceil(amount * 0.5 * std::hypot(dx, dy))) + 2;
    }
    // Each pixel takes the colour up to the scale away (after a blur, for the plasma).
    case 13005: return static_cast<int32_t>(std::ceil(std::max(1, s[1]))) + 1;
    case 13006: return std::max(1, s[1]) + 1 + gaussian(s[2] / 10.0 + 0.2);
    // Blocks laid from the corner of the area Apply processes; each from its own first pixel.
    case 13009:
      return P.Area.Right > P.Area.Left && P.Area.Bottom > P.Area.Top ? Max1(s[0]) : FilterReach_Whole;
    // Random numbers drawn in scan order over the area (noise, spray, dissolving, random ripple),
    // teeth and dots laid from the area's corner (ripple, halftone).
    case 11002: case 13008: case 4012: case 13007: case 2021: return FilterReach_Whole;
    // The editor's gradient laid over the target differs on a part of the area.
    case 5001: return FilterReach_Whole;
    // Levels measured over the area: the tint's histogram.
    case 4003: return FilterReach_Whole;
    // The negative's stretch over the area is covered by the colour laid fully over it: each pixel
    // is blended with the colour alone.
    case 11004: return 0;
    // Edges followed across the area by the hysteresis (the trace draws them).
    case 2010: case 2013: return FilterReach_Whole;
    // They change the whole picture, not their rectangle: only a pass of all of it is restorable.
    case 7002: case 7003: case 13001: return FilterReach_Whole;
    // The rest: strengths scaled over the area (edges, sketches, split light) or a reach not measured.
    default: return FilterReach_Whole;
  }
}

void FilterCatalogue_Apply(int32_t Id, const TFilterParams& P, TBitmap& Src, const TRect& Rx, double z,
                           const TFilterEngines& Engines) {
  const TFilterCatalogueRow* row = FilterCatalogue_Find(Id);
  if (!row) return;
  if (!row->Available()) throw EFilterNotAvailable(FilterCatalogue_Tooltip(Id));
  std::unique_ptr<Tmypix> ownPix;
  std::unique_ptr<Tbitmapeditor> ownBE;
  Tmypix* pixp = Engines.Pix ? Engines.Pix : EffectsLib;
  if (!pixp) {
    ownPix = std::make_unique<Tmypix>();
    pixp = ownPix.get();
  }
  Tbitmapeditor* bep = Engines.BE ? Engines.BE : BitmapEditor;
  if (!bep) {
    ownBE = std::make_unique<Tbitmapeditor>();
    bep = ownBE.get();
  }
  Tmypix& pix = *pixp;
  Tbitmapeditor& be = *bep;
  const TRect R{Rx.Left, Rx.Top, Rx.Right - 1, Rx.Bottom - 1};
  const int32_t x1 = Rx.Left, y1 = Rx.Top, x2 = Rx.Right, y2 = Rx.Bottom;
  const auto& s = P.S;
  const double pi = std::numbers::pi;
  switch (Id) {
    case 2001: case 2002: case 2003: case 2004: {
      const TBEMorphFilter mf = Id == 2001 ? mf_Min : Id == 2002 ? mf_Max : Id == 2003 ? mf_Close : mf_Open;
      be._MorphFilter(&Src, R, mf, static_cast<uint32_t>(Max1(RoundI(z * s[0]))));
      break;
    }
    case 2005:
      be._ImgSrc_OilPAint(&Src, R, static_cast<uint32_t>(std::max(0, RoundI(z * s[0]))),
                          static_cast<uint32_t>(s[1] + 10));
      break;
    case 2006: case 2007: {
      const auto brush = static_cast<uint32_t>(std::max(0, RoundI(z * s[0])));
      const auto density = static_cast<uint32_t>(std::max(0, s[1] + 10));
      if (Id == 2006)
        be._OilPAint1(&Src, R, brush, density, s[2]);
      else
        be._OilPAint_Pro(&Src, R, brush, density, s[2]);
      break;
    }
    case 2008: case 2009: {
      const double k = std::max(1.0, z * s[0]);
      be._MedianFilter(&Src, R, static_cast<uint32_t>(RoundI(k)), 1);
      if (Id == 2009) be._MorphFilter(&Src, R, mf_Close, static_cast<uint32_t>(RoundI(k / 2)));
      be._UnsharpMask(&Src, R, k / 5, static_cast<float>(k / 8 + 2), blmnormal, 0, 0, 0, 80);
      break;
    }
    case 2011:
      pix.BoostColors(9, 0.5, Src, x1, y1, x2, y2, RoundI(s[3] * 50 / 100.0 + 20));
      be._UnsharpMask(&Src, R, z * s[1] / 10 + 1.5, static_cast<float>(s[0] / 2.0), blmnormal,
                      static_cast<uint8_t>(std::clamp(s[2] + 100, 0, 255)), 50, -50, 60);
      break;
    case 2014: be._FindEdgesFilter1(&Src, R, z * s[0], s[1], false); break;
    case 2018:
      pix.BoostColors(0, 0.5, Src, x1, y1, x2, y2, RoundI(s[3] / 100.0 * 50) + 10);
      be._WaterColor(&Src, R, RoundI(z * s[0]), s[1] + 1,
                     static_cast<Tbeblendmode>(FilterCatalogue_WaterColorMode(P.WaterColorBlend)),
                     RoundI(s[2] / 100.0 * 205 + 50));
      break;
    case 2019:
      pix.BoostColors(0, 0.5, Src, x1, y1, x2, y2, 100);
      be._CrayonFilter(&Src, R, z * s[0], s[1], s[2], s[3], s[4]);
      break;
    case 2010:
      be._Artistic_Trace(&Src, R, s[0], z * s[1], z * s[2] / 15.0, s[3] / 200.0, s[4] / 100.0);
      break;
    case 2012: be._FindEdgesFilter_Sobel(&Src, R, z * s[0], false); break;
    case 2013: be.FindEdges_CannyEdges(&Src, R, z * s[0], z * s[1] / 15.0, s[2] / 200.0, s[3] / 100.0); break;
    case 2015: be._FindEdgesFilter2(&Src, R, z * s[0], s[1], false); break;
    case 2016:
      be._CutBelowMin_AboveMax_Threshold(&Src, R, static_cast<uint8_t>(std::clamp(s[0], 0, 255)),
                                         static_cast<uint8_t>(std::clamp(s[0], 0, 255)), false);
      break;
    case 2017: be._PencilSketchFilter(&Src, R, z * s[0], s[1], s[2], s[3], cm_none, et_sobel); break;
    case 2021: be._Imgsrc_HalfTone(&Src, R, static_cast<uint32_t>(std::max(0, RoundI(z * s[0]))), true); break;
    case 3001: case 3002: case 3003: case 3004: case 3005: case 3006:
      pix.invertchannels(Id - 3000, Src, x1, y1, x2, y2);
      break;
    case 3007: case 3008: case 3009: case 3010: case 3011: case 3012: case 3013: case 3014: case 3015:
      be._Channels_Copy(&Src, R, static_cast<TBEChannel_CopyMode>(Id - 3007));
      break;
    case 3016: pix.filterred(Src, s[0], s[1], x1, y1, x2, y2); break;
    case 3017: pix.filtergreen(Src, s[0], s[1], x1, y1, x2, y2); break;
    case 3018: pix.filterblue(Src, s[0], s[1], x1, y1, x2, y2); break;
    case 4001: pix.BoostColors(P.FilterBlend, s[1] / 100.0, Src, x1, y1, x2, y2, s[0]); break;
    case 4002: pix.Recolor(0, s[0], Src, x1, y1, x2, y2, P.Color); break;
    case 4003: pix.fourcolorscolorize(Src, x1, y1, x2, y2, P.Color, s[1], s[0]); break;
    case 4004: case 4005: case 4006: case 4007: case 4008: case 4009: case 4010: {
      static const int32_t t[7] = {1, 2, 3, 4, 6, 7, 5};
      pix.Recolor(t[Id - 4004], s[0], Src, x1, y1, x2, y2, P.Color);
      break;
    }
    case 4011: pix.colortwist(Src, x1, y1, x2, y2, P.Twist); break;
    case 4012: {
      TBitmap copy;
      copy.Assign(Src);
      if (P.ColorBlend < 1) {
        TCanvas* c = copy.Canvas();
        c->Brush()->SetColor(P.Color);
        c->FillRect(Rx);
      } else {
        pix.blendedcolor(copy, x1, y1, x2, y2, P.Color, 100, P.ColorBlend, false, 1);
      }
      pix.dissolve(copy, Src, 0, 0, x1, y1, x2, y2, s[0], s[1], 0);
      if (s[2] >= 1) be._ImgSrc_AdjustBrightnessContrast2(&Src, R, 0, s[2] / 255.0, 0.19);
      break;
    }
    case 4013:
      pix.KodakfilterSim(P.Color, Src, x1, y1, x2, y2, s[0]);
      if (P.BlackWhite) pix.grayscale(Src, x1, y1, x2, y2, 0.3, 0.6, 0.1);
      break;
    case 4014: pix.sepiaclassic(Src, x1, y1, x2, y2); break;
    case 4015:
      pix.sepiastudio(std::max(0, P.Sepia), s[0], s[1], s[2], Src, x1, y1, x2, y2);
      if (s[4] != 0) be._ImgSrc_AdjustBrightnessContrast2(&Src, R, 0, s[4] / 255.0, 0.19);
      if (s[3] != 0) be._ChangeHVS(&Src, R, s[3], 0, 0);
      break;
    case 4016: {
      const bool on = P.PreserveLum == 1 || P.PreserveLum == 2;
      const int32_t mode = P.PreserveLum == 1 ? 2 : P.PreserveLum == 2 ? 1 : 0;
      pix.blendedcolor(Src, x1, y1, x2, y2, P.Color, s[0], P.ColorBlend, on, mode);
      break;
    }
    case 5001: {
      TZarvoGradient* g = Engines.Gradient ? Engines.Gradient : CurrentGradient;
      if (!g) throw EFilterNotAvailable("Not available yet: needs the editor's current gradient");
      TRect area{RoundI((P.Target.Left - P.LayerX) * z), RoundI((P.Target.Top - P.LayerY) * z),
                 RoundI((P.Target.Right - P.LayerX) * z), RoundI((P.Target.Bottom - P.LayerY) * z)};
      area.Left = std::max(0, area.Left);
      area.Top = std::max(0, area.Top);
      area.Right = std::min(Src.Width(), area.Right);
      area.Bottom = std::min(Src.Height(), area.Bottom);
      g->BlendToBMP(Src, Rx, area, true, 0, 1);
      break;
    }
    case 5002: {
      TZarvoGradient* g = Engines.Gradient ? Engines.Gradient : CurrentGradient;
      if (!g) throw EFilterNotAvailable("Not available yet: needs the editor's current gradient");
      be._GradientReplace(&Src, R, g->Gradient_Blendtype(), s[0], g->Gradient_Array());
      break;
    }
    case 6001:
      pix.pixelshift(true, std::max(0, P.FilterBlend), RoundI(z * s[0]), RoundI(z * s[1]), Src, x1, y1, x2, y2,
                     s[2] / 30.0);
      break;
    case 6003: {
      const int32_t xs = RoundI(z * s[0]), ys = RoundI(z * s[1]);
      pix.Embossgray(Src, xs, ys, x1, y1, x2, y2);
      pix.easygrayscale(Src, x1, y1, x2, y2);
      be._ImgSrc_BilateralFilter(&Src, R, static_cast<uint32_t>(std::abs(xs) + std::abs(ys) + 1), 0, 50);
      break;
    }
    case 6004: pix.sharpen_blur(2, Src, x1, y1, x2, y2, s[0]); break;
    case 7002: case 7003: {
      TBitmap T;
      CatalogueTexture(T, Engines.Texture, false, false, z);
      TBitmap tiled;
      tiled.SetPixelFormat(pf24bit);
      tiled.SetSize(Src.Width(), Src.Height());
      pix.texture(tiled, x1, y1, x2, y2, T);
      pix.cornice(Src, P.Color, RoundI(z * s[1]), RoundI(z * s[2]), &tiled, 1 - s[0] / 100.0,
                  static_cast<uint8_t>(std::max(0, P.ColorBlend)), Id == 7003, Id == 7003 ? std::max(0, P.FrameLight) : 0);
      break;
    }
    case 7004: {
      const int32_t waSum = (WorkArea.Right - WorkArea.Left) + (WorkArea.Bottom - WorkArea.Top);
      const int32_t spacing = RoundI(s[1] * z / 400.0 * waSum / (s[0] / 7 + 1));
      TBitmap self;
      self.Assign(Src);
      Tmultigradient warhol = P.WarholGradient;
      if (P.WarholFX && warhol.gColors.size() < 3) warhol = pix.GenerateWarholGradient();
      pix.tile(Src, self, x1, y1, x2, y2, s[0], spacing, P.WarholFX, warhol);
      break;
    }
    case 10001: pix.advancedsharpen(Src, x1, y1, x2, y2, s[0] * 2, s[1]); break;
    case 10002:
      be._UnsharpMask(&Src, R, z * P.USM_Radius, static_cast<float>(P.USM_Amount), blmnormal,
                      static_cast<uint8_t>(std::clamp(s[2], 0, 255)), s[0], s[1], P.USM_Equalize);
      break;
    case 10005: pix.soft(Src, x1, y1, x2, y2, s[0]); break;
    case 10010:
      be._Selective_BilateralFilter(&Src, R, static_cast<uint32_t>(Max1(RoundI(z * s[0]))),
                                    static_cast<uint32_t>(std::max(0, P.BilateralType)), s[1], s[2]);
      break;
    case 11001:
      be._Filter_SplitLight(&Src, R, s[0], s[1], s[2], 100, s[3], static_cast<uint8_t>(std::clamp(s[4], 0, 255)), 255);
      break;
    case 11002:
      if (P.NoiseType == 1)
        pix.AddMonoNoise(Src, x1, y1, x2, y2, RoundI(s[0] * 2.5));
      else
        pix.AddColorNoise(Src, x1, y1, x2, y2, RoundI(s[0] * 2.5));
      break;
    case 12001: {
      const bool inv = TexturesShell && TexturesShell->Texture_Inverted();
      const bool col = TexturesShell && TexturesShell->Texture_Colored();
      TBitmap T;
      CatalogueTexture(T, Engines.Texture, inv, col, z);
      be._Texturize(&Src, R, s[0], TexturesShell ? TexturesShell->Texture_BlendMode() : 0, &T);
      break;
    }
    case 12002: {
      const bool inv = TexturesShell && TexturesShell->Texture_Inverted();
      const bool col = TexturesShell && TexturesShell->Texture_Colored();
      TBitmap T;
      CatalogueTexture(T, Engines.Texture, inv, col, z);
      pix.bumpmap(Src, T, s[0], x1, y1, x2, y2, RoundI(T.Width() * s[1] / 150.0), RoundI(T.Height() * s[2] / 150.0));
      break;
    }
    case 13001:
      switch (s[0]) {
        case 0: pix.Mirrorleft(Src); break;
        case 1: pix.MirrorRight(Src); break;
        case 2: pix.Mirrorup(Src); break;
        case 3: pix.MirrorDown(Src); break;
        default: break;
      }
      break;
    case 13005: pix.Plasma(Src, x1, y1, x2, y2, std::max(1.0, z * s[1]), s[0]); break;
    case 13006:
      be._GaussianBlur(&Src, R, z * (s[2] / 10.0 + 0.2));
      pix.Plasma(Src, x1, y1, x2, y2, std::max(1.0, z * s[1]), s[0]);
      break;
    case 13007:
      if (P.RippleType == 2)
        pix.RippleRandom(Src, x1, y1, x2, y2, RoundI(z * s[0] / 10));
      else
        pix.RippleTooth(Src, RoundI(z * s[0] / 10), x1, y1, x2, y2, std::max(0, P.RippleType));
      break;
    case 13008: pix.Spray(Src, x1, y1, x2, y2, s[0] / 10); break;
    case 13009: {
      const bool area = P.Area.Right > P.Area.Left && P.Area.Bottom > P.Area.Top;
      pix.Mosaic(Src, RoundI(z * s[0]), x1, y1, x2, y2, area ? RoundI(z * P.Area.Left) : x1,
                 area ? RoundI(z * P.Area.Top) : y1);
      break;
    }
    case 13010: pix.pixelshift(false, std::max(0, P.FilterBlend), s[0], s[1], Src, x1, y1, x2, y2, 0); break;
    case 6002: {
      Tbe5x5array pf{};
      int32_t dv = 1;
      std::vector<int32_t> values(P.Kernel.begin(), P.Kernel.end());
      values.push_back(s[0]);
      be._GetConvFilterfromArray(pf, dv, values);
      be._Convolution5x5(&Src, R, pf, s[0]);
      break;
    }
    case 7001: be._FilterButtonize(&Src, R, RoundI(z * s[0]), P.ButtonizeLight, P.Color); break;
    case 10003: be._ImgSrc_ContrastMask(&Src, R, 0, z * s[0]); break;
    case 10004: be._MedianFilter(&Src, R, static_cast<uint32_t>(Max1(RoundI(z * s[0]))), 1.0); break;
    case 10006: be._GaussianBlur(&Src, R, z * s[0]); break;
    case 10007: be._HighPass_Filter(&Src, R, z * s[0]); break;
    case 10008:
      be._ImgSrc_DustScratches(&Src, R, static_cast<uint32_t>(Max1(RoundI(z * s[0]))),
                               static_cast<uint32_t>(std::max(0, s[1])), s[2] / 100.0);
      break;
    case 10009:
      be._ImgSrc_BilateralFilter(&Src, R, static_cast<uint32_t>(Max1(RoundI(z * s[0]))),
                                 static_cast<uint32_t>(std::max(0, P.BilateralType)), s[1]);
      break;
    case 11003: pix.coloredprint(Src, x1, y1, x2, y2, s[0]); break;
    case 11004: be._FilterNegativeVariation1(&Src, R, P.Color, 255, blmnormal); break;
    case 11005: case 11006: case 11007: case 11008: case 11009: case 11010: case 11011: case 11012: case 11013:
    case 11014:
      be._Filter_Radiance_Glow(&Src, R, s[0], z * s[1], s[2], s[3], static_cast<TBE_GlowType>(Id - 11005));
      break;
    case 13002: be._ImgSrc_ZoomBlur(&Src, R, RoundI(z * s[1]), RoundI(z * s[2]), s[0] / 100.0); break;
    case 13003: be._ImgSrc_MotionBlur(&Src, R, s[0], s[1] * pi / 180.0); break;
    // A preview of a part computes the part shown alone: the arcs are long, the rest is not shown.
    case 13004:
      be._ImgSrc_RadialBlur(&Src, R, RoundI(z * s[1]), RoundI(z * s[2]), 0.15, s[0] * pi / 180.0,
                            FilterPipeline_ShownPart());
      break;
    default:
      // An available row without a case here would be a silent no-op: refuse it loudly.
      throw EFilterNotAvailable("Not available yet: filter " + std::to_string(Id) + " has no operation");
  }
}
