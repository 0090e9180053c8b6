/*
 * Keeps the painting brush: its settings, the list of picture brushes and two square byte masks of
 * side twice the radius. Setters store a value and call Update, where flag 2 recomputes derived
 * numbers such as the step and flag 1 rebuilds the masks from a picture or as a generated round
 * brush. fData_Fixed holds the unrotated mask and fData the working one, which RotateBrush derives
 * from it. Full opacity leaves the mask levels unlightened and opacity 0 makes a picture mask 255
 * throughout. Settings are read in the constructor and written back in the destructor.
 */
#include "Zarvo_Editor_Brush_Types.h"

#include <QImage>
#include <QString>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <random>

#include "editor/core/UReg.h"
#include "editor/core/Zarvo_Editor_ImageProc.h"
#include "editor/core/Zarvo_Editor_FileFormats_Defs.h"
#include "editor/core/Zarvo_Editor_Settings.h"
#include "editor/core/Zarvo_types.h"

namespace {

constexpr const char* Section = "TZarvoBrush";

int32_t Rnd(double v) { return static_cast<int32_t>(std::nearbyint(v)); }

// Uniform on [0, 1); each thread has its own generator.
double Random01() {
  static thread_local std::mt19937 gen{std::random_device{}()};
  return std::uniform_real_distribution<double>(0.0, 1.0)(gen);
}

// The softest generated brush keeps this exponent, so that hardness 0 still lays down paint.
constexpr double MinHardnessExponent = 0.05;

// A picture file as a 24-bit bitmap; EInvalidGraphic when it cannot be read.
void LoadPicture24(const std::string& FileName, TBitmap& Out) {
  QImage img(QString::fromStdString(FileName));
  if (img.isNull()) throw EInvalidGraphic("Cannot load the brush picture \"" + FileName + "\"");
  // Gives three bytes per pixel in blue, green, red order, as the 24-bit bitmap is filled. Rows
  // are copied singly because the two images may pad their lines differently.
  img = img.convertToFormat(QImage::Format_BGR888);
  Out.SetPixelFormat(pf24bit);
  Out.SetSize(img.width(), img.height());
  for (int32_t y = 0; y < img.height(); ++y)
    std::copy_n(img.constScanLine(y), size_t(img.width()) * 3, static_cast<uint8_t*>(Out.ScanLine(y)));
}

}  // namespace

TZarvoBrush* CurrentBrush = nullptr;

namespace {
// Owns the brush; CurrentBrush is only a plain pointer to it and must not be deleted.
std::unique_ptr<TZarvoBrush> gCurrentBrush;
}

void CurrentBrush_Create() {
  if (gCurrentBrush) return;
  gCurrentBrush = std::make_unique<TZarvoBrush>();
  CurrentBrush = gCurrentBrush.get();
}

void CurrentBrush_Free() {
  // Cleared before the brush is destroyed, so code running during its destructor, which saves the
  // settings, finds null instead of a dying object.
  CurrentBrush = nullptr;
  gCurrentBrush.reset();
}

// ------------------------------------------------------------------ life

TZarvoBrush::TZarvoBrush() {
  // The defaults come first because Load_Settings passes the current values as fallbacks. The list
  // must be filled before the final Update(1), which may look up a picture in it, and that call
  // builds the mask at the loaded radius.
  SetDefaults();
  Update(2);
  FillBrushList(Folder_Brushes, true);
  SizeMasks(2 * std::max(fRadius, 1));
  Load_Settings();
  if (OnBrushStreamedIn) OnBrushStreamedIn(this);
  Update(1);
}

TZarvoBrush::~TZarvoBrush() {
  // An exception leaving a destructor would end the program, so a failed save is only logged.
  try {
    Save_Settings();
  } catch (const std::exception& e) {
    Reg_LogFault(std::string("The brush settings were not written: ") + e.what());
  }
}

void TZarvoBrush::SetDefaults() {
  Streaming = false;
  fRadius = 20;
  fStepPerc = 15;
  fOpacity = 100;
  fDensity = 100;
  fHardness = 50;
  fLargeSteps = false;
  fDithering = 50;
}

