// Opening pictures and projects: every way of opening files ends in processparameters, which
// opens each file as one or more new projects.
#include <QApplication>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <utility>

#include "FormMain_Zarvo.h"
#include "LongWork.h"
#include "editor/core/Zarvo_Editor_FileFormats_Defs.h"
#include "editor/core/Zarvo_Editor_IO.h"
#include "editor/core/Zarvo_Editor_ImageProc.h"
#include "editor/core/Zarvo_Editor_LayerBlend.h"
#include "editor/core/Zarvo_Editor_LayerOps.h"
#include "editor/core/Zarvo_Editor_ObjectRepository.h"
#include "editor/core/Zarvo_Editor_GlobalOptions.h"
#include "editor/core/Zarvo_Editor_RawImport.h"
#include "editor/core/Zarvo_Editor_OpenSave.h"
#include "editor/core/Zarvo_Editor_Output.h"
#include "editor/core/Zarvo_Editor_RecentFiles.h"
#include "editor/core/Zarvo_Editor_Settings.h"
#include "editor/core/Zarvo_Editor_WorkingFiles.h"
#include "imaging/codecs/CodecCommon.h"
#include "imaging/codecs/PxDamageDetail.h"
#include "imaging/core/PxBitmap.h"
#include "imaging/core/PxGeometry.h"
#include "imaging/core/PxUtils.h"
#include "imaging/io/PxFileFormats.h"


namespace {

std::string ExtOf(const std::string& FileName) { return PxExtractFileExt(FileName, true); }

bool FileExists(const std::string& FileName) {
  std::error_code ec;
  return std::filesystem::is_regular_file(FileName, ec);
}

// Counts an opening under way for as long as it lives; the window closes afterwards when a close
// arrived meanwhile.
class TOpeningScope {
public:
  TOpeningScope(int32_t& Count, bool& CloseAfter, QWidget* Window)
      : fCount(Count), fCloseAfter(CloseAfter), fWindow(Window) {
    ++fCount;
  }
  ~TOpeningScope() {
    if (--fCount == 0 && fCloseAfter) {
      fCloseAfter = false;
      QTimer::singleShot(0, fWindow, [w = fWindow] { w->close(); });
    }
  }
  TOpeningScope(const TOpeningScope&) = delete;
  TOpeningScope& operator=(const TOpeningScope&) = delete;

private:
  int32_t& fCount;
  bool& fCloseAfter;
  QWidget* fWindow;
};

// What the reader said of the file it just gave up on: a variant of its format it does not
// handle, or data that end before the picture; empty when it said neither.
// The kind is the reader's, so a file named for another format reads as what it is.
std::string ReaderNoteReason() { return PxCodecNoteText(); }

// Why a file the readers gave up on did not open: no reader knows its content, or one does and
// found it broken.
std::string UnreadablePictureReason(const std::string& FileName) { return PxUnreadableFileReason(FileName); }

// Reads a picture file as a long edit runs: on a thread of its own while the window keeps painting
// and shows the progress. What the reader noted about the file is its thread's: it is carried back
// for the open's messages.
void ReadOffTheWindow(const std::function<void()>& Read) {
  TPxCodecNote note;
  struct TCarryNote {
    TPxCodecNote& Note;
    ~TCarryNote() { PxCodecNoteRestore(Note); }
  } carry{note};
  LongWork_Run([&] {
    struct TKeep {
      TPxCodecNote& Note;
      ~TKeep() { Note = PxCodecLastNote(); }
    } keep{note};
    PxCodecNoteClear();
    Read();
  });
}

}  // namespace

