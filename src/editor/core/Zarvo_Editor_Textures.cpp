/*
 * Browses a tree of picture folders, keeps one picture current and prepares it on demand, and
 * turns the current pattern picture into a level map. A folder change runs from BrowseFolder
 * through SetParentPath and ReadCategories to ReadFiles, which drops the selection; SetTextureIdx
 * then loads a picture or makes a blank one. The scale and shift setters clear fBMP_Redefined, and
 * Texture_BMP does the rebuild when the picture is next asked for. The pattern functions work on
 * globals and not on the shell, and PatternMap shows a changed pattern setting only after
 * Pattern_BuildMap has run again.
 */
#include "Zarvo_Editor_Textures.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>

#include "UReg.h"
#include "Zarvo_Editor_FileFormats_Defs.h"
#include "Zarvo_Editor_ImageProc.h"
#include "Zarvo_Editor_ObjectRepository.h"
#include "Zarvo_Editor_Settings.h"
#include "Zarvo_types.h"

namespace fs = std::filesystem;

// Does not own the shell; gTexturesShell does. Null before initialization and after finalization,
// so callers test it first, as Textures_GotoFile does.
TZarvo_Textures_Shell* TexturesShell = nullptr;
int32_t PatternScale = 100;
bool PatternAdaptToBrush = false;
bool PatternInverted = false;
int32_t PatternBrushRadius = 120;
std::vector<std::vector<int32_t>> PatternMap;
int32_t PatternMap_Width = 0;
int32_t PatternMap_Height = 0;

namespace {

std::unique_ptr<TZarvo_Textures_Shell> gTexturesShell;

constexpr const char* kTexturesSection = "Textures";
constexpr const char* kPatternsSection = "Patterns";
constexpr int32_t kReadablePictures = 1010;

// A path of fewer than 4 characters counts as none.
bool IsShortPath(const std::string& Path) { return Path.size() < 4; }

// Equal length and equal letters apart from case. The bytes pass as unsigned char because
// std::tolower is undefined for negative values, which bytes of UTF-8 names would give where char
// is signed.
bool SameTextAscii(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
           return std::tolower(x) == std::tolower(y);
         });
}

// The trailing separator lets the result be compared directly with fBrowsePath, which is stored
// the same way.
std::string FolderOf(const std::string& FileName) {
  return AddTrailingBackslash(fs::path(FileName).parent_path().string());
}

// Under the default rounding mode halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
int32_t Round(double v) { return static_cast<int32_t>(std::nearbyint(v)); }

}  // namespace

void TexturesShell_Initialization() {
  gTexturesShell = std::make_unique<TZarvo_Textures_Shell>();
  // Set only after the constructor has finished, so nothing reached through the global sees a
  // shell that is still browsing its first folder.
  TexturesShell = gTexturesShell.get();
}

void TexturesShell_Finalization() {
  // The global goes first, so nothing can reach the shell through it while it is being destroyed.
  TexturesShell = nullptr;
  gTexturesShell.reset();
}

TZarvo_Textures_Shell::TZarvo_Textures_Shell()
    : fTexture_BMP(std::make_unique<TBitmap>()), fTexture_PxBMP_Orig(std::make_unique<TBitmap>()) {
  fTexture_BMP->SetPixelFormat(pf24bit);
  // The last folder is first tried as a parent of categories. Only when it yields none is it
  // browsed as a folder of pictures itself.
  SetParentPath(LastFolder_Texture);
  if (!fCategories.empty()) {
    GotoCategoryIdx(0, true);
  } else {
    // Browsing makes the folder above the parent, so fCategories then lists this folder and its
    // siblings, while fCategory_Idx stays -1.
    BrowseFolder(LastFolder_Texture, false);
    GotoTextureIdx(0);
  }
}

TZarvo_Textures_Shell::~TZarvo_Textures_Shell() = default;

// The handlers run at once, on the caller's thread and in the order 1, 2, 3; unset ones are
// skipped. They may therefore run in the middle of a longer operation such as a folder change.
void TZarvo_Textures_Shell::Notify(bool Dirs, bool List, bool Idx, bool Props) {
  for (const TOnTextureChangedEvent* e : {&OnSomethingChanged1, &OnSomethingChanged2, &OnSomethingChanged3})
    if (*e) (*e)(Dirs, List, Idx, Props);
}

// The bitmap stays owned by the shell and is overwritten by the next rebuild or blank texture, so
// a caller who needs it for longer must copy it.
TBitmap* TZarvo_Textures_Shell::Texture_BMP() {
  if (!fBMP_Redefined) RebuildTexture();
  return fTexture_BMP.get();
}