void TZarvoBrush::Load_Settings() {
  // The radius sizes the masks, so a stored value is forced into 1..Brush_MaxRadius; the other
  // numbers are taken as stored.
  fRadius = std::clamp(Reg_ReadInteger(Section, "Radius", fRadius), 1, Brush_MaxRadius);
  fStepPerc = Reg_ReadInteger(Section, "Step_Perc", fStepPerc);
  fOpacity = Reg_ReadInteger(Section, "Opacity", fOpacity);
  fDensity = Reg_ReadInteger(Section, "Density", fDensity);
  fHardness = Reg_ReadInteger(Section, "Hardness", fHardness);
  fLargeSteps = Reg_ReadBool(Section, "Large_Steps", fLargeSteps);
  fDithering = Reg_ReadInteger(Section, "Dithering_Amount", fDithering);
  Update(2);
}

void TZarvoBrush::Save_Settings() {
  TRegistryBatch settings;
  Reg_WriteInteger(Section, "Radius", fRadius);
  Reg_WriteInteger(Section, "Step_Perc", fStepPerc);
  Reg_WriteInteger(Section, "Opacity", fOpacity);
  Reg_WriteInteger(Section, "Density", fDensity);
  Reg_WriteInteger(Section, "Hardness", fHardness);
  Reg_WriteBool(Section, "Large_Steps", fLargeSteps);
  Reg_WriteInteger(Section, "Dithering_Amount", fDithering);
}

void TZarvoBrush::AssignParamsAndData(const TZarvoBrush& Source, bool bCopyFixedData) {
  // Derived values are copied along with the settings, so no Update runs and no event fires. The
  // brush list is not copied, so fIdx then refers to this object's own list. Without
  // bCopyFixedData the two masks may differ in size, in which case RotateBrush does nothing.
  fData = Source.fData;
  if (bCopyFixedData) fData_Fixed = Source.fData_Fixed;
  fRadius = Source.fRadius;
  fIdx = Source.fIdx;
  fDensity = Source.fDensity;
  fOpacity = Source.fOpacity;
  fStepPerc = Source.fStepPerc;
  fUsePattern = Source.fUsePattern;
  fHardness = Source.fHardness;
  fDithering = Source.fDithering;
  fLargeSteps = Source.fLargeSteps;
  fIsCrayon = Source.fIsCrayon;
  fDensity_Fract = Source.fDensity_Fract;
  fStep = Source.fStep;
  fTransp_Fract = Source.fTransp_Fract;
  fTransp = Source.fTransp;
}

void TZarvoBrush::FillBrushList(const std::string& Thefolder, bool comparenatural) {
  BrushList.Clear();
  FindFilesByExtensions(BrushList, Thefolder, "*.*", comparenatural ? 1 : 0, FileFormat_Extensions(1010));
  // An index past the end of the new list falls back to -1, the generated brush. The masks are not
  // rebuilt here.
  if (fIdx > BrushList.Count() - 1) fIdx = -1;
  if (OnBrushListFilled) OnBrushListFilled(nullptr);
}

std::unique_ptr<TBitmap> TZarvoBrush::CreateBMP() const {
  auto bmp = std::make_unique<TBitmap>();
  bmp->SetPixelFormat(pf24bit);
  const int32_t n = static_cast<int32_t>(fData_Fixed.size());
  bmp->SetSize(n, n);
  for (int32_t r = 0; r < n; ++r) {
    auto* p = static_cast<uint8_t*>(bmp->ScanLine(r));
    const tbrushrow& row = fData_Fixed[size_t(r)];
    // Equal channels make a grey picture of the unrotated mask.
    for (int32_t c = 0; c < n && c < int32_t(row.size()); ++c, p += 3) p[0] = p[1] = p[2] = row[size_t(c)];
  }
  return bmp;
}

// ------------------------------------------------------------------ properties

void TZarvoBrush::SetRadius(int32_t Value) {
  if (Value == fRadius) return;
  fRadius = Value;
  // The radius affects both the step and the mask size, so both parts are refreshed.
  Update(3);
}

void TZarvoBrush::SetIdx(int32_t Value) {
  if (Value == fIdx) return;
  fIdx = Value;
  Update(3);
}

