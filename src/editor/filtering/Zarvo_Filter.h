// Parameterised filter objects bound to a bitmap editor engine, the quick-fix filter, and the
// filter presets store.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "effects/bitmapeditor/BEClassesLibrary.h"
#include "platform/Classes.h"
#include "platform/Graphics.h"

class TZarvo_XML_INIHandler;
class TIniFile;
class TZL_ProcFilter;
class TQelComps_DataParser;

struct TZarvo_Filter_Signature {
  std::string UniqueID;
  std::string Name;
  double Version = 0;
};

class TZarvo_Filter : public TObject {
public:
  // Without an engine the filter makes one of its own and frees it.
  TZarvo_Filter(const TZarvo_Filter_Signature& theSignature, Tbitmapeditor* theBE);
  ~TZarvo_Filter() override;
  TZarvo_Filter(const TZarvo_Filter&) = delete;
  TZarvo_Filter& operator=(const TZarvo_Filter&) = delete;

  virtual void Assign(const TZarvo_Filter& /*Source*/) {}
  virtual void Init() {}
  virtual void Reserved1() {}
  virtual void Reserved2() {}
  virtual void Load_Ini_Preset(TIniFile* /*theIniFile*/, const std::string& /*PresetName*/) {}
  virtual void Save_Ini_Preset(TIniFile* /*theIniFile*/, const std::string& /*PresetName*/) {}
  virtual void ParametersChanged();
  virtual void ApplyToBMP(TBitmap& /*bitmap*/, TRect& /*editrect*/, bool /*bShowComments*/, bool /*bShowProgress*/) {}
  virtual void ApplyToBMP_AUTO(TBitmap& /*bitmap*/, TRect& /*editrect*/, bool /*bShowComments*/,
                               bool /*bShowProgress*/) {}

  Tbitmapeditor* BE() const { return fBE; }
  bool BEOwnInstance() const { return fBEOwnInstance; }

  TNotifyEvent OnFilter_ParametersChanged;
  TbeProgressEvent OnFilter_Progress;
  TbeQuickInfoEvent OnFilter_ProgressInfo;

protected:
  Tbitmapeditor* fBE = nullptr;
  bool fBEOwnInstance = false;
  TQelComps_DataParser* fDataParser = nullptr;  // reserved
  std::unique_ptr<TZL_ProcFilter> fFilter;

private:
  std::unique_ptr<Tbitmapeditor> fOwnBE;
};

class TZarvo_Filter_QuickFix : public TZarvo_Filter {
public:
  explicit TZarvo_Filter_QuickFix(Tbitmapeditor* theBE);
  ~TZarvo_Filter_QuickFix() override;

  void Init() override;
  // The engine's quick fix with the filter's values; the automatic one ignores and keeps them.
  void ApplyToBMP(TBitmap& bitmap, TRect& editrect, bool bShowComments, bool bShowProgress) override;
  void ApplyToBMP_AUTO(TBitmap& bitmap, TRect& editrect, bool bShowComments, bool bShowProgress) override;
  // The engine chooses the values (written back here) and applies them to bitmap.
  void Suggest(TBitmap& bitmap, const TRect& editrect);

  void ParamsToRecord(TBEQuickFixRecord& R) const;
  void ParamsFromRecord(const TBEQuickFixRecord& R);
  const TZarvo_Filter_Signature& Signature() const { return fSignature; }

  TbeBGRAGraybytearray param_Stretch_Min{};
  TbeBGRAGraybytearray param_Stretch_Max{};
  TBEQuickFixRecord_Integer param_AutoStretch;
  TBEQuickFixRecord_Integer param_Gamma;
  TBEQuickFixRecord_Integer param_Contrast;
  TBEQuickFixRecord_Integer param_Saturation;
  TBEQuickFixRecord_Integer param_ColorCast;
  TBEQuickFixRecord_Integer param_FillLight;
  TBEQuickFixRecord_Integer param_BackLight;
  TBEQuickFixRecord_Integer param_Levels_Shadows;
  TBEQuickFixRecord_Integer param_Levels_HighLights;

private:
  TZarvo_Filter_Signature fSignature;
};

TZarvo_Filter_Signature QuickFix_Signature();

// The filter presets store ("zl_filters.ini" in the data folder's "Filters" subfolder), created
// and freed in the program's start-up order.
extern TZarvo_XML_INIHandler* FilterPresets;
// Creates the store and reads its file when it exists. Returns the message for a file that could
// not be read (kept aside as "<file>.bad"; the store starts empty), empty otherwise.
std::string FilterPresets_Create();
void FilterPresets_Free();
std::string FilterPresets_FileName();
