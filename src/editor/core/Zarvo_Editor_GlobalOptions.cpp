#include "Zarvo_Editor_GlobalOptions.h"

#include <memory>

#include "UReg.h"

TZarvo_GlobalOptions* GlobalOptions = nullptr;

namespace {

std::unique_ptr<TZarvo_GlobalOptions> gGlobalOptions;

constexpr const char* S = GlobalOptions_Section;

}  // namespace

TZarvo_GlobalOptions::TZarvo_GlobalOptions() { RegLoad(); }

TZarvo_GlobalOptions::~TZarvo_GlobalOptions() { RegSave(); }

void TZarvo_GlobalOptions::RegLoad() {
  // The settings revisions create the section; a user may still have removed it by hand, and then
  // the reads below recreate it and keep the defaults.
  if (!Reg_KeyExists(S)) Reg_LogFault(std::string("Settings section \"") + S + "\" is missing; defaults are used");

  OptAskCheckVersion = Reg_ReadInteger(S, "GL_OPT_ASKNEWVERSION", OptAskCheckVersion);
  const int32_t style = Reg_ReadInteger(S, "GL_OPT_SAVE_DLGSTYLE", Opt_IO_SaveDlgStyle);
  if (style == sd_WindowsStyle || style == sd_ZarvoStyle) Opt_IO_SaveDlgStyle = static_cast<TZarvo_Savedlg_Style>(style);
  else Reg_LogFault("Settings value \"GL_OPT_SAVE_DLGSTYLE\" is out of range; the option is kept");
  Opt_IO_SaveSuffix = Reg_ReadString(S, "GL_OPT_SAVE_SUFFIX", Opt_IO_SaveSuffix);
  Opt_IO_Save_AskOverwriteOnQuickSave = Reg_ReadBool(S, "GL_OPT_ASKOWQUICKSAVE", Opt_IO_Save_AskOverwriteOnQuickSave);
  Opt_IO_Save_DefaultRawConversion = Reg_ReadInteger(S, "GL_OPT_SAVE_RAW_DEFCONVERSION", Opt_IO_Save_DefaultRawConversion);
  Opt_IO_RawKeepLAstSettings = Reg_ReadBool(S, "GL_OPT_RAW_KEEPSETTINGS", Opt_IO_RawKeepLAstSettings);
  Opt_IO_MaximumTwainCompatibility = Reg_ReadBool(S, "GL_OPT_MAXTWAINCOMPATIBILITY", Opt_IO_MaximumTwainCompatibility);
  Opt_NamingConventions_Default_NewProject =
      Reg_ReadString(S, "GL_OPT_NAMINGCONVENTIONS_DEF_NEWPROJECT", Opt_NamingConventions_Default_NewProject);
  Opt_NamingConventions_Default_NewLayer =
      Reg_ReadString(S, "GL_OPT_NAMINGCONVENTIONS_DEF_NEWLAYER", Opt_NamingConventions_Default_NewLayer);
  Opt_NamingConventions_Default_BackgroundLAyer =
      Reg_ReadString(S, "GL_OPT_NAMINGCONVENTIONS_DEF_BGLAYER", Opt_NamingConventions_Default_BackgroundLAyer);
  Opt_NamingConventions_Default_LayerFromCopy =
      Reg_ReadString(S, "GL_OPT_NAMINGCONVENTIONS_DEF_LAYERFROMCOPY", Opt_NamingConventions_Default_LayerFromCopy);
  Opt_Other_AutoCropTolerance = Reg_ReadInteger(S, "GL_OPT__OTHER_AUTOCROPTOL", Opt_Other_AutoCropTolerance);
  Opt_Other_EnablePixelsMAgnification =
      Reg_ReadBool(S, "GL_OPT_OTHER_ENABLEPIXELMAGNIFICATION", Opt_Other_EnablePixelsMAgnification);
  Opt_Other_BigPreviews = Reg_ReadBool(S, "GL_OPT_OTHER_BIGPREVIEWS", Opt_Other_BigPreviews);
  // Kept as a signed byte: the stored number is cut to its low 8 bits.
  Opt_Other_MouseWheel_ZoomType =
      static_cast<int8_t>(Reg_ReadInteger(S, "GL_OPT_OTHER_MOUSEWHEEL_ZOOMTYPE", Opt_Other_MouseWheel_ZoomType));
  Opt_Batch_EnableUndoForEachItem = Reg_ReadBool(S, "GL_OPT_BATCH_ENABLEUNDO_FOREACHITEM", Opt_Batch_EnableUndoForEachItem);
  Opt_Appearence_PictureCentered = Reg_ReadBool(S, "GL_OPT_APPEARENCE_PICTURECENTERED", Opt_Appearence_PictureCentered);
  Opt_Appearence_SkinEnabled = Reg_ReadBool(S, "GL_OPT_APPEARENCE_SKINENABLED", Opt_Appearence_SkinEnabled);
  Opt_Appearence_SkinCurrent = Reg_ReadInteger(S, "GL_OPT_APPEARENCE_SKINCURRENT", Opt_Appearence_SkinCurrent);
  Opt_Appearence_DisplayColor = Reg_ReadInteger(S, "GL_OPT_APPEARENCE_DISPLAYCOLOR", Opt_Appearence_DisplayColor);
}

