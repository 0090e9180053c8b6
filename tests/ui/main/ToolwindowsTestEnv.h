// A fixture for the tool-window tests: private settings and working folders, a receiver of the
// background saves' reports, the projects shell, the selection mask, the blend-mode engine, the
// editing tools and the brush, and a current project with a background of known size.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "editor/core/Zarvo_Editor_LayerBlend.h"
#include "editor/core/Zarvo_Editor_LayerOps.h"
#include "editor/core/Zarvo_Editor_Mask.h"
#include "editor/core/Zarvo_Editor_OpenSave.h"
#include "editor/core/Zarvo_Editor_Output.h"
#include "editor/core/Zarvo_Editor_Project.h"
#include "editor/core/Zarvo_Editor_Settings.h"
#include "editor/core/Zarvo_Editor_Undo.h"
#include "editor/core/Zarvo_Editor_UndoRing.h"
#include "editor/core/Zarvo_Editor_WorkingFiles.h"
#include "editor/tools/Zarvo_Editor_Brush_Types.h"
#include "editor/tools/Zarvo_Editor_Tool_Types.h"
#include "imaging/core/BlendingEngine.h"
#include "platform/Messages.h"

class ToolwindowsTestEnv : public ::testing::Test {
protected:
  void SetUp() override {
    oldTmp_ = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp";
    std::string tmpl = oldTmp_ + "/tw-XXXXXX";
    root_ = std::string(::mkdtemp(tmpl.data())) + "/";
    for (const char* d : {"config", "sys", "data", "documents", "tmp/work"}) std::filesystem::create_directories(root_ + d);
    setenv("XDG_CONFIG_HOME", (root_ + "config").c_str(), 1);
    setenv("XDG_CONFIG_DIRS", (root_ + "sys").c_str(), 1);
    setenv("XDG_DATA_HOME", (root_ + "data").c_str(), 1);
    setenv("XDG_DOCUMENTS_DIR", (root_ + "documents").c_str(), 1);
    setenv("TMPDIR", (root_ + "tmp").c_str(), 1);
    savedTemp_ = TempFolder;
    TempFolder = root_ + "tmp/work/";
    receiver_ = std::make_unique<TMessageReceiver>();
    receiver_->OnMessage = [](TMessage& m) { Handle_SaveThreadMessage(m); };
    Application_MainFormHandle = receiver_->Handle();
    engine_ = std::make_unique<TBlendingEngine>(255, -2);
    BlendEngine = engine_.get();
    ProjectsShell_Initialization();
    SelectionMask_Initialization();
    CurrentBrush_Create();
    EditingTools_Create();
  }

  void TearDown() override {
    if (CurProject && CurOutput) WaitForBackgroundSaves();
    Env_ProjectFinalized();
    EditingTools_Free();
    CurrentBrush_Free();
    SelectionMask_Finalization();
    ProjectsShell_Finalization();
    BlendEngine = nullptr;
    Application_MainFormHandle = 0;
    receiver_.reset();
    OnEditor_Confirm = nullptr;
    TempFolder = savedTemp_;
    setenv("TMPDIR", oldTmp_.c_str(), 1);
    std::filesystem::remove_all(root_);
  }

  // A new current project with a w x h white background.
  TZarvo_Project* NewProject(int32_t w, int32_t h) {
    if (Env_ProjectActive()) Project_Deactivate();
    TZarvo_Project* p = ProjectsShell->Project_Add(true);
    CurProject = p;
    Env_ProjectInitialized();
    TBitmap* bg = CurOutput->Back_BMP();
    bg->SetSize(w, h);
    for (int32_t y = 0; y < h; ++y) std::fill_n(static_cast<uint8_t*>(bg->ScanLine(y)), 3 * w, uint8_t(255));
    p->AutoDefine_Size();
    SelectionMask->Define(w, h, true, true, false);
    InitialBitmap_Save(*bg, 0);
    WorkArea = TRect{0, 0, w, h};
    return p;
  }

  // A new opaque grey image layer at the end.
  static int32_t AddLayer(const std::string& Name, int32_t w = 8, int32_t h = 6) {
    auto b = std::make_shared<TBitmap>();
    b->SetPixelFormat(pf32bit);
    b->SetSize(w, h);
    for (int32_t y = 0; y < h; ++y) {
      uint8_t* p = static_cast<uint8_t*>(b->ScanLine(y));
      for (int32_t x = 0; x < w; ++x, p += 4) p[0] = p[1] = p[2] = 128, p[3] = AlphaConst;
    }
    TZarvoObject o;
    o.Name = Name;
    o.Bmp = b;
    return Layer_NewFromObject(o, true, -1);
  }

  std::string root_;
  std::string oldTmp_;
  std::string savedTemp_;
  std::unique_ptr<TMessageReceiver> receiver_;
  std::unique_ptr<TBlendingEngine> engine_;
};
