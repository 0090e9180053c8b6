// The texture library: categories are the sub-folders of a textures folder, the files of the browsed
// category are listed, and the current texture is prepared (scaled and cyclically shifted) on
// demand; its settings are remembered between runs. Beside it, the pattern settings and the
// pattern picture and level map the painting tools use.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Classes.h"
#include "Graphics.h"

// Which of the four things changed: folders, file list, current texture, application settings.
using TOnTextureChangedEvent = std::function<void(bool ChangedDirs, bool ChangedTexture_List,
                                                  bool ChangedTexture_Idx, bool ChangedTexture_Props)>;

class TZarvo_Textures_Shell : public TObject {
public:
  // Opens the last texture folder: its first category and first file when it has categories,
  // else the folder itself and its first file.
  TZarvo_Textures_Shell();
  ~TZarvo_Textures_Shell() override;

  int32_t OrigWidth() const { return fTexture_PxBMP_Orig->Width(); }
  int32_t OrigHeight() const { return fTexture_PxBMP_Orig->Height(); }
  // The prepared texture, rebuilt first when a setting or the original changed.
  TBitmap* Texture_BMP();
  int32_t Texture_Shift_X() const { return fTexture_Shift_X; }
  void SetTexture_Shift_X(int32_t Value);
  int32_t Texture_Shift_Y() const { return fTexture_Shift_Y; }
  void SetTexture_Shift_Y(int32_t Value);
  int32_t Texture_Scale() const { return fTexture_Scale; }
  void SetTexture_Scale(int32_t Value);
  int32_t Texture_BlendMode() const { return fTexture_BlendMode; }
  void SetTexture_BlendMode(int32_t Value);
  bool Texture_Inverted() const { return fTexture_Inverted; }
  void SetTexture_Inverted(bool Value);
  bool Texture_Colored() const { return fTexture_Colored; }
  void SetTexture_Colored(bool Value);
  TColor Texture_Color() const { return fTexture_Color; }
  void SetTexture_Color(TColor Value);
  // Folders end with "/".
  const std::string& ParentPAth() const { return fParentPAth; }
  const std::string& BrowsePAth() const { return fBrowsePath; }
  const std::vector<std::string>& Categories() const { return fCategories; }
  const std::vector<std::string>& Files() const { return fFiles; }
  int32_t Texture_Idx() const { return fTexture_Idx; }
  int32_t Category_Idx() const { return fCategory_Idx; }
  const std::string& CurrentFileName() const { return fCurrentFileName; }

  // The settings section "Textures".
  void ReadFromReg();
  void SaveToReg();
  void Browse(const std::string& sPathName);
  void GotoTextureIdx(int32_t Idx);
  void GotoTextureName(const std::string& theFileName);
  void GotoCategoryName(const std::string& theCatName, bool bPickFirstFile);
  void GotoCategoryIdx(int32_t idx, bool bPickFirstFile);
  std::string GetCategoryNamebyPAthName(const std::string& value) const;
  std::string GetCategoryPathbyCatName(const std::string& value) const;

  TOnTextureChangedEvent OnSomethingChanged1;
  TOnTextureChangedEvent OnSomethingChanged2;
  TOnTextureChangedEvent OnSomethingChanged3;

private:
  void Notify(bool Dirs, bool List, bool Idx, bool Props);
  void SetParentPath(const std::string& Path);
  void ReadCategories();
  void BrowseFolder(const std::string& Path, bool bSelectCategory);
  void ReadFiles();
  void SetTextureIdx(int32_t idx);
  void LoadCurrentTexture();
  void MakeBlankTexture();
  void RebuildTexture();

  bool fBMP_Redefined = false;
  std::unique_ptr<TBitmap> fTexture_BMP;
  // The original of the current texture (a 24-bit picture).
  std::unique_ptr<TBitmap> fTexture_PxBMP_Orig;
  std::string fParentPAth;
  std::string fBrowsePath;
  std::vector<std::string> fCategories;
  std::vector<std::string> fFiles;
  int32_t fTexture_Idx = -1;
  int32_t fCategory_Idx = -1;
  std::string fCurrentFileName;
  int32_t fTexture_Shift_X = 0;
  int32_t fTexture_Shift_Y = 0;
  int32_t fTexture_Scale = 100;
  int32_t fTexture_BlendMode = 0;
  bool fTexture_Inverted = false;
  bool fTexture_Colored = false;
  TColor fTexture_Color = 0;
};

// The program's one library, from TexturesShell_Initialization to TexturesShell_Finalization.
extern TZarvo_Textures_Shell* TexturesShell;
void TexturesShell_Initialization();
void TexturesShell_Finalization();
// After a texture window saved or counted files: the folder is listed anew when it is the browsed
// one and its count differs, then the file becomes current.
void Textures_GotoFile(const std::string& FileName, int32_t ExpectedCount);

// ---- patterns (settings section "Patterns")
extern int32_t PatternScale;       // percent
extern bool PatternAdaptToBrush;   // follow the brush radius (120 = the picture's own size)
extern bool PatternInverted;
// The brush radius the pattern adapts to; the brush sets it.
extern int32_t PatternBrushRadius;
// PatternMap[x][y], levels 0..255 of the prepared pattern, with its size.
extern std::vector<std::vector<int32_t>> PatternMap;
extern int32_t PatternMap_Width, PatternMap_Height;
void PatternSettings_Load();
void PatternSettings_Save();
// Bitmap becomes the current pattern prepared for painting (24-bit).
void Pattern_LoadBitmap(TBitmap& Bitmap);
void Pattern_BuildMap();