void TFormMain_Zarvo::processparameters(TStringList& Sl, bool bForceSafeMode, bool bClearList,
                                        const std::vector<int32_t>* Turns) {
  if (!fFileOpenLock) return;  // the instance has ended
  std::lock_guard<std::recursive_mutex> lock(*fFileOpenLock);
  TOpeningScope opening(fOpening, fCloseAfterOpening, this);
  // The names are taken first: Sl may be a list that an opening's own events add to.
  std::vector<std::string> files;
  for (int32_t i = 0; i < Sl.Count(); ++i) files.push_back(Sl.Strings(i));
  if (bClearList) Sl.Clear();
  const bool safe = bForceSafeMode || files.size() > 1;
  std::vector<std::string> failures, incomplete, endless, damaged;
  std::exception_ptr fault;
  const int32_t outerTurn = fOpeningTurn;  // an opening inside another leaves the outer one's turn
  for (size_t i = 0; i < files.size(); ++i) {
    const std::string& f = files[i];
    fOpeningTurn = Turns && i < Turns->size() ? (*Turns)[i] : 1;
    try {
      PxCodecNoteClear();
      processOneParameter(f, safe);
      // Opened from a file that ends inside its picture: what it holds is shown, and said so.
      if (PxCodecLastNote().Truncated) incomplete.push_back(f);
      else if (PxCodecLastNote().EndMissing) endless.push_back(f);
      if (const std::string d = PxCodecLastNote().Damage; !d.empty()) damaged.push_back(f + ": " + d);
    } catch (const EAbort&) {
      // Cancelled by the user, after its own message.
    } catch (...) {
      const std::string reason = OpenFailure_Reason(f, std::current_exception());
      if (!reason.empty())
        failures.push_back(f + ": " + reason);
      else if (!fault)
        fault = std::current_exception();
    }
  }
  fOpeningTurn = outerTurn;
  // Keys and clicks that came while the files opened were meant for what the window showed then
  // (or for nothing yet): the opening made another picture current, so they must not run on it.
  if (fOpening == 1 && LongWork_DiscardHeldInput()) QApplication::beep();
  // One message for all of it.
  std::string text;
  if (!failures.empty()) {
    text = failures.size() == 1 ? "This file could not be opened:\n\n" : "These files could not be opened:\n\n";
    for (const std::string& f : failures) text += f + "\n";
  }
  if (!incomplete.empty()) {
    if (!text.empty()) text += "\n";
    text += incomplete.size() == 1 ? "This file is incomplete" : "These files are incomplete";
    text += " (it ends inside its picture data; the part it holds is shown, the rest is blank):\n\n";
    for (const std::string& f : incomplete) text += f + "\n";
  }
  if (!endless.empty()) {
    if (!text.empty()) text += "\n";
    text += endless.size() == 1 ? "This file is incomplete" : "These files are incomplete";
    text += " (it ends before its end marker; the whole picture is shown):\n\n";
    for (const std::string& f : endless) text += f + "\n";
  }
  if (!damaged.empty()) {
    if (!text.empty()) text += "\n";
    text += damaged.size() == 1 ? "This file is damaged" : "These files are damaged";
    text += " (what could be read is shown):\n\n";
    for (const std::string& f : damaged) text += f + "\n";
  }
  if (!text.empty()) {
    text.pop_back();
    MessageDlg(text, mtWarning, MsgDlgButtons({mbOK}));
  }
  if (fault) std::rethrow_exception(fault);
}

std::string TFormMain_Zarvo::OpenFailure_Reason(const std::string& FileName, std::exception_ptr Error) {
  auto readFailure = [&FileName](const Exception& E) {
    // A kind of picture no reader here reads, whichever reader its name sent it to.
    if (std::string kind = PxUnreadKindReason(FileName); !kind.empty()) return kind;
    // A reader's own complaint about what it found in the file.
    if (std::string noted = ReaderNoteReason(); !noted.empty()) return noted;
    const int32_t format = DetectFileFormat(FileName, false);
    if (format == 0 && !FileFormat_IsExtension(ExtOf(FileName), 0, false)) return std::string("not a picture file");
    if (format == iofmtWMF || format == iofmtEMF) return std::string(kPxNoMetafilesReason);
    const std::string detail = PxDamageDetail(E.what());
    return detail.empty() ? std::string("the file is damaged") : "the file is damaged: " + detail;
  };
  try {
    std::rethrow_exception(Error);
  } catch (const EOpenFailure& E) {
    return E.what();
  } catch (const EListError&) {
  } catch (const EInvalidCast&) {
  } catch (const EAssertionFailed&) {
  } catch (const EInvalidOperation&) {
  } catch (const EInvalidGraphicOperation&) {
  } catch (const EOutOfMemory&) {
    return "the picture is too large to open";
  } catch (const std::bad_alloc&) {
    return "the picture is too large to open";
  } catch (const EReadError& E) {
    // The project reader says itself whether its file is damaged or incomplete, and where.
    std::string said = E.what();
    if (FileFormat_IsExtension(ExtOf(FileName), 0, false) && said.rfind("The project file is ", 0) == 0) {
      said[0] = 't';
      return said;
    }
    return readFailure(E);
  } catch (const Exception& E) {
    return readFailure(E);
  } catch (...) {
  }
  return {};
}

