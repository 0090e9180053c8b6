/*
 * Loads projects from two file formats and saves them in one. The extension picks the route:
 * ".zlp" goes through the project file handler, ".zrv" through a reader for the old pair of files,
 * a ".dat" of text lines and the ".zrv" with the bitmaps. Old projects load in two stages: the
 * pair is first read whole into a record, then the record is poured into CurProject and CurOutput,
 * so a file that fails to read leaves the open project alone. ProjectFileHandler_Initialization
 * has to run before a ".zlp" is loaded or saved through the shared handler.
 */
#include "Zarvo_Editor_OpenSave.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <utility>
#include <sstream>
#include <vector>

#include "platform/CodePage.h"
#include "Zarvo_Editor_ImageProc.h"
#include "Zarvo_Editor_LayerOps.h"
#include "Zarvo_Editor_Mask.h"
#include "Zarvo_Editor_Output.h"
#include "Zarvo_Editor_Project.h"
#include "Zarvo_Editor_ProjectFile.h"
#include "Zarvo_Editor_WorkingFiles.h"

namespace fs = std::filesystem;

// A plain view of the handler that gProjectFileHandler owns; null outside the span between
// initialization and finalization.
TMultiPicsFormat_ZarvoProject* ProjectFileHandler = nullptr;
TRect WorkArea;
TNotifyEvent OnProject_Redefined;

namespace {
std::unique_ptr<TMultiPicsFormat_ZarvoProject> gProjectFileHandler;

// The result keeps its dot, so "a.Zlp" gives ".ZLP", and a name without an extension gives an
// empty string. The lambda takes unsigned char because std::toupper is undefined for negative
// values.
std::string UpperExt(const std::string& FileName) {
  std::string e = fs::path(FileName).extension().string();
  std::transform(e.begin(), e.end(), e.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return e;
}

// Sizes are compared first, which keeps std::equal from reading past the end of b.
bool SameTextAscii(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
           return std::tolower(x) == std::tolower(y);
         });
}

// True only when the whole trimmed text is one number that fits 32 bits: " 12 " gives 12, while
// "12x" and an empty line fail. After a failure v may already have been overwritten, as "12x"
// leaves 12 in it, so callers use it only on success.
bool ParseInt(const std::string& s, int32_t& v) {
  const char* b = s.data();
  const char* e = s.data() + s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(*b))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(e[-1]))) --e;
  // std::from_chars accepts a minus sign but no plus sign.
  if (b < e && *b == '+') ++b;
  const auto r = std::from_chars(b, e, v);
  return b < e && r.ec == std::errc() && r.ptr == e;
}

// The companion file's lines, taken one after the other.
class TLineReader {
public:
  TLineReader(std::vector<std::string> Lines, std::string FileName)
      : fLines(std::move(Lines)), fFileName(std::move(FileName)) {}
  std::string Text() {
    if (fNext >= fLines.size()) throw EReadError("\"" + fFileName + "\" ends too early (line " + std::to_string(fNext + 1) + ")");
    return fLines[fNext++];
  }
  int32_t Int() {
    const std::string s = Text();
    int32_t v = 0;
    // Text() has already moved fNext on, so here it is the 1-based number of the line just taken.
    if (!ParseInt(s, v))
      throw EReadError("'" + s + "' is not a valid integer value (line " + std::to_string(fNext) + " of \"" + fFileName + "\")");
    return v;
  }
  // The line is used up even when it holds no number, and running out of lines still throws.
  bool TryInt(int32_t& v) { return ParseInt(Text(), v); }
  bool Flag() { return SameTextAscii(Text(), "true"); }
  // Unlike Flag, this is case-sensitive: "True" counts as false.
  bool FlagExact() { return Text() == "true"; }
  void Skip() { Text(); }

private:
  std::vector<std::string> fLines;
  std::string fFileName;
  size_t fNext = 0;
};

struct TOldImgLayer {
  std::string Name;
  std::unique_ptr<TBitmap> Bmp;
  int32_t x = 0, y = 0, Transp = 0, BlendMode = 0;
  bool Visible = false;
};

struct TOldTxtLayer {
  std::string Text, Font_Name;
  int32_t Font_Color = 0, Font_Height = 0, Font_Width = 0, x = 0, y = 0, Transp = 0, angle = 0, Fx1 = 0, Fx2 = 0;
  TFontStyles Font_Style = 0;
  bool Visible = false;
};