void TZarvoBrush::SetOpacity(int32_t Value) {
  if (Value == fOpacity) return;
  fOpacity = Value;
  // Opacity is worked into the mask levels themselves, so the mask has to be rebuilt too.
  Update(3);
}

void TZarvoBrush::SetHardness(int32_t Value) {
  if (Value == fHardness) return;
  fHardness = Value;
  Update(2);
  // Hardness shapes only the generated brush, so a selected picture brush keeps its mask.
  // Dithering follows the same rule.
  if (fIdx < 0) Update(1);
}

void TZarvoBrush::SetDithering(int32_t Value) {
  if (Value == fDithering) return;
  fDithering = Value;
  Update(2);
  if (fIdx < 0) Update(1);
}

void TZarvoBrush::SetDensity(int32_t Value) {
  fDensity = Value;
  // Density does not enter the mask, so recomputing the derived values is enough.
  Update(2);
}

void TZarvoBrush::SetStepPerc(int32_t Value) {
  fStepPerc = Value;
  Update(2);
}

void TZarvoBrush::SetLargeSteps(bool Value) {
  fLargeSteps = Value;
  CalcProperties();
}

void TZarvoBrush::Update(int32_t flags) {
  // Properties are handled before the picture, so OnBrushPictureChanged handlers already see the
  // new derived values.
  if (flags & 2) {
    CalcProperties();
    if (OnBrushPropertiesChanged) OnBrushPropertiesChanged(this);
  }
  if (flags & 1) {
    CreateBrushPicture();
    if (OnBrushPictureChanged) OnBrushPictureChanged(this);
  }
}

// ------------------------------------------------------------------ computations

void TZarvoBrush::CalcProperties() {
  fIsCrayon = fDensity < 100;
  fDensity_Fract = static_cast<float>(fDensity / 100.0);
  const double linear = fStepPerc / 100.0 * fRadius;
  // At radius 20 and 15 percent the linear step is 3; large steps give 3 to the power 1.6, about
  // 5.8, so 6. The floor of 1 keeps a small brush advancing.
  fStep = std::max(1, fLargeSteps ? Rnd(std::pow(linear, 1.6)) : Rnd(linear));
  fTransp = 100 - fOpacity;
  fTransp_Fract = static_cast<float>(fTransp / 100.0);
}

void TZarvoBrush::SizeMasks(int32_t Side) {
  fData_Fixed.assign(size_t(Side), tbrushrow(size_t(Side), 0));
  fData.assign(size_t(Side), tbrushrow(size_t(Side), 0));
}

void TZarvoBrush::CreateBrushPicture() {
  const int32_t r = std::max(fRadius, 1);  // a radius below 1 still gets the 2 x 2 mask it is painted with
  // With no index, an index outside the list or a missing file, the round brush is made instead
  // and fIdx keeps its value.
  if (fIdx != -1 && BrushList.Count() > 0 && fIdx < BrushList.Count() &&
      std::filesystem::exists(BrushList.Strings(fIdx))) {
    LoadPictureBrush(r, fIdx);
  } else {
    SizeMasks(2 * r);
    GenerateRoundBrush(r);
  }
}

void TZarvoBrush::LoadPictureBrush(int32_t radius, int32_t index) {
  TBitmap pic;
  LoadPicture24(BrushList.Strings(index), pic);  // raises before the masks change
  Bitmap_Resample(pic, 2 * radius, 2 * radius, 6);
  SizeMasks(2 * radius);
  const double o = fOpacity / 100.0;
  for (int32_t r = 0; r < 2 * radius; ++r) {
    const auto* p = static_cast<const uint8_t*>(pic.ScanLine(r));
    for (int32_t c = 0; c < 2 * radius; ++c) {
      const double v = p[c * 3 + 2];
      // Opacity lifts levels toward 255: at 50 percent, a picture value of 0 becomes 128 and 255
      // stays 255. The value is taken from the red channel.
      const uint8_t level = static_cast<uint8_t>(Rnd(255.0 * std::min(1.0, 1.0 - o + o * v / 255.0)));
      fData[size_t(r)][size_t(c)] = fData_Fixed[size_t(r)][size_t(c)] = level;
    }
  }
}