void TFormMain_Zarvo::processOneParameter(const std::string& S, bool bSafeMode) {
  std::error_code ec;
  if (!std::filesystem::exists(S, ec)) throw EOpenFailure("the file does not exist");
  if (!FileExists(S)) throw EOpenFailure("not a file");
  const std::string ext = ExtOf(S);
  if (FileFormat_IsExtension(ext, 1, false)) {
    processparameter_PSD_withLayers(S);
  } else if (FileFormat_IsExtension(ext, 0, false)) {
    // A project file is read whole beside the window before the current project is put away: one
    // that cannot be read leaves every project as it was.
    // Listed among the recent projects at once, also when it then cannot be read: the menu stays a
    // road back to it.
    RecentProjects_Add(S);
    Env_MainMenuItems_CreateProjectsHistory();
    TProjectFill fill;
    if (PxAnsiUpperCase(ext) == ".ZLP") {
      std::shared_ptr<TMultiPicsFormat_ZarvoProject> read;
      ReadOffTheWindow([&] { read = Project_ReadWhole(S); });
      fill = [read](bool Safe) { Project_LoadFromRead(*read, Safe); };
    } else if (PxAnsiUpperCase(ext) == ".ZRV") {
      std::shared_ptr<TOldProjectRead> read;
      ReadOffTheWindow([&] { read = Project_ReadOldFormat(S); });
      if (read->Newer) {
        Project_ShowNewerVersionMessage();
        throw EAbort("The project was not read");
      }
      fill = [read](bool Safe) { Project_LoadFromOldRead(*read, Safe); };
    }
    Project_Deactivate();
    Project_NewFromZarvoFile(S, bSafeMode, std::move(fill));
  } else {
    processparameter_AnyFile(S, bSafeMode);
  }
}