// The shift is a percentage of the scaled width, not a pixel count. Setting the same value again
// keeps the prepared bitmap but still notifies the listeners.
void TZarvo_Textures_Shell::SetTexture_Shift_X(int32_t Value) {
  if (Value != fTexture_Shift_X) {
    fTexture_Shift_X = Value;
    fBMP_Redefined = false;
  }
  Notify(false, false, false, true);
}

void TZarvo_Textures_Shell::SetTexture_Shift_Y(int32_t Value) {
  if (Value != fTexture_Shift_Y) {
    fTexture_Shift_Y = Value;
    fBMP_Redefined = false;
  }
  Notify(false, false, false, true);
}

void TZarvo_Textures_Shell::SetTexture_Scale(int32_t Value) {
  if (Value != fTexture_Scale) {
    fTexture_Scale = Value;
    fBMP_Redefined = false;
  }
  Notify(false, false, false, true);
}

// Blend mode, inversion and colour are not worked into the prepared bitmap, so these setters leave
// fBMP_Redefined alone; whoever paints with the texture has to apply them.
void TZarvo_Textures_Shell::SetTexture_BlendMode(int32_t Value) {
  fTexture_BlendMode = Value;
  Notify(false, false, false, true);
}

void TZarvo_Textures_Shell::SetTexture_Inverted(bool Value) {
  fTexture_Inverted = Value;
  Notify(false, false, false, true);
}

void TZarvo_Textures_Shell::SetTexture_Colored(bool Value) {
  fTexture_Colored = Value;
  Notify(false, false, false, true);
}

void TZarvo_Textures_Shell::SetTexture_Color(TColor Value) {
  fTexture_Color = Value;
  Notify(false, false, false, true);
}

// ------------------------------------------------------------------ settings

void TZarvo_Textures_Shell::ReadFromReg() {
  // The present value is passed as the default, so a missing entry leaves the setting as it is.
  fTexture_Scale = Reg_ReadInteger(kTexturesSection, "Scale", fTexture_Scale);
  fTexture_BlendMode = Reg_ReadInteger(kTexturesSection, "BlendMode", fTexture_BlendMode);
  fTexture_Inverted = Reg_ReadBool(kTexturesSection, "Inverted", fTexture_Inverted);
  fTexture_Colored = Reg_ReadBool(kTexturesSection, "Colored", fTexture_Colored);
  fTexture_Color = static_cast<TColor>(Reg_ReadInteger(kTexturesSection, "Color", static_cast<int32_t>(fTexture_Color)));
  // The fields are set directly instead of through their setters, so there is one rebuild mark and
  // one notice for the whole group.
  fBMP_Redefined = false;
  Notify(false, false, false, true);
  fCurrentFileName = Reg_ReadString(kTexturesSection, "Last_Texture_FileName", fCurrentFileName);
  if (!fCurrentFileName.empty()) GotoTextureName(fCurrentFileName);
}

void TZarvo_Textures_Shell::SaveToReg() {
  Reg_WriteInteger(kTexturesSection, "Shift_X", fTexture_Shift_X);
  Reg_WriteInteger(kTexturesSection, "Shift_Y", fTexture_Shift_Y);
  Reg_WriteInteger(kTexturesSection, "Scale", fTexture_Scale);
  Reg_WriteInteger(kTexturesSection, "BlendMode", fTexture_BlendMode);
  Reg_WriteBool(kTexturesSection, "Inverted", fTexture_Inverted);
  Reg_WriteBool(kTexturesSection, "Colored", fTexture_Colored);
  Reg_WriteInteger(kTexturesSection, "Color", static_cast<int32_t>(fTexture_Color));
  Reg_WriteString(kTexturesSection, "Last_Texture_FileName", fCurrentFileName);
}

// ------------------------------------------------------------------ browsing

std::string TZarvo_Textures_Shell::GetCategoryNamebyPAthName(const std::string& value) const {
  if (value.empty()) return {};
  // The last character is cut off because filename() of a path ending in a separator is empty:
  // "/lib/Wood/" gives "Wood". The value must end with a separator, or the name loses its last
  // letter.
  return fs::path(value.substr(0, value.size() - 1)).filename().string();
}

std::string TZarvo_Textures_Shell::GetCategoryPathbyCatName(const std::string& value) const {
  return AddTrailingBackslash(fParentPAth + value);
}