void TZarvoBrush::GenerateRoundBrush(int32_t a) {
  const double s = (100 - fHardness) / 100.0;
  const double o = fOpacity / 100.0;
  const double g = std::min(std::pow(s, 0.3) + a / 30.0, 4.0);
  // A 2 x 2 mask has no room for a falloff, so the columns get two complementary levels instead:
  // hardness 80 gives 51 and 204.
  if (a == 1) {
    const auto soft = static_cast<uint8_t>(Rnd(s * 255)), hard = static_cast<uint8_t>(Rnd((1 - s) * 255));
    fData_Fixed[0][0] = fData_Fixed[1][0] = soft;
    fData_Fixed[0][1] = fData_Fixed[1][1] = hard;
    fData = fData_Fixed;
    return;
  }
  // Strength of the random displacement. At hardness 100 s is 0 and so is u, giving a clean edge;
  // dithering 0 still leaves a slight displacement on softer brushes.
  const double u = std::pow(s, 0.1) * (fDithering / 100.0 + 0.01);
  // The exponent shapes the falloff: at hardness 50 and full opacity, a point half a radius out
  // gets 0.5 to the power 0.5, level 180. An exponent of 0 would make every level 255.
  const double e = std::max(1.0 - s, MinHardnessExponent);
  for (int32_t i = 0; i < 2 * a; ++i)
    for (int32_t j = 0; j < 2 * a; ++j) {
      const double sign = Random01() > 0.5 ? 1.0 : -1.0;
      const double t = std::hypot(double(i - a), double(j - a));
      // The displacement weakens with distance, from 1.6 + s in the centre to 0.6 + s at the rim.
      const double c = 1.6 + s - std::fabs(t / a);
      const double r1 = Random01(), r2 = Random01();
      const double di = std::clamp((i - a) + r1 * sign * u * g * c, double(-a), double(a));
      const double dj = std::clamp((j - a) + r2 * sign * u * g * c, double(-a), double(a));
      const double I = std::sqrt(di * di + dj * dj) / a;
      const auto level = static_cast<uint8_t>(Rnd(255.0 * std::min(1.0, (1.0 - o) + o * std::pow(I, e))));
      fData[size_t(i)][size_t(j)] = fData_Fixed[size_t(i)][size_t(j)] = level;
    }
}

void TZarvoBrush::RotateBrush(double alfa) {
  const int32_t n = static_cast<int32_t>(fData_Fixed.size());
  // Both masks are indexed with the same side below, so differing sizes leave fData untouched.
  if (n == 0 || fData.size() != fData_Fixed.size()) return;
  const int32_t a = n / 2;
  const double ca = std::cos(alfa), sa = std::sin(alfa);
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = 0; j < n; ++j) {
      // Works backwards: for each target cell it finds the source point that lands there, so no
      // cell is left unfilled. Reading from fData_Fixed makes alfa an absolute angle, and repeated
      // turns do not add up blur.
      const double x = ca * (i - a) + a + sa * (j - a);
      const double y = a + ca * (j - a) - sa * (i - a);
      const int32_t xi = static_cast<int32_t>(std::trunc(x)), yi = static_cast<int32_t>(std::trunc(y));
      uint8_t level = 255;
      // The upper bounds keep xi + 1 and yi + 1 inside the mask. The lower ones also reject points
      // just outside, since truncation turns -0.5 into 0. Rejected cells get 255, the level at a
      // full-opacity brush's rim.
      if (xi > 0 && xi < n - 1 && yi > 0 && yi < n - 1) {
        const double fx = x - xi, fy = y - yi;
        const auto& r0 = fData_Fixed[size_t(xi)];
        const auto& r1 = fData_Fixed[size_t(xi + 1)];
        // Blends the four neighbours by closeness: with fx = 0.25 and fy = 0, levels 100 and 200
        // give 125.
        level = static_cast<uint8_t>(Rnd((1 - fx) * (1 - fy) * r0[size_t(yi)] + (1 - fx) * fy * r0[size_t(yi + 1)] +
                                         fx * (1 - fy) * r1[size_t(yi)] + fx * fy * r1[size_t(yi + 1)]));
      }
      fData[size_t(i)][size_t(j)] = level;
    }
}
