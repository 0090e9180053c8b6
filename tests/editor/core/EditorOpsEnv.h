// A fixture for the editor operations: a working folder of its own, a receiver of the save
// threads' reports standing in for the main window, the projects shell, the selection mask, the
// blend-mode engine, and helpers that open projects and make layers with known pixels.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "EditorTestEnv.h"
#include "Messages.h"
#include "Zarvo_Editor_ImageProc.h"
#include "Zarvo_Editor_LayerBlend.h"
#include "Zarvo_Editor_LayerOps.h"
#include "Zarvo_Editor_Mask.h"
#include "Zarvo_Editor_Output.h"
#include "Zarvo_Editor_Project.h"
#include "Zarvo_Editor_Settings.h"
#include "Zarvo_Editor_Undo.h"
#include "Zarvo_Editor_UndoRing.h"
#include "Zarvo_Editor_WorkingFiles.h"
#include "imaging/core/BlendingEngine.h"
#include "imaging/io/PxFormatEntries.h"

class EditorOpsEnv : public EditorTestEnv {
protected:
  void SetUp() override {
    EditorTestEnv::SetUp();
    PxIOModuleStartup();
    savedTemp_ = TempFolder;
    TempFolder = root_ + "tmp/work/";
    std::filesystem::create_directories(TempFolder);
    receiver_ = std::make_unique<TMessageReceiver>();
    receiver_->OnMessage = [](TMessage& m) { Handle_SaveThreadMessage(m); };
    Application_MainFormHandle = receiver_->Handle();
    engine_ = std::make_unique<TBlendingEngine>(255, -2);
    BlendEngine = engine_.get();
    ProjectsShell_Initialization();
    SelectionMask_Initialization();
  }

  void TearDown() override {
    if (CurProject && CurOutput) WaitForBackgroundSaves();
    Env_ProjectFinalized();
    SelectionMask_Finalization();
    ProjectsShell_Finalization();
    BlendEngine = nullptr;
    Application_MainFormHandle = 0;
    receiver_.reset();
    OnEditor_Confirm = nullptr;
    OnEditor_ShowMessage = nullptr;
    OnEnvironment_Store = nullptr;
    OnBackgroundSave_Failed = nullptr;
    TempFolder = savedTemp_;
    EditorTestEnv::TearDown();
  }

  // A new current project with a w x h background of one colour, its environment, its initial
  // picture written and its mask defined.
  TZarvo_Project* NewProject(int32_t w, int32_t h, TColor colour) {
    if (Env_ProjectActive()) Project_Deactivate();
    TZarvo_Project* p = ProjectsShell->Project_Add(true);
    CurProject = p;
    Env_ProjectInitialized();
    TBitmap* bg = CurOutput->Back_BMP();
    bg->SetSize(w, h);
    Fill(*bg, colour);
    p->AutoDefine_Size();
    SelectionMask->Define(w, h, true, true, false);
    InitialBitmap_Save(*bg, 0);
    return p;
  }

public:
  static void Fill(TBitmap& b, TColor colour, uint8_t alpha = AlphaConst) {
    for (int32_t y = 0; y < b.Height(); ++y)
      for (int32_t x = 0; x < b.Width(); ++x) SetPixel(b, x, y, colour, alpha);
  }
  static void SetPixel(TBitmap& b, int32_t x, int32_t y, TColor c, uint8_t alpha = AlphaConst) {
    const int32_t bpp = b.PixelFormat() == pf32bit ? 4 : 3;
    uint8_t* p = static_cast<uint8_t*>(b.ScanLine(y)) + bpp * x;
    p[0] = GetBValue(c);
    p[1] = GetGValue(c);
    p[2] = GetRValue(c);
    if (bpp == 4) p[3] = alpha;
  }
  // A 32-bit picture whose pixel (x, y) is a colour made from its place and the seed.
  static std::shared_ptr<TBitmap> Pattern32(int32_t w, int32_t h, int32_t seed) {
    auto b = std::make_shared<TBitmap>();
    b->SetPixelFormat(pf32bit);
    b->SetSize(w, h);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x)
        SetPixel(*b, x, y, RGB(uint8_t(x * 7 + seed), uint8_t(y * 11 + seed * 3), uint8_t(seed * 29 + x * y)),
                 uint8_t((x + y + seed) % 3 == 0 ? AlphaNotConst : AlphaConst));
    return b;
  }
  // A new image layer at the end from a picture, its file written in the background.
  static int32_t AddLayer(const std::string& name, std::shared_ptr<TBitmap> picture, TPoint at = {0, 0}) {
    TZarvoObject o;
    o.Name = name;
    o.Bmp = std::move(picture);
    o.Position = at;
    return Layer_NewFromObject(o, true, -1);
  }
  static std::vector<uint8_t> Bytes(const TBitmap& b) {
    if (b.Empty()) return {};
    return std::vector<uint8_t>(b.Bits(), b.Bits() + static_cast<size_t>(b.RowBytes()) * b.Height());
  }
  static std::vector<uint8_t> LayerBytes(int32_t idx) {
    TBitmap b;
    Layer_GetBitmap(false, idx, b);
    return Bytes(b);
  }
  static bool Exists(const std::string& f) { return std::filesystem::exists(f); }

protected:
  std::string savedTemp_;
  std::unique_ptr<TMessageReceiver> receiver_;
  std::unique_ptr<TBlendingEngine> engine_;
};