void TFormMain_Zarvo::processparameter_PSD_withLayers(const std::string& FileName) {
  TPxLayersView view;
  // Read before the current project is put away, so a file that cannot be read opens nothing.
  int32_t dpi = 120;
  if (!IO_LoadPSDLayers(view, FileName, dpi) || view.Layers.empty()) throw EOpenFailure(UnreadablePictureReason(FileName));
  // A document with transparency opens as a transparent picture does: every layer over an
  // uncovered canvas. Without, its first layer is the background.
  const bool transparent = view.Transparent;
  TBitmap background;
  if (transparent) {
    background.SetPixelFormat(pf24bit);
    background.SetSize(std::max(view.Width, 1), std::max(view.Height, 1));
    for (int32_t y = 0; y < background.Height(); ++y)
      std::fill_n(static_cast<uint8_t*>(background.ScanLine(y)), background.RowBytes(), 0);
  } else {
    IO_PSDLayersViewBackground(view, background);
  }
  Project_Deactivate();
  // PSD files always open in safe mode.
  Project_NewFromBMP(&background, ExpandToLongFileName(FileName), dpi, dpi, false, 0, true);
  if (transparent) CurrentProject->LastSavedDepth = depth_32bits;
  const size_t count = view.Layers.size();
  const size_t first = !transparent ? 1 : view.FirstIsStandIn ? 1 : 0;
  std::vector<std::string> nearest;  // "Vivid Light as Heat", once per mode
  TStringList modeNames;
  if (BlendEngine) BlendEngine->FillBlendModeNames(modeNames, BlendModeCount);
  for (size_t i = first; i < count; ++i) {
    TPxLayer& layer = *view.Layers[i];
    if (layer.Bitmap->IsEmpty()) continue;  // a layer without pixels has nothing to show
    TZarvoObject object;
    object.Bmp = std::make_shared<TBitmap>();
    PxLayer_ToBitmap32(*layer.Bitmap, *object.Bmp);
    object.Name = layer.Name;
    object.Position = {layer.PosX, layer.PosY};
    // One refresh after the last layer, not one per layer.
    const bool quiet = i + 1 < count;
    if (quiet) Updates_Suspend(3);
    int32_t idx = -1;
    try {
      idx = Layer_NewFromObject(object, true, -1);
    } catch (...) {
      if (quiet) Updates_Resume(3);
      throw;
    }
    if (quiet) Updates_Resume(3);
    // Past the layer limit the index is -1 and the next layer is tried all the same.
    if (idx > 0) {
      const double opacity = std::clamp(layer.Transparency, 0.0, 1.0);
      TZarvo_Output_Img_Layer* l = CurOutput->Img_Layer(idx);
      l->SetTransp(static_cast<int32_t>(std::lround((1.0 - opacity) * 100)));
      // The document's position, also where the layer reaches past the canvas.
      l->Setx(layer.PosX);
      l->Sety(layer.PosY);
      const TPxPSDBlend blend = PxPSDBlendMode(layer.BlendKey);
      l->SetBlendMode(blend.Mode);
      if (!blend.Exact) {
        const std::string editorName =
            blend.Mode < modeNames.Count() ? modeNames.Strings(blend.Mode) : std::to_string(blend.Mode);
        const std::string line = blend.Name + " as " + editorName;
        if (std::find(nearest.begin(), nearest.end(), line) == nearest.end()) nearest.push_back(line);
      }
      Output_InvalidateBuilt(Reb_SpecImgLayers, idx, idx);
      Layer_SetVisible(idx, layer.Visible);
    }
  }
  // The document's own flattened picture comes along on top: hidden for comparison, or shown
  // where the layers cannot give the document's picture (adjustment and fill layers, effects,
  // blend modes and clipping the editor cannot draw, a damaged layer), so the file opens as it
  // looks and its layers stay beneath to work with.
  bool mergedAdded = false;
  if ((count > 1 || view.MergedShows) && view.HasMerged) {
    TBitmap merged;
    merged.SetPixelFormat(pf24bit);
    int32_t mergedDpi = dpi;
    bool have = false;
    if (view.Merged) {
      PxLayer_ToBitmap32(*view.Merged, merged);
      have = true;
    } else if (IO_LoadPictureFrame(merged, FileName, mergedDpi, "", 0)) {
      merged.SetPixelFormat(pf24bit);
      Bitmap_AddAlpha(merged, AlphaConst, 0, 0);
      have = true;
    }
    if (have) {
      ObjectContainer->SetObject(-2, "PSD Merged (Added Importing)", merged);
      int32_t idx = -1;
      if (Object_NewLayerFromSlot(-2, idx) && idx > 0) {
        Layer_SetVisible(idx, view.MergedShows);
        mergedAdded = true;
        // Where the merged picture is transparent the layers would show through it: they wait
        // beneath it hidden.
        if (view.MergedShows && transparent)
          for (int32_t k = 1; k < idx; ++k) Layer_SetVisible(k, false);
      }
    }
  }
  // One message: each thing the layers cannot give, with the layers it concerns; the first part
  // that made the merged picture show says so.
  const std::string shownText =
      transparent ? " The document's merged picture is shown on top as \"PSD Merged (Added Importing)\", its layers "
                    "hidden beneath it; hide it and show them to work with the layers."
                  : " The document's merged picture is shown on top as \"PSD Merged (Added Importing)\"; "
                    "hide it to see the layers alone.";
  bool told = !(view.MergedShows && mergedAdded);
  auto shown = [&told, &shownText] {
    if (told) return std::string();
    told = true;
    return shownText;
  };
  std::string text;
  auto part = [&text](const std::string& Head, const std::vector<std::string>& Lines) {
    if (Lines.empty()) return;
    if (!text.empty()) text += "\n";
    text += Head + "\n\n";
    for (const std::string& n : Lines) text += n + "\n";
  };
  if (!view.NotReproduced.empty())
    part("Some layers of the document change its picture in ways this editor cannot reproduce (adjustment and "
         "fill layers, smart objects, vector masks, groups blended as a whole); their effect is not in the layers." +
             shown(),
         view.NotReproduced);
  if (!nearest.empty())
    part("This editor has no blend mode that gives Photoshop's picture for some layers of the document; they were "
         "imported with the nearest mode:" + shown(),
         nearest);
  part("Some layers of the document are clipped to the layer or group below them in a way this editor cannot show "
       "exactly; they were imported as ordinary layers, cut to the shape of the layer below where there is one:" +
           (view.ClippedInexact.empty() ? std::string() : shown()),
       view.ClippedInexact);
  if (!view.EffectsNotShown.empty())
    part("Some layers of the document have effects this editor cannot draw; the layers were imported without them." +
             shown(),
         view.EffectsNotShown);
  if (!view.DamagedLayers.empty())
    part("Some layers of the document are damaged: their pixels could not be read whole." + shown(), view.DamagedLayers);
  if (!text.empty()) {
    text.pop_back();
    MessageDlg(text, mtInformation, MsgDlgButtons({mbOK}));
  }
}