void TZarvo_Textures_Shell::SetParentPath(const std::string& Path) {
  // A path too short to count clears the parent and the categories without a notice; the listed
  // files stay.
  if (IsShortPath(Path)) {
    fParentPAth.clear();
    fCategories.clear();
    return;
  }
  fParentPAth = AddTrailingBackslash(Path);
  ReadCategories();
}

void TZarvo_Textures_Shell::ReadCategories() {
  fCategories.clear();
  std::error_code ec;
  // The error_code forms keep a missing or unreadable folder from raising: the loop ends and the
  // list holds what was found so far.
  for (fs::directory_iterator it(fParentPAth, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path name = it->path().filename();
    if (!name.has_extension()) fCategories.push_back(name.string());
  }
  // By name, ignoring case, as a listing of the folder shows them: the file system's own order
  // changes from disk to disk, and the first category is the one a first start opens on.
  std::stable_sort(fCategories.begin(), fCategories.end(), [](const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](unsigned char x, unsigned char y) {
      return std::tolower(x) < std::tolower(y);
    });
  });
  Notify(true, false, false, false);
}

void TZarvo_Textures_Shell::Browse(const std::string& sPathName) { BrowseFolder(sPathName, true); }

void TZarvo_Textures_Shell::BrowseFolder(const std::string& Path, bool bSelectCategory) {
  const std::string p = AddTrailingBackslash(Path);
  std::error_code ec;
  // A path that is not a folder leaves the browsed folder, the lists and the selection as they
  // were.
  if (p.empty() || !fs::is_directory(p, ec)) return;
  fBrowsePath = p;
  // The path ends with a separator, so the first parent_path only strips that and the second goes
  // up: "/lib/Wood/" becomes "/lib/Wood", then "/lib".
  SetParentPath(AddTrailingBackslash(fs::path(p).parent_path().parent_path().string()));
  // With bSelectCategory the call goes through GotoCategoryName, which sets fCategory_Idx and
  // calls back here with false to list the files. The false is what ends this mutual call.
  if (bSelectCategory)
    GotoCategoryName(GetCategoryNamebyPAthName(fBrowsePath), false);
  else
    ReadFiles();
}

void TZarvo_Textures_Shell::ReadFiles() {
  TStringList list;
  FindFilesByExtensions(list, fBrowsePath, "*.*", 0, FileFormat_Extensions(kReadablePictures));
  fFiles.clear();
  for (int32_t i = 0; i < list.Count(); ++i) fFiles.push_back(list.Strings(i));
  Notify(false, true, false, false);
  // An index into the old list means nothing in the new one, so the selection is dropped and the
  // texture goes blank until a caller picks a file.
  SetTextureIdx(-1);
}

void TZarvo_Textures_Shell::GotoCategoryName(const std::string& theCatName, bool bPickFirstFile) {
  for (size_t i = 0; i < fCategories.size(); ++i) {
    if (!SameTextAscii(fCategories[i], theCatName)) continue;
    fCategory_Idx = static_cast<int32_t>(i);
    // BrowseFolder refills fCategories, and theCatName may refer to one of its elements when
    // GotoCategoryIdx is the caller. Neither theCatName nor i may be used after this call, which
    // is why the loop returns instead of going on.
    BrowseFolder(GetCategoryPathbyCatName(fCategories[i]), false);
    // In an empty folder index 0 is out of range, and SetTextureIdx then gives the blank texture.
    if (bPickFirstFile) SetTextureIdx(0);
    return;
  }
}

void TZarvo_Textures_Shell::GotoCategoryIdx(int32_t idx, bool bPickFirstFile) {
  if (idx >= 0 && idx < static_cast<int32_t>(fCategories.size()))
    GotoCategoryName(fCategories[static_cast<size_t>(idx)], bPickFirstFile);
}

void TZarvo_Textures_Shell::GotoTextureIdx(int32_t Idx) { SetTextureIdx(Idx); }

void TZarvo_Textures_Shell::GotoTextureName(const std::string& theFileName) {
  const std::string folder = FolderOf(theFileName);
  // The folder is listed again only when the file lies elsewhere, so stepping through one folder
  // does not reread it.
  if (!SameTextAscii(folder, AddTrailingBackslash(fBrowsePath))) BrowseFolder(folder, true);
  auto find = [&]() -> int32_t {
    for (size_t i = 0; i < fFiles.size(); ++i)
      if (SameTextAscii(fFiles[i], theFileName)) return static_cast<int32_t>(i);
    return -1;
  };
  int32_t idx = find();
  std::error_code ec;
  // The file can be newer than the listing. One fresh listing is enough, and a file that does not
  // exist does not cause one.
  if (idx < 0 && fs::exists(theFileName, ec)) {
    ReadFiles();
    idx = find();
  }
  if (idx >= 0) SetTextureIdx(idx);
}