// A bitmap of Length bytes at the reading position of the bitmaps file.
std::unique_ptr<TBitmap> TakeBitmap(TStream& File, int32_t Length, const std::string& FileName) {
  // The length comes from the text file, so it is checked against what is left: at position 400 of
  // 1000 bytes, 601 is refused. Zero is refused too.
  if (Length <= 0 || Length > File.Size() - File.Position())
    throw EReadError("A bitmap length of " + std::to_string(Length) + " does not match \"" + FileName + "\"");
  TMemoryStream m;
  // The copy moves File on by exactly Length, to the start of the next bitmap, however much of its
  // own stream the bitmap reader uses.
  m.CopyFrom(File, Length);
  m.SetPosition(0);
  auto bmp = std::make_unique<TBitmap>();
  bmp->LoadFromStream(m);
  return bmp;
}

// The reader turns down a file whose signatures are not a project's: one cut before them, one with
// a changed byte in them, or a file of another kind under the extension.
constexpr const char* kNotAProjectFile =
    "The project file is damaged or of another kind: it does not begin as a project file does";

}  // namespace

void ProjectFileHandler_Initialization() {
  gProjectFileHandler = std::make_unique<TMultiPicsFormat_ZarvoProject>();
  ProjectFileHandler = gProjectFileHandler.get();
}

void ProjectFileHandler_Finalization() {
  // Cleared before the owner lets go, so the view never points at a destroyed handler.
  ProjectFileHandler = nullptr;
  gProjectFileHandler.reset();
}

// Returns false after a message for an unknown extension or an old-format file of a newer version;
// damaged files raise EReadError instead.
bool Project_LoadFromFile(const std::string& FileName, bool bSafeMode) {
  const std::string ext = UpperExt(FileName);
  if (ext == ".ZRV") return Project_LoadOldFormat(FileName, bSafeMode);
  if (ext == ".ZLP") {
    if (!ProjectFileHandler || !CurProject) throw EInvalidOperation("No project to load into");
    ProjectFileHandler->SetAttachedProject(CurProject);
    if (!ProjectFileHandler->ReadFromFile(FileName, false, bSafeMode)) throw EReadError(kNotAProjectFile);
    return true;
  }
  if (OnEditor_ShowMessage) OnEditor_ShowMessage("Wrong File Extension");
  return false;
}

// Uses a handler of its own rather than the shared one, and needs no open project. The caller owns
// the result and can pass it to Project_LoadFromRead.
std::unique_ptr<TMultiPicsFormat_ZarvoProject> Project_ReadWhole(const std::string& FileName) {
  auto read = std::make_unique<TMultiPicsFormat_ZarvoProject>();
  if (!read->ReadWhole(FileName)) throw EReadError(kNotAProjectFile);
  return read;
}

void Project_LoadFromRead(TMultiPicsFormat_ZarvoProject& Read, bool bSafeMode) {
  if (!CurProject) throw EInvalidOperation("No project to load into");
  Read.SetAttachedProject(CurProject);
  Read.FillProject(bSafeMode);
}

void Project_SaveAsProjectFile(const std::string& FileName) { Project_SaveAsProjectFile(FileName, nullptr); }

void Project_SaveAsProjectFile(const std::string& FileName, const TMultiPicsFormat_ZarvoProject::TRunWrite& RunWrite) {
  if (!ProjectFileHandler || !CurProject) throw EInvalidOperation("No project to save");
  ProjectFileHandler->SetAttachedProject(CurProject);
  // A name ending in ".ZLP" in any case is written as spelt: replacing it would write another file
  // than the one the overwrite question was about ("Holiday.ZLP" over "Holiday.zlp").
  const std::string written =
      UpperExt(FileName) == ".ZLP" ? FileName : fs::path(FileName).replace_extension(".zlp").string();
  // An empty RunWrite arrives here from the one-argument overload.
  ProjectFileHandler->WritetoFile(written, RunWrite);
}

struct TOldProjectRead::TData {
  int32_t Version = 0;
  // Stays empty for versions below 3, whose data files have no resolution lines.
  std::optional<std::pair<int32_t, int32_t>> Resolution;
  // The option lines as far as they were numbers, then the four texts with their flags.
  std::optional<int32_t> UndoMax, GridX, GridY;
  // Runs parallel to OptFlags; after a complete read both hold either no entries or four.
  std::vector<std::string> OptTexts;
  std::vector<bool> OptFlags;
  std::unique_ptr<TBitmap> Background;
  std::vector<TOldImgLayer> Layers;
  std::vector<TOldTxtLayer> Texts;
};

// Constructor and destructor are defined here because destroying the owned TData needs its full
// type, which is known only in this file.
TOldProjectRead::TOldProjectRead() = default;
TOldProjectRead::~TOldProjectRead() = default;

void Project_ShowNewerVersionMessage() {
  if (OnEditor_ShowMessage)
    OnEditor_ShowMessage(
        std::string("Cannot Open this File. It was created with a more recent version of Zarvo Lumigrafter. "
                    "Please download the most recent version from our site: ") +
        Zarvo_WebSiteAddress);
}