void TFormMain_Zarvo::processparameter_AnyFile(const std::string& FileName, bool bSafeMode) {
  int32_t first = 0, last = 0, count = 1, step = 1;
  IO_QueryFramesImport(FileName, first, last, count, step);
  // RAW files: the import options dialog, unless the user keeps the last settings.
  std::string rawOptions;
  IO_QueryRawImportOptions(FileName, rawOptions, !(GlobalOptions && GlobalOptions->Opt_IO_RawKeepLAstSettings));
  int32_t idx = first;
  bool finished = false;
  while (idx <= last && !finished) {
    finished = count == 1 || idx == last;
    // Each frame by its own transparency: frames of one GIF or pages of one TIFF may differ.
    if (!IO_IsAlphaPicture(FileName, idx) || !processParameter_32bitFile_withAlpha(FileName, idx))
      processParameter_24bit(FileName, idx, first, last, bSafeMode, rawOptions);
    idx = std::min(idx + std::max(step, 1), last);
  }
}

void TFormMain_Zarvo::processParameter_24bit(const std::string& FileName, int32_t iFrameIdx, int32_t iFrameIdx_From,
                                             int32_t iFrameIdx_To, bool bSafeMode, const std::string& RawOptions) {
  TBitmap bmp;
  bmp.SetPixelFormat(pf24bit);
  int32_t dpi = 120;
  // Read before the current project is put away, so a file that cannot be read leaves it live
  // and opens nothing (the loader's white stand-in is not a picture of the file).
  const int32_t turn = fOpeningTurn;
  ReadOffTheWindow([&] {
    if (!IO_LoadPictureFrame(bmp, FileName, dpi, RawOptions, iFrameIdx)) throw EOpenFailure(UnreadablePictureReason(FileName));
    bmp.SetPixelFormat(pf24bit);
    if (turn > 1) {
      // Turned where it lies: a mirror in place, a turn into a fresh bitmap traded for this one.
      TPxBitmap turned;
      turned.EncapsulateTBitmap(&bmp, false);
      PxApplyEXIFOrientation(&turned, turn);
    }
  });
  if (dpi <= 0) dpi = 120;
  Project_Deactivate();
  const bool multi = iFrameIdx_To > iFrameIdx_From;
  Project_NewFromBMP(&bmp, ExpandToLongFileName(FileName), dpi, dpi, multi, iFrameIdx, bSafeMode || multi);
  // The loader gives one resolution for both axes: each keeps its own where the file's metadata
  // describes this picture (one of its axes is the loader's).
  if (const auto& m = CurrentProject->Metadata;
      m && m->Params()->DpiX() > 0 && m->Params()->DpiY() > 0 && (m->Params()->DpiX() == dpi || m->Params()->DpiY() == dpi)) {
    CurrentProject->userxpixperinch = m->Params()->DpiX();
    CurrentProject->userypixperinch = m->Params()->DpiY();
  }
}

bool TFormMain_Zarvo::processParameter_32bitFile_withAlpha(const std::string& FileName, int32_t ImageIdx) {
  auto picture = std::make_shared<TBitmap>();
  bool read = false, opaque = false;
  ReadOffTheWindow([&] {
    // A BMP of four samples through its 32-bit loader (opaque where the fourth is unused); any
    // other picture, frame or page as the readers give its transparency.
    if (DetectFileFormat(FileName, false) == iofmtBMP)
      read = IO_LoadBitmap32(*picture, FileName);
    else
      read = IO_LoadPictureIndex(*picture, FileName, ImageIdx, &opaque);
    if (opaque) return;
    if (!read || picture->Empty()) throw EOpenFailure(UnreadablePictureReason(FileName));
  });
  if (opaque) return false;
  Project_Deactivate();
  Project_NewFromAlphaPicture(picture, ExpandToLongFileName(FileName), 96, ImageIdx);
  // The picture's own resolution where it has one, as a picture without alpha gets it.
  if (const auto& m = CurrentProject->Metadata; m && m->Params()->DpiX() > 0 && m->Params()->DpiY() > 0) {
    CurrentProject->userxpixperinch = m->Params()->DpiX();
    CurrentProject->userypixperinch = m->Params()->DpiY();
  }
  return true;
}

