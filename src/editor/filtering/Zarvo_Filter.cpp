/*
 * Connects the quick-fix filter to the bitmap editor that does the picture work, and keeps the
 * shared handler for stored filter presets. The filter holds its parameters as fields, packs them
 * into a record for each custom run and hands the editor its progress events; a suggestion run
 * also unpacks the record back into the fields. The preset handler has one owner and a global
 * pointer for access, valid only between creating and freeing it.
 */
#include "Zarvo_Filter.h"

#include <filesystem>

#include "editor/core/Zarvo_XML_INIHandler.h"
#include "editor/core/Zarvo_Editor_Settings.h"
#include "effects/filters/zl_ImageProcessing_Filters.h"

// fBE is set on both paths, so the methods use it without asking who owns the editor. An editor
// passed in is only borrowed and must outlive the filter; with null the filter creates its own and
// keeps it in fOwnBE.
TZarvo_Filter::TZarvo_Filter(const TZarvo_Filter_Signature& /*theSignature*/, Tbitmapeditor* theBE) {
  if (theBE) {
    fBE = theBE;
    fBEOwnInstance = false;
  } else {
    fOwnBE = std::make_unique<Tbitmapeditor>();
    fBE = fOwnBE.get();
    fBEOwnInstance = true;
  }
  fFilter = std::make_unique<TZL_ProcFilter>();
}

TZarvo_Filter::~TZarvo_Filter() = default;

void TZarvo_Filter::ParametersChanged() {
  if (OnFilter_ParametersChanged) OnFilter_ParametersChanged(this);
}

TZarvo_Filter_Signature QuickFix_Signature() {
  return TZarvo_Filter_Signature{"{B648A5DB-7F0F-436B-B57B-5B88E50A1E69}", "Quick Fix", 1.0};
}

TZarvo_Filter_QuickFix::TZarvo_Filter_QuickFix(Tbitmapeditor* theBE)
    : TZarvo_Filter(QuickFix_Signature(), theBE), fSignature(QuickFix_Signature()) {
  // The base constructor cannot reach this class's override, so the parameters get their starting
  // values here.
  TZarvo_Filter_QuickFix::Init();
}

TZarvo_Filter_QuickFix::~TZarvo_Filter_QuickFix() = default;

void TZarvo_Filter_QuickFix::Init() {
  TZarvo_Filter::Init();
  param_Stretch_Min.fill(0);
  param_Stretch_Max.fill(255);
  // Each parameter starts at 0 with its own lower and upper limit; the limits travel with it into
  // the record.
  auto set = [](TBEQuickFixRecord_Integer& p, int32_t mn, int32_t mx) { p = TBEQuickFixRecord_Integer{0, mn, mx}; };
  set(param_AutoStretch, 0, 255);
  set(param_Gamma, -100, 100);
  set(param_Contrast, -100, 100);
  set(param_Saturation, -100, 100);
  set(param_ColorCast, 0, 100);
  set(param_FillLight, 0, 100);
  set(param_BackLight, 0, 100);
  set(param_Levels_Shadows, 0, 100);
  set(param_Levels_HighLights, 0, 100);
}

// Must list the same fields as ParamsFromRecord: a parameter missing from either one would not
// survive Suggest.
void TZarvo_Filter_QuickFix::ParamsToRecord(TBEQuickFixRecord& R) const {
  R.param_Stretch_Min = param_Stretch_Min;
  R.param_Stretch_Max = param_Stretch_Max;
  R.param_AutoStretch = param_AutoStretch;
  R.param_Gamma = param_Gamma;
  R.param_Contrast = param_Contrast;
  R.param_Saturation = param_Saturation;
  R.param_ColorCast = param_ColorCast;
  R.param_FillLight = param_FillLight;
  R.param_BackLight = param_BackLight;
  R.param_Levels_Shadows = param_Levels_Shadows;
  R.param_Levels_HighLights = param_Levels_HighLights;
}

// Takes over whole entries, limits included, not just the values.
void TZarvo_Filter_QuickFix::ParamsFromRecord(const TBEQuickFixRecord& R) {
  param_Stretch_Min = R.param_Stretch_Min;
  param_Stretch_Max = R.param_Stretch_Max;
  param_AutoStretch = R.param_AutoStretch;
  param_Gamma = R.param_Gamma;
  param_Contrast = R.param_Contrast;
  param_Saturation = R.param_Saturation;
  param_ColorCast = R.param_ColorCast;
  param_FillLight = R.param_FillLight;
  param_BackLight = R.param_BackLight;
  param_Levels_Shadows = R.param_Levels_Shadows;
  param_Levels_HighLights = R.param_Levels_HighLights;
}

// The editor works on a local record, so whatever it changes there does not reach the filter's
// parameters; only Suggest copies back.
void TZarvo_Filter_QuickFix::ApplyToBMP(TBitmap& bitmap, TRect& editrect, bool bShowComments, bool bShowProgress) {
  TZarvo_Filter::ApplyToBMP(bitmap, editrect, bShowComments, bShowProgress);
  TBEQuickFixRecord r;
  ParamsToRecord(r);
  // The progress event goes with every run; bShowProgress has no say.
  fBE->_QuickFix_Custom(&bitmap, editrect, bShowComments, r, OnFilter_Progress, OnFilter_ProgressInfo);
}

// Passes no record, so the current parameters neither influence the run nor change.
void TZarvo_Filter_QuickFix::ApplyToBMP_AUTO(TBitmap& bitmap, TRect& editrect, bool bShowComments,
                                             bool bShowProgress) {
  TZarvo_Filter::ApplyToBMP_AUTO(bitmap, editrect, bShowComments, bShowProgress);
  fBE->_QuickFix_AUTO(&bitmap, editrect, bShowComments, OnFilter_Progress, OnFilter_ProgressInfo);
}

// The record starts from the current parameters, so entries the editor leaves alone come back
// unchanged. This method does not itself call ParametersChanged.
void TZarvo_Filter_QuickFix::Suggest(TBitmap& bitmap, const TRect& editrect) {
  TBEQuickFixRecord r;
  ParamsToRecord(r);
  fBE->_QuickFix_Suggest_And_Do(&bitmap, editrect, false, r, OnFilter_Progress);
  ParamsFromRecord(r);
}

// Does not own the handler; null before FilterPresets_Create and after FilterPresets_Free.
TZarvo_XML_INIHandler* FilterPresets = nullptr;

namespace {
std::unique_ptr<TZarvo_XML_INIHandler>& PresetsOwner() {
  static std::unique_ptr<TZarvo_XML_INIHandler> owner;
  return owner;
}
}  // namespace

// Nothing is inserted between the two parts, so AppDataFolder must already end with a separator.
std::string FilterPresets_FileName() { return AppDataFolder + "Filters/zl_filters.ini"; }

std::string FilterPresets_Create() {
  // A second call destroys the earlier handler, so pointers copied from FilterPresets before it
  // become invalid.
  PresetsOwner() = std::make_unique<TZarvo_XML_INIHandler>(FilterPresets_FileName(), "ZL_FILTERS_ROOT");
  FilterPresets = PresetsOwner().get();
  return FilterPresets->RetrieveOrRecover();
}

void FilterPresets_Free() {
  // Cleared before the handler is destroyed, so the global never points to a dead object.
  FilterPresets = nullptr;
  PresetsOwner().reset();
}