// All selection passes through here, which keeps fTexture_Idx either -1 or a valid index into
// fFiles at the time of the call.
void TZarvo_Textures_Shell::SetTextureIdx(int32_t idx) {
  if (idx >= 0 && idx < static_cast<int32_t>(fFiles.size())) {
    fTexture_Idx = idx;
    fCurrentFileName = fFiles[static_cast<size_t>(idx)];
    LoadCurrentTexture();
  } else {
    // fCurrentFileName keeps the last name. GotoTextureName depends on this when ReadFromReg
    // passes that very field by reference: a new listing comes through here before the name is
    // searched.
    fTexture_Idx = -1;
    MakeBlankTexture();
  }
  Notify(false, false, true, false);
}

// ------------------------------------------------------------------ the prepared texture

void TZarvo_Textures_Shell::LoadCurrentTexture() {
  // The shift belongs to one picture and starts again at zero with the next; the scale carries
  // over.
  fTexture_Shift_X = 0;
  fTexture_Shift_Y = 0;
  std::error_code ec;
  if (fFiles.empty() || !fs::exists(fCurrentFileName, ec)) {
    MakeBlankTexture();
    return;
  }
  // Loading into a local picture first means the kept original is replaced only by a loaded
  // picture already in 24-bit form, which the row copies in RebuildTexture rely on.
  TBitmap pic;
  Picture_LoadFromFile(pic, fCurrentFileName);
  pic.SetPixelFormat(pf24bit);
  fTexture_PxBMP_Orig->Assign(pic);
  fBMP_Redefined = false;
}

void TZarvo_Textures_Shell::MakeBlankTexture() {
  fTexture_BMP->Assign(TBitmap());
  fTexture_BMP->SetPixelFormat(pf24bit);
  fTexture_BMP->SetSize(50, 50);
  // 50 pixels of 3 bytes make 150 bytes a row, all 255: white.
  for (int32_t y = 0; y < 50; ++y) std::fill_n(static_cast<uint8_t*>(fTexture_BMP->ScanLine(y)), 150, 255);
  // Marked as prepared, or Texture_BMP would at once replace the blank with the original still
  // held from an earlier picture.
  fBMP_Redefined = true;
}

void TZarvo_Textures_Shell::RebuildTexture() {
  TBitmap& t = *fTexture_BMP;
  // Each rebuild starts from the untouched original, so repeated scale changes do not add up their
  // losses.
  t.Assign(*fTexture_PxBMP_Orig);
  t.SetPixelFormat(pf24bit);
  const int32_t W = t.Width(), H = t.Height();
  if (W > 0 && H > 0) {
    // A side never falls below one pixel: 40 pixels at 1 percent are 0.4, rounded to 0 and raised
    // to 1.
    const int32_t nw = std::max(1, Round(W * fTexture_Scale / 100.0));
    const int32_t nh = std::max(1, Round(H * fTexture_Scale / 100.0));
    if (nw != W || nh != H) Bitmap_Resample(t, nw, nh, 6);
    const int32_t w = t.Width(), h = t.Height();
    if ((fTexture_Shift_X != 0 || fTexture_Shift_Y != 0) && w > 0 && h > 0) {
      // A cyclic shift: pixel (x, y) shows the original at (x + dx, y + dy), wrapped.
      const int32_t dx = ((Round(w * fTexture_Shift_X / 100.0) % w) + w) % w;
      // The remainder of a negative number is negative in C++, so h is added and the remainder
      // taken again. With h = 200 and a shift of -25 percent, -50 becomes 150. dx is found the
      // same way.
      const int32_t dy = ((Round(h * fTexture_Shift_Y / 100.0) % h) + h) % h;
      // The rows are read from a copy because t is overwritten from the top, and a wrapped row
      // would otherwise be read after it had changed.
      TBitmap src;
      src.Assign(t);
      for (int32_t y = 0; y < h; ++y) {
        const uint8_t* s = static_cast<const uint8_t*>(src.ScanLine((y + dy) % h));
        uint8_t* d = static_cast<uint8_t*>(t.ScanLine(y));
        // The row is copied in two pieces: from dx to the end, then the first dx pixels behind
        // them. With w = 4 and dx = 1, ABCD becomes BCDA.
        std::copy(s + 3 * dx, s + 3 * w, d);
        std::copy(s, s + 3 * dx, d + 3 * (w - dx));
      }
    }
  }
  fBMP_Redefined = true;
}