void TZarvo_GlobalOptions::RegSave() {
  TRegistryBatch settings;
  Reg_WriteInteger(S, "GL_OPT_ASKNEWVERSION", OptAskCheckVersion);
  Reg_WriteInteger(S, "GL_OPT_SAVE_DLGSTYLE", Opt_IO_SaveDlgStyle);
  Reg_WriteString(S, "GL_OPT_SAVE_SUFFIX", Opt_IO_SaveSuffix);
  Reg_WriteBool(S, "GL_OPT_ASKOWQUICKSAVE", Opt_IO_Save_AskOverwriteOnQuickSave);
  Reg_WriteInteger(S, "GL_OPT_SAVE_RAW_DEFCONVERSION", Opt_IO_Save_DefaultRawConversion);
  Reg_WriteBool(S, "GL_OPT_RAW_KEEPSETTINGS", Opt_IO_RawKeepLAstSettings);
  Reg_WriteBool(S, "GL_OPT_MAXTWAINCOMPATIBILITY", Opt_IO_MaximumTwainCompatibility);
  Reg_WriteString(S, "GL_OPT_NAMINGCONVENTIONS_DEF_NEWPROJECT", Opt_NamingConventions_Default_NewProject);
  Reg_WriteString(S, "GL_OPT_NAMINGCONVENTIONS_DEF_NEWLAYER", Opt_NamingConventions_Default_NewLayer);
  Reg_WriteString(S, "GL_OPT_NAMINGCONVENTIONS_DEF_BGLAYER", Opt_NamingConventions_Default_BackgroundLAyer);
  Reg_WriteString(S, "GL_OPT_NAMINGCONVENTIONS_DEF_LAYERFROMCOPY", Opt_NamingConventions_Default_LayerFromCopy);
  Reg_WriteInteger(S, "GL_OPT__OTHER_AUTOCROPTOL", Opt_Other_AutoCropTolerance);
  Reg_WriteBool(S, "GL_OPT_OTHER_ENABLEPIXELMAGNIFICATION", Opt_Other_EnablePixelsMAgnification);
  Reg_WriteBool(S, "GL_OPT_OTHER_BIGPREVIEWS", Opt_Other_BigPreviews);
  Reg_WriteInteger(S, "GL_OPT_OTHER_MOUSEWHEEL_ZOOMTYPE", Opt_Other_MouseWheel_ZoomType);
  Reg_WriteBool(S, "GL_OPT_BATCH_ENABLEUNDO_FOREACHITEM", Opt_Batch_EnableUndoForEachItem);
  Reg_WriteBool(S, "GL_OPT_APPEARENCE_PICTURECENTERED", Opt_Appearence_PictureCentered);
  Reg_WriteBool(S, "GL_OPT_APPEARENCE_SKINENABLED", Opt_Appearence_SkinEnabled);
  Reg_WriteInteger(S, "GL_OPT_APPEARENCE_SKINCURRENT", Opt_Appearence_SkinCurrent);
  Reg_WriteInteger(S, "GL_OPT_APPEARENCE_DISPLAYCOLOR", Opt_Appearence_DisplayColor);
}

void GlobalOptions_Initialization() {
  gGlobalOptions = std::make_unique<TZarvo_GlobalOptions>();
  GlobalOptions = gGlobalOptions.get();
}

void GlobalOptions_Finalization() {
  GlobalOptions = nullptr;
  gGlobalOptions.reset();
}