void TFormMain_Zarvo::Project_NewFromAlphaPicture(const std::shared_ptr<TBitmap>& Picture, const std::string& sRefFileName,
                                                  int32_t PixPerInch, int32_t iFrameIdx) {
  TBitmap black;
  black.SetPixelFormat(pf24bit);
  black.SetSize(Picture->Width(), Picture->Height());
  for (int32_t y = 0; y < black.Height(); ++y) std::fill_n(static_cast<uint8_t*>(black.ScanLine(y)), black.RowBytes(), 0);
  // Such a picture never opens in safe mode.
  Project_NewFromBMP(&black, sRefFileName, PixPerInch, PixPerInch, false, iFrameIdx, false);
  CurrentProject->LastSavedDepth = depth_32bits;
  TZarvoObject object;
  object.Bmp = Picture;
  object.Position = {0, 0};
  const int32_t idx = Layer_NewFromObject(object, true, -1);
  if (idx > 0) Layer_SetActive(idx);
}

void TFormMain_Zarvo::Project_NewFromZarvoFile(const std::string& nomefile, bool bSafeMode, TProjectFill Fill) {
  const int32_t before = ProjectsShell->Numproj();
  // The new project's load takes what was read (an opening inside it reads its own).
  struct TFillFor {
    TProjectFill& Slot;
    TProjectFill Outer;
    ~TFillFor() { Slot = std::move(Outer); }
  } fillFor{fProjectFill, std::exchange(fProjectFill, std::move(Fill))};
  try {
    ProjectsShell->Project_New(nomefile, bSafeMode);
  } catch (...) {
    // A file that cannot be read leaves no half-made project behind.
    if (ProjectsShell->Numproj() > before) {
      const int32_t idx = ProjectsShell->Numproj() - 1;
      if (Env_ProjectActive()) Handle_Project_Finalized(this, idx);
      fStoreKeys.erase(ProjectsShell->Proj(idx));
      ProjectsShell->Project_Remove(idx);
      if (ProjectsShell->Numproj() > 0) Project_Activate(std::min(ProjectsShell->Numproj() - 1, idx));
    }
    throw;
  }
}

void TFormMain_Zarvo::Project_NewFromBMP(TBitmap* Bmp, const std::string& sRefFileName, int32_t XPixPerInch,
                                         int32_t YPixPerInch, bool bMultiFrames, int32_t iFrameIdx, bool bSafeMode) {
  if (std::filesystem::path(sRefFileName).has_parent_path() && FileExists(sRefFileName)) {
    RecentFiles_Add(sRefFileName);
    Env_MainMenuItems_CreateFilesHistory();
  }
  ProjectsShell->Project_New(Bmp, sRefFileName, XPixPerInch, YPixPerInch, bMultiFrames, iFrameIdx, bSafeMode);
}

void TFormMain_Zarvo::Handle_MenuItem_OpenedFilesHistory_Click(int32_t Tag) {
  if (!RecentPictures || Tag < 0 || Tag >= RecentPictures->Count()) return;
  const std::string name = RecentPictures->Strings(Tag);
  TStringList sl;
  sl.Add(name);
  processparameters(sl, false, true);
  LastFolder_Files = AddTrailingBackslash(std::filesystem::path(name).parent_path().string());
}

void TFormMain_Zarvo::Handle_MenuItem_OpenedProjectsHistory_Click(int32_t Tag) {
  if (!RecentProjects || Tag < 0 || Tag >= RecentProjects->Count()) return;
  const std::string name = RecentProjects->Strings(Tag);
  TStringList sl;
  sl.Add(name);
  processparameters(sl, false, true);
  LastFolder_Projects = AddTrailingBackslash(std::filesystem::path(name).parent_path().string());
}