void Textures_GotoFile(const std::string& FileName, int32_t ExpectedCount) {
  if (!TexturesShell) return;
  // GotoTextureName lists the folder again only when the named file is missing from the list, so
  // the count is what shows that other files were added or removed.
  if (SameTextAscii(FolderOf(FileName), AddTrailingBackslash(TexturesShell->BrowsePAth())) &&
      static_cast<int32_t>(TexturesShell->Files().size()) != ExpectedCount)
    TexturesShell->Browse(FolderOf(FileName));
  TexturesShell->GotoTextureName(FileName);
}

// ------------------------------------------------------------------ patterns

void PatternSettings_Load() {
  PatternScale = Reg_ReadInteger(kPatternsSection, "Scale", PatternScale);
  PatternAdaptToBrush = Reg_ReadBool(kPatternsSection, "AdaptToBrush", PatternAdaptToBrush);
  PatternInverted = Reg_ReadBool(kPatternsSection, "Inverted", PatternInverted);
}

void PatternSettings_Save() {
  Reg_WriteInteger(kPatternsSection, "Scale", PatternScale);
  Reg_WriteBool(kPatternsSection, "AdaptToBrush", PatternAdaptToBrush);
  Reg_WriteBool(kPatternsSection, "Inverted", PatternInverted);
}

// Reads the file again on each call, so a change to the pattern settings takes effect at the next
// call. Inversion comes last and applies to the plain tile as well.
void Pattern_LoadBitmap(TBitmap& Bitmap) {
  Bitmap.SetPixelFormat(pf24bit);
  std::error_code ec;
  if (!CurrentPatternFile.empty() && fs::exists(CurrentPatternFile, ec)) {
    Picture_LoadFromFile(Bitmap, CurrentPatternFile);
    Bitmap.SetPixelFormat(pf24bit);
    const int32_t w0 = Bitmap.Width(), h0 = Bitmap.Height();
    int32_t w = w0, h = h0;
    if (PatternScale != 100) {
      w = Round(PatternScale / 100.0 * w);
      h = Round(PatternScale / 100.0 * h);
    }
    if (PatternAdaptToBrush) {
      // Works on the size already scaled and rounded: 200 pixels at 50 percent give 100, and a
      // brush radius of 60 then gives 50.
      w = Round(w * PatternBrushRadius / 120.0);
      h = Round(h * PatternBrushRadius / 120.0);
    }
    w = std::max(w, 1);
    h = std::max(h, 1);
    if (w != w0 || h != h0) Bitmap_Resample(Bitmap, w, h, 5);
  } else {
    // Without a usable pattern file the pattern is a plain tile of 20 by 20 pixels, 60 bytes a
    // row, filled with AlphaConst.
    Bitmap.SetSize(20, 20);
    for (int32_t y = 0; y < 20; ++y) std::fill_n(static_cast<uint8_t*>(Bitmap.ScanLine(y)), 60, AlphaConst);
  }
  if (PatternInverted) Bitmap_Negative(Bitmap);
}

void Pattern_BuildMap() {
  TBitmap b;
  Pattern_LoadBitmap(b);
  PatternMap_Width = b.Width();
  PatternMap_Height = b.Height();
  // The outer index is the column, so the map is filled across its vectors while the bitmap is
  // read row by row.
  PatternMap.assign(static_cast<size_t>(b.Width()), std::vector<int32_t>(static_cast<size_t>(b.Height()), 0));
  for (int32_t y = 0; y < b.Height(); ++y) {
    uint8_t* p = static_cast<uint8_t*>(b.ScanLine(y));
    for (int32_t x = 0; x < b.Width(); ++x, p += 3) {
      const double m = (p[0] + p[1] + p[2]) / 3.0 / 255.0;
      // The mean of the three channels, brought to 0..1, goes through a square root that lifts the
      // middle levels. A grey of 64 gives 128 when AlphaNotConst is 255; otherwise the scale is
      // turned round and the same grey gives 221.
      const int32_t level = AlphaNotConst == 255 ? Round(255 * std::sqrt(m)) : Round(255 * std::sqrt(1 - m));
      p[0] = p[1] = p[2] = static_cast<uint8_t>(level);
      PatternMap[static_cast<size_t>(x)][static_cast<size_t>(y)] = level;
    }
  }
}
