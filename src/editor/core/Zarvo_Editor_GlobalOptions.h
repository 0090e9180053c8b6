// The editor-wide options edited by the options dialog, kept in the settings section named after
// the class. One instance, GlobalOptions, lives from the unit's initialisation (which loads it)
// to its finalisation (which saves it); other parts read and assign the fields directly.
#pragma once

#include <cstdint>
#include <string>

#include "Classes.h"
#include "Zarvo_types.h"

class TZarvo_GlobalOptions : public TObject {
public:
  // Every field starts at its default, then the stored options are loaded.
  TZarvo_GlobalOptions();
  // Saves the options.
  ~TZarvo_GlobalOptions() override;
  TZarvo_GlobalOptions(const TZarvo_GlobalOptions&) = delete;
  TZarvo_GlobalOptions& operator=(const TZarvo_GlobalOptions&) = delete;

  // Reads every stored option with the field's present content as its default, so a missing or
  // unreadable value leaves its field as it is. Also throws away unsaved edits.
  void RegLoad();
  void RegSave();

  int32_t OptAskCheckVersion = Zarvo_VersionNumber;
  TZarvo_Savedlg_Style Opt_IO_SaveDlgStyle = sd_ZarvoStyle;
  std::string Opt_IO_SaveSuffix = "_edited";
  bool Opt_IO_Save_AskOverwriteOnQuickSave = true;
  int32_t Opt_IO_Save_DefaultRawConversion = 7;
  bool Opt_IO_RawKeepLAstSettings = false;
  bool Opt_IO_MaximumTwainCompatibility = false;
  std::string Opt_NamingConventions_Default_NewProject = "NewImage";
  std::string Opt_NamingConventions_Default_NewLayer = "Layer";
  std::string Opt_NamingConventions_Default_BackgroundLAyer = "Background";
  std::string Opt_NamingConventions_Default_LayerFromCopy = "Layer From Copy";
  int32_t Opt_Other_AutoCropTolerance = 10;
  bool Opt_Other_EnablePixelsMAgnification = false;
  bool Opt_Other_BigPreviews = true;
  int8_t Opt_Other_MouseWheel_ZoomType = 0;
  bool Opt_Batch_EnableUndoForEachItem = true;
  bool Opt_Appearence_PictureCentered = true;
  bool Opt_Appearence_SkinEnabled = true;
  int32_t Opt_Appearence_SkinCurrent = 1;
  int32_t Opt_Appearence_DisplayColor = 0;
};

// The settings section of the options.
inline constexpr const char* GlobalOptions_Section = "TZarvo_GlobalOptions";

// The program's one instance; null outside initialisation and finalisation.
extern TZarvo_GlobalOptions* GlobalOptions;
void GlobalOptions_Initialization();
void GlobalOptions_Finalization();