bool Project_LoadOldFormat(const std::string& FileName, bool bSafeMode) {
  if (!CurProject || !CurOutput) throw EInvalidOperation("No project to load into");
  const std::unique_ptr<TOldProjectRead> read = Project_ReadOldFormat(FileName);
  if (read->Newer) {
    Project_ShowNewerVersionMessage();
    return false;
  }
  Project_LoadFromOldRead(*read, bSafeMode);
  return true;
}

std::unique_ptr<TOldProjectRead> Project_ReadOldFormat(const std::string& FileName) {
  const std::string datName = fs::path(FileName).replace_extension(".dat").string();
  std::ifstream dat(datName, std::ios::binary);
  if (!dat) throw EFOpenError("Cannot open file \"" + datName + "\"");
  std::vector<std::string> lines;
  for (std::string s; std::getline(dat, s);) {
    // The file is opened in binary mode, so Windows line ends leave a carriage return on each
    // line.
    if (!s.empty() && s.back() == '\r') s.pop_back();
    lines.push_back(Cp1252ToUtf8(s));
  }
  dat.close();
  TLineReader rd(std::move(lines), datName);
  auto read = std::make_unique<TOldProjectRead>();
  int32_t v = 0;
  if (!rd.TryInt(v)) throw EReadError("\"" + datName + "\" is not a project data file");
  if (v > 5) {
    // Data stays null and the bitmaps file is not even opened; callers have to test Newer before
    // filling a project.
    read->Newer = true;
    return read;
  }
  read->Data = std::make_unique<TOldProjectRead::TData>();
  TOldProjectRead::TData& d = *read->Data;
  d.Version = v;

  TFileStream zrv(FileName, fmOpenRead | fmShareDenyWrite);
  rd.Skip();
  rd.Skip();
  if (v >= 3) {
    const int32_t xres = rd.Int();
    const int32_t yres = rd.Int();
    d.Resolution = std::make_pair(xres, yres);
  }
  if (v >= 5) {
    // A bad number ends the option lines; the next line is then the background's length.
    int32_t n = 0;
    // Each TryInt uses up its line. With "20", "x", "5120" the undo limit becomes 20, "x" ends the
    // options with both grid sizes unset, and 5120 is taken as the background's length.
    if (rd.TryInt(n)) {
      d.UndoMax = n;
      if (rd.TryInt(n)) {
        d.GridX = n;
        if (rd.TryInt(n)) {
          d.GridY = n;
          for (int k = 0; k < 4; ++k) {
            d.OptTexts.push_back(rd.Text());
            d.OptFlags.push_back(rd.Flag());
          }
        }
      }
    }
  }
  // The bitmaps lie one after another in the ".zrv", background first and then the layers, while
  // their lengths stand in the ".dat". Both files are therefore read in step, and reordering these
  // calls would pair lengths with the wrong pictures.
  d.Background = TakeBitmap(zrv, rd.Int(), FileName);
  d.Background->SetPixelFormat(pf24bit);
  const int32_t L = rd.Int();
  const int32_t T = rd.Int();
  if (L < 0 || T < 0) throw EReadError("Negative layer counts in \"" + datName + "\"");
  for (int32_t i = 0; i < L; ++i) {
    TOldImgLayer l;
    l.Name = rd.Text();
    rd.Skip();
    rd.Skip();
    l.Bmp = TakeBitmap(zrv, rd.Int(), FileName);
    // Version 1 stored layer pictures in side-by-side form, so they are converted before the pixel
    // format is looked at.
    if (v == 1)
      Bitmap_SideBySideToAlpha(*l.Bmp);
    if (l.Bmp->PixelFormat() != pf32bit) l.Bmp->SetPixelFormat(pf32bit);
    l.x = rd.Int();
    l.y = rd.Int();
    l.Transp = rd.Int();
    l.BlendMode = rd.Int();
    l.Visible = rd.FlagExact();
    d.Layers.push_back(std::move(l));
  }
  for (int32_t i = 0; i < T; ++i) {
    TOldTxtLayer t;
    t.Text = rd.Text();
    t.Font_Name = rd.Text();
    t.Font_Color = rd.Int();
    t.Font_Height = rd.Int();
    t.Font_Width = rd.Int();
    if (v >= 4) {
      // Four lines in this fixed order: "true", "false", "true", "false" gives bold and underline.
      // Older versions lack these lines and keep style 0.
      for (TFontStyles bit : {fsBold, fsItalic, fsUnderline, fsStrikeOut})
        if (rd.Flag()) t.Font_Style |= bit;
    }
    t.x = rd.Int();
    t.y = rd.Int();
    t.Transp = rd.Int();
    t.angle = rd.Int();
    t.Fx1 = rd.Int();
    t.Fx2 = rd.Int();
    t.Visible = rd.Flag();
    d.Texts.push_back(std::move(t));
  }
  return read;
}

