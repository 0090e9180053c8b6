/*
 * Builds and runs a batch over a list of picture files from the settings stored for each step.
 * Batch_BuildRun fills a processor with the chosen steps and keeps their list positions in a plan,
 * Batch_PlanOutputs fixes the output names before the first picture, and Batch_PrepareFile writes
 * the parameters that differ from picture to picture. TBatchFileRun::Run joins these: it owns the
 * processor, feeds it pictures through its before and after handlers and gathers the result. The
 * plan holds positions in the script list, so steps must not be added, moved or deleted once it is
 * built. Set-up errors are thrown, while a picture's own errors end up in the failures list.
 */
#include "batch/BatchRun.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <future>
#include <map>
#include <set>
#include <system_error>
#include <stdlib.h>

#include "batch/BatchLibrary.h"
#include "editor/core/UReg.h"
#include "editor/core/Zarvo_Editor_FileFormats_Defs.h"
#include "editor/core/Zarvo_Editor_IO.h"
#include "editor/core/Zarvo_Editor_Settings.h"
#include "editor/core/Zarvo_types.h"
#include "imaging/codecs/CodecCommon.h"
#include "imaging/io/PixoIO.h"
#include "platform/FreeNames.h"
#include "platform/Messages.h"

namespace fs = std::filesystem;

