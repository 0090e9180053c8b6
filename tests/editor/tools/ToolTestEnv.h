// A fixture with private settings and temporary folders and a current project: a 100 x 80
// background, its screen bitmap at zoom 1 and image layers made by AddLayer.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "editor/core/Zarvo_Editor_DisplayCoords.h"
#include "editor/core/Zarvo_Editor_OpenSave.h"
#include "editor/core/Zarvo_Editor_LayerOps.h"
#include "editor/core/Zarvo_Editor_Layers.h"
#include "editor/core/Zarvo_Editor_Output.h"
#include "editor/core/Zarvo_Editor_Project.h"
#include "editor/core/Zarvo_Editor_Settings.h"

class ToolTestEnv : public ::testing::Test {
protected:
  void SetUp() override {
    std::string tmpl = std::string(std::getenv("TMPDIR")) + "/tools-XXXXXX";
    root_ = std::string(::mkdtemp(tmpl.data())) + "/";
    for (const char* d : {"config", "sys", "tmp"}) std::filesystem::create_directories(root_ + d);
    setenv("XDG_CONFIG_HOME", (root_ + "config").c_str(), 1);
    setenv("XDG_CONFIG_DIRS", (root_ + "sys").c_str(), 1);
    savedTemp_ = TempFolder;
    TempFolder = root_ + "tmp/";
    output_.Back_BMP()->SetSize(100, 80);
    output_.Redefine_Screen(100, 80, clWhite);
    project_.SetOutput(&output_);
    CurOutput = &output_;
    CurProject = &project_;
    ::ZoomFactor = 1.0f;
    ::ScrollX = ::ScrollY = 0;
    ::DisplayOriginX = ::DisplayOriginY = 0;
    ::WorkArea = TRect{0, 0, 100, 80};
    TextLayerMode = false;
  }
  void TearDown() override {
    CurOutput = nullptr;
    CurProject = nullptr;
    OnLayer_Operation_Started = nullptr;
    TextLayerMode = false;
    TempFolder = savedTemp_;
    std::filesystem::remove_all(root_);
  }

  // A new image layer of w x h at (x, y), opaque, every pixel of colour (b, g, r), made active.
  int32_t AddLayer(int32_t x, int32_t y, int32_t w, int32_t h, uint8_t b = 0, uint8_t g = 0, uint8_t r = 255) {
    const int32_t idx = output_.Add_ImgLayer();
    TZarvo_Output_Img_Layer* L = output_.Img_Layer(idx);
    TBitmap* bmp = L->Memory_PxBMP();
    bmp->SetPixelFormat(pf32bit);
    bmp->SetSize(w, h);
    for (int32_t j = 0; j < h; ++j) {
      auto* p = static_cast<uint8_t*>(bmp->ScanLine(j));
      for (int32_t i = 0; i < w; ++i, p += 4) {
        p[0] = b;
        p[1] = g;
        p[2] = r;
        p[3] = 0;
      }
    }
    L->Setx(x);
    L->Sety(y);
    L->Setw(w);
    L->Seth(h);
    L->SetMemoryIsValid(true);
    output_.SetActiveLayer(idx);
    return idx;
  }
  // Gives layer idx a pattern whose every pixel tells where it came from: blue = 6 x column,
  // green = 10 x row (up to 42 x 25 pixels), red 64; the top-left pixel is marked with red 255.
  void PatternLayer(int32_t idx) {
    TBitmap* bmp = Layer(idx)->Memory_PxBMP();
    for (int32_t j = 0; j < bmp->Height(); ++j) {
      auto* p = static_cast<uint8_t*>(bmp->ScanLine(j));
      for (int32_t i = 0; i < bmp->Width(); ++i, p += 4) {
        p[0] = static_cast<uint8_t>(6 * i);
        p[1] = static_cast<uint8_t>(10 * j);
        p[2] = i == 0 && j == 0 ? 255 : 64;
      }
    }
  }
  // The layer's pixel as (source column, source row) by the pattern, (-1, -1) when it is not a
  // pattern pixel (transparent or blended).
  TPoint PatternSource(int32_t idx, int32_t x, int32_t y) {
    const auto* p = static_cast<const uint8_t*>(Layer(idx)->Memory_PxBMP()->ScanLine(y)) + x * 4;
    if (p[3] != 0 || p[0] % 6 != 0 || p[1] % 10 != 0 || (p[2] != 64 && p[2] != 255)) return TPoint{-1, -1};
    return TPoint{p[0] / 6, p[1] / 10};
  }
  TZarvo_Output_Img_Layer* Layer(int32_t idx) { return output_.Img_Layer(idx); }
  static std::vector<uint8_t> Pixels(const TBitmap& B) {
    return std::vector<uint8_t>(B.Bits(), B.Bits() + B.RowBytes() * B.Height());
  }

  std::string root_;
  std::string savedTemp_;
  TZarvo_Output output_;
  TZarvo_Project project_;
};