void Project_LoadFromOldRead(TOldProjectRead& Read, bool bSafeMode) {
  if (!CurProject || !CurOutput) throw EInvalidOperation("No project to load into");
  if (!Read.Data) throw EInvalidOperation("No project file was read");
  // Taken whatever the fill's end: the pictures are the project's now, or go.
  const std::unique_ptr<TOldProjectRead::TData> d = std::move(Read.Data);
  TZarvo_Project& p = *CurProject;
  TZarvo_Output& out = *CurOutput;
  // Has to be matched by ExitStreaming on both ways out, which is why the whole fill stands in a
  // try block.
  p.EnterStreaming();
  try {
    if (d->Resolution) {
      p.userxpixperinch = d->Resolution->first;
      p.userypixperinch = d->Resolution->second;
    }
    if (d->Version >= 5) {
      // A missing limit keeps the project's present one, and either is forced into 1 to 1000, so 0
      // becomes 1 and 5000 becomes 1000.
      p.Opt_UndoBuffer_Max = std::clamp(d->UndoMax.value_or(p.Opt_UndoBuffer_Max), 1, 1000);
      if (d->GridX) p.Opt_GridSize_X = *d->GridX;
      if (d->GridY) p.Opt_GridSize_Y = *d->GridY;
      if (d->OptTexts.size() == 4) {
        p.SetOpt_IO_SaveSuffix(d->OptTexts[0]);
        p.Opt_UseDefault_IO_SaveSuffix = d->OptFlags[0];
        p.SetOpt_NamingConventions_NewLayer(d->OptTexts[1]);
        p.Opt_UseDefault_NamingConventions_NewLayer = d->OptFlags[1];
        p.SetOpt_NamingConventions_BackgroundLAyer(d->OptTexts[2]);
        p.Opt_UseDefault_NamingConventions_BackgroundLAyer = d->OptFlags[2];
        p.SetOpt_NamingConventions_LayerFromCopy(d->OptTexts[3]);
        p.Opt_UseDefault_NamingConventions_LayerFromCopy = d->OptFlags[3];
      }
    }
    // The read picture goes with the fill: its pixels become the background's without a copy.
    out.Back_BMP()->AssignShared(*d->Background);
    // In safe mode the initial bitmap is instead written straight to its file in the long work
    // below.
    if (!bSafeMode) InitialBitmap_Save(*out.Back_BMP(), 0);
    out.SetActiveString(static_cast<int32_t>(d->Texts.size()));
    std::vector<std::string> layerFiles;
    for (TOldImgLayer& s : d->Layers) {
      const int32_t idx = out.Add_ImgLayer();
      TZarvo_Output_Img_Layer* l = out.Img_Layer(idx);
      l->SetName(s.Name);
      l->Setw(s.Bmp->Width());
      l->Seth(s.Bmp->Height());
      // No memory copy yet: the pixels are read from the layer's file on first use.
      layerFiles.push_back(Layer_GetTempFileName(idx));
      l->Setx(s.x);
      l->Sety(s.y);
      l->SetTransp(s.Transp);
      l->SetBlendMode(s.BlendMode);
      l->SetVisible(s.Visible);
    }
    for (const TOldTxtLayer& s : d->Texts) {
      TxtLayer_SetFields(*out.Txt_Layer(out.Add_TxtLayer()), s);
    }
    // The working files of a large picture take seconds: written beside the window.
    Layer_LongWork([&] {
      if (bSafeMode) out.Back_BMP()->SaveToFile(InitialBitmap_GetFileName());
      for (size_t i = 0; i < layerFiles.size(); ++i) d->Layers[i].Bmp->SaveToFile(layerFiles[i]);
    });
  } catch (...) {
    // Nothing is rolled back: the project keeps what was filled so far, and the work area is
    // fitted to the background it now has before the error goes on to the caller.
    p.ExitStreaming();
    Project_InitWorkArea();
    throw;
  }
  p.ExitStreaming();
  Project_InitWorkArea();
}

void Project_InitWorkArea() {
  if (!CurProject || !CurOutput) return;
  Project_InitSizeAndMask();
  // The work area covers the whole background, so 800 by 600 pixels give 0, 0, 800, 600. It is set
  // before the event fires, so that handlers see the new value.
  WorkArea = TRect{0, 0, CurOutput->Back_BMP()->Width(), CurOutput->Back_BMP()->Height()};
  if (OnProject_Redefined) OnProject_Redefined(CurProject);
}
