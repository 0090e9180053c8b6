// A fixture for the tool-window tests: private settings and working folders, a receiver of the
// background saves' reports, the projects shell, the selection mask, the blend-mode engine, the
// editing tools and the brush, and a current project with a background of known size.
#pragma once

#include <memory>
#include <string>

#include "../../editor/core/EditorOpsEnv.h"
#include "editor/core/Zarvo_Editor_LayerOps.h"
#include "editor/core/Zarvo_Editor_OpenSave.h"
#include "editor/tools/Zarvo_Editor_Brush_Types.h"
#include "editor/tools/Zarvo_Editor_Tool_Types.h"

class ToolwindowsTestEnv : public EditorOpsEnv {
protected:
  void SetUp() override {
    EditorOpsEnv::SetUp();
    CurrentBrush_Create();
    EditingTools_Create();
  }

  void TearDown() override {
    if (CurProject && CurOutput) WaitForBackgroundSaves();
    Env_ProjectFinalized();
    EditingTools_Free();
    CurrentBrush_Free();
    EditorOpsEnv::TearDown();
  }

  // A new current project with a w x h white background, its work area the whole picture.
  TZarvo_Project* NewProject(int32_t w, int32_t h) {
    TZarvo_Project* p = EditorOpsEnv::NewProject(w, h, clWhite);
    WorkArea = TRect{0, 0, w, h};
    return p;
  }

  using EditorOpsEnv::AddLayer;
  // A new opaque grey image layer at the end.
  static int32_t AddLayer(const std::string& Name, int32_t w = 8, int32_t h = 6) {
    auto b = std::make_shared<TBitmap>();
    b->SetPixelFormat(pf32bit);
    b->SetSize(w, h);
    Fill(*b, RGB(128, 128, 128));
    return AddLayer(Name, b);
  }
};