namespace {

// The cast to unsigned char is needed because toupper is undefined for negative values, which
// bytes above 127 become where char is signed.
std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

bool IsJpegName(const std::string& Name) { return FileFormat_IsExtension(fs::path(Name).extension().string(), 2, false); }

// A path that cannot be examined answers false instead of throwing.
bool FileExists(const std::string& Name) {
  std::error_code ec;
  return fs::exists(Name, ec);
}

// Default floating-point text: the shortest form that reads back.
std::string FloatText(double v) {
  // Tries rising precision until the text reads back as the same value: 2.8 stops at precision 2
  // with "2.8". Seventeen digits are enough for any finite double, and a NaN, which never compares
  // equal, just keeps its last text.
  char buf[64];
  for (int prec = 1; prec <= 17; ++prec) {
    std::snprintf(buf, sizeof buf, "%.*g", prec, v);
    if (std::strtod(buf, nullptr) == v) break;
  }
  return buf;
}

// "##0.####": up to four decimals, no trailing zeros.
std::string PatternText(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.4f", v);
  std::string s = buf;
  while (!s.empty() && s.back() == '0') s.pop_back();
  // The point stops the stripping of zeros, so whole numbers keep theirs: 10 goes from "10.0000"
  // to "10." and then to "10", while 0.0050 ends as "0.005".
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

// Each name serves twice: as the settings section of its step and as the dialog name handed to
// ShowDialog in Batch_BuildRun.
const char* const kSave = "TFormBatch_Save";
const char* const kCrop = "TFormBatch_Crop";
const char* const kResize = "TFormBatch_Resize";
const char* const kWatermark = "TFormBatch_Watermark";
const char* const kDropShadow = "TFormBatch_DropShadow";

}  // namespace

std::string Batch_SettingsSection(const std::string& ClassName) { return "Batch\\" + ClassName; }

TBatchSaveSettings Batch_ReadSaveSettings() {
  const std::string s = Batch_SettingsSection(kSave);
  TBatchSaveSettings r;
  r.directory = Reg_ReadString(s, "directory", "");
  r.extension = Reg_ReadString(s, "extension", "bmp");
  r.extension_ix = Reg_ReadInteger(s, "extension_ix", 0);
  r.PicQuality = Reg_ReadInteger(s, "PicQuality", 90);
  // The switches are stored as integers and only an exact 1 means on.
  r.Overwrite_Existing = Reg_ReadInteger(s, "Overwrite_Existing", 0) == 1;
  r.KeepOriginalNames = Reg_ReadInteger(s, "KeepOriginalNames", 1) == 1;
  r.NumerationFormat = Reg_ReadInteger(s, "NumerationFormat", 0);
  r.StartNumeration = Reg_ReadInteger(s, "StartNumeration", 1);
  r.filename = Batch_CleanNameComponent(Reg_ReadString(s, "filename", "pic"), "pic");
  // An extension is a name part too: nothing that leads elsewhere.
  r.extension = Batch_CleanNameComponent(r.extension, "bmp");
  return r;
}

// Keeps a name from leaving its folder by dropping slashes and NUL characters: "a/b" becomes "ab".
// The test for "." and ".." comes after the dropping, because "/.." only turns into ".." then.
// Fallback is returned unchecked.
std::string Batch_CleanNameComponent(const std::string& Name, const std::string& Fallback) {
  std::string r;
  for (char c : Name)
    if (c != '/' && c != '\0') r += c;
  if (r.empty() || r == "." || r == "..") return Fallback;
  return r;
}

// Builds the full output path of picture number P and, unless overwriting applies, moves on to a
// name for which Exists answers false. It creates nothing, so the name is free only at the moment
// of asking.
std::string Batch_MakeOutputName(const TBatchSaveSettings& S, const std::string& CurrentFileName, int32_t P,
                                 const std::function<bool(const std::string&)>& Exists) {
  const fs::path cur(CurrentFileName);
  std::string E = "." + S.extension;
  // The source's extension comes with its own dot, and a source without one gives an output
  // without one.
  if (S.extension_ix == 6 || S.extension == "original") E = cur.extension().string();
  // The folder and the name are joined as plain text, so the directory must end with its
  // separator.
  std::string B = S.directory;
  if (S.KeepOriginalNames) {
    B += Batch_CleanNameComponent(cur.stem().string(), "pic");
  } else {
    // Added in 64 bits so that a large start number plus P cannot overflow.
    const int64_t n = static_cast<int64_t>(S.StartNumeration) + P;
    const std::string digits = std::to_string(n);
    const int64_t d = n <= 0 ? 1 : static_cast<int64_t>(digits.size());
    // NumerationFormat is the least number of digits minus one. With format 2, number 7 gets 2
    // zeros and becomes "007", 12 becomes "012", and 1234 gives a negative count, which is raised
    // to 0 below.
    const int64_t zeros = static_cast<int64_t>(S.NumerationFormat) + 1 - d;
    // A base name typed with a picture extension ("holiday.jpg") gets its number before the
    // extension, not a second one after it; one of the chosen type keeps the user's spelling.
    std::string base = S.filename;
    const size_t dot = base.rfind('.');
    // A dot in first place is part of the name, so a base of ".jpg" is not stripped to nothing.
    if (dot != std::string::npos && dot > 0) {
      const std::string typed = base.substr(dot);
      if (FileFormat_IsExtension(typed, 1000, false)) {
        base.erase(dot);
        const int32_t typedId = FileFormat_FromExtension(typed), chosenId = FileFormat_FromExtension(E);
        // A recognised extension of another type has been cut off and the chosen one stays. The
        // Unset_Value test keeps two unidentified extensions from counting as the same type.
        if (typedId != Unset_Value && typedId == chosenId) E = typed;
      }
    }
    B += base + std::string(static_cast<size_t>(std::max<int64_t>(0, std::min<int64_t>(zeros, 64))), '0') + digits;
  }
  // Overwriting applies only to kept original names; numbered outputs look for a free name even
  // when it is switched on.
  if (S.KeepOriginalNames && S.Overwrite_Existing) return B + E;
  auto exists = Exists ? Exists : FileExists;
  if (!exists(B + E)) return B + E;
  // Tries "a(1).jpg", "a(2).jpg" and so on. There is no upper limit, so an Exists that always
  // answers true would never let this end.
  for (int64_t k = 1;; ++k) {
    const std::string n = B + "(" + std::to_string(k) + ")" + E;
    if (!exists(n)) return n;
  }
}

// Answers the reason for refusing the settings, or an empty text when they will do. Only the
// folder's existence is checked, not whether it can be written to.
std::string Batch_CheckSaveSettings(const TBatchSaveSettings& S) {
  // An empty folder would put the outputs wherever the process happens to stand.
  if (S.directory.empty()) return "No output folder is set for \"SAVE TO FILE\": choose one in its options.";
  std::error_code ec;
  if (!fs::is_directory(S.directory, ec)) return "The output folder " + S.directory + " does not exist.";
  return {};
}

// Chooses one output name per input, in list order, so that no picture writes over an earlier
// output or over another picture's source. The answer has the same indices as CurrentFiles, and
// Renames is appended to, not cleared.
std::vector<std::string> Batch_PlanOutputNames(const TBatchSaveSettings& S, const std::vector<std::string>& CurrentFiles,
                                               int32_t FirstIndex, std::vector<TBatchRename>& Renames,
                                               const std::function<bool(const std::string&)>& Exists) {
  auto exists = Exists ? Exists : FileExists;
  // One spelling per file, so "./a.jpg", "a.jpg" and a link to it meet.
  auto key = [](const std::string& n) {
    // weakly_canonical resolves the part of the path that exists and tidies the rest, so it also
    // works for outputs not yet written. If it fails, the comparison falls back to the spelling
    // alone.
    std::error_code ec;
    fs::path p = fs::weakly_canonical(fs::absolute(n, ec), ec);
    return ec ? fs::path(n).lexically_normal().string() : p.string();
  };
  // One file may be listed several times, so each key holds all its positions.
  std::map<std::string, std::vector<size_t>> inputs;
  for (size_t i = 0; i < CurrentFiles.size(); ++i)
    if (!CurrentFiles[i].empty()) inputs[key(CurrentFiles[i])].push_back(i);
  std::set<std::string> claimed;
  std::vector<std::string> names;
  for (size_t i = 0; i < CurrentFiles.size(); ++i) {
    // Held by the run: an earlier output, or the input file of another picture.
    auto held = [&](const std::string& n) {
      const std::string k = key(n);
      if (claimed.count(k)) return true;
      const auto it = inputs.find(k);
      // A picture's own source does not count as held, which lets it be overwritten in place. If
      // the same file is listed at 0 and 2, each position holds it against the other and neither
      // may replace it.
      return it != inputs.end() && std::any_of(it->second.begin(), it->second.end(), [i](size_t j) { return j != i; });
    };
    const int32_t P = FirstIndex + static_cast<int32_t>(i);
    // A probe that always answers false gives the name the picture would have with nothing in its
    // way, without a "(1)" suffix.
    const std::string own = Batch_MakeOutputName(S, CurrentFiles[i], P, [](const std::string&) { return false; });
    std::string name;
    // Two sources called x.jpg in different folders both want x.jpg in the output folder. The
    // first claims it; the second finds it held, gets a free name and is reported as a rename.
    if (held(own)) {
      const std::string ext = fs::path(own).extension().string();
      name = FirstFreeName(own.substr(0, own.size() - ext.size()), ext,
                           [&](const std::string& n) { return held(n) || exists(n); });
      Renames.push_back({static_cast<int32_t>(i), own, name});
    } else {
      // Here at most a file on disk is in the way, which gives a "(1)" name without a rename
      // entry. The held test is still needed, since that "(1)" name may itself be claimed.
      name = Batch_MakeOutputName(S, CurrentFiles[i], P, [&](const std::string& n) { return exists(n) || held(n); });
    }
    claimed.insert(key(name));
    names.push_back(name);
  }
  return names;
}

TBatch_Std_BGRA_ParamArray Batch_SaveParams(const std::string& OutputName, const std::string& OriginalFileName,
                                            int32_t Quality) {
  TBatch_Std_BGRA_ParamArray p;
  p[BatchSlot_Blue] = {OutputName};
  // The photo's metadata goes to every type that holds it, from whatever file it was opened from.
  if (!OriginalFileName.empty() && FileExists(OriginalFileName)) p[BatchSlot_Green] = {OriginalFileName};
  p[BatchSlot_Red] = {Quality};
  return p;
}

// Replaces a line only when the whole line is a token, in upper or lower case: "<<filename>>"
// becomes "beach" for beach.jpg, but "Photo <<filename>>" stays as typed. The lines are changed in
// place, so callers pass copies if they need the tokens again.
void Batch_ReplaceWatermarkTokens(std::string& Line1, std::string& Line2, const std::string& CurrentFileName) {
  try {
    const fs::path cur(CurrentFileName);
    for (std::string* l : {&Line1, &Line2}) {
      const std::string u = Upper(*l);
      if (u == "<<FILENAME>>") {
        *l = cur.stem().string();
      } else if (u == "<<FILEDATE>>") {
        const std::time_t t = std::chrono::system_clock::to_time_t(GetFileDateTime(CurrentFileName));
        std::tm tm{};
        localtime_r(&t, &tm);
        char buf[64];
        std::strftime(buf, sizeof buf, "%d/%m/%Y %H:%M:%S", &tm);
        *l = buf;
      }
    }
    // The picture is opened for its EXIF data only when a line asks for it.
    if (Upper(Line1) != "<<EXIFSUMMARY>>" && Upper(Line2) != "<<EXIFSUMMARY>>") return;
    // Stays empty for a file that is not a JPEG or has no EXIF data, and the token is then
    // replaced by an empty line rather than printed.
    std::string summary;
    if (IsJpegName(CurrentFileName) && FileExists(CurrentFileName)) {
      TPixoIO io;
      io.ParamsFromFile(CurrentFileName);
      const TIOParamsVals& p = *io.Params();
      if (p.EXIF_HasEXIFData())
        summary = p.EXIF_DateTime() + " " + p.EXIF_Copyright() + " " + p.EXIF_ImageDescription() + " " +
                  p.EXIF_Make() + " " + p.EXIF_Model() + " FNumber: " + FloatText(p.EXIF_FNumber()) + " " +
                  PatternText(p.EXIF_ExposureTime());
    }
    for (std::string* l : {&Line1, &Line2})
      if (Upper(*l) == "<<EXIFSUMMARY>>") *l = summary;
  } catch (...) {
    // The picture is marked with whatever text was set.
  }
}

TBatch_Std_BGRA_ParamArray Batch_ReadCropParams() {
  const std::string s = Batch_SettingsSection(kCrop);
  TBatch_Std_BGRA_ParamArray p;
  // The values carry no names, only positions and types, so whoever reads the slot depends on this
  // order.
  p[BatchSlot_Blue] = {Reg_ReadInteger(s, "Size_inpixels_W", 1),   Reg_ReadInteger(s, "Size_inpixels_H", 1),
                       Reg_ReadFloat(s, "Percent_Size", 100.0),    Reg_ReadInteger(s, "Margin_inpixels_L", 0),
                       Reg_ReadInteger(s, "Margin_inpixels_T", 0), Reg_ReadInteger(s, "Margin_inpixels_R", 0),
                       Reg_ReadInteger(s, "Margin_inpixels_B", 0)};
  p[BatchSlot_Green] = {Reg_ReadInteger(s, "Crop_mode", 0)};
  return p;
}

TBatch_Std_BGRA_ParamArray Batch_ReadResizeParams() {
  const std::string s = Batch_SettingsSection(kResize);
  TBatch_Std_BGRA_ParamArray p;
  p[BatchSlot_Blue] = {Reg_ReadInteger(s, "Size_inpixels_W", 1), Reg_ReadInteger(s, "Size_inpixels_H", 1),
                       Reg_ReadFloat(s, "Percent_Size", 100.0), Reg_ReadInteger(s, "Resize_BackColor", 0xFFFFFF)};
  p[BatchSlot_Green] = {Reg_ReadInteger(s, "Resize_mode", 0)};
  return p;
}

TBatch_Std_BGRA_ParamArray Batch_ReadWatermarkParams() {
  const std::string s = Batch_SettingsSection(kWatermark);
  TBatch_Std_BGRA_ParamArray p;
  // The two text lines must stay first: Batch_BuildRun reads them from positions 0 and 1, and
  // Batch_PrepareFile writes them back there.
  p[BatchSlot_Blue] = {Reg_ReadString(s, "Line1", ""),
                       Reg_ReadString(s, "Line2", ""),
                       Reg_ReadInteger(s, "Color", 0),
                       Reg_ReadString(s, "Font_name", ""),
                       Reg_ReadInteger(s, "Transparence", 0),
                       Reg_ReadInteger(s, "Font_size", 8),
                       Reg_ReadInteger(s, "Font_options_bold", 0),
                       Reg_ReadInteger(s, "Font_options_italic", 0),
                       Reg_ReadInteger(s, "Font_options_underline", 0),
                       Reg_ReadInteger(s, "Font_options_strikeout", 0),
                       Reg_ReadInteger(s, "Autosize", 0),
                       Reg_ReadInteger(s, "HasShadow", 0),
                       Reg_ReadInteger(s, "AlignedTo", 0),
                       int32_t(1)};
  return p;
}

TBatch_Std_BGRA_ParamArray Batch_ReadDropShadowParams() {
  const std::string s = Batch_SettingsSection(kDropShadow);
  TBatch_Std_BGRA_ParamArray p;
  p[BatchSlot_Blue] = {Reg_ReadInteger(s, "Background_Color", 0xFFFFFF)};
  p[BatchSlot_Green] = {Reg_ReadInteger(s, "DropShadow_Size", 3), Reg_ReadInteger(s, "DropShadow_Direction", 3)};
  return p;
}

// Appends the named steps, lets ShowDialog run for those with options and loads their parameters.
// Positions in the plan are negative for absent steps, which later code tests before using them.
TBatchRunPlan Batch_BuildRun(TbatchProcessor& Processor, const std::vector<std::string>& DisplayNames,
                             const std::function<bool(const std::string& ClassName)>& ShowDialog) {
  TBatchRunPlan plan;
  for (const std::string& n : DisplayNames) Processor.AppendScriptToList(Processor.DefaultScript_Create_byResStr(n));
  // Marks the last step of the list as synchronised, which makes it run on the owner's thread.
  if (Processor.ScriptCount() > 0) Processor.Script(Processor.ScriptCount() - 1)->SetSynchronized(true);
  auto find = [&](const char* name) {
    int32_t ix = -1;
    Processor.IsScriptInList_byIdName(ix, name);
    return ix;
  };
  // Without a ShowDialog the stored settings are used as they are.
  auto dialog = [&](const char* cls) { return ShowDialog ? ShowDialog(cls) : true; };
  plan.Crop = find("Crop");
  if (plan.Crop >= 0) {
    // The dialog comes before the read, so the parameters are those in the settings store once it
    // has closed. Its answer is ignored here; only the save dialog's cancel is recorded.
    dialog(kCrop);
    Processor.Script(plan.Crop)->WriteParams_Std(Batch_ReadCropParams());
  }
  plan.Watermark = find("Add Watermark");
  if (plan.Watermark >= 0) {
    dialog(kWatermark);
    const TBatch_Std_BGRA_ParamArray p = Batch_ReadWatermarkParams();
    // The lines are kept with their tokens, because Batch_PrepareFile overwrites the step's own
    // copy for each picture.
    plan.WatermarkLine1 = Batch_ParamStr(p[BatchSlot_Blue], 0);
    plan.WatermarkLine2 = Batch_ParamStr(p[BatchSlot_Blue], 1);
    Processor.Script(plan.Watermark)->WriteParams_Std(p);
  }
  plan.Resize = find("Resize");
  if (plan.Resize >= 0) {
    dialog(kResize);
    Processor.Script(plan.Resize)->WriteParams_Std(Batch_ReadResizeParams());
  }
  const int32_t apply = find("Apply Last Plugin"), autoP = find("Last Plugin (Auto)"), manual = find("Last Plugin (Manual)");
  plan.HasLastPlugin = apply >= 0 || autoP >= 0 || manual >= 0;
  // 0 stands for automatic, 1 for manual and -1 for neither; automatic wins when both are in the
  // list.
  plan.LastPluginMode = autoP >= 0 ? 0 : manual >= 0 ? 1 : -1;
  plan.DropShadow = find("Add Drop Shadow");
  if (plan.DropShadow >= 0) {
    dialog(kDropShadow);
    Processor.Script(plan.DropShadow)->WriteParams_Std(Batch_ReadDropShadowParams());
  }
  plan.Save = find("SAVE TO FILE");
  if (plan.Save >= 0) plan.SaveDialogCancelled = !dialog(kSave);
  return plan;
}

// Call after Batch_BuildRun and before the first picture. It does nothing without a save step and
// throws EBatchStepError when the output folder is refused.
void Batch_PlanOutputs(TBatchRunPlan& Plan, int32_t FirstIndex, const std::vector<std::string>& CurrentFiles) {
  if (Plan.Save < 0) return;
  Plan.SaveSettings = Batch_ReadSaveSettings();
  const std::string refused = Batch_CheckSaveSettings(Plan.SaveSettings);
  if (!refused.empty()) throw EBatchStepError(refused);
  Plan.FirstIndex = FirstIndex;
  Plan.Renames.clear();
  Plan.OutputNames = Batch_PlanOutputNames(Plan.SaveSettings, CurrentFiles, FirstIndex, Plan.Renames);
}

void Batch_PrepareFile(TBatchRunPlan& Plan, TbatchProcessor& Processor, int32_t P, const std::string& CurrentFileName,
                       const std::string& OriginalFileName) {
  if (Plan.Save >= 0) {
    // Turns the picture's number into a position in the planned names: with FirstIndex 10, picture
    // 12 takes OutputNames[2].
    const int64_t i = static_cast<int64_t>(P) - Plan.FirstIndex;
    std::string out;
    if (i >= 0 && i < static_cast<int64_t>(Plan.OutputNames.size())) {
      out = Plan.OutputNames[static_cast<size_t>(i)];
    } else {
      // A picture outside the plan gets its name from freshly read settings, checked against the
      // disk only and not against the names claimed by the plan.
      Plan.SaveSettings = Batch_ReadSaveSettings();
      out = Batch_MakeOutputName(Plan.SaveSettings, CurrentFileName, P);
    }
    Processor.Script(Plan.Save)->WriteParams_Std(Batch_SaveParams(out, OriginalFileName, Plan.SaveSettings.PicQuality));
  }
  if (Plan.Watermark >= 0) {
    // Starts from the plan's lines for each picture. Taking them from the step's parameters would
    // give every later picture the first one's file name, the token being gone by then.
    std::string l1 = Plan.WatermarkLine1, l2 = Plan.WatermarkLine2;
    Batch_ReplaceWatermarkTokens(l1, l2, CurrentFileName);
    TBatch_Std_BGRA_ParamArray p = Processor.Script(Plan.Watermark)->Params_Std();
    // Makes sure positions 0 and 1 exist before they are written.
    if (p[BatchSlot_Blue].size() < 2) p[BatchSlot_Blue].resize(2);
    p[BatchSlot_Blue][0] = l1;
    p[BatchSlot_Blue][1] = l2;
    Processor.Script(Plan.Watermark)->WriteParams_Std(p);
  }
}

std::string Batch_EndMessage(const std::vector<TBatchFailure>& Failures, const std::vector<std::string>& Pictures,
                             int32_t Processed, const std::vector<TBatchRename>& Renames) {
  std::string m = "Batch Process Complete!";
  // A set, because one picture can have several failures: two entries for picture 3 count as one
  // failed picture, though both are listed below.
  std::set<int32_t> failed;
  for (const TBatchFailure& f : Failures) failed.insert(f.Picture);
  m += "\n\nProcessed: " + std::to_string(Processed) + ", failed: " + std::to_string(failed.size()) +
       ", renamed: " + std::to_string(Renames.size());
  if (!Renames.empty()) {
    m += "\n\nThese outputs were given a free name, their own being taken:";
    for (const TBatchRename& r : Renames) m += "\n" + r.Wanted + " -> " + r.Given;
  }
  if (Failures.empty()) return m;
  m += "\n\nThese pictures failed:";
  for (const TBatchFailure& f : Failures) {
    // Prefers the name in Pictures and falls back to the failure's own file name when the index is
    // outside that list.
    std::string pic = f.Picture >= 0 && f.Picture < static_cast<int32_t>(Pictures.size())
                          ? Pictures[static_cast<size_t>(f.Picture)]
                          : f.FileName;
    m += "\n" + pic + " (" + f.Step + "): " + f.Reason;
    if (!f.SkippedSteps.empty()) {
      m += " [skipped:";
      for (const auto& s : f.SkippedSteps) m += " " + s;
      m += "]";
    }
  }
  return m;
}

// ------------------------------------------------------------------ TBatchFileRun

TBatchFileRun::TBatchFileRun() = default;
TBatchFileRun::~TBatchFileRun() = default;

// Asks the run to end before its next picture; the current one is finished. Run creates and frees
// fbp without a lock, so call this on the thread that is in Run, for example from OnProgress.
void TBatchFileRun::Stop() {
  fStopAsked = true;
  if (fbp) fbp->InterruptProcess();
}

// Blocks until the run is over. It throws EBatchStepError before any picture is touched if the
// output folder is refused or the work folder cannot be made.
TBatchFileRunResult TBatchFileRun::Run(const std::vector<std::string>& Files, const std::vector<std::string>& Steps) {
  TBatchFileRunResult result;
  fStopAsked = false;
  fbp = std::make_unique<TbatchProcessor>();
  fbp->ThreadInitialize();
  TBatchRunPlan plan = Batch_BuildRun(*fbp, Steps);
  try {
    Batch_PlanOutputs(plan, 0, Files);
  } catch (...) {
    // Frees the processor before leaving, so a later Stop does not find one from a run that never
    // began.
    fbp.reset();
    throw;
  }
  // The work files live in a folder of this run inside the per-process temporary folder.
  std::string base = TempFolder.empty() ? fs::temp_directory_path().string() + "/" : TempFolder;
  // mkdtemp overwrites the six X characters in place, so it needs a writable string, and base must
  // end with a slash.
  std::string tmpl = base + "batchrun-XXXXXX";
  if (!::mkdtemp(tmpl.data())) {
    fbp.reset();
    throw EBatchStepError("The batch work folder could not be made in " + base);
  }
  const std::string work = tmpl + "/";
  // Work files are named by position, so inputs with the same name in different folders do not
  // collide.
  for (size_t i = 0; i < Files.size(); ++i) fbp->fFileList.push_back(work + "batchfile" + std::to_string(i) + ".bmp");
  // Steps whose work only the main window can do fail each picture with the reason.
  for (int32_t i = 0; i < fbp->ScriptCount(); ++i) {
    // Such steps get a procedure that throws instead of being removed, since removing one would
    // shift the positions kept in the plan.
    TBatchScript* s = fbp->Script(i);
    const TBatchScriptDefault* d = BatchDefaultLibrary_FindById(s->Id());
    if (!d) {
      s->ClearAllcustomProcedures();
      s->AddCustomProcedure([](const TBatchSampleData&, TBitmap&, const TBatch_Std_BGRA_ParamArray&) {
        throw EBatchStepError("Not available: this step is not in the library");
      });
    } else if (!d->Needs.empty()) {
      const std::string needs = d->Needs;
      s->ClearAllcustomProcedures();
      s->AddCustomProcedure([needs](const TBatchSampleData&, TBitmap&, const TBatch_Std_BGRA_ParamArray&) {
        throw EBatchStepError("Not available here: needs " + needs);
      });
    }
  }
  const int32_t count = static_cast<int32_t>(Files.size());
  // While the thread works on one picture, the next one is decoded beside it: decoding is most of
  // a picture's time, and the two use different cores.
  auto load = [](const std::string& In) {
    auto pic = std::make_unique<TBitmap>();
    // The reader's reason goes with the failure: a variant it does not read is not a damaged file.
    PxCodecNoteClear();
    if (!IO_LoadPicture(*pic, In, std::string()) || pic->Empty()) {
      const std::string why = PxCodecNoteText();
      throw EBatchStepError("The picture could not be read" + (why.empty() ? std::string() : ": " + why));
    }
    pic->SetPixelFormat(pf24bit);
    return pic;
  };
  // Holds at most one picture decoded ahead, and nextIx says which one it is; -1 means none.
  std::future<std::unique_ptr<TBitmap>> next;
  int32_t nextIx = -1;
  fbp->fOnBeforeFileProcess = [&](TObject*) {
    const int32_t ix = fbp->fcurrentpicture;
    const std::string& in = Files[static_cast<size_t>(ix)];
    if (OnProgress) OnProgress(ix, count, in);
    // A stop does not skip the current picture: the handler still loads it and hands it over.
    if (fStopAsked) fbp->InterruptProcess();
    std::future<std::unique_ptr<TBitmap>> mine;
    // Moved out before next is assigned again. Otherwise the assignment would discard this picture
    // and wait for its decoding, as a future from std::async waits when it is dropped.
    if (nextIx == ix && next.valid()) mine = std::move(next);
    nextIx = -1;
    if (ix + 1 < count && !fStopAsked) {
      try {
        // Started before the current picture is waited for or loaded, so that both can be decoded
        // at the same time.
        next = std::async(std::launch::async, load, Files[static_cast<size_t>(ix + 1)]);
        nextIx = ix + 1;
      } catch (const std::system_error&) {
        // No thread to spare: the next picture is decoded in its own turn.
      }
    }
    // An error from decoding ahead is rethrown by get here, so it is recorded against the picture
    // it belongs to and not the one before it.
    std::unique_ptr<TBitmap> pic = mine.valid() ? mine.get() : load(in);
    // The work file has to be written first, as HandOverPicture takes the bitmap away and expects
    // its file to exist.
    Batch_WriteWorkFile(*pic, fbp->fFileList[static_cast<size_t>(ix)]);
    fbp->HandOverPicture(std::move(pic));
    // The input serves as both current and original file, so names, tokens and metadata come from
    // it and not from the numbered work file.
    Batch_PrepareFile(plan, *fbp, ix, in, in);
  };
  fbp->fOnAfterFileProcess = [&](TObject*) {
    const int32_t ix = fbp->fcurrentpicture;
    const auto failed = fbp->Failures();
    // A picture with any recorded failure is not counted and adds no renames or outputs. Its work
    // file stays until the whole folder is removed.
    if (std::any_of(failed.begin(), failed.end(), [ix](const TBatchFailure& f) { return f.Picture == ix; })) return;
    ++result.Processed;
    for (const TBatchRename& r : plan.Renames)
      if (r.Picture == ix) result.Renames.push_back(r);
    if (plan.Save >= 0)
      for (const auto& v : fbp->Script(plan.Save)->Params_Std()[BatchSlot_Blue])
        if (const auto* s = std::get_if<std::string>(&v)) result.Outputs.push_back(*s);
    std::error_code ec;
    // Deleting each work file as soon as its picture is done keeps uncompressed bitmaps from
    // piling up during a long run.
    fs::remove(fbp->fFileList[static_cast<size_t>(fbp->fcurrentpicture.load())], ec);
  };
  fbp->Resume();
  // The handlers hold references to this function's locals, so it must not return before the
  // thread has ended.
  fbp->WaitFor();
  // A picture decoded ahead for a run that ended early is not wanted.
  if (next.valid()) next.wait();
  result.Failures = fbp->Failures();
  // The processor knows only the work files, which are about to be deleted, so the failures are
  // given the input names instead.
  for (TBatchFailure& f : result.Failures)
    if (f.Picture >= 0 && f.Picture < count) f.FileName = Files[static_cast<size_t>(f.Picture)];
  result.Interrupted = fbp->EndedEarly() != 0;
  fbp.reset();
  std::error_code ec;
  // With an error code a failed clean-up does not throw, and the result still reaches the caller.
  fs::remove_all(work, ec);
  return result;
}
